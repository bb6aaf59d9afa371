// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/clock.h"

#include <sys/time.h>

#include <ctime>

namespace tessary::platform {

Stamp Local_Stamp_From_Unix(std::int64_t seconds, int milliseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  Civil_Date_Time c;
  c.year = local.tm_year + 1900;
  c.month = local.tm_mon + 1;
  c.day = local.tm_mday;
  c.hour = local.tm_hour;
  c.minute = local.tm_min;
  c.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  c.millisecond = milliseconds;
  return Stamp_From_Civil(c);
}

Stamp System_Clock::Now() const {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return Local_Stamp_From_Unix(tv.tv_sec, static_cast<int>(tv.tv_usec / 1000));
}

Clock& Real_Clock() {
  static System_Clock clock;
  return clock;
}

}  // namespace tessary::platform
