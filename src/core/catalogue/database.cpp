// SPDX-License-Identifier: GPL-3.0-or-later
// The database folder: file names, the open sequence with its version test,
// one save per table, and changes of several files committed through a
// journal (commit_journal.h).

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "core/base/error.h"
#include "core/base/version.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/restore_folders.h"
#include "core/catalogue/table_file_format.h"
#include "core/platform/file_crc32.h"
#include "core/platform/file_system.h"

namespace tessary::catalogue {
namespace {

constexpr const char* kFile_Version = "v.dat";
constexpr const char* kFile_Groups = "group.dat";
constexpr const char* kFile_Disks = "cd.dat";
constexpr const char* kFile_Loans = "loans.dat";
constexpr const char* kFile_Borrowers = "borrower.dat";
constexpr const char* kFile_Locations = "location.dat";
constexpr const char* kFile_Specimens = "specimen.dat";
constexpr const char* kFile_Additional_Groups = "ag.dat";
constexpr const char* kFile_Deletion_Log = "dellog.dat";

// Files named after a disk id: the listing tables, the body store, the cover.
constexpr const char* kDisk_File_Prefixes[] = {"folders_", "files_", "tags_", "fs_", "ci_"};

std::string Version_Major_Character() { return std::to_string(kVersion_Major).substr(0, 1); }

// The disk id a file of the database folder belongs to ("files_12.dat",
// "ci_12.jpg", "fs_12.dat.new"), or 0.
std::int32_t Disk_Id_Of_File(std::string_view name) {
  for (const char* prefix : kDisk_File_Prefixes) {
    const std::string_view p(prefix);
    if (name.size() <= p.size() || name.substr(0, p.size()) != p) continue;
    std::size_t i = p.size();
    std::int64_t id = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && id <= INT32_MAX) {
      id = id * 10 + (name[i] - '0');
      ++i;
    }
    if (i == p.size() || i >= name.size() || name[i] != '.' || id > INT32_MAX) return 0;
    // Listing files end in ".dat"; a cover keeps its picture's extension.
    if (p != "ci_" && name.substr(i, 4) != ".dat") return 0;
    return static_cast<std::int32_t>(id);
  }
  return 0;
}

// A file this program writes in the database folder: a table, a file of a
// disk, a name index, or one of those kept aside by a repair. The staged
// file or temporary file an interrupted write of one left is removed when
// the catalogue is next opened for writing; other files are never touched.
bool Is_Program_File(std::string_view name) {
  if (Disk_Id_Of_File(name) > 0 || name == kFile_Version || name == "ni_all.idx") return true;
  for (const char* f : {kFile_Groups, kFile_Disks, kFile_Loans, kFile_Borrowers, kFile_Locations,
                        kFile_Specimens, kFile_Additional_Groups, kFile_Deletion_Log}) {
    if (name == f) return true;
  }
  const auto all_digits = [](std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A disk's name index, "ni_" n ".idx".
  if (name.size() > 7 && name.substr(0, 3) == "ni_" && name.substr(name.size() - 4) == ".idx" &&
      all_digits(name.substr(3, name.size() - 7))) {
    return true;
  }
  // Kept aside by a repair: "<name>.damaged", "<name>.damaged.<n>".
  constexpr std::string_view kDamaged = ".damaged";
  const std::size_t at = name.rfind(kDamaged);
  if (at != std::string_view::npos && at > 0) {
    const std::string_view rest = name.substr(at + kDamaged.size());
    if (rest.empty() || (rest[0] == '.' && all_digits(rest.substr(1))))
      return Is_Program_File(name.substr(0, at));
  }
  return false;
}

}  // namespace

struct TDM::Table_File {
  MemTable* table;
  const char* file;
  std::int32_t* counter;
};

std::string Database_Folder_From_Setting(std::string_view setting, std::string_view default_folder) {
  std::string folder(setting.empty() ? default_folder : setting);
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string TDM::Database_File(std::string_view name) const { return folder_ + std::string(name); }

std::string TDM::Listing_File(std::string_view prefix, std::int32_t disk_id) const {
  return folder_ + std::string(prefix) + std::to_string(disk_id) + ".dat";
}

bool TDM::Delete_If_Exists(const std::string& path) const { return fs_.Delete_If_Exists(path); }

std::string TDM::Archive_Work_Folder(bool second) const {
  std::string base = folder_;
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + (second ? "Temp1/" : "Temp/");
}

bool TDM::Prepare_Database_Folder() {
  // Before a missing folder is made: an interrupted restore may have left
  // the catalogue beside it.
  const restore_folders::Recovery recovery =
      restore_folders::Finish_Interrupted_Restore(fs_, folder_, &texts_);
  prepare_notes_ = recovery.notes;
  if (!recovery.error.empty()) {
    prompter_.Show_Warning({"err_Cant_Write_On_Disk", texts_.Text("cap_Error"),
                            texts_.Text("err_Cant_Write_On_Disk") + "\n" + recovery.error, true});
    return false;
  }
  if (recovery.catalogue_changed) {
    // The notes as sentences, one a paragraph.
    std::string text;
    for (std::string note : recovery.notes) {
      if (!note.empty() && note[0] >= 'a' && note[0] <= 'z')
        note[0] = static_cast<char>(note[0] - 'a' + 'A');
      text += (text.empty() ? "" : "\n\n") + note + ".";
    }
    prompter_.Show_Info({"restore_finished", texts_.Text("cap_Info"), text, true});
  }
  try {
    if (!fs_.Is_Directory(folder_)) fs_.Create_Directories(folder_);
    return true;
  } catch (const Error& e) {
    prompter_.Show_Warning({"err_Cant_Write_On_Disk", texts_.Text("cap_Error"),
                            texts_.Text("err_Cant_Write_On_Disk") + "\n" + e.what(), true});
    return false;
  }
}

std::string TDM::Database_Path_Message() const {
  return "Tessary can't work with current database path (" + folder_ + "),\n" +
         "due the device unavailable, free space shortage, or current user rights limitations." +
         "\n\nWould you like to select another database path?\n" +
         "Changes will apply after program restarts!";
}

std::string TDM::Open_Failure_Text(Open_Status status) const {
  if (status == Open_Status::Path_Failure) return Database_Path_Message();
  if (status == Open_Status::Version_Failure) return texts_.Text("err_Diff_Base_Version") + Converter_Url;
  return {};
}

bool TDM::Report_Open_Failure(Open_Status status, const std::string& detail) {
  if (status == Open_Status::Opened) return false;
  const char* key = status == Open_Status::Path_Failure ? "database_path" : "err_Diff_Base_Version";
  const std::string text = (detail.empty() ? "" : detail + "\r\n\r\n") + Open_Failure_Text(status);
  return prompter_.Ask_Yes_No({key, texts_.Text("cap_Confirm_Caption"), text, true});
}

void TDM::Write_Version_Mark() {
  V_T.Close();
  V_T.Open();
  V_T.Append();
  V_T.FieldByName("Vmj").SetString(Version_Major_Character());
  V_T.Post();
  V_T.Save_Table_File(Database_File(kFile_Version), fs_);
}

bool TDM::Ensure_Version_Mark() {
  const std::string path = Database_File(kFile_Version);
  // A mark that is there is read by Open_Catalogue, which ignores a damaged
  // one: an empty or cut "v.dat" must not keep the user from the catalogue.
  version_mark_write_error_.clear();
  if (fs_.Exists(path)) return true;
  try {
    Write_Version_Mark();
    if (!V_T.Load_Table_File(path, fs_).Ok()) {
      throw Error(Error::Kind::Io, "Cannot read \"" + path + "\"");
    }
    return true;
  } catch (const Error& e) {
    version_mark_write_error_ = e.what();
    Report_Open_Failure(Open_Status::Path_Failure);
    return false;
  }
}

void TDM::Open_All_Tables() {
  for (MemTable* t : {&V_T, &Heading_T, &CD_T, &Loans_T, &Borrower_T, &Location_T, &Specimen_T,
                      &AG_T, &Del_Log_T}) {
    t->Close();
    t->Open();
  }
}

std::vector<TDM::Table_File> TDM::Table_Files() {
  return {
      {&Heading_T, kFile_Groups, &Heading_Counter},
      {&CD_T, kFile_Disks, &CD_Counter},
      {&Loans_T, kFile_Loans, &Loans_Counter},
      {&Borrower_T, kFile_Borrowers, &Borrower_Counter},
      {&Location_T, kFile_Locations, &Location_Counter},
      {&Specimen_T, kFile_Specimens, &Specimen_Counter},
      {&AG_T, kFile_Additional_Groups, &AG_Counter},
      {&Del_Log_T, kFile_Deletion_Log, &Del_Log_Counter},
  };
}

std::string TDM::Read_Only_Reason() const {
  if (!read_only_) return {};
  if (!damage_.empty()) {
    std::string text = "the catalogue is damaged (";
    for (std::size_t i = 0; i < damage_.size(); ++i) {
      if (i) text += "; ";
      text += damage_[i].Text();
    }
    return text + ")";
  }
  return read_only_reason_;
}

void TDM::Require_Writable() const {
  if (read_only_) {
    throw Error(Error::Kind::Access_Denied,
                "The catalogue in \"" + folder_ + "\" is open read-only: " + Read_Only_Reason());
  }
}

void TDM::Read_Tables(const std::vector<std::pair<std::string, std::string>>& read_instead,
                      const std::vector<std::string>& read_as_deleted) {
  damage_.clear();
  std::map<std::string, bool> present;
  for (const Table_File& f : Table_Files()) {
    f.table->Close();
    f.table->Open();
    std::string name = f.file;
    for (const auto& [target, staged] : read_instead) {
      if (target == f.file) name = staged;
    }
    const bool deleted =
        std::find(read_as_deleted.begin(), read_as_deleted.end(), f.file) != read_as_deleted.end();
    const std::string path = Database_File(name);
    present[f.file] = !deleted && fs_.Exists(path);
    if (!present[f.file]) continue;
    try {
      Load_Report report;
      if (!f.table->Load_Table_File(path, fs_, {}, &report).Ok()) {
        damage_.push_back({f.file, "cannot be read"});
      } else if (!report.Whole()) {
        damage_.push_back({f.file, report.Describe()});
      }
    } catch (const Error& e) {
      // Each table is read on its own: a malformed one leaves its table
      // empty and the others as read.
      f.table->Empty_Table();
      damage_.push_back({f.file, e.what()});
    }
  }
  Rebuild_Groups_Stack();

  // A table that other tables show must exist.
  if (!present[kFile_Groups] && CD_T.RecordCount() > 0) {
    damage_.push_back({kFile_Groups, "missing, but cd.dat holds disks"});
  }
  if (!present[kFile_Disks]) {
    const int count = Heading_T.Field_Index("Disk_Count");
    for (std::size_t r = 0; r < Heading_T.Row_Count(); ++r) {
      if (Heading_T.Int(count, r) > 0) {
        damage_.push_back({kFile_Disks, "missing, but group.dat counts disks"});
        break;
      }
    }
  }
  if (!damage_.empty()) read_only_ = true;
}

Open_Status TDM::Open_Catalogue(Open_Intent intent) {
  namespace tf = table_file;
  notes_ = std::move(prepare_notes_);
  prepare_notes_.clear();
  damage_.clear();
  read_only_ = intent == Open_Intent::Read;
  read_only_reason_ = read_only_ ? "the catalogue was opened for reading" : "";
  Clear_Change();
  Open_All_Tables();

  // An interrupted change first: it is finished before anything is read,
  // so the tables below are read as the change committed them.
  const journal::Recovery recovery =
      journal::Recover(fs_, folder_, intent == Open_Intent::Write, Is_Program_File);
  notes_.insert(notes_.end(), recovery.notes.begin(), recovery.notes.end());
  if (!recovery.error.empty()) {
    read_only_ = true;
    read_only_reason_ = recovery.error;
    notes_.push_back(recovery.error);
  }

  // Version mark. Errors of its read are ignored: a mark that says another
  // version fails the test, but an empty or damaged "v.dat" says nothing,
  // and the format test of "cd.dat" below decides alone.
  const std::string v_path = Database_File(kFile_Version);
  version_mark_problem_.clear();
  version_mark_reason_.clear();
  bool version_ok = false;
  if (fs_.Exists(v_path)) {
    std::string problem;
    try {
      Load_Report report;
      if (!V_T.Load_Table_File(v_path, fs_, {}, &report).Ok()) {
        problem = "cannot be read";
      } else if (!report.Whole()) {
        problem = report.header_cut && report.dropped_bytes == 0 ? "is empty" : report.Describe();
      } else if (V_T.RecordCount() == 0) {
        problem = "holds no version mark";
      }
    } catch (const Error& e) {
      V_T.Empty_Table();
      problem = e.what();
    }
    // A mark is one digit; anything else in its place is damage too.
    std::string mark;
    if (V_T.RecordCount() > 0) {
      V_T.First();
      mark = V_T.FieldByName("Vmj").AsString();
    }
    if (mark.size() == 1 && mark[0] >= '0' && mark[0] <= '9') {
      version_ok = mark == Version_Major_Character();
    } else {
      version_ok = true;
      if (problem.empty()) problem = "holds no version mark";
    }
    if (!problem.empty()) {
      // The reader's errors name the file already.
      const std::string prefix = std::string(kFile_Version) + " ";
      if (problem.rfind(prefix, 0) == 0) problem.erase(0, prefix.size());
      version_mark_reason_ = problem;
      version_mark_problem_ = problem + " (the version mark is ignored; \"tessary-cli check --repair\" writes it again)";
      notes_.push_back(std::string(kFile_Version) + ": " + version_mark_problem_);
    }
  }

  // Format test: "cd.dat", when present, must begin as every file this
  // program writes does. An empty or cut "cd.dat" is damage, not another
  // program's format: it is reported as such below.
  const std::string cd_path = Database_File(kFile_Disks);
  if (fs_.Exists(cd_path)) {
    std::string head;
    const auto r = fs_.Read_Prefix(cd_path, tf::kHeader_Prefix_Size, head);
    if (r.kind() == Status::Kind::Access_Denied) return Open_Status::Path_Failure;
    const bool short_file = r.Ok() && head.size() < tf::kHeader_Prefix_Size &&
                            std::string_view(tf::kHeader_Prefix).substr(0, head.size()) == head;
    // A FIFO or device there is not read: the table reads below name it.
    if (r.kind() != Status::Kind::Not_Regular &&
        (!r.Ok() ||
         (!short_file && head != std::string_view(tf::kHeader_Prefix, tf::kHeader_Prefix_Size)))) {
      return Open_Status::Version_Failure;
    }
  }
  if (!version_ok) return Open_Status::Version_Failure;

  Read_Tables(recovery.read_instead, recovery.read_as_deleted);
  CD_Counter = Heading_Counter = Loans_Counter = Borrower_Counter = 0;
  Location_Counter = Specimen_Counter = AG_Counter = Del_Log_Counter = 0;
  Raise_Counters_From_Rows();
  // A catalogue opened for reading gives no new ids; reading the names of a
  // folder of thousands of listings was most of such an open. (A damaged
  // one may be repaired: its counters are raised.)
  if (intent != Open_Intent::Read) Raise_Counters_From_Files();
  if (!damage_.empty()) {
    for (const auto& d : damage_) notes_.push_back("not read whole: " + d.Text());
    return Open_Status::Opened;
  }

  // A new catalogue gets its first group. A catalogue that has disks, or a
  // group file, is never given one over what it holds.
  if (Heading_T.Row_Count() == 0 && CD_T.Row_Count() == 0) {
    if (read_only_) return Open_Status::Opened;
    try {
      Catalogue_Change change(*this);
      Heading_T.Append();
      Heading_T.FieldByName("Name").SetString(texts_.Text("cap_New_Folder_Name"));
      Heading_T.Post();
      Save_Groups();
      Save_Disks();
      change.Commit();
    } catch (const Error&) {
      return Open_Status::Path_Failure;
    }
  }

  Recompute_Group_Totals();
  if (!read_only_) {
    Shorten_Cover_Names();
    Move_Orphaned_Listings();
  }
  return Open_Status::Opened;
}

void TDM::Shorten_Cover_Names() {
  // Covers stored by earlier versions under a name longer than an archive
  // entry holds made every archive of the catalogue fail: each gets the
  // name it would get today.
  const int id_col = CD_T.Field_Index("Id");
  const int cover_col = CD_T.Field_Index("Cover_Image_FN");
  for (std::size_t r = 0; r < CD_T.Row_Count(); ++r) {
    const std::string extension(CD_T.Text(cover_col, r));
    const auto id = static_cast<std::int32_t>(CD_T.Int(id_col, r));
    if (extension.empty() || id <= 0) continue;
    const std::string shorter = Cover_Extension_For(id, extension);
    if (shorter == extension) continue;
    const std::string stem = "ci_" + std::to_string(id);
    const std::string from = Database_File(stem + extension);
    const std::string to = Database_File(stem + shorter);
    std::string bytes;
    if (fs_.Kind_Of(from) != platform::File_System::Node_Kind::File || fs_.Exists(to) ||
        !fs_.Read_File(from, bytes).Ok()) {
      continue;
    }
    try {
      Catalogue_Change change(*this);
      Save_File(to, bytes);
      Delete_File(from);
      CD_T.Put_Text(cover_col, r, shorter);
      Save_Disks();
      change.Commit();
      notes_.push_back("the cover of disk " + std::to_string(id) + " is now stored as " + stem +
                       shorter + " (" + stem + extension + " was longer than an archive holds)");
    } catch (const Error& e) {
      notes_.push_back("cannot store the cover of disk " + std::to_string(id) +
                       " under a shorter name: " + e.what());
    }
  }
}

void TDM::Raise_Counters_From_Rows() {
  struct Counted {
    MemTable* table;
    const char* column;
    std::int32_t* counter;
  };
  // Every id a row holds, in its own table or as a reference from another:
  // a new row never takes an id that something still names.
  const Counted counted[] = {
      {&CD_T, "Id", &CD_Counter},
      {&Heading_T, "Id", &Heading_Counter},
      {&Loans_T, "ID", &Loans_Counter},
      {&Borrower_T, "ID", &Borrower_Counter},
      {&Location_T, "ID", &Location_Counter},
      {&Specimen_T, "ID", &Specimen_Counter},
      {&AG_T, "Id", &AG_Counter},
      {&Del_Log_T, "ID", &Del_Log_Counter},
      {&AG_T, "Disk_Id", &CD_Counter},
      {&Specimen_T, "ID_Disk", &CD_Counter},
      {&Loans_T, "CD_ID", &CD_Counter},
      {&AG_T, "Group_Id", &Heading_Counter},
      {&CD_T, "Heading_ID", &Heading_Counter},
      {&Heading_T, "Parent", &Heading_Counter},
      {&Loans_T, "Borrower_ID", &Borrower_Counter},
      {&Loans_T, "Specimen_ID", &Specimen_Counter},
      {&CD_T, "Location_ID", &Location_Counter},
  };
  for (const auto& c : counted) {
    if (!c.table->Active()) continue;
    const int col = c.table->Field_Index(c.column);
    for (std::size_t r = 0; r < c.table->Row_Count(); ++r) {
      const std::int64_t id = c.table->Int(col, r);
      if (id > *c.counter && id <= INT32_MAX) *c.counter = static_cast<std::int32_t>(id);
    }
  }
}

void TDM::Raise_Counters_From_Files() {
  // Files named after a disk id, here or moved aside: a new disk must never
  // get the id of files still on disk, or it would overwrite them.
  for (const std::string& folder : {folder_, folder_ + kOrphans_Folder + "/"}) {
    std::vector<std::string> names;
    if (!fs_.List_Folder(folder, names).Ok()) continue;
    for (const std::string& name : names) {
      CD_Counter = std::max(CD_Counter, Disk_Id_Of_File(name));
    }
  }
}

void TDM::Recompute_Group_Totals() {
  // Each group's totals cover the disks whose primary group is in its
  // subtree. A crash between saves of an older version could leave them
  // wrong for good; they are recounted from the disks and fixed.
  const int g_id = Heading_T.Field_Index("Id");
  const int g_parent = Heading_T.Field_Index("Parent");
  const int g_count = Heading_T.Field_Index("Disk_Count");
  const int g_size = Heading_T.Field_Index("Disks_Size");
  const int g_name = Heading_T.Field_Index("Name");
  std::map<std::int32_t, std::size_t> row_of;
  for (std::size_t r = 0; r < Heading_T.Row_Count(); ++r) {
    row_of.emplace(static_cast<std::int32_t>(Heading_T.Int(g_id, r)), r);
  }
  std::vector<std::int64_t> count(Heading_T.Row_Count(), 0), size(Heading_T.Row_Count(), 0);
  const int d_group = CD_T.Field_Index("Heading_ID");
  const int d_size = CD_T.Field_Index("Used_Size");
  for (std::size_t r = 0; r < CD_T.Row_Count(); ++r) {
    std::int64_t group = CD_T.Int(d_group, r);
    std::set<std::int64_t> seen;  // a parent loop in a damaged file ends the walk
    while (group > 0 && seen.insert(group).second) {
      const auto it = row_of.find(static_cast<std::int32_t>(group));
      if (it == row_of.end()) break;
      count[it->second] += 1;
      size[it->second] += CD_T.Int(d_size, r);
      group = Heading_T.Int(g_parent, it->second);
    }
  }
  bool changed = false;
  for (std::size_t r = 0; r < Heading_T.Row_Count(); ++r) {
    const std::int64_t old_count = Heading_T.Int(g_count, r);
    const std::int64_t old_size = Heading_T.Int(g_size, r);
    if (old_count == count[r] && old_size == size[r]) continue;
    notes_.push_back("group \"" + std::string(Heading_T.Text(g_name, r)) + "\" (" +
                     std::to_string(Heading_T.Int(g_id, r)) + "): totals " +
                     std::to_string(old_count) + " disks, " + std::to_string(old_size) +
                     " bytes recounted as " + std::to_string(count[r]) + " disks, " +
                     std::to_string(size[r]) + " bytes");
    // Written straight into the rows: a recount is no edit by the user and
    // keeps each group's Last_Modify.
    Heading_T.Put_Int(g_count, r, count[r]);
    Heading_T.Put_Int(g_size, r, size[r]);
    changed = true;
  }
  if (changed && !read_only_) {
    try {
      Save_Groups();
    } catch (const Error& e) {
      notes_.push_back(std::string("cannot save the recounted totals: ") + e.what());
    }
  }
}

void TDM::Move_Orphaned_Listings() {
  std::vector<std::string> names;
  if (!fs_.List_Folder(folder_, names).Ok()) return;
  std::set<std::int32_t> known;
  const int id = CD_T.Field_Index("Id");
  for (std::size_t r = 0; r < CD_T.Row_Count(); ++r) known.insert(static_cast<std::int32_t>(CD_T.Int(id, r)));
  std::sort(names.begin(), names.end());
  const std::string aside = folder_ + kOrphans_Folder + "/";
  for (const std::string& name : names) {
    const std::int32_t disk = Disk_Id_Of_File(name);
    if (disk <= 0 || known.count(disk)) continue;
    // Kept, not deleted: the files of a disk whose row was lost can still be
    // looked at or brought back by hand.
    try {
      if (!fs_.Is_Directory(aside)) fs_.Create_Directories(aside);
    } catch (const Error& e) {
      notes_.push_back(std::string("cannot move listing files of unknown disks aside: ") + e.what());
      return;
    }
    std::string target = aside + name;
    for (int n = 1; fs_.Exists(target); ++n) target = aside + name + "." + std::to_string(n);
    const Status s = fs_.Rename(folder_ + name, target);
    notes_.push_back(s.Ok() ? name + " belongs to no disk of cd.dat: moved to " + kOrphans_Folder + "/"
                            : "cannot move " + name + " aside: " + s.Text());
  }
  fs_.Sync_Directory(folder_);
}

void TDM::Rebuild_Groups_Stack() {
  Groups_Stack.clear();
  if (!Heading_T.Active()) return;
  const int id = Heading_T.Field_Index("Id");
  const int parent = Heading_T.Field_Index("Parent");
  const int name = Heading_T.Field_Index("Name");
  for (std::size_t r = 0; r < Heading_T.Row_Count(); ++r) {
    const auto g = Heading_T.Int(id, r);
    if (g < 0 || g > INT32_MAX) continue;
    auto& item = Groups_Stack[static_cast<std::int32_t>(g)];
    item.Parent = static_cast<std::int32_t>(Heading_T.Int(parent, r));
    item.Name = std::string(Heading_T.Text(name, r));
  }
}

// ---- Saves ----

void TDM::Save_Catalogue_Table(MemTable& table, const char* file) {
  if (In_Change()) {
    Require_Writable();
    if (table.Active() && std::find(dirty_.begin(), dirty_.end(), &table) == dirty_.end()) {
      dirty_.push_back(&table);
    }
    return;
  }
  if (!table.Active()) return;
  try {
    Require_Writable();
    table.Save_Table_File(Database_File(file), fs_);
  } catch (...) {
    // The change was made in memory only: the table goes back to what its
    // file holds, so that memory and file never disagree.
    const std::string path = Database_File(file);
    try {
      if (!fs_.Exists(path) || !table.Load_Table_File(path, fs_).Ok()) table.Empty_Table();
    } catch (const Error&) {
      table.Empty_Table();
    }
    if (&table == &Heading_T) Rebuild_Groups_Stack();
    throw;
  }
}

void TDM::Save_Disks() { Save_Catalogue_Table(CD_T, kFile_Disks); }

void TDM::Save_Groups() {
  Save_Catalogue_Table(Heading_T, kFile_Groups);
  Rebuild_Groups_Stack();
}

void TDM::Save_Loans() { Save_Catalogue_Table(Loans_T, kFile_Loans); }
void TDM::Save_Borrowers() { Save_Catalogue_Table(Borrower_T, kFile_Borrowers); }
void TDM::Save_Locations() { Save_Catalogue_Table(Location_T, kFile_Locations); }
void TDM::Save_Specimens() { Save_Catalogue_Table(Specimen_T, kFile_Specimens); }
void TDM::Save_Additional_Groups() { Save_Catalogue_Table(AG_T, kFile_Additional_Groups); }
void TDM::Save_Deletion_Log() { Save_Catalogue_Table(Del_Log_T, kFile_Deletion_Log); }

void TDM::Save_File(const std::string& path, std::string_view bytes) {
  Require_Writable();
  if (!In_Change()) {
    fs_.Write_File_Atomic(path, bytes);
    return;
  }
  const std::string staged = path + journal::kStaged_Suffix;
  // Recorded before the write, so that an abandoned change removes a file
  // that failed half-way too.
  auto it = std::find_if(staged_.begin(), staged_.end(),
                         [&](const Staged_File& f) { return f.target == path; });
  if (it == staged_.end()) it = staged_.insert(staged_.end(), Staged_File{path, -1, 0});
  fs_.Write_File_Synced(staged, bytes);
  it->size = static_cast<std::int64_t>(bytes.size());
  it->crc = platform::Crc32(bytes);
  // A file written in this change is not deleted by it after all.
  deletes_.erase(std::remove(deletes_.begin(), deletes_.end(), path), deletes_.end());
}

void TDM::Save_Table(const MemTable& table, const std::string& path) {
  if (!table.Active()) return;
  Save_File(path, table.Save_To_Bytes());
}

Status TDM::Delete_File(const std::string& path) {
  Require_Writable();
  if (!In_Change()) return fs_.Delete_File(path);
  if (std::find(deletes_.begin(), deletes_.end(), path) == deletes_.end()) deletes_.push_back(path);
  // A file staged earlier in the change is deleted instead of written.
  const auto it = std::find_if(staged_.begin(), staged_.end(),
                               [&](const Staged_File& f) { return f.target == path; });
  if (it != staged_.end()) {
    fs_.Delete_File(path + journal::kStaged_Suffix);
    staged_.erase(it);
  }
  return {};
}

std::string TDM::Stage_Stream(const std::string& path) {
  Require_Writable();
  if (!In_Change()) return path;  // written in place, as a building block outside a change
  if (std::none_of(staged_.begin(), staged_.end(), [&](const Staged_File& f) { return f.target == path; })) {
    staged_.push_back({path, -1, 0});
  }
  deletes_.erase(std::remove(deletes_.begin(), deletes_.end(), path), deletes_.end());
  return path + journal::kStaged_Suffix;
}

void TDM::Stream_Written(const std::string& path, std::int64_t size, std::uint32_t crc) {
  for (Staged_File& f : staged_) {
    if (f.target == path) {
      f.size = size;
      f.crc = crc;
    }
  }
}

void TDM::Note_Listing_Changed(std::int32_t disk_id) {
  if (In_Change() &&
      std::find(changed_listings_.begin(), changed_listings_.end(), disk_id) == changed_listings_.end()) {
    changed_listings_.push_back(disk_id);
  }
}

// ---- Changes ----

void TDM::Clear_Change() {
  change_depth_ = 0;
  change_failed_ = false;
  dirty_.clear();
  staged_.clear();
  deletes_.clear();
  changed_listings_.clear();
}

void TDM::Begin_Change() {
  if (change_depth_ == 0) {
    Require_Writable();
    Clear_Change();
  }
  ++change_depth_;
}

void TDM::Abandon_Change() {
  if (change_depth_ == 0) return;
  if (--change_depth_ > 0) {
    // An inner change failed: the outermost one cannot commit.
    change_failed_ = true;
    return;
  }
  for (const Staged_File& f : staged_) fs_.Delete_File(f.target + journal::kStaged_Suffix);
  const std::vector<std::int32_t> listings = changed_listings_;
  Clear_Change();
  // The tables in memory may hold any part of the change: they are read
  // back as the files hold them. Counters are only ever raised, so ids the
  // abandoned change used are not given again.
  const bool was_read_only = read_only_;
  const std::int32_t counters[] = {CD_Counter,       Heading_Counter, Loans_Counter,
                                   Borrower_Counter, Location_Counter, Specimen_Counter,
                                   AG_Counter,       Del_Log_Counter};
  Read_Tables({}, {});
  CD_Counter = counters[0];
  Heading_Counter = counters[1];
  Loans_Counter = counters[2];
  Borrower_Counter = counters[3];
  Location_Counter = counters[4];
  Specimen_Counter = counters[5];
  AG_Counter = counters[6];
  Del_Log_Counter = counters[7];
  Raise_Counters_From_Rows();
  if (was_read_only) read_only_ = true;
  for (Listing_Cache* cache : listing_caches_) {
    for (const std::int32_t id : listings) cache->Release_Listing(id);
  }
}

TDM::~TDM() {
  for (Listing_Cache* cache : listing_caches_) cache->Catalogue_Gone();
}

void TDM::Add_Listing_Cache(Listing_Cache* cache) { listing_caches_.push_back(cache); }

void TDM::Remove_Listing_Cache(Listing_Cache* cache) {
  std::erase(listing_caches_, cache);
}

std::vector<std::string> TDM::Commit_Change() {
  if (change_depth_ == 0) return {};
  if (change_depth_ > 1) {
    --change_depth_;
    return {};
  }
  if (change_failed_) {
    Abandon_Change();
    throw Error(Error::Kind::Io, "The change was not saved: a part of it failed");
  }
  try {
    // Streams that were never written (a scan that stored no body) are no
    // part of the change.
    staged_.erase(std::remove_if(staged_.begin(), staged_.end(),
                                 [&](const Staged_File& f) {
                                   return f.size < 0 && !fs_.Exists(f.target + journal::kStaged_Suffix);
                                 }),
                  staged_.end());
    for (const Staged_File& f : staged_) {
      if (f.size < 0) throw Error(Error::Kind::Io, "\"" + f.target + "\" was not finished");
    }
    struct Table_Save {
      const MemTable* table;
      std::string path;
    };
    std::vector<Table_Save> tables;
    for (const Table_File& f : Table_Files()) {
      if (std::find(dirty_.begin(), dirty_.end(), f.table) != dirty_.end()) {
        tables.push_back({f.table, Database_File(f.file)});
      }
    }
    if (tables.size() + staged_.size() + deletes_.size() == 0) {
      Clear_Change();
      return {};
    }
    if (tables.size() == 1 && staged_.empty() && deletes_.empty()) {
      // One file: its atomic write is the whole change.
      tables.front().table->Save_Table_File(tables.front().path, fs_);
      Clear_Change();
      return {};
    }
    for (const Table_Save& t : tables) {
      const std::string bytes = t.table->Save_To_Bytes();
      staged_.push_back({t.path, -1, 0});
      fs_.Write_File_Synced(t.path + journal::kStaged_Suffix, bytes);
      staged_.back().size = static_cast<std::int64_t>(bytes.size());
      staged_.back().crc = platform::Crc32(bytes);
    }
    std::vector<journal::Entry> entries;
    for (const Staged_File& f : staged_) {
      entries.push_back({journal::Entry::Kind::Replace, platform::Name_Of(f.target), f.size, f.crc});
    }
    for (const std::string& d : deletes_) {
      entries.push_back({journal::Entry::Kind::Delete, platform::Name_Of(d), 0, 0});
    }
    // The commit point.
    fs_.Write_File_Atomic(Database_File(journal::kJournal_Name), journal::Encode(entries));
  } catch (...) {
    Abandon_Change();
    throw;
  }

  // Committed: what is left only finishes it, and the next open would do
  // the same from the journal. A failure here keeps the tables in memory as
  // the change left them, and nothing more is written until the catalogue
  // is opened again.
  std::string failure;
  for (const Staged_File& f : staged_) {
    const Status s = fs_.Replace_With(f.target + journal::kStaged_Suffix, f.target);
    if (!s.Ok()) {
      failure = "renaming " + platform::Name_Of(f.target) + journal::kStaged_Suffix + ": " + s.Text();
      break;
    }
  }
  std::vector<std::string> undeleted;
  if (failure.empty()) {
    for (const std::string& d : deletes_) {
      const Status s = fs_.Delete_File(d);
      if (!s.Ok()) undeleted.push_back(platform::Name_Of(d) + " (" + s.Text() + ")");
    }
    Status s = fs_.Sync_Directory(folder_);
    if (s.Ok()) s = fs_.Delete_File(Database_File(journal::kJournal_Name));
    if (s.Ok()) s = fs_.Sync_Directory(folder_);
    if (!s.Ok()) failure = "removing " + std::string(journal::kJournal_Name) + ": " + s.Text();
  }
  const std::vector<std::int32_t> listings = changed_listings_;
  Clear_Change();
  if (!failure.empty()) {
    read_only_ = true;
    read_only_reason_ = "a saved change could not be finished (" + failure +
                        "); it is finished when the catalogue is opened again";
    throw Error(Error::Kind::Io, "The change was saved but could not be finished: " + failure +
                                     ". It is finished when the catalogue is opened again.");
  }
  // The change stands; a file left behind belongs to no disk and is moved
  // aside at the next open.
  if (Listings_Committed && !listings.empty()) Listings_Committed(listings);
  return undeleted;
}

}  // namespace tessary::catalogue
