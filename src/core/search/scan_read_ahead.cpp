// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/scan_read_ahead.h"

#include <algorithm>
#include <utility>

namespace tessary::search {

namespace {
// Reads a known list of files on a second thread while the search works through them. Read_All
// queues finished slots in ready_; Take removes them and raises wanted_, which tells the reader
// which indexes to skip. mutex_ guards the queue, the spare buffers, wanted_ and stop_, and is
// released while a file is read; changed_ wakes either side.
constexpr std::size_t kAhead = 2;
}  // namespace

Scan_Read_Ahead::Scan_Read_Ahead(platform::File_System& fs, std::vector<std::string> paths)
    : fs_(fs), paths_(std::move(paths)) {
  thread_ = std::thread([this] { Read_All(); });
}

Scan_Read_Ahead::~Scan_Read_Ahead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // A read under way is finished first, since stop_ is tested only between reads.
  thread_.join();
}

void Scan_Read_Ahead::Read_All() {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t next = 0;
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || ready_.size() < kAhead; });
    if (stop_) return;
    // Take may have jumped ahead: with next 2 and wanted_ 5, files 2 to 4 are not read.
    next = std::max(next, wanted_);
    if (next >= paths_.size()) return;
    Slot slot;
    slot.index = next++;
    if (!spare_.empty()) {
      slot.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    slot.io = fs_.Map_File(paths_[slot.index], slot.bytes);
    lock.lock();
    // Passed over while it was read: its buffer is read into again.
    if (slot.index < wanted_) {
      spare_.push_back(std::move(slot.bytes));
      continue;
    }
    ready_.push_back(std::move(slot));
    changed_.notify_all();
  }
}

Status Scan_Read_Ahead::Take(const std::string& path, platform::File_Bytes& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t index = wanted_;
  while (index < paths_.size() && paths_[index] != path) ++index;
  if (index >= paths_.size()) {
    lock.unlock();
    return fs_.Map_File(path, out);
  }
  // The paths before it are not wanted any more.
  wanted_ = index;
  while (!ready_.empty() && ready_.front().index < index) {
    spare_.push_back(std::move(ready_.front().bytes));
    ready_.pop_front();
  }
  changed_.notify_all();
  // The first slot to arrive is the one for index: older ones were dropped, and the reader skips
  // nothing from wanted_ on.
  changed_.wait(lock, [&] { return !ready_.empty(); });
  Slot slot = std::move(ready_.front());
  ready_.pop_front();
  wanted_ = index + 1;
  // The buffer the search is done with is read into again.
  std::swap(out, slot.bytes);
  spare_.push_back(std::move(slot.bytes));
  changed_.notify_all();
  return slot.io;
}

}  // namespace tessary::search
