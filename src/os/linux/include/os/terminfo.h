// The sysop's key sequences from the system's terminfo database.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lintel {

// The key sequences of terminal type term from the system's terminfo
// database (the library searches $TERMINFO, ~/.terminfo, $TERMINFO_DIRS and
// its built-in directories, reading the process's environment), as decoder
// entries. Empty when there is no entry; the built-in table then serves.
std::vector<std::pair<std::string, std::string>> LoadTerminfoKeys(const std::string& term);

}  // namespace lintel
