// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_support.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <utf8proc.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/text.h"

namespace tessary::cli {
namespace {

// Turns field values into output lines and connects Ctrl+C with long work. Where output must be
// valid JSON or fit for a terminal, text is split by For_Each_Unit, which tells invalid bytes from
// characters; Line_Writer builds lines from the escaped pieces, and Record drives a Line_Writer
// over its stored fields. The SIGINT handler only sets g_interrupted, which the progress steps and
// Interrupted() read later. Terminal_Progress and Interrupt_Scope both install that handler, and
// g_interrupt_scopes tells them when the default may return. Yes-or-no questions from the core end
// in Yes or a Cli_Error, depending on the flag given to the prompter.
volatile sig_atomic_t g_interrupted = 0;
// Interrupt_Scope objects alive: while there are any, Ctrl+C stays caught
// after a progress has finished.
int g_interrupt_scopes = 0;

void On_Interrupt(int) {
  g_interrupted = 1;
}

long long Now_Ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// A one-line form of a message for standard error.
std::string One_Line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    out.push_back(c == '\n' ? ' ' : c);
  }
  return out;
}

// Calls `unit(code_point, bytes)` for each character of the text, with -1 as
// the code point of a byte that does not start a valid UTF-8 sequence.
template <class Unit>
void For_Each_Unit(std::string_view text, Unit&& unit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      unit(static_cast<std::int32_t>(c), text.substr(i, 1));
      ++i;
      continue;
    }
    utf8proc_int32_t cp = -1;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                         static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // Only one byte is skipped after a failure, so decoding picks up again at once: the bytes 61
    // C3 28 give 'a', then -1 for C3, then '('.
    if (n <= 0) {
      unit(-1, text.substr(i, 1));
      ++i;
    } else {
      unit(static_cast<std::int32_t>(cp), text.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    }
  }
}

// The value -1 is below 0x20 and counts as control as well, so a caller that treats invalid bytes
// differently must test for them first, as Append_Json_String does.
bool Is_Control(std::int32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

void Append_Hex_Escapes(std::string& out, std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

}  // namespace

// Appends to `out` without clearing it. Since the backslash itself is escaped, the escapes can be
// undone without doubt. Away from a terminal all other bytes pass unchanged, valid UTF-8 or not.
void Append_Tsv_Field(std::string& out, std::string_view value, bool terminal) {
  if (!terminal) {
    // Runs of plain bytes are copied whole; only the four escaped bytes stop
    // the copy.
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      const char* escape = c == '\\'  ? "\\\\"
                           : c == '\t' ? "\\t"
                           : c == '\n' ? "\\n"
                           : c == '\r' ? "\\r"
                                       : nullptr;
      if (escape == nullptr) continue;
      // For a, tab, b: at index 1 the run "a" is copied, then \t, and start becomes 2; the copy
      // after the loop adds "b".
      out.append(value.data() + start, i - start);
      out.append(escape, 2);
      start = i + 1;
    }
    out.append(value.data() + start, value.size() - start);
    return;
  }
  For_Each_Unit(value, [&](std::int32_t cp, std::string_view bytes) {
    switch (cp) {
      case '\\':
        out += "\\\\";
        return;
      case '\t':
        out += "\\t";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\r':
        out += "\\r";
        return;
      default:
        break;
    }
    // The bytes are escaped, not the code point: U+0085 comes out as \xc2\x85.
    if (cp < 0 || Is_Control(cp)) {
      Append_Hex_Escapes(out, bytes);
    } else {
      out += bytes;
    }
  });
}

std::string Tsv_Field(std::string_view value, bool terminal) {
  std::string out;
  out.reserve(value.size());
  Append_Tsv_Field(out, value, terminal);
  return out;
}

// Backslashes stay single here, unlike in Tsv_Field, so the result is for reading and cannot be
// turned back reliably.
std::string Terminal_Safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  For_Each_Unit(text, [&](std::int32_t cp, std::string_view bytes) {
    if (cp < 0 || Is_Control(cp)) {
      Append_Hex_Escapes(out, bytes);
    } else {
      out += bytes;
    }
  });
  return out;
}

void Append_Json_String(std::string& out, std::string_view value) {
  static const char kDigits[] = "0123456789abcdef";
  out += '"';
  For_Each_Unit(value, [&](std::int32_t cp, std::string_view bytes) {
    switch (cp) {
      case -1:
        out += "\xEF\xBF\xBD";
        return;  // U+FFFD
      case '"':
        out += "\\\"";
        return;
      case '\\':
        out += "\\\\";
        return;
      case '\n':
        out += "\\n";
        return;
      case '\r':
        out += "\\r";
        return;
      case '\t':
        out += "\\t";
        return;
      default:
        break;
    }
    if (Is_Control(cp)) {
      // C1 controls too: valid JSON either way, but never raw on a terminal.
      const auto u = static_cast<unsigned>(cp);
      const char escape[] = {'\\', 'u', '0', '0', kDigits[(u >> 4) & 15], kDigits[u & 15]};
      out.append(escape, sizeof escape);
    } else {
      out += bytes;
    }
  });
  out += '"';
}

std::string Json_String(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  Append_Json_String(out, value);
  return out;
}

void Append_Hex_Bytes(std::string& out, std::string_view value) {
  static const char kDigits[] = "0123456789abcdef";
  for (const char ch : value) {
    const auto b = static_cast<unsigned char>(ch);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
}

std::string Hex_Bytes(std::string_view value) {
  std::string out;
  out.reserve(value.size() * 2);
  Append_Hex_Bytes(out, value);
  return out;
}

bool Stdout_Is_Terminal() {
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal;
}

void Print_Error(const std::string& message) {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  // Line breaks must become spaces before Terminal_Safe runs, which would write them as \x0a.
  const std::string line = One_Line(message);
  std::fprintf(stderr, "tessary-cli: %s\n", (terminal ? Terminal_Safe(line) : line).c_str());
}

std::optional<std::string> Single_Value(const std::vector<std::string>& values,
                                        const std::string& option) {
  if (values.size() > 1)
    throw Cli_Error(kExit_Usage, "option " + option + " is given more than once");
  if (values.empty()) return std::nullopt;
  return values.front();
}

bool Interrupted() {
  return g_interrupted != 0;
}

// Starts with a clear flag, so an earlier Ctrl+C does not stop the new work. sa_flags stays 0,
// without SA_RESTART, so a blocking system call can return with EINTR on Ctrl+C.
Interrupt_Scope::Interrupt_Scope() {
  ++g_interrupt_scopes;
  g_interrupted = 0;
  struct sigaction sa {};
  sa.sa_handler = On_Interrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

void Interrupt_Scope::Reset() const {
  g_interrupted = 0;
}

// Scopes may nest; only the last one to go gives Ctrl+C its default effect back.
Interrupt_Scope::~Interrupt_Scope() {
  if (--g_interrupt_scopes == 0) signal(SIGINT, SIG_DFL);
}

bool Stderr_Can_Draw() {
  static const bool can = [] {
    if (::isatty(STDERR_FILENO) != 1) return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != 0 && std::strcmp(term, "dumb") != 0;
  }();
  return can;
}

bool Cli_Prompter::Ask_Yes_No(const Prompt& prompt) {
  if (yes_) return true;
  // Throwing, not returning false, keeps a missing answer from being taken for a No.
  throw Cli_Error(kExit_Failed, "a question needs an answer: \"" + One_Line(prompt.text) +
                                    "\" (run again with --yes to answer yes)");
}

Answer Cli_Prompter::Ask_Yes_No_Cancel(const Prompt& prompt) {
  return Ask_Yes_No(prompt) ? Answer::Yes : Answer::No;
}

void Cli_Prompter::Show_Error(const Prompt& prompt) {
  ++errors_;
  Print_Error(prompt.text);
}

void Cli_Prompter::Show_Warning(const Prompt& prompt) {
  ++errors_;
  Print_Error(prompt.text);
}

void Cli_Prompter::Show_Info(const Prompt&) {}

std::optional<std::string> Cli_Prompter::Ask_Text(const Prompt& prompt, const std::string&) {
  Print_Error(prompt.text + " (cannot be answered here)");
  return std::nullopt;
}

Terminal_Progress::Terminal_Progress() : tty_(Stderr_Can_Draw()) {}

// Covers work left by an exception before Progress_Finish; a live Interrupt_Scope still keeps the
// handler.
Terminal_Progress::~Terminal_Progress() {
  if (g_interrupt_scopes == 0) signal(SIGINT, SIG_DFL);
}

void Terminal_Progress::Progress_Start(Kind, bool cancellable, std::int64_t expected) {
  expected_ = expected;
  done_ = 0;
  steps_ = 0;
  // A Ctrl+C from before this start is forgotten. Progress_Finish leaves the flag set, so
  // Interrupted() can still be asked afterwards.
  g_interrupted = 0;
  if (cancellable) {
    struct sigaction sa {};
    sa.sa_handler = On_Interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  }
  Draw(true);
}

bool Terminal_Progress::Progress_Step(std::int64_t done) {
  // The step that meets the flag is not counted; false tells the caller to stop.
  if (g_interrupted) return false;
  done_ += done;
  ++steps_;
  Draw(false);
  return true;
}

void Terminal_Progress::Progress_Finish() {
  if (tty_) std::fprintf(stderr, "\r\033[K");
  if (g_interrupt_scopes == 0) signal(SIGINT, SIG_DFL);
}

void Terminal_Progress::Erase() {
  if (tty_) std::fprintf(stderr, "\r\033[K");
}

void Terminal_Progress::Draw(bool force) {
  if (!tty_) return;
  const long long now = Now_Ms();
  // At most about ten redraws a second, however fast the steps come; a forced call goes through
  // and restarts the interval.
  if (!force && now - last_draw_ms_ < 100) return;
  last_draw_ms_ = now;
  const int width = 30;
  // With 50 of 200 bytes done the fraction is 0.25: 7 of 30 marks (7.5 cut down) and 25%. An
  // expected size of 0 keeps the bar empty, and work beyond the expected size stays at 100%.
  double fraction = expected_ > 0 ? static_cast<double>(done_) / static_cast<double>(expected_) : 0;
  if (fraction > 1) fraction = 1;
  const int filled = static_cast<int>(fraction * width);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(width, '.');
  std::fprintf(stderr, "\r[%s] %3d%%  %lld entries  %.1f MB  (Ctrl+C cancels)", bar.c_str(),
               static_cast<int>(fraction * 100), static_cast<long long>(steps_),
               static_cast<double>(done_) / 1e6);
  std::fflush(stderr);
}

std::string Hex8(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

void Line_Writer::Separate() {
  if (fields_++ > 0) out_ += json_ ? ',' : '\t';
}

void Line_Writer::Json_Name(std::string_view name) {
  Append_Json_String(out_, name);
  out_ += ':';
}

// Static, so that a value shared by many lines can be prepared once and passed to Formatted. In
// JSON an invalid value adds a second member: for the name path and the single byte FF the extra
// part is ,"path_bytes":"ff".
void Line_Writer::Value_Text(std::string& out, std::string_view name, std::string_view value,
                             bool json, bool terminal) {
  if (!json) {
    Append_Tsv_Field(out, value, terminal);
    return;
  }
  Append_Json_String(out, value);
  if (!Is_Valid_Utf8(value)) {
    // Its exact bytes beside it; field names are plain ASCII words.
    out += ",\"";
    out += name;
    out += "_bytes\":\"";
    Append_Hex_Bytes(out, value);
    out += '"';
  }
}

Line_Writer& Line_Writer::Text(std::string_view name, std::string_view value) {
  Separate();
  if (json_) Json_Name(name);
  Value_Text(out_, name, value, json_, terminal_);
  return *this;
}

Line_Writer& Line_Writer::Number(std::string_view name, std::int64_t value) {
  Separate();
  if (json_) Json_Name(name);
  // The longest value, the smallest int64, takes 20 characters. to_chars writes no terminating
  // zero, so the length comes from the end pointer.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, static_cast<std::size_t>(end - digits));
  return *this;
}

Line_Writer& Line_Writer::Formatted(std::string_view name, std::string_view value_text) {
  Separate();
  if (json_) Json_Name(name);
  out_ += value_text;
  return *this;
}

std::string Record::Format(bool json, bool terminal) const {
  std::string line;
  Line_Writer w(line, json, terminal);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const auto& [name, value] = fields_[i];
    if (!numeric_[i]) {
      w.Text(name, value);
    } else {
      // Numbers are kept as their text; an absent one is null in JSON.
      w.Formatted(name, json && value.empty() ? std::string_view("null") : std::string_view(value));
    }
  }
  w.End_Without_Break();
  return line;
}

void Record::Print(bool json) const {
  std::string line = Format(json, Stdout_Is_Terminal());
  line += '\n';
  // Written by length, so a zero byte in a tab-separated value does not cut the line.
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace tessary::cli
