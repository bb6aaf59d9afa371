// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The name index lookups of a search, done ahead of it on other threads.
//
// With the indexes, most of a rare name's search is the same small piece of
// work for every disk: the listing's stamps, the index's head, the lists of
// the name's trigrams (a few system calls each). The lookups touch only
// files and the name condition, so threads of their own do them for the
// disks the search will come to, while the search's thread goes through the
// disks in order and opens the listings of those with candidates. The
// results are the ones the search's thread would have found by itself, in
// the same order.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/catalogue/listing.h"
#include "core/search/name_index.h"

namespace tessary::catalogue {
class TDM;
}  // namespace tessary::catalogue

namespace tessary::search {

class Name_Condition;

// What a disk's current index gives a search: the candidate rows of both
// tables, where the files table's row blocks start (when files are
// searched and there are file candidates) and what the index was built
// from. Nothing when the disk has no current index or a part of it read
// for the lookup is damaged: the disk is then scanned.
struct Index_Lookup {
  Name_Index::Candidate_Rows found;
  std::vector<std::uint64_t> block_offsets;
  std::int64_t files_size = 0;     // of the files table indexed
  std::uint32_t folder_count = 0;  // rows of the folders table indexed
  // The disk's listing (folders and tags) read for the search, when a
  // thread did it for a disk with candidates; nullptr otherwise (the
  // search reads it, and meets whatever keeps it from being read).
  std::unique_ptr<catalogue::TDm_Disk> listing;
};
std::optional<Index_Lookup> Look_Up_Disk(catalogue::TDM& dm, std::int32_t disk_id,
                                         const Name_Condition& name, bool include_files);
// The same with an index already loaded (and found current).
std::optional<Index_Lookup> Look_Up_In(const Name_Index& index, const Name_Condition& name,
                                       bool include_files);

class Index_Lookahead {
 public:
  // Starts `threads` threads on the lookups of `disk_ids`, in that order
  // (the order the search takes them). They keep at most a few hundred
  // disks ahead of the search. With `include_folders` known, the listings
  // of the disks with candidates among the tables searched are read too,
  // a few disks ahead of the search.
  Index_Lookahead(catalogue::TDM& dm, std::vector<std::int32_t> disk_ids,
                  const Name_Condition& name, bool include_files, unsigned threads,
                  std::optional<bool> include_folders = std::nullopt);
  ~Index_Lookahead();  // stops the threads and waits for them
  Index_Lookahead(const Index_Lookahead&) = delete;
  Index_Lookahead& operator=(const Index_Lookahead&) = delete;

  // The lookup of the disk at `position` in the list: taken from a thread
  // that did it, waited for when a thread is doing it, done here otherwise.
  // Positions are asked in rising order; positions skipped are not done.
  std::optional<Index_Lookup> Take(std::size_t position);

  // How many threads a search of `disk_count` disks should start: none for
  // a few disks or a machine of one core.
  static unsigned Threads_For(std::size_t disk_count);

 private:
  enum : std::uint8_t { kFree = 0, kClaimed = 1, kDone = 2 };
  struct Slot {
    std::atomic<std::uint8_t> state{kFree};
    std::optional<Index_Lookup> lookup;
  };
  void Work();
  std::optional<Index_Lookup> Look_Up(std::size_t position) const;

  catalogue::TDM& dm_;
  const std::vector<std::int32_t> disk_ids_;
  const Name_Condition& name_;
  const bool include_files_;
  const std::optional<bool> include_folders_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> next_{0};   // the next position a thread claims
  std::atomic<std::size_t> taken_{0};  // positions below it were taken or skipped
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace tessary::search
