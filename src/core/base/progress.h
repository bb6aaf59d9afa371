// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace tessary {

// What a long operation reports while it runs. The GUI's progress dialog pumps
// pending events in Progress_Step; the command-line tool draws a bar; tests
// count calls and cancel on cue.
class Progress {
 public:
  enum class Kind { Scan, Import, Archive, Search, Copy, Other };

  virtual ~Progress() = default;

  virtual void Progress_Start(Kind kind, bool cancellable, std::int64_t expected) = 0;
  // Reports `done` more units of work; returns false when the user asked to stop.
  virtual bool Progress_Step(std::int64_t done) = 0;
  virtual void Progress_Finish() = 0;
};

// A Progress that shows nothing and never cancels.
class Silent_Progress final : public Progress {
 public:
  void Progress_Start(Kind, bool, std::int64_t) override {}
  bool Progress_Step(std::int64_t) override { return true; }
  void Progress_Finish() override {}
};

}  // namespace tessary
