// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/catalogue_follower.h"

#include <sys/stat.h>

#include <exception>
#include <thread>

#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"

namespace tessary::catalogue {
namespace {

// Files whose replacement means another process changed the catalogue.
const char* const kWatched_Files[] = {"v.dat",     "group.dat",    "cd.dat",
                                      "ag.dat",    "location.dat", "commit.jrn",
                                      "loans.dat", "borrower.dat", "specimen.dat"};
// Read_Signature adds its entries in the order of the list, so this index has to change when a
// name is put before "cd.dat" or the list is reordered.
constexpr std::size_t kDisk_Table_Entry = 2;  // "cd.dat" above

}  // namespace

Catalogue_Follower::Catalogue_Follower(std::string database_folder, const Texts& texts,
                                       Follower_Options options)
    : folder_(std::move(database_folder)),
      texts_(texts),
      options_(std::move(options)),
      // Answers no and shows nothing: a follower never changes the catalogue.
      prompter_(std::make_unique<Silent_Prompter>()) {
  // File names are appended to the folder directly, so it must end in a slash. An empty folder
  // stays empty and the names are then relative to the working directory.
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  if (options_.max_listings == 0) options_.max_listings = 1;
}

Catalogue_Follower::~Catalogue_Follower() {
  held_.clear();
  cache_.reset();  // listings before the catalogue they belong to
  dm_.reset();
}

void Catalogue_Follower::Log(const std::string& text) const {
  if (options_.log) options_.log(text);
}

// Makes one entry per watched file, in list order, so two signatures can be compared as a whole.
// The inode number reveals a file replaced by another of the same size and time. A file that
// cannot be examined is entered as not existing.
Catalogue_Follower::Signature Catalogue_Follower::Read_Signature() const {
  Signature sig;
  for (const char* name : kWatched_Files) {
    Signature_Entry e;
    struct stat st {};
    if (::stat((folder_ + name).c_str(), &st) == 0) {
      e.exists = true;
      e.ino = st.st_ino;
      e.size = static_cast<std::uint64_t>(st.st_size);
      e.mtime_ns =
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    sig.push_back(e);
  }
  return sig;
}

// Whole seconds, taken from the signature of the last successful reading rather than from the
// disk; 0 before there is one.
std::int64_t Catalogue_Follower::Disk_Table_Time() const {
  return signature_.size() > kDisk_Table_Entry
             ? signature_[kDisk_Table_Entry].mtime_ns / 1'000'000'000
             : 0;
}

// Has to succeed before Listing is called, since the listing cache is created by the reading.
bool Catalogue_Follower::Open(std::string& error) {
  last_look_ = std::chrono::steady_clock::now();
  return Read_Catalogue(error);
}

bool Catalogue_Follower::Read_Catalogue(std::string& error) {
  platform::File_System& fs = platform::Real_File_System();
  if (!fs.Exists(folder_ + "v.dat")) {
    error = "no catalogue in \"" + folder_ + "\"";
    return false;
  }
  std::unique_ptr<TDM> fresh;
  Signature before;
  // A reading counts as consistent when the signature is the same before and after it. Otherwise
  // it is repeated after a growing pause of 20, 40, 60 ms and so on; after the fifth attempt the
  // last reading is used as it is.
  for (int attempt = 0; attempt < 5; ++attempt) {
    before = Read_Signature();
    fresh = std::make_unique<TDM>(folder_, texts_, *prompter_, fs, platform::Real_Clock());
    Open_Status status;
    try {
      status = fresh->Open_Catalogue(Open_Intent::Read);
    } catch (const std::exception& e) {
      error = e.what();
      // The members have not been touched yet, so an earlier reading stays in use.
      return false;
    }
    if (status != Open_Status::Opened) {
      error = fresh->Open_Failure_Text(status);
      return false;
    }
    if (Read_Signature() == before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
  }
  // Kept as it was before the read: when the files moved during the last
  // attempt, the next look reads them again.
  signature_ = before;
  for (const auto& d : fresh->Damage())
    Log("damaged catalogue file " + d.Text() + " (what could be read is shown)");
  held_.clear();
  // The cache works on the old catalogue object, so it goes before that object is replaced.
  cache_.reset();
  dm_ = std::move(fresh);
  cache_ = std::make_unique<Listing_Cache>(*dm_);
  ++generation_;
  return true;
}

// Returns true only when a new reading has taken the place of the old. `force` skips the waiting
// time but not the signature check.
bool Catalogue_Follower::Refresh(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_look_ < options_.refresh_interval) return false;
  // Set before the reading, so failed attempts also wait out the interval. A failure leaves
  // signature_ alone, and the next look tries again.
  last_look_ = now;
  if (Read_Signature() == signature_) return false;
  std::string error;
  if (!Read_Catalogue(error)) {
    Log("cannot read the catalogue again: " + error + " (the last reading is kept)");
    return false;
  }
  return true;
}

Expected<TDm_Disk&> Catalogue_Follower::Listing(std::int32_t disk_id) {
  if (TDm_Disk* l = cache_->Cached(disk_id)) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (*it == disk_id) {
        // held_ runs from the most to the least recently used listing; splice moves the entry to
        // the front without copying it.
        held_.splice(held_.begin(), held_, it);
        break;
      }
    }
    return *l;
  }
  Expected<TDm_Disk&> l = cache_->Get_Listing(disk_id);
  if (!l) return l;
  held_.push_front(disk_id);
  auto rows_held = [this] {
    std::size_t rows = 0;
    for (const auto id : held_) {
      if (const TDm_Disk* held = cache_->Cached(id))
        rows += held->Files_T.Row_Count() + held->Folders_T.Row_Count();
    }
    return rows;
  };
  // The new listing is at the front and eviction starts from the back, so it survives even when it
  // exceeds the row limit alone. With max_listings 2 and 7, 3 held, asking for 9 gives 9, 7, 3 and
  // releases 3.
  while (held_.size() > 1 &&
         (held_.size() > options_.max_listings || rows_held() > options_.max_listing_rows)) {
    cache_->Release_Listing(held_.back());
    held_.pop_back();
  }
  return l;
}

}  // namespace tessary::catalogue
