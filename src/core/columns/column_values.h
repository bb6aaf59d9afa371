// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a cell of each column type shows, the value formats (sizes, dates,
// prices, CRC-32), the properties read from a stored property text, and the
// hint of a list row. Shared by the file list and the search results, which
// hand over their rows as Row_Values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/columns/properties.h"

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::columns {

enum class Row_Kind { Group, Disk, Folder, File };

// The values of one row that its cells may show. The texts are borrowed from
// the row's record for the time of one call.
struct Row_Values {
  Row_Kind kind = Row_Kind::File;
  std::string_view caption;    // name column: the row caption (file list) or the plain name
  std::string_view name;       // the plain name
  std::string_view path;       // results: disk name, ":" and the folder path
  std::string_view type_text;  // type column: the type name worked out by the caller
  std::int64_t size = 0;
  Stamp date = 0;
  std::string_view location;
  std::string_view loans;
  std::string_view specimens;
  std::string_view barcode;
  double price = 0;             // 0 or negative: no price
  std::string_view properties;  // the stored property text of a file with a body
  std::uint32_t crc32 = 0;
  std::string_view group_path;  // results: group names from the top down, "\"-joined
  std::string_view alt_name;
  std::string_view disk_media;  // media type name
  std::string_view disk_code;
  std::string_view description;  // disks: the disk's description (their hint)
};

// The text a cell of column `type` shows for `row`; "" for an unknown type.
// Sizes in whole kilobytes (at least 1 KB for any byte), dates with the
// short date format and the time, prices as their shortest decimal text
// (nothing for 0), CRC-32 as 8 upper-case hex digits (nothing for 0), tag
// columns as Find_Property of their property name.
std::string Cell_Text(int type, const Row_Values& row, const settings::Message_Catalogue& texts);
// The same from the row alone and the decimal separator, for every column
// but size and date (which need the message catalogue's formats): what a
// thread without the catalogue can work out.
std::optional<std::string> Cell_Text_Without_Formats(int type, const Row_Values& row,
                                                     char decimal_separator);

// The price text: the shortest decimal text with the locale's decimal
// separator, "" for 0 or a negative price (none set).
std::string Price_Text(double price, const settings::Message_Catalogue& texts);
std::string Price_Text(double price, char decimal_separator);
// "0000BEEF"-style text of a CRC-32, "" for 0.
std::string CRC32_Text(std::uint32_t crc);

// The cut of a hint's property text.
inline constexpr std::size_t kHint_Property_Characters = 600;

// The hint of a row (shown only while "File_List_Hints" is on; the caller
// checks it). A disk: its description. A file with a property text: the
// text's first 600 characters, then a line break and "..." when it is longer.
// Any other file: its name, an empty line, "size:" and the exact size,
// "created:" and the date, and "Alt. name" with the alternative name when it
// has one. Groups and folders have no hint of their own ("").
std::string Item_Hint(const Row_Values& row, const settings::Message_Catalogue& texts);

// The hint of a search result: "Group : " with the group path of the disk's
// group and two line breaks in front of Item_Hint; without a group path (the
// group was not found) Item_Hint alone.
std::string Result_Hint(const Row_Values& row, const std::optional<std::string>& group_path,
                        const settings::Message_Catalogue& texts);

}  // namespace tessary::columns
