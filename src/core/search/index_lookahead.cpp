// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/index_lookahead.h"

#include <sched.h>

#include <algorithm>
#include <limits>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"

namespace tessary::search {

namespace {

// How far the threads may run ahead of the search: the lookups waiting to be
// taken hold their candidate rows and paths.
constexpr std::size_t kAhead = 256;
// How far ahead they read the rows to test, which are larger.
constexpr std::size_t kAhead_Reads = 32;
// Pieces of a table this close together are read as one: a read costs more
// than copying the bytes between them.
constexpr std::uint64_t kGap = 4096;
// What one more read costs, in bytes copied (a read from the page cache
// takes about as long as copying 8 KiB).
constexpr std::uint64_t kRead_Cost = 8192;
// The threads waiting for the search to come closer are woken every so many
// disks it takes (and whenever it waits itself), not at every disk.
constexpr std::size_t kWake_Every = 8;

}  // namespace

std::optional<Packed_Rows> Read_Row_Blocks(platform::File_System& fs, const std::string& path,
                                           std::uint64_t table_size,
                                           const std::vector<std::uint64_t>& block_offsets,
                                           std::string_view header,
                                           const std::vector<std::uint32_t>& rows,
                                           unsigned block_shift) {
  if (block_offsets.empty() || rows.empty() || block_offsets[0] > table_size) return std::nullopt;
  std::vector<std::uint32_t> blocks;
  for (const std::uint32_t row : rows) {
    const std::uint32_t b = row >> block_shift;
    if (b >= block_offsets.size()) return std::nullopt;
    if (blocks.empty() || blocks.back() != b) blocks.push_back(b);
  }
  // The header, then each block, nearby pieces joined.
  std::vector<platform::File_System::Range> ranges;
  std::vector<std::uint64_t> range_start;  // in the file
  auto add = [&](std::uint64_t from, std::uint64_t to) {
    if (!ranges.empty() && from <= range_start.back() + ranges.back().size + kGap) {
      ranges.back().size = static_cast<std::size_t>(to - range_start.back());
      return;
    }
    ranges.push_back({from, static_cast<std::size_t>(to - from)});
    range_start.push_back(from);
  };
  const bool header_given = !header.empty() && header.size() == block_offsets[0];
  if (!header_given) add(0, block_offsets[0]);
  for (const std::uint32_t b : blocks) {
    const std::uint64_t from = block_offsets[b];
    const std::uint64_t to = b + 1 < block_offsets.size() ? block_offsets[b + 1] : table_size;
    if (to > table_size || to < from) return std::nullopt;
    add(from, to);
  }
  // Candidates in many blocks: one read of the whole table costs less. A
  // read costs about what copying kRead_Cost bytes does.
  std::uint64_t wanted = 0;
  for (const platform::File_System::Range& r : ranges) wanted += r.size;
  if (wanted + kRead_Cost * (ranges.size() - 1) >= table_size) return std::nullopt;
  std::vector<std::string> parts;
  if (!fs.Read_Ranges(path, ranges, parts).Ok() ||
      parts.size() != ranges.size()) {
    return std::nullopt;
  }
  Packed_Rows out;
  std::size_t total = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (parts[i].size() != ranges[i].size) return std::nullopt;  // the file is shorter now
    total += parts[i].size();
  }
  out.bytes.reserve(total + (header_given ? header.size() : 0));
  if (header_given) out.bytes = header;
  std::vector<std::uint64_t> packed_start(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    packed_start[i] = out.bytes.size();
    out.bytes += parts[i];
  }
  out.block_at.assign(block_offsets.size(), std::numeric_limits<std::uint64_t>::max());
  std::size_t r = 0;
  for (const std::uint32_t b : blocks) {
    while (r + 1 < ranges.size() && range_start[r + 1] <= block_offsets[b]) ++r;
    out.block_at[b] = packed_start[r] + (block_offsets[b] - range_start[r]);
  }
  return out;
}

std::optional<Index_Lookup> Look_Up_Disk(catalogue::TDM& dm, std::int32_t disk_id,
                                         const Name_Condition& name, bool include_files,
                                         bool include_folders, bool with_filter) {
  const std::optional<Name_Index> index = Name_Index::Load(dm, disk_id, nullptr, with_filter);
  if (!index) return std::nullopt;
  return Look_Up_In(*index, name, include_files, include_folders);
}

std::optional<Index_Lookup> Look_Up_In(const Name_Index& index, const Name_Condition& name,
                                       bool include_files, bool include_folders) {
  std::optional<Name_Index::Candidate_Rows> found = index.Candidates_With_Folders(name);
  if (!found) return std::nullopt;
  Index_Lookup out;
  out.found = std::move(*found);
  out.files_size = index.Stamp().files_size;
  out.folders_size = index.Stamp().folders_size;
  out.folder_count = index.Folder_Count();
  if ((include_files && !out.found.files.empty()) ||
      (include_folders && !out.found.folders.empty())) {
    Name_Index::Row_Parts parts;
    if (!index.Read_Row_Parts(parts)) return std::nullopt;
    out.block_offsets = std::move(parts.file_blocks);
    out.folder_block_offsets = std::move(parts.folder_blocks);
    out.file_header = std::move(parts.file_header);
    out.folder_header = std::move(parts.folder_header);
    out.paths = std::move(parts.paths);
  }
  return out;
}

void Read_Ahead(catalogue::TDM& dm, std::int32_t disk_id, bool include_files,
                bool include_folders, Index_Lookup& lookup) {
  platform::File_System& fs = dm.file_system();
  const bool files = include_files && !lookup.found.files.empty();
  const bool folders = include_folders && !lookup.found.folders.empty();
  const std::string folders_file = dm.Listing_File("folders_", disk_id);
  if (folders) {
    lookup.folder_rows = Read_Row_Blocks(fs, folders_file,
                                         static_cast<std::uint64_t>(lookup.folders_size),
                                         lookup.folder_block_offsets, lookup.folder_header,
                                         lookup.found.folders, Name_Index::kBlock_Shift);
  } else if (files) {
    lookup.folders_open = fs.May_Read(folders_file);
  }
  if (files) {
    lookup.file_rows = Read_Row_Blocks(fs, dm.Listing_File("files_", disk_id),
                                       static_cast<std::uint64_t>(lookup.files_size),
                                       lookup.block_offsets, lookup.file_header,
                                       lookup.found.files, Name_Index::kBlock_Shift);
  }
}

unsigned Index_Lookahead::Threads_For(std::size_t disk_count) {
  if (disk_count < 32) return 0;
  // None on a single core (the processors this process may run on). Else
  // 4: the reads are many small system calls, and more threads than cores
  // keep both busy while one waits (on 2 cores, 1,000 disks with a hit
  // each: 4 threads 6 % faster than 2).
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
    if (allowed > 0) cores = std::min(cores, static_cast<unsigned>(allowed));
  }
  return cores <= 1 ? 0 : 4;
}

Index_Lookahead::Index_Lookahead(catalogue::TDM& dm, std::vector<std::int32_t> disk_ids,
                                 const Name_Condition& name, bool include_files,
                                 unsigned threads, std::optional<bool> include_folders,
                                 bool with_filter, std::size_t first)
    : dm_(dm),
      disk_ids_(std::move(disk_ids)),
      name_(name),
      include_files_(include_files),
      include_folders_(include_folders),
      with_filter_(with_filter),
      slots_(std::make_unique<Slot[]>(disk_ids_.size())),
      next_(first),
      taken_(first) {
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  } catch (...) {
    // Fewer threads (the ones started are joined as usual): the search's
    // thread does what they do not.
  }
}

Index_Lookahead::~Index_Lookahead() {
  stop_.store(true);
  // Wakes the threads waiting for the search to catch up.
  taken_.store(disk_ids_.size() + kAhead);
  taken_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::optional<Index_Lookup> Index_Lookahead::Look_Up(std::size_t position) const {
  try {
    return Look_Up_Disk(dm_, disk_ids_[position], name_, include_files_,
                        include_folders_.value_or(true), with_filter_);
  } catch (...) {
    return std::nullopt;  // the disk is scanned
  }
}

void Index_Lookahead::Wait_For_Search(std::size_t position, std::size_t ahead) {
  for (std::size_t taken = taken_.load(); position >= taken + ahead && !stop_.load();
       taken = taken_.load()) {
    // Said before the last look, so that the search, which looks at this
    // after it moves on, wakes this thread when it should.
    threads_waiting_.fetch_add(1);
    taken = taken_.load();
    if (position >= taken + ahead && !stop_.load()) taken_.wait(taken);
    threads_waiting_.fetch_sub(1);
  }
}

void Index_Lookahead::Publish_Taken(std::size_t taken, bool always) {
  taken_.store(taken);
  if (threads_waiting_.load() > 0 && (always || taken % kWake_Every == 0)) taken_.notify_all();
}

void Index_Lookahead::Work() {
  for (;;) {
    if (stop_.load()) return;
    const std::size_t position = next_.fetch_add(1);
    if (position >= disk_ids_.size()) return;
    Wait_For_Search(position, kAhead);
    if (stop_.load()) return;
    Slot& slot = slots_[position];
    std::uint8_t free = kFree;
    if (!slot.state.compare_exchange_strong(free, kClaimed)) continue;  // the search took it
    slot.lookup = Look_Up(position);
    if (slot.lookup && include_folders_) {
      // The rows to test, once the search is close (the search waits for
      // this slot meanwhile only when it has come to it, and then it is
      // close).
      Wait_For_Search(position, kAhead_Reads);
      if (!stop_.load()) {
        try {
          Read_Ahead(dm_, disk_ids_[position], include_files_, *include_folders_, *slot.lookup);
        } catch (...) {
          // The search reads them.
          slot.lookup->file_rows.reset();
          slot.lookup->folder_rows.reset();
          slot.lookup->folders_open.reset();
        }
      }
    }
    slot.state.store(kDone);
    if (search_waiting_.load()) slot.state.notify_all();
  }
}

std::optional<Index_Lookup> Index_Lookahead::Take(std::size_t position) {
  // The positions before this one were taken or skipped: a thread holding
  // this one until the search comes close goes on now.
  if (taken_.load() < position) Publish_Taken(position, true);
  Slot& slot = slots_[position];
  std::optional<Index_Lookup> out;
  std::uint8_t state = kFree;
  if (slot.state.compare_exchange_strong(state, kClaimed)) {
    out = Look_Up(position);
  } else {
    if (state != kDone) {
      // Said before the last look, so that the thread that finishes the
      // slot after it wakes this one.
      search_waiting_.store(true);
      Publish_Taken(position, true);
      while ((state = slot.state.load()) != kDone) slot.state.wait(state);
      search_waiting_.store(false);
    }
    out = std::move(slot.lookup);
    slot.lookup.reset();
  }
  Publish_Taken(position + 1, false);
  return out;
}

}  // namespace tessary::search
