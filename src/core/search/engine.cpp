// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/engine.h"

#include <cstring>
#include <optional>
#include <unordered_map>

#include "core/base/error.h"
#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/base/texts.h"
#include "core/columns/properties.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/media_types.h"
#include "core/loans/loans.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/search/conditions.h"
#include "core/catalogue/file_rows.h"
#include "core/search/index_lookahead.h"
#include "core/search/name_index.h"
#include "core/search/name_summary.h"
#include "core/search/name_text.h"
#include "core/search/query.h"
#include "core/search/saved_query.h"

namespace tessary::search {

using catalogue::File_Row;
using catalogue::Files_Table_Scanner;
using catalogue::Scan_Outcome;

using catalogue::MemTable;
using catalogue::Value;

namespace {

std::uint64_t Pair_Key(std::int32_t disk_id, std::int32_t id) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(disk_id)) << 32) |
         static_cast<std::uint32_t>(id);
}

// Column indexes of CD_T, resolved once per run.
struct Disk_Columns {
  int id, name, heading, descript, loading, used, cd_type, have_tags, have_bodies, location,
      barcode, price, code, code_flag;
  explicit Disk_Columns(const MemTable& t)
      : id(t.Field_Index("Id")),
        name(t.Field_Index("Name")),
        heading(t.Field_Index("Heading_ID")),
        descript(t.Field_Index("Descript")),
        loading(t.Field_Index("Loading_Date")),
        used(t.Field_Index("Used_Size")),
        cd_type(t.Field_Index("CDType")),
        have_tags(t.Field_Index("HaveTags")),
        have_bodies(t.Field_Index("HaveBodies")),
        location(t.Field_Index("Location_ID")),
        barcode(t.Field_Index("Barcode")),
        price(t.Field_Index("Price")),
        code(t.Field_Index("Code")),
        code_flag(t.Field_Index("CodeFlag")) {}
};

std::string_view Base_Name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Io_Text(const Status& result) {
  switch (result.kind()) {
    case Status::Kind::Ok:
      return "read";
    case Status::Kind::Not_Found:
      return "cannot be read: not found";
    case Status::Kind::Access_Denied:
      return "cannot be read: access denied";
    case Status::Kind::Not_Regular:
      return "cannot be read: not a regular file";
    default:
      break;
  }
  return "cannot be read";
}

}  // namespace

std::int32_t Search_Report::Skipped_Count() const {
  std::int32_t n = 0;
  for (const auto& d : damaged) n += d.skipped ? 1 : 0;
  return n;
}

// ---- The run ----

struct Search_Engine::Run {
  T_Search_Params params;
  TSelected scope;
  Search_Events* events = nullptr;
  Found_Page* page = nullptr;
  Name_Condition name;
  bool use_index = false;  // the disks' name indexes are asked for candidate rows
  Ext_List types;
  std::unordered_set<std::int32_t> scope_groups;
  std::unordered_set<std::int32_t> scope_extra_disks;  // placed in a scope group too
  // Mode 1: what the page held when the run started.
  bool in_results = false;
  std::unordered_set<std::int32_t> prev_disks;
  std::unordered_set<std::uint64_t> prev_folders;
  std::unordered_set<std::uint64_t> prev_files;
  std::unique_ptr<Disk_Columns> cols;
  std::shared_ptr<const Found_Disk_Texts> disk_texts;
  std::string disk_name;
  // Items this run added (the events may take them off the page meanwhile).
  std::int64_t added = 0;
  // The index lookups done ahead on other threads, and each disk row's
  // place in their list (-1: not in it). Last: it goes first, while the
  // name condition it reads is still there.
  std::vector<std::int32_t> lookahead_place;
  // Disk rows the catalogue's name summary rules out: none of their names
  // can match (their listings need not be looked at).
  std::vector<char> ruled_out;
  std::unique_ptr<Index_Lookahead> lookahead;
};

Search_Engine::Search_Engine(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                             const platform::Clock& clock)
    : dm_(dm), cache_(cache), clock_(clock) {}

Search_Engine::~Search_Engine() = default;

// ---- Disks kept from one run to the next ----

struct Search_Engine::Kept_Disk {
  std::int32_t disk_id = 0;
  // The listing files as they were when the entry was made.
  Listing_Stamp stamp;
  std::optional<Name_Index> index;               // current for `stamp`
  std::unique_ptr<catalogue::TDm_Disk> listing;  // folders and tags, undamaged
  std::size_t Rows() const {
    return listing ? listing->Folders_T.Row_Count() + listing->Tags_T.Row_Count() : 0;
  }
};

void Search_Engine::Set_Kept_Disks(std::size_t count) {
  kept_max_ = count;
  Trim_Kept();
}

Search_Engine::Kept_Disk* Search_Engine::Kept_For(std::int32_t disk_id) {
  if (kept_max_ == 0) return nullptr;
  const Listing_Stamp now = Current_Listing_Stamp(dm_, disk_id);
  if (const auto found = kept_by_disk_.find(disk_id); found != kept_by_disk_.end()) {
    kept_.splice(kept_.begin(), kept_, found->second);
    Kept_Disk& k = *kept_.front();
    if (!(k.stamp == now)) {
      kept_rows_ -= k.Rows();
      k = Kept_Disk{};
      k.disk_id = disk_id;
      k.stamp = now;
    }
    return &k;
  }
  auto k = std::make_unique<Kept_Disk>();
  k->disk_id = disk_id;
  k->stamp = now;
  kept_.push_front(std::move(k));
  kept_by_disk_[disk_id] = kept_.begin();
  return kept_.front().get();
}

void Search_Engine::Trim_Kept() {
  // Bounded by the number of disks and by the rows their listings hold;
  // the one used last always stays.
  constexpr std::size_t kMax_Kept_Rows = 2'000'000;
  while (kept_.size() > 1 && (kept_.size() > kept_max_ || kept_rows_ > kMax_Kept_Rows)) {
    kept_rows_ -= kept_.back()->Rows();
    kept_by_disk_.erase(kept_.back()->disk_id);
    kept_.pop_back();
  }
  if (kept_max_ == 0) {
    kept_.clear();
    kept_by_disk_.clear();
    kept_rows_ = 0;
  }
}

void Search_Engine::Add(Run& run, const Found_Entry& item) {
  run.page->Add(item);
  ++run.added;
  run.events->Item_Added(run.page->Count);
}

void Search_Engine::Record_Damage(Run& run, std::int32_t disk_id, std::string file,
                                  std::string error, bool skipped) {
  report_.damaged.push_back(
      Damaged_Listing{disk_id, run.disk_name, std::move(file), std::move(error), skipped});
}

void Search_Engine::Search_Catalogue(const T_Search_Params& params, const TSelected& scope,
                                     Search_Events& events) {
  running_.store(true, std::memory_order_relaxed);
  report_ = Search_Report{};
  Run run;
  run.params = params;
  run.scope = scope;
  run.events = &events;
  run.page = &pages_.Current();
  const T_Search_Params& p = run.params;

  if (scope.Kind == kScope_Group) {
    for (std::int32_t g : catalogue::Group_Descendants(dm_, scope.ID)) run.scope_groups.insert(g);
    MemTable& ag = dm_.AG_T;
    if (ag.Active()) {
      const int group = ag.Field_Index("Group_Id");
      const int disk = ag.Field_Index("Disk_Id");
      for (std::size_t r = 0; r < ag.Row_Count(); ++r) {
        if (run.scope_groups.count(static_cast<std::int32_t>(ag.Int(group, r)))) {
          run.scope_extra_disks.insert(static_cast<std::int32_t>(ag.Int(disk, r)));
        }
      }
    }
  }
  run.name = Name_Condition(p.File_Name, p.File_Name_Query);
  run.use_index = use_name_index_ && (p.Include_Files || p.Include_Folders) &&
                  Name_Index::Narrows(run.name);
  run.types = Ext_List(p.File_Types);

  if (p.Search_Mode == kMode_In_Results) {
    run.in_results = true;
    for (std::int32_t i = 0; i < run.page->Count; ++i) {
      const auto& it = run.page->Items[static_cast<std::size_t>(i)];
      run.prev_disks.insert(it.Disk_ID);
      if (it.Is_Disk()) continue;
      (it.Is_Folder() ? run.prev_folders : run.prev_files).insert(Pair_Key(it.Disk_ID, it.ID));
    }
  }
  if (p.Search_Mode != kMode_Add) run.page->Clear();
  dm_.Rebuild_Groups_Stack();

  MemTable& disks = dm_.CD_T;
  if (disks.Active()) {
    run.cols = std::make_unique<Disk_Columns>(disks);
    const Disk_Columns& c = *run.cols;
    auto in_scope = [&](std::size_t row) {
      const auto disk_id = static_cast<std::int32_t>(disks.Int(c.id, row));
      const auto group_id = static_cast<std::int32_t>(disks.Int(c.heading, row));
      if (scope.Kind == kScope_Group && !run.scope_groups.count(group_id) &&
          !run.scope_extra_disks.count(disk_id)) {
        return false;
      }
      if (scope.Kind == kScope_Disk && disk_id != scope.ID) return false;
      return !run.in_results || run.prev_disks.count(disk_id) > 0;
    };
    // The disks the summary rules out are not looked at further: a rare
    // name's search then opens only the indexes of the disks that hold its
    // trigrams.
    if (run.use_index && !p.Include_Disks) {
      if (const std::optional<Name_Summary> summary = Name_Summary::Load(dm_)) {
        if (const auto may_match = summary->Disks_That_May_Match(run.name)) {
          std::vector<char> matches(summary->Disks().size(), 0);
          for (const std::uint32_t place : *may_match) matches[place] = 1;
          run.ruled_out.assign(disks.Row_Count(), 0);
          for (std::size_t row = 0; row < disks.Row_Count(); ++row) {
            const std::int64_t place =
                summary->Place_Of(static_cast<std::int32_t>(disks.Int(c.id, row)));
            if (place >= 0 && !matches[static_cast<std::size_t>(place)]) run.ruled_out[row] = 1;
          }
        }
      }
    }
    // The index lookups of the disks in scope start on other threads.
    if (run.use_index && !p.Include_Disks && lookahead_allowed_ &&
        dm_.file_system().Reads_From_Any_Thread()) {
      std::vector<std::int32_t> ids;
      run.lookahead_place.assign(disks.Row_Count(), -1);
      for (std::size_t row = 0; row < disks.Row_Count(); ++row) {
        if (!in_scope(row) || (!run.ruled_out.empty() && run.ruled_out[row])) continue;
        run.lookahead_place[row] = static_cast<std::int32_t>(ids.size());
        ids.push_back(static_cast<std::int32_t>(disks.Int(c.id, row)));
      }
      const unsigned threads = Index_Lookahead::Threads_For(ids.size());
      if (threads > 0) {
        run.lookahead = std::make_unique<Index_Lookahead>(dm_, std::move(ids), run.name,
                                                          p.Include_Files, threads,
                                                          p.Include_Folders);
      }
    }
    for (std::size_t row = 0; row < disks.Row_Count() && Running(); ++row) {
      const auto disk_id = static_cast<std::int32_t>(disks.Int(c.id, row));
      if (!in_scope(row)) continue;
      const std::string_view name = disks.Text(c.name, row);
      if (!p.Disk_Name.empty() && Text_Contains(p.Disk_Name, name) == 0) continue;
      if (!p.Disk_Specimen.empty()) {
        const std::string fragment = Lower_Case(p.Disk_Specimen);
        bool found = false;
        for (const auto& s : dm_.Get_Specimens(disk_id)) {
          if (Text_Contains(fragment, s.Specimen_Code) > 0) {
            found = true;
            break;
          }
        }
        if (!found) continue;
      }
      if (!p.Disk_Descript.empty() &&
          Text_Contains(p.Disk_Descript, disks.Text(c.descript, row)) == 0) {
        continue;
      }
      if (p.Location_ID > 0 && disks.Int(c.location, row) != p.Location_ID) continue;
      if ((p.File_Storage || !p.Properties.empty()) && disks.Int(c.have_bodies, row) != 1) continue;
      if (p.Alt_Name && disks.Int(c.have_tags, row) != 1) continue;
      const bool code_shown = disks.Int(c.code_flag, row) != 0;
      const std::string_view code = code_shown ? disks.Text(c.code, row) : std::string_view();
      if (!p.Disk_Code.empty() && Text_Contains(p.Disk_Code, code) == 0) continue;

      // The disk passes: what its results show, looked up once.
      run.disk_name = std::string(name);
      events.Disk_Started(run.disk_name);
      // Ruled out by the summary: as a current index with no candidate row.
      if (!p.Include_Disks && !run.ruled_out.empty() && run.ruled_out[row]) {
        ++report_.disks_ruled_out;
        ++report_.listings_tried;
        continue;
      }
      auto texts = std::make_shared<Found_Disk_Texts>();
      texts->Location = loans::Location_Name(dm_, static_cast<std::int32_t>(disks.Int(c.location, row)));
      texts->Specimens = dm_.Get_Specimen_Codes(disk_id);
      texts->Barcode = catalogue::Barcode_Text(disks.Text(c.barcode, row));
      texts->Price = disks.Is_Null(c.price, row) ? -1 : disks.Float(c.price, row);
      texts->Loans = loans::Open_Loans_Text(dm_, disk_id, clock_.Now());
      texts->Disk_Type =
          catalogue::Media_Type_Name(static_cast<std::int32_t>(disks.Int(c.cd_type, row)));
      texts->Disk_Code = std::string(code);
      texts->Description = std::string(disks.Text(c.descript, row));
      run.disk_texts = std::move(texts);

      if (p.Include_Disks) {
        Add_Disk_Result(run, row);
      } else {
        Search_Disk_Contents(run, row);
        // Within bounds after every disk: a run over many disks never holds
        // more than the bound.
        Trim_Kept();
      }
    }
  }
  running_.store(false, std::memory_order_relaxed);
}

void Search_Engine::Add_Disk_Result(Run& run, std::size_t disk_row) {
  const MemTable& disks = dm_.CD_T;
  const Disk_Columns& c = *run.cols;
  Found_Entry item;
  item.Is_Disk = true;
  item.Name = run.disk_name;
  item.Date = Stamp_Of_Ordinal(static_cast<Day_Ordinal>(disks.Int(c.loading, disk_row)));
  item.Size = disks.Int(c.used, disk_row);
  item.Path_Text = std::make_shared<const std::string>(run.disk_name + ":");
  item.Disk_ID = static_cast<std::int32_t>(disks.Int(c.id, disk_row));
  item.Group_ID = static_cast<std::int32_t>(disks.Int(c.heading, disk_row));
  item.Disk = run.disk_texts;
  Add(run, item);
}

bool Search_Engine::Search_Disk_Contents(Run& run, std::size_t disk_row) {
  const T_Search_Params& p = run.params;
  const MemTable& disks = dm_.CD_T;
  const Disk_Columns& c = *run.cols;
  const auto disk_id = static_cast<std::int32_t>(disks.Int(c.id, disk_row));
  const auto group_id = static_cast<std::int32_t>(disks.Int(c.heading, disk_row));
  const std::int64_t added_before = run.added;

  // The disk's name index, when it is current and the name condition gives
  // it something to look for: only its candidate rows (of the files table
  // and of the folders table) are read and tested.
  std::optional<Index_Lookup> lookup;
  Kept_Disk* kept = Kept_For(disk_id);
  if (run.lookahead && run.lookahead_place[disk_row] >= 0) {
    lookup = run.lookahead->Take(static_cast<std::size_t>(run.lookahead_place[disk_row]));
  } else if (run.use_index && kept) {
    // An index loaded by an earlier run stays current while the listing
    // files are as they were; one that is missing is looked for again.
    if (!kept->index) {
      kept->index = Name_Index::Load(dm_, disk_id);
      if (kept->index && !(kept->index->Stamp() == kept->stamp)) kept->index.reset();
    }
    if (kept->index) lookup = Look_Up_In(*kept->index, run.name, p.Include_Files);
  } else if (run.use_index) {
    lookup = Look_Up_Disk(dm_, disk_id, run.name, p.Include_Files);
  }
  // Whether the candidates stand for the disk's rows (a files table found
  // changed since the lookup is scanned whole).
  bool index = lookup.has_value();
  const Name_Index::Candidate_Rows* const found = index ? &lookup->found : nullptr;
  const std::vector<std::uint64_t> no_offsets;
  const std::vector<std::uint64_t>& block_offsets = index ? lookup->block_offsets : no_offsets;
  const std::vector<std::uint32_t>* const candidates = index ? &found->files : nullptr;

  // No file and no folder the search looks at can match: the listing need
  // not be opened. A current index was built from listing files that read
  // whole and have not changed since.
  if (index && (!p.Include_Files || found->files.empty()) &&
      (!p.Include_Folders || found->folders.empty())) {
    ++report_.listings_tried;
    return false;
  }

  // The folders and tags come through the listing store; the files are read
  // straight from their table file below, testing each row as it is parsed.
  // Read ahead by a lookahead thread, or read here.
  // A kept listing is the search's own and stays after it.
  catalogue::TDm_Disk* listing = nullptr;
  bool release = true;
  Status listing_status;
  if (kept && kept->listing) {
    listing = kept->listing.get();
    release = false;
  } else if (kept) {
    Expected<std::unique_ptr<catalogue::TDm_Disk>> read =
        lookup && lookup->listing ? Expected<std::unique_ptr<catalogue::TDm_Disk>>(std::move(lookup->listing))
                                  : catalogue::Read_Listing_For_Search(dm_, disk_id, false, {});
    if (read && (*read)->Damage.empty()) {
      kept->listing = std::move(*read);
      kept_rows_ += kept->Rows();
      listing = kept->listing.get();
      release = false;
    } else if (read) {
      listing = &cache_.Adopt_Listing(std::move(*read));
    } else {
      listing_status = read.status();
    }
  } else {
    Expected<catalogue::TDm_Disk&> opened =
        lookup && lookup->listing ? cache_.Adopt_Listing(std::move(lookup->listing))
                                  : cache_.Open_Listing_For_Search(disk_id, false, {});
    listing = opened.get();
    if (!opened) listing_status = opened.status();
  }
  platform::File_System& fs = dm_.file_system();
  const std::string files_file = dm_.Listing_File("files_", disk_id);
  const std::string folders_file = dm_.Listing_File("folders_", disk_id);
  if (listing == nullptr) {
    // Missing listing files leave the disk without contents; files that
    // cannot be read are a damaged listing (only the folders table is read
    // here).
    if (listing_status.kind() != Status::Kind::Not_Found) {
      ++report_.listings_tried;
      const Status& why = listing_status;
      Record_Damage(run, disk_id, why.path().empty() ? folders_file : why.path(),
                    catalogue::Listing_Problem_Text(why), true);
    }
    return false;
  }
  ++report_.listings_tried;
  // A folders or tags table cut short is used as far as it was read; the
  // text names the table it starts with.
  if (!listing->Damage.empty()) {
    const std::string tags_file = dm_.Listing_File("tags_", disk_id);
    const bool tags_first = listing->Damage.rfind(Base_Name(tags_file), 0) == 0;
    Record_Damage(run, disk_id, tags_first ? tags_file : folders_file, listing->Damage, false);
  }
  struct Release {
    catalogue::Listing_Cache& cache;
    catalogue::TDm_Disk* listing;
    ~Release() {
      if (listing) cache.Release_Listing(listing);
    }
  } release_listing{cache_, release ? listing : nullptr};

  // The files table's header is read before anything of the disk is added:
  // a table that cannot be read leaves the whole disk out.
  const std::string files_name(Base_Name(files_file));
  std::optional<Files_Table_Scanner> scanner;
  platform::File_Bytes& bytes = files_buffer_;
  // No candidate row: the files table need not be read at all (the index
  // being current, the table is there as it was when it was indexed).
  const bool no_candidates = index && candidates->empty();
  // With candidates, only the table's header and the blocks of rows that
  // hold them are read, each to its place in the buffer; the scan of the
  // candidates touches nothing else.
  bool partial_read = false;
  if (p.Include_Files && index && !no_candidates && !block_offsets.empty()) {
    const auto size = static_cast<std::uint64_t>(lookup->files_size);
    std::vector<platform::File_System::Range> ranges;
    ranges.push_back({0, static_cast<std::size_t>(block_offsets[0])});
    std::size_t last_block = SIZE_MAX;
    bool ranges_ok = block_offsets[0] <= size;
    for (const std::uint32_t row : *candidates) {
      const std::size_t b = row >> Name_Index::kBlock_Shift;
      if (b == last_block) continue;
      last_block = b;
      if (b >= block_offsets.size()) {
        ranges_ok = false;
        break;
      }
      const std::uint64_t end = b + 1 < block_offsets.size() ? block_offsets[b + 1] : size;
      if (end > size || end < block_offsets[b]) {
        ranges_ok = false;
        break;
      }
      ranges.push_back({block_offsets[b], static_cast<std::size_t>(end - block_offsets[b])});
    }
    // Candidates in many blocks: one read of the whole table costs less.
    if (ranges.size() - 1 > block_offsets.size() / 4) ranges_ok = false;
    std::vector<std::string> parts;
    if (ranges_ok &&
        fs.Read_Ranges(files_file, ranges, parts).Ok() &&
        parts.size() == ranges.size()) {
      partial_read = true;
      char* buffer = bytes.Prepare(static_cast<std::size_t>(size));
      for (std::size_t i = 0; i < ranges.size() && partial_read; ++i) {
        partial_read = parts[i].size() == ranges[i].size;
        if (partial_read) std::memcpy(buffer + ranges[i].offset, parts[i].data(), parts[i].size());
      }
    }
    if (partial_read) {
      try {
        scanner.emplace(bytes.View(), files_name);
      } catch (const Error&) {
        scanner.reset();
        partial_read = false;
      }
    }
  }
  if (p.Include_Files && !no_candidates && !partial_read) {
    const Status io = fs.Map_File(files_file, bytes);
    if (!io.Ok()) {
      Record_Damage(run, disk_id, files_file, files_name + ": " + Io_Text(io), true);
      return false;
    }
    try {
      scanner.emplace(bytes.View(), files_name);
    } catch (const Error& e) {
      Record_Damage(run, disk_id, files_file, e.what(), true);
      return false;
    }
    // Changed since the index was checked: the whole table is scanned.
    if (index && static_cast<std::int64_t>(bytes.View().size()) != lookup->files_size) {
      index = false;
    }
  }

  auto base_item = [&]() {
    Found_Entry item;
    item.Disk_ID = disk_id;
    item.Group_ID = group_id;
    item.Disk = run.disk_texts;
    return item;
  };

  if (p.Include_Folders) {
    const MemTable& folders = listing->Folders_T;
    const auto& fo = listing->fo;
    auto test_folder = [&](std::size_t r) {
      const auto id = static_cast<std::int32_t>(folders.Int(fo.ID, r));
      if (run.in_results && !run.prev_folders.count(Pair_Key(disk_id, id))) return;
      const std::int64_t size = folders.Int(fo.Size, r);
      if (!Size_Passes(size, p.File_Size_Condition, p.File_Size)) return;
      const Stamp date = folders.Int(fo.Folder_Date, r);
      if (!Date_Window_Passes(date, p.Date_Min, p.Date_Max)) return;
      const std::string_view name = folders.Text(fo.Folder_Name, r);
      if (!run.name.Matches(name)) return;
      Found_Entry item = base_item();
      item.ID = id;
      item.Is_Folder = true;
      item.Name = name;
      item.Date = date;
      item.Size = size;
      item.Path_Text =
          std::make_shared<const std::string>(run.disk_name + ":" + listing->Folder_Path(id).Text);
      item.Sub_Folders = static_cast<std::int32_t>(folders.Int(fo.Sub_Folders, r));
      item.Sub_Files = static_cast<std::int32_t>(folders.Int(fo.Sub_Files, r));
      Add(run, item);
    };
    // The index's folder rows are the table's rows as read (the index being
    // current); a table of another length is tested whole.
    if (index && folders.Row_Count() == lookup->folder_count) {
      for (const std::uint32_t r : found->folders) {
        if (!Running()) break;
        test_folder(r);
      }
    } else {
      for (std::size_t r = 0; r < folders.Row_Count() && Running(); ++r) test_folder(r);
    }
  }

  if (scanner && Running()) {
    // Alternative names of files, by file id (tags of type 0).
    std::unordered_map<std::int32_t, std::string_view> alt_names;
    const MemTable& tags = listing->Tags_T;
    const auto& tg = listing->tg;
    for (std::size_t r = 0; r < tags.Row_Count(); ++r) {
      if (tags.Int(tg.Folder, r) == 0 && tags.Int(tg.TagType, r) == catalogue::kTag_Alt_Name) {
        alt_names.try_emplace(static_cast<std::int32_t>(tags.Int(tg.Id_Parent, r)),
                              tags.Text(tg.Value_Str, r));
      }
    }
    catalogue::Body_Store* bodies = nullptr;
    bool bodies_opened = false;
    auto body_store = [&]() {
      if (!bodies_opened) {
        bodies = cache_.Bodies_For_Reading(*listing);
        bodies_opened = true;
      }
      return bodies;
    };
    auto alt_name_of = [&](const File_Row& f) -> std::string_view {
      if ((f.uf & catalogue::Tag_Mask(catalogue::kTag_Alt_Name)) == 0) return {};
      const auto it = alt_names.find(f.id);
      return it == alt_names.end() ? std::string_view() : it->second;
    };

    std::int32_t path_folder = -1;
    std::shared_ptr<const std::string> path;
    auto on_row = [&](const File_Row& f) {
      if (!Running()) return false;
      if (run.in_results && !run.prev_files.count(Pair_Key(disk_id, f.id))) return true;
      if (!Date_Window_Passes(f.date, p.Date_Min, p.Date_Max)) return true;
      if ((p.File_Storage || !p.Properties.empty()) && f.id_in_fs < 1) return true;
      if (!Size_Passes(f.size, p.File_Size_Condition, p.File_Size)) return true;
      if (!run.types.Matches(f.name)) return true;
      const std::string_view alt = alt_name_of(f);
      if (p.Alt_Name) {
        if ((f.uf & catalogue::Tag_Mask(catalogue::kTag_Alt_Name)) == 0) return true;
        if (!p.Alt_Name_Fragment.empty() && Text_Contains(p.Alt_Name_Fragment, alt) == 0) {
          return true;
        }
      }
      if (p.File_Storage && !p.File_Storage_Text_Fragment.empty()) {
        catalogue::Body_Store* store = body_store();
        if (store == nullptr || !store->Body_Contains(f.id_in_fs, p.File_Storage_Text_Fragment)) {
          return true;
        }
      }
      if (f.folder_id != path_folder || !path) {
        path_folder = f.folder_id;
        path = std::make_shared<const std::string>(run.disk_name + ":" +
                                                   listing->Folder_Path(f.folder_id).Text);
      }
      Found_Entry item = base_item();
      item.ID = f.id;
      item.Name = f.name;
      item.Date = f.date;
      item.Size = f.size;
      item.Path_Text = path;
      item.Alt_Name = alt;
      item.Id_in_FS = f.id_in_fs;
      std::string properties;
      if (f.id_in_fs > 0) {
        if (catalogue::Body_Store* store = body_store()) {
          properties = columns::Read_Property_Text(*store, f.id_in_fs).value_or(std::string());
        }
      }
      // The property conditions, after every cheaper test has passed.
      if (!p.Properties.empty() && !Property_Conditions_Pass(p.Properties, properties)) return true;
      item.Properties = properties;
      item.CRC32 = f.crc32;
      Add(run, item);
      return Running();
    };
    // A Stop from another thread is noticed between rows that fail the name
    // test too: every few thousand rows the row goes on to on_row, which
    // ends the scan.
    std::uint32_t rows_tested = 0;
    auto stop_requested = [&]() { return (++rows_tested & 4095u) == 0 && !Running(); };
    Scan_Outcome outcome;
    try {
      if (index) {
        outcome = scanner->Scan_Rows(
            *candidates, block_offsets, Name_Index::kBlock_Shift,
            [&](std::string_view name) { return stop_requested() || run.name.Matches(name); },
            on_row);
      } else if (run.name.May_Match_Within(bytes.View())) {
        outcome = scanner->Scan(
            [&](std::string_view name) { return stop_requested() || run.name.Matches(name); },
            on_row);
      } else {
        // The name text occurs nowhere in the file (the common case of a
        // rare fragment): only names holding dotless i or long s, which
        // upper-case into ASCII, can still match.
        outcome = scanner->Scan(
            [&](std::string_view name) {
              return stop_requested() || (Has_Upper_Special_Fast(name) && run.name.Matches(name));
            },
            on_row);
      }
    } catch (const Error& e) {
      // What was found before the damage stays.
      Record_Damage(run, disk_id, files_file, e.what(), false);
      return run.added > added_before;
    }
    // A table cut inside a row is searched up to its last whole row, and
    // named as damaged.
    if (!outcome.stopped) {
      const std::string damage = scanner->Describe_Damage(outcome);
      if (!damage.empty())
        Record_Damage(run, disk_id, files_file, files_name + ": " + damage, false);
    }
  }
  return run.added > added_before;
}

// ---- Go to ----

std::optional<Go_To_Target> Go_To_Found(const Found_Page& page, std::optional<std::int32_t> row,
                                        catalogue::Listing_Cache& cache, Prompter& prompter,
                                        const Texts& texts) {
  if (!row || *row < 0 || *row >= page.Count) return std::nullopt;
  const TFileFound_Item_Record& item = page.Found_Item(*row);
  Expected<catalogue::TDm_Disk&> listing = cache.Get_Listing(item.Disk_ID);
  if (!listing) {
    // Listing files that are there but cannot be read are named with why.
    const bool missing = listing.status().kind() == Status::Kind::Not_Found;
    prompter.Show_Warning(Prompt{missing ? "msg_Disk_no_exists_anymore" : "cap_Warning", texts.Text("cap_Warning"),
                                 cache.Unavailable_Text(item.Disk_ID, listing.status()), true});
    return std::nullopt;
  }
  Go_To_Target target;
  if (item.Is_Disk) {
    target.path = listing->Folder_Path(0);
  } else if (item.Is_Folder) {
    target.path = listing->Folder_Path(item.ID);
  } else if (!listing->File_Path(item.ID, target.path)) {
    target.path = listing->Folder_Path(0);
  }
  target.path.Disk_Id = item.Disk_ID;
  target.path.Tag = item.Group_ID;
  target.name = item.Name;
  return target;
}

// ---- Start ----

bool Start_Search(Search_Engine& engine, Search_Panel_State& panel, const Start_Options& options,
                  Search_Events& events, platform::File_System& fs, Prompter& prompter,
                  const Texts& texts) {
  if (engine.Running()) return false;
  Remember_History(panel);
  if (!options.last_search_file.empty()) {
    Save_Query(options.last_search_file, panel, options.short_date, fs, prompter, texts);
  }
  Found_Pages& pages = engine.Pages();
  if (!pages.Any_Used()) pages.Add_Found_Page();
  Found_Page& page = pages.Current();
  page.Sort_Column = -1;
  page.Sort_Direction = -1;
  const auto params =
      Build_Search_Params(panel, options.settings, page.Count == 0, prompter, texts);
  if (!params) return false;
  engine.Search_Catalogue(*params, panel.scope, events);
  return true;
}

}  // namespace tessary::search
