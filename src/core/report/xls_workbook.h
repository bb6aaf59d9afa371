// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A spreadsheet file of one worksheet in the binary format whose cells hold
// Unicode (BIFF8): a "Workbook" stream of records inside a compound document
// (compound_file.h). Every text keeps its characters, whatever scripts a
// file mixes.
//
// The records, little-endian (type, data length, data), written through
// core/base/coding.h:
//   workbook globals: BOF (0x0809, globals), CODEPAGE 1200 (UTF-16), WINDOW1,
//     four FONT records, 16 XF records (15 style formats and the cell format
//     15 with number format 0, "General"), STYLE "Normal", BOUNDSHEET (the
//     worksheet's name and where its BOF is), SST with its CONTINUE records,
//     EXTSST, EOF;
//   worksheet: BOF (0x0809, worksheet), DIMENSIONS, the cells, WINDOW2, EOF.
// A text cell is a LABELSST (0x00FD) pointing into the shared string table,
// a number a NUMBER (0x0203, IEEE double); both use cell format 15.
//
// Strings are BIFF8 Unicode strings: one byte per character when every
// character is at most U+00FF, UTF-16LE otherwise (characters beyond the
// BMP as surrogate pairs). Bytes that are not valid UTF-8 become U+FFFD. A
// text longer than 32767 UTF-16 units, the most a cell holds, is cut to its
// first 32767 (32766 when the cut would split a surrogate pair).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessary::report {

// The last row number a worksheet has (row numbers are 16 bits).
inline constexpr int kXls_Max_Row = 65535;
// The most UTF-16 units a cell's text holds.
inline constexpr std::size_t kXls_Max_Text_Units = 32767;

class Xls_Workbook {
 public:
  // `sheet_name`: the worksheet's tab; cut to 31 characters, the characters
  // a sheet name cannot hold ([ ] : * ? / \) as "_", "Sheet1" when empty.
  explicit Xls_Workbook(std::string_view sheet_name);

  // A text cell from UTF-8.
  void Write_Label(std::string_view text, std::uint16_t column, std::uint16_t row);
  void Write_Number(std::uint16_t column, std::uint16_t row, double value);

  // The records of the workbook (the stream's bytes).
  std::string Workbook_Stream() const;
  // The whole file: the stream in its compound document. Throws
  // tessary::Error when the container cannot be written (compound_file.h).
  std::string File_Bytes() const;

 private:
  void Note_Cell(std::uint16_t column, std::uint16_t row);
  std::string Globals(std::size_t& sheet_position_field) const;
  void Append_Shared_Strings(std::string& out) const;

  std::string sheet_name_;  // as a BIFF8 string: length byte, flags, characters
  std::string cells_;       // the worksheet's cell records, in the order written
  std::uint32_t label_cells_ = 0;
  // The shared strings, each encoded (16-bit length, flags, characters),
  // in the order of their index; the map finds a string's index.
  std::unordered_map<std::string, std::uint32_t> index_of_;
  std::vector<const std::string*> strings_;
  std::string encoded_;  // scratch
  std::u16string units_;  // scratch
  bool any_cell_ = false;
  std::uint16_t first_row_ = 0, last_row_ = 0, first_column_ = 0, last_column_ = 0;
};

// A text as BIFF8 string characters: `units` its UTF-16 units (invalid
// bytes as U+FFFD, cut to `max_units` without splitting a pair), and
// whether one byte per character holds them all.
bool Utf16_Units(std::string_view utf8, std::size_t max_units, std::u16string& units);

}  // namespace tessary::report
