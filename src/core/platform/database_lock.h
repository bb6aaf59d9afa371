#pragma once

// The advisory lock that keeps two processes (two GUIs, a GUI and the
// command-line tool) from writing one catalogue at once. It is a lock on the
// file ".tessary.lock" in the database folder, released when the process
// ends, however it ends.

#include <string>

namespace tessary::platform {

class Database_Lock {
 public:
  Database_Lock() = default;
  ~Database_Lock();
  Database_Lock(const Database_Lock&) = delete;
  Database_Lock& operator=(const Database_Lock&) = delete;

  // Takes the lock of `folder`; false (with a message in `error`) when
  // another process holds it or the lock file cannot be made.
  bool Acquire(const std::string& folder, std::string& error);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tessary::platform
