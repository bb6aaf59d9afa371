// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Copying files and folders from a catalogued disk into a folder: the
// engine behind "Copy to" and "Copy to desktop". It asks before replacing a
// file, reports bytes to a Progress (whose cancel stops it), and writes each
// file under a hidden temporary name in the target folder that is renamed
// into place only when the file is complete, so a cancelled or failed copy
// never leaves a half-written file. What cannot be copied is collected with
// the reason, and the copy goes on with the next file.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/progress.h"

namespace tessary::shell {

enum class Overwrite_Answer { Overwrite, Skip, Overwrite_All, Skip_All, Cancel };

struct Copy_Error {
  std::string path;     // the source, or the target that could not be made
  std::string message;  // "No space left on device"
};

struct Copy_Report {
  int files_copied = 0;
  int files_skipped = 0;  // answered "skip"
  std::int64_t bytes_copied = 0;
  bool cancelled = false;
  std::vector<Copy_Error> errors;
};

// One copy command, which may copy from several disks in turn: the answers
// "overwrite all" and "skip all" hold for the rest of the command, and the
// report adds up over every Copy call.
class Copy_Run {
 public:
  // Asked when a file of the target folder has the name of one being copied
  // (the target path is passed). Unset: "skip".
  std::function<Overwrite_Answer(const std::string& target)> ask_overwrite;
  // Called before each file is copied, with its name and how many files came
  // before it.
  std::function<void(const std::string& name, int files_done)> on_file;
  // Bytes read and written per step.
  std::size_t chunk_size = 1 << 20;

  // Copies each source (a file or a folder with its contents, by absolute
  // path) into `target_folder`. Returns false when the run was cancelled
  // (by the Progress or the "cancel" answer); the report says what was done.
  bool Copy(const std::vector<std::string>& sources, const std::string& target_folder,
            Progress& progress);

  const Copy_Report& Report() const { return report_; }

 private:
  struct Planned {
    std::string source;
    std::string target;
    enum class Kind { File, Folder, Link } kind = Kind::File;
    std::int64_t size = 0;
  };
  void Plan(const std::string& source, const std::string& target, std::vector<Planned>& plan);
  // False when the run is to stop (cancel).
  bool Copy_File(const Planned& p, Progress& progress);
  bool Copy_Link(const Planned& p);
  // Whether to write over an existing target; sets stop_ on "cancel".
  bool May_Overwrite(const std::string& target);
  void Fail(const std::string& path, const std::string& message);

  Copy_Report report_;
  bool overwrite_all_ = false;
  bool skip_all_ = false;
  bool stop_ = false;
};

// The path a source item of a disk has below the disk's root: "/" + the
// folders from the root + "/" + the name ("" + "/name" for the root).
// `root` is the disk's root with or without a trailing "/".
std::string Join_Root(const std::string& root, const std::string& path_below_root);

}  // namespace tessary::shell
