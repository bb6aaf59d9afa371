// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The caption of a file-list row: the file's name, or its alternative name
// in the user's format ("<an> (<fn>)") with the placeholders <an>
// (alternative name), <fn> (file name), <tn> (track number) and <tlen>
// (media information).

#include <string>
#include <string_view>

namespace tessary::gui {

// The two characters from the sixth of a name holding "Track" when they form
// a whole number ("Track07.cda" gives "07"); the whole name otherwise.
std::string Track_Number_Text(std::string_view file_name);

// The placeholders are replaced in the order <an>, <fn>, <tn>, <tlen>, each
// at every occurrence with exact letter case; text put in for one is never
// searched again. Without <tn> in the format, <tlen> stays as it is.
std::string Format_Alt_Caption(std::string_view format, std::string_view alt_name,
                               std::string_view file_name, std::string_view media_info);

// The row caption: the name, or the formatted alternative name when showing
// them is on and the file has one.
std::string Row_Caption(std::string_view file_name, std::string_view alt_name,
                        std::string_view media_info, bool display_alt_names,
                        std::string_view format);

}  // namespace tessary::gui
