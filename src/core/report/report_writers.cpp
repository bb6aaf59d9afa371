// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/report_writers.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/platform/file_system.h"

namespace tessary::report {

namespace {

// Buffered::Line ends its lines with this on every platform.
constexpr std::string_view kLine_End = "\r\n";

// ---- HTML templates ----
// The header names the encoding: the texts are UTF-8, and a page without
// the statement is read in the browser's legacy default.
constexpr std::string_view kHtml_Header_Begin =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><html><head>"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\t<title>";
constexpr std::string_view kHtml_Header_End = "</title></head><body>";
constexpr std::string_view kHtml_Title_Begin = "<H1>";
constexpr std::string_view kHtml_Title_End = "</H1>";
constexpr std::string_view kHtml_Table_Begin =
    "<table cellspacing=\"2\" cellpadding=\"2\" border=\"1\">";
constexpr std::string_view kHtml_Table_End = "</table>";
constexpr std::string_view kHtml_Header_Cell_Begin = "  <th>";
constexpr std::string_view kHtml_Header_Cell_End = "  </th>";
constexpr std::string_view kHtml_Record_Begin = "  <tr>";
constexpr std::string_view kHtml_Record_End = "  </tr>";
constexpr std::string_view kHtml_Cell_Begin = "    <td>";
constexpr std::string_view kHtml_Cell_End = "</td>";
constexpr std::string_view kHtml_Footer = "</body></html>";
constexpr std::string_view kHtml_BR = "<br>";

// The worksheet's tab in a report's spreadsheet file.
constexpr std::string_view kXls_Sheet_Name = "Report";

// ---- RTF ----
constexpr const char* kRtf_Colours[16] = {
    "\\red0\\green0\\blue0;",      "\\red128\\green0\\blue0;",     "\\red0\\green128\\blue0;",
    "\\red128\\green128\\blue0;",  "\\red0\\green0\\blue128;",     "\\red128\\green0\\blue128;",
    "\\red0\\green128\\blue128;",  "\\red128\\green128\\blue128;", "\\red192\\green192\\blue192;",
    "\\red255\\green0\\blue0;",    "\\red0\\green255\\blue0;",     "\\red255\\green255\\blue0;",
    "\\red0\\green0\\blue255;",    "\\red255\\green0\\blue255;",   "\\red0\\green255\\blue255;",
    "\\red255\\green255\\blue255;"};
// The program's colour values (0x00BBGGRR) of the table's entries.
constexpr std::uint32_t kRtf_Colour_Values[16] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

constexpr std::string_view kRtf_Grid_Styles =
    "{\\stylesheet{\\nowidctlpar\\widctlpar\\adjustright \\fs20\\cgrid \\snext0 Normal;}"
    "{\\*\\cs10 \\additive Default Paragraph Font;}}"
    "{\\*\\pnseclvl1\\pnucrm\\pnstart1\\pnindent720\\pnhang{\\pntxta"
    ".}}{\\*\\pnseclvl2\\pnucltr\\pnstart1\\pnindent720\\pnhang"
    "{\\pntxta .}}{\\*\\pnseclvl3\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxta"
    ".}}{\\*\\pnseclvl4\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxta"
    ")}}{\\*\\pnseclvl5\\pndec\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta"
    ")}}{\\*\\pnseclvl6\\pnlcltr\\pnstart1\\pnindent720\\pnhang"
    "{\\pntxtb (}{\\pntxta )}}{\\*\\pnseclvl7\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb "
    "(}{\\pntxta"
    ")}}{\\*\\pnseclvl8\\pnlcltr\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta"
    ")}}{\\*\\pnseclvl9\\pnlcrm\\pnstart1\\pnindent720\\pnhang{\\pntxtb (}{\\pntxta )}}";
// Opens a row; one border block, optional shading and a right edge per column must follow before
// the row's text.
constexpr std::string_view kRtf_Row_Begin =
    "\\trowd\\trgaph108\\trrh260\\trleft90\\trbrdrt\\brdrs\\brdrw10\\trbrdrl\\brdrs\\brdrw10"
    "\\trbrdrb\\brdrs\\brdrw10\\trbrdrr\\brdrs\\brdrw10\\trbrdrh\\brdrs\\brdrw10\\trbrdrv\\brdrs\\b"
    "rdrw10";
constexpr std::string_view kRtf_Cell_Borders =
    "\\clvertalt\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
    "\\clbrdrr\\brdrs\\brdrw10";
constexpr int kScreen_Pixels_Per_Inch = 96;
// At 96 pixels to the inch, 64 pixels are two thirds of an inch, or 960 twips.
constexpr int kGrid_Column_Width = 64;

// Bytes collected before they go to the sink: one call per megabyte, not
// one per cell.
class Buffered {
 public:
  // The buffer may pass kSize before Put flushes it. The extra 4096 bytes let small pieces do so
  // without a reallocation.
  explicit Buffered(Byte_Sink& sink) : sink_(sink) { buffer_.reserve(kSize + 4096); }
  // Nothing is written on destruction, so a writer must call Flush as its last step or the tail of
  // its output is lost. When a writer is left by an exception, the sink is not called again.
  ~Buffered() = default;
  void Put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kSize) Flush();
  }
  // There is no size test here; the next Put of a string makes up for it.
  void Put(char c) { buffer_.push_back(c); }
  void Line(std::string_view s) {
    Put(s);
    Put(kLine_End);
  }
  void Flush() {
    if (buffer_.empty()) return;
    sink_.Write(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  Byte_Sink& sink_;
  std::string buffer_;
};

bool Has_Line_Break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// A cell as written: the line breaks of a multi-line column replaced.
std::string_view Cell_Text(std::string_view text, bool multi_line, std::string_view line_break,
                           std::string& scratch) {
  // The result points into text or into scratch, so the next call with the same scratch
  // invalidates it. Callers use each cell up before they ask for another.
  if (!multi_line || !Has_Line_Break(text)) return text;
  scratch = Replace_Line_Breaks(text, line_break);
  return scratch;
}

void Append_Padded(std::string& line, std::string_view text, std::int32_t width) {
  // " %s %-*s" with two blanks: four blanks, the text, padded to the width.
  line.append("    ");
  line.append(text);
  // The width counts characters, not bytes: a two-character text with one accented letter has
  // three bytes and still gets three blanks at width 5. A longer text is never cut; it pushes the
  // later columns to the right.
  const auto n = static_cast<std::int64_t>(Text_Length(text));
  if (n < width) line.append(static_cast<std::size_t>(width - n), ' ');
}

// Printable ASCII without the characters RTF escapes: written as it is.
bool Rtf_Plain(std::string_view s) {
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F || ch == '\\' || ch == '{' || ch == '}') return false;
  }
  return true;
}

// Valid UTF-8 without the characters HTML escapes: written as it is. One
// pass over ASCII text, the common case.
bool Html_Plain(std::string_view s) {
  bool ascii = true;
  for (const char ch : s) {
    switch (ch) {
      case '&':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
    }
  }
  return ascii || Is_Valid_Utf8(s);
}

// A plain decimal number: an optional minus, digits, an optional point and
// digits.
bool Is_Plain_Number(std::string_view s) {
  // "-12.5" passes: the digits start at 1, the point is at 3 and the fraction runs from 4 to the
  // end. "-", "1.", ".5" and "+5" fail, as there must be a digit on each side of a point and a
  // plus is not accepted.
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  const std::size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digits) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  const std::size_t fraction = ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i > fraction && i == s.size();
}

// A field a spreadsheet would take for a formula.
bool Starts_Like_Formula(std::string_view s) {
  if (s.empty()) return false;
  switch (s[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      // Of these characters only the minus can begin a plain number, so "-5" stays a number while
      // "-A1", "+5" and "=A1" count as formulas.
      return !Is_Plain_Number(s);
    default:
      return false;
  }
}

}  // namespace

// ---- Names and texts ----

std::string_view File_Extension(std::string_view path) {
  // The folder part is cut off first, so a dot in a folder name is not taken for an extension:
  // "a.b/list" has none. A name whose only dot comes first, such as ".csv", has none either. The
  // result includes the dot.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

// The comparison is exact, and any other extension, or none, selects the text format.
Report_Format Format_For_File_Name(std::string_view path) {
  const std::string_view ext = File_Extension(path);
  if (ext == ".csv") return Report_Format::Csv;
  if (ext == ".xls") return Report_Format::Xls;
  if (ext == ".htm") return Report_Format::Html;
  if (ext == ".rtf") return Report_Format::Rtf;
  return Report_Format::Text;
}

std::string Replace_Line_Breaks(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // CR LF is one break and gets one replacement. "a", CR LF, LF, "b" with a blank becomes "a",
      // two blanks, "b".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.append(with);
    } else if (c == '\n') {
      out.append(with);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Html_Escape(std::string_view text) {
  if (Html_Plain(text)) return std::string(text);
  // Declared outside the block because text is pointed at it there and is read until the end of
  // the function.
  std::string valid;
  if (!Is_Ascii(text) && !Is_Valid_Utf8(text)) {
    Append_Valid_Utf8(valid, text);
    text = valid;
  }
  std::string out;
  out.reserve(text.size() + 16);
  // Going byte by byte is enough: the escaped characters are ASCII and never occur inside a
  // multi-byte UTF-8 sequence. One pass also keeps the ampersand of an inserted entity from being
  // escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

// Quoting and the formula mark are decided separately and may both apply: =A1,"x" is written as
// "'=A1,""x""". Text that needs neither is appended unchanged.
void Append_Csv_Field(std::string& out, std::string_view text) {
  bool quoted = false;
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quoted = true;
      break;
    }
  }
  const bool formula = Starts_Like_Formula(text);
  if (!formula && !quoted) {
    out.append(text);
    return;
  }
  if (quoted) out.push_back('"');
  // The apostrophe goes after the opening quote, so that it is the first character of the field's
  // value and the spreadsheet takes the rest as text.
  if (formula) out.push_back('\'');
  if (quoted) {
    // Inside quotes a quote is doubled, or the field would end there.
    for (std::size_t at = 0;;) {
      const std::size_t quote = text.find('"', at);
      // Copies up to and including the next quote, which is then written a second time below.
      // Without another quote, npos makes substr take the rest.
      out.append(text.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
      if (quote == std::string_view::npos) break;
      out.push_back('"');
      at = quote + 1;
    }
    out.push_back('"');
  } else {
    out.append(text);
  }
}

}  // namespace

std::string Csv_Field(std::string_view text) {
  std::string out;
  Append_Csv_Field(out, text);
  return out;
}

std::string Rtf_Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto unit = [&out](std::uint32_t u) {
    out.append("\\u");
    out.append(std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(u))));
    out.push_back('?');
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      if (b == '\\' || b == '{' || b == '}') out.push_back('\\');
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b == '\t') {
      // The blank ends the control word and is not shown. Without it a following letter would be
      // read as part of the word.
      out.append("\\tab ");
      ++i;
      continue;
    }
    if (b == '\r' || b == '\n') {
      // Raw line breaks are no text in RTF: a reader drops them.
      out.append("\\line ");
      i += b == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    const Utf8_Unit u = Decode_Utf8(text, i);
    i += u.length;
    // Invalid bytes become the replacement character. Control characters other than tab, CR and LF
    // also come this way and are written by number.
    std::uint32_t cp = u.code_point < 0 ? 0xFFFDu : static_cast<std::uint32_t>(u.code_point);
    // Each character is a group of its own ("{\u228?}"): some readers skip
    // the whole word after the fallback "?" instead of one character.
    out.push_back('{');
    if (cp >= 0x10000) {
      // Above U+FFFF a character needs two surrogate units. U+1F600 leaves 0xF600, which splits
      // into 0xD83D and 0xDE00, written as -10179 and -8704.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    out.push_back('}');
  }
  return out;
}

// ---- Sinks ----

void Stdio_Sink::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  // A short count means failure. Success only says that stdio took the bytes, as they may still
  // wait in its own buffer.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw Error(Error::Kind::Io, "cannot write to " + name_ + ": " + std::strerror(errno));
}

// ---- RTF ----

void Rtf_Writer::Add_Font(const Rtf_Font& font) {
  // An entry's position in fonts_ is its \f number. Fonts must be added before Write_Header, which
  // writes the table out. A bold variant has the same name and shares the entry, as Font_Words
  // adds the style.
  for (const auto& entry : fonts_) {
    if (entry.find(font.name) != std::string::npos) return;
  }
  const int pf = font.pitch_and_family;
  // Families are steps of 16, so the low four bits do not matter: 34 falls between 32 and 48 and
  // gives fswiss. Values from 96 up are treated as froman.
  const char* family = pf < 16   ? "fdontcare"
                       : pf < 32 ? "froman"
                       : pf < 48 ? "fswiss"
                       : pf < 64 ? "fmodern"
                       : pf < 80 ? "fscript"
                       : pf < 96 ? "fdecorative"
                                 : "froman";
  std::string charset;
  switch (font.charset) {
    case 0:
    case 1:
    case 2:
    case 128:
    case 255:
      charset = "\\fcharset" + std::to_string(font.charset);
      break;
    default:
      break;
  }
  fonts_.push_back("{\\f" + std::to_string(fonts_.size()) + "\\" + family + charset + " " +
                   Rtf_Escape(font.name) + ";}");
}

void Rtf_Writer::Write_Header() {
  // The outer group opened here stays open for the whole document and is closed by Finish. The
  // order of the colour entries is fixed, since \cf and \clcbpat refer to them by position.
  std::string h = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl";
  for (const auto& f : fonts_) h += f;
  h += "}{\\colortbl";
  for (const char* c : kRtf_Colours) h += c;
  h += "}";
  Append(h);
}

std::string Rtf_Writer::Font_Words(const Rtf_Font& font) const {
  // A font that was never added falls back to the first entry.
  std::string w = "\\f0";
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].find(font.name) != std::string::npos) {
      w = "\\f" + std::to_string(i);
      break;
    }
  }
  // \fs counts half points, so 10 points become \fs20.
  w += "\\fs" + std::to_string(font.points * 2);
  if (font.bold) w += "\\b";
  if (font.italic) w += "\\i";
  if (font.underline) w += "\\ul";
  if (font.strike_out) w += "\\strike";
  if (font.colour) {
    for (int i = 0; i < 16; ++i) {
      // Needs both colour tables in the same order. A colour that is not among the sixteen gets no
      // \cf and keeps the default. In these values red is the lowest byte, so 0x000080 belongs to
      // the entry with red 128.
      if (kRtf_Colour_Values[i] == *font.colour) {
        w += "\\cf" + std::to_string(i);
        break;
      }
    }
  }
  return w;
}

void Rtf_Writer::Write_Paragraph(std::string_view text, const Rtf_Font& font, int alignment) {
  std::string p = "\\par \\pard";
  // 1 aligns right, 2 centres, and other values add no word, which leaves the paragraph
  // left-aligned after \pard.
  if (alignment == 2) p += "\\qc";
  if (alignment == 1) p += "\\qr";
  p += "\\plain";
  p += Font_Words(font);
  // Font_Words ends without a delimiter, so this blank keeps the text from running into the last
  // control word.
  p += " ";
  p += Rtf_Escape(text);
  Append(p);
}

void Rtf_Writer::Write_Grid(std::size_t rows, std::size_t columns,
                            const std::function<std::string_view(std::size_t, std::size_t)>& cell,
                            int column_width_pixels, const Rtf_Font& font) {
  Buffered out(sink_);
  out.Put("\\par \\pard\\plain\\cgrid");
  out.Put(kRtf_Grid_Styles);
  // The cell definitions of a row, shaded in the fixed row and column.
  auto definitions = [&](bool fixed_row) {
    // The definitions depend only on whether the row is the first, so two strings are built once
    // and reused for all rows.
    std::string d(kRtf_Row_Begin);
    for (std::size_t c = 0; c < columns; ++c) {
      d += kRtf_Cell_Borders;
      // Refers to entry 8 of kRtf_Colours, the light grey. Column 0 is shaded in every row.
      if (c == 0 || fixed_row) d += "\\clcbpat8";
      d += "\\cltxlrtb\\cellx";
      // \cellx is the right edge of the cell measured from the left, not its width, in twips (1440
      // to the inch). With 64 pixels per column the edges are 1068, 2028, 2988. Each is worked out
      // from the column number, so rounding does not add up.
      const double edge =
          static_cast<double>(c + 1) * column_width_pixels / kScreen_Pixels_Per_Inch * 1440 + 108;
      d += std::to_string(static_cast<long long>(std::lround(edge)));
    }
    return d;
  };
  const std::string fixed_row = definitions(true);
  const std::string other_row = definitions(false);
  // A blank ends "\cgrid0" so that a cell text starting with a digit is not
  // read as part of its parameter.
  const std::string cells_begin = "\\pard\\ri-123\\nowidctlpar\\widctlpar\\intbl\\adjustright {" +
                                  Font_Words(font) + "\\cgrid0 ";
  for (std::size_t r = 0; r < rows; ++r) {
    out.Put(r == 0 ? fixed_row : other_row);
    out.Put(cells_begin);
    for (std::size_t c = 0; c < columns; ++c) {
      // The view is written out before the next call of cell, so the callback may reuse one
      // scratch buffer for all its results.
      const std::string_view text = cell(r, c);
      if (Rtf_Plain(text)) {
        out.Put(text);
      } else {
        out.Put(Rtf_Escape(text));
      }
      out.Put("\\cell ");
    }
    out.Put("}\\pard \\nowidctlpar\\widctlpar\\intbl\\adjustright {\\row}");
  }
  // This group is left open on purpose; Finish closes it.
  out.Put("\\pard\\nowidctlpar\\widctlpar\\adjustright {");
  // Finish appends after the grid, so everything collected here has to reach the sink first.
  out.Flush();
}

void Rtf_Writer::Finish() {
  // The first brace closes the group left open at the end of Write_Grid, the second the one from
  // Write_Header. Finish is therefore correct only after one Write_Grid.
  Append("\r\n}}");
}

// ---- The writers ----

void Write_Html_Report(const Report& report, const Print_Options& print, Byte_Sink& sink) {
  Buffered out(sink);
  const std::vector<int> columns = report.Visible_Columns();
  // Escaped once for its two uses, the page title and the heading.
  const std::string title = Html_Escape(report.title);
  out.Put(kHtml_Header_Begin);
  out.Put(title);
  out.Line(kHtml_Header_End);
  if (print.titles) {
    out.Put(kHtml_Title_Begin);
    out.Put(title);
    out.Line(kHtml_Title_End);
  }
  out.Line(kHtml_Table_Begin);
  if (print.headers) {
    for (int c : columns) {
      out.Put(kHtml_Header_Cell_Begin);
      out.Put(Html_Escape(report.headings[static_cast<std::size_t>(c)].Caption));
      out.Line(kHtml_Header_Cell_End);
    }
  }
  Row_View row;
  std::string scratch;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    out.Line(kHtml_Record_Begin);
    for (int c : columns) {
      std::string_view text = row[static_cast<std::size_t>(c)];
      out.Put(kHtml_Cell_Begin);
      if (!Html_Plain(text)) {
        scratch = Html_Escape(text);
        text = scratch;
      }
      // The breaks are replaced after escaping; the other way round Html_Escape would turn the
      // inserted tags into visible text.
      if (report.headings[static_cast<std::size_t>(c)].Multi_Line && Has_Line_Break(text)) {
        const std::string replaced = Replace_Line_Breaks(text, kHtml_BR);
        out.Put(replaced);
      } else {
        out.Put(text);
      }
      out.Line(kHtml_Cell_End);
    }
    out.Line(kHtml_Record_End);
  }
  out.Line(kHtml_Table_End);
  out.Line(kHtml_Footer);
  out.Flush();
}

void Write_Text_Report(const Report& report, const Print_Options& print, Byte_Sink& sink) {
  Buffered out(sink);
  const std::vector<int> columns = report.Visible_Columns();
  std::string scratch;
  if (print.titles) {
    out.Line(Layout_Text(report.title, Line_Breaks::Escape, scratch));
    out.Line("");
  }
  std::string line;
  if (print.headers) {
    for (int c : columns) {
      const auto& h = report.headings[static_cast<std::size_t>(c)];
      // The laid-out text may lie in scratch. Append_Padded copies it into line before the next
      // column overwrites it.
      Append_Padded(line, Layout_Text(h.Caption, Line_Breaks::Escape, scratch), h.Width);
    }
    out.Line(line);
  }
  Row_View row;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    line.clear();
    for (int c : columns) {
      const auto& h = report.headings[static_cast<std::size_t>(c)];
      // Report::Grow_Width counts each break character of a multi-line cell, while here a CR LF
      // becomes one blank. A width raised for such a cell is thus at least as large as what is
      // printed.
      Append_Padded(line,
                    Layout_Text(row[static_cast<std::size_t>(c)],
                                h.Multi_Line ? Line_Breaks::Blank : Line_Breaks::Escape, scratch),
                    h.Width);
    }
    out.Line(line);
  }
  out.Flush();
}

void Write_Csv_Report(const Report& report, const Print_Options& print, Byte_Sink& sink) {
  Buffered out(sink);
  const std::vector<int> columns = report.Visible_Columns();
  std::string line;
  auto field = [&line](std::string_view text) {
    Append_Csv_Field(line, text);
    // The comma follows every field, so each record ends in one, the title line included.
    line.push_back(',');
  };
  auto end_line = [&out, &line] {
    out.Line(line);
    line.clear();
  };
  if (print.titles) {
    field(report.title);
    end_line();
    out.Line("");
  }
  if (print.headers) {
    for (int c : columns) field(report.headings[static_cast<std::size_t>(c)].Caption);
    end_line();
  }
  Row_View row;
  std::string scratch;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    for (int c : columns) {
      // Multi-line columns get blanks for their breaks. In other columns a break stays in the
      // text, and Append_Csv_Field quotes the field because of it.
      field(Cell_Text(row[static_cast<std::size_t>(c)],
                      report.headings[static_cast<std::size_t>(c)].Multi_Line, " ", scratch));
    }
    end_line();
  }
  out.Flush();
}

void Write_Xls_Report(const Report& report, const Print_Options& print, Byte_Sink& sink) {
  // Refused before the workbook is built, so the sink receives nothing.
  if (report.data.Count() > kXls_Max_Report_Rows) {
    throw Error(Error::Kind::Invalid, "the report has " + std::to_string(report.data.Count()) +
                                          " rows, but a spreadsheet file (.xls) holds at most " +
                                          std::to_string(kXls_Max_Report_Rows) +
                                          "; save it as .csv, .txt, .htm or .rtf instead");
  }
  const std::vector<int> columns = report.Visible_Columns();
  Xls_Workbook xls(kXls_Sheet_Name);
  // The arguments after the text are column and row. The title has row 0, the captions row 2 and
  // the data starts at row 3, and these places stay the same when titles or headers are switched
  // off.
  if (print.titles) xls.Write_Label(report.title, 0, 0);
  if (print.headers) {
    std::uint16_t k = 0;
    for (int c : columns)
      xls.Write_Label(report.headings[static_cast<std::size_t>(c)].Caption, k++, 2);
  }
  Row_View row;
  std::string scratch;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    // k counts written columns, so hidden ones leave no gap: visible columns 0, 3 and 7 go to 0, 1
    // and 2.
    std::uint16_t k = 0;
    for (int c : columns) {
      xls.Write_Label(
          Cell_Text(row[static_cast<std::size_t>(c)],
                    report.headings[static_cast<std::size_t>(c)].Multi_Line, " ", scratch),
          k++, static_cast<std::uint16_t>(r + 3));
    }
  }
  // The whole workbook is built in memory and handed over in one call, unlike the formats that go
  // through Buffered.
  sink.Write(xls.File_Bytes());
}

void Write_Rtf_Report(const Report& report, const Print_Options& print, const Rtf_Font& font,
                      Byte_Sink& sink) {
  Rtf_Writer rtf(sink);
  Rtf_Font bold = font;
  bold.bold = true;
  rtf.Add_Font(font);
  // The bold font has the name just added, so this makes no second entry; both share one \f
  // number.
  rtf.Add_Font(bold);
  rtf.Write_Header();
  if (print.titles) rtf.Write_Paragraph(report.title, bold, 0);
  const std::vector<int> columns = report.Visible_Columns();
  const std::size_t first = print.headers ? 1 : 0;
  Row_View row;
  // The largest size_t stands for "no row decoded yet", as no row index reaches it.
  std::size_t row_read = static_cast<std::size_t>(-1);
  std::string scratch;
  rtf.Write_Grid(
      report.data.Count() + first, columns.size(),
      [&](std::size_t r, std::size_t c) -> std::string_view {
        const auto column = static_cast<std::size_t>(columns[c]);
        if (r < first) return report.headings[column].Caption;
        // Write_Grid asks for one cell at a time, row by row. Keeping the decoded row means one
        // Read_Row per row instead of one per cell. The subtraction cannot wrap, as rows below
        // first have returned above.
        if (row_read != r - first) {
          row_read = r - first;
          report.data.Read_Row(row_read, row);
        }
        return Cell_Text(row[column], report.headings[column].Multi_Line, " ", scratch);
      },
      kGrid_Column_Width, font);
  rtf.Finish();
}

void Write_Report(Report_Format format, const Report& report, const Print_Options& print,
                  const Rtf_Font& font, Byte_Sink& out) {
  switch (format) {
    case Report_Format::Html:
      Write_Html_Report(report, print, out);
      break;
    case Report_Format::Text:
      Write_Text_Report(report, print, out);
      break;
    case Report_Format::Csv:
      Write_Csv_Report(report, print, out);
      break;
    case Report_Format::Xls:
      Write_Xls_Report(report, print, out);
      break;
    case Report_Format::Rtf:
      Write_Rtf_Report(report, print, font, out);
      break;
  }
}

// ---- Saving ----

namespace {

class Stream_Sink final : public Byte_Sink {
 public:
  Stream_Sink(platform::Replacing_Stream& stream, const std::string& target)
      : stream_(stream), target_(target) {}
  void Write(std::string_view bytes) override {
    // The stream reports failure by its status and the writers expect an exception, so the first
    // failed append ends the report. Both members are references, so the stream and the path must
    // outlive the sink.
    const Status s = stream_.Append(bytes);
    if (!s.Ok())
      throw Error(Error::Kind::Io, "cannot write the report " + target_ + ": " + s.Text());
  }

 private:
  platform::Replacing_Stream& stream_;
  const std::string& target_;
};

}  // namespace

void Save_Report_As(platform::File_System& fs, const std::string& path, Report_Format format,
                    const Report& report, const Print_Options& print, const Rtf_Font& font) {
  if (path.empty()) throw Error(Error::Kind::Invalid, "no file name given for the report");
  if (fs.Is_Directory(path))
    throw Error(Error::Kind::Invalid, "cannot write the report " + path + ": it is a folder");
  // Rows that do not fit are refused before any file is made.
  if (format == Report_Format::Xls && report.data.Count() > kXls_Max_Report_Rows) {
    // Called only for its exception, which keeps the message in one place. The writer throws
    // before it uses the sink.
    String_Sink none;
    Write_Xls_Report(report, print, none);
  }
  std::unique_ptr<platform::Replacing_Stream> stream;
  try {
    stream = fs.Create_Replacing_Stream(path);
  } catch (const Error& e) {
    // Rethrown with the same kind, so callers can still tell the causes apart, and with the path
    // added to the message.
    throw Error(e.kind(), "cannot write the report " + path + ": " + e.what());
  }
  Stream_Sink sink(*stream, path);
  // When a writer throws, Commit is never reached and the stream is destroyed uncommitted.
  Write_Report(format, report, print, font, sink);
  // Must come last, after the writer has flushed its buffer. Its failure is an error of its own,
  // even if every append went well.
  if (const Status s = stream->Commit(); !s.Ok())
    throw Error(Error::Kind::Io, "cannot write the report " + path + ": " + s.Text());
}

void Save_Report(platform::File_System& fs, const std::string& path, const Report& report,
                 const Print_Options& print, const Rtf_Font& font) {
  Save_Report_As(fs, path, Format_For_File_Name(path), report, print, font);
}

}  // namespace tessary::report
