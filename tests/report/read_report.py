#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads a written report back with programs nobody here wrote and prints
what they found, one line per piece of text: a key, a tab and the text as a
JSON string (ASCII only, so any character and control character shows).

  read_report.py xls FILE    every non-empty cell of the first sheet (xlrd):
                             "ROW<TAB>COL<TAB>value" (numbers as JSON numbers)
  read_report.py html FILE   html.parser: "title", "h1", header cells
                             "h<TAB>COL", data cells "ROW<TAB>COL" (<br> as \n)
  read_report.py rtf FILE    unrtf's HTML rendering, parsed the same way:
                             table cells "ROW<TAB>COL" (rows counted from 0 in
                             the grid), the text outside the table "p"; a run
                             of no-break spaces (unrtf's rendering of a tab)
                             as one tab
  read_report.py csv FILE    python's csv module (RFC 4180 quoting):
                             "ROW<TAB>COL"; bytes that are not UTF-8 show as
                             \\udcXX (surrogate escapes)
"""

import csv
import html.parser
import json
import re
import subprocess
import sys


def emit(key, value):
    print("%s\t%s" % (key, json.dumps(value)))


def read_xls(path):
    import xlrd

    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            v = sheet.cell_value(r, c)
            if v != "":
                emit("%d\t%d" % (r, c), v)


class Table_Parser(html.parser.HTMLParser):
    """Cells of tables, with <br> as a line break; character references are
    resolved here, so that a surrogate pair written as two references (as
    unrtf writes characters beyond the BMP) becomes its character."""

    def __init__(self, raw_newlines):
        super().__init__(convert_charrefs=False)
        self.raw_newlines = raw_newlines
        self.in_row = False
        self.stray = ""  # text inside a row but outside its cells
        self.row = -1
        self.col = 0
        self.cell = None
        self.kind = None
        self.outside = ""
        self.special = None  # "title" or "h1" while inside one
        self.special_text = ""
        self.tables = 0
        self.pending_high = None
        self.found = []

    def text(self, s):
        if self.pending_high is not None:
            s = chr(self.pending_high) + s
            self.pending_high = None
        if not self.raw_newlines:
            s = s.replace("\n", "")
        if self.cell is not None:
            self.cell += s
        elif self.in_row:
            self.stray += s
        elif self.special is not None:
            self.special_text += s
        elif self.tables == 0:
            self.outside += s

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables += 1
        elif tag == "tr":
            self.row += 1
            self.col = 0
            self.in_row = True
            self.stray = ""
        elif tag in ("td", "th"):
            # unrtf writes the first characters of a cell that begins with
            # a \u character before the cell's <td>: they belong to it.
            self.cell = self.stray.strip("\n") if self.stray.strip() else ""
            self.stray = ""
            self.kind = tag
        elif tag == "br":
            self.text("\n" if self.raw_newlines else "\x00")
        elif tag in ("title", "h1"):
            self.special = tag
            self.special_text = ""

    def handle_endtag(self, tag):
        if tag == "tr":
            self.in_row = False
        if tag in ("td", "th") and self.cell is not None:
            key = ("h\t%d" % self.col) if self.kind == "th" else ("%d\t%d" % (self.row, self.col))
            self.found.append((key, self.cell.replace("\x00", "\n")))
            self.col += 1
            self.cell = None
        elif tag == self.special:
            self.found.append((self.special, self.special_text.replace("\x00", "\n")))
            self.special = None

    def handle_data(self, data):
        self.text(data)

    def handle_entityref(self, name):
        self.text(html.unescape("&%s;" % name))

    def handle_charref(self, name):
        n = int(name[1:], 16) if name[0] in "xX" else int(name)
        if 0xD800 <= n < 0xDC00:
            self.pending_high = n
            return
        if 0xDC00 <= n < 0xE000 and self.pending_high is not None:
            high = self.pending_high
            self.pending_high = None
            self.text(chr(0x10000 + ((high - 0xD800) << 10) + (n - 0xDC00)))
            return
        self.text(chr(n))


def parse_tables(markup, raw_newlines):
    p = Table_Parser(raw_newlines)
    p.feed(markup)
    p.close()
    return p


def read_html(path):
    with open(path, encoding="utf-8") as f:
        p = parse_tables(f.read(), True)
    print("tables\t%d" % p.tables)
    for key, value in p.found:
        emit(key, value)


def read_rtf(path):
    rendered = subprocess.run(
        ["unrtf", "--nopict", "--html", path], check=True, capture_output=True
    ).stdout.decode("utf-8")
    body = rendered[rendered.find("<body>") :]
    # unrtf breaks its own lines where it likes; only <br> is a line break.
    p = parse_tables(body, False)
    for key, value in p.found:
        emit(key, re.sub("\u00a0+", "\t", value))
    emit("p", p.outside.replace("\x00", "\n"))


def read_csv(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        for r, row in enumerate(csv.reader(f)):
            for c, v in enumerate(row):
                if v != "":
                    emit("%d\t%d" % (r, c), v)


def main():
    kind, path = sys.argv[1], sys.argv[2]
    {"xls": read_xls, "html": read_html, "rtf": read_rtf, "csv": read_csv}[kind](path)


if __name__ == "__main__":
    main()
