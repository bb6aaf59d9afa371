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
#include "core/catalogue/check.h"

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

// Decides whether an archive goes on with a catalogue in which check finds
// `problems` (the catalogue archived, or the one an archive holds): true
// goes on. Unset: refused.
using Accept_Problems = std::function<bool(const std::vector<catalogue::Check_Problem>& problems)>;

// Writes an archive of the catalogue to `archive_path`: the container is
// compressed as it is produced into a temporary file beside the target,
// which is synced and renamed over it, so a failure (a full disk, a cancel)
// leaves no partial archive; temporary files an interrupted archive to the
// same path left are removed. The catalogue is checked first as check does:
// one with problems is refused (Corruption, the problems named) unless
// `accept_problems` says otherwise. Refused too while an interrupted change
// of the catalogue is pending, for a file of 4 GiB or more, and for a target
// inside the catalogue folder, its links followed. Returns the bytes
// written (the archive's size; for a FIFO or a device, what went to it).
std::int64_t Create_Archive(catalogue::TDM& dm, const std::string& archive_path,
                            Progress& progress, const Accept_Problems& accept_problems = {});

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
// header and the entry table (at most kMax_Entries entries, each a file name
// of a catalogue, none twice, a "cd.dat" and a "group.dat"), then that the
// files fill the container exactly and the compressed stream is whole.
// Throws tessary::Error (Corruption) naming what is wrong; errors of the
// sink and the source pass through.
void Read_Archive(const Compressed_Source& source, Archive_Sink& sink);

// Whether `name` is the name of a file a catalogue holds: a table ("cd.dat"
// …), a disk's listing, tag file or body store ("files_" n ".dat" …), or a
// disk's cover ("ci_" n and an extension).
bool Is_Catalogue_File_Name(std::string_view name);

// What a restore did besides replacing the catalogue.
struct Restore_Result {
  // What an earlier interrupted restore left and was done with, leftovers
  // that could not be removed, problems that were accepted.
  std::vector<std::string> notes;
};

// Replaces the catalogue's files by the archive's (restore_folders.h): the
// archive is unpacked into a work folder made beside the catalogue folder
// (its links resolved: a catalogue folder reached through a link is
// replaced where it lies, the link kept) and checked whole, as check does,
// together with the current version mark; then it takes the catalogue
// folder's place, by swapping the two folders in one step, or where the
// file system cannot, by moving the catalogue folder into the work folder
// and the unpacked one into its place (a crash between the two is finished
// by the next open). The previous catalogue is then deleted, following no
// link. Nothing of the catalogue changes before the archive is found whole:
// a damaged archive, one whose catalogue check finds problems in (unless
// `accept_problems` says otherwise), one with a file a catalogue does not
// hold, or one larger than the free space is refused with err_BAD_Archive
// (Corruption) or a message saying why.
//
// `lock` must hold the catalogue alone; it is handed the lock of the
// restored folder. The listings in `cache` (when given) are released; the
// caller opens the catalogue again. Throws tessary::Error with the user's
// message and leaves the catalogue as it was.
Restore_Result Restore_Archive(catalogue::TDM& dm, catalogue::Listing_Cache* cache,
                               const std::string& archive_path, platform::Database_Lock& lock,
                               Progress& progress, const Accept_Problems& accept_problems = {});

// The problems in one text: the first few lines, and how many more.
std::string Problems_Text(const std::vector<catalogue::Check_Problem>& problems);

}  // namespace tessary::archive
