// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/dos_time.h"

#include "core/platform/clock.h"

namespace tessary::platform {

// Packs local civil times into DOS values and unpacks them again to check them or make stamps.
// Whatever cannot be packed becomes 0, which the validity check rejects and the stamp conversion
// turns into the DOS epoch.
Dos_Date_Time Dos_Date_Time_From_Civil(const Civil_Date_Time& c) {
  if (c.year < 1980 || c.year > 2107) return 0;
  if (!Is_Valid_Civil_Date(c.year, c.month, c.day)) return 0;
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  const std::uint32_t date =
      static_cast<std::uint32_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
  const int second = c.second > 59 ? 59 : c.second;  // a leap second stays in its minute
  // 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF, which unpacks as 13:45:30.
  const std::uint32_t time =
      static_cast<std::uint32_t>((c.hour << 11) | (c.minute << 5) | (second / 2));
  return (date << 16) | time;
}

Dos_Date_Time Dos_Date_Time_From_Unix(std::int64_t seconds) {
  Civil_Date_Time c;
  if (!Local_Civil_From_Unix(seconds, c)) return 0;
  return Dos_Date_Time_From_Civil(c);
}

namespace {

Civil_Date_Time Unpack(Dos_Date_Time value) {
  Civil_Date_Time c;
  const std::uint32_t date = value >> 16;
  const std::uint32_t time = value & 0xFFFF;
  c.year = 1980 + static_cast<int>(date >> 9);
  c.month = static_cast<int>((date >> 5) & 0x0F);
  c.day = static_cast<int>(date & 0x1F);
  c.hour = static_cast<int>(time >> 11);
  c.minute = static_cast<int>((time >> 5) & 0x3F);
  c.second = static_cast<int>(time & 0x1F) * 2;
  return c;
}

}  // namespace

// The bit fields hold more than a clock does: hours up to 31, minutes up to 63, and a seconds
// field of 30 or 31 unpacks to 60 or 62. Hence the checks after unpacking.
bool Is_Valid_Dos_Date_Time(Dos_Date_Time value) {
  const Civil_Date_Time c = Unpack(value);
  return Is_Valid_Civil_Date(c.year, c.month, c.day) && c.hour < 24 && c.minute < 60 &&
         c.second < 60;
}

Stamp Dos_Epoch_Stamp() {
  Civil_Date_Time c;
  c.year = 1980;
  return Stamp_From_Civil(c);
}

Stamp Stamp_From_Dos_Date_Time(Dos_Date_Time value) {
  if (!Is_Valid_Dos_Date_Time(value)) return Dos_Epoch_Stamp();
  return Stamp_From_Civil(Unpack(value));
}

}  // namespace tessary::platform
