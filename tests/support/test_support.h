// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by every test suite.

#include <deque>
#include <map>
#include <string>
#include <mutex>
#include <vector>

#include "core/base/progress.h"
#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/platform/file_system.h"

namespace tessary::testing {

// A fresh folder under the system temporary folder, removed with its
// contents when the object goes away. `path()` has no trailing "/".
class Temp_Dir {
 public:
  Temp_Dir();
  ~Temp_Dir();
  Temp_Dir(const Temp_Dir&) = delete;
  Temp_Dir& operator=(const Temp_Dir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string Read_All(const std::string& path);
void Write_All(const std::string& path, const std::string& bytes);

// A Prompter that answers from a script and records every prompt it met.
// Questions with no scripted answer get `default_answer`.
class Scripted_Prompter : public Prompter {
 public:
  struct Record {
    std::string kind;  // "yes_no", "yes_no_cancel", "error", "warning", "info", "text"
    Prompt prompt;
  };

  bool Ask_Yes_No(const Prompt& prompt) override;
  Answer Ask_Yes_No_Cancel(const Prompt& prompt) override;
  void Show_Error(const Prompt& prompt) override;
  void Show_Warning(const Prompt& prompt) override;
  void Show_Info(const Prompt& prompt) override;
  std::optional<std::string> Ask_Text(const Prompt& prompt, const std::string& initial) override;

  // Answers given in order to the next questions (yes/no and yes/no/cancel).
  std::deque<Answer> answers;
  std::deque<std::optional<std::string>> text_answers;
  Answer default_answer = Answer::Yes;
  std::vector<Record> records;

  // The keys of all prompts met, in order.
  std::vector<std::string> Keys() const;

 private:
  Answer Next();
};

// A Progress that counts its calls and can cancel after a number of steps.
class Counting_Progress : public Progress {
 public:
  void Progress_Start(Kind, bool cancellable, std::int64_t expected) override;
  bool Progress_Step(std::int64_t done) override;
  void Progress_Finish() override;

  int starts = 0;
  int steps = 0;
  int finishes = 0;
  std::int64_t total = 0;
  std::int64_t expected = 0;
  bool cancellable = false;
  int cancel_after_steps = -1;  // -1: never cancel
};

// Texts that return built-in English defaults given by the test, or the key.
class Fake_Texts : public Texts {
 public:
  std::string Text(std::string_view key) const override;
  std::map<std::string, std::string, std::less<>> texts;
};

// The real file system with faults injected on demand: a write that fails
// part way (a full disk), reads refused as if access were denied.
class Faulty_File_System : public platform::Posix_File_System {
 public:
  // Bytes the next atomic writes may put out before failing with ENOSPC;
  // -1: never fail.
  long long fail_write_after_bytes = -1;
  bool fail_sync = false;
  // For crash tests run in a child process: the step of an atomic write (a
  // piece written, the sync before the rename) at which the process ends at
  // once (_exit with kCrashed_Exit), as a kill would; -1: never. `steps`
  // counts them from 1; `write_piece` (bytes, 0: as asked) cuts writes into
  // more steps.
  static constexpr int kCrashed_Exit = 77;
  long long crash_at_step = -1;
  long long steps = 0;
  std::size_t write_piece = 0;
  // Paths whose reads are refused with Access_Denied.
  std::vector<std::string> deny_read;
  // With `count_whole_reads`, the paths read whole (Read_File, Map_File),
  // in the order read.
  bool count_whole_reads = false;
  std::vector<std::string> whole_reads;

  Status Read_File(const std::string& path, std::string& out) override;
  Status Read_Prefix(const std::string& path, std::size_t max_bytes,
                                  std::string& out) override;
  Status Map_File(const std::string& path, platform::File_Bytes& out) override;
  Status Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                     std::vector<std::string>& out) override;
  std::unique_ptr<Range_Reader> Open_Ranges(const std::string& path, Status& result) override;
  bool May_Read(const std::string& path) override;

 protected:
  ssize_t Write_Some(int fd, const char* data, std::size_t size) override;
  int Sync(int fd) override;

 private:
  bool Denied(const std::string& path) const;
  void Note_Whole_Read(const std::string& path);
  std::mutex whole_reads_mutex_;
};

}  // namespace tessary::testing
