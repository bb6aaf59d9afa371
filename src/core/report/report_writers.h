// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The five report writers: HTML, plain text, CSV, a spreadsheet file and
// RTF. Each takes a built report (headings, rows, title) and the print
// options, and writes its bytes to a sink, so the desktop program, the
// command line and add-ons share them. Texts are UTF-8 throughout and every
// writer decodes them with the one decoder of core/base/text.h; what each
// format does with characters that mean something in it, with control
// characters and with bytes that are not valid UTF-8 is said per writer
// below.
//
// The spreadsheet is a workbook of one worksheet in the format whose cells
// hold Unicode (xls_workbook.h): the title at row 0, column 0, the captions
// in row 2, report row i in row i + 3, every cell text.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/report/report_data.h"
#include "core/report/xls_workbook.h"

namespace tessary::platform {
class File_System;
}

namespace tessary::report {

enum class Report_Format { Html, Text, Csv, Xls, Rtf };

// The writer for a file name, by its extension compared exactly (case
// included): ".csv", ".xls", ".htm", ".rtf"; anything else is plain text.
Report_Format Format_For_File_Name(std::string_view path);
// The extension with its dot, as named in a file name (without ".").
std::string_view File_Extension(std::string_view path);

// Where a writer's bytes go.
class Byte_Sink {
 public:
  virtual ~Byte_Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

class String_Sink final : public Byte_Sink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Writes to a C stream (standard output); throws tessary::Error on failure.
class Stdio_Sink final : public Byte_Sink {
 public:
  Stdio_Sink(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
  void Write(std::string_view bytes) override;

 private:
  std::FILE* file_;
  std::string name_;
};

// The font of the RTF writer's paragraphs and grid.
struct Rtf_Font {
  std::string name = "Courier New";
  int points = 10;
  int pitch_and_family = 49;  // fixed pitch, modern family
  int charset = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  // 0x00BBGGRR; none for a system colour (the window text colour).
  std::optional<std::uint32_t> colour;
};

// ---- The spreadsheet ----

// Report rows start at spreadsheet row 3 (title in row 0, captions in row 2).
inline constexpr std::size_t kXls_Max_Report_Rows = kXls_Max_Row - 3 + 1;

// ---- The RTF document ----

class Rtf_Writer {
 public:
  explicit Rtf_Writer(Byte_Sink& sink) : sink_(sink) {}
  // Adds a font table entry unless an entry already holds the font's name.
  void Add_Font(const Rtf_Font& font);
  const std::vector<std::string>& Font_Table() const { return fonts_; }
  void Write_Header();
  // alignment: 0 left, 1 right, 2 centred.
  void Write_Paragraph(std::string_view text, const Rtf_Font& font, int alignment);
  // A grid of `rows` rows and `columns` columns; `cell(r, c)` gives a text.
  // Row 0 and column 0 are the fixed (shaded) ones.
  void Write_Grid(std::size_t rows, std::size_t columns,
                  const std::function<std::string_view(std::size_t, std::size_t)>& cell,
                  int column_width_pixels, const Rtf_Font& font);
  // Ends the document ("\r\n}}").
  void Finish();
  void Append(std::string_view text) { sink_.Write(text); }
  // The font, size, style and colour words of a font.
  std::string Font_Words(const Rtf_Font& font) const;

 private:
  Byte_Sink& sink_;
  std::vector<std::string> fonts_;
  std::string buffer_;
};

// Text for an RTF document: backslash and braces escaped; a tab as "\tab", a
// line break (CR LF, CR or LF) as "\line"; every other character outside
// printable ASCII, control characters included, as {\uN?} (N the signed
// 16-bit UTF-16 unit; two units beyond the BMP); a byte that is not valid
// UTF-8 as U+FFFD.
std::string Rtf_Escape(std::string_view text);
// Text for HTML: &, <, > and " as entities; a byte that is not valid UTF-8
// as U+FFFD (as --json writes it).
std::string Html_Escape(std::string_view text);
// A CSV field (RFC 4180): enclosed in double quotes, inner quotes doubled,
// when it holds a comma, a double quote or a line break (CR or LF). A field
// that a spreadsheet would run as a formula, one beginning with "=", "+",
// "-", "@", a tab or a CR, gets a leading apostrophe, so that it is read as
// text; a field that is a plain decimal number ("-5", "12", "1.5": an
// optional minus, digits, an optional point and digits) is a number, not a
// formula, and is written as it is. Other bytes, invalid UTF-8 included,
// are written as they are.
std::string Csv_Field(std::string_view text);
// The text with every line break (CR LF, CR or LF) replaced by `with`.
std::string Replace_Line_Breaks(std::string_view text, std::string_view with);

// ---- The writers ----

// Texts through Html_Escape; a line break of a multi-line column as "<br>".
void Write_Html_Report(const Report& report, const Print_Options& print, Byte_Sink& out);
// The preview layout; every text as Layout_Text shows it (report_data.h).
void Write_Text_Report(const Report& report, const Print_Options& print, Byte_Sink& out);
// Every field, the title's too, through Csv_Field; each line ends with ",".
void Write_Csv_Report(const Report& report, const Print_Options& print, Byte_Sink& out);
// Throws tessary::Error (Invalid) when the rows do not fit the 16-bit row
// numbers; nothing is written then. Texts keep every character and control
// character (a line break of a multi-line column becomes a blank).
void Write_Xls_Report(const Report& report, const Print_Options& print, Byte_Sink& out);
void Write_Rtf_Report(const Report& report, const Print_Options& print, const Rtf_Font& font,
                      Byte_Sink& out);
void Write_Report(Report_Format format, const Report& report, const Print_Options& print,
                  const Rtf_Font& font, Byte_Sink& out);

// Writes the report to `path` with the writer its extension chooses, through
// a temporary file in the same folder that is synced and renamed over the
// target: a failed write leaves no file and the old one as it was. Throws
// tessary::Error naming the path.
void Save_Report(platform::File_System& fs, const std::string& path, const Report& report,
                 const Print_Options& print, const Rtf_Font& font = {});
// The same with the format given.
void Save_Report_As(platform::File_System& fs, const std::string& path, Report_Format format,
                    const Report& report, const Print_Options& print, const Rtf_Font& font = {});

}  // namespace tessary::report
