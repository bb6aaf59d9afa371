// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs converter plug-ins for the file import. Each call of a converter (load
// the library, Init_Converter, Run_Converter, Done_Converter, unload) happens
// in a helper process, "tessary-convert" in the program folder, so a
// converter that crashes or hangs on a hostile file costs that file's body
// and nothing else. The helper is started once and reused for every file of a
// scan; it is killed and started again only after a crash or a time-out.
// The converter writes into a memory file the host owns and hands the
// helper once (no temporary file per converted file): the helper empties it
// before each file and the host reads the body from it after the reply, so a
// helper that dies mid-file leaves nothing behind but that file's missing
// body.
//
// Files can also be queued: the host sends a file's request at once and
// goes on (storing the previous file's body, reading the next entry) while
// the helper converts; the outputs come back in the order the files were
// queued. Each file on its way has a memory file of its own.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/scanning/import_action.h"

namespace tessary {
class Prompter;
}

namespace tessary::scanning {

struct Converter_Output {
  bool ok = false;
  std::string body;  // what the converter wrote
  bool has_type = false;
  std::string type;
  std::string failure;  // why not ok: "no converter", "crashed", "timed out" ...
};

// The largest output a converter may write for one file: beyond it the
// helper's writes fail (a file size limit of the helper), and an output that
// reaches it counts as a failure, so a runaway converter costs memory up to
// this bound and that file's body, not the machine's memory.
inline constexpr std::int64_t kDefault_Max_Converter_Output = std::int64_t{256} << 20;

class Converter_Host {
 public:
  struct Options {
    std::string helper_path;  // the "tessary-convert" executable
    std::string
        scheme_folder;  // the folder of the scheme: converter libraries are looked for there
    // Where converter libraries are looked for next, in order (the user's
    // writable "Is", then the program's).
    std::vector<std::string> more_library_folders;
    int time_limit_ms = 20000;  // per file
    std::int64_t max_output_bytes = kDefault_Max_Converter_Output;
  };

  // `prompter` receives the "Unknown extension" error of the thumbnail maker,
  // and once the error of a picture library that cannot be loaded; may be
  // null.
  Converter_Host(Options options, Prompter* prompter);
  ~Converter_Host();
  Converter_Host(const Converter_Host&) = delete;
  Converter_Host& operator=(const Converter_Host&) = delete;

  // Runs the action's converter on one file; its output comes back in the
  // result. The converter reads `source_fd` (open for reading, not closed here);
  // `source_path` is the name it is told. The action's import size of
  // `file_size` is passed as the converter's limit.
  Converter_Output Run_Converter_For(const TParsed_Action_Data& action,
                                     const std::string& source_path, int source_fd,
                                     std::int64_t file_size);
  // The same for the file at `source_path`, opened as Open_Regular_File does.
  Converter_Output Run_Converter_For(const TParsed_Action_Data& action,
                                     const std::string& source_path, std::int64_t file_size);
  // Both only while no file is queued (a failure "files queued" otherwise).

  // How many files may be queued at once.
  static constexpr int kQueue_Depth = 4;
  // Queues the conversion of one file, as Run_Converter_For would run it;
  // the host takes `source_fd` over and closes it when the file's output
  // has been taken. False, with the reason in `failure`, when the file
  // fails before it reaches the helper (no converter, an extension the
  // converter does not take ...): nothing is queued then. At most
  // kQueue_Depth files at a time (take an output first).
  bool Queue_Converter_For(const TParsed_Action_Data& action, const std::string& source_path,
                           int source_fd, std::int64_t file_size, std::string& failure);
  // The output of the oldest queued file (waiting for it, within the time
  // limit, which counts from when the helper could start on that file).
  // When the helper crashes or hangs on a file, that file fails and the
  // files queued after it go to a new helper. Only while Queued() > 0.
  Converter_Output Next_Output();
  std::size_t Queued() const { return queue_.size(); }
  // Forgets every queued file (a cancelled scan): a helper still at work on
  // them is ended.
  void Drop_Queued();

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
  // A file on its way to the helper, or in its hands.
  struct Queued_File {
    std::string request;  // encoded
    int source_fd = -1;
    bool owns_source = true;
    int slot = 0;
    bool sent = false;  // to the helper running now
  };

  // The request for a file, or the reason it fails before the helper.
  bool Prepare(const TParsed_Action_Data& action, const std::string& source_path,
               std::int64_t file_size, int slot, std::string& request, std::string& failure);
  bool Queue_Prepared(std::string request, int source_fd, bool owns_source, int slot,
                      std::string& failure);
  bool Send(Queued_File& file);
  bool Start_Helper();
  void Kill_Helper();
  bool Read_Output(int slot, std::string& body, std::string& failure);

  Options options_;
  Prompter* prompter_;
  pid_t pid_ = -1;
  int channel_ = -1;
  bool channel_broken_ = false;  // a send failed: the helper is gone
  std::vector<int> outputs_;     // the memory files the converters write into, one a slot
  std::deque<Queued_File> queue_;
  int next_slot_ = 0;
  // Since when the helper could work on the oldest queued file.
  std::chrono::steady_clock::time_point head_since_;
  std::map<std::string, std::string> libraries_;  // converter name -> library file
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
