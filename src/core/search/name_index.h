// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The name index of a disk: a file "ni_" n ".idx" beside the disk's listing
// that tells, for every trigram (three consecutive bytes) of the upper-cased
// file and folder names, the rows of the files table and of the folders
// table whose names hold it. A search asks it for the rows that can match
// its name condition and tests only those.
//
// The index is derived data: it is not part of the catalogue (backups and
// exchange leave it out), every search works without it, and one that is
// missing, older than its listing or damaged is simply not used. It records
// the size, change time and identity of the listing files it was built from;
// when they differ the index is stale.
//
// Names are upper-cased with the search's own case folding (Upper_Case), so
// a name that matches a fragment holds every trigram of the upper-cased
// fragment among the trigrams of its upper-cased form. Names that are not
// valid UTF-8 are listed as candidates of every query.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file_system.h"

namespace tessary::catalogue {
class MemTable;
class TDM;
}  // namespace tessary::catalogue
namespace tessary::search {

class Name_Condition;
namespace trigram {
struct Key_Entry;
}  // namespace trigram

// "ni_12.idx" in the database folder.
std::string Name_Index_File(const catalogue::TDM& dm, std::int32_t disk_id);

enum class Name_Index_State { Current, Missing, Stale, Damaged, No_Listing };
const char* Name_Index_State_Text(Name_Index_State state);

// How the listing files of a disk stood when its index was built.
// (size, change time, file identity); -1: no such file (tags) or unknown.
struct Listing_Stamp {
  std::int64_t files_size = -1, files_time = -1, files_id = -1;
  std::int64_t folders_size = -1, folders_time = -1, folders_id = -1;
  std::int64_t tags_size = -1, tags_time = -1, tags_id = -1;
  bool operator==(const Listing_Stamp&) const = default;
};

// The folders of a disk as its index holds them for the results' paths:
// for every folder row its parent's row and its name, and the first row of
// every folder id. A file's path is reached from its folder id, a folder's
// from its own: as the listing's path cache gives it, without the folders
// table.
class Folder_Paths {
 public:
  // The part's `size` bytes at `at` in `buffer` (less its check, already
  // made), which the paths keep; nothing when they do not hold what the
  // header says.
  static std::optional<Folder_Paths> Parse(std::shared_ptr<const std::string> buffer,
                                           std::size_t at, std::size_t size,
                                           std::uint32_t folder_count, std::uint32_t id_kind,
                                           std::uint32_t id_entries);

  // The text of the folder's path, "/A/B" from the root down to the folder
  // (the root and an unknown id give ""), appended to `out`: what
  // TDm_Disk::Folder_Path(folder_id).Text is for the listing indexed.
  void Append_Path(std::int32_t folder_id, std::string& out) const;
  std::uint32_t Folder_Count() const { return count_; }

 private:
  // Row + 1 of the first folder with the id; 0: none.
  std::uint32_t First_Row(std::int32_t folder_id) const;
  std::uint32_t Parent(std::uint32_t row) const;  // row + 1; 0: none
  std::string_view Name(std::uint32_t row) const;

  std::shared_ptr<const std::string> buffer_;
  std::size_t at_ = 0;
  std::uint32_t count_ = 0;
  bool dense_ = true;
  std::uint32_t id_entries_ = 0;
  std::size_t rows_at_ = 0, names_at_ = 0;
};

class Name_Index {
 public:
  // Rows per block of the row-offset table.
  static constexpr unsigned kBlock_Shift = 6;

  // The index of a disk when it is current: its header and trigram keys,
  // checked; the posting lists and row offsets are read when asked for and
  // checked then. Otherwise nothing, with `state` telling why.
  // Without `with_filter` the trigram filter is not read: for a search that
  // the catalogue's name summary has already narrowed to the disks holding
  // its trigrams, which the filter would let through anyway.
  static std::optional<Name_Index> Load(catalogue::TDM& dm, std::int32_t disk_id,
                                        Name_Index_State* state = nullptr,
                                        bool with_filter = true);

  // Whether `name` gives the index something to look for (a trigram every
  // matching name must hold); when not, a search scans.
  static bool Narrows(const Name_Condition& name);

  // The rows (ascending) of the files table whose names can match `name`;
  // nothing when the condition gives no trigram to look for, or when a
  // posting list read for it is damaged (the search then scans).
  std::optional<std::vector<std::uint32_t>> Candidates(const Name_Condition& name) const;

  // The same for the files table and the folders table in one lookup: the
  // rows of each (ascending, numbered from 0 in each table).
  struct Candidate_Rows {
    std::vector<std::uint32_t> files;
    std::vector<std::uint32_t> folders;
  };
  std::optional<Candidate_Rows> Candidates_With_Folders(const Name_Condition& name) const;

  // The row offsets of both tables and the folders' paths, in one read;
  // false when a part cannot be read or is damaged.
  struct Row_Parts {
    std::vector<std::uint64_t> file_blocks;    // where each block of file rows starts
    std::vector<std::uint64_t> folder_blocks;  // the same in the folders table
    // The tables' bytes before their first rows (their column layout);
    // empty when the index holds no copy.
    std::string file_header, folder_header;
    std::shared_ptr<const Folder_Paths> paths;
  };
  bool Read_Row_Parts(Row_Parts& out) const;
  // Reads the whole index file and checks every part of it.
  bool Verify_All() const;
  // Every trigram key of the index, ascending (each in some name); false
  // when a key block is damaged.
  bool Read_Keys(std::vector<std::uint32_t>& out) const;
  // Whether some rows are candidates of every query (names that are not
  // valid UTF-8).
  bool Has_Rows_For_Every_Query() const { return !always_.empty(); }

  const Listing_Stamp& Stamp() const { return stamp_; }
  std::uint32_t Row_Count() const { return row_count_; }  // of the files table
  std::uint32_t Folder_Count() const { return folder_count_; }
  std::size_t Trigram_Count() const { return key_count_; }

 private:
  struct Lookup;
  // The rows of a list short enough to be held in its key's entry; false
  // when they are not ascending rows of the tables.
  bool Rows_In_Entry(const trigram::Key_Entry& entry, std::vector<std::uint32_t>& out) const;
  // Rows of both tables in one numbering: files first, then folders.
  std::optional<std::vector<std::uint32_t>> All_Candidates(const Name_Condition& name) const;
  // One past the last row number of both tables.
  std::uint32_t Rows_Limit() const { return row_count_ + folder_count_; }
  std::optional<std::vector<std::uint32_t>> Text_Rows(std::string_view upper,
                                                      Lookup& lookup) const;
  // Whether the filter lets `key` through (a key it refuses is not in the
  // index); the first key of key block `block`.
  bool May_Hold(std::uint32_t key) const;
  std::uint32_t Block_First_Key(std::size_t block) const;

  // The index file, open for the lookups' reads; nullptr: the empty index
  // Narrows uses.
  std::shared_ptr<platform::File_System::Range_Reader> file_;
  Listing_Stamp stamp_;
  std::uint32_t row_count_ = 0;     // files
  std::uint32_t folder_count_ = 0;  // folders, numbered after the files in the postings
  std::uint32_t block_count_ = 0;         // blocks of file rows
  std::uint32_t folder_block_count_ = 0;  // blocks of folder rows
  std::uint32_t key_count_ = 0;
  std::uint32_t key_block_count_ = 0;  // blocks of trigram entries
  unsigned filter_shift_ = 0;          // 32 - log2 of the filter's bits
  std::uint32_t id_kind_ = 0, id_entries_ = 0;  // the paths' id table
  std::uint64_t offsets_at_ = 0, paths_at_ = 0, filter_at_ = 0, key_blocks_at_ = 0,
                postings_at_ = 0, file_size_ = 0;
  std::vector<std::uint32_t> always_;  // rows with names that are not valid UTF-8 (both tables)
  // The first bytes of the file as read (the header, the head and, for
  // most disks, the row offsets and the paths), and the filter when it was
  // asked for: in those bytes, or read on its own.
  std::shared_ptr<const std::string> first_;
  std::string filter_bytes_;
  bool has_filter_ = false;  // read: a key it refuses is in no name
  std::vector<std::uint32_t> block_first_keys_;  // of the key blocks
};

// The listing files' sizes and change times now.
Listing_Stamp Current_Listing_Stamp(catalogue::TDM& dm, std::int32_t disk_id);

// What the index of a disk is worth now, without reading the listing.
Name_Index_State Check_Name_Index(catalogue::TDM& dm, std::int32_t disk_id);

// The index bytes for a files table and a folders table (table file
// bytes); nothing when a table is damaged, or when the folders table holds
// rows that the search's reader of its bytes would read otherwise than the
// listing does.
std::optional<std::string> Encode_Name_Index(std::string_view files_table,
                                             std::string_view folders_table,
                                             const Listing_Stamp& stamp);

// Builds the disk's index from its listing and writes it atomically. False
// (and no index left) when the listing cannot be read whole or the file
// system keeps no change times; `error` then says why.
bool Build_Name_Index(catalogue::TDM& dm, std::int32_t disk_id, std::string* error = nullptr);

// As Build_Name_Index (the folders, files and tags tables must read whole),
// for the background upkeep. Nothing is written when the
// listing changes while it is read or when `stop` is raised before the
// write; an index already there is then left as it is (a stale or damaged
// one is never used by a search). False with `error` saying why.
bool Rebuild_Name_Index(catalogue::TDM& dm, std::int32_t disk_id,
                        const std::atomic<bool>* stop = nullptr, std::string* error = nullptr);

// The same for a listing this program has just written whole (a disk added
// or read again, a listing rewritten): the tags table is not read back to be
// checked, only the files and folders tables are read and indexed.
bool Build_Name_Index_After_Write(catalogue::TDM& dm, std::int32_t disk_id,
                                  std::string* error = nullptr);

// The index of a listing written in the current change, encoded on a worker
// thread while the change commits: constructed once the listing is staged
// (its files table written as "<files>.new"), finished once the change has
// committed. Encoding is CPU work and the commit mostly waits on the disk, so
// the two overlap.
class Name_Index_Writer {
 public:
  // Starts encoding the disk's staged files and folders tables; when they
  // are not both staged (no change, or a table was not written in it)
  // nothing starts and Finish builds the index from the committed listing.
  Name_Index_Writer(catalogue::TDM& dm, std::int32_t disk_id);
  // Starts encoding the bytes of the disk's files and folders tables before
  // they are written, so the encoding also overlaps their writing: Staged
  // is to be called once the change has staged them.
  Name_Index_Writer(catalogue::TDM& dm, std::int32_t disk_id,
                    std::shared_ptr<const std::string> files,
                    std::shared_ptr<const std::string> folders);
  ~Name_Index_Writer();  // waits for the worker

  // Notes that the staged files and folders tables now hold the bytes being
  // encoded (their stamps are checked against the committed listing's at
  // Finish). Not called, or the staged files are not of the bytes' sizes:
  // Finish builds the index from the committed listing instead.
  void Staged();
  Name_Index_Writer(const Name_Index_Writer&) = delete;
  Name_Index_Writer& operator=(const Name_Index_Writer&) = delete;

  // After the commit: writes the index, stamped with the listing files as
  // committed, when the committed files and folders tables are the ones
  // encoded (same size, change time and identity: the commit renames the
  // staged files);
  // otherwise builds it from the committed listing. As
  // Build_Name_Index_After_Write.
  bool Finish(std::string* error = nullptr);

 private:
  struct Work;
  catalogue::TDM& dm_;
  std::int32_t disk_id_;
  std::unique_ptr<Work> work_;
};

// Keeps the indexes of the catalogue's disks current across its committed
// changes (installs the catalogue's Listings_Committed hook): a disk whose
// listing files a change rewrote (a tag set, stored bodies removed, a
// repair) gets its index built again when it had one. Disks without an index
// are left without.
void Keep_Name_Indexes_Current(catalogue::TDM& dm);

// Removes the disk's index; true when none is left.
bool Delete_Name_Index(catalogue::TDM& dm, std::int32_t disk_id);

}  // namespace tessary::search
