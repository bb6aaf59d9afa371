// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The search over the catalogue: walks the disk table, tests each disk, and
// searches the folders and files of the disks that pass, appending results to
// the current result page. The caller's thread does the run: its
// Search_Events lets the user interface breathe after every disk and every
// item, and may Stop() the run; what was found so far stays. With the name
// indexes, threads of the run's own look the disks up in their indexes ahead
// of it (reading files only); they are gone when the run returns.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/catalogue/listing.h"
#include "core/platform/file_system.h"
#include "core/search/results.h"
#include "core/search/search_params.h"

namespace tessary {
class Prompter;
class Texts;
}  // namespace tessary
namespace tessary::platform {
class Clock;
class File_System;
}  // namespace tessary::platform
namespace tessary::catalogue {
class TDM;
class Listing_Cache;
struct File_Row;
struct Folder_Row;
}  // namespace tessary::catalogue

namespace tessary::search {

using catalogue::File_Row;
using catalogue::Folder_Row;
struct Index_Lookup;

// What a run reports while it goes. Every call is a point where the front end
// may process pending events (and call Search_Engine::Stop).
class Search_Events {
 public:
  virtual ~Search_Events() = default;
  // A disk passed the disk tests; its contents are searched next.
  virtual void Disk_Started(std::string_view disk_name) { (void)disk_name; }
  // An item was added; `count` is the page's new item count. The handler may
  // take the page's items away (Found_Page::Take_Items) to show them
  // elsewhere: the run only appends to the page.
  virtual void Item_Added(std::int32_t count) { (void)count; }
};

// One entry of the snapshot a "search in results" starts from.
struct T_Prev_Found_Item {
  std::int32_t ID = 0;
  bool Is_Folder = false;
  bool Is_Disk = false;
  std::int32_t Disk_ID = 0;
};
using T_Prev_Found = std::vector<T_Prev_Found_Item>;

// A disk whose listing a run could not read in full.
struct Damaged_Listing {
  std::int32_t disk_id = 0;
  std::string disk_name;
  std::string file;   // path of the listing file that is damaged
  std::string error;  // what is wrong with it, as the reader reported it
  // True: nothing of the disk was searched. False: the table was cut short
  // inside a row and was searched up to its last whole row.
  bool skipped = true;
};

// What a run could read: the disks whose listings it went to search, and the
// damaged listings among them, in the order met. A disk whose listing files
// do not exist is neither (it has no contents to search).
struct Search_Report {
  std::int32_t listings_tried = 0;
  // Disks the catalogue's name summary showed to hold no match.
  std::int32_t disks_ruled_out = 0;
  std::vector<Damaged_Listing> damaged;
  // Number of listings that could not be searched at all.
  std::int32_t Skipped_Count() const;
};

class Search_Engine {
 public:
  Search_Engine(catalogue::TDM& dm, catalogue::Listing_Cache& cache, const platform::Clock& clock);
  ~Search_Engine();

  Found_Pages& Pages() { return pages_; }
  const Found_Pages& Pages() const { return pages_; }

  // The running flag: set while a run goes on; Stop clears it, and the run
  // ends after the current item. Stop may be called from another thread
  // than the run's: a files table being read notices it within a few
  // thousand rows.
  bool Running() const { return running_.load(std::memory_order_relaxed); }
  void Stop() { running_.store(false, std::memory_order_relaxed); }

  // One run into the current page: mode 0 replaces the page, mode 1 keeps
  // only what matches again, mode 2 appends.
  // A listing that cannot be read is skipped and recorded in Report(); the
  // walk goes on with the next disk.
  void Search_Catalogue(const T_Search_Params& params, const TSelected& scope,
                        Search_Events& events);

  // The listings of the last run (emptied when a run starts).
  const Search_Report& Report() const { return report_; }

  // Whether runs ask the disks' name indexes for the rows to test (off by
  // default). A disk whose index is missing, stale or damaged is scanned;
  // the results are the same either way.
  void Set_Use_Name_Index(bool use) { use_name_index_ = use; }
  bool Use_Name_Index() const { return use_name_index_; }
  // Whether a run may start threads of its own that look disks up ahead of
  // it (on by default). A front end that runs many searches side by side
  // gains nothing from them: they only share the same cores.
  void Set_Lookahead(bool allowed) { lookahead_allowed_ = allowed; }
  // The threads start once the disks a run has left to look up would take
  // its own thread more than this (judged from the ones it did), at once
  // when it is zero. By default 3 ms.
  void Set_Lookahead_Budget(std::chrono::microseconds budget) { lookahead_budget_ = budget; }
  // How many disks' search listings (folders and tags) and name indexes a
  // run leaves for the runs after it (0, the default: none), the ones used
  // last kept first. A front end that searches again and again then reads
  // a disk's folders once, not at every search. What is kept is used only
  // while the disk's listing files are as they were when it was read (their
  // sizes, change times and identities); a damaged listing is never kept.
  void Set_Kept_Disks(std::size_t count);
  std::size_t Kept_Disks() const { return kept_.size(); }

 private:
  struct Run;
  struct Disk_Pass;
  struct Kept_Disk;
  // Starts the run's lookups on other threads from `position` on when the
  // disks left look like work enough for them.
  void Start_Lookahead_When_Worth_It(Run& run, std::size_t position);
  bool Search_Disk_Contents(Run& run, std::size_t disk_row);
  // Through the disk's index: only the rows it points to are read. Nothing
  // when they cannot be read as the index says (the disk is then scanned).
  std::optional<bool> Search_Indexed_Disk(Run& run, std::size_t disk_row, Index_Lookup& lookup,
                                          Kept_Disk* kept);
  // The disk's listing read whole.
  bool Scan_Disk(Run& run, std::size_t disk_row, Kept_Disk* kept);
  // The disk's search listing (folders and tags): the kept one, or read
  // (and kept when it is whole and disks are kept); `release` says whether
  // the caller releases it. nullptr, with `why` saying why, when it cannot
  // be read.
  catalogue::TDm_Disk* Disk_Listing(std::int32_t disk_id, Kept_Disk* kept, bool& release,
                                    Status& why);
  // The tests of a folder and of a file, and what they add.
  void Test_Folder(Run& run, Disk_Pass& pass, const Folder_Row& folder);
  bool Test_File(Run& run, Disk_Pass& pass, const File_Row& file);
  std::shared_ptr<const std::string> Path_Of(Run& run, Disk_Pass& pass, std::int32_t folder_id);
  catalogue::TDm_Disk* Pass_Listing(Run& run, Disk_Pass& pass);
  const std::shared_ptr<const Found_Disk_Texts>& Disk_Texts(Run& run);
  void Add_Disk_Result(Run& run, std::size_t disk_row);
  void Add(Run& run, const Found_Entry& item);
  void Record_Damage(Run& run, std::int32_t disk_id, std::string file, std::string error,
                     bool skipped);

  // The kept disk of that id, made current (an entry that no longer matches
  // the listing files starts again empty); nullptr when nothing is kept.
  Kept_Disk* Kept_For(std::int32_t disk_id);
  void Trim_Kept();

  catalogue::TDM& dm_;
  catalogue::Listing_Cache& cache_;
  const platform::Clock& clock_;
  Found_Pages pages_;
  std::atomic<bool> running_{false};
  Search_Report report_;
  bool use_name_index_ = false;
  bool lookahead_allowed_ = true;
  std::chrono::microseconds lookahead_budget_{3000};
  std::size_t kept_max_ = 0;
  std::size_t kept_rows_ = 0;                   // of the kept listings
  std::list<std::unique_ptr<Kept_Disk>> kept_;  // used last first
  std::unordered_map<std::int32_t, std::list<std::unique_ptr<Kept_Disk>>::iterator> kept_by_disk_;
  // One read buffer for every disk's files table, reused across disks, and
  // one for the folders tables the index path reads whole.
  platform::File_Bytes files_buffer_;
  platform::File_Bytes folders_buffer_;
};

// Where "Go to" leads: the folder to show in the main window (its Tag holds
// the disk's group id) and the name of the item to select in it.
struct Go_To_Target {
  catalogue::TFolderPath path;
  std::string name;
};
// "Go to" for a display row of the page: a disk result leads to the disk's
// root, a folder to the folder itself, a file to its folder. Nothing without
// a row; when the disk's listing cannot be had, a warning is shown and
// nothing is returned: "msg_Disk_no_exists_anymore" when its listing files
// are missing, else why they cannot be read (Listing_Cache::Unavailable_Text).
// The caller then switches the search panel off.
std::optional<Go_To_Target> Go_To_Found(const Found_Page& page, std::optional<std::int32_t> row,
                                        catalogue::Listing_Cache& cache, Prompter& prompter,
                                        const Texts& texts);

// The "Start" command, in its order: the box texts go to their histories;
// the panel is saved to `last_search_file` when that is not empty; a page is
// added when none is in use; the record is built (a refusal ends here,
// returning false); then the run. The sort state of the page is reset.
struct Start_Options {
  Search_Panel_Settings settings;
  std::string last_search_file;  // empty: the last search is not saved
  std::string short_date = "yyyy-mm-dd";
};
bool Start_Search(Search_Engine& engine, Search_Panel_State& panel, const Start_Options& options,
                  Search_Events& events, platform::File_System& fs, Prompter& prompter,
                  const Texts& texts);

}  // namespace tessary::search
