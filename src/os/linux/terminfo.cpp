// The sysop's key sequences from the system's terminfo database, read by
// ncurses' terminfo library. Its header defines a macro for every
// capability name (lines, columns, newline, ...), so it is included in this
// file and nowhere else.
#include <term.h>

#include "os/terminfo.h"
#include "text/keys.h"

namespace lintel {
namespace {

struct KeyCapability {
  const char* name;
  uint8_t scan;
};

constexpr KeyCapability kKeyCapabilities[] = {
    {"kcuu1", scan::kUp},     {"kcud1", scan::kDown},     {"kcub1", scan::kLeft},
    {"kcuf1", scan::kRight},  {"khome", scan::kHome},     {"kend", scan::kEnd},
    {"kich1", scan::kInsert}, {"kdch1", scan::kDelete},   {"kpp", scan::kPageUp},
    {"knp", scan::kPageDown}, {"kf1", scan::kF1},         {"kf2", scan::kF2},
    {"kf3", scan::kF3},       {"kf4", scan::kF4},         {"kf5", scan::kF5},
    {"kf6", scan::kF6},       {"kf7", scan::kF7},         {"kf8", scan::kF8},
    {"kf9", scan::kF9},       {"kf10", scan::kF10},
};

}  // namespace

std::vector<std::pair<std::string, std::string>> LoadTerminfoKeys(const std::string& term) {
  // A name with a directory in it could make the library read any file.
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return {};
  // The library keeps the entry it loads as its current terminal; the one
  // that was current before is put back, and the loaded one freed.
  TERMINAL* const before = cur_term;
  int status = 0;
  if (setupterm(term.c_str(), -1, &status) != 0) {  // ERR: no entry, or no database
    set_curterm(before);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& k : kKeyCapabilities) {
    const char* seq = tigetstr(k.name);
    if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;  // absent, or not a string
    if (seq[0] == '\x1b' && seq[1] != '\0') out.emplace_back(seq, ExtendedKey(k.scan));
  }
  del_curterm(set_curterm(before));
  return out;
}

}  // namespace lintel
