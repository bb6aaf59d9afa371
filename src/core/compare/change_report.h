// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What changed on a disk: a catalogued listing compared with a fresh reading
// of the same volume or folder, path by path. A file is added, deleted,
// changed (its size or date differ, or both sides carry a CRC-32 and the
// CRC-32s differ), content changed (same size and date, another CRC-32: the
// bytes changed under an unchanged date, as bit rot does), unreadable (its
// CRC-32 was to be checked and it could not be read) or unchanged. Folders
// are added, deleted or unchanged. A renamed entry is one deleted and one
// added. The entries of archives listed as virtual folders are not
// compared: the archive file itself is.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/date_time.h"

namespace tessary::catalogue {
class TDm_Disk;
}

namespace tessary::compare {

enum class Change_Kind : std::uint8_t {
  Added,
  Deleted,
  Changed,
  Content_Changed,
  Unreadable,
  Unchanged,
};
inline constexpr int kChange_Kind_Count = 6;

// The word a report uses for a kind: "added", "deleted", "changed",
// "content changed", "unreadable", "unchanged".
const char* Change_Kind_Text(Change_Kind kind);

// What differs of a changed file (bits).
inline constexpr unsigned kDiffers_Size = 1;
inline constexpr unsigned kDiffers_Date = 2;
inline constexpr unsigned kDiffers_Crc = 4;

// One side of an entry: as catalogued, or as found now.
struct Entry_State {
  std::int64_t size = 0;
  Stamp date = 0;
  std::uint32_t crc32 = 0;  // 0: none
};

struct Change_Entry {
  Change_Kind kind = Change_Kind::Unchanged;
  bool is_folder = false;
  std::string path;     // "/A/B/name" from the disk's root
  Entry_State before;   // as catalogued (not for Added)
  Entry_State after;    // as found (not for Deleted)
  unsigned differs = 0; // kDiffers_* for Changed and Content_Changed
};

// Folders, files and bytes of one side (real entries, archives' contents
// left out).
struct Side_Totals {
  std::int64_t folders = 0;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

struct Change_Report {
  // Every entry that is not unchanged, sorted by path (a folder before what
  // it holds).
  std::vector<Change_Entry> entries;
  // Entries of each kind, files and folders together; by Change_Kind.
  std::int64_t counts[kChange_Kind_Count] = {};
  Side_Totals catalogued;
  Side_Totals found;
  // False when the fresh reading stopped early (a cancel): what it reached
  // is reported, and since the rest was not seen no entry is called deleted.
  bool complete = true;
  // Files whose CRC-32 was read and compared (Check_Contents).
  std::int64_t crc_checked = 0;

  std::int64_t Count(Change_Kind kind) const { return counts[static_cast<int>(kind)]; }
  // Whether anything differs (any kind but unchanged).
  bool Differs() const;
};

// Compares the catalogued listing with a fresh one. With `found_complete`
// false (a reading that was stopped) nothing is called deleted. Unchanged
// files are counted and not listed.
// When `crc_candidates` is given it receives the unchanged files whose
// catalogued CRC-32 is set: the ones a check of contents reads.
Change_Report Compare_Listings(const catalogue::TDm_Disk& catalogued,
                               const catalogue::TDm_Disk& found, bool found_complete = true,
                               std::vector<Change_Entry>* crc_candidates = nullptr);

// Puts a file found to differ into the report in place of an unchanged one
// (counts and order kept right). For the check of contents.
void Add_Change(Change_Report& report, Change_Entry entry);

// "1,204 added, 17 changed, 3 deleted", with ", 2 content changed" and ",
// 1 unreadable" when there are such entries.
std::string Summary_Text(const Change_Report& report);
// "catalogued 12 folders, 1,083 files, 115,437,221 bytes; found 12 folders,
// 1,084 files, 115,440,017 bytes".
std::string Totals_Text(const Change_Report& report);

}  // namespace tessary::compare
