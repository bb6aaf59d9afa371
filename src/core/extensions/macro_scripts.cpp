// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/macro_scripts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/base/text.h"

namespace tessary::extensions {

namespace {

// Reads macro files into a condition and a list of command lines, and turns a command line into a
// program of the Macros folder with its arguments. Scan_Macros lists the files that Read_Macro
// accepts, which checks the size and leaves the text to Parse_Macro. Separately,
// Resolve_Run_Command takes the words from Split_Command_Line and follows links before it checks
// where the program really lies. The shortcut functions map a position in a menu to a key.
constexpr std::size_t kMax_Macro_Bytes = 1 << 20;

// Resolves links and ".." to an absolute path; "" means that the path does not exist or cannot be
// resolved.
std::string Real_Path(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

}  // namespace

bool Parse_Macro(std::string_view text, Macro_Condition& condition, std::vector<std::string>& lines) {
  lines.clear();
  if (text.size() > kMax_Macro_Bytes || text.find('\0') != std::string_view::npos) return false;
  // Skips a UTF-8 byte order mark, which would otherwise keep a section header on the first line
  // from starting with "[".
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  enum class In { None, Info, Macro, Other } in = In::None;
  bool seen_info = false, seen_macro = false;
  std::optional<std::string> version, condition_text;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    // Both tests can hold only for a line of two characters or more, so the length taken below
    // cannot wrap. This comes before the split at "=", so a bracketed line inside the macro
    // section ends that section too.
    if (line.front() == '[' && line.back() == ']') {
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      // A section given twice counts once: its first block.
      if (Ascii_Equals_Ignore_Case(name, "Info")) {
        in = seen_info ? In::Other : In::Info;
        seen_info = true;
      } else if (Ascii_Equals_Ignore_Case(name, "Macro")) {
        in = seen_macro ? In::Other : In::Macro;
        seen_macro = true;
      } else {
        in = In::Other;
      }
      continue;
    }
    const auto eq = line.find('=');
    if (in == In::Info && eq != std::string_view::npos) {
      const std::string_view key = Trim(line.substr(0, eq));
      const std::string value(Trim(line.substr(eq + 1)));
      if (Ascii_Equals_Ignore_Case(key, "Ver") && !version) version = value;
      if (Ascii_Equals_Ignore_Case(key, "Condition") && !condition_text) condition_text = value;
    } else if (in == In::Macro) {
      if (eq == std::string_view::npos) {
        lines.emplace_back(line);
        continue;
      }
      const std::string_view key = Trim(line.substr(0, eq));
      const std::string_view value = Trim(line.substr(eq + 1));
      if (key.empty()) continue;
      // Blanks around the first "=" go: "key = a=b" becomes "key=a=b". A key without a value loses
      // its "=", so "key=" and "key" give the same line.
      lines.push_back(value.empty() ? std::string(key) : std::string(key) + "=" + std::string(value));
    }
  }
  // Tested after the whole text is read, so the sections may stand in either order. Version and
  // condition must match exactly, case included, unlike the names of sections and keys. On failure
  // the lines are emptied and the condition keeps the caller's value.
  if (!version || *version != kMacro_Version || !condition_text) {
    lines.clear();
    return false;
  }
  if (*condition_text == "Always") {
    condition = Macro_Condition::Always;
  } else if (*condition_text == "Main") {
    condition = Macro_Condition::Main;
  } else if (*condition_text == "Search") {
    condition = Macro_Condition::Search;
  } else {
    lines.clear();
    return false;
  }
  return true;
}

bool Read_Macro(const std::string& path, Macro_Condition& condition, std::vector<std::string>& lines,
                platform::File_System& fs) {
  lines.clear();
  const std::int64_t size = fs.File_Size(path);
  // Tested before reading, so that a huge file is never loaded. A negative size also refuses the
  // file.
  if (size < 0 || size > static_cast<std::int64_t>(kMax_Macro_Bytes)) return false;
  std::string text;
  if (!fs.Read_File(path, text).Ok()) return false;
  return Parse_Macro(text, condition, lines);
}

T_Macro_List Scan_Macros(const std::vector<Extension_Folder>& folders, platform::File_System& fs) {
  T_Macro_List list;
  const auto files = List_Extension_Files(
      folders, [](const std::string& name) { return Has_Extension(name, kMacro_Extension); }, fs);
  Macro_Condition condition;
  std::vector<std::string> lines;
  for (const Extension_File& f : files) {
    // Only the verdict counts here; the condition and lines are overwritten by the next file. Same
    // names were already merged across folders, so a user's file refused here still hides the
    // program's file of that name.
    if (!Read_Macro(f.Path(), condition, lines, fs)) continue;
    list.Items.push_back({Name_Without_Extension(f.name), f.Path()});
  }
  list.Count = static_cast<std::int32_t>(list.Items.size());
  return list;
}

std::string Macro_Shortcut(int index) {
  if (index < 0) return {};
  if (index < 9) return "Ctrl+Shift+" + std::to_string(index + 1);
  // Positions 9 to 34 take the letters: 9 gives "A", 34 gives "Z", and 35 has no shortcut.
  if (index < 9 + 26) return std::string("Ctrl+Shift+") + static_cast<char>('A' + index - 9);
  return {};
}

std::string Designer_Shortcut(int index) {
  if (index < 0 || index >= 9) return {};
  return "Ctrl+" + std::to_string(index + 1);
}

bool Macro_Command::Is_Run() const { return Ascii_Equals_Ignore_Case(name, kRun_Command); }

Macro_Command Split_Macro_Line(std::string_view line) {
  const auto eq = line.find('=');
  // Only the first "=" splits: "a=b=c" gives the name "a" and the argument "b=c".
  if (eq == std::string_view::npos) return {std::string(line), {}};
  return {std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

// Quotes group text without ending a word, so a"b c"d is the one word "ab cd", and a pair of empty
// quotes gives an empty word because in_word is set. The other kind of quote inside is plain text,
// and a backslash has no special meaning. An unclosed quote gives nullopt.
std::optional<std::vector<std::string>> Split_Command_Line(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (const char c : command) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote != 0) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::optional<Program_Call> Resolve_Run_Command(const std::string& macros_folder,
                                                std::string_view command, std::string& error) {
  const auto words = Split_Command_Line(command);
  if (!words) {
    error = "a quote is not closed in \"" + std::string(command) + "\"";
    return std::nullopt;
  }
  if (words->empty()) {
    error = "no program named";
    return std::nullopt;
  }
  const std::string& name = words->front();
  // The program must be a bare name, so no path can be spelled out. The empty name can occur here,
  // from a pair of empty quotes.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos) {
    error = "\"" + name + "\" is not a program of the Macros folder " + macros_folder;
    return std::nullopt;
  }
  std::string folder = macros_folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::vector<std::string> candidates{folder + name};
  // The name as written is tried first: "convert.exe", then "convert".
  if (Has_Extension(name, ".exe")) candidates.push_back(folder + name.substr(0, name.size() - 4));
  std::string path;
  for (const std::string& c : candidates) {
    struct stat st;
    // lstat looks at the link itself, so a link with no target still counts as found; Real_Path
    // then gives "" for it and the call is refused below.
    if (::lstat(c.c_str(), &st) == 0) {
      path = c;
      break;
    }
  }
  if (path.empty()) {
    error = "\"" + name + "\" does not exist in the Macros folder " + folder;
    return std::nullopt;
  }
  // A link may point anywhere: only where it ends counts.
  const std::string real_folder = Real_Path(folder);
  const std::string real = Real_Path(path);
  // The added "/" makes the match end at a folder boundary: "/x/Macros2/p" begins with "/x/Macros"
  // but not with "/x/Macros/".
  if (real_folder.empty() || real.empty() || real.compare(0, real_folder.size() + 1, real_folder + "/") != 0) {
    error = "\"" + name + "\" leads out of the Macros folder " + folder;
    return std::nullopt;
  }
  struct stat st;
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(real.c_str(), X_OK) != 0) {
    error = "\"" + name + "\" in the Macros folder " + folder + " is not a program one may run";
    return std::nullopt;
  }
  Program_Call call;
  // The resolved path is handed on, so the file started is the one that was checked and not the
  // link that led to it.
  call.program = real;
  call.arguments.assign(words->begin() + 1, words->end());
  return call;
}

}  // namespace tessary::extensions
