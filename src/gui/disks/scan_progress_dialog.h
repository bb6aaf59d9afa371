// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The progress of reading a disk ("ProgressSplash"): the scan runs on a
// worker thread while this dialog shows the files and folders met, the
// bytes read, the folder being read and the time gone, over a bar of the
// expected bytes. Cancel asks first and then stops the scan at its next
// file or folder; the catalogue is left as it was. "Beep when done" keeps
// the Message_Beep setting. The event loop stays free: the dialog reads the
// counters the walk keeps, ten times a second.

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/progress.h"
#include "core/platform/volumes.h"
#include "gui/support/base_form.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tessary::gui {

// What a walk has met so far; written on the worker, read on the GUI thread.
class Scan_Counters {
 public:
  std::atomic<std::int64_t> folders{0};
  std::atomic<std::int64_t> files{0};
  // Set by Cancel: a file whose CRC-32 is being summed stops at its next
  // block instead of being read to its end.
  std::atomic<bool> cancel{false};
  void Set_Current(const std::string& folder);
  std::string Current() const;

 private:
  mutable std::mutex mutex_;
  std::string current_;
};

// The machine's (or a test's) volumes, whose trees report to counters.
class Observed_Volumes final : public platform::Volumes {
 public:
  Observed_Volumes(platform::Volumes& inner, Scan_Counters& counters)
      : inner_(inner), counters_(counters) {}
  std::vector<platform::Drive> List_Drives(bool scan_hard_drives) override {
    return inner_.List_Drives(scan_hard_drives);
  }
  std::optional<platform::Volume_Info> Read_Volume_Info(const std::string& path) override {
    return inner_.Read_Volume_Info(path);
  }
  std::optional<platform::Disk_Space> Read_Disk_Space(const std::string& path) override {
    return inner_.Read_Disk_Space(path);
  }
  std::unique_ptr<platform::Directory_Walker> Open_Tree(const std::string& path) override;

 private:
  platform::Volumes& inner_;
  Scan_Counters& counters_;
};

class Scan_Progress_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  using Job = std::function<void(Progress& progress, Scan_Counters& counters)>;

  Scan_Progress_Dialog(Gui_Context& context, QWidget* parent);

  // Runs the job on a worker thread with the dialog shown modally. True
  // when it ran to its end, false when it was cancelled; what the job threw
  // is thrown again.
  bool Run(const Job& job);
  bool Running() const { return running_; }
  // The Cancel button: asks, then stops the job.
  void Request_Cancel();
  void Translate_Self() override;

  QPushButton* Cancel_Button() const { return cancel_; }
  // Called on the GUI thread once the job runs (tests press Cancel here).
  std::function<void()> on_running;
  // The worst delay of the dialog's own update timer while the job ran, in
  // milliseconds: how long the event loop was kept from its work.
  qint64 Worst_Stall_Ms() const { return worst_stall_ms_; }

 protected:
  void reject() override;

 private:
  void Update();

  QLabel* files_;
  QLabel* folders_;
  QLabel* bytes_;
  QLabel* current_;
  QLabel* elapsed_;
  QLabel* note_;
  QProgressBar* bar_;
  QCheckBox* beep_;
  QPushButton* cancel_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_tick_ms_ = 0;
  qint64 worst_stall_ms_ = 0;
  Scan_Counters counters_;
  std::function<void()> cancel_job_;
  qint64 expected_ = 0;
  qint64 done_bytes_ = 0;
  bool running_ = false;
};

}  // namespace tessary::gui
