// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Conditions on the properties a converter stored for a file ("Artist
// contains Miles", "Date taken = 2019", "Duration > 7200", "Pages range
// 10..20"): what `search --prop KEY OP VALUE` and the search panel's
// property row give the engine. Several conditions must all hold.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::search {

struct Property_Condition {
  enum class Op { Contains, Equal, Less, Greater, Range };
  std::string key;    // the property name, as the converters write it
  Op op = Op::Contains;
  std::string text;   // Contains and Equal of texts: lower case
  // Numbers: the value (Equal, Less, Greater) or the inclusive range.
  std::optional<double> low, high;
  // Dates, yyyymmddhhmmss: the first and last moment the value names
  // ("2019" is the whole year).
  std::optional<std::int64_t> date_low, date_high;
};

// Parses one condition; the operator is "contains" (or "~"), "=", "<", ">"
// or "range" with a value "LOW..HIGH". Nothing, with `error` set, for an
// unknown operator, an empty key, or a value the operator cannot use (a
// range of no numbers or dates, "<" of a text).
std::optional<Property_Condition> Parse_Property_Condition(std::string_view key,
                                                           std::string_view op,
                                                           std::string_view value,
                                                           std::string& error);

// Whether the property text `properties` passes every condition. A file
// without the property never passes. Values compare as dates when both the
// stored value and the condition are dates, else as numbers when both are
// numbers, else (= and contains) as texts without regard to case.
bool Property_Conditions_Pass(const std::vector<Property_Condition>& conditions,
                              std::string_view properties);

}  // namespace tessary::search
