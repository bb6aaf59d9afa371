// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Cover designers: programs in the two "CDCovers" folders that print covers
// and inlays from a disk's description file. The program writes
// "cd_<id>.cd_cover_info" for each disk (and, for several disks, a list file
// naming them) and starts the designer with that one file as its argument.
// The files are the whole interface (docs/cover-designers.md):
//
//   [Version]            From=Tessary cataloguer, To=External CD Cover Designer
//   [Disk]               Disk_ID, Disk_CODE, Disk_Name ... Disk_Media
//   [Description]        CD_Description_line_0 ... one per line
//   [\]                  *Folder_Size*, then "name=size;date;tag" per file
//   [\A], [\A\B] ...     every folder, in the listing's folder order
//   [Tracks]             "name=duration" per audio track
//   [Statistics]         "<category>=count;count%;size;size%" per category
//
// Lines end in CR LF. In section names and file names "[" becomes "<" and
// "]" becomes ">"; a line break in a name becomes a blank (a name must not
// start a line of its own). Tag texts are written as stored.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/progress.h"
#include "core/base/prompter.h"
#include "core/extensions/extension_folders.h"
#include "core/settings/messages.h"

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue

namespace tessary::extensions {

struct TCDCovers_File_Rec {
  std::string Name;  // the file name without its extension: the menu caption
  std::string Path;  // full path
};
using tCDCovers_Files_List = std::vector<TCDCovers_File_Rec>;

// Every regular file of the folders ("CDCovers") that the user may run (the
// execute bit): this platform's counterpart of a folder of "*.exe" files.
tCDCovers_Files_List Scan_Cover_Designers(const std::vector<Extension_Folder>& folders,
                                          platform::File_System& fs = platform::Real_File_System());

// The progress units of one disk.
inline constexpr std::int64_t kCover_Units_Per_Disk = 1'000'000;

// The description file's name for a disk: "cd_<id>.cd_cover_info".
std::string Cover_Info_File_Name(std::int32_t disk_id);
// The list file's name: Date_Stamp_Str of `now`, ".", "cd_cover_list".
std::string Cover_List_File_Name(Stamp now);

// Writes the description file of one disk into `folder` (through a
// temporary file renamed into place), streaming the folder sections so that
// memory stays bounded whatever the size of the listing; a listing that was
// not in the cache is released again. `step` receives
// progress units adding up to kCover_Units_Per_Disk. Returns the file's
// path; "" when the disk does not exist. Throws tessary::Error when the file
// cannot be written or the listing cannot be read.
std::string Write_Cover_Info(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                             std::int32_t disk_id, const settings::Date_Format& dates,
                             const std::string& folder,
                             const std::function<void(std::int64_t units)>& step = {});

struct Cover_Files {
  std::vector<std::string> descriptions;  // in export order
  std::string list;                       // the list file; "" for one disk
  std::int32_t missing_disk = 0;          // the disk that stopped the export
};

// Writes the description files of `disks` in order (an old file of the same
// name is deleted first) and, for more than one disk, the list file naming
// them, with the progress of the cover export (not cancellable, 1,000,000
// units per disk). False when a disk does not exist: the export stops there
// (the files written stay; no list file). Throws tessary::Error on a write
// failure.
bool Write_Cover_Files(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                       const settings::Date_Format& dates, const std::vector<std::int32_t>& disks,
                       const std::string& folder, Stamp now, Progress& progress, Cover_Files& out);

// The message shown when the designer's program is gone, before its path
// (language file "[Extensions]" "Cant_Find_Designer"; "\\n" is a line break).
inline constexpr char kCant_Find_Designer[] = "Cant find the CD Cover\\n";

// Starts a program with arguments (no shell); false with the reason.
using Program_Starter = std::function<bool(const std::string& program,
                                           const std::vector<std::string>& arguments,
                                           std::string& error)>;

// The menu command: writes the files into `folder`, then starts the designer
// with the list file (several disks) or the one description file as its only
// argument. A disk that no longer exists (msg_Disk_no_exists_anymore), a
// designer that is gone (kCant_Find_Designer and its path) or cannot be
// started are shown as errors through `prompter`. Returns whether the
// designer was started.
bool Export_To_Cover_Designer(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                              const settings::Message_Catalogue& texts,
                              const std::vector<std::int32_t>& disks,
                              const TCDCovers_File_Rec& designer, const std::string& folder,
                              Stamp now, Progress& progress, Prompter& prompter,
                              const Program_Starter& start, Cover_Files* files = nullptr);

// Its second half, after Write_Cover_Files (`whole` is what that returned):
// the errors above, or the designer started.
bool Start_Cover_Designer(const settings::Message_Catalogue& texts, bool whole,
                          const Cover_Files& files, const TCDCovers_File_Rec& designer,
                          Prompter& prompter, const Program_Starter& start);

}  // namespace tessary::extensions
