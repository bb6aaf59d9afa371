// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Constants of the table file format and the one decoder of a table file's
// header (magic, version, column descriptors). The layout is drawn byte by
// byte in docs/formats/table_file.md.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::catalogue::table_file {

inline constexpr char kMagic[] = "Ver";
inline constexpr std::size_t kMagic_Size = 3;
// Format version written after the magic: bytes 33 33 33 33 33 33 fb 3f.
inline constexpr double kVersion = 1.7;
// The first nine bytes of every file this program writes: "Ver" and six 0x33.
inline constexpr char kHeader_Prefix[] = "Ver333333";
inline constexpr std::size_t kHeader_Prefix_Size = 9;
inline constexpr int kMax_Name_Length = 255;

// Type codes. The program writes only the eight kinds of its column types;
// the reader knows the others well enough to skip them.
inline constexpr std::int16_t kCode_Text = 1;
inline constexpr std::int16_t kCode_Int16 = 2;
inline constexpr std::int16_t kCode_Int32 = 3;
inline constexpr std::int16_t kCode_Float64 = 6;
inline constexpr std::int16_t kCode_Date = 9;
inline constexpr std::int16_t kCode_Date_Time = 11;
inline constexpr std::int16_t kCode_Memo = 14;
inline constexpr std::int16_t kCode_Int64 = 21;
// Codes 13 (binary large object) to 20 (wide text) are length-prefixed in
// rows, like text; every other code is fixed-size.
inline constexpr std::int16_t kCode_First_Blob = 13;
inline constexpr std::int16_t kCode_Last_Blob = 20;

inline constexpr bool Is_Length_Prefixed(int code) {
  return code == kCode_Text || (code >= kCode_First_Blob && code <= kCode_Last_Blob);
}

struct Column_Descriptor {
  std::string_view name;   // up to its zero byte
  std::int16_t code = 0;
  std::int32_t data_size = 0;
  std::size_t offset = 0;  // of the descriptor in the file
};

struct Header {
  // Rows carry one flag byte before each fixed-size value: every file that
  // starts with "Ver" (version 0 files have neither).
  bool flags = true;
  std::vector<Column_Descriptor> columns;
  std::size_t rows_offset = 0;  // where the rows begin (the end when cut)
  // The file ended inside the header: fewer descriptors than announced, or
  // no descriptor count at all. `cut_at` is where the part left unread begins.
  bool cut = false;
  std::size_t cut_at = 0;
};

// Decodes the header of a table file. A name length above 255 throws
// tessary::Error (Corruption) naming `source` and the offset; a file that
// ends inside the header gives the descriptors read in full and `cut`.
Header Decode_Header(std::string_view bytes, std::string_view source);

// "0x2f".
std::string Offset_Text(std::size_t offset);
// Throws tessary::Error (Corruption): "<source> @ 0x2f: <what>".
[[noreturn]] void Throw_Corruption(std::string_view source, std::size_t offset,
                                   std::string_view what);

// The text of a malformed table file.
inline constexpr const char* kData_Incorrect = "the data is incorrect";

}  // namespace tessary::catalogue::table_file
