// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Keeps the disks' name indexes current while the window is open: after the
// catalogue opens, after each of the user's jobs (adding or re-reading a
// disk, an archive, a search ...) and when asked, every disk is looked at,
// and one whose index is missing, stale or damaged is built again; then the
// catalogue's name summary, when a change left it out of date.
//
// The work runs on the worker in short background steps (a few disks, or
// one rebuild), each started only while no job of the user's runs or waits
// (Core_Turns): a search or an add the user starts goes first, and waits at
// most for the step at hand. Nothing is modal; while an index is being
// built a note says so (Note_Changed). Stopping (closing the window) lets
// the step at hand end without writing its index; a written index is always
// whole (it is written atomically).

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/search/index_upkeep.h"
#include "gui/support/gui_context.h"

class QTimer;

namespace tessary::gui {

class Worker;

class Name_Index_Upkeep final : public QObject {
  Q_OBJECT
 public:
  // How long after a job (or the catalogue's opening) the disks are looked
  // at, so that a run of jobs is not interleaved with passes.
  static constexpr int kDelay_Ms = 1500;

  explicit Name_Index_Upkeep(Gui_Context& context, QObject* parent = nullptr);
  ~Name_Index_Upkeep() override;

  // Looks at every disk after `delay_ms` (a pass under way is followed by
  // another).
  void Schedule(int delay_ms = kDelay_Ms);
  // Ends the upkeep: the step at hand ends without writing, none follows.
  void Stop();
  // A pass is scheduled or under way.
  bool Busy() const;
  // Disks whose index this window has built since it opened.
  int Rebuilt_Count() const { return rebuilt_count_; }
  // Times the catalogue's name summary was built and stamped current.
  int Summary_Built_Count() const { return summary_built_.load(); }

 Q_SIGNALS:
  // The note for the status bar: what is being indexed; empty when nothing.
  void Note_Changed(const QString& note);
  void Pass_Finished();

 private:
  void Begin_Pass();
  void Next_Step();
  void Step_Done();
  void Delete_Orphans();
  // Starts the step that builds the name summary; false when a user's job
  // runs or waits.
  bool Start_Summary_Step();

  Gui_Context& context_;
  QTimer* timer_ = nullptr;
  // Used by the step's thread while a step runs, by this thread otherwise.
  search::Name_Index_Keeper keeper_;
  std::vector<std::pair<std::int32_t, std::string>> queue_;  // disk id, name
  std::size_t next_ = 0;
  std::vector<std::int32_t> rebuilt_;  // in the step at hand
  // Disks rebuilt while a user's job held the catalogue: checked for
  // having been deleted meanwhile once it is free.
  std::vector<std::int32_t> to_check_;
  std::unique_ptr<Worker> step_;
  std::atomic<bool> stop_{false};
  bool in_pass_ = false;
  bool waiting_for_user_ = false;
  bool again_ = false;
  bool summary_looked_at_ = false;  // in the pass at hand
  int rebuilt_count_ = 0;
  std::atomic<int> summary_built_{0};
};

}  // namespace tessary::gui
