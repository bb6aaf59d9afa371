// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command-line front end's answers to the core: questions answered by
// --yes or refused, messages on standard error, a progress bar on a
// terminal, Ctrl+C as Cancel, and the record output (tab-separated or JSON).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/progress.h"
#include "core/base/prompter.h"

namespace tessary::cli {

// Exit statuses.
inline constexpr int kExit_Done = 0;
inline constexpr int kExit_Failed = 1;
inline constexpr int kExit_Usage = 2;

// A failure to report as "tessary-cli: MESSAGE" with an exit status.
class Cli_Error : public std::runtime_error {
 public:
  Cli_Error(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

void Print_Error(const std::string& message);

// The one value of an option that may be given once: nothing when absent; a
// usage error when it was given more than once (a later value would silently
// replace the earlier one).
std::optional<std::string> Single_Value(const std::vector<std::string>& values,
                                        const std::string& option);

class Cli_Prompter final : public Prompter {
 public:
  explicit Cli_Prompter(bool yes) : yes_(yes) {}

  // Yes with --yes; otherwise the command stops, naming the question.
  bool Ask_Yes_No(const Prompt& prompt) override;
  Answer Ask_Yes_No_Cancel(const Prompt& prompt) override;
  void Show_Error(const Prompt& prompt) override;
  void Show_Warning(const Prompt& prompt) override;
  void Show_Info(const Prompt& prompt) override;
  // Passwords and names cannot be typed here: no answer.
  std::optional<std::string> Ask_Text(const Prompt& prompt, const std::string& initial) override;

  int Errors_Shown() const { return errors_; }

 private:
  bool yes_;
  int errors_ = 0;
};

// Refuses every question and keeps the text of the last message shown: for
// running a command of the core whose refusal is reported by the caller.
class Message_Keeper final : public Prompter {
 public:
  bool Ask_Yes_No(const Prompt&) override { return false; }
  Answer Ask_Yes_No_Cancel(const Prompt&) override { return Answer::No; }
  void Show_Error(const Prompt& p) override { text = p.text; }
  void Show_Warning(const Prompt& p) override { text = p.text; }
  void Show_Info(const Prompt& p) override { text = p.text; }
  std::optional<std::string> Ask_Text(const Prompt&, const std::string&) override {
    return std::nullopt;
  }
  std::string text;
};

// A bar on standard error when it is a terminal; Ctrl+C cancels.
class Terminal_Progress final : public Progress {
 public:
  Terminal_Progress();
  ~Terminal_Progress() override;
  void Progress_Start(Kind kind, bool cancellable, std::int64_t expected) override;
  bool Progress_Step(std::int64_t done) override;
  void Progress_Finish() override;
  // Takes the bar off the terminal, so that other output can go to the
  // same terminal; the next step draws it again.
  void Erase();

 private:
  void Draw(bool force);
  bool tty_ = false;
  std::int64_t expected_ = 0;
  std::int64_t done_ = 0;
  std::int64_t steps_ = 0;
  long long last_draw_ms_ = 0;
};

// True once Ctrl+C was pressed during long work.
bool Interrupted();

// While one lives, Ctrl+C sets Interrupted() instead of ending the process:
// for output that is stopped between two records with a closing line.
class Interrupt_Scope {
 public:
  Interrupt_Scope();
  ~Interrupt_Scope();
  // Forgets a Ctrl+C already handled, so that the next one counts.
  void Reset() const;
  Interrupt_Scope(const Interrupt_Scope&) = delete;
  Interrupt_Scope& operator=(const Interrupt_Scope&) = delete;
};

// True when standard error is a terminal that takes control sequences (a
// progress bar redrawn in place): not with TERM=dumb or no TERM at all.
bool Stderr_Can_Draw();

// Writes one output line into a buffer, field by field, as Record::Format
// does: tab-separated values (see Tsv_Field), or a JSON object whose text
// fields that are not valid UTF-8 get "<name>_bytes" beside them. Nothing
// is allocated beyond the buffer's own growth, so a command that prints
// millions of lines reuses one buffer for all of them.
class Line_Writer {
 public:
  Line_Writer(std::string& out, bool json, bool terminal)
      : out_(out), json_(json), terminal_(terminal) {
    if (json_) out_ += '{';
  }
  Line_Writer& Text(std::string_view name, std::string_view value);
  Line_Writer& Number(std::string_view name, std::int64_t value);
  // A field whose value Value_Text made before (a text shared by many lines).
  Line_Writer& Formatted(std::string_view name, std::string_view value_text);
  // `count` fields made before, each with its separator in front (a run of
  // fields shared by many lines); the line must have a field already.
  Line_Writer& Formatted_Run(std::string_view fields, int count) {
    out_ += fields;
    fields_ += count;
    return *this;
  }
  // Closes the line, with its line break.
  void End() {
    End_Without_Break();
    out_ += '\n';
  }
  void End_Without_Break() {
    if (json_) out_ += '}';
  }
  // What Text writes for the value, after the separator and the name.
  static void Value_Text(std::string& out, std::string_view name, std::string_view value,
                         bool json, bool terminal);

 private:
  void Separate();
  void Json_Name(std::string_view name);

  std::string& out_;
  bool json_;
  bool terminal_;
  int fields_ = 0;
};

// One output record: named fields in order.
class Record {
 public:
  Record& Add(const std::string& name, std::string value) {
    fields_.emplace_back(name, std::move(value));
    numeric_.push_back(false);
    return *this;
  }
  Record& Add(const std::string& name, std::int64_t value) {
    fields_.emplace_back(name, std::to_string(value));
    numeric_.push_back(true);
    return *this;
  }
  // A number that may be absent: an empty field, or null in JSON.
  Record& Add(const std::string& name, std::optional<std::int64_t> value) {
    if (value) return Add(name, *value);
    fields_.emplace_back(name, std::string());
    numeric_.push_back(true);
    return *this;
  }
  // Prints the record as one line on standard output: tab-separated values,
  // or a JSON object (see Format).
  void Print(bool json) const;
  // The line without its line break. In JSON a text field that is not valid
  // UTF-8 is followed by "<name>_bytes" with its exact bytes (Hex_Bytes).
  std::string Format(bool json, bool terminal) const;
  // The fields in order: name and text.
  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
  // Hands the record to an output that prints or collects it (Put).
  template <typename Output>
  void Print_To(Output& output) const {
    output.Put(*this);
  }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
  std::vector<bool> numeric_;
};

std::string Hex8(std::uint32_t value);

// ---- How a field's text is written ----

// True when standard output is a terminal (asked once).
bool Stdout_Is_Terminal();

// A tab-separated field: backslash, tab, carriage return and line break as
// \\, \t, \r and \n. For a terminal, every other control character (C0,
// DEL, C1) and every byte that is not part of valid UTF-8 is written as \xHH,
// so no name can drive the terminal.
std::string Tsv_Field(std::string_view value, bool terminal);
void Append_Tsv_Field(std::string& out, std::string_view value, bool terminal);

// A quoted JSON string of the text; bytes that are not valid UTF-8 become
// U+FFFD, so the line stays valid JSON whatever a name holds.
std::string Json_String(std::string_view value);
void Append_Json_String(std::string& out, std::string_view value);

// The bytes as lower-case hex digits, two per byte: the "<field>_bytes" value
// that --json adds beside a text field that is not valid UTF-8.
std::string Hex_Bytes(std::string_view value);
void Append_Hex_Bytes(std::string& out, std::string_view value);

// A message made safe for a terminal: control characters and invalid bytes as
// \xHH (tabs and line breaks included).
std::string Terminal_Safe(std::string_view text);

}  // namespace tessary::cli
