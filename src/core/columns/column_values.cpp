// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/column_values.h"

#include <cstdio>

#include "core/base/text.h"
#include "core/columns/column_types.h"
#include "core/settings/messages.h"

namespace tessary::columns {

using settings::Message_Catalogue;

std::string Price_Text(double price, char decimal_separator) {
  // Written as a negation so that a NaN price, which fails every comparison, also gives an empty
  // text.
  if (!(price > 0)) return {};
  return settings::Float_To_Str_Or_Empty(price, decimal_separator);
}

std::string Price_Text(double price, const Message_Catalogue& texts) {
  return Price_Text(price, texts.Units().decimal_separator);
}

std::string CRC32_Text(std::uint32_t crc) {
  if (crc == 0) return {};
  // Eight hex digits and the closing null; a 32-bit value never needs more.
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(crc));
  return buffer;
}

// The default case hands the row to Cell_Text_Without_Formats, so a text shown here and one worked
// out on a thread without the catalogue come from the same code.
std::string Cell_Text(int type, const Row_Values& row, const Message_Catalogue& texts) {
  switch (type) {
    case kCol_Size:
      return texts.Size_To_KB_Str(row.size);
    case kCol_Date:
      return texts.DateTime_To_Str(row.date);
    default:
      return *Cell_Text_Without_Formats(type, row, texts.Units().decimal_separator);
  }
}

std::optional<std::string> Cell_Text_Without_Formats(int type, const Row_Values& row,
                                                     char decimal_separator) {
  switch (type) {
    case kCol_Size:
    case kCol_Date:
      // No value is not the same as an empty text: a price of 0 gives "", while a size gives
      // nullopt, as its format lives in the catalogue.
      return std::nullopt;
    case kCol_Name:
      // The row only borrows its texts for the call, so the result has to be a copy.
      return std::string(row.caption);
    case kCol_Path:
      return std::string(row.path);
    case kCol_Type:
      return std::string(row.type_text);
    case kCol_Location:
      return std::string(row.location);
    case kCol_Loans:
      return std::string(row.loans);
    case kCol_Specimens:
      return std::string(row.specimens);
    case kCol_Barcode:
      return std::string(row.barcode);
    case kCol_Price:
      return Price_Text(row.price, decimal_separator);
    case kCol_CRC32:
      return CRC32_Text(row.crc32);
    case kCol_Group_Name:
      return std::string(row.group_path);
    case kCol_Alt_Name:
      return std::string(row.alt_name);
    case kCol_Disk_Media:
      return std::string(row.disk_media);
    case kCol_Disk_Code:
      return std::string(row.disk_code);
    default:
      break;
  }
  const std::string_view property = Column_Property_Name(type);
  if (property.empty()) return {};
  // With "Artist : Bach" in the properties, type 11 gives "Bach".
  return Find_Property(row.properties, property);
}

namespace {

// The byte length of the first `count` characters of a UTF-8 text (a byte
// that is not valid UTF-8 counts as one character), or npos when the text
// has no more than `count` characters.
std::size_t Prefix_Of_Characters(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes 80 to BF continue the character before them, so a cut never falls on one. At index 0
    // there is nothing to continue, and the byte counts as a character.
    const bool continuation = (byte & 0xC0) == 0x80 && i > 0;
    if (continuation) continue;
    // Tested before counting, so the result is the start of the first character too many, and a
    // text of exactly `count` characters gives npos. For "aéb" and a count of 2 it is 3, as "é"
    // takes two bytes.
    if (characters == count) return i;
    ++characters;
  }
  return std::string_view::npos;
}

}  // namespace

std::string Item_Hint(const Row_Values& row, const Message_Catalogue& texts) {
  switch (row.kind) {
    case Row_Kind::Disk:
      return std::string(row.description);
    case Row_Kind::Group:
    case Row_Kind::Folder:
      return {};
    case Row_Kind::File:
      break;
  }
  // A property text replaces the name, size and date lines altogether; they are built only for a
  // file without one.
  if (!row.properties.empty()) {
    const std::size_t cut = Prefix_Of_Characters(row.properties, kHint_Property_Characters);
    // A text of exactly 600 characters is shown whole, without the dots.
    if (cut == std::string_view::npos) return std::string(row.properties);
    std::string hint(row.properties.substr(0, cut));
    hint += "\n...";
    return hint;
  }
  std::string hint(row.name);
  hint += "\n\n";
  hint += texts.Cap_Text(settings::cap_File_Size_Title);
  hint += ' ';
  hint += texts.Size_To_Str_Exact(row.size);
  hint += '\n';
  hint += texts.Cap_Text(settings::cap_File_Date_Title);
  hint += ' ';
  hint += texts.DateTime_To_Str(row.date);
  if (!row.alt_name.empty()) {
    hint += '\n';
    hint += texts.Cap_Text(settings::cap_Alt_Name);
    hint += ' ';
    hint += row.alt_name;
  }
  return hint;
}

std::string Result_Hint(const Row_Values& row, const std::optional<std::string>& group_path,
                        const Message_Catalogue& texts) {
  std::string hint;
  // Tests whether there is a path, not whether it has text: an empty path still gets the heading
  // line.
  if (group_path) {
    hint = texts.Cap_Text(settings::cap_Group_Type);
    hint += " : ";
    hint += *group_path;
    hint += "\n\n";
  }
  hint += Item_Hint(row, texts);
  return hint;
}

}  // namespace tessary::columns
