// Permission checks as an ordinary user would meet them, also when the tests
// run as root: the file-system uid alone is changed, for this thread, while
// the object lives. (An ordinary user cannot change it and stays itself.)
#pragma once

#include <sys/fsuid.h>
#include <sys/types.h>

namespace lintel::testing {

class AsOrdinaryUser {
 public:
  AsOrdinaryUser() : before_(::setfsuid(65534)) {}
  ~AsOrdinaryUser() { ::setfsuid(static_cast<uid_t>(before_)); }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

 private:
  int before_;
};

}  // namespace lintel::testing
