// The database folder: file names, the open sequence with its version test,
// and one save per table. Every save writes the whole table atomically.

#include <algorithm>

#include "core/base/error.h"
#include "core/base/version.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/table_file_format.h"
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

std::string Version_Major_Character() { return std::to_string(kVersion_Major).substr(0, 1); }

}  // namespace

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
  try {
    if (!fs_.Is_Directory(folder_)) fs_.Create_Directories(folder_);
    return true;
  } catch (const Error&) {
    prompter_.Show_Warning({"err_Cant_Write_On_Disk", texts_.Text("cap_Error"),
                            texts_.Text("err_Cant_Write_On_Disk"), true});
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

bool TDM::Report_Open_Failure(Open_Status status) {
  if (status == Open_Status::Opened) return false;
  const char* key = status == Open_Status::Path_Failure ? "database_path" : "err_Diff_Base_Version";
  return prompter_.Ask_Yes_No({key, texts_.Text("cap_Confirm_Caption"), Open_Failure_Text(status), true});
}

bool TDM::Ensure_Version_Mark() {
  const std::string path = Database_File(kFile_Version);
  try {
    if (!fs_.Exists(path)) {
      V_T.Close();
      V_T.Open();
      V_T.Append();
      V_T.FieldByName("Vmj").SetString(Version_Major_Character());
      V_T.Post();
      V_T.Save_Table_File(path, fs_);
    }
    if (!V_T.Load_Table_File(path, fs_)) {
      throw Error(Error::Kind::Io, "Cannot read \"" + path + "\"");
    }
    return true;
  } catch (const Error&) {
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

Open_Status TDM::Open_Catalogue() {
  namespace tf = table_file;
  last_open_error_.clear();
  Open_All_Tables();

  // Version mark; a bad "v.dat" simply fails the test below.
  const std::string v_path = Database_File(kFile_Version);
  if (fs_.Exists(v_path)) {
    try {
      V_T.Load_Table_File(v_path, fs_);
    } catch (const Error&) {
    }
  }
  bool version_ok = false;
  if (V_T.RecordCount() > 0) {
    V_T.First();
    version_ok = V_T.FieldByName("Vmj").AsString() == Version_Major_Character();
  }

  // Format test: "cd.dat", when present, must begin as every file this
  // program writes does.
  const std::string cd_path = Database_File(kFile_Disks);
  if (fs_.Exists(cd_path)) {
    std::string head;
    const auto r = fs_.Read_Prefix(cd_path, tf::kHeader_Prefix_Size, head);
    if (r == platform::Io_Result::Access_Denied) return Open_Status::Path_Failure;
    if (r != platform::Io_Result::Ok || head != std::string_view(tf::kHeader_Prefix, tf::kHeader_Prefix_Size)) {
      return Open_Status::Version_Failure;
    }
  }
  if (!version_ok) return Open_Status::Version_Failure;

  struct Table_File {
    MemTable* table;
    const char* file;
    std::int32_t* counter;
  };
  const Table_File files[] = {
      {&Heading_T, kFile_Groups, &Heading_Counter},
      {&CD_T, kFile_Disks, &CD_Counter},
      {&Loans_T, kFile_Loans, &Loans_Counter},
      {&Borrower_T, kFile_Borrowers, &Borrower_Counter},
      {&Location_T, kFile_Locations, &Location_Counter},
      {&Specimen_T, kFile_Specimens, &Specimen_Counter},
      {&AG_T, kFile_Additional_Groups, &AG_Counter},
      {&Del_Log_T, kFile_Deletion_Log, &Del_Log_Counter},
  };
  try {
    for (const auto& f : files) {
      const std::string path = Database_File(f.file);
      if (!fs_.Exists(path)) {
        *f.counter = 0;
        continue;
      }
      try {
        f.table->Load_Table_File(path, fs_);
      } catch (const Error& e) {
        // Keep the unreadable file aside: the table now holds nothing of it,
        // and the next save of that table would otherwise replace it.
        std::string bytes;
        if (fs_.Read_File(path, bytes) == platform::Io_Result::Ok) {
          try {
            fs_.Write_File_Atomic(path + ".unreadable", bytes);
          } catch (const Error&) {
          }
        }
        throw Error(e.kind(), std::string(e.what()) + " (" + path + ")");
      }
      if (f.table == &Heading_T) Rebuild_Groups_Stack();
    }
    Raise_Counters_From_Rows();
  } catch (const Error& e) {
    // The remaining files are not read. The counters start again from the
    // rows that were read, so no new id collides with one still present.
    last_open_error_ = e.what();
    CD_Counter = Heading_Counter = Loans_Counter = Borrower_Counter = 0;
    Location_Counter = Specimen_Counter = AG_Counter = Del_Log_Counter = 0;
    Raise_Counters_From_Rows();
    prompter_.Show_Error({"open_error", texts_.Text("cap_Error"), last_open_error_, true});
  }

  if (Heading_T.RecordCount() == 0) {
    try {
      Heading_T.Append();
      Heading_T.FieldByName("Name").SetString(texts_.Text("cap_New_Folder_Name"));
      Heading_T.Post();
      Save_Groups();
      Save_Disks();
    } catch (const Error&) {
      return Open_Status::Path_Failure;
    }
  }
  return Open_Status::Opened;
}

void TDM::Raise_Counters_From_Rows() {
  struct Counted {
    MemTable* table;
    const char* column;
    std::int32_t* counter;
  };
  const Counted counted[] = {
      {&CD_T, "Id", &CD_Counter},           {&Heading_T, "Id", &Heading_Counter},
      {&Loans_T, "ID", &Loans_Counter},     {&Borrower_T, "ID", &Borrower_Counter},
      {&Location_T, "ID", &Location_Counter}, {&Specimen_T, "ID", &Specimen_Counter},
      {&AG_T, "Id", &AG_Counter},           {&Del_Log_T, "ID", &Del_Log_Counter},
  };
  for (const auto& c : counted) {
    const int col = c.table->Field_Index(c.column);
    for (std::size_t r = 0; r < c.table->Row_Count(); ++r) {
      const auto id = static_cast<std::int32_t>(c.table->Int(col, r));
      if (id > *c.counter) *c.counter = id;
    }
  }
}

void TDM::Rebuild_Groups_Stack() {
  Groups_Stack.clear();
  if (!Heading_T.Active()) return;
  const int id = Heading_T.Field_Index("Id");
  const int parent = Heading_T.Field_Index("Parent");
  const int name = Heading_T.Field_Index("Name");
  std::int32_t max_id = -1;
  for (std::size_t r = 0; r < Heading_T.Row_Count(); ++r) {
    max_id = std::max(max_id, static_cast<std::int32_t>(Heading_T.Int(id, r)));
  }
  if (max_id < 0) return;
  Groups_Stack.resize(static_cast<std::size_t>(max_id) + 1);
  for (std::size_t r = 0; r < Heading_T.Row_Count(); ++r) {
    const auto g = Heading_T.Int(id, r);
    if (g < 0) continue;
    auto& item = Groups_Stack[static_cast<std::size_t>(g)];
    item.Parent = static_cast<std::int32_t>(Heading_T.Int(parent, r));
    item.Name = std::string(Heading_T.Text(name, r));
  }
}

void TDM::Save_Disks() { CD_T.Save_Table_File(Database_File(kFile_Disks), fs_); }

void TDM::Save_Groups() {
  Heading_T.Save_Table_File(Database_File(kFile_Groups), fs_);
  Rebuild_Groups_Stack();
}

void TDM::Save_Loans() { Loans_T.Save_Table_File(Database_File(kFile_Loans), fs_); }
void TDM::Save_Borrowers() { Borrower_T.Save_Table_File(Database_File(kFile_Borrowers), fs_); }
void TDM::Save_Locations() { Location_T.Save_Table_File(Database_File(kFile_Locations), fs_); }
void TDM::Save_Specimens() { Specimen_T.Save_Table_File(Database_File(kFile_Specimens), fs_); }
void TDM::Save_Additional_Groups() {
  AG_T.Save_Table_File(Database_File(kFile_Additional_Groups), fs_);
}
void TDM::Save_Deletion_Log() { Del_Log_T.Save_Table_File(Database_File(kFile_Deletion_Log), fs_); }

}  // namespace tessary::catalogue
