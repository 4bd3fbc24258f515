#include "frame/frame.h"

namespace lintel {

// The sysop key table is filled in by the sysop-keys work; until then no
// local key has a sysop meaning.
bool ApplySysopKey(Frame&) { return false; }
void ChatMode(Frame&) {}
void DosShell(Frame&) {}
void RepaintScreen(Frame&, const SavedScreen&) {}

}  // namespace lintel
