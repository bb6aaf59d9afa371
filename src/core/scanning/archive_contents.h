// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Archive contents: the entries of ZIP and RAR archives found during a scan,
// listed into the disk's listing as virtual rows (a virtual folder named like
// the archive, Virt 2, holding one virtual file per entry, Virt 3).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/date_time.h"
#include "core/scanning/scan_warnings.h"

namespace tessary {
class Prompter;
}

namespace tessary::platform {
class Directory_Walker;
class Folder;
}  // namespace tessary::platform

namespace tessary::scanning {

enum class Archive_Kind { Zip = 1, Rar = 2 };

// The kind of archive a file name stands for ("*.zip", "*.rar", any case).
std::optional<Archive_Kind> Archive_Kind_Of(const std::string& file_name);

struct Archive_Entry {
  std::string path;  // inside the archive, as stored
  std::uint64_t size = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t dos_time = 0;
  std::uint32_t attributes = 0;
  bool is_folder = false;
};

struct Archive_Listing {
  bool ok = false;
  std::vector<Archive_Entry> entries;
  std::string comment;  // RAR only; empty: archive comments are stored packed and are not unpacked
  // Why the archive could not be read (ok false), or could not be read to
  // its end (ok true, the entries read stand); empty when all went well.
  std::string problem;
};

// Reads the entry list of the archive `file_name` in `folder`, opened
// through `tree` (never blocking, never following a link). ZIP: a file that
// cannot be opened fails; a file that holds no ZIP data lists nothing. RAR:
// errors are shown through `prompter` with the messages of the RAR table; a
// password or the next volume is asked for through it, and no answer stops
// the listing. Volumes of a RAR set are looked for in the same folder.
Archive_Listing List_Archive_Entries(platform::Directory_Walker& tree, platform::Folder& folder,
                                     const std::string& file_name, Archive_Kind kind,
                                     Prompter& prompter);
// The same for the archive at `archive_path` on this machine.
Archive_Listing List_Archive_Entries(const std::string& archive_path, Archive_Kind kind,
                                     Prompter& prompter);

// The listing rows an archive adds; implemented by the scanner over the
// disk's folder and file tables.
class Virtual_Row_Sink {
 public:
  virtual ~Virtual_Row_Sink() = default;
  // Appends the virtual folder row (Virt 2, Attr empty) and returns its id.
  virtual std::int32_t Add_Virtual_Folder(std::int32_t parent_id, const std::string& name,
                                          Stamp date) = 0;
  // Appends a virtual file row (Virt 3) in that folder.
  virtual void Add_Virtual_File(std::int32_t folder_id, const std::string& name,
                                std::uint32_t attributes, std::int64_t size, Stamp date) = 0;
  // Writes the folder's Size and Sub_Files.
  virtual void Set_Virtual_Folder_Totals(std::int32_t folder_id, std::int64_t size,
                                         std::int32_t files) = 0;
};

struct List_Archive_Result {
  bool ok = false;
  std::string comment;  // to be stored as the archive file's body
  std::int32_t folder_id = 0;
  std::int32_t files = 0;
  std::int64_t size = 0;
  // An archive that cannot be read, or read to its end; entries left out
  // (a size that does not fit, a name that is no name); totals held at
  // their largest value.
  Scan_Warnings warnings;
};

// Entries larger than this (zip64 fields can claim up to 2^64 - 1 bytes)
// are left out: no real file is that large, and the sums of a folder's
// entries must fit in the size column.
inline constexpr std::uint64_t kMax_Entry_Size = std::uint64_t{1} << 62;

// List_Archive: reads the archive `file_name` in `folder` and appends the
// virtual folder (in the folder `parent_id`, dated `archive_date`) and one
// virtual file per entry that is not a folder. Entries whose name is empty,
// "." or "..", or whose path climbs with "..", and entries whose size does
// not fit are left out with a warning. On failure nothing is appended.
// Called by the scan right after the archive's own file row.
List_Archive_Result List_Archive(platform::Directory_Walker& tree, platform::Folder& folder,
                                 const std::string& file_name, Archive_Kind kind,
                                 Stamp archive_date, std::int32_t parent_id, Virtual_Row_Sink& rows,
                                 Prompter& prompter);
// The same for an archive in the folder `folder_path` of this machine.
List_Archive_Result List_Archive(const std::string& folder_path, const std::string& file_name,
                                 Archive_Kind kind, Stamp archive_date, std::int32_t parent_id,
                                 Virtual_Row_Sink& rows, Prompter& prompter);

// A DOS date and time as a stamp, without time-zone conversion; values
// outside the DOS range give 1 January 1980, 00:00.
Stamp Stamp_From_Dos(std::uint16_t dos_date, std::uint16_t dos_time);

// The name of an entry: the part after its last "/", "\" or ":".
std::string Entry_Name(const std::string& path);

// Whether an entry path gives no usable name: its name is empty, "." or
// "..", or one of its parts is "..".
bool Is_Unusable_Entry_Path(const std::string& path);

}  // namespace tessary::scanning
