// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/exchange/exchange_dialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/base/error.h"
#include "core/exchange/exchange.h"
#include "core/settings/messages.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

namespace {

// Builds the exchange dialog in code and runs its export, listing and import against the folder
// typed in the path field. The three actions first check that folder, then hand the work to the
// core and turn an exception into an error message. Export and import go through a progress
// dialog, while the listing is made directly in the calling thread. The disks and the target group
// are fixed at construction, so a different selection needs a new dialog.
constexpr int kHelp_Topic = 3100;

// The parent widget owns the button, so callers keep the pointer without ever deleting it.
QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromUtf8(name));
  return b;
}

}  // namespace

// The id list is moved into disk_ids_ before the body runs, so the body must read the member; the
// parameter is already emptied.
TExchange::TExchange(Gui_Context& context, Page page, std::vector<std::int32_t> disk_ids,
                     std::int32_t group_id, QWidget* parent)
    : Base_Form(context, QStringLiteral("Exchange"), parent),
      disk_ids_(std::move(disk_ids)),
      group_id_(group_id) {
  setWindowTitle(QStringLiteral("Exchange"));
  setMinimumSize(460, 360);
  auto* layout = new QVBoxLayout(this);

  auto* path_row = new QHBoxLayout;
  auto* path_label = new QLabel(QStringLiteral("Exchange path"), this);
  path_label->setObjectName(QStringLiteral("Path_L"));
  path_ = new QLineEdit(this);
  path_->setObjectName(QStringLiteral("Path_E"));
  path_label->setBuddy(path_);
  browse_ = Button("Browse_B", "..", this);
  browse_->setMaximumWidth(32);
  path_row->addWidget(path_label);
  path_row->addWidget(path_, 1);
  path_row->addWidget(browse_);
  layout->addLayout(path_row);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("Pages_PC"));
  auto* export_page = new QWidget(pages_);
  export_page->setObjectName(QStringLiteral("Export_TabSheet"));
  auto* export_layout = new QVBoxLayout(export_page);
  warning_ = new QLabel(
      QStringLiteral("Warning! Previously exported information will be overwritten!"), export_page);
  warning_->setObjectName(QStringLiteral("Warning_L"));
  warning_->setWordWrap(true);
  export_list_ = new QListWidget(export_page);
  export_list_->setObjectName(QStringLiteral("Export_List_LB"));
  auto* export_buttons = new QHBoxLayout;
  do_export_ = Button("Do_Export_B", "Do export", export_page);
  export_buttons->addStretch(1);
  export_buttons->addWidget(do_export_);
  export_layout->addWidget(warning_);
  export_layout->addWidget(export_list_, 1);
  export_layout->addLayout(export_buttons);
  pages_->addTab(export_page, QStringLiteral("Export"));

  auto* import_page = new QWidget(pages_);
  import_page->setObjectName(QStringLiteral("Import_TabSheet"));
  auto* import_layout = new QVBoxLayout(import_page);
  result_list_ = new QListWidget(import_page);
  result_list_->setObjectName(QStringLiteral("Result_List_LB"));
  auto* import_buttons = new QHBoxLayout;
  show_list_ = Button("Show_List_B", "Show list", import_page);
  do_import_ = Button("Do_Import_B", "Do import", import_page);
  import_buttons->addStretch(1);
  import_buttons->addWidget(show_list_);
  import_buttons->addWidget(do_import_);
  import_layout->addWidget(result_list_, 1);
  import_layout->addLayout(import_buttons);
  pages_->addTab(import_page, QStringLiteral("Import"));
  layout->addWidget(pages_, 1);

  auto* bottom = new QHBoxLayout;
  help_ = Button("Help_B", "Help", this);
  close_ = Button("Close_B", "Close", this);
  bottom->addWidget(help_);
  bottom->addStretch(1);
  bottom->addWidget(close_);
  layout->addLayout(bottom);

  // Only the page the dialog was opened for can be used: an export needs
  // disks, an import a catalogue that may be changed.
  const bool export_page_on = page == Page::Export && !disk_ids_.empty();
  // Tab numbers follow the order of the addTab calls above: 0 is the export page, 1 the import
  // page. Adding a page in front of them would shift both numbers here and in setCurrentIndex.
  pages_->setTabEnabled(0, export_page_on);
  pages_->setTabEnabled(1, page == Page::Import);
  pages_->setCurrentIndex(page == Page::Export ? 0 : 1);
  // Only the import button depends on a writable catalogue. "Show list" stays usable, since
  // listing changes nothing in this dialog's state but its rows.
  do_import_->setEnabled(context_.Writable());
  if (context_.dm != nullptr) {
    for (const std::int32_t id : disk_ids_) {
      // Ids the catalogue cannot locate get no row. The list is for display: the export takes the
      // whole of disk_ids_, so selecting rows here does not narrow it.
      if (context_.dm->Locate_Disk(id)) export_list_->addItem(To_Q(context_.dm->Get_Disk_Name(id)));
    }
  }
  path_->setText(To_Q(context_.settings->Get_String(settings::Key::Exchange_Path)));

  connect(browse_, &QPushButton::clicked, this, &TExchange::Browse_Folder);
  connect(do_export_, &QPushButton::clicked, this, &TExchange::Do_Export);
  connect(show_list_, &QPushButton::clicked, this, &TExchange::Show_List);
  connect(do_import_, &QPushButton::clicked, this, &TExchange::Do_Import);
  // QDialog's reject() ends in done(), so closing by this button also stores the path.
  connect(close_, &QPushButton::clicked, this, &TExchange::reject);
  connect(help_, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Topic)); });
  choose_folder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, To_Q(context_.Text("cap_Exchange_Folder")),
                                             start);
  };
}

// Stores the field's text exactly as it stands, neither trimmed nor checked, so a path that was
// refused is shown again the next time the dialog opens.
void TExchange::done(int result) {
  context_.settings->Set_String(settings::Key::Exchange_Path, From_Q(path_->text()));
  Base_Form::done(result);
}

void TExchange::Browse_Folder() {
  const QString folder = choose_folder(path_->text());
  // A cancelled folder browser returns an empty string, which leaves the typed path as it was.
  if (!folder.isEmpty()) path_->setText(folder);
}

// Outer blanks are cut off first: "  /data/x " is checked as "/data/x". A blank field returns
// false without a message, while a path that is no folder, or a missing catalogue, shows the
// error. The output holds the trimmed text even when the result is false, so callers must go by
// the return value.
bool TExchange::Checked_Path(std::string& path) {
  path = From_Q(path_->text().trimmed());
  if (path.empty()) return false;
  if (context_.dm != nullptr && context_.dm->file_system().Is_Directory(path)) return true;
  path_->setFocus();
  context_.prompter->Show_Error(
      {"msg_Wrong_Path", context_.Text("cap_Error"), context_.Text("msg_Wrong_Path"), true});
  return false;
}

// The exception's own text is shown as the message; only the caption comes from the language file.
void TExchange::Show_Failure(const std::exception& e) {
  context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
}

void TExchange::Do_Export() {
  std::string path;
  // The path check stands last because it is the one that can show a message; without a catalogue
  // or disks the export ends silently.
  if (context_.dm == nullptr || disk_ids_.empty() || !Checked_Path(path)) return;
  // Stays empty until the export has returned its counts, so a run that ends early cannot be
  // reported as a success. The lambda writes to it by reference and therefore relies on Run not
  // returning while the work is still going on.
  std::optional<exchange::Export_Result> result;
  try {
    Progress_Dialog progress(windowTitle(), this);
    if (!progress.Run(
            [&](Progress&) { result = exchange::Export_Disks(*context_.dm, path, disk_ids_); }))
      return;
  } catch (const std::exception& e) {
    Show_Failure(e);
    return;
  }
  if (!result) return;
  // The values fill the message's placeholders in this order: number of disks, folder, number of
  // files.
  context_.prompter->Show_Info(
      {"msg_Disks_Exported", context_.Text("cap_Info"),
       settings::Format_Text(context_.Text("msg_Disks_Exported"),
                             {std::to_string(result->disks), path, std::to_string(result->files)}),
       true});
}

void TExchange::Show_List() {
  // Cleared before the checks, so that after a wrong path or a failure no rows of an earlier
  // folder remain.
  result_list_->clear();
  std::string path;
  if (context_.dm == nullptr || !Checked_Path(path)) return;
  try {
    // Asks with the same group_id_ that Do_Import uses, so the states shown refer to the group an
    // import would go to.
    const exchange::Exchange_List list = exchange::List_Exchange(*context_.dm, path, group_id_);
    for (const auto& row : list.rows) {
      result_list_->addItem(To_Q(row.name + " " + context_.Text(exchange::State_Key(row.state))));
    }
  } catch (const std::exception& e) {
    Show_Failure(e);
  }
}

void TExchange::Do_Import() {
  result_list_->clear();
  std::string path;
  // The method is public and can be called without the button, so the write permission is tested
  // again here. Checked_Path returns true only when there is a catalogue, which is what allows dm
  // to be dereferenced below.
  if (!context_.Writable() || !Checked_Path(path)) return;
  exchange::Import_Result result;
  try {
    Progress_Dialog progress(windowTitle(), this);
    progress.Run([&](Progress&) {
      result = exchange::Import_Exchange(*context_.dm, *context_.cache, path, group_id_);
    });
  } catch (const std::exception& e) {
    Show_Failure(e);
    return;
  }
  // The rows now show the states the import itself reported, in the same "name state" form as
  // Show_List.
  for (const auto& row : result.list.rows) {
    result_list_->addItem(To_Q(row.name + " " + context_.Text(exchange::State_Key(row.state))));
  }
  // The flag is set but never taken back: after one import of two disks and a second of none,
  // Imported() still tells the main window to refresh.
  if (result.imported > 0) {
    imported_ = true;
    context_.prompter->Show_Info(
        {"msg_Disk_Imported", context_.Text("cap_Info"),
         settings::Format_Text(context_.Text("msg_Disk_Imported"),
                               {std::to_string(result.imported), result.group_name}),
         true});
  }
}

}  // namespace tessary::gui
