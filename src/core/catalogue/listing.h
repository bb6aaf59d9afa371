// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Per-disk listings: the folders, files and tags of one catalogued disk, read
// on demand from "folders_" n ".dat", "files_" n ".dat" and "tags_" n ".dat"
// and kept in one listing cache until released.
//
// Row order: in every saved listing all folders with the same Parent_ID are
// consecutive and so are all files with the same Folder_ID, each group in the
// reverse of the order the scan met its rows. Folder contents are read by one
// lookup and a forward walk over that order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/expected.h"
#include "core/catalogue/body_store.h"
#include "core/catalogue/mem_table.h"

namespace tessary::catalogue {

class TDM;

// Tag types and their bit in Files_T.UF.
inline constexpr int kTag_Alt_Name = 0;    // alternative name of the entry
inline constexpr int kTag_Media_Info = 1;  // "display-n-n-n" media information
inline constexpr std::int64_t Tag_Mask(int tag_type) { return std::int64_t{1} << tag_type; }

// Virt values of listing rows.
inline constexpr int kVirt_Archive_Folder = 2;
inline constexpr int kVirt_Archive_File = 3;

// A folder of the path cache; its name is in the cache's one text buffer.
struct TFolder_Path_Cell {
  std::int32_t ID = 0;
  std::int32_t Parent_ID = 0;
  std::uint32_t Name_At = 0;
  std::uint32_t Name_Size = 0;
};

struct TFolderPath {
  std::int32_t Tag = 0;  // left alone by the path operations; the search's go-to uses it
  std::int32_t Disk_Id = 0;
  std::vector<std::int32_t> Chain;  // the folder, its parent, ... ending with 0
  std::string Text;                 // "/A/B"; the root folder gives ""
};

struct TTag_Info {
  std::int32_t Disk_Id = 0;
  std::int32_t Entry_Id = 0;
  std::uint8_t Is_Folder = 0;
  std::uint8_t Tag_Type = 0;
  std::string Value;
};

// Rows of one folder's contents: [begin, end) row ranges of Folders_T and Files_T.
struct Folder_Rows {
  std::size_t folders_begin = 0, folders_end = 0;
  std::size_t files_begin = 0, files_end = 0;
};

struct Folder_Info_Result {
  Stamp Folder_Date = 0;
  std::int64_t Size = 0;
  std::int32_t Sub_Folders = 0;
  std::int32_t Sub_Files = 0;
};

// Column indexes of the listing tables, resolved once.
struct Folder_Columns {
  int ID, Parent_ID, Folder_Name, Attr, Folder_Date, Size, Sub_Folders, Sub_Files, Virt;
};
struct File_Columns {
  int ID, Folder_ID, Name, Size, File_Date, Attr, UF, Id_in_FS, CRC32, Virt;
};
struct Tag_Columns {
  int Id, Id_Parent, Folder, TagType, Value_Str;
};

std::vector<Field_Def> Folders_T_Columns();
std::vector<Field_Def> Files_T_Columns();
std::vector<Field_Def> Tags_T_Columns();

// One disk's listing.
class TDm_Disk {
 public:
  explicit TDm_Disk(std::int32_t disk_id);
  TDm_Disk(const TDm_Disk&) = delete;
  TDm_Disk& operator=(const TDm_Disk&) = delete;

  std::int32_t Disk_Id() const { return disk_id_; }

  MemTable Folders_T;
  MemTable Files_T;
  MemTable Tags_T;
  const Folder_Columns fo;
  const File_Columns fi;
  const Tag_Columns tg;

  std::int32_t File_Counter = 0;
  std::int32_t Folder_Counter = 0;
  std::int32_t Tag_Counter = 0;

  Body_Store Bodies;

  // A search's listing: its files table holds only the rows the search
  // kept (or none). It is never handed out by the cache and never saved.
  bool Partial = false;
  // What reading its files left unread ("files_12.dat: cut short: ..."); a
  // damaged listing is shown as far as it was read but never saved.
  std::string Damage;
  // The tables whose rows of one folder were stored apart ("folders_12.dat",
  // "files_12.dat"), which no file this program writes does: the listing
  // cache put them together when it read the listing, so that every view
  // shows the whole folder. Empty when the rows were in order.
  std::vector<std::string> Regrouped;

  // ---- Queries ----
  // The rows of a folder's contents (0 = the drive root).
  Folder_Rows List_Folder(std::int32_t folder_id);
  bool Folder_Info(std::int32_t folder_id, Folder_Info_Result& out);
  TFolderPath Folder_Path(std::int32_t folder_id) const;
  // The path of the folder holding the file; false when the file is unknown.
  bool File_Path(std::int32_t file_id, TFolderPath& out);
  // Row of a file or folder by id; -1 when absent.
  std::ptrdiff_t File_Row(std::int32_t file_id);
  std::ptrdiff_t Folder_Row(std::int32_t folder_id);
  // The value of a tag; nothing when there is none.
  std::optional<std::string> Get_Tag(const TTag_Info& info);

  // ---- Building (scanner) ----
  // Appends rows with the next ids from the counters; returns the row index.
  std::size_t Append_Folder_Row(std::int32_t parent_id);
  std::size_t Append_File_Row(std::int32_t folder_id);
  // Puts the rows in the saved listing order: grouped by parent id
  // (ascending), each group in the reverse of the order the rows were added.
  void Order_Rows_For_Saving();
  // Puts the rows of each folder together where they are stored apart,
  // each folder's rows keeping their order; the rows of a listing already
  // in the saved order do not move. Returns the tables that changed (their
  // file names), in one pass over each table when nothing is to move.
  std::vector<std::string> Keep_Folder_Rows_Together();

  // The path cache, rebuilt after the folders are read.
  void Build_Path_Cache();
  const std::vector<TFolder_Path_Cell>& Path_Cache() const { return path_cache_; }

 private:
  std::int32_t disk_id_;
  // The cell of a folder id; nullptr when no folder has it.
  const TFolder_Path_Cell* Path_Cell(std::int32_t folder_id) const;

  std::vector<TFolder_Path_Cell> path_cache_;
  std::string path_names_;  // every cell's name, one after the other
  // Folder id -> cell + 1 (0: none) when the ids are dense, as the ones
  // this program gives are; otherwise the map.
  std::vector<std::uint32_t> path_slots_;
  std::unordered_map<std::int32_t, std::uint32_t> path_index_;
};

// Results of Delete_Listing_Files.
inline constexpr int kDelete_Body_Store_Failed = 0;
inline constexpr int kDelete_Later_File_Failed = 1;
inline constexpr int kDelete_All_Gone = 2;

// A listing for a search, read from its files (folders and tags tables, and
// the files table when `with_files`) without touching any cache, so that
// another thread may read it ahead of the search. Without a listing, the
// status says why: Not_Found when a listing file is missing, else why one
// could not be read (its path, the errno, or the damage found in it).
Expected<std::unique_ptr<TDm_Disk>> Read_Listing_For_Search(TDM& dm, std::int32_t disk_id,
                                                            bool with_files,
                                                            const MemTable::Row_Predicate& keep_file);

// The words for why a listing could not be had, as Read_Listing_For_Search
// says it: "files_12.dat: access denied", "folders_12.dat: missing",
// "files_12.dat @ 0x2f: the data is incorrect".
std::string Listing_Problem_Text(const Status& why);

// Every listing in memory. Created at start-up with the catalogue; owns the
// listings it hands out.
class Listing_Cache {
 public:
  explicit Listing_Cache(TDM& dm);
  ~Listing_Cache();
  Listing_Cache(const Listing_Cache&) = delete;
  Listing_Cache& operator=(const Listing_Cache&) = delete;

  // The cached listing, or the listing read from its files; without one,
  // why (as Read_Listing_For_Search says it).
  Expected<TDm_Disk&> Get_Listing(std::int32_t disk_id);
  // A new listing for a search: `keep_file` (when given) is asked about each
  // file row as it is read, and rejected rows are never stored. The files
  // table is read only when `with_files`. The caller releases it; it is
  // never handed out by Get_Listing.
  Expected<TDm_Disk&> Open_Listing_For_Search(std::int32_t disk_id, bool with_files,
                                              const MemTable::Row_Predicate& keep_file);
  // A listing read by Read_Listing_For_Search, handed out as
  // Open_Listing_For_Search does.
  TDm_Disk& Adopt_Listing(std::unique_ptr<TDm_Disk> listing);
  // What to tell the user when Get_Listing gave `why` instead of the disk's
  // listing: the reason a listing file could not be read ("disk 12 "Name":
  // files_12.dat @ 0x2f: the data is incorrect", "... folders_12.dat: access
  // denied"), or msg_Disk_no_exists_anymore when its listing files are
  // missing.
  std::string Unavailable_Text(std::int32_t disk_id, const Status& why) const;
  // A new empty listing (all tables open, counters 0), for a scan.
  TDm_Disk* Create_Listing(std::int32_t disk_id);

  void Release_Listing(std::int32_t disk_id);
  // Told by the catalogue when it goes before this cache.
  void Catalogue_Gone() { catalogue_gone_ = true; }
  void Release_Listing(TDm_Disk* listing);
  void Release_All();
  TDm_Disk* Cached(std::int32_t disk_id) const;

  // Writes "files_" n ".dat" then "folders_" n ".dat"; false when not cached.
  // Inside a catalogue change the files are staged with it. A search's or a
  // damaged listing is never written (tessary::Error).
  bool Save_Listing(std::int32_t disk_id);
  // The same, with the bytes of both tables handed to `before_write` before
  // they are written (they are written as they are).
  using Listing_Bytes_Hook = std::function<void(std::shared_ptr<const std::string> files,
                                                std::shared_ptr<const std::string> folders)>;
  bool Save_Listing(std::int32_t disk_id, const Listing_Bytes_Hook& before_write);
  void Save_Files(TDm_Disk& listing);
  void Save_Folders(TDm_Disk& listing);
  void Save_Tags(TDm_Disk& listing);
  // Releases the listing and deletes "fs_", "tags_", "files_" and
  // "folders_" n ".dat" in that order; see the kDelete_* results. Inside a
  // catalogue change the files go when it commits (kDelete_All_Gone).
  int Delete_Listing_Files(std::int32_t disk_id);

  // Sets a tag value, the file's UF bit, HaveTags, and writes the files;
  // when the disk's listing cannot be had, why (as Get_Listing says it).
  Status Set_Tag(const TTag_Info& info);
  // Removes the disk's stored bodies; false when it had none.
  bool Remove_Bodies(std::int32_t disk_id);
  // The disk's body store opened for reading (lazily); nullptr when none.
  Body_Store* Bodies_For_Reading(TDm_Disk& listing);

  TDM& dm() const { return dm_; }

 private:
  void Require_Savable(const TDm_Disk& listing) const;

  TDM& dm_;
  bool catalogue_gone_ = false;  // the catalogue went first
  std::vector<std::unique_ptr<TDm_Disk>> listings_;
};

}  // namespace tessary::catalogue
