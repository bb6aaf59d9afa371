// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/index_lookahead.h"

#include <algorithm>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"

namespace tessary::search {

namespace {

// How far the threads may run ahead of the search: the lookups waiting to be
// taken hold their candidate rows.
constexpr std::size_t kAhead = 256;
// How far ahead they read listings, which are larger.
constexpr std::size_t kAhead_Listings = 8;

}  // namespace

std::optional<Index_Lookup> Look_Up_Disk(catalogue::TDM& dm, std::int32_t disk_id,
                                         const Name_Condition& name, bool include_files) {
  const std::optional<Name_Index> index = Name_Index::Load(dm, disk_id);
  if (!index) return std::nullopt;
  return Look_Up_In(*index, name, include_files);
}

std::optional<Index_Lookup> Look_Up_In(const Name_Index& index, const Name_Condition& name,
                                       bool include_files) {
  std::optional<Name_Index::Candidate_Rows> found = index.Candidates_With_Folders(name);
  if (!found) return std::nullopt;
  Index_Lookup out;
  out.found = std::move(*found);
  if (include_files && !out.found.files.empty() && !index.Read_Block_Offsets(out.block_offsets)) {
    return std::nullopt;
  }
  out.files_size = index.Stamp().files_size;
  out.folder_count = index.Folder_Count();
  return out;
}

unsigned Index_Lookahead::Threads_For(std::size_t disk_count) {
  if (disk_count < 32) return 0;
  // As many as there are cores, up to 4: the search's own thread mostly
  // waits for the lookups (on 2 cores, two threads took a rare fragment
  // over 1,000 disks from 19.5 to 16.4 ms in a fresh process, and left a
  // search in a warm one as it was).
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores, 4u);
}

Index_Lookahead::Index_Lookahead(catalogue::TDM& dm, std::vector<std::int32_t> disk_ids,
                                 const Name_Condition& name, bool include_files,
                                 unsigned threads, std::optional<bool> include_folders)
    : dm_(dm),
      disk_ids_(std::move(disk_ids)),
      name_(name),
      include_files_(include_files),
      include_folders_(include_folders),
      slots_(std::make_unique<Slot[]>(disk_ids_.size())) {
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
    return Look_Up_Disk(dm_, disk_ids_[position], name_, include_files_);
  } catch (...) {
    return std::nullopt;  // the disk is scanned
  }
}

void Index_Lookahead::Work() {
  for (;;) {
    if (stop_.load()) return;
    const std::size_t position = next_.fetch_add(1);
    if (position >= disk_ids_.size()) return;
    for (std::size_t taken = taken_.load(); position >= taken + kAhead; taken = taken_.load()) {
      if (stop_.load()) return;
      taken_.wait(taken);
    }
    Slot& slot = slots_[position];
    std::uint8_t free = kFree;
    if (!slot.state.compare_exchange_strong(free, kClaimed)) continue;  // the search took it
    slot.lookup = Look_Up(position);
    if (slot.lookup && include_folders_ &&
        ((include_files_ && !slot.lookup->found.files.empty()) ||
         (*include_folders_ && !slot.lookup->found.folders.empty()))) {
      // The listing, once the search is close (the search waits for this
      // slot meanwhile only when it has come to it, and then it is close).
      for (std::size_t taken = taken_.load();
           position >= taken + kAhead_Listings && !stop_.load(); taken = taken_.load()) {
        taken_.wait(taken);
      }
      if (!stop_.load()) {
        try {
          std::string error;
          slot.lookup->listing =
              catalogue::Read_Listing_For_Search(dm_, disk_ids_[position], false, {}, error);
        } catch (...) {
          slot.lookup->listing.reset();  // the search reads it
        }
      }
    }
    slot.state.store(kDone);
    slot.state.notify_all();
  }
}

std::optional<Index_Lookup> Index_Lookahead::Take(std::size_t position) {
  // The positions before this one were taken or skipped: a thread holding
  // this one until the search comes close goes on now.
  if (taken_.load() < position) {
    taken_.store(position);
    taken_.notify_all();
  }
  Slot& slot = slots_[position];
  std::optional<Index_Lookup> out;
  std::uint8_t state = kFree;
  if (slot.state.compare_exchange_strong(state, kClaimed)) {
    out = Look_Up(position);
  } else {
    while ((state = slot.state.load()) != kDone) slot.state.wait(state);
    out = std::move(slot.lookup);
    slot.lookup.reset();
  }
  taken_.store(position + 1);
  taken_.notify_all();
  return out;
}

}  // namespace tessary::search
