#pragma once

// Constants of the table file format. The layout is drawn byte by byte in
// docs/formats/table_file.md.

#include <cstddef>
#include <cstdint>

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

}  // namespace tessary::catalogue::table_file
