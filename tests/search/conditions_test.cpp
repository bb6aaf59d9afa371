// SPDX-License-Identifier: GPL-3.0-or-later
// Text, date and size conditions.

#include "core/search/conditions.h"

#include <gtest/gtest.h>

#include "core/base/date_time.h"
#include "core/base/error.h"

namespace tessary::search {
namespace {

// Pins the edge values of the checks that decide whether an item meets a search condition. Tables
// pair inputs with the expected answer, and no catalogue is needed. Text positions start at 1,
// which leaves 0 free for "not found"; an empty fragment gives 0 too. The fragments are passed in
// lower case, as the function lowers the searched text.
TEST(Text_Contains, One_Based_Position_In_The_Lower_Cased_Text) {
  EXPECT_EQ(Text_Contains("abc", "xxABCxx"), 3u);
  EXPECT_EQ(Text_Contains("abc", "abc"), 1u);
  EXPECT_EQ(Text_Contains("zz", "abc"), 0u);
  EXPECT_EQ(Text_Contains("", "abc"), 0u);
  // Positions count bytes: "большой " is 15 bytes.
  EXPECT_EQ(Text_Contains("жук", "Большой ЖУК"), 16u);
}

Day_Ordinal D(int y, int m, int d) {
  return Ordinal_From_Civil(y, m, d);
}

// Only the first day is stored, because the last day is today in each window.
struct Range_Case {
  Day_Ordinal today;
  int kind;
  Day_Ordinal from;
};

// Kinds 0, 1 and 2 go back that many days, 3 goes back six, 4 a month and 5 a year. From 1 March
// 2026, kind 2 reaches 27 February.
TEST(Usual_Date_Range, Six_Windows_Ending_Today) {
  const Range_Case cases[] = {
      {D(2026, 3, 15), 0, D(2026, 3, 15)},
      {D(2026, 3, 15), 1, D(2026, 3, 14)},
      {D(2026, 3, 1), 2, D(2026, 2, 27)},
      {D(2026, 3, 15), 3, D(2026, 3, 9)},  // seven calendar days with today
      {D(2026, 3, 15), 4, D(2026, 2, 15)},
      {D(2026, 1, 15), 4, D(2025, 12, 15)},
      {D(2026, 3, 15), 5, D(2025, 3, 15)},
      // Days the previous month or year does not have: its last day.
      {D(2026, 3, 31), 4, D(2026, 2, 28)},
      {D(2024, 3, 30), 4, D(2024, 2, 29)},
      {D(2026, 5, 31), 4, D(2026, 4, 30)},
      {D(2024, 2, 29), 5, D(2023, 2, 28)},
      {D(2024, 2, 29), 4, D(2024, 1, 29)},
  };
  for (const auto& c : cases) {
    const Date_Range r = Usual_Date_Range(c.kind, c.today);
    EXPECT_EQ(r.to, c.today) << Format_Ordinal_Iso(c.today) << " kind " << c.kind;
    EXPECT_EQ(r.from, c.from) << Format_Ordinal_Iso(c.today) << " kind " << c.kind << " gave "
                              << Format_Ordinal_Iso(r.from);
  }
  // Both ends belong to the window, hence the + 1: the 9th to the 15th is 7 days.
  EXPECT_EQ(Usual_Date_Range(3, D(2026, 3, 15)).to - Usual_Date_Range(3, D(2026, 3, 15)).from + 1,
            7);
  // An unknown kind throws; it does not fall back to another window.
  EXPECT_THROW(Usual_Date_Range(6, D(2026, 3, 15)), Error);
}

TEST(Date_Window_Passes, Both_Bounds_Inclusive_By_Calendar_Day) {
  const Day_Ordinal day = D(2026, 6, 10);
  const Stamp midnight = Stamp_Of_Ordinal(day);
  // Stamps count milliseconds, so this is the last one that still belongs to the day.
  const Stamp last_ms = midnight + kMs_Per_Day - 1;
  struct Case {
    Stamp item;
    Day_Ordinal min, max;
    // A bound of 0 means no bound on that side. An item stamp of 0 passes when neither bound is
    // set.
    bool expected;
  } cases[] = {
      {midnight, day, 0, true},
      {midnight - 1, day, 0, false},
      {last_ms, 0, day, true},
      {last_ms + 1, 0, day, false},
      {midnight + 5, day, day, true},
      {midnight, 0, 0, true},
      {0, 0, 0, true},
      {midnight, day + 1, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Date_Window_Passes(c.item, c.min, c.max), c.expected)
        << Format_Stamp_Iso(c.item) << " min " << c.min << " max " << c.max;
  }
}

// A limit of -1 switches the check off, while 0 is a real limit that only empty items meet under
// "at most". The size of 1 << 40 needs more than 32 bits.
TEST(Size_Passes, Three_Conditions_And_No_Limit) {
  struct Case {
    std::int64_t size;
    std::uint8_t condition;
    std::int64_t limit;
    bool expected;
  } cases[] = {
      {1024, kSize_Equal, 1024, true},
      {1023, kSize_Equal, 1024, false},
      {1025, kSize_Equal, 1024, false},
      {0, kSize_At_Most, 0, true},
      {1, kSize_At_Most, 0, false},
      {5, kSize_At_Least, 5, true},
      {4, kSize_At_Least, 5, false},
      {123, kSize_Equal, -1, true},
      {std::int64_t{1} << 40, kSize_At_Least, 1 << 20, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Size_Passes(c.size, c.condition, c.limit), c.expected)
        << c.size << " cond " << int(c.condition) << " limit " << c.limit;
  }
}

}  // namespace
}  // namespace tessary::search
