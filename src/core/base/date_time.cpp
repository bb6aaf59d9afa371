// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/date_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessary {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t Days_From_Civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first to land in the 400-year
  // era below it: -1 gives era -1 and year 399 of that era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. With March as month 0, (153 * month + 2) / 5 is the
  // number of days before the month: 31 for April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days. For 1970-01-01 the era is 4 and doe is 135080; 584388 + 135080 -
  // 719468 gives 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of Days_From_Civil: splits the count into era, year of era and day of a year that
// starts in March, then moves back to January-based years.
void Civil_From_Days(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The divisions take out leap days before dividing by 365. Day 1460 of an era is a 29 February:
  // 1460 - 1 leaves 1459, so it stays in year 3 instead of opening year 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula: day 30 gives 152 / 153 = 0 (March), day 31 gives 157 / 153 = 1
  // (April).
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(y + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

// Ordinal of 1970-01-01.
constexpr std::int64_t kOrdinal_Of_Epoch = 719163;

}  // namespace

// Does not check its arguments; Parse_Ordinal_Iso runs Is_Valid_Civil_Date before calling it.
Day_Ordinal Ordinal_From_Civil(int year, int month, int day) {
  return static_cast<Day_Ordinal>(
      Days_From_Civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kOrdinal_Of_Epoch);
}

void Civil_From_Ordinal(Day_Ordinal ordinal, int& year, int& month, int& day) {
  Civil_From_Days(static_cast<std::int64_t>(ordinal) - kOrdinal_Of_Epoch, year, month, day);
}

int Days_In_Month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Keeps the table index in range, and makes the day test fail for a month that does not exist.
  if (month < 1 || month > 12) return 0;
  if (month == 2) {
    // Century years are leap only when divisible by 400: 1900 has 28 days in February, 2000 has
    // 29.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

bool Is_Valid_Civil_Date(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= Days_In_Month(year, month);
}

// Fields are summed without a range check, so hour 24 lands at midnight of the next day.
Stamp Stamp_From_Civil(const Civil_Date_Time& c) {
  return Stamp_Of_Ordinal(Ordinal_From_Civil(c.year, c.month, c.day)) +
         ((static_cast<Stamp>(c.hour) * 60 + c.minute) * 60 + c.second) * 1000 + c.millisecond;
}

Civil_Date_Time Civil_From_Stamp(Stamp stamp) {
  Civil_Date_Time c;
  Day_Ordinal ordinal = static_cast<Day_Ordinal>(stamp / kMs_Per_Day);
  Stamp ms = stamp % kMs_Per_Day;
  // Division and remainder truncate toward zero. Stamp -1 first gives day 0 and -1 ms; borrowing a
  // day turns that into day -1 and 86,399,999 ms.
  if (ms < 0) {
    ms += kMs_Per_Day;
    --ordinal;
  }
  Civil_From_Ordinal(ordinal, c.year, c.month, c.day);
  c.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  c.second = static_cast<int>(ms % 60);
  ms /= 60;
  c.minute = static_cast<int>(ms % 60);
  c.hour = static_cast<int>(ms / 60);
  return c;
}

Stamp Stamp_From_Days_Since_1899(double days) {
  // The whole part counts days, the fraction is the time of day, also for
  // negative values (a time before 1899 keeps a positive fraction).
  const double whole = std::trunc(days);
  // For -1.25 the whole part is -1 and the fraction 0.25: 06:00 on 29 December 1899.
  const double fraction = std::fabs(days - whole);
  // Rounding can reach a full 86,400,000 ms; the addition below then carries it into the next day.
  const Stamp ms = static_cast<Stamp>(std::llround(fraction * kMs_Per_Day));
  return Stamp_Of_Ordinal(static_cast<Day_Ordinal>(whole) + kOrdinal_1899_12_30) + ms;
}

double Days_Since_1899_From_Stamp(Stamp stamp) {
  const Day_Ordinal ordinal = Ordinal_Of_Stamp(stamp);
  const double fraction = static_cast<double>(stamp - Stamp_Of_Ordinal(ordinal)) / kMs_Per_Day;
  const double whole = static_cast<double>(ordinal - kOrdinal_1899_12_30);
  // Before 30 December 1899 the time of day is subtracted, to match the reader above: day -1 at
  // 06:00 becomes -1.25. Day 0 takes a plus, so -0.25 read in comes back as 0.25.
  return whole >= 0 ? whole + fraction : whole - fraction;
}

std::size_t Format_Stamp_Iso(Stamp stamp, char* out) {
  const Civil_Date_Time c = Civil_From_Stamp(stamp);
  if (c.year < 0 || c.year > 9999) {
    // Far outside the years a catalogue holds: the library's text, with
    // its sign and width rules.
    const int n = std::snprintf(out, kStamp_Iso_Max, "%04d-%02d-%02d %02d:%02d:%02d", c.year,
                                c.month, c.day, c.hour, c.minute, c.second);
    // snprintf returns the length the full text would have had, so the result is capped at what
    // fits before the terminator.
    return n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), kStamp_Iso_Max - 1);
  }
  auto two = [](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  two(out, c.year / 100);
  two(out + 2, c.year % 100);
  out[4] = '-';
  two(out + 5, c.month);
  out[7] = '-';
  two(out + 8, c.day);
  out[10] = ' ';
  two(out + 11, c.hour);
  out[13] = ':';
  two(out + 14, c.minute);
  out[16] = ':';
  two(out + 17, c.second);
  // Milliseconds are cut off, not rounded, and this path writes no terminating zero: the caller
  // must use the returned length.
  return 19;
}

std::string Format_Stamp_Iso(Stamp stamp) {
  const Civil_Date_Time c = Civil_From_Stamp(stamp);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

std::optional<Day_Ordinal> Parse_Ordinal_Iso(std::string_view text, int first_year) {
  if (text.size() != 10) return std::nullopt;
  int field[3] = {0, 0, 0};
  for (std::size_t i = 0, f = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      if (text[i] != '-') return std::nullopt;
      // Each dash moves on to the next field. Signs and spaces are refused, and at most four
      // digits per field rule out overflow.
      ++f;
    } else if (text[i] >= '0' && text[i] <= '9') {
      field[f] = field[f] * 10 + (text[i] - '0');
    } else {
      return std::nullopt;
    }
  }
  // The loop checks only the shape: 2024-02-30 gets this far and is refused here. Year 0 is
  // refused even when `first_year` is 0 or less.
  if (field[0] < first_year || !Is_Valid_Civil_Date(field[0], field[1], field[2])) return std::nullopt;
  return Ordinal_From_Civil(field[0], field[1], field[2]);
}

std::string Format_Ordinal_Iso(Day_Ordinal ordinal) {
  int y, m, d;
  Civil_From_Ordinal(ordinal, y, m, d);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

}  // namespace tessary
