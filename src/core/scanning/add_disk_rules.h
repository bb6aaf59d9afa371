// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rules of the add-disk and disk-property dialogs that are not the
// reading or the addition itself: which drive is chosen, waiting for a disk,
// the smart choice of a drive holding a new disk, whether an arriving disk
// starts "Add disk", the group a new disk is proposed for, the adding-mode
// text of the templates, and the checks of the fields a user types (name,
// barcode, price). The dialogs gather input, call these and show the result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/dm.h"
#include "core/platform/volumes.h"
#include "core/scanning/scanner.h"

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::scanning {

// ---- The drive list ----

// The drive chosen when a drive box is filled: the first CD-ROM drive, else
// the first drive; -1 for an empty list.
int Preselected_Drive(const std::vector<platform::Drive>& drives);

// The CD-ROM drives of a list (the eject and close-tray menus).
std::vector<platform::Drive> Cd_Rom_Drives(const std::vector<platform::Drive>& drives);

// The index of the drive whose root or device matches `drive`, else -1.
int Find_Drive(const std::vector<platform::Drive>& drives, const platform::Drive& drive);

// The drive of the list that a disk was read from (`root` is its scan
// root); nothing when no drive of the list has that root.
std::optional<platform::Drive> Drive_Of_Root(const std::vector<platform::Drive>& drives,
                                             const std::string& root);

// Whether the drive holds a volume that can be read now.
bool Drive_Has_Volume(platform::Volumes& volumes, const platform::Drive& drive);

// ---- Waiting for a disk ----

// The waiting dialog of a front end.
class Wait_Front_End {
 public:
  virtual ~Wait_Front_End() = default;
  // Shows "Waiting for the disk" for the drive `index` of the list until a
  // readable volume is in the chosen drive or the user cancels. The user may
  // choose another drive there: `index` is handed back.
  virtual void Show_Waiting(int& index) = 0;
};

// True when the drive `index` holds a readable volume, at once or after the
// waiting dialog; `index` is the drive chosen in the end. False for an index
// outside the list.
bool Wait_For_Disk(platform::Volumes& volumes, const std::vector<platform::Drive>& drives,
                   int& index, Wait_Front_End& front_end);

// ---- Smart drive selection ----

// The first drive of the list, in order, that holds a readable volume whose
// disk is not catalogued; -1 when there is none.
int Smart_Drive_Select(catalogue::TDM& dm, platform::Volumes& volumes,
                       const std::vector<platform::Drive>& drives);

// Whether the smart choice is tried for a reading: only on the dialog's
// first reading, with more than one drive, the setting on, and the disk in
// the chosen drive catalogued already.
bool Try_Smart_Drive_Select(bool first_reading, std::size_t drive_count, bool setting_on,
                            std::int32_t catalogued_disk_id);

// ---- Device arrival ----

struct Arrival_Situation {
  bool main_window_active = false;  // the main window is the active window
  bool catch_new_disks = false;     // the Catch_New_Disks setting
  bool busy = false;                // a dialog or a long job is running
  bool catalogue_writable = false;
};

// Whether a drive that has just received a volume starts "Add disk": only
// while the main window is the active window with nothing else running, the
// setting is on, the drive is removable or optical, its volume can be read
// and its disk is not catalogued yet.
bool Catch_New_Disk(catalogue::TDM& dm, platform::Volumes& volumes, const platform::Drive& drive,
                    const Arrival_Situation& situation);

// ---- Groups ----

// The group of a new disk: the caller's default group when it is above 0
// (it becomes the remembered group), else the remembered group when it
// still exists, else the first group of the tree; 0 when there is none.
std::int32_t Group_For_New_Disk(catalogue::TDM& dm, std::int32_t default_group,
                                std::int32_t& remembered_group);

// A typed group path that names groups at all: no empty name before a
// "\" (a path like "A\\B" or "\A"). A path that is well formed may still be
// refused when the user does not want its missing groups made.
bool Group_Path_Well_Formed(std::string_view path);

// ---- Adding mode ----

// The adding mode stored with a disk: 1 scan only folders, else 2 import
// files to storage, else 0.
std::uint8_t Adding_Mode_Code(const Scan_Options& options);

// The adding-mode text of the templates (macro ADDING_MODE): "-" normally;
// the caption of the scan-only-folders box when it is on; else, when
// importing, the caption of the import box, " (", the scheme's name and
// ")". The captions are those of the add-disk window in the current
// language.
std::string Adding_Mode_Text(const settings::Message_Catalogue& messages,
                             const Scan_Options& options, const std::string& scheme_name);

// The section of the add-disk window's texts in the language files, and
// the names of the two boxes whose captions the adding mode quotes.
inline constexpr char kAdd_Disk_Section[] = "Add_Disk";
inline constexpr char kScan_Only_Folders_Box[] = "Scan_Only_Folders_CB";
inline constexpr char kImport_Files_Box[] = "Import_Files_Data_CB";

// ---- Fields typed by the user ----

inline constexpr std::size_t kMax_Disk_Name = 255;  // bytes the disk table keeps
inline constexpr std::size_t kMax_Barcode = 50;

// A disk name that fits the disk table whole: at most 255 bytes of UTF-8.
bool Disk_Name_Fits(std::string_view name);

// A barcode: empty, or at most 50 of the digits 0 to 9.
bool Barcode_Valid(std::string_view barcode);

// The price typed into a price box: -1 (no price) for an empty box, the
// number for a number of 0 or more ("." or "," as decimal separator),
// nothing for anything else.
std::optional<double> Parse_Price(std::string_view text);

// The price as the box shows it: empty for no price.
std::string Price_Text(double price);

}  // namespace tessary::scanning
