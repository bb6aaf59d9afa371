// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The add-disk workflow without its dialog: reading the chosen drive into a
// state, recognising a disk that is already catalogued, estimating the media
// type, the proposals for name, description and code, the checks made when
// the user confirms, the addition itself (replacing a catalogued disk keeps
// its loans), the loop of continuous adding, and empty disks made by name.
// The GUI's dialog and the command-line tool both drive these functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/volumes.h"
#include "core/scanning/scanner.h"

namespace tessary::settings {
class Settings;
}

namespace tessary::scanning {

// Dialog states.
enum class Drive_State : int { No_Drive = 0, No_Disk = 1, New_Disk = 2, Catalogued_Disk = 3 };

struct Drive_Reading {
  Drive_State state = Drive_State::No_Drive;
  platform::Volume_Info volume;
  platform::Disk_Space space;
  std::int32_t media_code = 0;   // the media kind, refined by Estimate_Media_Type
  std::int32_t disk_id = -1;     // the catalogued disk on the drive, or -1
  // A folder read as a disk of its own, once measured (Measure_Folder): the
  // sum of its files' sizes. `space` stays the file system's.
  std::optional<std::int64_t> folder_size = std::nullopt;
};

// Reads the volume at `root` (a drive root or any folder) and tells a new
// disk from a catalogued one. An empty root is "no drive"; a root holding no
// readable volume is "no disk". A folder that is not the root of its file
// system is a disk of its own, recognised by its own serial; its label, file
// system and space are those of the file system holding it.
Drive_Reading Read_Drive(catalogue::TDM& dm, platform::Volumes& volumes, const std::string& root);

// For a folder read as a disk: sums the sizes of its files with a walk over
// its metadata (as the scan walks) into `folder_size`. The sizes that rules
// compare (the large-volume questions, the progress) are then the folder's
// own. Nothing for a drive. A front end calls it when those sizes are used:
// the walk costs about as much as the scan's own listing.
void Measure_Folder(platform::Volumes& volumes, Drive_Reading& reading, const std::string& root);

// The bytes a scan of the reading is expected to read: a measured folder's
// own size, else the volume's bytes in use.
std::int64_t Bytes_To_Read(const Drive_Reading& reading);

// The catalogued disk with this serial: for CDs read as "CDFS" or "UDF" the
// recorded volume size must match too (or be unknown, 0). -1 when none.
std::int32_t Find_Catalogued_Disk(catalogue::TDM& dm, std::uint32_t serial,
                                  const std::string& file_system, int media_kind,
                                  std::int64_t volume_size);

// CDs only: UDF or more than 850,000,000 bytes is a DVD; a tiny "Audio CD" is
// CD-DA Audio; anything else keeps its code.
std::int32_t Estimate_Media_Type(std::int32_t code, const std::string& label,
                                 const std::string& file_system, std::int64_t size);

// The question asked when the disk in the drive is catalogued already: its
// name, its group path and what Yes and No do. Default answer No.
bool Ask_Update_Disk(catalogue::TDM& dm, std::int32_t disk_id);

// Fills a disk record for a new reading: label (cut to 20), file system
// (cut to 5), serial, sizes, media code, root, loading date.
void Fill_From_Reading(catalogue::T_Disk_Params& p, const Drive_Reading& r, const std::string& root,
                       Stamp today);

// The checks made when the user confirms the dialog, in order. `group_text`
// is a group path typed or picked (resolved, or created after the question).
// Returns false with the failing check's message key in `failed_key`:
// "group", msg_Disk_Name_Required, "name_too_long" (more than the disk
// table keeps), the two large-volume questions, or "scheme".
struct Confirm_Checks {
  std::string group_text;
  bool import_files = false;
  bool calculate_crc = false;
  // A folder read as a disk: the large-volume questions weigh its own size
  // rather than the record's Disk_Size.
  std::optional<std::int64_t> folder_size = std::nullopt;
  // The import scheme file chosen in a dialog: when it is given and import
  // is on, it must still load (a scheme edited meanwhile may not).
  std::optional<std::string> scheme_file = std::nullopt;
  // Receives the chosen group when every check passed (the dialog's
  // remembered group); may be null.
  std::int32_t* remembered_group = nullptr;
};
bool Check_Add_Confirm(catalogue::TDM& dm, catalogue::T_Disk_Params& p, const Confirm_Checks& checks,
                       std::string& failed_key);

inline constexpr std::int64_t kBig_Disk_For_Import = 10'737'418'240;  // 10 GiB
inline constexpr std::int64_t kBig_Disk_For_CRC = 1'073'741'824;      // 1 GiB

// Adds the disk the record describes. When `p.Disk_ID` names a catalogued
// disk, the new reading replaces it: the old disk is deleted (keeping its
// loans) only after the scan has completed, and its loans then move to the
// new disk, so a cancelled or failed reading leaves the old disk as it was.
// A reading that met unreadable entries while its volume left the drive
// adds nothing and throws Error (Not_Found, "msg_Disk_no_exists_anymore").
// Saves the disk table. Returns the new id, or -1 when cancelled.
std::int32_t Add_Disk(Scan_Context& context, catalogue::T_Disk_Params& p, const Scan_Options& options);

// Continuous adding goes on after a disk of a media kind between 1 and 9.
bool Continue_Adding(bool continuous, std::int32_t media_code);

// What the continuous-adding loop needs of its front end.
class Add_Disk_Front_End {
 public:
  virtual ~Add_Disk_Front_End() = default;
  // Shows the dialog; false when the user cancelled or no disk can be read.
  virtual bool Run_Add_Disk_Dialog(catalogue::T_Disk_Params& p, std::int32_t default_group,
                                   Scan_Options& options, bool& continuous) = 0;
  // Ejects the drive the disk was read from and lets the drive settle.
  virtual void Eject_And_Wait(const catalogue::T_Disk_Params& p) = 0;
  // The tree and lists show the change.
  virtual void Refresh() = 0;
  // Runs the addition. The desktop program runs it on a worker thread under
  // its progress dialog, with the scheme the dialog chose.
  virtual std::int32_t Run_Addition(Scan_Context& context, catalogue::T_Disk_Params& p,
                                    const Scan_Options& options) {
    return Add_Disk(context, p, options);
  }
};

// The "Add disk" command: dialog, addition, and the loop of continuous
// adding. Returns the ids of the disks added.
std::vector<std::int32_t> Add_Disks(Scan_Context& context, Add_Disk_Front_End& front_end,
                                    std::int32_t default_group);

// Empty disks named by the lines of `text` in `group_id` (blank lines are
// left out); asks before creating them and tells how many were made.
// Returns the number of disks created.
int Create_Empty_Disks(catalogue::TDM& dm, catalogue::Listing_Cache& cache, std::int32_t group_id,
                       const std::string& text);

}  // namespace tessary::scanning
