// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The disk scanner: one mounted volume or folder becomes one new disk of the
// catalogue. It appends the disk row, walks the tree depth first into the
// disk's listing (one folder row per folder, one file row per file, with
// per-folder subtree totals), optionally computes CRC-32 values, imports
// files into the body store and lists archives as virtual folders, then
// completes the disk row, the group totals and the disk's side data.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/progress.h"
#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/scanning/file_import.h"
#include "core/scanning/scan_warnings.h"

namespace tessary::platform {
class Volumes;
class Directory_Walker;
}  // namespace tessary::platform

namespace tessary::scanning {

class Converter_Host;

struct Scan_Options {
  bool scan_only_folders = false;
  bool import_files = false;
  bool calculate_crc = false;
  // Masks of entries to leave out (see exclude_masks.h): an excluded folder
  // is not entered, an excluded file not read, and neither is counted.
  std::vector<std::string> exclude_masks = {};
  // Only the tree is listed, into a listing that is compared and thrown
  // away: no archive is opened, nothing is imported and nothing is written
  // to the catalogue folder (which may be read-only).
  bool list_only = false;
};

// What an audio CD reader reports about the disc in a drive.
struct Audio_Disc_Info {
  std::int64_t cddb_id = 0;
  std::int32_t track_count = 0;
};

// What a walk found.
struct Scan_Result {
  bool completed = false;
  bool have_bodies = false;
  std::int64_t total_size = 0;  // sizes of the files that got a row
  std::int32_t folder_count = 0;
  std::int64_t file_rows = 0;  // file rows written (archive entries included)
  // What could not be read, in the order met; the disk is incomplete when
  // this is not empty.
  Scan_Warnings warnings;
};

// What a scan needs of the rest of the program.
struct Scan_Context {
  catalogue::TDM& dm;
  catalogue::Listing_Cache& cache;
  platform::Volumes& volumes;  // gives the tree to walk for a root
  Progress& progress;
  Prompter& prompter;  // archive passwords and volumes, archive errors
  // The import scheme's rule lookup; empty: nothing is imported.
  Rule_Matcher import_rules;
  // Runs converters for the import; may be null when no rule needs one.
  Converter_Host* converters = nullptr;
  // The audio CD reader for a drive root; empty or nothing: not an audio CD.
  std::function<std::optional<Audio_Disc_Info>(const std::string& root)> read_audio_cd;
  // Writes the track tags of an audio CD's listing (its volume label is
  // exactly "Audio CD").
  std::function<void(catalogue::TDm_Disk& listing, const std::string& root)> write_track_tags;
  // The bytes the progress expects; empty: the record's Disk_Size minus its
  // Free_Space (a folder read as a disk expects its own size instead).
  std::optional<std::int64_t> expected_bytes = std::nullopt;
  // What the last Add_Scanned_Disk found, its warnings included.
  Scan_Result last_scan = {};
  // A new reading of a catalogued disk (the record's Disk_ID names it) is
  // handed here once its walk has completed and before anything of the old
  // disk is replaced: `catalogued` is the old disk's listing, or why it
  // cannot be read (a listing read only in part has its Damage set).
  // Returning false keeps the old disk as it was and the addition gives -1.
  std::function<bool(Expected<catalogue::TDm_Disk&> catalogued, catalogue::TDm_Disk& fresh)>
      before_replace = {};
  // Handed the new listing's files and folders tables, as bytes, just before
  // they are written (the add starts the disk's name index from them);
  // empty: nothing is handed.
  std::function<void(std::int32_t disk_id, std::shared_ptr<const std::string> files,
                     std::shared_ptr<const std::string> folders)>
      listing_bytes = {};
};

// Per-folder totals of a finished subtree.
struct Subtree_Totals {
  std::int64_t size = 0;
  std::int32_t sub_files = 0;
  std::int32_t sub_folders = 0;
};

// The whole addition of a scanned disk. `params.Path` is the root to walk;
// `params.Selected_Folder` (a folder under the root, or empty) limits the
// scan to that folder. Returns the new disk's id, or -1 when the scan was
// cancelled (nothing of the disk is then left: no row, no listing files,
// no body store). Writes `params.Track_Count`.
std::int32_t Add_Scanned_Disk(Scan_Context& context, catalogue::T_Disk_Params& params,
                              const Scan_Options& options);

// The walk alone, into an empty listing; `completed` is false when
// cancelled. The walk keeps its own stack of open folders, so neither the
// depth of the tree nor the length of its paths ends it early.
Scan_Result Scan_Disk(Scan_Context& context, catalogue::TDm_Disk& listing,
                      platform::Directory_Walker& tree, const std::string& root,
                      const std::string& selected_folder, const Scan_Options& options);

// The selected-folder filter: only the chain of folders leading to the
// selected folder is entered, and only what lies in it is listed. Names are
// compared as the file system compares them, on Linux exactly: "music" and
// "MUSIC" are two folders.
class TSelected_Folders {
 public:
  // `root` is the scanned root, `selected` a folder under it (full path).
  void Set(const std::string& root, const std::string& selected);
  void Clear() { active_ = false; }
  bool Active() const { return active_; }
  // Whether an entry of the folder `listed_path` is taken: `name` is a
  // folder's name, or empty for a file. Sets `files_allowed`.
  bool Accept(const std::string& listed_path, const std::string& name, bool& files_allowed);

 private:
  std::string path_;  // the selected folder
  std::vector<std::string> items_;
  std::size_t index_ = 0;
  bool active_ = false;
};

}  // namespace tessary::scanning
