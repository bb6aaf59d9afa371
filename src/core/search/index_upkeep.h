// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keeping the disks' name indexes current between a user's jobs: one disk
// at a time is looked at and, when its index is missing, stale or damaged,
// built again. The desktop program runs these steps on its worker thread
// while no job of the user's needs the catalogue.
//
// A step reads the catalogue's paths and its files only: it changes nothing
// in the catalogue object (it makes no listing cache of its own), so the GUI
// thread may read the catalogue's tables while it runs. What a step writes
// is the index file, atomically.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/platform/file_system.h"
#include "core/search/name_index.h"

namespace tessary::catalogue {
class TDM;
}  // namespace tessary::catalogue

namespace tessary::search {

enum class Upkeep_Outcome { Current, Rebuilt, Not_Rebuilt, No_Listing };

// Remembers the indexes it found current or built, so that looking at a
// disk again costs a few file stamps while nothing changed; and the disks
// whose rebuild failed, so that they are tried again only once their
// listing changes.
class Name_Index_Keeper {
 public:
  // Checks the disk's index whole (Check_Name_Index) unless its listing and
  // index file are as they were when last looked at, and rebuilds one that
  // is missing, stale or damaged. `before_rebuild` is called just before a
  // rebuild starts.
  Upkeep_Outcome Look_At(catalogue::TDM& dm, std::int32_t disk_id, const std::atomic<bool>* stop,
                         const std::function<void()>& before_rebuild = {});
  void Forget(std::int32_t disk_id) { known_.erase(disk_id); }
  const std::string& Last_Error() const { return last_error_; }

 private:
  struct Seen {
    Listing_Stamp listing;
    platform::File_System::File_Stamp index;
    bool built = false;  // found current or built; false: its rebuild failed
  };

  std::map<std::int32_t, Seen> known_;
  std::string last_error_;
};

}  // namespace tessary::search
