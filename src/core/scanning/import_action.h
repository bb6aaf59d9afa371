// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What an import scheme rule asks for one file: copy it whole, copy its
// first part, or run a converter. Filled by the scheme parser, used by the
// file import.

#include <cstdint>
#include <string>

namespace tessary::scanning {

struct TParsed_Action_Data {
  enum : std::uint8_t { kCopy_Whole = 0, kCopy_Part = 1, kConverter = 2 };
  enum : std::uint8_t { kBytes = 0, kPercent = 1 };

  std::uint8_t Kind = kCopy_Whole;
  std::uint8_t Limit_Mode = kBytes;
  std::int64_t Limit = 0;  // bytes or percent; 0 when the rule gives none
  std::string Converter;   // converter library file name, lower case

  bool operator==(const TParsed_Action_Data&) const = default;
};

// The number of bytes an action takes from a file of `size` bytes: the
// smaller of the size and the limit in bytes, or the percentage of the size.
std::int64_t Import_Size(const TParsed_Action_Data& action, std::int64_t size);

}  // namespace tessary::scanning
