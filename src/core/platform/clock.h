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

// Converts seconds since the Unix epoch to a local-time stamp.
Stamp Local_Stamp_From_Unix(std::int64_t seconds, int milliseconds = 0);

Clock& Real_Clock();

}  // namespace tessary::platform
