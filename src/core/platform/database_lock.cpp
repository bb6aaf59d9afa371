// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/database_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::platform {

// Holds a flock through an open descriptor of the catalogue folder, kept in fd_ from a successful
// Acquire until Release, which the destructor also calls.
Database_Lock::~Database_Lock() { Release(); }

bool Database_Lock::Acquire(const std::string& folder, std::string& error, Mode mode) {
  // The old lock goes first, so a failed call leaves the object holding nothing.
  Release();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the catalogue folder \"" + folder + "\": " + std::strerror(errno);
    return false;
  }
  // With LOCK_NB a conflicting lock fails at once with EWOULDBLOCK instead of waiting.
  if (::flock(fd, (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    // Saved because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    error = err == EWOULDBLOCK
                ? "the catalogue in \"" + folder + "\" is in use by another Tessary process"
                : "cannot lock \"" + folder + "\": " + std::strerror(err);
    return false;
  }
  fd_ = fd;
  mode_ = mode;
  return true;
}

void Database_Lock::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace tessary::platform
