#pragma once
// A host user account as the account database holds it.
#include <sys/types.h>

#include <string>

namespace os::detail {

struct UserAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::string home;   // "/" when the database gives none
  std::string shell;  // empty when the database gives none
};

// False when there is no such user (or the database cannot be read).
bool findUserAccount(const std::string& name, UserAccount& out);

}  // namespace os::detail
