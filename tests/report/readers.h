// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Independent readers of the report formats: the spreadsheet read back by
// python3-xlrd, RTF converted to text by unrtf, HTML parsed by python's
// html.parser. Each gives the cells it found as lines "row<TAB>col<TAB>text",
// so a test compares what another program sees with what was written. The
// Debian python (/usr/bin/python3) is used: the packages live there. A
// missing reader makes the run fail (exit status), never skip.

#include <array>
#include <cstdio>
#include <string>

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

// Every non-empty cell of the first sheet, with the sheet's encoding as
// xlrd decodes it; numbers as Python prints them.
inline Reader_Output Read_Xls(const std::string& path) {
  return Run_Reader("/usr/bin/python3 -c " +
                    Quote_Arg("import sys, xlrd\n"
                              "book = xlrd.open_workbook(sys.argv[1])\n"
                              "sheet = book.sheet_by_index(0)\n"
                              "for r in range(sheet.nrows):\n"
                              "  for c in range(sheet.ncols):\n"
                              "    v = sheet.cell_value(r, c)\n"
                              "    if v != '': print('%d\\t%d\\t%s' % (r, c, v))\n") +
                    " " + Quote_Arg(path));
}

// The header cells (row "h") and the data cells of the first table.
inline Reader_Output Read_Html(const std::string& path) {
  return Run_Reader(
      "/usr/bin/python3 -c " +
      Quote_Arg("import sys, html.parser\n"
                "class P(html.parser.HTMLParser):\n"
                "  def __init__(self):\n"
                "    super().__init__(); self.row = -1; self.col = 0; self.cell = None; "
                "self.tables = 0; self.out = []\n"
                "  def handle_starttag(self, tag, attrs):\n"
                "    if tag == 'table': self.tables += 1\n"
                "    elif tag == 'tr': self.row += 1; self.col = 0\n"
                "    elif tag in ('td', 'th'): self.cell = ''; self.kind = tag\n"
                "    elif tag == 'br' and self.cell is not None: self.cell += '<BR>'\n"
                "  def handle_endtag(self, tag):\n"
                "    if tag in ('td', 'th') and self.cell is not None:\n"
                "      self.out.append('%s\\t%d\\t%s' % ('h' if self.kind == 'th' else self.row, "
                "self.col, self.cell)); self.col += 1; self.cell = None\n"
                "    elif tag == 'tr': self.col = 0\n"
                "  def handle_data(self, data):\n"
                "    if self.cell is not None: self.cell += data\n"
                "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()\n"
                "print('tables\\t%d' % p.tables)\n"
                "for line in p.out: print(line)\n") +
      " " + Quote_Arg(path));
}

// The document's text as unrtf renders it: its HTML output (which keeps
// every character, where its text output prints "?" for non-ASCII ones)
// with the tags made line breaks and the entities decoded.
inline Reader_Output Read_Rtf(const std::string& path) {
  return Run_Reader("unrtf --nopict --html " + Quote_Arg(path) + " | /usr/bin/python3 -c " +
                    Quote_Arg("import sys, re, html\n"
                              "t = sys.stdin.read()\n"
                              "t = re.sub(r'<(br|td|tr|p)[^>]*>', '\\n', t)\n"
                              "t = re.sub(r'<[^>]*>', '', t)\n"
                              "print(html.unescape(t))\n"));
}

}  // namespace tessary::report::testing
