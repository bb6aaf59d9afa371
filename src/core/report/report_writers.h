// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The five report writers: HTML, plain text, CSV, a minimal binary
// spreadsheet (BIFF records) and RTF. Each takes a built report (headings,
// rows, title) and the print options, and writes its bytes to a sink, so the
// desktop program, the command line and add-ons share them. Texts are UTF-8
// throughout; each format says so where it can (see the notes per writer).
//
// The spreadsheet records, little-endian (type, data length, data):
//   BOF      0x0809  8      version 0, substream 0x0010 (worksheet), 0, 0
//   CODEPAGE 0x0042  2      1252 or 1251: the code page of the LABEL bytes
//   LABEL    0x0204  8 + n  row, column, format 0, n, n bytes (n <= 255)
//   NUMBER   0x0203  14     row, column, format 0, IEEE double
//   EOF      0x000A  0

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/report/report_data.h"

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

// ---- The spreadsheet records ----

// The LABEL record holds bytes of one single-byte code page, which the
// CODEPAGE record names; readers (spreadsheet programs, python's xlrd) know
// neither UTF-8 nor UTF-16 there. The texts are written in Windows-1252
// (Western) or, when that holds fewer of them, Windows-1251 (Cyrillic);
// a character the chosen page lacks becomes "?".
class Code_Page_Chooser {
 public:
  void Add(std::string_view utf8);
  // 1252 unless 1251 can write more of the texts added.
  std::uint16_t Best() const;

 private:
  std::size_t missing_1252_ = 0;
  std::size_t missing_1251_ = 0;
};

class Biff_Writer {
 public:
  explicit Biff_Writer(Byte_Sink& sink) : sink_(sink) {}
  void Write_Bof();
  // States the code page of the LABEL texts (1252 or 1251); the texts of
  // the following labels are written in it.
  void Write_Codepage(std::uint16_t code_page);
  // A text cell from UTF-8, in the code page named last (1252 without one);
  // a text longer than 255 characters is cut to its first 255.
  void Write_Label(std::string_view text, std::uint16_t column, std::uint16_t row);
  void Write_Number(std::uint16_t column, std::uint16_t row, double value);
  void Write_Eof();

 private:
  Byte_Sink& sink_;
  std::string record_;
  std::string encoded_;
  std::uint16_t code_page_ = 1252;
};

// The bytes of a UTF-8 text in Windows-1252 or 1251; a character the page
// lacks becomes "?". Returns how many did.
std::size_t Encode_Code_Page(std::string_view utf8, int code_page, std::string& out);
// The last row a spreadsheet file can address (row numbers are 16 bits).
inline constexpr int kBiff_Max_Row = 65535;
// Report rows start at spreadsheet row 3 (title in row 0, captions in row 2).
inline constexpr std::size_t kXls_Max_Report_Rows = kBiff_Max_Row - 3 + 1;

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

// Text for an RTF document: backslash and braces escaped, characters
// outside ASCII as {\uN?} (N the signed 16-bit UTF-16 unit), line breaks kept.
std::string Rtf_Escape(std::string_view text);
// Text for HTML: &, <, > and " as entities.
std::string Html_Escape(std::string_view text);
// A CSV field: enclosed in double quotes (inner quotes doubled) when it holds
// a comma or a line break, else as it is.
std::string Csv_Field(std::string_view text);
// The text with every line break (CR LF, CR or LF) replaced by `with`.
std::string Replace_Line_Breaks(std::string_view text, std::string_view with);

// ---- The writers ----

void Write_Html_Report(const Report& report, const Print_Options& print, Byte_Sink& out);
void Write_Text_Report(const Report& report, const Print_Options& print, Byte_Sink& out);
void Write_Csv_Report(const Report& report, const Print_Options& print, Byte_Sink& out);
// Throws tessary::Error (Invalid) when the rows do not fit the 16-bit row
// numbers; nothing is written then.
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
