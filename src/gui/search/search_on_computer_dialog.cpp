// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/search_on_computer_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>

#include "core/columns/column_values.h"
#include "core/platform/directory_walker.h"
#include "gui/support/help.h"
#include "gui/search/search_texts.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

using settings::Key;

namespace {

// Looks for one catalogued file or folder under a path on this computer, lists the paths that
// match, and lets the user open, copy or CRC-check a hit. Compare starts a Walk on a worker
// thread, and what it finds comes back by queued calls, so the widgets are touched on the dialog's
// thread alone. The rest depends on walk_: while it is set, Comparing() is true, and a second
// walk, the commands on a hit and closing are refused. Walk_Done empties it, restores the controls
// and shows what the walk threw. The path typed is stored on closing and offered the next time.
const char* const kSection = "Search_On_Computer";
constexpr int kHelp_Topic = 25;

QLineEdit* Read_Only(const char* name, const QString& text, QWidget* parent) {
  auto* box = new QLineEdit(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setReadOnly(true);
  return box;
}

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  // Qt makes a dialog's push buttons auto-default, so a focused one would take over Enter; with
  // this off, Enter stays with the button set as default, compare_.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// One walk on the worker thread: the folder being entered reaches the label
// at most every 50 ms, each hit at once; Cancel is an atomic flag the walk
// asks at every folder.
struct Search_On_Computer_Dialog::Walk final : search::Locate_Events {
  explicit Walk(Search_On_Computer_Dialog& dialog) : dialog(dialog) {}

  // Runs on the worker thread. A folder that comes too soon after the last label is skipped, not
  // shown later: with a label at 0 ms, folders at 20 and 49 ms are dropped and one at 60 ms is
  // shown. The result tells the walk whether to go on, so false ends it.
  bool Folder_Entered(const std::string& path) override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_label >= std::chrono::milliseconds(50)) {
      last_label = now;
      Search_On_Computer_Dialog* d = &dialog;
      // The path is converted and captured by value here, since the reference need not outlive
      // this call. With the dialog as context object, the call runs on the dialog's thread and is
      // dropped if the dialog is destroyed first.
      QMetaObject::invokeMethod(
          d, [d, text = To_Q(path)] { d->scanning_->setText(text); }, Qt::QueuedConnection);
    }
    return !cancel.load();
  }
  // Not throttled like the folder label, because a skipped hit would be missing from the results
  // for good.
  void Hit(const std::string& path) override {
    Search_On_Computer_Dialog* d = &dialog;
    QMetaObject::invokeMethod(
        d, [d, text = To_Q(path)] { d->results_->addItem(text); }, Qt::QueuedConnection);
  }

  Search_On_Computer_Dialog& dialog;
  std::unique_ptr<Worker> worker;
  // Set on the dialog's thread and read on the worker's, hence atomic; last_label needs no such
  // care, as Folder_Entered alone uses it.
  std::atomic<bool> cancel{false};
  std::chrono::steady_clock::time_point last_label{};
};

Search_On_Computer_Dialog::Search_On_Computer_Dialog(Gui_Context& context,
                                                     const search::Locate_Item& item,
                                                     QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kSection), parent), item_(item) {
  setWindowTitle(QStringLiteral("Search on computer"));
  setMinimumSize(500, 300);
  // The walk and Check_Crc both use this one walker; Check_Crc returns early while a walk is
  // running.
  walker = std::make_unique<platform::Posix_Directory_Walker>();
  pick_folder = [](QWidget* p, const QString& title,
                   const QString& start) -> std::optional<QString> {
    const QString folder = QFileDialog::getExistingDirectory(p, title, start);
    // Qt returns an empty string when the user cancels; as nullopt it leaves the path box as it
    // was.
    if (folder.isEmpty()) return std::nullopt;
    return folder;
  };
  explore = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };

  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  auto label = [this](const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  // A folder shows an empty size, and an item without a stored CRC32 shows a dash.
  const QString size =
      item_.is_folder ? QString() : To_Q(context_.messages->Size_To_KB_Str(item_.size));
  const QString crc = item_.crc32 ? To_Q(columns::CRC32_Text(*item_.crc32)) : QStringLiteral("-");
  fields->addWidget(label("File_Name_L", "File name:"), 0, 0);
  fields->addWidget(Read_Only("File_Name_E", To_Q(item_.name), this), 0, 1, 1, 2);
  fields->addWidget(label("File_Size_L", "File size:"), 1, 0);
  fields->addWidget(Read_Only("File_Size_E", size, this), 1, 1, 1, 2);
  fields->addWidget(label("File_CRC32_L", "File CRC32:"), 2, 0);
  fields->addWidget(Read_Only("File_CRC32_E", crc.isEmpty() ? QStringLiteral("-") : crc, this), 2,
                    1, 1, 2);
  fields->addWidget(label("Path_L", "Compare with path:"), 3, 0);
  path_ = new QLineEdit(To_Q(context_.settings->Get_String(Key::Last_Search_onHard)), this);
  path_->setObjectName(QStringLiteral("Path_E"));
  fields->addWidget(path_, 3, 1);
  QPushButton* browse = Button("Browse_B", "...", this);
  browse->setMaximumWidth(40);
  fields->addWidget(browse, 3, 2);
  fields->setColumnStretch(1, 1);
  layout->addLayout(fields);
  compare_size_ = new QCheckBox(QStringLiteral("Compare size"), this);
  compare_size_->setObjectName(QStringLiteral("Compare_Size_CB"));
  compare_size_->setChecked(!item_.is_folder);
  compare_size_->setEnabled(!item_.is_folder);
  layout->addWidget(compare_size_);
  scanning_ = new QLabel(this);
  scanning_->setObjectName(QStringLiteral("Scanning_L"));
  // By default a label guesses whether its text is rich text, and a folder name that looks like
  // markup would be shown formatted.
  scanning_->setTextFormat(Qt::PlainText);
  scanning_->setMinimumWidth(100);
  // The width hint of the label follows its text; ignoring it keeps a long path from widening the
  // dialog during a walk.
  scanning_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(scanning_);
  results_ = new QListWidget(this);
  results_->setObjectName(QStringLiteral("Result_List"));
  layout->addWidget(results_, 1);

  auto* commands = new QHBoxLayout;
  explore_ = Button("Explore_B", "Open in file manager", this);
  copy_ = Button("Copy_B", "Copy to clipboard", this);
  check_crc_ = Button("Check_CRC_B", "Check CRC32", this);
  check_crc_->setEnabled(item_.crc32.has_value());
  commands->addWidget(explore_);
  commands->addWidget(copy_);
  commands->addWidget(check_crc_);
  commands->addStretch(1);
  layout->addLayout(commands);
  auto* buttons = new QHBoxLayout;
  compare_ = Button("Compare_B", "Compare", this);
  compare_->setDefault(true);
  cancel_ = Button("Cancel_B", "Cancel", this);
  // Cancel and Compare take turns in the same row: Set_Comparing shows one and hides the other.
  cancel_->hide();
  close_ = Button("Close_B", "Close", this);
  QPushButton* help = Button("Help_B", "Help", this);
  buttons->addWidget(help);
  buttons->addStretch(1);
  buttons->addWidget(compare_);
  buttons->addWidget(cancel_);
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  resize(640, 420);
  // The folder to look in is what the user types first.
  path_->setFocus();

  connect(browse, &QPushButton::clicked, this, [this] {
    if (Comparing()) return;
    if (auto folder = pick_folder(this, To_Q(context_.Text("cap_Browse_Folder")), path_->text())) {
      path_->setText(*folder);
    }
  });
  connect(compare_, &QPushButton::clicked, this, &Search_On_Computer_Dialog::Compare);
  connect(path_, &QLineEdit::returnPressed, this, &Search_On_Computer_Dialog::Compare);
  connect(cancel_, &QPushButton::clicked, this, &Search_On_Computer_Dialog::Cancel);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  connect(help, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Topic)); });
  connect(explore_, &QPushButton::clicked, this, &Search_On_Computer_Dialog::Open_In_File_Manager);
  connect(copy_, &QPushButton::clicked, this, &Search_On_Computer_Dialog::Copy_To_Clipboard);
  connect(check_crc_, &QPushButton::clicked, this, &Search_On_Computer_Dialog::Check_Crc);
}

// The walk holds references to this dialog and its walker, so its thread must have ended before
// the members go. Setting the flag first keeps the wait short: the walk stops at the next folder
// instead of finishing the tree.
Search_On_Computer_Dialog::~Search_On_Computer_Dialog() {
  if (walk_) {
    walk_->cancel.store(true);
    walk_->worker->Wait();
  }
}

bool Search_On_Computer_Dialog::Comparing() const {
  return walk_ != nullptr;
}

QStringList Search_On_Computer_Dialog::Hits() const {
  QStringList hits;
  for (int i = 0; i < results_->count(); ++i) hits << results_->item(i)->text();
  return hits;
}

void Search_On_Computer_Dialog::Compare() {
  // The button and Return in the path box both lead here; a second call must not replace walk_
  // while the worker thread is using it.
  if (Comparing()) return;
  const auto root = search::Locate_Root(From_Q(path_->text()));
  if (!root) {
    path_->setFocus();
    return;
  }
  // A folder that does not exist is no error: nothing happens.
  if (!QFileInfo(To_Q(*root)).isDir()) return;
  // Cleared only once the path has passed both checks, so a refused start keeps the earlier hits.
  results_->clear();
  Set_Comparing(true);
  // Set before the worker is made, because the worker's function reaches the events through walk_.
  walk_ = std::make_unique<Walk>(*this);
  // The item, the check box and the path are copied on this thread, so the walk reads no widget
  // from its own.
  const search::Locate_Item item = item_;
  const bool compare_size = compare_size_->isChecked();
  const std::string start = *root;
  walk_->worker = std::make_unique<Worker>([this, item, compare_size, start](Progress&) {
    search::Locate_On_Computer(item, start, compare_size, *walker, *walk_);
  });
  // Connected before Start, so that the end of a very short walk is not missed.
  connect(walk_->worker.get(), &Worker::Done, this, &Search_On_Computer_Dialog::Walk_Done);
  walk_->worker->Start();
}

// Only asks: the controls stay locked until the walk has noticed the flag and Walk_Done has run.
// Hits found by then stay in the list.
void Search_On_Computer_Dialog::Cancel() {
  if (walk_) walk_->cancel.store(true);
}

// Blocks the calling thread without running an event loop, and returns at once when there is no
// walk.
void Search_On_Computer_Dialog::Wait() {
  if (!walk_) return;
  Worker* worker = walk_->worker.get();
  worker->Wait();
  // What the walk queued for this dialog (its labels and hits), then its
  // end, which the worker has queued behind them: delivered here, and
  // nothing else.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  QCoreApplication::sendPostedEvents(worker, QEvent::MetaCall);
}

void Search_On_Computer_Dialog::Walk_Done() {
  // Emptying walk_ first makes Comparing() false, while the local keeps the worker alive until its
  // error has been read.
  std::unique_ptr<Walk> walk = std::move(walk_);
  Set_Comparing(false);
  scanning_->clear();
  // An exception cannot cross threads by itself; the worker keeps it, and it is rethrown here to
  // get at its message.
  if (const std::exception_ptr error = walk->worker->Error()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    }
  }
}

void Search_On_Computer_Dialog::Set_Comparing(bool comparing) {
  compare_->setVisible(!comparing);
  cancel_->setVisible(comparing);
  close_->setEnabled(!comparing);
  for (QWidget* w : std::initializer_list<QWidget*>{path_, compare_size_, explore_, copy_})
    w->setEnabled(!comparing);
  check_crc_->setEnabled(!comparing && item_.crc32.has_value());
  if (comparing) {
    // The control that had the focus is being hidden or disabled, so the focus moves to the button
    // that can act now.
    cancel_->setFocus();
  } else {
    compare_->setFocus();
  }
  // Must follow the loop above, which enables the box for folders too: after a walk for a folder
  // the loop turns it on and this line turns it off again.
  compare_size_->setEnabled(!comparing && !item_.is_folder);
}

// The selected line, or else the first, so the commands work without a selection: with three hits
// and none selected, the first is taken. Empty when the list is empty, which the callers take as
// nothing to do.
QString Search_On_Computer_Dialog::Chosen_Line() const {
  if (results_->count() == 0) return {};
  const QListWidgetItem* line = results_->currentItem();
  // A list can have a current item that is not selected, so both are checked.
  if (line == nullptr || !line->isSelected()) line = results_->item(0);
  return line->text();
}

void Search_On_Computer_Dialog::Open_In_File_Manager() {
  if (Comparing()) return;
  const QString path = Chosen_Line();
  if (path.isEmpty()) return;
  // A folder's hit is opened itself, a file's by its parent: "/data/a/b.txt" opens "/data/a".
  const QString folder = item_.is_folder ? path : QFileInfo(path).absolutePath();
  if (QFileInfo(folder).isDir()) explore(folder);
}

void Search_On_Computer_Dialog::Copy_To_Clipboard() {
  if (Comparing()) return;
  const QString path = Chosen_Line();
  if (!path.isEmpty()) QApplication::clipboard()->setText(path);
}

void Search_On_Computer_Dialog::Check_Crc() {
  // The button's state depends on the CRC32 alone, so folders are turned away here.
  if (Comparing() || !item_.crc32 || item_.is_folder) return;
  const QString path = Chosen_Line();
  // A line whose file is gone does nothing.
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  search::Crc_Check_Result result;
  const std::string file = From_Q(path);
  const std::uint32_t catalogued = *item_.crc32;
  Progress_Dialog progress(check_crc_->text(), this);
  // The function writes to result by reference, so result is read only after Run has returned.
  progress.Run([&](Progress&) { result = search::Check_Crc32(file, catalogued, *walker); });
  const settings::Message_Catalogue& m = *context_.messages;
  switch (result.outcome) {
    case search::Crc_Check::Equal:
      context_.prompter->Show_Info({"msg_File_checked_corresponding", From_Q(windowTitle()),
                                    m.Text("msg_File_checked_corresponding"), true});
      break;
    case search::Crc_Check::Different:
      context_.prompter->Show_Warning({"msg_File_checked_NOT_equal", m.Text("cap_Warning"),
                                       m.Text("msg_File_checked_NOT_equal"), true});
      break;
    case search::Crc_Check::Unreadable:
      context_.prompter->Show_Error(
          {"cap_Error", m.Text("cap_Error"),
           From_Q(Search_Text(m, kSection, "Cannot_Read", "The file \"%1\" cannot be read.")
                      .arg(path)),
           true});
      break;
  }
}

// Accepting and rejecting a QDialog both end here, so the path is remembered whichever way the
// dialog is closed, even if nothing was compared.
void Search_On_Computer_Dialog::done(int result) {
  if (Comparing()) return;  // only Cancel reacts while comparing
  try {
    context_.settings->Set_String(Key::Last_Search_onHard, From_Q(path_->text()));
  } catch (const std::exception&) {
    // A settings file that cannot be written costs the remembered path only.
  }
  Base_Form::done(result);
}

// Refuses the window's own close button during a walk, before the base class acts on it.
void Search_On_Computer_Dialog::closeEvent(QCloseEvent* event) {
  if (Comparing()) {
    event->ignore();
    return;
  }
  Base_Form::closeEvent(event);
}

void Search_On_Computer(Gui_Context& context, const search::Locate_Item& item, QWidget* parent) {
  Search_On_Computer_Dialog dialog(context, item, parent);
  // The modal loop also delivers the labels and hits the walk has queued. The dialog lives on the
  // stack, so its destructor has run when this function returns.
  dialog.exec();
}

}  // namespace tessary::gui
