// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tessary::testing {

// Gives tests a folder that removes itself, whole-file helpers, and test doubles for prompts,
// progress, texts and the file system, steered and inspected through public fields. A test sets
// the script or the fault first, runs the code under test, then looks at the records and counters.
// The file system double checks its fault settings before handing a call to Posix_File_System, so
// what is not refused reaches real files. Its writes and syncs share one step counter, which picks
// the moment of a crash.
Temp_Dir::Temp_Dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tessary-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has replaced the six X in place, so tmpl now holds the folder's real name.
  path_ = tmpl;
}

Temp_Dir::~Temp_Dir() {
  std::error_code ec;
  // Give back write permission to folders a test made read-only.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the iterator advances, because advancing opens this folder to go down into it,
    // which fails without read and search permission.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // The iterator visits only what is below path_, so the top folder needs its own call.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string Read_All(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write_All(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Answer Scripted_Prompter::Next() {
  if (answers.empty()) return default_answer;
  const Answer a = answers.front();
  answers.pop_front();
  return a;
}

bool Scripted_Prompter::Ask_Yes_No(const Prompt& prompt) {
  records.push_back({"yes_no", prompt});
  return Next() == Answer::Yes;
}

Answer Scripted_Prompter::Ask_Yes_No_Cancel(const Prompt& prompt) {
  records.push_back({"yes_no_cancel", prompt});
  return Next();
}

void Scripted_Prompter::Show_Error(const Prompt& prompt) { records.push_back({"error", prompt}); }
void Scripted_Prompter::Show_Warning(const Prompt& prompt) {
  records.push_back({"warning", prompt});
}
void Scripted_Prompter::Show_Info(const Prompt& prompt) { records.push_back({"info", prompt}); }

std::optional<std::string> Scripted_Prompter::Ask_Text(const Prompt& prompt,
                                                       const std::string& initial) {
  records.push_back({"text", prompt});
  // An empty script accepts the proposed text; a scripted nullopt is returned as it is.
  if (text_answers.empty()) return initial;
  auto a = text_answers.front();
  text_answers.pop_front();
  return a;
}

std::vector<std::string> Scripted_Prompter::Keys() const {
  std::vector<std::string> keys;
  for (const auto& r : records) keys.push_back(r.prompt.key);
  return keys;
}

void Counting_Progress::Progress_Start(Kind, bool c, std::int64_t e) {
  ++starts;
  cancellable = c;
  expected = e;
}

bool Counting_Progress::Progress_Step(std::int64_t done) {
  ++steps;
  total += done;
  // With cancel_after_steps at 3, steps 1 and 2 return true and the third returns false; 0 cancels
  // at the first step.
  return cancel_after_steps < 0 || steps < cancel_after_steps;
}

void Counting_Progress::Progress_Finish() { ++finishes; }

std::string Fake_Texts::Text(std::string_view key) const {
  auto it = texts.find(key);
  return it == texts.end() ? std::string(key) : it->second;
}

bool Faulty_File_System::Denied(const std::string& path) const {
  for (const auto& p : deny_read) {
    if (p == path) return true;
  }
  return false;
}

void Faulty_File_System::Note_Whole_Read(const std::string& path) {
  if (!count_whole_reads) return;
  const std::lock_guard<std::mutex> lock(whole_reads_mutex_);
  whole_reads.push_back(path);
}

Status Faulty_File_System::Read_File(const std::string& path, std::string& out) {
  // Refused before it is noted, so whole_reads leaves out denied paths.
  if (Denied(path)) return Status(EACCES);
  Note_Whole_Read(path);
  return Posix_File_System::Read_File(path, out);
}

Status Faulty_File_System::Read_Prefix(const std::string& path, std::size_t max_bytes,
                                                    std::string& out) {
  if (Denied(path)) return Status(EACCES);
  return Posix_File_System::Read_Prefix(path, max_bytes, out);
}

Status Faulty_File_System::Map_File(const std::string& path, platform::File_Bytes& out) {
  if (Denied(path)) return Status(EACCES);
  Note_Whole_Read(path);
  return Posix_File_System::Map_File(path, out);
}

Status Faulty_File_System::Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                                       std::vector<std::string>& out) {
  if (Denied(path)) return Status(EACCES);
  return Posix_File_System::Read_Ranges(path, ranges, out);
}

std::unique_ptr<platform::File_System::Range_Reader> Faulty_File_System::Open_Ranges(
    const std::string& path, Status& result) {
  if (Denied(path)) {
    result = Status(EACCES);
    return nullptr;
  }
  return Posix_File_System::Open_Ranges(path, result);
}

bool Faulty_File_System::May_Read(const std::string& path) {
  return !Denied(path) && Posix_File_System::May_Read(path);
}

// The byte budget shrinks by what was really written. With write_piece 4 and a budget of 10,
// successive large writes put out 4, 4 and 2 bytes, and the fourth call fails with ENOSPC.
ssize_t Faulty_File_System::Write_Some(int fd, const char* data, std::size_t size) {
  // Counted before writing, so a crash at step 3 leaves two pieces written and the third not
  // begun. _exit runs no destructors that could tidy up.
  if (++steps == crash_at_step) ::_exit(kCrashed_Exit);
  if (write_piece > 0) size = std::min(size, write_piece);
  if (fail_write_after_bytes >= 0) {
    if (fail_write_after_bytes == 0) {
      errno = ENOSPC;
      return -1;
    }
    const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(fail_write_after_bytes));
    const ssize_t written = Posix_File_System::Write_Some(fd, data, n);
    if (written > 0) fail_write_after_bytes -= written;
    return written;
  }
  return Posix_File_System::Write_Some(fd, data, size);
}

int Faulty_File_System::Sync(int fd) {
  // Continues the count of Write_Some: after three pieces, this sync is step 4.
  if (++steps == crash_at_step) ::_exit(kCrashed_Exit);
  if (fail_sync) {
    errno = EIO;
    return -1;
  }
  return Posix_File_System::Sync(fd);
}

}  // namespace tessary::testing
