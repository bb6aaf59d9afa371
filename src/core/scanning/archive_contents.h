#pragma once

// Archive contents: the entries of ZIP and RAR archives found during a scan,
// listed into the disk's listing as virtual rows (a virtual folder named like
// the archive, Virt 2, holding one virtual file per entry, Virt 3).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/date_time.h"

namespace tessary {
class Prompter;
}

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
  std::string comment;  // RAR only, when the reading library gives it
};

// Reads an archive's entry list. ZIP: a file that cannot be opened fails; a
// file that holds no ZIP data lists nothing. RAR: errors are shown through
// `prompter` with the messages of the RAR table; a password or the next
// volume is asked for through it, and no answer stops the listing.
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
};

// List_Archive: reads the archive `file_name` in `folder_path` and appends
// the virtual folder (in the folder `parent_id`, dated `archive_date`) and
// one virtual file per entry that is not a folder. On failure nothing is
// appended. Called by the scan right after the archive's own file row.
List_Archive_Result List_Archive(const std::string& folder_path, const std::string& file_name,
                                 Archive_Kind kind, Stamp archive_date, std::int32_t parent_id,
                                 Virtual_Row_Sink& rows, Prompter& prompter);

// A DOS date and time as a stamp, without time-zone conversion; values
// outside the DOS range give 1 January 1980, 00:00.
Stamp Stamp_From_Dos(std::uint16_t dos_date, std::uint16_t dos_time);

// The name of an entry: the part after its last "/", "\" or ":".
std::string Entry_Name(const std::string& path);

}  // namespace tessary::scanning
