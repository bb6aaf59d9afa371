// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The text, date and size conditions of a search.

#include <cstdint>
#include <string_view>

#include "core/base/date_time.h"

namespace tessary::search {

// 1-based byte position of `lower_fragment` (already lower-cased) in the
// lower-cased `text`; 0 when absent or when the fragment is empty. A text
// condition holds when the result is at least 1.
std::size_t Text_Contains(std::string_view lower_fragment, std::string_view text);

// The ready-made date windows, kinds 0 to 5: today, since yesterday, since
// two days ago, the last seven days, since the same day of the previous month,
// since the same day of the previous year; `to` is always today. When the
// previous month (or February of the previous year) has no such day, the
// window starts on that month's last day.
struct Date_Range {
  Day_Ordinal from = 0;
  Day_Ordinal to = 0;
};
inline constexpr int kUsual_Date_Range_Count = 6;
Date_Range Usual_Date_Range(int kind, Day_Ordinal today);

// Date window by calendar day, both bounds inclusive; 0 is no bound.
inline bool Date_Window_Passes(Stamp item, Day_Ordinal date_min, Day_Ordinal date_max) {
  if (date_min != 0 && item < Stamp_Of_Ordinal(date_min)) return false;
  if (date_max != 0 && Ordinal_Of_Stamp(item) > date_max) return false;
  return true;
}

// Size condition: 0 = at most, 1 = equal, 2 = at least; a limit of -1 is no
// condition.
enum Size_Condition : std::uint8_t { kSize_At_Most = 0, kSize_Equal = 1, kSize_At_Least = 2 };

inline bool Size_Passes(std::int64_t size, std::uint8_t condition, std::int64_t limit) {
  if (limit == -1) return true;
  switch (condition) {
    case kSize_At_Most:
      return size <= limit;
    case kSize_Equal:
      return size == limit;
    default:
      return size >= limit;
  }
}

}  // namespace tessary::search
