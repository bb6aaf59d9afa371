#include "core/platform/database_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessary::platform {

Database_Lock::~Database_Lock() { Release(); }

bool Database_Lock::Acquire(const std::string& folder, std::string& error) {
  Release();
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += ".tessary.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create the lock file \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    error = err == EWOULDBLOCK
                ? "the catalogue in \"" + folder + "\" is in use by another Tessary process"
                : "cannot lock \"" + path + "\": " + std::strerror(err);
    return false;
  }
  // Note who holds it, for a curious user.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, pid.data(), pid.size());
  }
  fd_ = fd;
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
