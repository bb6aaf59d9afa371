// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The event loop's worst stall: a timer due every 5 ms notes how late each
// tick comes. A tick that is 40 ms late means the loop was busy for that long
// (a handler that did not return, a layout of a big list, a blocking call).
// Timers also fire in the loops of modal windows, so a dialog that is open
// and idle costs nothing; its building and first paint do.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace tessary::gui::testing {

class Stall_Probe final : public QObject {
 public:
  static constexpr int kInterval_Ms = 5;

  explicit Stall_Probe(QObject* parent = nullptr);

  // Starts a new measure: the worst lateness since this call.
  void Reset();
  double Worst_Ms() const { return worst_ms_; }

  // While a Pause lives the probe counts nothing (the harness's own work:
  // pictures, reading files), and the gap it leaves is not a stall.
  class Pause {
   public:
    explicit Pause(Stall_Probe& probe) : probe_(probe) { ++probe_.paused_; }
    ~Pause() {
      if (--probe_.paused_ == 0) probe_.last_.restart();
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    Stall_Probe& probe_;
  };

 private:
  void Tick();

  QTimer timer_;
  QElapsedTimer last_;
  double worst_ms_ = 0;
  int paused_ = 0;
};

}  // namespace tessary::gui::testing
