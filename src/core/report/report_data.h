// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The report model: a table of texts with up to 51 columns, the column
// descriptions (caption, width, visibility, multi-line) and a title. The
// builders fill it from the catalogue or from a list; the writers
// (report_writers.h) turn it into HTML, text, CSV, spreadsheet or RTF files.
//
// A files report may hold a million rows, so the rows are not kept as arrays
// of 51 strings: each row's non-empty cells are packed into one byte arena
// (column byte, length, bytes), and a row costs 12 bytes beside its texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"

namespace tessary {
class Texts;
}

namespace tessary::report {

inline constexpr int kReport_Columns = 51;

struct TReport_Cell {
  std::string Text;
};
// One row as the builders fill it: columns 0 to 50.
using TReport_Rec = std::array<TReport_Cell, kReport_Columns>;
// The cells of one row as views into the model (valid until it changes).
using Row_View = std::array<std::string_view, kReport_Columns>;

struct TReport_Heading {
  std::int32_t Width = 1;  // characters, for the text layouts
  std::string Caption;
  bool Visible = false;
  bool Multi_Line = false;  // line breaks of its cells become a blank (HTML: <br>)
};
using TReport_Headings = std::array<TReport_Heading, kReport_Columns>;

class TReport_Data {
 public:
  void Clear();
  std::size_t Count() const { return rows_.size(); }
  // Appends an empty row.
  void Append_Empty();
  // Appends a row with the cells of `rec`.
  void Append(const TReport_Rec& rec);
  // Appends a row whose columns 0, 1, 2 ... hold `cells` in order.
  void Append_Cells(const std::string_view* cells, std::size_t count);
  TReport_Rec Read(std::size_t row) const;
  // Fills `out` with the row's cells (empty views for empty cells).
  void Read_Row(std::size_t row, Row_View& out) const;
  std::string_view Cell(std::size_t row, int column) const;
  void Replace(std::size_t row, const TReport_Rec& rec);
  // Bytes held by the rows (arena and row index), for benchmarks.
  std::size_t Memory_Bytes() const;
  // Reserves room for `rows` rows of about `bytes` cell bytes in all.
  void Reserve(std::size_t rows, std::size_t bytes);

 private:
  struct Row_Ref {
    std::uint64_t offset;
    std::uint32_t size;
  };
  void Make_Room(std::size_t bytes);
  void Encode_Cell(int column, std::string_view text);
  std::string arena_;
  std::vector<Row_Ref> rows_;
};

// A built report: headings, rows and title.
struct Report {
  TReport_Headings headings;
  TReport_Data data;
  std::string title;

  // Every heading back to `width` (1 for "Report by disks", 0 for the file
  // list), empty caption, hidden, single-line; the rows cleared.
  void Reset(std::int32_t width);
  // The visible columns in column order.
  std::vector<int> Visible_Columns() const;
  // Raises the width of `column` to the length of `text` in characters, as
  // the text layouts show it (Layout_Text; in a multi-line column each line
  // break character counts one, as stored).
  void Grow_Width(int column, std::string_view text);
};

// What the writers print besides the rows ("Print titles", "Print headers").
struct Print_Options {
  bool titles = true;
  bool headers = true;
};

// The number of characters (code points) of a UTF-8 text: every byte that
// is not a continuation byte counts one.
std::size_t Text_Length(std::string_view text);

// How Layout_Text writes a line break (CR LF, CR or LF).
enum class Line_Breaks {
  Escape,  // "\r", "\n"
  Keep,    // as it is
  Blank,   // one blank for each line break (a multi-line column)
};

// A text as the text layouts (the preview, ".txt" reports, "-o -") show it,
// the way the command line shows a name: a tab as "\t", a line break as
// `breaks` says, every other control character (C0, DEL, C1) and every byte
// that is not valid UTF-8 as "\xHH" per byte; a backslash stays as it is
// (group paths are written with them). Returns `text` itself when nothing
// changes, else the shown text in `scratch`.
std::string_view Layout_Text(std::string_view text, Line_Breaks breaks, std::string& scratch);

// The report title: the page caption, ". ", and cap_Report_Title filled with
// `now` in the short date pattern.
std::string Report_Title(std::string_view page_caption, const Texts& texts,
                         std::string_view short_date_pattern, Stamp now);

}  // namespace tessary::report
