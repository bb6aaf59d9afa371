// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The advisory lock that keeps two processes (two GUIs, a GUI and the
// command-line tool) from changing one catalogue at once. It is a flock on
// the database folder itself: nothing a user can delete from under a running
// process, released when the process ends however it ends, and it works on a
// read-only medium. A writer holds it exclusively; readers share it.

#include <string>
#include <utility>

namespace tessary::platform {

class Database_Lock {
 public:
  enum class Mode { Exclusive, Shared };

  Database_Lock() = default;
  ~Database_Lock();
  Database_Lock(const Database_Lock&) = delete;
  Database_Lock& operator=(const Database_Lock&) = delete;

  // Takes the lock of `folder`; false (with a message in `error`) when
  // another process holds it in a way that excludes `mode`, or the folder
  // cannot be opened.
  bool Acquire(const std::string& folder, std::string& error, Mode mode = Mode::Exclusive);
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Trades locks with `other` (a restore hands over the lock it took on the
  // folder that became the catalogue).
  void Swap(Database_Lock& other) noexcept {
    std::swap(fd_, other.fd_);
    std::swap(mode_, other.mode_);
  }
  Mode Held_Mode() const { return mode_; }

 private:
  int fd_ = -1;
  Mode mode_ = Mode::Exclusive;
};

}  // namespace tessary::platform
