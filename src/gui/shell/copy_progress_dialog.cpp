// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/shell/copy_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/support/form_text.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {
namespace {

// Runs a file copy on a worker thread behind a modal dialog that shows its progress. Run hooks the
// copy's callbacks to the labels and bar, starts the worker and stays in exec() until Done closes
// the dialog; then it waits for the thread, unhooks the callbacks and passes on an error. Cancel
// and reject() merely ask the worker to stop, so the dialog stays up until the copy has really
// ended.
const char* const kSection = "Copy_Progress";

}  // namespace

Copy_Progress_Dialog::Copy_Progress_Dialog(Gui_Context& context, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(QString::fromLatin1(kSection));
  const settings::Message_Catalogue& m = *context_.messages;
  setWindowTitle(Form_Text(m, kSection, "Caption", "Copying files"));
  setWindowModality(Qt::ApplicationModal);
  setMinimumWidth(460);
  files_ = new QLabel(this);
  files_->setObjectName(QStringLiteral("Files_L"));
  bytes_ = new QLabel(this);
  bytes_->setObjectName(QStringLiteral("Bytes_L"));
  current_ = new QLabel(this);
  current_->setObjectName(QStringLiteral("Current_File_L"));
  current_->setTextFormat(Qt::PlainText);
  current_->setMinimumWidth(420);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("Copy_Progress_Bar"));
  bar_->setRange(0, 1000);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel_B"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(current_);
  layout->addWidget(bar_);
  auto* counts = new QHBoxLayout;
  counts->addWidget(files_, 1);
  counts->addWidget(bytes_, 1);
  layout->addLayout(counts);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
}

bool Copy_Progress_Dialog::Run(
    shell::Copy_Run& run, const std::vector<std::string>& sources, const std::string& target,
    const std::function<shell::Overwrite_Answer(const std::string&)>& ask) {
  const settings::Message_Catalogue& m = *context_.messages;
  const QString files_text = Form_Text(m, kSection, "Files", "Files: %1");
  const QString bytes_text = Form_Text(m, kSection, "Bytes", "%1 of %2");
  // The worker's callbacks reach this thread through queued calls; the
  // overwrite question waits for its answer.
  run.on_file = [this, files_text](const std::string& name, int done) {
    // The name is converted and copied into the queued call, because that call may run after the
    // worker's own string is gone.
    QMetaObject::invokeMethod(
        this,
        [this, files_text, name = To_Q(name), done] {
          current_->setText(name);
          files_->setText(files_text.arg(done + 1));
        },
        Qt::QueuedConnection);
  };
  run.ask_overwrite = [this, &ask](const std::string& path) {
    shell::Overwrite_Answer answer = shell::Overwrite_Answer::Skip;
    // The by-reference captures hold because the worker sleeps here until the answer is set. The
    // answer needs this thread's event loop, which exec() provides.
    QMetaObject::invokeMethod(
        this, [&] { answer = ask(path); }, Qt::BlockingQueuedConnection);
    return answer;
  };
  Worker worker([&run, &sources, &target](Progress& p) { run.Copy(sources, target, p); });
  Worker_Progress& p = worker.progress();
  qint64 expected = 0;
  // Signals emitted on the worker thread are delivered on the dialog's thread, so `expected` needs
  // no lock.
  connect(&p, &Worker_Progress::Started, this, [&](bool, qint64 e) { expected = e; });
  connect(&p, &Worker_Progress::Stepped, this, [&](qint64 total) {
    bytes_->setText(
        bytes_text.arg(To_Q(m.Size_To_Str_Exact(total)), To_Q(m.Size_To_Str_Exact(expected))));
    // The bar counts in thousandths: 3,000,000 of 4,000,000 bytes gives 750. An expected size of
    // zero would divide by zero, and a total beyond it is capped at 1000.
    if (expected > 0)
      bar_->setValue(static_cast<int>(std::min<qint64>(1000, total * 1000 / expected)));
  });
  cancel_job_ = [&p] { p.Cancel(); };
  connect(cancel_, &QPushButton::clicked, this, [&p] { p.Cancel(); });
  connect(&worker, &Worker::Done, this, [this] { done(0); });
  // The report may already say cancelled when the run comes in; only a cancel that happens during
  // this call makes the result false.
  const bool cancelled_before = run.Report().cancelled;
  worker.Start();
  Q_EMIT Started();
  exec();
  // The worker uses the callbacks and this call's locals, so it must have ended before they are
  // cleared.
  worker.Wait();
  cancel_job_ = nullptr;
  run.on_file = nullptr;
  run.ask_overwrite = nullptr;
  // Rethrown only after the callbacks are cleared, so a failed copy doesn't leave the run pointing
  // at this dialog.
  if (const std::exception_ptr e = worker.Error()) std::rethrow_exception(e);
  return !(run.Report().cancelled && !cancelled_before);
}

// While a copy runs, closing turns into a cancel request and the dialog stays open; Done later
// closes it through done(), which doesn't pass through here.
void Copy_Progress_Dialog::reject() {
  if (cancel_job_) {
    cancel_job_();
    return;
  }
  QDialog::reject();
}

}  // namespace tessary::gui
