// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/dos_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tessary::platform {
namespace {

// Checks the conversions between civil time, Unix seconds, packed DOS date and time, and stamps.
// Civil builds the inputs and the expected values, with the time of day defaulting to midnight.
// Results are mostly compared as stamps: a DOS value is turned into a stamp and set against the
// stamp of the civil time it should stand for. Values outside the DOS range or with impossible
// fields have to be reported as invalid and still read as the first moment of 1980.
Civil_Date_Time Civil(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  Civil_Date_Time c;
  c.year = y;
  c.month = mo;
  c.day = d;
  c.hour = h;
  c.minute = mi;
  c.second = s;
  return c;
}

TEST(Dos_Time, Civil_Round_Trip_In_Two_Second_Steps) {
  // The years 1980 and 2107 are the ends of the range, as seven bits hold 0 to 127 years after
  // 1980. A leap second would halve to 30, which reads as second 60 and is invalid, so it has to
  // be held at 29, that is 58 seconds.
  struct Case {
    Civil_Date_Time in;
    Civil_Date_Time expected;  // what the stamp of the DOS value reads back
  } cases[] = {
      {Civil(1980, 1, 1), Civil(1980, 1, 1)},
      {Civil(2024, 2, 29, 13, 45, 59), Civil(2024, 2, 29, 13, 45, 58)},  // odd seconds round down
      {Civil(2107, 12, 31, 23, 59, 58), Civil(2107, 12, 31, 23, 59, 58)},
      {Civil(2000, 6, 15, 0, 0, 1), Civil(2000, 6, 15)},
      {Civil(1999, 12, 31, 23, 59, 60), Civil(1999, 12, 31, 23, 59, 58)},  // leap second
  };
  for (const Case& c : cases) {
    const Dos_Date_Time dos = Dos_Date_Time_From_Civil(c.in);
    EXPECT_TRUE(Is_Valid_Dos_Date_Time(dos)) << c.in.year;
    EXPECT_EQ(Stamp_From_Dos_Date_Time(dos), Stamp_From_Civil(c.expected)) << c.in.year;
  }
  // The packing itself: 2024-02-29 13:45:58.
  EXPECT_EQ(Dos_Date_Time_From_Civil(Civil(2024, 2, 29, 13, 45, 58)),
            ((44u << 9 | 2u << 5 | 29u) << 16) | (13u << 11 | 45u << 5 | 29u));
}

TEST(Dos_Time, Outside_The_Dos_Range_Is_1_January_1980) {
  const Stamp epoch = Stamp_From_Civil(Civil(1980, 1, 1));
  EXPECT_EQ(Dos_Epoch_Stamp(), epoch);
  for (const Civil_Date_Time& c :
       {Civil(1979, 12, 31, 23, 59, 59), Civil(1970, 1, 1), Civil(2108, 1, 1), Civil(9999, 1, 1)}) {
    // The year 2108 would need 128 in a seven-bit field. The conversion has to give a value that
    // is seen to be invalid, not one wrapped round to a valid 1980 date.
    const Dos_Date_Time dos = Dos_Date_Time_From_Civil(c);
    EXPECT_FALSE(Is_Valid_Dos_Date_Time(dos)) << c.year;
    EXPECT_EQ(Stamp_From_Dos_Date_Time(dos), epoch) << c.year;
  }
}

TEST(Dos_Time, Invalid_Dos_Values_Read_As_1_January_1980) {
  // Packs without checking; y counts from 1980 and s2 is in steps of two seconds. The bad values
  // used below still fit their fields (month 13 in four bits, minute 60 in six), so none spills
  // into its neighbour.
  auto pack = [](unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s2) {
    return ((y << 9 | mo << 5 | d) << 16) | (h << 11 | mi << 5 | s2);
  };
  const Dos_Date_Time invalid[] = {
      0,                         // month 0, day 0
      pack(20, 13, 1, 0, 0, 0),  // month 13
      pack(21, 2, 29, 0, 0, 0),  // 29 February 2001
      pack(20, 4, 31, 0, 0, 0),  // 31 April
      pack(20, 1, 1, 24, 0, 0),  // hour 24
      pack(20, 1, 1, 0, 60, 0),  // minute 60
      pack(20, 1, 1, 0, 0, 30),  // second 60
  };
  for (Dos_Date_Time v : invalid) {
    EXPECT_FALSE(Is_Valid_Dos_Date_Time(v)) << std::hex << v;
    EXPECT_EQ(Stamp_From_Dos_Date_Time(v), Dos_Epoch_Stamp()) << std::hex << v;
  }
}

TEST(Dos_Time, Unix_Seconds_Are_Taken_In_Local_Time) {
  // A moment whose local civil time we ask the C library for independently.
  const std::int64_t t = 1700000001;  // 2023-11-14 22:13:21 UTC, odd second
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&tt, &local);
  const Dos_Date_Time dos = Dos_Date_Time_From_Unix(t);
  // Clearing the lowest bit of the seconds rounds down to the even second a DOS time can hold,
  // here 21 to 20. tm_year counts from 1900 and tm_mon from 0, hence the additions.
  EXPECT_EQ(Stamp_From_Dos_Date_Time(dos),
            Stamp_From_Civil(Civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec & ~1)));
  // Both moments lie years outside the range, so the local time zone cannot change the outcome.
  EXPECT_FALSE(Is_Valid_Dos_Date_Time(Dos_Date_Time_From_Unix(0)));           // 1970
  EXPECT_FALSE(Is_Valid_Dos_Date_Time(Dos_Date_Time_From_Unix(4500000000)));  // 2112
}

}  // namespace
}  // namespace tessary::platform
