// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/host_identity.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tessary::platform {

std::string System_Host_Identity::User_Name() const {
  const uid_t uid = ::getuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; the buffer then gets 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A uid without an entry also returns 0, but leaves `found` null. The strings of `pw` lie in
  // `buffer`, so the name is copied out before that goes.
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    return found->pw_name;
  }
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return std::to_string(uid);
}

std::string System_Host_Identity::Computer_Name() const {
  // gethostname need not terminate a name it cuts short; the zeroed last byte does.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

Host_Identity& Real_Host_Identity() {
  static System_Host_Identity identity;
  return identity;
}

}  // namespace tessary::platform
