// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rules of the preview pane that need no window: the archive listing a
// converter stored for a ".zip" or ".rar" file, turned into grid rows; the
// cover zoom; and what a stored body is shown as.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::preview {

inline constexpr int kArchive_Columns = 5;
// Column titles of the archive grid; "Date", "Time", "Compressed size" and
// "Uncompressed size" are also the words looked for in the header line.
inline constexpr std::array<std::string_view, kArchive_Columns> kArchive_Titles = {
    "FileName", "Date", "Time", "Compressed size", "Uncompressed size"};

using Archive_Row = std::array<std::string, kArchive_Columns>;

struct Archive_Listing {
  // The header line names both "Date" and "Time": the grid is shown.
  bool is_listing = false;
  std::vector<Archive_Row> rows;
};

// Parses a stored archive listing. A header holding "|" makes every line
// (the header too) a row of "|"-separated fields; otherwise the lines after
// the header are cut into fixed-width slices placed by where the header's
// words stand. Positions count characters (UTF-8 code points), not bytes.
Archive_Listing Parse_Archive_Listing(std::string_view body);

// The zoom bar: 0 .. kZoom_Steps, the middle at kZoom_Steps / 2.
inline constexpr int kZoom_Steps = 20;
// 2 raised to ((position - middle) / 5): every five ticks double or halve.
double Zoom_Factor(int position, int middle);
// A picture's natural size times the factor, rounded.
struct Pixel_Size {
  int width = 0;
  int height = 0;
};
Pixel_Size Zoomed_Size(int width, int height, double factor);

// How a stored body is shown.
enum class Body_View { Picture, Archive, Text };
// `written_name` is the name the body was written under (the catalogued
// name plus the stored entry's own extension, when it has one);
// `catalogued_name` the file's name in the listing. Pictures go by the
// written name's extension (the "Pictures" file category), archive listings
// by the catalogued name ending in ".zip" or ".rar" (the listing must still
// parse as one; otherwise the body is text).
Body_View View_Of(std::string_view written_name, std::string_view catalogued_name);

}  // namespace tessary::preview
