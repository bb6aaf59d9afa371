// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/scan_progress_dialog.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/platform/file_crc32.h"
#include "core/settings/settings.h"
#include "gui/support/form_text.h"
#include "gui/options/play_sound.h"
#include "gui/support/desktop_notification.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

using settings::Key;

namespace {

// Runs a scan job on a worker thread and shows how far it has come. Observed_Volumes wraps the
// trees it opens so that the walk reports folders, files and the current path to Scan_Counters,
// which the dialog's timer reads; the byte totals and the expected size arrive as worker signals
// instead. A cancel goes two ways: a flag in the counters, tested between the blocks of a
// checksum, and the worker's own progress object. Run resets the state, starts the worker, stays
// in a modal loop and waits for the thread before it judges the outcome.
constexpr int kUpdate_Interval_Ms = 100;
constexpr std::size_t kCrc_Block = 1 << 20;

// A walker that tells the counters what it opens and lists.
class Observing_Walker final : public platform::Directory_Walker {
 public:
  // The inner walker is owned, the counters are only referred to and must outlive this object.
  Observing_Walker(std::unique_ptr<platform::Directory_Walker> inner, Scan_Counters& counters)
      : inner_(std::move(inner)), counters_(counters) {}
  platform::Folder_Open Open_Root(const std::string& path) override {
    platform::Folder_Open opened = inner_->Open_Root(path);
    // The root is shown as the current folder but not added to the folder count.
    if (opened.folder) counters_.Set_Current(opened.folder->Path());
    return opened;
  }
  platform::Folder_Open Open_Folder(platform::Folder& parent, const std::string& name) override {
    platform::Folder_Open opened = inner_->Open_Folder(parent, name);
    if (opened.folder) {
      // Relaxed order is enough, since the number is for display and no other data depends on it;
      // the path goes through the mutex.
      counters_.folders.fetch_add(1, std::memory_order_relaxed);
      counters_.Set_Current(opened.folder->Path());
    }
    return opened;
  }
  platform::List_Status Read_Folder(platform::Folder& folder,
                                    std::vector<platform::Directory_Entry>& entries) override {
    const platform::List_Status status = inner_->Read_Folder(folder, entries);
    std::int64_t files = 0;
    // Folders are left out here because they count when opened: a listing of 2 folders and 5 files
    // adds 5.
    for (const platform::Directory_Entry& e : entries) files += e.is_folder ? 0 : 1;
    counters_.files.fetch_add(files, std::memory_order_relaxed);
    return status;
  }
  // The CRC-32 of the file's contents, as every walker gives it, read here
  // block by block so that Cancel stops even a file of many gigabytes
  // (or one on a slow disc) within a block.
  platform::Crc_Result File_CRC32(platform::Folder& folder, const std::string& name) override {
    if (counters_.cancel.load(std::memory_order_relaxed)) return {std::nullopt, ECANCELED};
    const platform::Opened_File file = inner_->Open_File(folder, name);
    if (!file.Ok()) return {std::nullopt, file.error};
    platform::Crc_Result result;
    // One block for the walk, not one per file.
    if (block_.empty()) block_.resize(kCrc_Block);
    std::vector<char>& block = block_;
    std::uint32_t crc = 0;
    for (;;) {
      // Leaves the loop instead of returning, so that the descriptor is closed below; the result
      // carries an error and no checksum.
      if (counters_.cancel.load(std::memory_order_relaxed)) {
        result.error = ECANCELED;
        break;
      }
      const ssize_t got = ::read(file.fd, block.data(), block.size());
      // An interrupted read is repeated; this test must come before the general one, which would
      // give the file up.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result.error = errno;
        break;
      }
      // The checksum is set at the end of the file alone, so a partly read file yields none. An
      // empty file gets the starting value 0.
      if (got == 0) {
        result.crc = crc;
        break;
      }
      // Only the bytes just read are summed, as a read may fill less than the block, and the
      // previous sum is passed in to continue it.
      crc = platform::Crc32(std::string_view(block.data(), static_cast<std::size_t>(got)), crc);
    }
    ::close(file.fd);
    return result;
  }
  platform::Opened_File Open_File(platform::Folder& folder, const std::string& name) override {
    return inner_->Open_File(folder, name);
  }
  std::string Open_Path(platform::Folder& folder, const std::string& name) override {
    return inner_->Open_Path(folder, name);
  }

 private:
  std::unique_ptr<platform::Directory_Walker> inner_;
  Scan_Counters& counters_;
  std::vector<char> block_;
};

// Hours are neither padded nor wrapped: 3725900 ms is 3725 s and gives "1:02:05".
QString Elapsed_Text(qint64 ms) {
  const qint64 s = ms / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600)
      .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void Scan_Counters::Set_Current(const std::string& folder) {
  const std::lock_guard lock(mutex_);
  current_ = folder;
}

// Returns a copy, because a reference would be used after the lock is gone.
std::string Scan_Counters::Current() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

std::unique_ptr<platform::Directory_Walker> Observed_Volumes::Open_Tree(const std::string& path) {
  std::unique_ptr<platform::Directory_Walker> inner = inner_.Open_Tree(path);
  // A null tree is passed on as it is, so the caller still sees that there is none; the wrapper
  // calls its inner walker without a test.
  if (!inner) return inner;
  return std::make_unique<Observing_Walker>(std::move(inner), counters_);
}

Scan_Progress_Dialog::Scan_Progress_Dialog(Gui_Context& context, QWidget* parent)
    : Base_Form(context, QStringLiteral("ProgressSplash"), parent) {
  setWindowModality(Qt::ApplicationModal);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("Gauge"));
  // An empty range makes Qt show a busy bar until the expected size is known.
  bar_->setRange(0, 0);
  layout->addWidget(bar_);
  auto* form = new QFormLayout;
  auto value = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  files_ = value("Files_V");
  folders_ = value("Folders_V");
  bytes_ = value("Bytes_V");
  current_ = value("Current_Folder_V");
  current_->setMinimumWidth(320);
  elapsed_ = value("Elapsed_V");
  auto label = [this](const char* name, const char* text) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  form->addRow(label("Files_L", "Files"), files_);
  form->addRow(label("Folders_L", "Folders"), folders_);
  form->addRow(label("Bytes_L", "Read"), bytes_);
  form->addRow(label("Current_Folder_L", "Folder"), current_);
  form->addRow(label("Elapsed_L", "Time"), elapsed_);
  layout->addLayout(form);
  note_ = value("Size_Excess_L");
  note_->setWordWrap(true);
  note_->hide();
  layout->addWidget(note_);
  auto* row = new QHBoxLayout;
  beep_ = new QCheckBox(this);
  beep_->setObjectName(QStringLiteral("Message_Beep_CB"));
  row->addWidget(beep_);
  row->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel_B"));
  row->addWidget(cancel_);
  layout->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, &Scan_Progress_Dialog::Request_Cancel);
  connect(&timer_, &QTimer::timeout, this, &Scan_Progress_Dialog::Update);
  // Comes last, as it writes to the check box and the note created above.
  Translate_Self();
}

void Scan_Progress_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  setWindowTitle(To_Q(context_.Text("cap_Add_Disk_Progress_Caption")));
  beep_->setText(To_Q(context_.Text("cap_Message_Beep")));
  note_->setText(To_Q(context_.Text("cap_Size_Excess")));
}

bool Scan_Progress_Dialog::Run(const Job& job) {
  // Cleared before the worker exists, so that a second run does not begin with the last one's
  // counts or its cancel flag.
  counters_.folders = 0;
  counters_.files = 0;
  counters_.cancel = false;
  counters_.Set_Current({});
  expected_ = 0;
  done_bytes_ = 0;
  worst_stall_ms_ = 0;
  note_->hide();
  beep_->setChecked(context_.settings->Get_Bool(Key::Message_Beep));
  cancel_->setEnabled(true);
  Worker worker([this, &job](Progress& p) { job(p, counters_); });
  Worker_Progress& p = worker.progress();
  // Refers to an object belonging to the local worker, so it has to be emptied before Run returns.
  cancel_job_ = [&p] { p.Cancel(); };
  connect(&p, &Worker_Progress::Started, this, [this](bool, qint64 expected) {
    expected_ = expected;
    // The bar works in thousandths because QProgressBar takes int, which byte counts can exceed;
    // an unknown size keeps it busy.
    bar_->setRange(0, expected > 0 ? 1000 : 0);
  });
  connect(&p, &Worker_Progress::Stepped, this, [this](qint64 total) { done_bytes_ = total; });
  // The desktop hears of the end when the window is not looked at then.
  Job_Notice notice(windowTitle());
  connect(&worker, &Worker::Done, this, [&, this] {
    notice.Finish(worker.Error(), p.Cancelled());
    running_ = false;
    // Calls the base directly and closes as accepted even after a cancel; Run takes the outcome
    // from the worker, not from the dialog's result.
    Base_Form::done(QDialog::Accepted);
  });
  running_ = true;
  clock_.start();
  last_tick_ms_ = 0;
  timer_.start(kUpdate_Interval_Ms);
  Update();
  // Started after the connections are made, so that no early signal is missed.
  worker.Start();
  if (on_running)
    QTimer::singleShot(0, this, [this] {
      // Runs from the event loop of exec(), by which time a short job may already have ended.
      if (running_ && on_running) on_running();
    });
  exec();
  // The thread must have finished before its error is read and the locals it uses go away.
  worker.Wait();
  running_ = false;
  timer_.stop();
  cancel_job_ = nullptr;
  // The Done signal may still be queued when the dialog closed otherwise.
  disconnect(&worker, nullptr, this, nullptr);
  disconnect(&p, nullptr, this, nullptr);
  try {
    context_.settings->Set_Bool(Key::Message_Beep, beep_->isChecked());
  } catch (const std::exception&) {
    // A settings file that cannot be written costs the check box only.
  }
  const bool cancelled = p.Cancelled();
  if (const std::exception_ptr e = worker.Error()) {
    try {
      std::rethrow_exception(e);
    } catch (const Error& error) {
      // A cancel reported as an error becomes a plain false. Other errors leave Run with their own
      // type, and exceptions not derived from Error pass this handler by.
      if (error.kind() != Error::Kind::Cancelled) throw;
      return false;
    }
  }
  if (!cancelled && beep_->isChecked()) {
    const std::string wav = context_.settings->Get_String(Key::DoneWav);
    // Tested left to right: a file is played only when one is named and exists, and if any step
    // fails the system beep sounds instead.
    if (wav.empty() || !QFileInfo::exists(To_Q(wav)) || !Play_Sound_File(To_Q(wav)))
      QApplication::beep();
  }
  // A job that came to its end after a cancel was requested still counts as cancelled.
  return !cancelled;
}

void Scan_Progress_Dialog::Request_Cancel() {
  if (!running_ || !cancel_job_) return;
  const bool yes = context_.prompter->Ask_Yes_No(
      {"msg_Confirm_Cancel_Operation", context_.Text("cap_Confirm_Caption"),
       context_.Text("msg_Confirm_Cancel_Operation"), false});
  // The job may end while the question is open, so its state is tested again before cancel_job_ is
  // called.
  if (yes && running_ && cancel_job_) {
    counters_.cancel = true;
    cancel_job_();
    cancel_->setEnabled(false);
  }
}

void Scan_Progress_Dialog::reject() {
  // Escape or the window's close button is the Cancel button while the job
  // runs; the dialog closes when the job has stopped.
  if (running_) {
    Request_Cancel();
    return;
  }
  Base_Form::reject();
}

void Scan_Progress_Dialog::Update() {
  const qint64 now = clock_.elapsed();
  // Measures how late the tick is: ticks at 1000 and 1350 ms give 350 - 100 = 250. The first call
  // has no earlier tick to compare with.
  if (last_tick_ms_ > 0)
    worst_stall_ms_ = std::max(worst_stall_ms_, now - last_tick_ms_ - kUpdate_Interval_Ms);
  last_tick_ms_ = now;
  const settings::Message_Catalogue& m = *context_.messages;
  files_->setText(
      To_Q(settings::Int64_To_Grouped_Str(counters_.files.load(), m.Units().thousands_separator)));
  folders_->setText(To_Q(
      settings::Int64_To_Grouped_Str(counters_.folders.load(), m.Units().thousands_separator)));
  bytes_->setText(To_Q(m.Size_To_Str(done_bytes_)));
  const QString folder = To_Q(counters_.Current());
  // Shortened in the middle so that both ends of the path stay readable; the tool tip has it in
  // full.
  current_->setText(current_->fontMetrics().elidedText(folder, Qt::ElideMiddle, current_->width()));
  current_->setToolTip(folder);
  elapsed_->setText(Elapsed_Text(now));
  if (expected_ > 0) {
    // 300 of 1200 bytes gives 250 of 1000. The limit is applied before the cast, so reading more
    // than expected leaves the bar full.
    bar_->setValue(static_cast<int>(std::min<qint64>(1000, done_bytes_ * 1000 / expected_)));
    // More read than the volume said it holds (a multisession or audio
    // disc): the bar is an estimate.
    if (done_bytes_ > expected_ && note_->isHidden()) note_->show();
  }
}

}  // namespace tessary::gui
