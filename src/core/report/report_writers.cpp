// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/report_writers.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <unordered_map>

#include "core/base/code_page.h"
#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/platform/file_system.h"

namespace tessary::report {

namespace {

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

// ---- Spreadsheet record types ----
constexpr std::uint16_t kBiff_Bof = 0x0809;
constexpr std::uint16_t kBiff_Codepage = 0x0042;
constexpr std::uint16_t kBiff_Label = 0x0204;
constexpr std::uint16_t kBiff_Number = 0x0203;
constexpr std::uint16_t kBiff_Eof = 0x000A;
constexpr std::size_t kBiff_Max_Label = 255;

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
constexpr std::string_view kRtf_Row_Begin =
    "\\trowd\\trgaph108\\trrh260\\trleft90\\trbrdrt\\brdrs\\brdrw10\\trbrdrl\\brdrs\\brdrw10"
    "\\trbrdrb\\brdrs\\brdrw10\\trbrdrr\\brdrs\\brdrw10\\trbrdrh\\brdrs\\brdrw10\\trbrdrv\\brdrs\\b"
    "rdrw10";
constexpr std::string_view kRtf_Cell_Borders =
    "\\clvertalt\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
    "\\clbrdrr\\brdrs\\brdrw10";
constexpr int kScreen_Pixels_Per_Inch = 96;
constexpr int kGrid_Column_Width = 64;

// Bytes collected before they go to the sink: one call per megabyte, not
// one per cell.
class Buffered {
 public:
  explicit Buffered(Byte_Sink& sink) : sink_(sink) { buffer_.reserve(kSize + 4096); }
  ~Buffered() = default;
  void Put(std::string_view s) {
    buffer_.append(s);
    if (buffer_.size() >= kSize) Flush();
  }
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

// The code point of the UTF-8 sequence at `i` and its length; an invalid
// byte stands for itself (length 1, ok false).
struct Decoded {
  std::uint32_t cp;
  std::size_t length;
  bool ok;
};
Decoded Next_Code_Point(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1, true};
  std::uint32_t cp = b;
  std::size_t len = 1;
  if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1F;
    len = 2;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0F;
    len = 3;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07;
    len = 4;
  }
  bool ok = len > 1 && i + len <= text.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (!ok) return {b, 1, false};
  return {cp, len, true};
}

// Code point -> byte of the upper half of a Windows code page.
const std::unordered_map<std::uint32_t, char>& Code_Page_Map(int code_page) {
  auto build = [](int page) {
    std::unordered_map<std::uint32_t, char> map;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string one(1, static_cast<char>(b));
      const std::string utf8 = Decode_Code_Page(one, page);
      map.emplace(Next_Code_Point(utf8, 0).cp, static_cast<char>(b));
    }
    return map;
  };
  static const auto k1251 = build(kCode_Page_Cyrillic);
  static const auto k1252 = build(kCode_Page_Western);
  return code_page == kCode_Page_Cyrillic ? k1251 : k1252;
}

bool Has_Line_Break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// A cell as written: the line breaks of a multi-line column replaced.
std::string_view Cell_Text(std::string_view text, bool multi_line, std::string_view line_break,
                           std::string& scratch) {
  if (!multi_line || !Has_Line_Break(text)) return text;
  scratch = Replace_Line_Breaks(text, line_break);
  return scratch;
}

void Append_Padded(std::string& line, std::string_view text, std::int32_t width) {
  // " %s %-*s" with two blanks: four blanks, the text, padded to the width.
  line.append("    ");
  line.append(text);
  const auto n = static_cast<std::int64_t>(Text_Length(text));
  if (n < width) line.append(static_cast<std::size_t>(width - n), ' ');
}

void Append_U16(std::string& out, std::uint16_t v) {
  Put_Fixed(out, v);
}

}  // namespace

// ---- Names and texts ----

std::string_view File_Extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot);
}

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
  if (text.find_first_of("&<>\"") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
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

std::string Csv_Field(std::string_view text) {
  if (text.find(',') == std::string_view::npos && !Has_Line_Break(text)) return std::string(text);
  // Quoted: a quote inside must be doubled, or the field would end there.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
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
  // Each character is a group of its own ("{\u228?}"): some readers skip
  // the whole word after the fallback "?" instead of one character.
  auto open = [&out] { out.push_back('{'); };
  auto close = [&out] { out.push_back('}'); };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b == '\\' || b == '{' || b == '}') out.push_back('\\');
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // An invalid byte stands for itself (U+0080..U+00FF).
    const Decoded d = Next_Code_Point(text, i);
    std::uint32_t cp = d.cp;
    const bool ok = d.ok;
    const std::size_t len = d.length;
    open();
    if (!ok) {
      unit(b);
      close();
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    close();
    i += len;
  }
  return out;
}

// ---- Sinks ----

void Stdio_Sink::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw Error(Error::Kind::Io, "cannot write to " + name_ + ": " + std::strerror(errno));
}

// ---- Spreadsheet ----

std::size_t Encode_Code_Page(std::string_view utf8, int code_page, std::string& out) {
  out.clear();
  std::size_t missing = 0;
  const auto& map = Code_Page_Map(code_page);
  for (std::size_t i = 0; i < utf8.size();) {
    const Decoded d = Next_Code_Point(utf8, i);
    i += d.length;
    if (d.cp < 0x80) {
      out.push_back(static_cast<char>(d.cp));
      continue;
    }
    const auto found = d.ok ? map.find(d.cp) : map.end();
    if (found == map.end()) {
      out.push_back('?');
      ++missing;
    } else {
      out.push_back(found->second);
    }
  }
  return missing;
}

void Code_Page_Chooser::Add(std::string_view utf8) {
  if (Is_Ascii(utf8)) return;
  std::string scratch;
  missing_1252_ += Encode_Code_Page(utf8, kCode_Page_Western, scratch);
  missing_1251_ += Encode_Code_Page(utf8, kCode_Page_Cyrillic, scratch);
}

std::uint16_t Code_Page_Chooser::Best() const {
  return missing_1251_ < missing_1252_ ? kCode_Page_Cyrillic : kCode_Page_Western;
}

void Biff_Writer::Write_Bof() {
  record_.clear();
  Append_U16(record_, kBiff_Bof);
  Append_U16(record_, 8);
  Append_U16(record_, 0x0000);
  Append_U16(record_, 0x0010);
  Append_U16(record_, 0);
  Append_U16(record_, 0);
  sink_.Write(record_);
}

void Biff_Writer::Write_Codepage(std::uint16_t code_page) {
  code_page_ = code_page;
  record_.clear();
  Append_U16(record_, kBiff_Codepage);
  Append_U16(record_, 2);
  Append_U16(record_, code_page);
  sink_.Write(record_);
}

void Biff_Writer::Write_Label(std::string_view text, std::uint16_t column, std::uint16_t row) {
  std::string_view cut = text;
  if (!Is_Ascii(text)) {
    Encode_Code_Page(text, code_page_, encoded_);
    cut = encoded_;
  }
  if (cut.size() > kBiff_Max_Label) cut = cut.substr(0, kBiff_Max_Label);
  record_.clear();
  Append_U16(record_, kBiff_Label);
  Append_U16(record_, static_cast<std::uint16_t>(8 + cut.size()));
  Append_U16(record_, row);
  Append_U16(record_, column);
  Append_U16(record_, 0);
  Append_U16(record_, static_cast<std::uint16_t>(cut.size()));
  record_.append(cut);
  sink_.Write(record_);
}

void Biff_Writer::Write_Number(std::uint16_t column, std::uint16_t row, double value) {
  record_.clear();
  Append_U16(record_, kBiff_Number);
  Append_U16(record_, 14);
  Append_U16(record_, row);
  Append_U16(record_, column);
  Append_U16(record_, 0);
  Put_F64(record_, value);
  sink_.Write(record_);
}

void Biff_Writer::Write_Eof() {
  record_.clear();
  Append_U16(record_, kBiff_Eof);
  Append_U16(record_, 0);
  sink_.Write(record_);
}

// ---- RTF ----

void Rtf_Writer::Add_Font(const Rtf_Font& font) {
  for (const auto& entry : fonts_) {
    if (entry.find(font.name) != std::string::npos) return;
  }
  const int pf = font.pitch_and_family;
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
  std::string h = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl";
  for (const auto& f : fonts_) h += f;
  h += "}{\\colortbl";
  for (const char* c : kRtf_Colours) h += c;
  h += "}";
  Append(h);
}

std::string Rtf_Writer::Font_Words(const Rtf_Font& font) const {
  std::string w = "\\f0";
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].find(font.name) != std::string::npos) {
      w = "\\f" + std::to_string(i);
      break;
    }
  }
  w += "\\fs" + std::to_string(font.points * 2);
  if (font.bold) w += "\\b";
  if (font.italic) w += "\\i";
  if (font.underline) w += "\\ul";
  if (font.strike_out) w += "\\strike";
  if (font.colour) {
    for (int i = 0; i < 16; ++i) {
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
  if (alignment == 2) p += "\\qc";
  if (alignment == 1) p += "\\qr";
  p += "\\plain";
  p += Font_Words(font);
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
    std::string d(kRtf_Row_Begin);
    for (std::size_t c = 0; c < columns; ++c) {
      d += kRtf_Cell_Borders;
      if (c == 0 || fixed_row) d += "\\clcbpat8";
      d += "\\cltxlrtb\\cellx";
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
      const std::string_view text = cell(r, c);
      if (text.find_first_of("\\{}") == std::string_view::npos && Is_Ascii(text)) {
        out.Put(text);
      } else {
        out.Put(Rtf_Escape(text));
      }
      out.Put("\\cell ");
    }
    out.Put("}\\pard \\nowidctlpar\\widctlpar\\intbl\\adjustright {\\row}");
  }
  out.Put("\\pard\\nowidctlpar\\widctlpar\\adjustright {");
  out.Flush();
}

void Rtf_Writer::Finish() {
  Append("\r\n}}");
}

// ---- The writers ----

void Write_Html_Report(const Report& report, const Print_Options& print, Byte_Sink& sink) {
  Buffered out(sink);
  const std::vector<int> columns = report.Visible_Columns();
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
      if (text.find_first_of("&<>\"") != std::string_view::npos) {
        scratch = Html_Escape(text);
        text = scratch;
      }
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
  if (print.titles) {
    out.Line(report.title);
    out.Line("");
  }
  std::string line;
  if (print.headers) {
    for (int c : columns) {
      const auto& h = report.headings[static_cast<std::size_t>(c)];
      Append_Padded(line, h.Caption, h.Width);
    }
    out.Line(line);
  }
  Row_View row;
  std::string scratch;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    line.clear();
    for (int c : columns) {
      const auto& h = report.headings[static_cast<std::size_t>(c)];
      Append_Padded(line, Cell_Text(row[static_cast<std::size_t>(c)], h.Multi_Line, " ", scratch),
                    h.Width);
    }
    out.Line(line);
  }
  out.Flush();
}

void Write_Csv_Report(const Report& report, const Print_Options& print, Byte_Sink& sink) {
  Buffered out(sink);
  const std::vector<int> columns = report.Visible_Columns();
  if (print.titles) {
    out.Put(report.title);
    out.Line(",");
    out.Line("");
  }
  auto field = [&out](std::string_view text) {
    if (text.find(',') == std::string_view::npos && !Has_Line_Break(text)) {
      out.Put(text);
    } else {
      out.Put(Csv_Field(text));
    }
    out.Put(',');
  };
  if (print.headers) {
    for (int c : columns) field(report.headings[static_cast<std::size_t>(c)].Caption);
    out.Put(kLine_End);
  }
  Row_View row;
  std::string scratch;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    for (int c : columns) {
      field(Cell_Text(row[static_cast<std::size_t>(c)],
                      report.headings[static_cast<std::size_t>(c)].Multi_Line, " ", scratch));
    }
    out.Put(kLine_End);
  }
  out.Flush();
}

void Write_Xls_Report(const Report& report, const Print_Options& print, Byte_Sink& sink) {
  if (report.data.Count() > kXls_Max_Report_Rows) {
    throw Error(Error::Kind::Invalid, "the report has " + std::to_string(report.data.Count()) +
                                          " rows, but a spreadsheet file (.xls) holds at most " +
                                          std::to_string(kXls_Max_Report_Rows) +
                                          "; save it as .csv, .txt, .htm or .rtf instead");
  }
  const std::vector<int> columns = report.Visible_Columns();
  Buffered buffered(sink);
  struct Forward final : Byte_Sink {
    explicit Forward(Buffered& b) : b_(b) {}
    void Write(std::string_view bytes) override { b_.Put(bytes); }
    Buffered& b_;
  } forward(buffered);
  // The code page that writes the most of the texts; without the CODEPAGE
  // record readers take the bytes for ASCII or their own code page.
  Code_Page_Chooser chooser;
  if (print.titles) chooser.Add(report.title);
  if (print.headers) {
    for (int c : columns) chooser.Add(report.headings[static_cast<std::size_t>(c)].Caption);
  }
  Row_View row;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    for (int c : columns) chooser.Add(row[static_cast<std::size_t>(c)]);
  }
  Biff_Writer xls(forward);
  xls.Write_Bof();
  xls.Write_Codepage(chooser.Best());
  if (print.titles) xls.Write_Label(report.title, 0, 0);
  if (print.headers) {
    std::uint16_t k = 0;
    for (int c : columns)
      xls.Write_Label(report.headings[static_cast<std::size_t>(c)].Caption, k++, 2);
  }
  std::string scratch;
  for (std::size_t r = 0; r < report.data.Count(); ++r) {
    report.data.Read_Row(r, row);
    std::uint16_t k = 0;
    for (int c : columns) {
      xls.Write_Label(
          Cell_Text(row[static_cast<std::size_t>(c)],
                    report.headings[static_cast<std::size_t>(c)].Multi_Line, " ", scratch),
          k++, static_cast<std::uint16_t>(r + 3));
    }
  }
  xls.Write_Eof();
  buffered.Flush();
}

void Write_Rtf_Report(const Report& report, const Print_Options& print, const Rtf_Font& font,
                      Byte_Sink& sink) {
  Rtf_Writer rtf(sink);
  Rtf_Font bold = font;
  bold.bold = true;
  rtf.Add_Font(font);
  rtf.Add_Font(bold);
  rtf.Write_Header();
  if (print.titles) rtf.Write_Paragraph(report.title, bold, 0);
  const std::vector<int> columns = report.Visible_Columns();
  const std::size_t first = print.headers ? 1 : 0;
  Row_View row;
  std::size_t row_read = static_cast<std::size_t>(-1);
  std::string scratch;
  rtf.Write_Grid(
      report.data.Count() + first, columns.size(),
      [&](std::size_t r, std::size_t c) -> std::string_view {
        const auto column = static_cast<std::size_t>(columns[c]);
        if (r < first) return report.headings[column].Caption;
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
  Stream_Sink(platform::Write_Stream& stream, const std::string& target)
      : stream_(stream), target_(target) {}
  void Write(std::string_view bytes) override {
    const platform::Fs_Status s = stream_.Append(bytes);
    if (!s.Ok())
      throw Error(Error::Kind::Io, "cannot write the report " + target_ + ": " + s.Text());
  }

 private:
  platform::Write_Stream& stream_;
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
    String_Sink none;
    Write_Xls_Report(report, print, none);
  }
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  const std::string temp = path + suffix;
  std::unique_ptr<platform::Write_Stream> stream;
  try {
    stream = fs.Create_Stream(temp);
  } catch (const Error& e) {
    throw Error(e.kind(), "cannot write the report " + path + ": " + e.what());
  }
  try {
    Stream_Sink sink(*stream, path);
    Write_Report(format, report, print, font, sink);
    platform::Fs_Status s = stream->Sync();
    if (s.Ok()) s = stream->Close();
    if (!s.Ok()) throw Error(Error::Kind::Io, "cannot write the report " + path + ": " + s.Text());
    s = fs.Rename(temp, path);
    if (!s.Ok()) throw Error(Error::Kind::Io, "cannot write the report " + path + ": " + s.Text());
  } catch (...) {
    stream.reset();
    fs.Delete_File(temp);
    throw;
  }
  fs.Sync_Directory(platform::Folder_Of(path));
}

void Save_Report(platform::File_System& fs, const std::string& path, const Report& report,
                 const Print_Options& print, const Rtf_Font& font) {
  Save_Report_As(fs, path, Format_For_File_Name(path), report, print, font);
}

}  // namespace tessary::report
