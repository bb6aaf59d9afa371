// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// FIFOs, sockets and devices for the tests of what reads and writes do with
// paths that are no regular files. Nothing here blocks without a bound: a
// reader that never sees a writer gives up after its time limit.

#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

namespace tessary::testing {

// Reads a FIFO in a thread of its own: from the first writer that opens it
// until that writer closes it, `stop_after` bytes have come (then it closes
// its end, as a reader that goes away does), or `seconds` have passed.
class Fifo_Reader {
 public:
  explicit Fifo_Reader(const std::string& path, std::size_t stop_after = SIZE_MAX, int seconds = 20);
  ~Fifo_Reader();
  Fifo_Reader(const Fifo_Reader&) = delete;
  Fifo_Reader& operator=(const Fifo_Reader&) = delete;

  // Waits for the reading to end and gives what was read.
  std::string Bytes();

 private:
  void Run(std::string path, std::size_t stop_after, int seconds, std::promise<void>& opened);
  std::thread thread_;
  std::string bytes_;
};

// A pseudo-terminal in raw mode: a character device of our own whose bytes
// can be read back (its slave's path is the device; the master reads).
class Pty_Device {
 public:
  Pty_Device();
  ~Pty_Device();
  Pty_Device(const Pty_Device&) = delete;
  Pty_Device& operator=(const Pty_Device&) = delete;

  // Empty when no pseudo-terminal could be had, with the reason in Why_Not.
  const std::string& Path() const { return path_; }
  const std::string& Why_Not() const { return why_not_; }
  // Reads what was written to the device until `want` bytes have come or
  // nothing came for `quiet_ms`.
  std::string Read(std::size_t want, int quiet_ms = 2000);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string why_not_;
};

// Whether `path` is a symbolic link itself, and the type bits of what it
// is (S_IFIFO, S_IFLNK, ...; 0 when there is nothing).
bool Is_Link(const std::string& path);
unsigned Type_Of(const std::string& path);

// A listening Unix socket at `path`; its descriptor (close it), or -1.
int Make_Socket(const std::string& path);

// Makes a character or block device node at `path`; empty on success, else
// why it cannot be made here (devices are made by root only).
std::string Make_Device(const std::string& path, bool block, unsigned major, unsigned minor);

}  // namespace tessary::testing
