#pragma once

// Listing folders for the disk scanner. The scanner sees a tree only through
// this interface, so its tests run on trees held in memory (with 5 GiB files,
// invalid times and failing folders) as well as on real fixture folders.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/dos_time.h"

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

// Called once per entry in directory order; returns false to stop the listing.
using Entry_Callback = std::function<bool(const Directory_Entry&)>;

// A tree of folders and files: a mounted volume, a folder, an audio CD's
// track list, or a tree in memory for tests. Paths are joined with "/".
class Directory_Walker {
 public:
  virtual ~Directory_Walker() = default;

  // Hands over the entries of `folder` ("." and ".." skipped, hidden entries
  // included, no sorting).
  virtual List_Result List_Directory(const std::string& folder, const Entry_Callback& callback) = 0;

  // CRC-32 of the file at `path`; nothing when it cannot be read. Callers
  // only ask for entries whose Readable_Content() is true.
  virtual std::optional<std::uint32_t> File_CRC32(const std::string& path) = 0;
};

// The machine's own folders (POSIX calls). Symbolic links are never followed
// (a link to a folder is a folder entry with no contents) and a folder on
// another file system than the listed one is marked as a mount point, so a
// walk stays on the file system where it started.
class Posix_Directory_Walker : public Directory_Walker {
 public:
  List_Result List_Directory(const std::string& folder, const Entry_Callback& callback) override;
  std::optional<std::uint32_t> File_CRC32(const std::string& path) override;
};

// Joins a folder path and a name with exactly one "/" between them.
std::string Join_Path(const std::string& folder, const std::string& name);

Directory_Walker& Real_Directory_Walker();

}  // namespace tessary::platform
