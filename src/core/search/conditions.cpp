// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/conditions.h"

#include <algorithm>
#include <string>

#include "core/base/error.h"
#include "core/base/text.h"

namespace tessary::search {

std::size_t Text_Contains(std::string_view lower_fragment, std::string_view text) {
  // find() would place an empty fragment at 0, which the + 1 below would turn into a match.
  if (lower_fragment.empty()) return 0;
  const std::string lower = Lower_Case(text);
  const auto pos = lower.find(lower_fragment);
  // The shift keeps a match at the very start (1) apart from no match (0): "bc" in "ABC" gives 2.
  return pos == std::string::npos ? 0 : pos + 1;
}

namespace {

Day_Ordinal Same_Day_In(int year, int month, int day) {
  // Without the clamp the 31st after a 30-day month (or 29 February in the
  // year before) would name a day that does not exist.
  return Ordinal_From_Civil(year, month, std::min(day, Days_In_Month(year, month)));
}

}  // namespace

Date_Range Usual_Date_Range(int kind, Day_Ordinal today) {
  Date_Range r{today, today};
  int year, month, day;
  switch (kind) {
    case 0:
      break;
    case 1:
      r.from = today - 1;
      break;
    case 2:
      r.from = today - 2;
      break;
    case 3:
      // Both ends count, so going back 6 makes seven days: 94 to 100 for day 100.
      r.from = today - 6;
      break;
    case 4:
      Civil_From_Ordinal(today, year, month, day);
      if (month == 1) {
        // January steps back into December of the year before; month - 1 would be 0.
        r.from = Same_Day_In(year - 1, 12, day);
      } else {
        // From 31 March 2023 this gives 28 February 2023.
        r.from = Same_Day_In(year, month - 1, day);
      }
      break;
    case 5:
      Civil_From_Ordinal(today, year, month, day);
      r.from = Same_Day_In(year - 1, month, day);
      break;
    default:
      throw Error(Error::Kind::Invalid, "Unknown date window " + std::to_string(kind));
  }
  return r;
}

}  // namespace tessary::search
