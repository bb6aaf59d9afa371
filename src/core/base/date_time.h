// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dates and times as the catalogue holds them.
//
// A date is a day ordinal: 1 = 1 January 0001 (proleptic Gregorian), so
// 693594 = 30 December 1899. A date-time is a "stamp": milliseconds since the
// start of ordinal 0, i.e. ordinal * 86,400,000 + milliseconds of the day.
// This is exactly the number the table files store (as a double), so values
// round-trip to the millisecond. Times are local wall-clock times.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

using Day_Ordinal = std::int32_t;
using Stamp = std::int64_t;

inline constexpr std::int64_t kMs_Per_Day = 86'400'000;
inline constexpr Day_Ordinal kOrdinal_1899_12_30 = 693594;

struct Civil_Date_Time {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Days from 1 January 0001 counted so that that day is 1.
Day_Ordinal Ordinal_From_Civil(int year, int month, int day);
void Civil_From_Ordinal(Day_Ordinal ordinal, int& year, int& month, int& day);
bool Is_Valid_Civil_Date(int year, int month, int day);
int Days_In_Month(int year, int month);

Stamp Stamp_From_Civil(const Civil_Date_Time& c);
Civil_Date_Time Civil_From_Stamp(Stamp stamp);

inline Day_Ordinal Ordinal_Of_Stamp(Stamp s) { return static_cast<Day_Ordinal>(s / kMs_Per_Day); }
inline Stamp Stamp_Of_Ordinal(Day_Ordinal d) { return static_cast<Stamp>(d) * kMs_Per_Day; }

// Conversions to and from the "days since 30 December 1899" double used by
// many desktop formats (the fraction is the time of day).
Stamp Stamp_From_Days_Since_1899(double days);
double Days_Since_1899_From_Stamp(Stamp stamp);

// "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DD": the machine-readable forms used by
// the command-line tool and logs.
std::string Format_Stamp_Iso(Stamp stamp);
// The same text written into `out` (room for kStamp_Iso_Max characters);
// returns its length. No library formatting and no allocation: for lines
// printed by the million.
inline constexpr std::size_t kStamp_Iso_Max = 40;
std::size_t Format_Stamp_Iso(Stamp stamp, char* out);
std::string Format_Ordinal_Iso(Day_Ordinal ordinal);
// Reads "YYYY-MM-DD" (exactly: four digits, two, two) as a valid date of the
// year `first_year` or later; nullopt otherwise.
std::optional<Day_Ordinal> Parse_Ordinal_Iso(std::string_view text, int first_year = 1);

}  // namespace tessary
