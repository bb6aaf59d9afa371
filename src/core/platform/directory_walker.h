// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Listing folders for the disk scanner. The scanner sees a tree only through
// this interface, so its tests run on trees held in memory (with 5 GiB files,
// invalid times and failing folders) as well as on real fixture folders.
//
// A walk opens the root, then each folder it enters from its parent's open
// handle, never from a full path: a tree nested deeper than a path can be
// long is walked whole. Every failure carries the errno that caused it, so a
// scan can name what it could not read.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/dos_time.h"
#include "core/platform/regular_file.h"

namespace tessary::platform {

// Attribute bits of an entry, as the catalogue stores them.
inline constexpr std::uint32_t kAttr_Read_Only = 0x01;
inline constexpr std::uint32_t kAttr_Hidden = 0x02;
inline constexpr std::uint32_t kAttr_Folder = 0x10;
inline constexpr std::uint32_t kAttr_Archive = 0x20;
inline constexpr std::uint32_t kAttr_Reparse_Point = 0x400;

// One entry of a folder.
struct Directory_Entry {
  std::string name;
  bool is_folder = false;
  std::int64_t size = 0;        // bytes; 0 for folders, links and special files
  std::uint32_t attr = 0;       // kAttr_* bits
  Dos_Date_Time dos_time = 0;   // last write, local time; 0 when out of the DOS range
  bool is_link = false;         // a symbolic link: recorded, never followed
  bool is_special = false;      // fifo, socket or device: recorded, never opened
  bool is_mount_point = false;  // a folder on another file system: recorded empty

  // Whether the walk lists this folder's contents.
  bool Descend() const { return is_folder && !is_link && !is_mount_point; }
  // Whether the file's contents may be read (CRC, import).
  bool Readable_Content() const { return !is_folder && !is_link && !is_special; }
};

enum class List_Result {
  Ok,          // every entry was handed over (or the callback stopped the listing)
  Unreadable,  // the folder could not be opened: no entry was handed over
  Cut_Short,   // an error part way through: the entries handed over stand
};

struct List_Status {
  List_Result result = List_Result::Ok;
  int error = 0;  // the errno behind Unreadable or Cut_Short
};

// A folder a walker has open. Only the walker that opened it may be handed
// it back, and a folder must outlive the folders opened inside it.
class Folder {
 public:
  explicit Folder(std::string path) : path_(std::move(path)) {}
  virtual ~Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The folder's full path, "/" between names: for messages, and for
  // walkers that find their entries by path.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct Folder_Open {
  std::unique_ptr<Folder> folder;  // null when the folder could not be opened
  int error = 0;                   // errno of the failure
};

struct Crc_Result {
  std::optional<std::uint32_t> crc;  // nothing when the file could not be read
  int error = 0;                     // errno of the failure
};

// Called once per entry in directory order; returns false to stop the listing.
using Entry_Callback = std::function<bool(const Directory_Entry&)>;

// A tree of folders and files: a mounted volume, a folder, an audio CD's
// track list, or a tree in memory for tests.
class Directory_Walker {
 public:
  virtual ~Directory_Walker() = default;

  // Opens the folder at `path` as the root of a walk.
  virtual Folder_Open Open_Root(const std::string& path) = 0;
  // Opens the folder `name` listed in `parent`. A link or a folder of
  // another file system put in its place since the listing is not entered.
  virtual Folder_Open Open_Folder(Folder& parent, const std::string& name) = 0;
  // The entries of `folder` ("." and ".." skipped, hidden entries included,
  // no sorting), replacing what `entries` held. The entries read before an
  // error stay.
  virtual List_Status Read_Folder(Folder& folder, std::vector<Directory_Entry>& entries) = 0;
  // CRC-32 of the file `name` in `folder`. Callers only ask for entries
  // whose Readable_Content() is true.
  virtual Crc_Result File_CRC32(Folder& folder, const std::string& name) = 0;
  // Opens the file `name` in `folder` for reading, as Open_Regular_File
  // does: never blocking, never following a link, regular files only.
  virtual Opened_File Open_File(Folder& folder, const std::string& name) = 0;
  // A path by which another part of the program can open the file `name`
  // in `folder` right now (the full path, or one through the open folder
  // when the full path is too long for the system).
  virtual std::string Open_Path(Folder& folder, const std::string& name);

  // Lists the folder at `path` alone (Open_Root, then Read_Folder).
  List_Status List_Directory(const std::string& path, const Entry_Callback& callback);
};

// The machine's own folders. Folders are opened relative to their parent's
// descriptor (openat), so no path length limit applies. At most
// kMax_Open_Folders descriptors stay open: in a deeper tree the folders
// nearest the root are closed and opened again by name, checked to be the
// same folder, when the walk comes back to them. Symbolic links are never
// followed (a link to a folder is a folder entry with no contents) and a
// folder on another file system than its parent is marked as a mount point,
// so a walk stays on the file system where it started.
class Posix_Directory_Walker : public Directory_Walker {
 public:
  static constexpr int kMax_Open_Folders = 64;

  Posix_Directory_Walker();
  ~Posix_Directory_Walker() override;

  Folder_Open Open_Root(const std::string& path) override;
  Folder_Open Open_Folder(Folder& parent, const std::string& name) override;
  List_Status Read_Folder(Folder& folder, std::vector<Directory_Entry>& entries) override;
  Crc_Result File_CRC32(Folder& folder, const std::string& name) override;
  Opened_File Open_File(Folder& folder, const std::string& name) override;
  std::string Open_Path(Folder& folder, const std::string& name) override;

  // Descriptors this walker holds open now (tests).
  int Open_Descriptors() const { return open_count_; }

  // The folder `name` of `parent` from a descriptor opened already (by
  // listing::Open_Child, on another thread say): it becomes this walker's.
  // `listed`: the descriptor was read to its end (a new listing starts from
  // the top).
  Folder_Open Adopt_Folder(Folder& parent, const std::string& name, int fd, const struct stat& st,
                           bool listed = false);
  // A descriptor of its own for `folder` (opened again when it was closed
  // to keep the count down) and its device; -1 when it cannot be had.
  int Duplicate_Descriptor(Folder& folder, dev_t& dev);

 private:
  class Posix_Folder;
  friend class Posix_Folder;
  int Ensure_Open(Posix_Folder& folder);
  void Close_Shallowest(Posix_Folder& deepest);

  int open_count_ = 0;
  std::vector<char> buffer_;  // getdents64 buffer, reused
};

// A short text for the errno of a failed walk step: the system's text, or
// what the walk's own codes mean ("not a regular file", "changed while it
// was read", "now on another file system").
std::string Walk_Error_Text(int error);

// A read-only descriptor of an anonymous file holding `bytes`, positioned
// at its start, for trees whose files exist only in memory (an audio CD's
// track files, test trees). {-1, errno} when it cannot be made.
Opened_File Memory_File(std::string_view bytes);

// Joins a folder path and a name with exactly one "/" between them.
std::string Join_Path(const std::string& folder, const std::string& name);

// The sum of the sizes of the files below `root`, walked as a scan walks
// (links not followed, other file systems not entered). Folders that cannot
// be read add nothing. Nothing when the root itself cannot be opened.
std::optional<std::int64_t> Sum_File_Sizes(Directory_Walker& tree, const std::string& root);

Directory_Walker& Real_Directory_Walker();

}  // namespace tessary::platform
