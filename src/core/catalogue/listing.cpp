// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/listing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "core/base/error.h"
#include "core/catalogue/dm.h"
#include "core/platform/file_system.h"

namespace tessary::catalogue {
namespace {

using F = Field_Type;

// A prefix and a disk id together name a listing file: for disk 12, Keep_Folder_Rows_Together
// makes "folders_12.dat". Elsewhere the prefix goes to Listing_File, which gives the path.
constexpr const char* kPrefix_Folders = "folders_";
constexpr const char* kPrefix_Files = "files_";
constexpr const char* kPrefix_Tags = "tags_";
constexpr const char* kPrefix_Bodies = "fs_";

Folder_Columns Resolve_Folder_Columns(const MemTable& t) {
  // Filled by position, so the order here must match the order of the members of Folder_Columns.
  // Looking the names up once spares the row loops a search by name for each cell.
  return {t.Field_Index("ID"),        t.Field_Index("Parent_ID"), t.Field_Index("Folder_Name"),
          t.Field_Index("Attr"),      t.Field_Index("Folder_Date"), t.Field_Index("Size"),
          t.Field_Index("Sub_Folders"), t.Field_Index("Sub_Files"), t.Field_Index("Virt")};
}

File_Columns Resolve_File_Columns(const MemTable& t) {
  return {t.Field_Index("ID"),   t.Field_Index("Folder_ID"), t.Field_Index("Name"),
          t.Field_Index("Size"), t.Field_Index("File_Date"), t.Field_Index("Attr"),
          t.Field_Index("UF"),   t.Field_Index("Id_in_FS"),  t.Field_Index("CRC32"),
          t.Field_Index("Virt")};
}

Tag_Columns Resolve_Tag_Columns(const MemTable& t) {
  return {t.Field_Index("Id"), t.Field_Index("Id_Parent"), t.Field_Index("Folder"),
          t.Field_Index("TagType"), t.Field_Index("Value_Str")};
}

// The rows of `table` holding `key` in column `col`, which the row order keeps
// together: one lookup, then a forward walk.
std::pair<std::size_t, std::size_t> Run_Of(MemTable& table, int col, std::int32_t key) {
  // The walk only goes forward, so the run is whole only if the row found is the first with the
  // key and the others follow without a gap. Get_Listing sees to the latter through
  // Keep_Folder_Rows_Together. With keys 5, 5, 7, 7, 7, 9 and key 7 the result is {2, 5}: the end
  // is one past the last row.
  const std::ptrdiff_t first = table.Find_Int_Row(col, key);
  if (first < 0) return {0, 0};
  std::size_t end = static_cast<std::size_t>(first);
  const std::size_t n = table.Row_Count();
  while (end < n && !table.Is_Null(col, end) && table.Int(col, end) == key) ++end;
  return {static_cast<std::size_t>(first), end};
}

}  // namespace

// The names must stay in step with Resolve_Folder_Columns, which finds the columns by these texts.
std::vector<Field_Def> Folders_T_Columns() {
  return {{"ID", F::Int32},          {"Parent_ID", F::Int32},  {"Folder_Name", F::String, 255},
          {"Attr", F::Int32},        {"Folder_Date", F::Date_Time}, {"Size", F::Int64},
          {"Sub_Folders", F::Int32}, {"Sub_Files", F::Int32},  {"Virt", F::Int16}};
}

std::vector<Field_Def> Files_T_Columns() {
  return {{"ID", F::Int32},  {"Folder_ID", F::Int32}, {"Name", F::String, 255},
          {"Size", F::Int64}, {"File_Date", F::Date_Time}, {"Attr", F::Int32},
          {"UF", F::Int64},  {"Id_in_FS", F::Int32},  {"CRC32", F::Int32},
          {"Virt", F::Int16}};
}

std::vector<Field_Def> Tags_T_Columns() {
  return {{"Id", F::Int32}, {"Id_Parent", F::Int32}, {"Folder", F::Int32},
          {"TagType", F::Int32}, {"Value_Str", F::String, 255}};
}

// ---------------------------------------------------------------------------
// TDm_Disk

TDm_Disk::TDm_Disk(std::int32_t disk_id)
    : Folders_T("Folders_T", Folders_T_Columns()),
      Files_T("Files_T", Files_T_Columns()),
      Tags_T("Tags_T", Tags_T_Columns()),
      fo(Resolve_Folder_Columns(Folders_T)),
      fi(Resolve_File_Columns(Files_T)),
      tg(Resolve_Tag_Columns(Tags_T)),
      disk_id_(disk_id) {
  // List_Folder looks rows up by the folder they lie in, Folder_Row and File_Row by their own id;
  // each of the four lookups has its index.
  Folders_T.Add_Index("Parent_ID");
  Folders_T.Add_Index("ID");
  Files_T.Add_Index("Folder_ID");
  Files_T.Add_Index("ID");
  // Numbers a tag row as it is inserted, which is why Set_Tag sets no Id. The hook keeps this
  // pointer, so the object must stay at its address; the cache holds listings through unique_ptr,
  // and its vector can grow without moving them.
  Tags_T.After_Insert = [this](MemTable& t) { t.FieldByName("Id").SetInteger(++Tag_Counter); };
}

// Gives half-open row ranges, not copies, so they hold only until rows are added, removed or put
// in another order. A table that is not open leaves its range as Folder_Rows starts out.
Folder_Rows TDm_Disk::List_Folder(std::int32_t folder_id) {
  Folder_Rows rows;
  if (Folders_T.Active()) {
    auto [b, e] = Run_Of(Folders_T, fo.Parent_ID, folder_id);
    rows.folders_begin = b;
    rows.folders_end = e;
  }
  if (Files_T.Active()) {
    auto [b, e] = Run_Of(Files_T, fi.Folder_ID, folder_id);
    rows.files_begin = b;
    rows.files_end = e;
  }
  return rows;
}

// A table that is not open counts as not holding the id: the result is -1, which callers must test
// before using it as a row.
std::ptrdiff_t TDm_Disk::File_Row(std::int32_t file_id) {
  return Files_T.Active() ? Files_T.Find_Int_Row(fi.ID, file_id) : -1;
}

std::ptrdiff_t TDm_Disk::Folder_Row(std::int32_t folder_id) {
  return Folders_T.Active() ? Folders_T.Find_Int_Row(fo.ID, folder_id) : -1;
}

bool TDm_Disk::Folder_Info(std::int32_t folder_id, Folder_Info_Result& out) {
  const std::ptrdiff_t r = Folder_Row(folder_id);
  // An unknown folder leaves the caller's result as it was.
  if (r < 0) return false;
  const auto row = static_cast<std::size_t>(r);
  out.Folder_Date = Folders_T.Int(fo.Folder_Date, row);
  out.Size = Folders_T.Int(fo.Size, row);
  out.Sub_Folders = static_cast<std::int32_t>(Folders_T.Int(fo.Sub_Folders, row));
  out.Sub_Files = static_cast<std::int32_t>(Folders_T.Int(fo.Sub_Files, row));
  return true;
}

// Works in two passes: the first copies the ids and adds up the name lengths, the second fills the
// name buffer and the lookup from id to cell. The cells are copies, so Folder_Path does not see
// later changes to Folders_T until this runs again.
void TDm_Disk::Build_Path_Cache() {
  path_cache_.clear();
  path_names_.clear();
  path_slots_.clear();
  path_index_.clear();
  if (!Folders_T.Active()) return;
  // One buffer for the names and a slot per id: a listing of many folders
  // costs no allocation per folder (a search opens one for every disk with
  // a hit).
  const std::size_t n = Folders_T.Row_Count();
  path_cache_.resize(n);
  std::size_t name_bytes = 0;
  std::int64_t max_id = 0;
  bool dense = true;
  for (std::size_t r = 0; r < n; ++r) {
    TFolder_Path_Cell& cell = path_cache_[r];
    cell.ID = static_cast<std::int32_t>(Folders_T.Int(fo.ID, r));
    cell.Parent_ID = static_cast<std::int32_t>(Folders_T.Int(fo.Parent_ID, r));
    name_bytes += Folders_T.Text(fo.Folder_Name, r).size();
    if (cell.ID < 0) dense = false;
    max_id = std::max<std::int64_t>(max_id, cell.ID);
  }
  // Limits the slot table by the number of folders, so that one huge id cannot claim a huge table.
  // With 10 folders, ids up to 1044 use slots; an id of 5000 or a negative one sends the whole
  // listing to the map.
  dense = dense && max_id <= static_cast<std::int64_t>(2 * n + 1024);
  path_names_.reserve(name_bytes);
  if (dense) {
    // Slot 0 means no cell. Even an empty Folders_T gets one slot here, so a non-empty path_slots_
    // is how Path_Cell knows which of the two lookups was filled.
    path_slots_.assign(static_cast<std::size_t>(max_id) + 1, 0);
  } else {
    path_index_.reserve(n);
  }
  for (std::size_t r = 0; r < n; ++r) {
    TFolder_Path_Cell& cell = path_cache_[r];
    const std::string_view name = Folders_T.Text(fo.Folder_Name, r);
    cell.Name_At = static_cast<std::uint32_t>(path_names_.size());
    cell.Name_Size = static_cast<std::uint32_t>(name.size());
    path_names_ += name;
    // The first cell of an id wins, as a linear search from the start would.
    if (dense) {
      std::uint32_t& slot = path_slots_[static_cast<std::size_t>(cell.ID)];
      // Stores the row plus one, as 0 is taken for "no cell": row 0 is kept as 1, and Path_Cell
      // subtracts the one again.
      if (slot == 0) slot = static_cast<std::uint32_t>(r + 1);
    } else {
      // emplace leaves an id that is already there alone, which gives the same first-wins rule as
      // the slots.
      path_index_.emplace(cell.ID, static_cast<std::uint32_t>(r));
    }
  }
}

// The pointer leads into path_cache_ and is good only until Build_Path_Cache runs again.
const TFolder_Path_Cell* TDm_Disk::Path_Cell(std::int32_t folder_id) const {
  if (!path_slots_.empty()) {
    if (folder_id < 0 || static_cast<std::size_t>(folder_id) >= path_slots_.size()) return nullptr;
    const std::uint32_t slot = path_slots_[static_cast<std::size_t>(folder_id)];
    return slot == 0 ? nullptr : &path_cache_[slot - 1];
  }
  const auto it = path_index_.find(folder_id);
  return it == path_index_.end() ? nullptr : &path_cache_[it->second];
}

// Climbs from the folder to id 0, then writes the names in the opposite order. If folder 8 "Work"
// lies in folder 3 "Docs" at the top, Folder_Path(8) gives the chain 8, 3, 0 and the text
// "/Docs/Work". Folder 0 gives the chain 0 and an empty text.
TFolderPath TDm_Disk::Folder_Path(std::int32_t folder_id) const {
  TFolderPath p;
  p.Disk_Id = disk_id_;
  p.Chain.push_back(folder_id);
  std::vector<const TFolder_Path_Cell*> cells;
  // Guard against a cycle in a damaged listing: a chain is never longer than
  // the number of folders.
  std::size_t steps = 0;
  // Allows one pass more than there are cells: two folders that name each other as parent end the
  // loop after three passes.
  while (p.Chain.back() != 0 && steps++ <= path_cache_.size()) {
    const TFolder_Path_Cell* cell = Path_Cell(p.Chain.back());
    if (cell == nullptr) break;  // unknown id: keep the names found so far
    p.Chain.push_back(cell->Parent_ID);
    cells.push_back(cell);
  }
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    p.Text += '/';
    p.Text.append(path_names_, (*it)->Name_At, (*it)->Name_Size);
  }
  return p;
}

// Finds the folder through the file's row and leaves the rest to Folder_Path, so it needs the path
// cache built. For an unknown file, out is not touched.
bool TDm_Disk::File_Path(std::int32_t file_id, TFolderPath& out) {
  const std::ptrdiff_t r = File_Row(file_id);
  if (r < 0) return false;
  out = Folder_Path(static_cast<std::int32_t>(Files_T.Int(fi.Folder_ID, static_cast<std::size_t>(r))));
  return true;
}

std::optional<std::string> TDm_Disk::Get_Tag(const TTag_Info& info) {
  if (!Tags_T.Active()) return std::nullopt;
  if (!info.Is_Folder) {
    // UF says which tag types a file has; no lookup when the bit is clear.
    const std::ptrdiff_t r = File_Row(info.Entry_Id);
    if (r < 0) return std::nullopt;
    if ((Files_T.Int(fi.UF, static_cast<std::size_t>(r)) & Tag_Mask(info.Tag_Type)) == 0) return std::nullopt;
  }
  // The Folder part of the key is needed because files and folders are numbered by separate
  // counters: file 5 and folder 5 can both exist, each with its own tags.
  if (!Tags_T.Locate("Id_Parent;Folder;TagType",
                     {std::int64_t{info.Entry_Id}, std::int64_t{info.Is_Folder ? 1 : 0},
                      std::int64_t{info.Tag_Type}})) {
    return std::nullopt;
  }
  // Reads from the row that Locate has just made the current one.
  return Tags_T.FieldByName("Value_Str").AsString();
}

// Sets only the two ids and returns the row for the caller to fill in the rest. The path cache is
// not extended, so Folder_Path does not know the new folder until Build_Path_Cache runs.
std::size_t TDm_Disk::Append_Folder_Row(std::int32_t parent_id) {
  Folders_T.Append();
  const auto row = static_cast<std::size_t>(Folders_T.Current_Row());
  Folders_T.Put_Int(fo.ID, row, ++Folder_Counter);
  Folders_T.Put_Int(fo.Parent_ID, row, parent_id);
  Folders_T.Post();
  return row;
}

std::size_t TDm_Disk::Append_File_Row(std::int32_t folder_id) {
  Files_T.Append();
  const auto row = static_cast<std::size_t>(Files_T.Current_Row());
  // The counter holds the last id given out, so it is raised before use.
  Files_T.Put_Int(fi.ID, row, ++File_Counter);
  Files_T.Put_Int(fi.Folder_ID, row, folder_id);
  Files_T.Post();
  return row;
}

namespace {

// Rows grouped by key ascending; within a key, the later row first.
std::vector<std::uint32_t> Saved_Order(const MemTable& t, int key_col) {
  std::vector<std::uint32_t> order(t.Row_Count());
  std::iota(order.begin(), order.end(), 0u);
  const std::int32_t* keys = t.Int32_Data(key_col);
  // The row number breaks ties, so no two rows compare equal and a plain sort gives one fixed
  // result. Keys 0, 3, 0, 3 give the row order 2, 0, 3, 1.
  std::sort(order.begin(), order.end(), [keys](std::uint32_t a, std::uint32_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return a > b;
  });
  return order;
}

}  // namespace

// Brings the rows of each folder together, as the walk in Run_Of needs. Row numbers taken before
// this, from Append_File_Row or List_Folder for instance, no longer point to the same rows.
void TDm_Disk::Order_Rows_For_Saving() {
  Folders_T.Apply_Order(Saved_Order(Folders_T, fo.Parent_ID));
  Files_T.Apply_Order(Saved_Order(Files_T, fi.Folder_ID));
}

namespace {

// A row's folder as the runs of a listing see it: a null id is a run of
// its own, apart from every id.
std::int64_t Run_Key(const MemTable& t, int col, std::size_t r) {
  // One below the smallest 32-bit id, so it cannot equal a real one; this is why the keys are 64
  // bits wide.
  return t.Is_Null(col, r) ? std::int64_t{INT32_MIN} - 1 : t.Int(col, r);
}

// Whether rows with the same key stand together: a key met again after
// another is out of order. Dense ids take a bitmap, others a set.
bool Runs_Together(const MemTable& t, int col) {
  const std::size_t n = t.Row_Count();
  if (n < 2) return true;
  // Sized by the row count, not by the largest id: with 10 rows, keys 0 to 1045 use the bitmap,
  // while larger and negative keys and the null key go to the set.
  std::vector<bool> seen_dense(2 * n + 1026, false);
  std::unordered_set<std::int64_t> seen_sparse;
  auto seen_before = [&](std::int64_t key) {
    if (key >= 0 && static_cast<std::uint64_t>(key) < seen_dense.size()) {
      const bool was = seen_dense[static_cast<std::size_t>(key)];
      seen_dense[static_cast<std::size_t>(key)] = true;
      return was;
    }
    // insert reports false in second when the key was there already, hence the negation.
    return !seen_sparse.insert(key).second;
  };
  std::int64_t previous = Run_Key(t, col, 0);
  // Called for its effect alone: the first key must be marked, or its return after another key
  // would go unnoticed.
  seen_before(previous);
  for (std::size_t r = 1; r < n; ++r) {
    const std::int64_t key = Run_Key(t, col, r);
    // A repeat directly after itself continues the run and must not be looked up, as its key is
    // already marked. Keys 5, 5, 7, 7 pass; with 5, 5, 7, 5 the last row returns false.
    if (key == previous) continue;
    if (seen_before(key)) return false;
    previous = key;
  }
  return true;
}

// Rows grouped by key, the groups in the order their first rows come, each
// keeping its rows' order.
std::vector<std::uint32_t> Grouped_Order(const MemTable& t, int col) {
  const std::size_t n = t.Row_Count();
  std::unordered_map<std::int64_t, std::uint32_t> group_of;
  std::vector<std::uint32_t> group(n);
  for (std::size_t r = 0; r < n; ++r) {
    // A new key gets the number of keys met before it; for a known key emplace keeps the earlier
    // number. Keys 5, 7, 5, 9 get the groups 0, 1, 0, 2, which lead to the row order 0, 2, 1, 3.
    group[r] = group_of.emplace(Run_Key(t, col, r), static_cast<std::uint32_t>(group_of.size())).first->second;
  }
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Must be stable, as rows of one group compare equal and have to keep their order.
  std::stable_sort(order.begin(), order.end(),
                   [&group](std::uint32_t a, std::uint32_t b) { return group[a] < group[b]; });
  return order;
}

}  // namespace

// Reorders in memory only and writes nothing; the result names the files whose rows now stand in
// another order than on disk. A table already in order is not touched and not named.
std::vector<std::string> TDm_Disk::Keep_Folder_Rows_Together() {
  std::vector<std::string> changed;
  const std::string id = std::to_string(disk_id_) + ".dat";
  if (Folders_T.Active() && !Runs_Together(Folders_T, fo.Parent_ID)) {
    Folders_T.Apply_Order(Grouped_Order(Folders_T, fo.Parent_ID));
    changed.push_back(kPrefix_Folders + id);
  }
  if (Files_T.Active() && !Runs_Together(Files_T, fi.Folder_ID)) {
    Files_T.Apply_Order(Grouped_Order(Files_T, fi.Folder_ID));
    changed.push_back(kPrefix_Files + id);
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Listing_Cache

std::string Listing_Problem_Text(const Status& why) {
  // A damaged file's status says it all ("files_12.dat @ 0x2f: ..."); the
  // others name the file and the reason.
  if (why.path().empty()) return why.Text();
  std::string text = platform::Name_Of(why.path()) + ": ";
  switch (why.kind()) {
    case Status::Kind::Access_Denied:
      return text + "access denied";
    case Status::Kind::Not_Found:
      return text + "missing";
    default:
      return text + "cannot be read (" + why.Text() + ")";
  }
}

std::string Listing_Cache::Unavailable_Text(std::int32_t disk_id, const Status& why) const {
  // A missing file is told to the user as a disk that no longer exists, in the catalogue's own
  // text; other reasons name the disk and the cause.
  if (why.kind() == Status::Kind::Not_Found) return dm_.texts().Text("msg_Disk_no_exists_anymore");
  return "disk " + std::to_string(disk_id) + " \"" + dm_.Get_Disk_Name(disk_id) + "\": " +
         Listing_Problem_Text(why);
}

Listing_Cache::Listing_Cache(TDM& dm) : dm_(dm) {
  // A listing changed in memory by a change that was abandoned no longer
  // matches its files: the catalogue has it released, to be read again when
  // next asked for.
  dm_.Add_Listing_Cache(this);
}

Listing_Cache::~Listing_Cache() {
  // The counterpart of Add_Listing_Cache in the constructor. Once catalogue_gone_ is set, dm_ must
  // not be used any more.
  if (!catalogue_gone_) dm_.Remove_Listing_Cache(this);
  Release_All();
}

TDm_Disk* Listing_Cache::Cached(std::int32_t disk_id) const {
  for (const auto& l : listings_) {
    // A listing read for a search may lack files, so it must not pass for the disk's full listing.
    if (l->Disk_Id() == disk_id && !l->Partial) return l.get();
  }
  return nullptr;
}

// The cache owns the listing, and the reference ends when the listing is released. A failed read
// adds nothing to the cache, so the next call tries the files again.
Expected<TDm_Disk&> Listing_Cache::Get_Listing(std::int32_t disk_id) {
  if (TDm_Disk* cached = Cached(disk_id)) return *cached;
  Expected<TDm_Disk&> l = Open_Listing_For_Search(disk_id, true, {});
  if (l) {
    // Reading with files and without a filter leaves no rows out on purpose, so the mark can go.
    // Until it does, Cached passes the listing over and Require_Savable refuses it.
    l->Partial = false;
    // Folder contents are read as runs of rows: rows of a folder stored
    // apart would be missing from it while a search finds them.
    l->Regrouped = l->Keep_Folder_Rows_Together();
    // The cells were built in the old row order, and that order decides which row counts when an
    // id occurs twice.
    if (!l->Regrouped.empty()) l->Build_Path_Cache();
  }
  return l;
}

namespace {

// Why a listing file that is not there as a file cannot be had: missing,
// or the reason the operating system gives for it (a folder it lies in
// that may not be entered says access denied, not missing).
Status Absent_File_Status(platform::File_System& fs, const std::string& path) {
  std::string head;
  // Asks for no bytes at all: only the status of the attempt matters.
  Status why = fs.Read_Prefix(path, 0, head);
  // The caller needs a failure to return, so an attempt that succeeds after all is reported as a
  // missing file.
  if (why.Ok()) why = Status(ENOENT);
  return std::move(why).At(path);
}

}  // namespace

// The listing belongs to the caller and no cache is touched, unlike in Open_Listing_For_Search.
// Folders or files that cannot be read fail the whole call; tags that throw while loading do not.
// Without with_files, Files_T is open but empty, yet the files file must still be there.
Expected<std::unique_ptr<TDm_Disk>> Read_Listing_For_Search(TDM& dm, std::int32_t disk_id,
                                                            bool with_files,
                                                            const MemTable::Row_Predicate& keep_file) {
  auto& fs = dm.file_system();
  const std::string folders = dm.Listing_File(kPrefix_Folders, disk_id);
  const std::string files = dm.Listing_File(kPrefix_Files, disk_id);
  if (!fs.Exists(folders)) return Absent_File_Status(fs, folders);
  if (!fs.Exists(files)) return Absent_File_Status(fs, files);
  auto listing = std::make_unique<TDm_Disk>(disk_id);
  // Set before anything is read, because keep_file or with_files may leave rows out. Only
  // Get_Listing clears it.
  listing->Partial = true;
  auto note_damage = [&](const std::string& path, const Load_Report& report) {
    // Damage stays empty as long as the files load whole, and Require_Savable relies on that.
    // Findings from several files are joined with "; ".
    if (report.Whole()) return;
    if (!listing->Damage.empty()) listing->Damage += "; ";
    listing->Damage += platform::Name_Of(path) + ": " + report.Describe();
  };
  try {
    listing->Folders_T.Open();
    listing->Files_T.Open();
    Load_Report report;
    if (Status read = listing->Folders_T.Load_Table_File(folders, fs, {}, &report); !read.Ok())
      return read;
    note_damage(folders, report);
    listing->Build_Path_Cache();
    if (with_files) {
      if (Status read = listing->Files_T.Load_Table_File(files, fs, keep_file, &report); !read.Ok())
        return read;
      note_damage(files, report);
    }
  } catch (const Error& e) {
    // The error's own words name the file ("files_12.dat @ 0x2f: ...").
    return Status::Of(e.status().Ok() ? Status::Kind::Corruption : e.status().kind(), e.what());
  }
  listing->Tags_T.Open();
  const std::string tags = dm.Listing_File(kPrefix_Tags, disk_id);
  if (fs.Exists(tags)) {
    try {
      Load_Report report;
      if (listing->Tags_T.Load_Table_File(tags, fs, {}, &report).Ok()) {
        note_damage(tags, report);
        const int id = listing->tg.Id;
        for (std::size_t r = 0; r < listing->Tags_T.Row_Count(); ++r) {
          // Carries on after the highest id in use, so that After_Insert gives no id twice: after
          // ids 2, 9 and 4 the next tag gets 10.
          listing->Tag_Counter = std::max(listing->Tag_Counter, static_cast<std::int32_t>(listing->Tags_T.Int(id, r)));
        }
      }
    } catch (const Error& e) {
      // Unreadable tags: the listing is kept without them, and not saved
      // over them.
      listing->Tags_T.Empty_Table();
      listing->Tag_Counter = 0;
      if (!listing->Damage.empty()) listing->Damage += "; ";
      listing->Damage += e.what();
    }
  }
  return listing;
}

// Reads the files afresh on each call, even when the disk is cached, and puts the result beside
// the others. Release_Listing with the pointer lets go of just this one.
Expected<TDm_Disk&> Listing_Cache::Open_Listing_For_Search(std::int32_t disk_id, bool with_files,
                                                           const MemTable::Row_Predicate& keep_file) {
  Expected<std::unique_ptr<TDm_Disk>> listing =
      Read_Listing_For_Search(dm_, disk_id, with_files, keep_file);
  if (!listing) return listing.status();
  return Adopt_Listing(std::move(*listing));
}

// The reference stays good while listings_ grows, since the vector moves only the owning pointers.
TDm_Disk& Listing_Cache::Adopt_Listing(std::unique_ptr<TDm_Disk> listing) {
  listings_.push_back(std::move(listing));
  return *listings_.back();
}

// Starts an empty listing in memory and writes no file. A full listing of the same disk opened
// earlier would still be found first by Cached, so that one has to be released beforehand.
TDm_Disk* Listing_Cache::Create_Listing(std::int32_t disk_id) {
  auto listing = std::make_unique<TDm_Disk>(disk_id);
  listing->Folders_T.Open();
  listing->Files_T.Open();
  listing->Tags_T.Open();
  listings_.push_back(std::move(listing));
  return listings_.back().get();
}

void Listing_Cache::Release_Listing(TDm_Disk* listing) {
  auto it = std::find_if(listings_.begin(), listings_.end(),
                         [listing](const auto& l) { return l.get() == listing; });
  // A null pointer or one the cache does not hold is ignored. After a match the caller's pointer
  // is dangling.
  if (it != listings_.end()) listings_.erase(it);
}

void Listing_Cache::Release_Listing(std::int32_t disk_id) {
  // Every listing of the disk (a search may hold one beside the cached one).
  listings_.erase(std::remove_if(listings_.begin(), listings_.end(),
                                 [disk_id](const auto& l) { return l->Disk_Id() == disk_id; }),
                  listings_.end());
}

void Listing_Cache::Release_All() { listings_.clear(); }

// Guards the save methods by throwing. A table file is written as a whole, so saving a listing
// with rows left out or lost would remove those rows from the disk for good.
void Listing_Cache::Require_Savable(const TDm_Disk& l) const {
  if (l.Partial) {
    throw Error(Error::Kind::Invalid,
                "The listing of disk " + std::to_string(l.Disk_Id()) + " was read for a search only");
  }
  if (!l.Damage.empty()) {
    throw Error(Error::Kind::Corruption, "The listing of disk " + std::to_string(l.Disk_Id()) +
                                             " was not read whole (" + l.Damage +
                                             "); repair the catalogue before changing it");
  }
}

void Listing_Cache::Save_Files(TDm_Disk& l) {
  Require_Savable(l);
  dm_.Save_Table(l.Files_T, dm_.Listing_File(kPrefix_Files, l.Disk_Id()));
}

void Listing_Cache::Save_Folders(TDm_Disk& l) {
  Require_Savable(l);
  dm_.Save_Table(l.Folders_T, dm_.Listing_File(kPrefix_Folders, l.Disk_Id()));
}

void Listing_Cache::Save_Tags(TDm_Disk& l) {
  Require_Savable(l);
  dm_.Save_Table(l.Tags_T, dm_.Listing_File(kPrefix_Tags, l.Disk_Id()));
}

bool Listing_Cache::Save_Listing(std::int32_t disk_id) {
  TDm_Disk* l = Cached(disk_id);
  // False means that the disk has no full listing in memory, not that writing failed. Tags are not
  // part of this; Save_Tags writes them.
  if (!l) return false;
  Save_Files(*l);
  Save_Folders(*l);
  return true;
}

bool Listing_Cache::Save_Listing(std::int32_t disk_id, const Listing_Bytes_Hook& before_write) {
  TDm_Disk* l = Cached(disk_id);
  if (!l) return false;
  // Checked before the hook runs, so that the hook is not handed the bytes of a listing that may
  // not be saved.
  Require_Savable(*l);
  // Without a hook, or with a table that is not open, the plain overload does the work and
  // before_write is not called.
  if (!before_write || !l->Files_T.Active() || !l->Folders_T.Active()) return Save_Listing(disk_id);
  // Each table is turned into bytes once, so the hook sees exactly what is written below. Shared
  // ownership lets it keep the bytes after this call returns.
  auto files = std::make_shared<const std::string>(l->Files_T.Save_To_Bytes());
  auto folders = std::make_shared<const std::string>(l->Folders_T.Save_To_Bytes());
  before_write(files, folders);
  dm_.Save_File(dm_.Listing_File(kPrefix_Files, disk_id), *files);
  dm_.Save_File(dm_.Listing_File(kPrefix_Folders, disk_id), *folders);
  return true;
}

int Listing_Cache::Delete_Listing_Files(std::int32_t disk_id) {
  // Happens whatever the outcome below: even when a deletion fails, the disk is no longer cached.
  Release_Listing(disk_id);
  // The disk's name index is derived data outside the catalogue's changes:
  // it goes at once (a search without it scans the listing).
  dm_.file_system().Delete_File(dm_.Database_File("ni_" + std::to_string(disk_id) + ".idx"));
  // Folders and files come last because a listing cannot be read without them: a failure at the
  // bodies or the tags leaves both in place.
  const char* prefixes[] = {kPrefix_Bodies, kPrefix_Tags, kPrefix_Files, kPrefix_Folders};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!dm_.Delete_File(dm_.Listing_File(prefixes[i], disk_id)).Ok()) {
      // The first failure ends the loop. At index 0 none of the four files is gone yet; later, at
      // least the body store is, so the caller gets a different code.
      return i == 0 ? kDelete_Body_Store_Failed : kDelete_Later_File_Failed;
    }
  }
  return kDelete_All_Gone;
}

Status Listing_Cache::Set_Tag(const TTag_Info& info) {
  Expected<TDm_Disk&> listing = Get_Listing(info.Disk_Id);
  if (!listing) return listing.status();
  TDm_Disk* l = listing.get();
  // Comes before the first edit, so a listing that may not be saved is refused with its rows
  // unchanged.
  Require_Savable(*l);
  Catalogue_Change change(dm_);
  // Noted ahead of the edits: if a later step throws, the rows in memory no longer match their
  // files and the listing has to be released.
  dm_.Note_Listing_Changed(info.Disk_Id);
  MemTable& tags = l->Tags_T;
  if (!tags.Active()) tags.Open();
  if (tags.Locate("Id_Parent;Folder;TagType",
                  {std::int64_t{info.Entry_Id}, std::int64_t{info.Is_Folder ? 1 : 0},
                   std::int64_t{info.Tag_Type}})) {
    // A tag of this type exists, so only its value is replaced; the entry keeps one row per type.
    tags.Edit();
  } else {
    tags.Append();
    tags.Fields(l->tg.Id_Parent).SetInteger(info.Entry_Id);
    tags.Fields(l->tg.Folder).SetInteger(info.Is_Folder ? 1 : 0);
    tags.Fields(l->tg.TagType).SetInteger(info.Tag_Type);
  }
  tags.Fields(l->tg.Value_Str).SetString(info.Value);
  tags.Post();

  if (!info.Is_Folder) {
    const std::ptrdiff_t r = l->File_Row(info.Entry_Id);
    if (r >= 0) {
      l->Files_T.Go_To_Row(static_cast<std::size_t>(r));
      l->Files_T.Edit();
      // The OR keeps the bits of the file's other tags: a UF of 4 with a mask of 1 becomes 5.
      // Without the bit, Get_Tag would return nothing for the file although the row exists.
      l->Files_T.Fields(l->fi.UF).SetInteger(l->Files_T.Fields(l->fi.UF).AsInteger() | Tag_Mask(info.Tag_Type));
      l->Files_T.Post();
      Save_Files(*l);
    }
  }
  Save_Tags(*l);

  if (dm_.Locate_Disk(info.Disk_Id)) {
    dm_.CD_T.Edit();
    dm_.CD_T.FieldByName("HaveTags").SetInteger(1);
    dm_.CD_T.Post();
    dm_.Save_Disks();
  }
  // An exception from one of the saves above skips this line and leaves the change uncommitted.
  change.Commit();
  return {};
}

// Opens the body store on first use and then returns the same one, which belongs to the listing
// and ends with it. Callers must expect null: the store is being written, or its file could not be
// opened.
Body_Store* Listing_Cache::Bodies_For_Reading(TDm_Disk& l) {
  if (l.Bodies.Current_Mode() == Body_Store::Mode::Reading) return &l.Bodies;
  if (l.Bodies.Current_Mode() == Body_Store::Mode::Writing) return nullptr;
  if (!l.Bodies.Open_For_Reading(dm_.Listing_File(kPrefix_Bodies, l.Disk_Id()))) return nullptr;
  return &l.Bodies;
}

// Takes the bodies out in three places: the ids in the file rows, the disk's HaveBodies mark and
// the store file itself. False means the disk had no bodies and nothing was changed.
bool Listing_Cache::Remove_Bodies(std::int32_t disk_id) {
  if (!dm_.Disk_Has_Bodies(disk_id)) return false;
  Catalogue_Change change(dm_);
  dm_.Note_Listing_Changed(disk_id);
  // A listing that cannot be read is passed over; the mark and the store file are still dealt with
  // below.
  if (TDm_Disk* l = Get_Listing(disk_id).get()) {
    Require_Savable(*l);
    const std::size_t n = l->Files_T.Row_Count();
    for (std::size_t r = 0; r < n; ++r) {
      if (!l->Files_T.Is_Null(l->fi.Id_in_FS, r)) l->Files_T.Put_Null(l->fi.Id_in_FS, r);
    }
    Save_Files(*l);
    // Closed ahead of the deletion below, since some systems, Windows among them, commonly refuse
    // to delete a file that is open.
    l->Bodies.Close();
  }
  if (dm_.Locate_Disk(disk_id)) {
    dm_.CD_T.Edit();
    dm_.CD_T.FieldByName("HaveBodies").SetInteger(0);
    dm_.CD_T.Post();
    dm_.Save_Disks();
  }
  // Comes after the rows and the mark have been saved, so that a save that throws ends the method
  // with the store file not yet deleted.
  dm_.Delete_File(dm_.Listing_File(kPrefix_Bodies, disk_id));
  change.Commit();
  return true;
}

}  // namespace tessary::catalogue
