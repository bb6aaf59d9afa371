// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Checks of the search panel's texts before a search starts, for the cases
// where the matching rules would quietly find nothing or something else than
// the user meant; and the text that names a listing a search could not read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::search {

struct Damaged_Listing;

enum class Name_Problem {
  // Blocks the start: the text has a double quote without its partner. In a
  // query the quote would make the rest an exact name; in a mask list the
  // token would be a fragment holding the quote.
  Unbalanced_Quote,
  // A warning: a mask like *.tar.gz is tested against the name's last
  // extension only, which never holds a dot, so it matches no name.
  Extension_Mask_With_Dots,
};

struct Name_Check {
  Name_Problem problem;
  bool blocks_start = false;
  std::string token;  // the part of the text the problem is in
};

// The first problem of the name box's text; nothing when there is none.
std::optional<Name_Check> Check_Name_Text(std::string_view text, bool is_query);

// The size box: a whole number of at most 11 digits (blanks around it
// allowed); nothing for any other text.
inline constexpr std::size_t kMax_Size_Digits = 11;
std::optional<std::int64_t> Parse_Size_Value(std::string_view text);

// "skipped disk 12 "Name": files_12.dat @ 0x2f: the data is incorrect", or
// "damaged disk 12 "Name": ..." for a listing searched up to its damage.
std::string Damage_Text(const Damaged_Listing& damage);

}  // namespace tessary::search
