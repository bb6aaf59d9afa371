// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/index_upkeep.h"

#include "core/catalogue/dm.h"

namespace tessary::search {

namespace {

bool Same(const platform::File_System::File_Stamp& a, const platform::File_System::File_Stamp& b) {
  return a.size == b.size && a.time_ns == b.time_ns && a.identity == b.identity;
}

}  // namespace

Upkeep_Outcome Name_Index_Keeper::Look_At(catalogue::TDM& dm, std::int32_t disk_id,
                                          const std::atomic<bool>* stop,
                                          const std::function<void()>& before_rebuild) {
  platform::File_System& fs = dm.file_system();
  const std::string index_file = Name_Index_File(dm, disk_id);
  Seen now{Current_Listing_Stamp(dm, disk_id), fs.Stamp_File(index_file)};
  if (now.listing.files_size < 0 || now.listing.folders_size < 0) {
    known_.erase(disk_id);
    return Upkeep_Outcome::No_Listing;
  }
  // Listing and index as they were when last looked at: an index found
  // current stays current, one that could not be built stays so.
  if (const auto seen = known_.find(disk_id);
      seen != known_.end() && seen->second.listing == now.listing && Same(seen->second.index, now.index)) {
    return seen->second.built ? Upkeep_Outcome::Current : Upkeep_Outcome::Not_Rebuilt;
  }
  const Name_Index_State state = Check_Name_Index(dm, disk_id);
  if (state == Name_Index_State::No_Listing) {
    known_.erase(disk_id);
    return Upkeep_Outcome::No_Listing;
  }
  if (state == Name_Index_State::Current) {
    now.built = true;
    known_[disk_id] = now;
    return Upkeep_Outcome::Current;
  }
  if (before_rebuild) before_rebuild();
  const bool built = Rebuild_Name_Index(dm, disk_id, stop, &last_error_);
  if (!built) {
    // Stopped: looked at afresh next time.
    if (stop != nullptr && stop->load()) {
      known_.erase(disk_id);
    } else {
      // Tried again once the listing or the index file changes (the stamps
      // from before the attempt: a listing changed meanwhile differs).
      now.built = false;
      known_[disk_id] = now;
    }
    return Upkeep_Outcome::Not_Rebuilt;
  }
  // The index describes the listing as it stood before the build (the
  // build checks that it did not change while it read it).
  now.index = fs.Stamp_File(index_file);
  now.built = true;
  known_[disk_id] = now;
  return Upkeep_Outcome::Rebuilt;
}

}  // namespace tessary::search
