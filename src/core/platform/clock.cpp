// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/clock.h"

#include <sys/time.h>

#include <ctime>

namespace tessary::platform {

// Turns Unix seconds into local calendar fields and those into a Stamp, the path System_Clock::Now
// takes for the current time.
bool Local_Civil_From_Unix(std::int64_t seconds, Civil_Date_Time& out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  const bool converted = localtime_r(&t, &local) != nullptr;
  out = Civil_Date_Time{};
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return converted;
}

Stamp Local_Stamp_From_Unix(std::int64_t seconds, int milliseconds) {
  Civil_Date_Time c;
  Local_Civil_From_Unix(seconds, c);
  // 23:59:60 becomes 23:59:59 here, while Local_Civil_From_Unix keeps the 60.
  if (c.second > 59) c.second = 59;
  c.millisecond = milliseconds;
  return Stamp_From_Civil(c);
}

Stamp System_Clock::Now() const {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // Microseconds are cut, not rounded, so 999999 gives 999 and never a full 1000.
  return Local_Stamp_From_Unix(tv.tv_sec, static_cast<int>(tv.tv_usec / 1000));
}

Clock& Real_Clock() {
  static System_Clock clock;
  return clock;
}

}  // namespace tessary::platform
