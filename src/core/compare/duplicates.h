// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files stored more than once across the catalogue: catalogued files that
// are the same by size and CRC-32 (the default; a file without a CRC-32 is
// never grouped this way), by name and size, or by size alone. Groups come
// largest wasted space first (size times the copies beyond the first).
//
// The files tables are read straight from their files, keeping 20 bytes per
// candidate file; names and folder paths are looked up afterwards, only for
// the disks that hold members of a group.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/progress.h"
#include "core/search/results.h"

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue

namespace tessary::compare {

enum class Duplicate_Key {
  Crc,   // same size and same CRC-32 (not 0)
  Name,  // same name (exactly, byte for byte) and same size
  Size,  // same size
};

struct Duplicate_Options {
  Duplicate_Key by = Duplicate_Key::Crc;
  // Smaller files are left out; at least 1 (empty files waste nothing).
  std::int64_t min_size = 1;
  // The disks to look at, in catalogue order: every disk when both are
  // empty; otherwise the disks of these groups (with their subgroups and the
  // disks placed in them as additional groups) and these disks.
  std::vector<std::int32_t> groups;
  std::vector<std::int32_t> disks;
};

struct Duplicate_File {
  std::int32_t disk_id = 0;
  std::int32_t file_id = 0;
  std::string path;  // folder path in the disk: "/A/B", the root "/"
  std::string name;
  std::int64_t size = 0;
  std::uint32_t crc32 = 0;
};

struct Duplicate_Group {
  std::int64_t size = 0;
  std::vector<Duplicate_File> files;  // by disk id, then path and name
  std::int64_t Wasted() const {
    return files.empty() ? 0 : size * static_cast<std::int64_t>(files.size() - 1);
  }
};

struct Duplicate_Damage {
  std::int32_t disk_id = 0;
  std::string error;  // what could not be read; the disk was skipped
};

struct Duplicates_Result {
  std::vector<Duplicate_Group> groups;  // largest wasted space first
  std::int64_t wasted_bytes = 0;        // bytes held more than once, over all groups
  std::int64_t files_read = 0;          // file rows read
  std::int64_t candidates = 0;          // files that passed the size and CRC conditions
  std::vector<Duplicate_Damage> damaged;
  bool complete = true;  // false: stopped by a cancel; groups are of the disks read
};

// Progress: one step per disk read (expected = disks in scope); a cancel
// ends the reading and keeps what was read.
Duplicates_Result Find_Duplicates(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                                  const Duplicate_Options& options, Progress& progress);

// The files of the groups as result rows, group by group, as a search makes
// them: the path "disk:" and the folder path (shared by the files of one
// folder), the disk's group, the date from the listing (0 when it cannot be
// read). `group_of`, when given, gets the group of each row.
search::Found_Page Duplicate_Rows(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                                  const Duplicates_Result& result,
                                  std::vector<std::int32_t>* group_of = nullptr);

}  // namespace tessary::compare
