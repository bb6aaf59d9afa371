// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The name index lookups of a search, done ahead of it on other threads.
//
// With the indexes, most of a rare name's search is the same small piece of
// work for every disk: the listing's stamps, the index's head, the lists of
// the name's trigrams, the rows that hold candidates (a few system calls
// each). The lookups touch only files and the name condition, so threads of
// their own do them for the disks the search will come to, while the
// search's thread goes through the disks in order, tests the rows read for
// it and adds what matches. The results are the ones the search's thread
// would have found by itself, in the same order.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/file_system.h"
#include "core/search/name_index.h"

namespace tessary::catalogue {
class TDM;
}  // namespace tessary::catalogue

namespace tessary::search {

class Name_Condition;

// Rows of a listing table read for a search: the table's header and the
// blocks of rows that hold the candidates, one after another in `bytes`;
// `block_at[b]` is where block b lies in them (the blocks not read lie
// nowhere: past the end). A reader of the table walks them as the table.
struct Packed_Rows {
  std::string bytes;
  std::vector<std::uint64_t> block_at;
};

// The header and the blocks holding `rows` (ascending) of the table file
// at `path`, of `table_size` bytes with its row blocks starting at
// `block_offsets` (blocks of 2^block_shift rows): nearby pieces in one
// read; the header is `header` when that is not empty (the index's copy),
// else read too. Nothing when the pieces are so many or so large that one
// read of the whole table costs less, or when the file is not as the
// offsets say.
std::optional<Packed_Rows> Read_Row_Blocks(platform::File_System& fs, const std::string& path,
                                           std::uint64_t table_size,
                                           const std::vector<std::uint64_t>& block_offsets,
                                           std::string_view header,
                                           const std::vector<std::uint32_t>& rows,
                                           unsigned block_shift);

// What a disk's current index gives a search: the candidate rows of both
// tables, where the tables' row blocks start, the folders' paths, and what
// the index was built from. Nothing when the disk has no current index or a
// part of it read for the lookup is damaged: the disk is then scanned.
struct Index_Lookup {
  Name_Index::Candidate_Rows found;
  std::vector<std::uint64_t> block_offsets;         // of the files table
  std::vector<std::uint64_t> folder_block_offsets;  // of the folders table
  std::string file_header, folder_header;           // the index's copies; may be empty
  std::shared_ptr<const Folder_Paths> paths;
  std::int64_t files_size = 0;     // of the files table indexed
  std::int64_t folders_size = 0;   // of the folders table indexed
  std::uint32_t folder_count = 0;  // rows of the folders table indexed
  // Read ahead by a thread for a disk with candidates among the tables
  // searched: the candidates' rows of the files table and of the folders
  // table, and (when no folder is wanted) whether the folders table could
  // be opened, as a scan would need it to be. Unset: the search reads or
  // looks itself.
  std::optional<Packed_Rows> file_rows;
  std::optional<Packed_Rows> folder_rows;
  std::optional<bool> folders_open;
};
// The parts read for the tables the search looks at: the row offsets and
// paths only when it has candidates among them. Without `with_filter`, the
// index's trigram filter is not read (the name summary has already passed
// the disk).
std::optional<Index_Lookup> Look_Up_Disk(catalogue::TDM& dm, std::int32_t disk_id,
                                         const Name_Condition& name, bool include_files,
                                         bool include_folders = true, bool with_filter = true);
// The same with an index already loaded (and found current).
std::optional<Index_Lookup> Look_Up_In(const Name_Index& index, const Name_Condition& name,
                                       bool include_files, bool include_folders = true);
// Reads ahead for `lookup` what the search of the disk will read.
void Read_Ahead(catalogue::TDM& dm, std::int32_t disk_id, bool include_files,
                bool include_folders, Index_Lookup& lookup);

class Index_Lookahead {
 public:
  // Starts `threads` threads on the lookups of `disk_ids` from position
  // `first` on, in that order (the order the search takes them; the search
  // did the ones before itself and asks for none of them). They keep at
  // most a few hundred disks ahead of the search. With `include_folders`
  // known, the rows the search will test on the disks with candidates are
  // read too, a few dozen disks ahead of the search.
  Index_Lookahead(catalogue::TDM& dm, std::vector<std::int32_t> disk_ids,
                  const Name_Condition& name, bool include_files, unsigned threads,
                  std::optional<bool> include_folders = std::nullopt, bool with_filter = true,
                  std::size_t first = 0);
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
  // Waits until the search has come within `ahead` of `position` (or stop).
  void Wait_For_Search(std::size_t position, std::size_t ahead);
  // Tells the waiting threads how far the search has come.
  void Publish_Taken(std::size_t taken, bool always);

  catalogue::TDM& dm_;
  const std::vector<std::int32_t> disk_ids_;
  const Name_Condition& name_;
  const bool include_files_;
  const std::optional<bool> include_folders_;
  const bool with_filter_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::size_t> next_{0};   // the next position a thread claims
  std::atomic<std::size_t> taken_{0};  // positions below it were taken or skipped
  std::atomic<int> threads_waiting_{0};  // threads waiting for the search to come closer
  std::atomic<bool> search_waiting_{false};  // the search waits for a slot
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace tessary::search
