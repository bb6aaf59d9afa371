// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/start_up_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/base/text.h"
#include "core/settings/paths.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

// Builds a dialog with a language list beside a local HTML page, a check box that is stored as
// soon as it is toggled, and buttons that end the dialog with a result code for the caller to act
// on. List rows double as indexes into the message catalogue's language files, so both must keep
// the same order. Picking a row emits Language_Chosen and then shows that row's page; the switch
// itself is left to whoever receives the signal. While filling_ is set, selection changes made by
// code are ignored.
Start_Up_Dialog::Start_Up_Dialog(Gui_Context& context, QWidget* parent)
    : Base_Form(context, QStringLiteral("StartUp"), parent) {
  setWindowTitle(QStringLiteral("Tessary StartUp"));
  setMinimumSize(450, 400);
  resize(760, 540);

  languages_ = new QListWidget(this);
  languages_->setObjectName(QStringLiteral("Lng_LB"));
  languages_->setMaximumWidth(180);
  auto* download = new QPushButton(tr("Download new language"), this);
  download->setObjectName(QStringLiteral("Download_Lng_B"));
  download->setFlat(true);
  download->setCursor(Qt::PointingHandCursor);
  download->setStyleSheet(QStringLiteral("color: palette(link); text-decoration: underline; text-align: left;"));
  connect(download, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Page_Url(To_Q(context_.program_folder), QStringLiteral("languages.html"))); });
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("StartUp_Browser"));
  browser_->setOpenExternalLinks(true);
  dont_show_ = new QCheckBox(tr("Don't show this dialog again"), this);
  dont_show_->setObjectName(QStringLiteral("DontShow_CB"));
  // Set before the signal is connected, so showing the stored value doesn't write it back.
  dont_show_->setChecked(context_.settings->Get_Bool(Key::DontShowStartUp));
  connect(dont_show_, &QCheckBox::toggled, this, [this](bool on) {
    try {
      context_.settings->Set_Bool(Key::DontShowStartUp, on);
    } catch (const std::exception& e) {
      context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    }
  });

  auto* add_first = new QPushButton(tr("Start from adding your first CD"), this);
  add_first->setObjectName(QStringLiteral("Add_First_CD_B"));
  auto* go_main = new QPushButton(tr("Close StartUp and go to the program main window"), this);
  go_main->setObjectName(QStringLiteral("Go_Main_B"));
  go_main->setDefault(true);
  auto* go_options = new QPushButton(tr("Close StartUp and go to the configuration window"), this);
  go_options->setObjectName(QStringLiteral("Go_Options_B"));
  auto* help = new QPushButton(tr("Help"), this);
  help->setObjectName(QStringLiteral("Help_B"));
  // The buttons lead to commands of the main window; one that is not
  // available there is not offered here either.
  if (auto* w = parentWidget()) {
    if (auto* a = w->findChild<QAction*>(QStringLiteral("Add_Disk_A"))) add_first->setEnabled(a->isEnabled());
    if (auto* a = w->findChild<QAction*>(QStringLiteral("Options_A"))) go_options->setEnabled(a->isEnabled());
  }
  // done() closes the dialog and becomes the result of exec(): 2 here, 1 (Accepted) for the main
  // window button and 3 for the options button.
  connect(add_first, &QPushButton::clicked, this, [this] { done(kAdd_First_Disk); });
  connect(go_main, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(go_options, &QPushButton::clicked, this, [this] { done(kGo_To_Options); });
  connect(help, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Main_Window)); });

  auto* left = new QVBoxLayout;
  left->addWidget(languages_, 1);
  left->addWidget(download);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addWidget(browser_, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {add_first, go_main, go_options}) buttons->addWidget(b);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(dont_show_);
  bottom->addStretch(1);
  bottom->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  layout->addLayout(bottom);

  filling_ = true;
  for (const settings::TInterface_File_Rec& f : context_.messages->Scan_Language_Files()) {
    auto* item = new QListWidgetItem(To_Q(f.Language), languages_);
    // The item carries the file name because Show_Page derives the page name from it, not from the
    // displayed language name.
    item->setData(Qt::UserRole, To_Q(settings::Name_Of(f.File_Name)));
  }
  languages_->setCurrentRow(Current_Language_Row());
  filling_ = false;
  // Connected after the list is filled, so the initial selection emits nothing. Row -1 means that
  // no row is selected.
  connect(languages_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_ || row < 0) return;
    // Choosing the language already in use emits nothing. A directly connected slot that refuses
    // the switch can call Restore_Language here; Show_Page then reads the restored row, so page
    // and list agree.
    if (row != Current_Language_Row()) Q_EMIT Language_Chosen(row);
    Show_Page();
  });
  Show_Page();
}

// Finds the row by language name, ignoring case. It gives -1 when no file matches, which clears
// the selection when passed to setCurrentRow.
int Start_Up_Dialog::Current_Language_Row() const {
  const std::string& current = context_.messages->Current_Language().Language;
  const settings::tLng_Files_List& files = context_.messages->Language_Files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (Equals_Ignore_Case(files[i].Language, current)) return static_cast<int>(i);
  }
  return -1;
}

// The row handler is muted while the selection moves back, so the page is shown here instead,
// exactly once.
void Start_Up_Dialog::Restore_Language() {
  filling_ = true;
  languages_->setCurrentRow(Current_Language_Row());
  filling_ = false;
  Show_Page();
}

// Only the last suffix is dropped: "German.lng" gives "German" and so "German_startup.htm". The
// English fallback path is returned without checking that it exists.
QString Start_Up_Dialog::Start_Page(const QString& lng_folder, const QString& language_file) {
  const QString base = QFileInfo(language_file).completeBaseName();
  const QString page = QDir(lng_folder).filePath(base + QStringLiteral("_startup.htm"));
  if (QFileInfo::exists(page)) return page;
  // A language without a page of its own shows the English one.
  return QDir(lng_folder).filePath(QStringLiteral("English_startup.htm"));
}

void Start_Up_Dialog::Show_Page() {
  const QListWidgetItem* item = languages_->currentItem();
  // With no row selected the English file name stands in, which leads to "English_startup.htm".
  const QString file = item != nullptr ? item->data(Qt::UserRole).toString() : QStringLiteral("English.lng");
  const QString page = Start_Page(To_Q(context_.messages->Lng_Folder()), file);
  // The search path must be in place before the source is loaded, so that files the page names
  // relatively are looked for in its own folder.
  browser_->setSearchPaths({QFileInfo(page).absolutePath()});
  browser_->setSource(QUrl::fromLocalFile(page));
}

}  // namespace tessary::gui
