#include "core/search/index_upkeep.h"

#include "core/base/error.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/mem_table.h"

namespace tessary::search {

namespace {

bool Same(const platform::File_System::File_Stamp& a, const platform::File_System::File_Stamp& b) {
  return a.size == b.size && a.time_ns == b.time_ns && a.identity == b.identity;
}

}  // namespace

bool Rebuild_Name_Index(catalogue::TDM& dm, std::int32_t disk_id, const std::atomic<bool>* stop,
                        std::string* error) {
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  platform::File_System& fs = dm.file_system();
  const Listing_Stamp before = Current_Listing_Stamp(dm, disk_id);
  if (before.files_size < 0 || before.folders_size < 0) return fail("the disk has no listing");
  if (before.files_time < 0 || before.folders_time < 0 ||
      (before.tags_size >= 0 && before.tags_time < 0)) {
    return fail("the file system keeps no change times");
  }
  // The folders and tags tables must read whole too, as for an index built
  // when the disk is added: a search with the index then reports damage
  // only as a scan of the files table would find it. They are read into
  // tables of this step's own, not through the catalogue's listing cache;
  // the folder names are indexed from the folders table as read here.
  catalogue::TDm_Disk listing(disk_id);
  try {
    listing.Folders_T.Open();
    catalogue::Load_Report report;
    const std::string folders = dm.Listing_File("folders_", disk_id);
    if (!listing.Folders_T.Load_Table_File(folders, fs, {}, &report))
      return fail("the folders table cannot be read");
    if (!report.Whole()) return fail("the folders table is damaged: " + report.Describe());
    const std::string tags = dm.Listing_File("tags_", disk_id);
    if (before.tags_size >= 0) {
      listing.Tags_T.Open();
      catalogue::Load_Report tags_report;
      if (listing.Tags_T.Load_Table_File(tags, fs, {}, &tags_report) && !tags_report.Whole())
        return fail("the tags table is damaged: " + tags_report.Describe());
    }
  } catch (const Error& e) {
    return fail(std::string("the listing cannot be read: ") + e.what());
  }
  if (stop != nullptr && stop->load()) return fail("stopped");
  platform::File_Bytes bytes;
  if (fs.Map_File(dm.Listing_File("files_", disk_id), bytes) != platform::Io_Result::Ok)
    return fail("the files table cannot be read");
  const auto encoded = Encode_Name_Index(bytes.View(), listing.Folders_T, before);
  if (!encoded) return fail("the files table is damaged");
  // A listing rewritten meanwhile: this index would describe neither.
  if (Current_Listing_Stamp(dm, disk_id) != before ||
      static_cast<std::int64_t>(bytes.View().size()) != before.files_size) {
    return fail("the listing changed while it was indexed");
  }
  if (stop != nullptr && stop->load()) return fail("stopped");
  try {
    fs.Write_File_Atomic(Name_Index_File(dm, disk_id), *encoded);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return true;
}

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
