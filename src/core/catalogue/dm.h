#pragma once

// The catalogue data module: the catalogue tables, their id counters and
// hooks, the lookups by id, and the database folder's open and save steps
// (database.cpp). One TDM exists per open catalogue; it is created at start-up
// and passed to whoever needs it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/mem_table.h"

namespace tessary::platform {
class Clock;
class File_System;
}  // namespace tessary::platform

namespace tessary::catalogue {

// ---- Records carried by value between the catalogue, dialogs and scanner ----

struct TSpecimen {
  std::int32_t ID = 0;  // 0: not yet stored
  std::string Specimen_Code;
};
using TSpecimens = std::vector<TSpecimen>;
using TAdditional_Groups = std::vector<std::int32_t>;

inline constexpr std::size_t kMax_Volume_Label = 20;
inline constexpr std::size_t kMax_File_System = 5;

struct T_Disk_Params {
  std::string Volume_Label;  // at most 20 bytes
  std::string Name;
  std::string Path;  // root of the drive to scan
  std::int32_t Heading_ID = 0;
  std::int32_t CD_SN = 0;
  std::string File_System;  // at most 5 bytes
  std::string Descript;
  Stamp Loading_Date = 0;
  std::int64_t Disk_Size = 0;
  std::int64_t Free_Space = 0;
  std::int64_t PreSize = 0;
  std::int32_t CDType = 0;
  std::int32_t Disk_ID = 0;
  std::int32_t Folders_Count = 0;
  std::int32_t DriveL = 0;
  std::string Cover_Image_File;
  std::int32_t Location_ID = 0;
  std::uint8_t Adding_Mode = 0;
  std::string Barcode;
  double Price = -1;  // negative: no price
  std::int64_t CDDB_ID = 0;
  std::int32_t Track_Count = 0;
  TSpecimens Specimens;
  TAdditional_Groups Additional_Groups;
  std::string Selected_Folder;
  std::string Code;
};

struct THeading_Info {
  std::string Name;
  Stamp Create_Date = 0;
  std::int32_t Disk_Count = 0;
  std::int64_t Disks_Size = 0;
};

struct TGroups_Stack_Item {
  std::int32_t Parent = 0;
  std::string Name;
};
// Indexed by group id; slots of ids that name no group hold 0 and "".
using TGroups_Stack = std::vector<TGroups_Stack_Item>;

// Kinds of the deletion log and the two-letter code each well-formed GID carries.
enum class Gid_Kind : int { Location = 0, Group = 1, Disk = 2, Additional_Group = 3, Borrower = 4, Loan = 5 };
bool Is_Well_Formed_Gid(std::string_view gid, Gid_Kind kind);

// Digits only, else empty.
std::string Barcode_Text(std::string_view stored);

// The database folder for a `Database_Path` setting: the setting with "/"
// appended when missing, or `default_folder` when the setting is empty.
std::string Database_Folder_From_Setting(std::string_view setting, std::string_view default_folder);

// Outcome of opening the catalogue.
enum class Open_Status {
  Opened,
  Path_Failure,     // the folder or "cd.dat" cannot be accessed
  Version_Failure,  // another program version made the database
};

class TDM {
 public:
  TDM(std::string database_folder, const Texts& texts, Prompter& prompter,
      platform::File_System& fs, const platform::Clock& clock);
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // ---- Tables ----
  MemTable Heading_T;
  MemTable CD_T;
  MemTable Loans_T;
  MemTable Borrower_T;
  MemTable Location_T;
  MemTable Specimen_T;
  MemTable AG_T;
  MemTable Del_Log_T;
  MemTable V_T;
  // Scratch tables for sorting rows for display; never saved.
  MemTable Sort_Groups_dxMemData;
  MemTable Sort_Disks_dxMemData;
  MemTable Sort_Folders_dxMemData;
  MemTable Sort_Files_dxMemData;
  MemTable Sort_Searc_Res_T;

  // ---- Id counters ----
  std::int32_t CD_Counter = 0;
  std::int32_t Heading_Counter = 0;
  std::int32_t Loans_Counter = 0;
  std::int32_t Borrower_Counter = 0;
  std::int32_t Location_Counter = 0;
  std::int32_t Specimen_Counter = 0;
  std::int32_t AG_Counter = 0;
  std::int32_t Del_Log_Counter = 0;

  TGroups_Stack Groups_Stack;

  // Columns left out of grids and table exports, per table name.
  static bool Is_Hidden_Column(std::string_view table, std::string_view column);

  // ---- Database folder ----
  // The folder, always ending in "/".
  const std::string& Database_Folder() const { return folder_; }
  std::string Database_File(std::string_view name) const;
  std::string Listing_File(std::string_view prefix, std::int32_t disk_id) const;
  // True when the file does not exist or was deleted.
  bool Delete_If_Exists(const std::string& path) const;
  // The archive restore's work folders: the folder without its final "/"
  // followed by "Temp" and "Temp1".
  std::string Archive_Work_Folder(bool second) const;

  // Creates the database folder when missing. On failure shows
  // err_Cant_Write_On_Disk and returns false (the program then ends).
  bool Prepare_Database_Folder();
  // Writes "v.dat" when missing and reads it back. On failure shows the
  // database path question and returns false (the program then ends).
  bool Ensure_Version_Mark();
  // Opens the catalogue: the version test, every table, the counters, the
  // default group. Does not talk to the user; see Report_Open_Failure.
  Open_Status Open_Catalogue();
  // Shows the question that goes with a failed open; returns the answer
  // (yes: open the options dialog, or the converter page).
  bool Report_Open_Failure(Open_Status status);
  // The message of a failed open, for front ends without questions.
  std::string Open_Failure_Text(Open_Status status) const;
  // The address shown with the version message.
  std::string Converter_Url = "https://tessary.org/convert";

  // The rows a failed open left, if any (the reason, for the error log).
  const std::string& Last_Open_Error() const { return last_open_error_; }

  // ---- Saves, one per table; errors are thrown (tessary::Error) ----
  void Save_Disks();
  void Save_Groups();  // also rebuilds Groups_Stack
  void Save_Loans();
  void Save_Borrowers();
  void Save_Locations();
  void Save_Specimens();
  void Save_Additional_Groups();
  void Save_Deletion_Log();
  void Rebuild_Groups_Stack();

  // ---- Lookups (leave the table's cursor on the found row) ----
  bool Get_Disk_Params(std::int32_t disk_id, T_Disk_Params& out);
  bool Get_Heading_Info(std::int32_t group_id, THeading_Info& out);
  std::string Get_Heading_Name(std::int32_t group_id);
  std::string Get_Disk_Name(std::int32_t disk_id);
  std::string Get_Disk_Code(std::int32_t disk_id);
  bool Disk_Has_Tags(std::int32_t disk_id);
  bool Disk_Has_Bodies(std::int32_t disk_id);
  std::int32_t Get_Disk_Group(std::int32_t disk_id);  // -1 when no such disk
  TSpecimens Get_Specimens(std::int32_t disk_id);
  std::string Get_Specimen_Codes(std::int32_t disk_id);
  std::string Get_Specimen_Code(std::int32_t specimen_id);
  TAdditional_Groups Get_Additional_Groups(std::int32_t disk_id);
  bool Locate_Disk(std::int32_t disk_id);
  bool Locate_Group(std::int32_t group_id);

  // Services the catalogue operations share.
  const Texts& texts() const { return texts_; }
  Prompter& prompter() const { return prompter_; }
  platform::File_System& file_system() const { return fs_; }
  const platform::Clock& clock() const { return clock_; }
  Stamp Now() const;

 private:
  void Install_Hooks();
  void Open_All_Tables();
  void Raise_Counters_From_Rows();
  void Log_Deletion(MemTable& table, Gid_Kind kind);
  std::string Database_Path_Message() const;

  std::string folder_;
  const Texts& texts_;
  Prompter& prompter_;
  platform::File_System& fs_;
  const platform::Clock& clock_;
  std::string last_open_error_;
};

}  // namespace tessary::catalogue
