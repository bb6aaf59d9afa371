// SPDX-License-Identifier: GPL-3.0-or-later
#include "stall_probe.h"

#include <algorithm>

namespace tessary::gui::testing {

// Measures how late a 5 ms timer fires: each tick takes the time since the previous one and keeps
// the largest excess over the interval.
Stall_Probe::Stall_Probe(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kInterval_Ms);
  connect(&timer_, &QTimer::timeout, this, &Stall_Probe::Tick);
  last_.start();
  timer_.start();
}

void Stall_Probe::Reset() {
  worst_ms_ = 0;
  last_.restart();
}

void Stall_Probe::Tick() {
  const double since = static_cast<double>(last_.nsecsElapsed()) / 1e6;
  last_.restart();
  if (paused_ > 0) return;
  // A tick 45 ms after the last counts as 40 ms late.
  worst_ms_ = std::max(worst_ms_, since - kInterval_Ms);
}

}  // namespace tessary::gui::testing
