// SPDX-License-Identifier: GPL-3.0-or-later
#include "special_files.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

namespace tessary::testing {

Fifo_Reader::Fifo_Reader(const std::string& path, std::size_t stop_after, int seconds) {
  std::promise<void> opened;
  std::future<void> ready = opened.get_future();
  thread_ = std::thread([this, path, stop_after, seconds, &opened] { Run(path, stop_after, seconds, opened); });
  // The reader is there once this returns: a writer that opens the FIFO
  // without waiting finds it.
  ready.wait();
}

void Fifo_Reader::Run(std::string path, std::size_t stop_after, int seconds, std::promise<void>& opened) {
  // Opened without waiting for a writer. On Linux a FIFO's reader sees a
  // hang-up only once a writer that came after its open has gone, so poll
  // tells the end of the writer's bytes from a writer not yet there.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  opened.set_value();
  if (fd < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char block[65536];
  while (bytes_.size() < stop_after && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (!(p.revents & POLLIN)) break;  // the writer has gone
    const ssize_t n = ::read(fd, block, std::min(sizeof block, stop_after - bytes_.size()));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    bytes_.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

Fifo_Reader::~Fifo_Reader() {
  if (thread_.joinable()) thread_.join();
}

std::string Fifo_Reader::Bytes() {
  if (thread_.joinable()) thread_.join();
  return bytes_;
}

Pty_Device::Pty_Device() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    why_not_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
    return;
  }
  const char* name = ::ptsname(master_);
  if (name == nullptr) {
    why_not_ = "no pseudo-terminal name";
    return;
  }
  // Kept open, so the terminal keeps its raw mode between writers.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_ < 0 || ::tcgetattr(slave_, &t) != 0) {
    why_not_ = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
    return;
  }
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);
  path_ = name;
}

Pty_Device::~Pty_Device() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

std::string Pty_Device::Read(std::size_t want, int quiet_ms) {
  std::string out;
  char block[65536];
  while (out.size() < want) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) break;
    const ssize_t n = ::read(master_, block, sizeof block);
    if (n <= 0) break;
    out.append(block, static_cast<std::size_t>(n));
  }
  return out;
}

bool Is_Link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

unsigned Type_Of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

int Make_Socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string Make_Device(const std::string& path, bool block, unsigned major, unsigned minor) {
  if (::geteuid() != 0) return "devices are made by root only";
  if (::mknod(path.c_str(), (block ? S_IFBLK : S_IFCHR) | 0600, ::makedev(major, minor)) != 0)
    return std::string("mknod is refused here: ") + std::strerror(errno);
  return {};
}

}  // namespace tessary::testing
