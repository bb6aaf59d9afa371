// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Long work off the GUI thread. A Worker runs one job on a thread of its own;
// the job reports through a Progress whose steps cross to the GUI thread as
// queued signals carrying plain numbers, and whose cancel is an atomic flag
// that Progress_Step returns. While the job runs the GUI thread touches no
// core object: a modal Progress_Dialog keeps the user out of the catalogue.

#include <QObject>
#include <QProgressDialog>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

#include "core/base/progress.h"

namespace tessary::gui {

// The Progress a job sees; its methods run on the worker thread.
class Worker_Progress final : public QObject, public Progress {
  Q_OBJECT
 public:
  void Progress_Start(Kind kind, bool cancellable, std::int64_t expected) override;
  bool Progress_Step(std::int64_t done) override;
  void Progress_Finish() override;

  void Cancel() { cancel_.store(true); }
  bool Cancelled() const { return cancel_.load(); }

 Q_SIGNALS:
  void Started(bool cancellable, qint64 expected);
  void Stepped(qint64 total);
  void Finished();

 private:
  std::atomic<bool> cancel_{false};
  std::int64_t total_ = 0;
  std::chrono::steady_clock::time_point last_signal_{};
};

// The core is used by one thread at a time. Jobs the user started come
// first: background work (keeping the name indexes current) runs in short
// steps, each started only while no user job runs or waits. A user job
// started during such a step waits on its own thread for the step to end,
// so the window never waits for it.
class Core_Turns final : public QObject {
  Q_OBJECT
 public:
  static Core_Turns& Instance();
  // Whether a user job runs or waits to run (read on any thread).
  bool User_Jobs() const { return user_jobs_.load() > 0; }

 Q_SIGNALS:
  // The last running user job has ended (GUI thread).
  void User_Jobs_Ended();

 private:
  friend class Worker;
  void Begin_User();
  void Wait_For_Background();
  void End_User();
  bool Begin_Background();
  void End_Background();

  std::mutex mutex_;
  std::condition_variable background_done_;
  bool background_ = false;
  std::atomic<int> user_jobs_{0};
};

// Runs one job on a QThread. Done() is emitted on the GUI thread when the job
// has returned or thrown; Error() then holds what it threw.
class Worker final : public QObject {
  Q_OBJECT
 public:
  using Job = std::function<void(Progress&)>;
  explicit Worker(Job job, QObject* parent = nullptr);
  ~Worker() override;

  // Starts the job as the user's: it runs once no background step holds
  // the core.
  void Start();
  // Starts the job as a background step, on a thread of lower priority;
  // false (and nothing started) while a user job runs or waits.
  bool Start_Background();
  bool Running() const { return running_; }
  Worker_Progress& progress() { return progress_; }
  std::exception_ptr Error() const { return error_; }
  // Blocks until the job has returned (tests, shutting down).
  void Wait();

 Q_SIGNALS:
  void Done();

 private:
  void Start_Thread(bool background);

  Job job_;
  Worker_Progress progress_;
  QThread* thread_ = nullptr;
  std::exception_ptr error_;
  bool running_ = false;
  bool user_turn_ = false;  // counted among the user jobs until it ends
};

// A modal progress dialog with Cancel over a Worker: Run() returns when the
// job is done and rethrows what it threw (tessary::Error of kind Cancelled is
// returned as false instead).
class Progress_Dialog final : public QProgressDialog {
  Q_OBJECT
 public:
  Progress_Dialog(const QString& caption, QWidget* parent);
  // True when the job ran to its end, false when it was cancelled.
  bool Run(const Worker::Job& job);
};

}  // namespace tessary::gui
