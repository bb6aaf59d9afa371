// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs converter plug-ins for the file import. Each call of a converter (load
// the library, Init_Converter, Run_Converter, Done_Converter, unload) happens
// in a helper process, "tessary-convert" in the program folder, so a
// converter that crashes or hangs on a hostile file costs that file's body
// and nothing else. The helper is started once and reused for every file of a
// scan; it is killed and started again only after a crash or a time-out.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/scanning/import_action.h"

namespace tessary {
class Prompter;
}

namespace tessary::scanning {

struct Converter_Output {
  bool ok = false;
  std::string path;  // the output file (the caller deletes it)
  std::int64_t length = 0;
  bool has_type = false;
  std::string type;
  std::string failure;  // why not ok: "no converter", "crashed", "timed out" ...
};

class Converter_Host {
 public:
  struct Options {
    std::string helper_path;  // the "tessary-convert" executable
    std::string
        scheme_folder;  // the folder of the scheme: converter libraries are looked for there
    // Where converter libraries are looked for next, in order (the user's
    // writable "Is", then the program's).
    std::vector<std::string> more_library_folders;
    std::string temp_folder;    // private temporary folder for outputs
    int time_limit_ms = 20000;  // per file
  };

  // `prompter` receives the "Unknown extension" error of the thumbnail maker,
  // and once the error of a picture library that cannot be loaded; may be
  // null.
  Converter_Host(Options options, Prompter* prompter);
  ~Converter_Host();
  Converter_Host(const Converter_Host&) = delete;
  Converter_Host& operator=(const Converter_Host&) = delete;

  // Runs the action's converter on one file into a new temporary file. The
  // converter reads `source_fd` (open for reading, not closed here);
  // `source_path` is the name it is told. The action's import size of
  // `file_size` is passed as the converter's limit.
  Converter_Output Run_Converter_For(const TParsed_Action_Data& action,
                                     const std::string& source_path, int source_fd,
                                     std::int64_t file_size);
  // The same for the file at `source_path`, opened as Open_Regular_File does.
  Converter_Output Run_Converter_For(const TParsed_Action_Data& action,
                                     const std::string& source_path, std::int64_t file_size);

  // The library file a converter name resolves to, beside the scheme first,
  // then in the further library folders: "htmstrip.dll" and "htmstrip.so"
  // look for htmstrip.so, then libhtmstrip.so. Empty when none exists or
  // the name is not a plain file name.
  std::string Resolve_Library(const std::string& converter) const;

  // Ends the helper process (also done by the destructor).
  void Stop();

  // How many helper processes were started (tests and benchmarks).
  int Helper_Starts() const { return starts_; }

 private:
  bool Start_Helper();
  void Kill_Helper();
  std::string Make_Output_File(const std::string& source_path);

  Options options_;
  Prompter* prompter_;
  pid_t pid_ = -1;
  int channel_ = -1;
  int starts_ = 0;
  bool library_problem_shown_ = false;
};

// The library file a converter name stands for in `folder`: "htmstrip.dll"
// and "htmstrip.so" look for htmstrip.so, then libhtmstrip.so. Empty when
// neither exists or the name is not a plain file name.
std::string Find_Converter_Library(const std::string& folder, const std::string& converter);

// The helper's name beside the program.
inline constexpr const char* kConverter_Helper_Name = "tessary-convert";

}  // namespace tessary::scanning
