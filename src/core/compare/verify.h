// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Checking a catalogued disk against the disk itself without writing
// anything: the volume (or folder) is read again into a listing that is
// thrown away, compared with the catalogued one, and with a check of
// contents every file that kept its size and date and whose catalogued
// CRC-32 is set is read and its CRC-32 compared.
//
// Long work reports through Progress (the walk in bytes listed, then the
// check in bytes read); a cancel stops it and the report holds what was
// found so far (complete is false).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/progress.h"
#include "core/base/prompter.h"
#include "core/compare/change_report.h"

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue
namespace tessary::platform {
class Volumes;
}

namespace tessary::compare {

// What stands at a root compared with a catalogued disk.
enum class Root_Check {
  Match,       // the volume (or folder) carries the disk's serial
  Other_Disk,  // a readable volume with another serial
  No_Disk,     // nothing can be read there
};

struct Root_Check_Result {
  Root_Check check = Root_Check::No_Disk;
  std::uint32_t found_serial = 0;     // for Other_Disk
  std::uint32_t catalogued_serial = 0;
};

// Reads the volume at `root` as the add-disk workflow does (a folder that is
// not the root of its file system has a serial of its own).
Root_Check_Result Check_Root(catalogue::TDM& dm, platform::Volumes& volumes, std::int32_t disk_id,
                             const std::string& root);

// Where the disk is mounted now: a drive whose volume carries the disk's
// serial (with a trailing "/"), or nothing. A disk read from a folder is
// found only at `known_root`.
std::optional<std::string> Find_Disk_Root(catalogue::TDM& dm, platform::Volumes& volumes,
                                          std::int32_t disk_id, const std::string& known_root = {});

struct Verify_Options {
  bool check_contents = false;  // read and compare CRC-32s
  // The masks the disk was read with: what they leave out is not reported
  // as added.
  std::vector<std::string> exclude_masks;
};

struct Verify_Services {
  catalogue::TDM& dm;
  catalogue::Listing_Cache& cache;
  platform::Volumes& volumes;
  Progress& progress;
  Prompter& prompter;
};

// Compares the disk's catalogued listing with a reading of `root`. Throws
// tessary::Error when the disk is unknown (Not_Found), when its listing is
// missing or damaged (Corruption: the listing is not compared) or when
// `root` cannot be read. The caller checks the root first (Check_Root).
Change_Report Verify_Disk(const Verify_Services& services, std::int32_t disk_id,
                          const std::string& root, const Verify_Options& options);

// The check of contents alone, over `candidates` (files whose size and date
// are unchanged, from Compare_Listings) below `root`: each file is read in
// blocks, so a cancel is noticed within a block. Files found to differ or
// that cannot be read go into the report; a cancel clears `complete`.
void Check_Contents(Change_Report& report, const std::vector<Change_Entry>& candidates,
                    const std::string& root, Progress& progress);

}  // namespace tessary::compare
