// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/date_time.h"

namespace tessary::platform {

// The wall clock in local time. Tests use a fixed clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Stamp Now() const = 0;
};

class System_Clock final : public Clock {
 public:
  Stamp Now() const override;
};

class Fixed_Clock final : public Clock {
 public:
  explicit Fixed_Clock(Stamp now) : now_(now) {}
  Stamp Now() const override { return now_; }
  void Set(Stamp now) { now_ = now; }
  void Advance_Ms(Stamp ms) { now_ += ms; }

 private:
  Stamp now_;
};

// The local time of a moment given in seconds since the Unix epoch, to the
// second (a leap second is kept as 60). False when the system cannot convert
// it (a year beyond its range); `out` then holds the fields of a zero time.
bool Local_Civil_From_Unix(std::int64_t seconds, Civil_Date_Time& out);
// Converts seconds since the Unix epoch to a local-time stamp (a leap
// second stays in its minute).
Stamp Local_Stamp_From_Unix(std::int64_t seconds, int milliseconds = 0);

Clock& Real_Clock();

}  // namespace tessary::platform
