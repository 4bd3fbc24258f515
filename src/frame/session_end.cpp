// The session end: the farewell, the drop file handed back to the BBS, the
// pending error line, the caller's line released, and the program ended.
#include <string>

#include "dropfile/dropfile.h"
#include "frame/frame.h"
#include "frame/frame_internal.h"

namespace lintel {

using namespace frame_detail;

namespace {

// Blanks that make a plain-text line of length `length` look centred: half
// of (80 - length), halves going to the even number; length held at 78.
std::string FarewellPadding(size_t length) {
  int l = length > 78 ? 78 : static_cast<int>(length);
  int room = 80 - l;
  int half = room / 2;
  if (room % 2 != 0 && half % 2 != 0) ++half;  // x.5 goes to the even neighbour
  return std::string(static_cast<size_t>(half), ' ');
}

void ShowFarewellLine(Frame& f, const std::string& text, size_t plainLength, int16_t fg,
                      bool lineEnd) {
  if (f.session.ansiOn) {
    ShowText(f, text, {.fg = fg, .bg = 0, .lineEnd = lineEnd, .centre = true, .codes = true});
  } else {
    ShowText(f, FarewellPadding(plainLength) + text,
             {.fg = fg, .bg = 0, .lineEnd = lineEnd, .codes = true});
  }
}

void ShowFarewell(Frame& f) {
  DoorSession& s = f.session;
  NewLines(f, 1);
  ShowFarewellLine(f, "Thank you for using ^" + s.doorTitle + "^", 20 + s.doorTitle.size(), 14,
                   true);
  NewLines(f, 1);
  std::string bbs = Trim(s.bbsName);
  ShowFarewellLine(f, "Please wait while |" + bbs + "| reloads.", 27 + bbs.size(), 11, false);
  ShowText(f, " ", {.fg = 15, .bg = 0, .lineEnd = true});
}

void LogPendingError(Frame& f) {
  const DoorError& e = *f.pendingError;
  LogError(f.platform, e.number, e.location, e.DetailLine(), loc::kErrorLog);
}

}  // namespace

void SessionEnd(Frame& f, SessionEndMode mode, SessionEndCause cause) {
  TellSessionEnd(f, cause);
  FrameGuarded(f, [&] {
    Platform& p = f.platform;
    DoorSession& s = f.session;
    f.configFile.reset();

    if (f.localSwitch) {
      LocalScreen& screen = p.Screen();
      screen.NewLine();
      screen.Write("Returning you to DOS");
      screen.NewLine();
    } else {
      if (mode == SessionEndMode::kFarewell) ShowFarewell(f);
      p.ComFlush();  // the caller has the farewell while the drop file is written
      f.writingDropFile = true;
      bool written = WriteDropFile(p, s);
      f.writingDropFile = false;
      // A session stopped while it wrote the drop file back left its work
      // file beside it; only this node's sessions write this drop file, and
      // this one's is in place. The caller has been handed back by now, so
      // the directory is read here rather than at start-up.
      if (written) {
        try {
          RemoveStaleWorkFiles(p, s.dropFilePath, 0);
        } catch (const DoorError&) {
        }
      }
      if (!written && !KindWritesNothing(s.dropFileKind)) {
        ErrorBanner(f, "Error writing System File!!");
        p.DelayUnits(4);
      }
    }

    if (f.pendingError) LogPendingError(f);
    if (!s.localMode) {
      ArmCarrierHandler(f, false);
      p.ComClose();
    }
  });
  throw DoorExit{};
}

}  // namespace lintel
