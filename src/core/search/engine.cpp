// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/engine.h"

#include <chrono>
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
#include "core/search/scan_read_ahead.h"
#include "core/search/name_index.h"
#include "core/search/name_summary.h"
#include "core/search/name_text.h"
#include "core/search/query.h"
#include "core/search/saved_query.h"

namespace tessary::search {

using catalogue::File_Row;
using catalogue::Files_Table_Scanner;
using catalogue::Folder_Row;
using catalogue::Folders_Table_Scanner;
using catalogue::Scan_Outcome;

using catalogue::MemTable;
using catalogue::Value;

namespace {

// The stretch of a files table whose names a scan clears at once when the
// name text occurs nowhere in it (a few dozen rows).
constexpr std::size_t kScan_Stretch = 2048;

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
  // The disk being searched: its row, and what its results show (looked up
  // with its first result).
  std::size_t disk_row = 0;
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
  // The summary gave the disks that may match: the disks it passes would
  // mostly pass their indexes' trigram filters too, so those are not read
  // (the key blocks tell absence all the same).
  bool summarised = false;
  // The lookups not yet started on other threads: the disks in order, and
  // how many threads to start once the disks left look like work enough
  // to pay for them (the search's thread looks the first ones up itself).
  std::vector<std::int32_t> lookahead_ids;
  unsigned lookahead_threads = 0;
  std::size_t looked_up_here = 0;
  std::chrono::steady_clock::time_point first_look_up;
  std::unique_ptr<Index_Lookahead> lookahead;
  // The files tables of a search without the indexes, read ahead.
  std::unique_ptr<Scan_Read_Ahead> read_ahead;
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
          run.summarised = true;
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
      if (threads > 0 && lookahead_budget_.count() <= 0) {
        run.lookahead = std::make_unique<Index_Lookahead>(dm_, std::move(ids), run.name,
                                                          p.Include_Files, threads,
                                                          p.Include_Folders, !run.summarised);
      } else if (threads > 0) {
        run.lookahead_ids = std::move(ids);
        run.lookahead_threads = threads;
      }
    }
    // Without the indexes, the files tables of the disks in scope are read
    // on another thread while the rows of the one before are tested.
    if (!run.use_index && p.Include_Files && lookahead_allowed_ &&
        dm_.file_system().Reads_From_Any_Thread()) {
      std::vector<std::string> paths;
      for (std::size_t row = 0; row < disks.Row_Count(); ++row) {
        if (!in_scope(row)) continue;
        paths.push_back(
            dm_.Listing_File("files_", static_cast<std::int32_t>(disks.Int(c.id, row))));
      }
      if (Index_Lookahead::Threads_For(paths.size()) > 0)
        run.read_ahead = std::make_unique<Scan_Read_Ahead>(dm_.file_system(), std::move(paths));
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
      // What its results show is looked up with its first result.
      run.disk_row = row;
      run.disk_texts.reset();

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
  item.Disk = Disk_Texts(run);
  Add(run, item);
}

// What the tests of one disk's folders and files need besides the rows:
// where their paths, the files' alternative names and stored bodies come
// from. The same tests run over a disk read whole and over the rows its
// name index points to.
struct Search_Engine::Disk_Pass {
  std::int32_t disk_id = 0;
  std::int32_t group_id = -1;
  // The disk's listing (folders and tags) when it was read; with the index
  // it is read only when a file's alternative name or stored body is wanted.
  catalogue::TDm_Disk* listing = nullptr;
  bool listing_read = false;
  // The folders' paths as the index holds them (nullptr: the listing's).
  const Folder_Paths* paths = nullptr;
  // Alternative names of files, by file id (tags of type 0).
  std::unordered_map<std::int32_t, std::string_view> alt_names;
  bool alt_names_read = false;
  catalogue::Body_Store* bodies = nullptr;
  bool bodies_opened = false;
  // The path of the last file's folder, shared by the files that follow in it.
  std::int32_t path_folder = -1;
  std::shared_ptr<const std::string> path;

  // What the engine keeps of the disk from one run to the next; nullptr
  // when nothing is kept.
  Kept_Disk* kept = nullptr;

  ~Disk_Pass() {
    if (cache && listing) cache->Release_Listing(listing);
  }
  catalogue::Listing_Cache* cache = nullptr;  // releases `listing` when set (not kept)
};

const std::shared_ptr<const Found_Disk_Texts>& Search_Engine::Disk_Texts(Run& run) {
  if (run.disk_texts) return run.disk_texts;
  const MemTable& disks = dm_.CD_T;
  const Disk_Columns& c = *run.cols;
  const std::size_t row = run.disk_row;
  const auto disk_id = static_cast<std::int32_t>(disks.Int(c.id, row));
  auto texts = std::make_shared<Found_Disk_Texts>();
  texts->Location = loans::Location_Name(dm_, static_cast<std::int32_t>(disks.Int(c.location, row)));
  texts->Specimens = dm_.Get_Specimen_Codes(disk_id);
  texts->Barcode = catalogue::Barcode_Text(disks.Text(c.barcode, row));
  texts->Price = disks.Is_Null(c.price, row) ? -1 : disks.Float(c.price, row);
  texts->Loans = loans::Open_Loans_Text(dm_, disk_id, clock_.Now());
  texts->Disk_Type = catalogue::Media_Type_Name(static_cast<std::int32_t>(disks.Int(c.cd_type, row)));
  const bool code_shown = disks.Int(c.code_flag, row) != 0;
  texts->Disk_Code = std::string(code_shown ? disks.Text(c.code, row) : std::string_view());
  texts->Description = std::string(disks.Text(c.descript, row));
  run.disk_texts = std::move(texts);
  return run.disk_texts;
}

catalogue::TDm_Disk* Search_Engine::Pass_Listing(Run& run, Disk_Pass& pass) {
  if (!pass.listing_read) {
    pass.listing_read = true;
    bool release = true;
    Status why;
    pass.listing = Disk_Listing(pass.disk_id, pass.kept, release, why);
    pass.cache = release ? &cache_ : nullptr;
    if (pass.listing && !pass.listing->Damage.empty()) {
      const std::string tags_file = dm_.Listing_File("tags_", pass.disk_id);
      const bool tags_first = pass.listing->Damage.rfind(Base_Name(tags_file), 0) == 0;
      Record_Damage(run, pass.disk_id,
                    tags_first ? tags_file : dm_.Listing_File("folders_", pass.disk_id),
                    pass.listing->Damage, false);
    }
  }
  return pass.listing;
}

std::shared_ptr<const std::string> Search_Engine::Path_Of(Run& run, Disk_Pass& pass,
                                                          std::int32_t folder_id) {
  std::string text = run.disk_name + ":";
  if (pass.paths) {
    pass.paths->Append_Path(folder_id, text);
  } else if (pass.listing) {
    text += pass.listing->Folder_Path(folder_id).Text;
  }
  return std::make_shared<const std::string>(std::move(text));
}

void Search_Engine::Test_Folder(Run& run, Disk_Pass& pass, const Folder_Row& f) {
  const T_Search_Params& p = run.params;
  if (run.in_results && !run.prev_folders.count(Pair_Key(pass.disk_id, f.id))) return;
  if (!Size_Passes(f.size, p.File_Size_Condition, p.File_Size)) return;
  if (!Date_Window_Passes(f.date, p.Date_Min, p.Date_Max)) return;
  if (!run.name.Matches(f.name)) return;
  Found_Entry item;
  item.Disk_ID = pass.disk_id;
  item.Group_ID = pass.group_id;
  item.Disk = Disk_Texts(run);
  item.ID = f.id;
  item.Is_Folder = true;
  item.Name = f.name;
  item.Date = f.date;
  item.Size = f.size;
  item.Path_Text = Path_Of(run, pass, f.id);
  item.Sub_Folders = f.sub_folders;
  item.Sub_Files = f.sub_files;
  Add(run, item);
}

bool Search_Engine::Test_File(Run& run, Disk_Pass& pass, const File_Row& f) {
  const T_Search_Params& p = run.params;
  if (!Running()) return false;
  if (run.in_results && !run.prev_files.count(Pair_Key(pass.disk_id, f.id))) return true;
  if (!Date_Window_Passes(f.date, p.Date_Min, p.Date_Max)) return true;
  if ((p.File_Storage || !p.Properties.empty()) && f.id_in_fs < 1) return true;
  if (!Size_Passes(f.size, p.File_Size_Condition, p.File_Size)) return true;
  if (!run.types.Matches(f.name)) return true;
  const bool has_alt = (f.uf & catalogue::Tag_Mask(catalogue::kTag_Alt_Name)) != 0;
  std::string_view alt;
  if (has_alt) {
    if (!pass.alt_names_read) {
      pass.alt_names_read = true;
      if (const catalogue::TDm_Disk* l = Pass_Listing(run, pass)) {
        const MemTable& tags = l->Tags_T;
        const auto& tg = l->tg;
        for (std::size_t r = 0; r < tags.Row_Count(); ++r) {
          if (tags.Int(tg.Folder, r) == 0 && tags.Int(tg.TagType, r) == catalogue::kTag_Alt_Name) {
            pass.alt_names.try_emplace(static_cast<std::int32_t>(tags.Int(tg.Id_Parent, r)),
                                       tags.Text(tg.Value_Str, r));
          }
        }
      }
    }
    const auto it = pass.alt_names.find(f.id);
    if (it != pass.alt_names.end()) alt = it->second;
  }
  if (p.Alt_Name) {
    if (!has_alt) return true;
    if (!p.Alt_Name_Fragment.empty() && Text_Contains(p.Alt_Name_Fragment, alt) == 0) return true;
  }
  auto body_store = [&]() {
    if (!pass.bodies_opened) {
      pass.bodies_opened = true;
      if (catalogue::TDm_Disk* l = Pass_Listing(run, pass)) pass.bodies = cache_.Bodies_For_Reading(*l);
    }
    return pass.bodies;
  };
  if (p.File_Storage && !p.File_Storage_Text_Fragment.empty()) {
    catalogue::Body_Store* store = body_store();
    if (store == nullptr || !store->Body_Contains(f.id_in_fs, p.File_Storage_Text_Fragment)) {
      return true;
    }
  }
  if (f.folder_id != pass.path_folder || !pass.path) {
    pass.path_folder = f.folder_id;
    pass.path = Path_Of(run, pass, f.folder_id);
  }
  Found_Entry item;
  item.Disk_ID = pass.disk_id;
  item.Group_ID = pass.group_id;
  item.Disk = Disk_Texts(run);
  item.ID = f.id;
  item.Name = f.name;
  item.Date = f.date;
  item.Size = f.size;
  item.Path_Text = pass.path;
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
}

void Search_Engine::Start_Lookahead_When_Worth_It(Run& run, std::size_t position) {
  // Starting the threads costs about a millisecond on two cores (their
  // start, their memory, handing the lookups over) and they save a quarter
  // to a half of the lookups' time: a search whose disks left would take
  // this thread less than the budget (a hundred disks with a hit or two
  // each) ends sooner without them. The disks done so far tell the time of
  // one.
  const auto now = std::chrono::steady_clock::now();
  if (run.looked_up_here++ == 0) {
    run.first_look_up = now;
    return;
  }
  const std::size_t left = run.lookahead_ids.size() - position;
  const auto each = (now - run.first_look_up) / static_cast<std::int64_t>(run.looked_up_here - 1);
  if (each * static_cast<std::int64_t>(left) < lookahead_budget_) return;
  const T_Search_Params& p = run.params;
  run.lookahead = std::make_unique<Index_Lookahead>(
      dm_, std::move(run.lookahead_ids), run.name, p.Include_Files, run.lookahead_threads,
      p.Include_Folders, !run.summarised, position);
  run.lookahead_threads = 0;
}

bool Search_Engine::Search_Disk_Contents(Run& run, std::size_t disk_row) {
  const T_Search_Params& p = run.params;
  const MemTable& disks = dm_.CD_T;
  const Disk_Columns& c = *run.cols;
  const auto disk_id = static_cast<std::int32_t>(disks.Int(c.id, disk_row));

  // The disk's name index, when it is current and the name condition gives
  // it something to look for: only its candidate rows (of the files table
  // and of the folders table) are read and tested.
  std::optional<Index_Lookup> lookup;
  Kept_Disk* kept = Kept_For(disk_id);
  if (!run.lookahead && run.lookahead_threads > 0 && run.lookahead_place[disk_row] >= 0)
    Start_Lookahead_When_Worth_It(run, static_cast<std::size_t>(run.lookahead_place[disk_row]));
  if (run.lookahead && run.lookahead_place[disk_row] >= 0) {
    lookup = run.lookahead->Take(static_cast<std::size_t>(run.lookahead_place[disk_row]));
  } else if (run.use_index && kept) {
    // An index loaded by an earlier run stays current while the listing
    // files are as they were; one that is missing is looked for again.
    if (!kept->index) {
      kept->index = Name_Index::Load(dm_, disk_id);
      if (kept->index && !(kept->index->Stamp() == kept->stamp)) kept->index.reset();
    }
    if (kept->index) {
      lookup = Look_Up_In(*kept->index, run.name, p.Include_Files, p.Include_Folders);
    }
  } else if (run.use_index) {
    lookup = Look_Up_Disk(dm_, disk_id, run.name, p.Include_Files, p.Include_Folders,
                          !run.summarised);
  }
  if (lookup) {
    // No file and no folder the search looks at can match: the listing need
    // not be opened. A current index was built from listing files that read
    // whole and have not changed since.
    if ((!p.Include_Files || lookup->found.files.empty()) &&
        (!p.Include_Folders || lookup->found.folders.empty())) {
      ++report_.listings_tried;
      return false;
    }
    if (const std::optional<bool> added = Search_Indexed_Disk(run, disk_row, *lookup, kept))
      return *added;
    // Something the index points to could not be read as it says: the disk
    // is read whole, which meets whatever is wrong as a scan does.
  }
  return Scan_Disk(run, disk_row, kept);
}

catalogue::TDm_Disk* Search_Engine::Disk_Listing(std::int32_t disk_id, Kept_Disk* kept,
                                                 bool& release, Status& why) {
  // A kept listing is the search's own and stays after it.
  release = true;
  why = {};
  if (kept && kept->listing) {
    release = false;
    return kept->listing.get();
  }
  if (kept) {
    Expected<std::unique_ptr<catalogue::TDm_Disk>> read =
        catalogue::Read_Listing_For_Search(dm_, disk_id, false, {});
    if (read && (*read)->Damage.empty()) {
      kept->listing = std::move(*read);
      kept_rows_ += kept->Rows();
      release = false;
      return kept->listing.get();
    }
    if (read) return &cache_.Adopt_Listing(std::move(*read));
    why = read.status();
    return nullptr;
  }
  Expected<catalogue::TDm_Disk&> opened = cache_.Open_Listing_For_Search(disk_id, false, {});
  if (!opened) why = opened.status();
  return opened.get();
}

std::optional<bool> Search_Engine::Search_Indexed_Disk(Run& run, std::size_t disk_row,
                                                       Index_Lookup& lookup, Kept_Disk* kept) {
  const T_Search_Params& p = run.params;
  const MemTable& disks = dm_.CD_T;
  const Disk_Columns& c = *run.cols;
  const auto disk_id = static_cast<std::int32_t>(disks.Int(c.id, disk_row));
  const std::int64_t added_before = run.added;
  if (!lookup.paths) return std::nullopt;
  platform::File_System& fs = dm_.file_system();
  const std::string files_file = dm_.Listing_File("files_", disk_id);
  const std::string folders_file = dm_.Listing_File("folders_", disk_id);
  const bool want_folders = p.Include_Folders && !lookup.found.folders.empty();
  const bool want_files = p.Include_Files && !lookup.found.files.empty();
  constexpr unsigned kShift = Name_Index::kBlock_Shift;

  // Everything the passes test is read before anything is added, so that a
  // table found otherwise than its index says leaves the disk to the scan.
  // The candidates' rows of the folders table, or a look that it can be
  // opened: a scan, which reads it whole, would stop at it.
  std::optional<Packed_Rows> folder_rows = std::move(lookup.folder_rows);
  std::string_view folder_bytes;
  const std::vector<std::uint64_t>* folder_blocks = &lookup.folder_block_offsets;
  if (want_folders) {
    if (!folder_rows) {
      folder_rows = Read_Row_Blocks(fs, folders_file, static_cast<std::uint64_t>(lookup.folders_size),
                                    lookup.folder_block_offsets, lookup.folder_header,
                                    lookup.found.folders, kShift);
    }
    if (folder_rows) {
      folder_bytes = folder_rows->bytes;
      folder_blocks = &folder_rows->block_at;
    } else {
      if (!fs.Map_File(folders_file, folders_buffer_).Ok() ||
          static_cast<std::int64_t>(folders_buffer_.View().size()) != lookup.folders_size) {
        return std::nullopt;
      }
      folder_bytes = folders_buffer_.View();
    }
  } else {
    if (!(lookup.folders_open ? *lookup.folders_open : fs.May_Read(folders_file)))
      return std::nullopt;
  }
  std::optional<Packed_Rows> file_rows = std::move(lookup.file_rows);
  std::string_view file_bytes;
  const std::vector<std::uint64_t>* file_blocks = &lookup.block_offsets;
  if (want_files) {
    if (!file_rows) {
      file_rows = Read_Row_Blocks(fs, files_file, static_cast<std::uint64_t>(lookup.files_size),
                                  lookup.block_offsets, lookup.file_header, lookup.found.files,
                                  kShift);
    }
    if (file_rows) {
      file_bytes = file_rows->bytes;
      file_blocks = &file_rows->block_at;
    } else {
      if (!fs.Map_File(files_file, files_buffer_).Ok() ||
          static_cast<std::int64_t>(files_buffer_.View().size()) != lookup.files_size) {
        return std::nullopt;
      }
      file_bytes = files_buffer_.View();
    }
  }
  // The rows whose names match, from the tables as read.
  std::vector<Folder_Row> folders_found;
  std::vector<File_Row> files_found;
  std::optional<Folders_Table_Scanner> folder_scanner;
  std::optional<Files_Table_Scanner> file_scanner;
  try {
    if (want_folders) {
      folder_scanner.emplace(folder_bytes, Base_Name(folders_file));
      const Scan_Outcome o = folder_scanner->Scan_Rows(
          lookup.found.folders, *folder_blocks, kShift,
          [&](std::string_view name) { return run.name.Matches(name); },
          [&](const Folder_Row& f) {
            folders_found.push_back(f);
            return true;
          });
      if (o.dropped_bytes != 0 || o.rows != lookup.found.folders.size()) return std::nullopt;
    }
    if (want_files) {
      file_scanner.emplace(file_bytes, Base_Name(files_file));
      const Scan_Outcome o = file_scanner->Scan_Rows(
          lookup.found.files, *file_blocks, kShift,
          [&](std::string_view name) { return run.name.Matches(name); },
          [&](const File_Row& f) {
            files_found.push_back(f);
            return true;
          });
      if (o.dropped_bytes != 0 || o.rows != lookup.found.files.size()) return std::nullopt;
    }
  } catch (const Error&) {
    return std::nullopt;
  }

  ++report_.listings_tried;
  Disk_Pass pass;
  pass.disk_id = disk_id;
  pass.group_id = static_cast<std::int32_t>(disks.Int(c.heading, disk_row));
  pass.paths = lookup.paths.get();
  pass.kept = kept;
  if (p.Include_Folders) {
    for (const Folder_Row& f : folders_found) {
      if (!Running()) break;
      Test_Folder(run, pass, f);
    }
  }
  if (p.Include_Files && Running()) {
    for (const File_Row& f : files_found) {
      if (!Test_File(run, pass, f)) break;
    }
  }
  return run.added > added_before;
}

bool Search_Engine::Scan_Disk(Run& run, std::size_t disk_row, Kept_Disk* kept) {
  const T_Search_Params& p = run.params;
  const MemTable& disks = dm_.CD_T;
  const Disk_Columns& c = *run.cols;
  const auto disk_id = static_cast<std::int32_t>(disks.Int(c.id, disk_row));
  const std::int64_t added_before = run.added;

  // The folders and tags come through the listing store; the files are read
  // straight from their table file below, testing each row as it is parsed.
  bool release = true;
  Status listing_status;
  catalogue::TDm_Disk* listing = Disk_Listing(disk_id, kept, release, listing_status);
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
  Disk_Pass pass;
  pass.disk_id = disk_id;
  pass.group_id = static_cast<std::int32_t>(disks.Int(c.heading, disk_row));
  pass.listing = listing;
  pass.listing_read = true;
  pass.kept = kept;
  pass.cache = release ? &cache_ : nullptr;
  // A folders or tags table cut short is used as far as it was read; the
  // text names the table it starts with.
  if (!listing->Damage.empty()) {
    const std::string tags_file = dm_.Listing_File("tags_", disk_id);
    const bool tags_first = listing->Damage.rfind(Base_Name(tags_file), 0) == 0;
    Record_Damage(run, disk_id, tags_first ? tags_file : folders_file, listing->Damage, false);
  }

  // The files table's header is read before anything of the disk is added:
  // a table that cannot be read leaves the whole disk out.
  const std::string files_name(Base_Name(files_file));
  std::optional<Files_Table_Scanner> scanner;
  platform::File_Bytes& bytes = files_buffer_;
  if (p.Include_Files) {
    const Status io =
        run.read_ahead ? run.read_ahead->Take(files_file, bytes) : fs.Map_File(files_file, bytes);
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
  }

  if (p.Include_Folders) {
    const MemTable& folders = listing->Folders_T;
    const auto& fo = listing->fo;
    for (std::size_t r = 0; r < folders.Row_Count() && Running(); ++r) {
      Folder_Row f;
      f.id = static_cast<std::int32_t>(folders.Int(fo.ID, r));
      f.name = folders.Text(fo.Folder_Name, r);
      f.date = folders.Int(fo.Folder_Date, r);
      f.size = folders.Int(fo.Size, r);
      f.sub_folders = static_cast<std::int32_t>(folders.Int(fo.Sub_Folders, r));
      f.sub_files = static_cast<std::int32_t>(folders.Int(fo.Sub_Files, r));
      Test_Folder(run, pass, f);
    }
  }

  if (scanner && Running()) {
    auto on_row = [&](const File_Row& f) { return Test_File(run, pass, f); };
    // A Stop from another thread is noticed between rows that fail the name
    // test too: every few thousand rows the row goes on to on_row, which
    // ends the scan.
    std::uint32_t rows_tested = 0;
    auto stop_requested = [&]() { return (++rows_tested & 4095u) == 0 && !Running(); };
    Scan_Outcome outcome;
    try {
      if (run.name.May_Match_Within(bytes.View())) {
        // The name text occurs somewhere: the same test over stretches of
        // the file (the names lie in it in row order) spares the whole test
        // of the names in stretches where it does not occur.
        const std::string_view all = bytes.View();
        std::size_t stretch_end = 0;  // names ending by it take its answer
        bool stretch_may = true;
        outcome = scanner->Scan(
            [&](std::string_view name) {
              if (stop_requested()) return true;
              const auto at = static_cast<std::size_t>(name.data() - all.data());
              if (at + name.size() > stretch_end) {
                stretch_end = std::min(all.size(), at + std::max(kScan_Stretch, name.size()));
                stretch_may = run.name.May_Match_Within(all.substr(at, stretch_end - at));
              }
              if (stretch_may) return run.name.Matches(name);
              return Has_Upper_Special_Fast(name) && run.name.Matches(name);
            },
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
