// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue data module: the catalogue tables, their id counters and
// hooks, the lookups by id, and the database folder's open and save steps
// (database.cpp). One TDM exists per open catalogue; it is created at start-up
// and passed to whoever needs it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/prompter.h"
#include "core/base/status.h"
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
// By group id. A map, not a vector indexed by id: a group file may hold any
// id up to 2^31 - 1, and a vector of that many slots would not fit memory.
using TGroups_Stack = std::map<std::int32_t, TGroups_Stack_Item>;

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

// How the catalogue is opened. A catalogue opened for writing finishes an
// interrupted change and repairs what the open can repair safely (group
// totals, stray files); one opened for reading changes no file (a catalogue
// on a read-only medium, a second reader).
enum class Open_Intent { Write, Read };

// A catalogue file that was not read whole: the catalogue then opens
// read-only, so that nothing it lost is written over.
struct Catalogue_Damage {
  std::string file;     // "cd.dat"
  std::string problem;  // "cut short: 37 bytes after row 12 dropped (@ 0x1f3)"
  std::string Text() const { return file + ": " + problem; }
};

class Listing_Cache;

// Column indexes of the catalogue tables, resolved once when the data module
// is made (as a listing's are): code names a column by member, so a wrong
// name fails to compile, and no lookup by text runs on a hot path.
struct Heading_Columns {
  int Id, Name, Create_Date, Disk_Count, Disks_Size, Parent, Descript, Last_Modify, GID;
};
struct CD_Columns {
  int Id, Volume_Label, Name, Heading_ID, CD_SN, File_System, Descript, Loading_Date, Used_Size,
      Free_Space, FoldersCount, CDType, HaveTags, DriveL, HaveBodies, Last_Modify, Cover_Image_FN,
      Location_ID, Adding_Mode, Barcode, Price, CDDB_ID, Track_Count, PreSize, Code, CodeFlag, GID;
};
struct Loans_Columns {
  int ID, CD_ID, Loan_Type, Borrower_ID, Date_Start, Date_Max_Return, Date_Complete, Comment,
      Specimen_ID, Last_Modify, GID;
};
// Borrower_T and Location_T.
struct Named_Columns {
  int ID, Name, Last_Modify, GID;
};
struct Specimen_Columns {
  int ID, ID_Disk, Specimen_Code;
};
struct AG_Columns {
  int Id, Group_Id, Disk_Id, Last_Modify, GID;
};

class TDM {
 public:
  TDM(std::string database_folder, const Texts& texts, Prompter& prompter,
      platform::File_System& fs, const platform::Clock& clock);
  ~TDM();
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
  const Heading_Columns heading_col;
  const CD_Columns cd_col;
  const Loans_Columns loans_col;
  const Named_Columns borrower_col;
  const Named_Columns location_col;
  const Specimen_Columns specimen_col;
  const AG_Columns ag_col;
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
  // The work folders of earlier versions' restores: the folder without its
  // final "/" followed by "Temp" and "Temp1". A restore now works in a
  // folder of a name no one else holds (restore_folders.h).
  std::string Archive_Work_Folder(bool second) const;

  // Finishes a restore from an archive that was interrupted (see
  // restore_folders.h), telling the user what was done, then creates the
  // database folder when missing. On failure shows err_Cant_Write_On_Disk
  // and returns false (the program then ends).
  bool Prepare_Database_Folder();
  // Writes "v.dat" when missing and reads it back. On failure shows the
  // database path question and returns false (the program then ends). A
  // "v.dat" that is there but cannot be read is left to Open_Catalogue.
  bool Ensure_Version_Mark();
  // Why the last Ensure_Version_Mark could not write the mark ("" when it
  // could).
  const std::string& Version_Mark_Write_Error() const { return version_mark_write_error_; }
  // Writes "v.dat" anew (atomically) with this program's version mark.
  void Write_Version_Mark();
  // Set by Open_Catalogue when "v.dat" is there but gave no whole version
  // mark (empty, cut short, unreadable): what is wrong with it ("holds no
  // version mark"). The mark is then ignored and the format test of "cd.dat"
  // alone decides; a repair writes it again. Empty when it was read whole.
  const std::string& Version_Mark_Problem() const { return version_mark_problem_; }
  // The same without the advice: what is wrong with "v.dat" ("is empty",
  // "\"/…/v.dat\" is a FIFO, not a regular file: it is not read").
  const std::string& Version_Mark_Reason() const { return version_mark_reason_; }
  // Opens the catalogue: an interrupted change is finished (or, for reading,
  // read as committed), the version test, every table read on its own, the
  // counters kept above every id any file still uses, the default group for
  // a new catalogue, group totals checked against the disks and listing
  // files of unknown disks moved aside. A table that was not read whole
  // makes the catalogue read-only (see Damage). Does not talk to the user;
  // see Report_Open_Failure, Open_Notes.
  Open_Status Open_Catalogue(Open_Intent intent = Open_Intent::Write);
  // Shows the question that goes with a failed open; returns the answer
  // (yes: open the options dialog, or the converter page).
  // `detail` (when given) goes before the question: what failed.
  bool Report_Open_Failure(Open_Status status, const std::string& detail = {});
  // The message of a failed open, for front ends without questions.
  std::string Open_Failure_Text(Open_Status status) const;
  // The address shown with the version message.
  std::string Converter_Url = "https://tessary.org/convert";

  // ---- State after the open ----
  // True when no file may be written: the catalogue is damaged, was opened
  // for reading, or an interrupted change could not be finished.
  bool Read_Only() const { return read_only_; }
  // Why, in one line; empty when writable.
  std::string Read_Only_Reason() const;
  // The files that were not read whole.
  const std::vector<Catalogue_Damage>& Damage() const { return damage_; }
  // What the open did or found that the user may want to know (finished
  // changes, recomputed totals, files moved aside), for the error log.
  const std::vector<std::string>& Open_Notes() const { return notes_; }
  // Folder (inside the database folder) that listing files of unknown disks
  // are moved to.
  static constexpr const char* kOrphans_Folder = "orphaned";

  // ---- Changes of several files ----
  // Between Begin_Change and Commit_Change, table saves only mark their
  // table, listing files are written as "<name>.new" and deletions are
  // recorded. Commit_Change writes the changed tables the same way, then
  // the journal (the commit point), then renames and deletes, so that a
  // crash or a failed write at any step leaves the catalogue either as it
  // was or as the change left it. Changes nest: only the outermost commits.
  // Abandon_Change (or a failed commit) removes the staged files and reads
  // every table back from its file. Use Catalogue_Change, not these.
  void Begin_Change();
  // Returns the files a committed change could not delete (name and why);
  // they belong to no disk any more and are moved aside at the next open.
  std::vector<std::string> Commit_Change();
  void Abandon_Change();
  bool In_Change() const { return change_depth_ > 0; }
  // Writes a whole file of the catalogue (a listing table): staged inside a
  // change, atomically outside one. Throws when the catalogue is read-only.
  void Save_File(const std::string& path, std::string_view bytes);
  void Save_Table(const MemTable& table, const std::string& path);
  // Deletes a file of the catalogue: after the commit inside a change, at
  // once outside one. The status of an immediate delete.
  Status Delete_File(const std::string& path);
  // A file written piece by piece inside the current change (the body
  // store): returns the path to write it at ("<path>.new"; outside a change
  // `path` itself); Stream_Written
  // gives its size and CRC-32 once it is closed. When it is never written
  // it is left out of the change.
  std::string Stage_Stream(const std::string& path);
  void Stream_Written(const std::string& path, std::int64_t size, std::uint32_t crc);
  // Listings whose tables were changed in memory by the current change; an
  // abandoned change makes every listing cache over this catalogue forget
  // them.
  void Note_Listing_Changed(std::int32_t disk_id);
  // The listing caches over this catalogue. A cache adds itself when it is
  // made and takes itself out when it goes, in any order; a catalogue that
  // goes first tells the caches still there.
  void Add_Listing_Cache(Listing_Cache* cache);
  void Remove_Listing_Cache(Listing_Cache* cache);
  bool Has_Listing_Cache() const { return !listing_caches_.empty(); }
  // Called once a change that changed listings has been committed, with the
  // disks whose listings it changed (what is derived from a listing, such as
  // its name index, is brought up to date here). It must not throw.
  std::function<void(const std::vector<std::int32_t>& disk_ids)> Listings_Committed;
  // Throws tessary::Error when no file may be written (the reason).
  void Require_Writable() const;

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
  struct Table_File;
  struct Staged_File {
    std::string target;  // full path
    std::int64_t size = -1;  // -1: a stream not (yet) written
    std::uint32_t crc = 0;
  };

  void Install_Hooks();
  void Open_All_Tables();
  std::vector<Table_File> Table_Files();
  void Read_Tables(const std::vector<std::pair<std::string, std::string>>& read_instead,
                   const std::vector<std::string>& read_as_deleted);
  void Raise_Counters_From_Rows();
  void Raise_Counters_From_Files();
  void Recompute_Group_Totals();
  void Move_Orphaned_Listings();
  void Shorten_Cover_Names();
  void Save_Catalogue_Table(MemTable& table, const char* file);
  void Log_Deletion(MemTable& table, Gid_Kind kind);
  std::string Database_Path_Message() const;
  void Clear_Change();

  std::string folder_;
  const Texts& texts_;
  Prompter& prompter_;
  platform::File_System& fs_;
  const platform::Clock& clock_;

  bool read_only_ = false;
  std::string version_mark_problem_;
  std::string version_mark_reason_;
  std::string version_mark_write_error_;
  std::string read_only_reason_;
  std::vector<Catalogue_Damage> damage_;
  std::vector<std::string> notes_;
  // What Prepare_Database_Folder did, for the next open's notes.
  std::vector<std::string> prepare_notes_;

  int change_depth_ = 0;
  bool change_failed_ = false;
  std::vector<const MemTable*> dirty_;
  std::vector<Staged_File> staged_;
  std::vector<std::string> deletes_;
  std::vector<std::int32_t> changed_listings_;
  std::vector<Listing_Cache*> listing_caches_;
};

// One change of several catalogue files, committed by Commit() and
// abandoned when it goes out of scope without it (an exception, a cancel).
class Catalogue_Change {
 public:
  explicit Catalogue_Change(TDM& dm) : dm_(dm) { dm_.Begin_Change(); }
  ~Catalogue_Change() {
    if (!done_) dm_.Abandon_Change();
  }
  Catalogue_Change(const Catalogue_Change&) = delete;
  Catalogue_Change& operator=(const Catalogue_Change&) = delete;
  std::vector<std::string> Commit() {
    done_ = true;
    return dm_.Commit_Change();
  }

 private:
  TDM& dm_;
  bool done_ = false;
};

}  // namespace tessary::catalogue
