#include "cli/cli_support.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace tessary::cli {
namespace {

volatile sig_atomic_t g_interrupted = 0;

void On_Interrupt(int) { g_interrupted = 1; }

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

std::string Field_Text(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void Print_Error(const std::string& message) {
  std::fprintf(stderr, "tessary-cli: %s\n", One_Line(message).c_str());
}

bool Interrupted() { return g_interrupted != 0; }

bool Cli_Prompter::Ask_Yes_No(const Prompt& prompt) {
  if (yes_) return true;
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

Terminal_Progress::Terminal_Progress() : tty_(::isatty(STDERR_FILENO) == 1) {}

Terminal_Progress::~Terminal_Progress() { signal(SIGINT, SIG_DFL); }

void Terminal_Progress::Progress_Start(Kind, bool cancellable, std::int64_t expected) {
  expected_ = expected;
  done_ = 0;
  steps_ = 0;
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
  if (g_interrupted) return false;
  done_ += done;
  ++steps_;
  Draw(false);
  return true;
}

void Terminal_Progress::Progress_Finish() {
  if (tty_) std::fprintf(stderr, "\r\033[K");
  signal(SIGINT, SIG_DFL);
}

void Terminal_Progress::Draw(bool force) {
  if (!tty_) return;
  const long long now = Now_Ms();
  if (!force && now - last_draw_ms_ < 100) return;
  last_draw_ms_ = now;
  const int width = 30;
  double fraction = expected_ > 0 ? static_cast<double>(done_) / static_cast<double>(expected_) : 0;
  if (fraction > 1) fraction = 1;
  const int filled = static_cast<int>(fraction * width);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(width, '.');
  std::fprintf(stderr, "\r[%s] %3d%%  %lld files  %.1f MB  (Ctrl+C cancels)", bar.c_str(),
               static_cast<int>(fraction * 100), static_cast<long long>(steps_),
               static_cast<double>(done_) / 1e6);
  std::fflush(stderr);
}

std::string Hex8(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

std::string Json_Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

void Record::Print(bool json) const {
  std::string line;
  if (json) {
    line = "{";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i) line += ",";
      line += "\"" + Json_Escape(fields_[i].first) + "\":";
      if (numeric_[i]) {
        line += fields_[i].second;
      } else {
        line += "\"" + Json_Escape(fields_[i].second) + "\"";
      }
    }
    line += "}";
  } else {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i) line += '\t';
      line += Field_Text(fields_[i].second);
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace tessary::cli
