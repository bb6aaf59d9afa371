// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File times as the catalogue stores them: the last-write time in local
// time, first packed into a 32-bit DOS date-time (two-second steps), then
// turned into a stamp. The DOS range is 1980 to 2107; a time outside it, or
// a DOS value that is not a valid date, stands for 1 January 1980, 00:00.

#include <cstdint>

#include "core/base/date_time.h"

namespace tessary::platform {

// High word: bits 15-9 year - 1980, 8-5 month, 4-0 day.
// Low word: bits 15-11 hour, 10-5 minute, 4-0 seconds / 2.
using Dos_Date_Time = std::uint32_t;

// The DOS value of a local civil time, seconds rounded down to an even
// number. Years outside 1980..2107 give 0 (which is not a valid DOS date).
Dos_Date_Time Dos_Date_Time_From_Civil(const Civil_Date_Time& local);

// The DOS value of a time in seconds since the Unix epoch, in local time.
Dos_Date_Time Dos_Date_Time_From_Unix(std::int64_t seconds);

bool Is_Valid_Dos_Date_Time(Dos_Date_Time value);

// 1 January 1980, 00:00: what an invalid DOS value stands for.
Stamp Dos_Epoch_Stamp();

// The stamp of a DOS value; Dos_Epoch_Stamp() when it is not valid.
Stamp Stamp_From_Dos_Date_Time(Dos_Date_Time value);

}  // namespace tessary::platform
