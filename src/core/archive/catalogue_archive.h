// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue archive: the whole database folder packed into one ".tsa"
// file, and the catalogue replaced by the contents of such a file. Format:
// archive_format.h and docs/formats/catalogue_archive.md.
//
// Both operations throw tessary::Error with a message for the user; a
// refused or failed operation leaves the catalogue folder as it was.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/progress.h"

namespace tessary::platform {
class Database_Lock;
class File_System;
}  // namespace tessary::platform

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue

namespace tessary::archive {

struct Archive_Entry {
  std::string name;        // a file of the database folder, no folder part
  std::uint32_t size = 0;  // bytes of the file in the container
};

// A file of the catalogue that an archive holds.
struct Archive_Member {
  std::string name;
  std::string path;  // in the database folder
};

// The files an archive of the catalogue holds, in container order: "v.dat",
// "cd.dat", "group.dat"; the optional tables that exist; per disk in id order
// its folder and file lists, its tag file and body store when the disk has
// them, its cover image. Throws (Invalid) for a name an entry cannot hold.
std::vector<Archive_Member> Archive_Members(catalogue::TDM& dm);

// Writes an archive of the catalogue to `archive_path`: the container is
// compressed as it is produced into a temporary file beside the target,
// which is synced and renamed over it, so a failure (a full disk, a cancel)
// leaves no partial archive. Refused while an interrupted change of the
// catalogue is pending, for a file of 4 GiB or more, and for a target
// inside the catalogue folder.
void Create_Archive(catalogue::TDM& dm, const std::string& archive_path, Progress& progress);

// Where the container's files go while an archive is read.
class Archive_Sink {
 public:
  virtual ~Archive_Sink() = default;
  // Called once with the whole entry table, before any file.
  virtual void Begin(const std::vector<Archive_Entry>& entries) = 0;
  virtual void Begin_File(const Archive_Entry& entry) = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void End_File() = 0;
};

// Reads compressed bytes: fills `buffer` and returns the count, 0 at the end.
using Compressed_Source = std::function<std::size_t(char* buffer, std::size_t size)>;

// Decompresses an archive and hands its files to `sink`, checking first the
// header and the entry table (names without folders, no repeats, a "cd.dat"
// and a "group.dat"), then that the files fill the container exactly and the
// compressed stream is whole. Throws tessary::Error (Corruption) naming what
// is wrong; errors of the sink and the source pass through.
void Read_Archive(const Compressed_Source& source, Archive_Sink& sink);

// What a restore did besides replacing the catalogue.
struct Restore_Result {
  std::vector<std::string> notes;  // leftovers that could not be removed
};

// Replaces the catalogue's files by the archive's: the files are unpacked
// into the first work folder (the database folder's name + "Temp") and
// checked, the current version mark is put beside them, and the two folders
// trade names; the previous catalogue is then deleted. Where the file system
// cannot swap two folders in one step, the database folder is renamed to the
// second work folder ("Temp1") and the first renamed into its place; when
// that second rename fails the previous catalogue is renamed back.
//
// `lock` must hold the catalogue alone; it is handed the lock of the
// restored folder. The listings in `cache` (when given) are released; the
// caller opens the catalogue again. Throws tessary::Error with the user's
// message (err_BAD_Archive for an archive that is not one) and leaves the
// catalogue as it was.
Restore_Result Restore_Archive(catalogue::TDM& dm, catalogue::Listing_Cache* cache,
                               const std::string& archive_path, platform::Database_Lock& lock,
                               Progress& progress);

// Removes a folder with everything in it; the first failure.
int Remove_Tree(platform::File_System& fs, const std::string& folder);

}  // namespace tessary::archive
