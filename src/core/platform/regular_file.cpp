// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/platform/write_target.h"

namespace tessary::platform {
namespace {

// Opens files for reading and lets only regular ones through. Every opener hands its fresh
// descriptor straight to Check_Regular, which reads errno when the open failed, so no other call
// may come between; on later failures it closes the descriptor itself. The text functions word
// such refusals for messages.
Opened_File Check_Regular(int fd, bool blocking = true) {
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
  if (blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {fd, 0, static_cast<std::int64_t>(st.st_size)};
}

// O_NONBLOCK keeps the open of a FIFO without a writer from waiting, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int kOpen_Flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr int kNamed_Open_Flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

Opened_File Open_Regular_File(const std::string& path) {
  return Check_Regular(::open(path.c_str(), kOpen_Flags));
}

Opened_File Open_Regular_File_At(int dir_fd, const char* name) {
  return Check_Regular(::openat(dir_fd, name, kOpen_Flags));
}

Opened_File Open_Named_File(const std::string& path) {
  return Check_Regular(::open(path.c_str(), kNamed_Open_Flags));
}

Opened_File Open_Named_File_To_Read(const std::string& path) {
  return Check_Regular(::open(path.c_str(), kNamed_Open_Flags), false);
}

namespace {

// "a FIFO, not a regular file", or what can be said of it.
std::string Not_Regular_Clause(const std::string& path) {
  struct stat st {};
  // Looks the path up afresh, so the file may have changed since the open; if it is gone or
  // regular by now, the kind is left out.
  const bool known = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  return (known ? File_Kind_Text(st.st_mode) + ", " : std::string()) + "not a regular file";
}

}  // namespace

std::string Not_Regular_Reason(const std::string& path) { return "it is " + Not_Regular_Clause(path); }

std::string Not_Regular_Text(const std::string& path) {
  return "\"" + path + "\" is " + Not_Regular_Clause(path) + ": it is not read";
}

std::string Open_Error_Text(int error) {
  // Check_Regular gives EINVAL itself, so strerror's text for it would mislead.
  if (error == EINVAL) return "not a regular file";
  if (error == ELOOP) return "a symbolic link";
  return std::strerror(error);
}

}  // namespace tessary::platform
