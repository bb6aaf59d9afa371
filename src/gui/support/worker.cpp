// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/worker.h"

#include <QThread>

#include "core/base/error.h"
#include "core/platform/thread_priority.h"
#include "gui/support/desktop_notification.h"

namespace tessary::gui {

// Runs jobs on threads of their own and settles whose turn it is to use the core. Worker::Start
// counts the job as the user's, its thread waits for a running background step, and the finished
// handler gives the turn back and emits Done. Start_Background is refused instead of waiting.
// Progress_Dialog::Run puts a modal dialog over one such job, feeds it from the Worker_Progress
// signals and passes on the job's error once the thread has ended.
void Worker_Progress::Progress_Start(Kind, bool cancellable, std::int64_t expected) {
  total_ = 0;
  Q_EMIT Started(cancellable, expected);
}

bool Worker_Progress::Progress_Step(std::int64_t done) {
  total_ += done;
  // A step may come for every file: at most one signal every 30 ms reaches
  // the GUI thread, so its queue never floods.
  const auto now = std::chrono::steady_clock::now();
  // Skipped signals lose no amount, because total_ keeps adding up: steps of 10 at 0, 10 and 40 ms
  // send 10 and then 30.
  if (now - last_signal_ >= std::chrono::milliseconds(30)) {
    last_signal_ = now;
    Q_EMIT Stepped(total_);
  }
  // Cancelling is cooperative: the job learns of it from this result and has to return or throw by
  // itself.
  return !cancel_.load();
}

void Worker_Progress::Progress_Finish() { Q_EMIT Finished(); }

Core_Turns& Core_Turns::Instance() {
  static Core_Turns turns;
  return turns;
}

// Counting under the mutex puts the increment wholly before or after the test in Begin_Background.
// Before it, the step is refused; after it, the user job finds background_ set and waits.
void Core_Turns::Begin_User() {
  std::lock_guard lock(mutex_);
  user_jobs_.fetch_add(1);
}

void Core_Turns::Wait_For_Background() {
  std::unique_lock lock(mutex_);
  background_done_.wait(lock, [this] { return !background_; });
}

void Core_Turns::End_User() {
  // fetch_sub returns the count before the subtraction, so 1 means the last job. Of two jobs, the
  // first to end sees 2 and stays silent.
  if (user_jobs_.fetch_sub(1) == 1) Q_EMIT User_Jobs_Ended();
}

bool Core_Turns::Begin_Background() {
  std::lock_guard lock(mutex_);
  if (background_ || user_jobs_.load() > 0) return false;
  background_ = true;
  return true;
}

void Core_Turns::End_Background() {
  {
    std::lock_guard lock(mutex_);
    background_ = false;
  }
  background_done_.notify_all();
}

Worker::Worker(Job job, QObject* parent) : QObject(parent), job_(std::move(job)) {}

Worker::~Worker() {
  Wait();
  // The thread's end may not have reached this object's handler.
  if (user_turn_) {
    user_turn_ = false;
    Core_Turns::Instance().End_User();
  }
}

void Worker::Start() {
  if (running_) return;
  // Counted before the thread exists, so no background step can begin between this call and the
  // thread's own wait.
  Core_Turns::Instance().Begin_User();
  user_turn_ = true;
  Start_Thread(false);
}

bool Worker::Start_Background() {
  if (running_ || !Core_Turns::Instance().Begin_Background()) return false;
  Start_Thread(true);
  return true;
}

void Worker::Start_Thread(bool background) {
  running_ = true;
  error_ = nullptr;
  thread_ = QThread::create([this, background] {
    Core_Turns& turns = Core_Turns::Instance();
    if (background) {
      platform::Lower_Current_Thread_Priority();
    } else {
      turns.Wait_For_Background();
    }
    // An exception must not leave the thread's function, as that would end the program. It is kept
    // for Error() instead.
    try {
      job_(progress_);
    } catch (...) {
      error_ = std::current_exception();
    }
    // Placed after the catch so that a job that throws also frees the core; otherwise waiting user
    // jobs would never go on.
    if (background) turns.End_Background();
  });
  // With this as the context, the handler runs on the Worker's thread, not the job's. The state is
  // reset before Done is emitted, so a slot of Done can start the next job.
  connect(thread_, &QThread::finished, this, [this] {
    running_ = false;
    thread_->deleteLater();
    thread_ = nullptr;
    if (user_turn_) {
      user_turn_ = false;
      Core_Turns::Instance().End_User();
    }
    Q_EMIT Done();
  });
  thread_->start();
}

void Worker::Wait() {
  if (thread_ != nullptr) thread_->wait();
}

Progress_Dialog::Progress_Dialog(const QString& caption, QWidget* parent) : QProgressDialog(parent) {
  setObjectName(QStringLiteral("Progress_Dialog"));
  setWindowTitle(caption);
  setWindowModality(Qt::ApplicationModal);
  setMinimumDuration(300);
  // Otherwise reaching the maximum would reset and hide the dialog while the job is still running;
  // the Done handler closes it.
  setAutoClose(false);
  setAutoReset(false);
  setRange(0, 0);
}

bool Progress_Dialog::Run(const Worker::Job& job) {
  Worker worker(job);
  Worker_Progress& p = worker.progress();
  qint64 expected = 0;
  connect(&p, &Worker_Progress::Started, this, [&](bool cancellable, qint64 e) {
    expected = e;
    setCancelButton(nullptr);
    if (cancellable) setCancelButtonText(tr("Cancel"));
    // Expected amounts beyond int are shown in thousandths of the whole.
    setRange(0, e > 0 ? 1000 : 0);
  });
  connect(&p, &Worker_Progress::Stepped, this, [&](qint64 total) {
    // With 5000 expected and 1250 done this gives 250. The cap holds the bar at 1000 when more is
    // done than was announced.
    if (expected > 0) setValue(static_cast<int>(std::min<qint64>(1000, total * 1000 / expected)));
  });
  connect(this, &QProgressDialog::canceled, this, [&] { p.Cancel(); });
  // The desktop hears of the end when the window is not looked at then.
  Job_Notice notice(windowTitle());
  connect(&worker, &Worker::Done, this, [&, this] {
    notice.Finish(worker.Error(), p.Cancelled());
    done(0);
  });
  worker.Start();
  exec();
  // Cancelling hides the dialog and ends exec() before the job has noticed the flag. The error may
  // be read only after the thread has ended.
  worker.Wait();
  // The Done signal may still be queued when the dialog closed by itself.
  if (const std::exception_ptr e = worker.Error()) {
    try {
      std::rethrow_exception(e);
    } catch (const Error& error) {
      if (error.kind() == Error::Kind::Cancelled) return false;
      throw;
    }
  }
  return !p.Cancelled();
}

}  // namespace tessary::gui
