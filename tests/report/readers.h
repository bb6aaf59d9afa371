// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Independent readers of the report formats: the spreadsheet read back by
// python3-xlrd, RTF rendered by unrtf, HTML parsed by python's html.parser,
// CSV by python's csv module (read_report.py beside this file), and
// LibreOffice converting files to CSV. The texts they find come back keyed
// by where they were ("ROW<TAB>COL", "h<TAB>COL", "title" ...), each as the
// JSON string python writes (ASCII only), so a test compares what another
// program sees with what was meant, control characters included. The Debian
// python (/usr/bin/python3) is used: the packages live there. A missing
// reader makes the run fail (exit status), never skip; only LibreOffice,
// a large install, may be missing, and its test says so and skips.

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "core/base/text.h"

namespace tessary::report::testing {

struct Reader_Output {
  int status = -1;
  std::string out;
};

inline Reader_Output Run_Reader(const std::string& command) {
  Reader_Output r;
  std::FILE* p = ::popen(("PYTHONIOENCODING=utf-8 " + command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buffer{};
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.out.append(buffer.data(), n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string Quote_Arg(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q.push_back(c);
  }
  return q + "'";
}

// A text as python's json.dumps writes it: quoted, ASCII only (\uXXXX,
// surrogate pairs beyond the BMP), and a byte that is not valid UTF-8 as the
// surrogate escape \udcXX that python's "surrogateescape" reading gives it.
inline std::string Json(std::string_view utf8) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  auto u = [&out](std::uint32_t v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 15];
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8_Unit unit = Decode_Utf8(utf8, i);
    const std::int32_t cp = unit.code_point;
    if (cp < 0) {
      u(0xDC00 + static_cast<unsigned char>(utf8[i]));
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\b') {
      out += "\\b";
    } else if (cp == '\f') {
      out += "\\f";
    } else if (cp < 0x20 || cp > 0x7E) {
      if (cp >= 0x10000) {
        u(0xD800 + ((static_cast<std::uint32_t>(cp) - 0x10000) >> 10));
        u(0xDC00 + ((static_cast<std::uint32_t>(cp) - 0x10000) & 0x3FF));
      } else {
        u(static_cast<std::uint32_t>(cp));
      }
    } else {
      out += static_cast<char>(cp);
    }
    i += unit.length;
  }
  return out + "\"";
}

// What a reader found: the key of each line and its JSON text.
struct Found {
  int status = -1;
  std::string out;
  std::map<std::string, std::string> texts;
  // The JSON text at `key`, or "(none)".
  std::string At(const std::string& key) const {
    const auto it = texts.find(key);
    return it == texts.end() ? "(none)" : it->second;
  }
  std::string At(int row, int column) const {
    return At(std::to_string(row) + "\t" + std::to_string(column));
  }
};

inline Found Parse_Found(const Reader_Output& r) {
  Found f;
  f.status = r.status;
  f.out = r.out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto last_tab = line.rfind('\t');
    if (last_tab == std::string::npos) continue;
    f.texts[line.substr(0, last_tab)] = line.substr(last_tab + 1);
  }
  return f;
}

// Reads a report file: kind "xls", "html", "rtf" or "csv" (read_report.py).
inline Found Read_Report(const std::string& kind, const std::string& path) {
  return Parse_Found(Run_Reader("/usr/bin/python3 " +
                                Quote_Arg(std::string(TESSARY_SOURCE_DIR) +
                                          "/tests/report/read_report.py") +
                                " " + kind + " " + Quote_Arg(path)));
}

}  // namespace tessary::report::testing
