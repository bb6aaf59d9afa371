// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The files tables of a scan, read ahead of it on another thread.
//
// A search without the indexes reads each disk's files table whole and
// tests its rows; reading the bytes is about a third of the work. A thread
// of its own reads the tables of the disks the search will come to (two
// ahead at most), so that the search's thread only tests the rows. What
// the search gets is what it would have read itself.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/file_system.h"

namespace tessary::search {

class Scan_Read_Ahead {
 public:
  // Reads `paths` in order with `fs` (which must read from any thread).
  Scan_Read_Ahead(platform::File_System& fs, std::vector<std::string> paths);
  ~Scan_Read_Ahead();
  Scan_Read_Ahead(const Scan_Read_Ahead&) = delete;
  Scan_Read_Ahead& operator=(const Scan_Read_Ahead&) = delete;

  // The bytes of `path` into `out`, as the file system's Map_File gives
  // them: from the read ahead when `path` is one of the paths still to come
  // (those before it are passed over), else read now.
  Status Take(const std::string& path, platform::File_Bytes& out);

 private:
  struct Slot {
    std::size_t index = 0;
    Status io;
    platform::File_Bytes bytes;
  };
  void Read_All();

  platform::File_System& fs_;
  const std::vector<std::string> paths_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> ready_;                 // read, in the order of paths_
  std::vector<platform::File_Bytes> spare_;  // buffers to read into again
  std::size_t wanted_ = 0;                 // the first path the search may still take
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tessary::search
