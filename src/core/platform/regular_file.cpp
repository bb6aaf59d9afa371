// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::platform {
namespace {

Opened_File Check_Regular(int fd) {
  if (fd < 0) return {-1, errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return {-1, err};
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return {-1, EINVAL};
  }
  // Reads of a regular file ignore O_NONBLOCK, but the descriptor may be
  // handed to code that expects a plain blocking one.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return {fd, 0};
}

constexpr int kOpen_Flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

}  // namespace

Opened_File Open_Regular_File(const std::string& path) {
  return Check_Regular(::open(path.c_str(), kOpen_Flags));
}

Opened_File Open_Regular_File_At(int dir_fd, const char* name) {
  return Check_Regular(::openat(dir_fd, name, kOpen_Flags));
}

std::string Open_Error_Text(int error) {
  if (error == EINVAL) return "not a regular file";
  if (error == ELOOP) return "a symbolic link";
  return std::strerror(error);
}

}  // namespace tessary::platform
