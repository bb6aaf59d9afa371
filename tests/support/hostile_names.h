// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Names that break writers and pages that take them as they come: markup,
// entity references, quotes, formula starts, separators, control characters
// (C0, DEL, C1), bytes that are not UTF-8 (stray, overlong, surrogate) and
// characters beyond the BMP. Every writer of names is tested with them: the
// report writers, the web view.

#include <string>
#include <vector>

namespace tessary::testing {

inline const std::vector<std::string>& Hostile_Names() {
  static const std::vector<std::string> names = {
      "<b>bold</b> &amp; \"x\" <script>",
      "{\\rtf1 \\par} \\",
      "\"quoted\" start.txt",
      "a,b;c",
      "=1+1",
      "+1+2",
      "-2+3",
      "@SUM(A1:A2)",
      "\tTab start",
      "\rCR start",
      "line\nbreak",
      "cr\r\nlf",
      "tab\tinside",
      "bell\x07 del\x7F",
      "next line\xC2\x85",
      "bad\xFF" "byte",
      "\x80lone",
      "over\xC1\x81long",
      "\xE0\x80\xAFslash",
      "sur\xED\xA0\x80",
      "emoji \xF0\x9F\x98\x80 \xE2\x82\xAC",
  };
  return names;
}

}  // namespace tessary::testing
