// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/xls_workbook.h"

#include <algorithm>

#include "core/base/coding.h"
#include "core/base/text.h"
#include "core/report/compound_file.h"

namespace tessary::report {

namespace {

// ---- Record types ----
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodepage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundsheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtsst = 0x00FF;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kLabelsst = 0x00FD;
constexpr std::uint16_t kNumber = 0x0203;

// The most data one record carries; more goes on in CONTINUE records.
constexpr std::size_t kMax_Record_Data = 8224;
// The cell format of every cell: the first one after the 15 style formats.
constexpr std::uint16_t kCell_Xf = 15;
constexpr std::uint16_t kUtf16_Code_Page = 1200;
constexpr std::size_t kMax_Sheet_Name = 31;

void Put_U16(std::string& out, std::uint16_t v) { Put_Fixed(out, v); }

void Put_Record(std::string& out, std::uint16_t type, std::string_view data) {
  Put_U16(out, type);
  Put_U16(out, static_cast<std::uint16_t>(data.size()));
  out.append(data);
}

std::string Bof(std::uint16_t substream) {
  std::string d;
  Put_U16(d, 0x0600);  // BIFF8
  Put_U16(d, substream);
  Put_U16(d, 0x0DBB);  // build and year of the format's writer
  Put_U16(d, 0x07CC);
  Put_U32(d, 0);       // file history
  Put_U32(d, 0x0006);  // lowest version that reads the file: BIFF8
  return d;
}

// The font of every cell: Arial, 10 points, black, regular.
std::string Font() {
  std::string d;
  Put_U16(d, 200);     // height in twentieths of a point
  Put_U16(d, 0);       // no italic, no strike-out
  Put_U16(d, 0x7FFF);  // the window text colour
  Put_U16(d, 400);     // regular weight
  Put_U16(d, 0);       // no super- or subscript
  Put_U8(d, 0);        // no underline
  Put_U8(d, 0);        // family
  Put_U8(d, 0);        // character set
  Put_U8(d, 0);
  Put_U8(d, 5);  // name: 5 one-byte characters
  Put_U8(d, 0);
  d.append("Arial");
  return d;
}

// A cell format: font 0, number format 0 ("General"), bottom aligned, no
// borders, the default pattern colours. A style format has the style flag
// and no parent; a cell format has style format 0 as parent.
std::string Xf(bool style) {
  std::string d;
  Put_U16(d, 0);                        // font
  Put_U16(d, 0);                        // number format
  Put_U16(d, style ? 0xFFF5 : 0x0001);  // locked; style flag and no parent, or parent 0
  Put_U8(d, 0x20);                      // aligned at the bottom
  Put_U8(d, 0);                         // no rotation
  Put_U8(d, 0);                         // no indent
  Put_U8(d, 0);                         // every attribute as its parent's
  Put_U32(d, 0);                        // borders
  Put_U32(d, 0);                        // border colours and diagonal
  Put_U16(d, 0x20C0);                   // pattern colours 64 and 65 (window defaults)
  return d;
}

std::string Window1() {
  std::string d;
  Put_U16(d, 0);       // left
  Put_U16(d, 0);       // top
  Put_U16(d, 0x3A5C);  // width and height in twips
  Put_U16(d, 0x2328);
  Put_U16(d, 0x0038);  // scroll bars and sheet tabs shown
  Put_U16(d, 0);       // active sheet
  Put_U16(d, 0);       // first tab shown
  Put_U16(d, 1);       // tabs selected
  Put_U16(d, 600);     // width of the tab bar in thousandths
  return d;
}

std::string Window2() {
  std::string d;
  Put_U16(d, 0x06B6);  // grid, headers, zeros, outline shown; selected, active
  Put_U16(d, 0);       // top row
  Put_U16(d, 0);       // left column
  Put_U16(d, 64);      // grid colour: the default
  Put_U16(d, 0);
  Put_U16(d, 0);  // zoom of the page break preview and of the normal view: default
  Put_U16(d, 0);
  Put_U32(d, 0);
  return d;
}

// The flags byte of a string and its characters: one byte each, or UTF-16LE.
void Append_Characters(std::string& out, const std::u16string& units, bool narrow) {
  Put_U8(out, narrow ? 0 : 1);
  for (const char16_t u : units) {
    if (narrow)
      Put_U8(out, static_cast<std::uint8_t>(u));
    else
      Put_U16(out, static_cast<std::uint16_t>(u));
  }
}

// A short string: an 8-bit length, the flags and the characters.
std::string Short_String(std::string_view utf8) {
  std::u16string units;
  const bool narrow = Utf16_Units(utf8, 255, units);
  std::string d;
  Put_U8(d, static_cast<std::uint8_t>(units.size()));
  Append_Characters(d, units, narrow);
  return d;
}

}  // namespace

bool Utf16_Units(std::string_view utf8, std::size_t max_units, std::u16string& units) {
  units.clear();
  bool narrow = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8_Unit u = Decode_Utf8(utf8, i);
    i += u.length;
    const std::uint32_t cp = u.code_point < 0 ? 0xFFFDu : static_cast<std::uint32_t>(u.code_point);
    if (cp >= 0x10000) {
      if (units.size() + 2 > max_units) break;
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      narrow = false;
    } else {
      if (units.size() + 1 > max_units) break;
      units.push_back(static_cast<char16_t>(cp));
      if (cp > 0xFF) narrow = false;
    }
  }
  return narrow;
}

Xls_Workbook::Xls_Workbook(std::string_view sheet_name) {
  std::string name;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < sheet_name.size() && characters < kMax_Sheet_Name;) {
    const Utf8_Unit u = Decode_Utf8(sheet_name, i);
    const std::string_view bytes = sheet_name.substr(i, u.length);
    i += u.length;
    ++characters;
    const bool refused =
        u.code_point < 0x20 || (u.length == 1 && std::string_view("[]:*?/\\").find(bytes[0]) !=
                                                     std::string_view::npos);
    name.append(refused ? std::string_view("_") : bytes);
  }
  if (name.empty()) name = "Sheet1";
  sheet_name_ = Short_String(name);
}

void Xls_Workbook::Note_Cell(std::uint16_t column, std::uint16_t row) {
  if (!any_cell_) {
    first_row_ = last_row_ = row;
    first_column_ = last_column_ = column;
    any_cell_ = true;
    return;
  }
  first_row_ = std::min(first_row_, row);
  last_row_ = std::max(last_row_, row);
  first_column_ = std::min(first_column_, column);
  last_column_ = std::max(last_column_, column);
}

void Xls_Workbook::Write_Label(std::string_view text, std::uint16_t column, std::uint16_t row) {
  encoded_.clear();
  if (text.size() <= kXls_Max_Text_Units && Is_Ascii(text)) {
    // ASCII, the common case: one byte per character as it stands.
    Put_U16(encoded_, static_cast<std::uint16_t>(text.size()));
    Put_U8(encoded_, 0);
    encoded_.append(text);
  } else {
    const bool narrow = Utf16_Units(text, kXls_Max_Text_Units, units_);
    Put_U16(encoded_, static_cast<std::uint16_t>(units_.size()));
    Append_Characters(encoded_, units_, narrow);
  }
  auto [at, added] = index_of_.try_emplace(encoded_, static_cast<std::uint32_t>(strings_.size()));
  if (added) strings_.push_back(&at->first);
  Note_Cell(column, row);
  ++label_cells_;
  Put_U16(cells_, kLabelsst);
  Put_U16(cells_, 10);
  Put_U16(cells_, row);
  Put_U16(cells_, column);
  Put_U16(cells_, kCell_Xf);
  Put_U32(cells_, at->second);
}

void Xls_Workbook::Write_Number(std::uint16_t column, std::uint16_t row, double value) {
  Note_Cell(column, row);
  Put_U16(cells_, kNumber);
  Put_U16(cells_, 14);
  Put_U16(cells_, row);
  Put_U16(cells_, column);
  Put_U16(cells_, kCell_Xf);
  Put_F64(cells_, value);
}

// SST: the reference and unique counts, then the strings; a record that
// would pass 8224 bytes goes on in a CONTINUE record. A string header never
// splits; a string's characters that go on in the next record are preceded
// there by its flags byte again. EXTSST then gives, for every `per_bucket`
// strings, where the first of them starts (stream position, and offset
// within its record counted from the record's header).
void Xls_Workbook::Append_Shared_Strings(std::string& out) const {
  const std::size_t count = strings_.size();
  const std::size_t per_bucket = std::max<std::size_t>(8, count / 128 + 1);
  std::string buckets;
  Put_U16(buckets, static_cast<std::uint16_t>(per_bucket));

  std::string data;
  Put_U32(data, label_cells_);
  Put_U32(data, static_cast<std::uint32_t>(count));
  std::uint16_t type = kSst;
  auto flush = [&] {
    Put_Record(out, type, data);
    data.clear();
    type = kContinue;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& s = *strings_[k];
    const std::size_t length = Load_Fixed<std::uint16_t>(s.data());
    const bool wide = s[2] != 0;
    const std::size_t unit = wide ? 2 : 1;
    // The header and the first character stay together.
    if (data.size() + 3 + (length > 0 ? unit : 0) > kMax_Record_Data) flush();
    if (k % per_bucket == 0) {
      Put_U32(buckets, static_cast<std::uint32_t>(out.size() + 4 + data.size()));
      Put_U16(buckets, static_cast<std::uint16_t>(4 + data.size()));
      Put_U16(buckets, 0);
    }
    data.append(s, 0, 3);
    std::size_t at = 3;
    while (at < s.size()) {
      std::size_t room = (kMax_Record_Data - data.size()) / unit;
      if (room == 0) {
        flush();
        Put_U8(data, wide ? 1 : 0);
        room = (kMax_Record_Data - 1) / unit;
      }
      const std::size_t n = std::min(room * unit, s.size() - at);
      data.append(s, at, n);
      at += n;
    }
  }
  flush();
  Put_Record(out, kExtsst, buckets);
}

std::string Xls_Workbook::Globals(std::size_t& sheet_position_field) const {
  std::string out;
  Put_Record(out, kBof, Bof(0x0005));
  std::string code_page;
  Put_U16(code_page, kUtf16_Code_Page);
  Put_Record(out, kCodepage, code_page);
  Put_Record(out, kWindow1, Window1());
  // Font index 4 does not exist in this format; four fonts are the least
  // that spreadsheet programs expect.
  for (int i = 0; i < 4; ++i) Put_Record(out, kFont, Font());
  for (int i = 0; i < 15; ++i) Put_Record(out, kXf, Xf(true));
  Put_Record(out, kXf, Xf(false));
  std::string style;
  Put_U16(style, 0x8000);  // built-in style of format 0
  Put_U8(style, 0);        // "Normal"
  Put_U8(style, 0xFF);
  Put_Record(out, kStyle, style);
  std::string sheet;
  Put_U32(sheet, 0);  // where the worksheet's BOF is: filled in below
  Put_U8(sheet, 0);   // visible
  Put_U8(sheet, 0);   // a worksheet
  sheet.append(sheet_name_);
  sheet_position_field = out.size() + 4;
  Put_Record(out, kBoundsheet, sheet);
  Append_Shared_Strings(out);
  Put_Record(out, kEof, {});
  return out;
}

std::string Xls_Workbook::Workbook_Stream() const {
  std::size_t sheet_position_field = 0;
  std::string out = Globals(sheet_position_field);
  std::string position;
  Put_U32(position, static_cast<std::uint32_t>(out.size()));
  out.replace(sheet_position_field, position.size(), position);

  Put_Record(out, kBof, Bof(0x0010));
  std::string dimensions;
  Put_U32(dimensions, any_cell_ ? first_row_ : 0);
  Put_U32(dimensions, any_cell_ ? std::uint32_t{last_row_} + 1 : 0);
  Put_U16(dimensions, any_cell_ ? first_column_ : 0);
  Put_U16(dimensions, any_cell_ ? static_cast<std::uint16_t>(last_column_ + 1) : 0);
  Put_U16(dimensions, 0);
  Put_Record(out, kDimensions, dimensions);
  out.append(cells_);
  Put_Record(out, kWindow2, Window2());
  Put_Record(out, kEof, {});
  return out;
}

std::string Xls_Workbook::File_Bytes() const {
  return Compound_File_With_Stream("Workbook", Workbook_Stream());
}

}  // namespace tessary::report
