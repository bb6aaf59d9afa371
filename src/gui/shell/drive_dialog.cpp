// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/shell/drive_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/settings/messages.h"
#include "core/shell/locate_disk.h"
#include "gui/support/form_text.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// Asks where a wanted disk is mounted and, when asked for, which folder to copy to. Set_Disk
// prepares the dialog for one disk: its name, its serial number and a fresh drive list. OK then
// checks the chosen root against that serial number and closes the dialog only on a match, leaving
// the root in chosen_root_. Skip and Cancel end it without a root.
const char* const kSection = "Select_Drive";

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// "/mnt/cd" becomes "/mnt/cd/", while "/mnt/cd/" stays as it is. An empty path stays empty, since
// adding a slash would turn it into the file system root.
std::string With_Slash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

Drive_Dialog::Drive_Dialog(Gui_Context& context, platform::Volumes& volumes, bool with_target,
                           QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kSection), parent),
      volumes_(volumes),
      with_target_(with_target) {
  const settings::Message_Catalogue& m = *context_.messages;
  setWindowTitle(Form_Text(m, kSection, "Caption", "Select drive"));
  setMinimumWidth(480);
  // Both browse buttons go through this function; an empty result means the user backed out, and
  // they then change nothing.
  choose_folder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(
        this, To_Q(context_.messages->Cap_Text(settings::cap_Browse_Folder)), start);
  };
  counter_ = Named(new QLabel(this), "Disk_Counter_L");
  disk_name_ = Named(new QLabel(this), "Disk_Name_L");
  // Plain text keeps a disk name that looks like markup from being rendered as such.
  disk_name_->setTextFormat(Qt::PlainText);
  QFont bold = disk_name_->font();
  bold.setBold(true);
  disk_name_->setFont(bold);
  drives_ = Named(new QComboBox(this), "Drives_CB");
  drives_->setMinimumWidth(300);
  folder_ = Named(new QToolButton(this), "Drive_Folder_B");
  folder_->setText(Form_Text(m, kSection, "Folder", "Folder..."));
  connect(folder_, &QToolButton::clicked, this, [this] {
    const QString folder = choose_folder(QString());
    if (folder.isEmpty()) return;
    // The folder joins the list as if it were a drive, so Try_Ok reads it like the other entries.
    drives_->setCurrentIndex(Add_Drive_Item(folder, From_Q(folder)));
  });
  target_label_ =
      Named(new QLabel(Form_Text(m, kSection, "Target", "Copy to folder:"), this), "Target_L");
  target_ = Named(new QLineEdit(this), "Target_E");
  target_browse_ = Named(new QToolButton(this), "Target_B");
  target_browse_->setText(QStringLiteral("..."));
  connect(target_browse_, &QToolButton::clicked, this, [this] {
    const QString folder = choose_folder(target_->text());
    if (!folder.isEmpty()) target_->setText(folder);
  });
  connect(target_, &QLineEdit::textChanged, this, &Drive_Dialog::Update_Ok);
  status_ = Named(new QLabel(this), "Status_L");
  QPalette warn = status_->palette();
  warn.setColor(QPalette::WindowText, Qt::darkRed);
  status_->setPalette(warn);
  ok_ = Named(new QPushButton(QStringLiteral("OK"), this), "Ok_B");
  skip_ = Named(new QPushButton(Form_Text(m, kSection, "Skip", "Skip disk"), this), "Skip_Disk_B");
  cancel_ = Named(new QPushButton(QStringLiteral("Cancel"), this), "Cancel_B");
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &Drive_Dialog::Try_Ok);
  connect(skip_, &QPushButton::clicked, this, [this] { done(kSkip); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* grid = new QGridLayout;
  grid->addWidget(Named(new QLabel(Form_Text(m, kSection, "Drive", "Drive:"), this), "Drive_L"), 0,
                  0);
  grid->addWidget(drives_, 0, 1);
  grid->addWidget(folder_, 0, 2);
  grid->addWidget(target_label_, 1, 0);
  grid->addWidget(target_, 1, 1);
  grid->addWidget(target_browse_, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(status_, 1);
  for (QPushButton* b : {ok_, skip_, cancel_}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(counter_);
  layout->addWidget(disk_name_);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // Without a target the widgets are hidden but still exist, so the other methods can use them
  // without null checks.
  for (QWidget* w : {static_cast<QWidget*>(target_label_), static_cast<QWidget*>(target_),
                     static_cast<QWidget*>(target_browse_), static_cast<QWidget*>(skip_)}) {
    w->setVisible(with_target_);
  }
  Update_Ok();
}

// The root with its closing slash identifies an entry: "/media/cd" and "/media/cd/" share one,
// which keeps the text it was first added with. Returns the index of the found or the new entry,
// ready for setCurrentIndex.
int Drive_Dialog::Add_Drive_Item(const QString& text, const std::string& root) {
  const QString data = To_Q(With_Slash(root));
  const int existing = drives_->findData(data);
  if (existing >= 0) return existing;
  drives_->addItem(text, data);
  return drives_->count() - 1;
}

void Drive_Dialog::Fill_Drives(const std::string& found) {
  drives_->clear();
  for (const platform::Drive& d : volumes_.List_Drives(true)) {
    if (d.root.empty()) continue;  // an empty optical drive holds no files
    Add_Drive_Item(To_Q(d.display.empty() ? d.root : d.display), d.root);
  }
  // Usable whether or not the found root was listed above: a listed one is just selected, another
  // is appended with its path as the text.
  if (!found.empty()) drives_->setCurrentIndex(Add_Drive_Item(To_Q(found), found));
  // "Folder..." still reaches a disk read from a folder.
  if (drives_->count() == 0)
    status_->setText(To_Q(context_.messages->Cap_Text(settings::cap_No_Drive)));
}

// Starts afresh for each disk, so neither the root accepted for the previous one nor its error
// message carries over. The target folder is kept.
void Drive_Dialog::Set_Disk(int index, int count, const catalogue::T_Disk_Params& disk,
                            const std::string& found) {
  const settings::Message_Catalogue& m = *context_.messages;
  counter_->setText(QLatin1Char(' ') +
                    To_Q(settings::Format_Text(m.Cap_Text(settings::cap_DiskoMetr),
                                               {std::to_string(index), std::to_string(count)})));
  // Name "Backup" with label "VOL1" shows as "Backup  [VOL1]". Passing both to one arg() call
  // keeps a "%2" inside the name from being replaced by the label.
  disk_name_->setText(
      disk.Volume_Label.empty()
          ? To_Q(disk.Name)
          : QStringLiteral("%1  [%2]").arg(To_Q(disk.Name), To_Q(disk.Volume_Label)));
  serial_ = static_cast<std::uint32_t>(disk.CD_SN);
  chosen_root_.clear();
  // Must come before Fill_Drives, which may put the no-drive message here.
  status_->clear();
  Fill_Drives(found);
  Update_Ok();
}

void Drive_Dialog::Set_Target(const QString& folder) {
  target_->setText(folder);
}
QString Drive_Dialog::Target() const {
  return target_->text().trimmed();
}
QString Drive_Dialog::Status() const {
  return status_->text();
}

// Target() is trimmed, so a folder of blanks alone keeps OK disabled. The drive plays no part
// here; it is checked when OK is pressed.
void Drive_Dialog::Update_Ok() {
  ok_->setEnabled(!with_target_ || !Target().isEmpty());
}

// On a missing or different disk the dialog stays open with a message, so the user can change the
// disk or the drive and press OK again. With nothing in the drive list the root passed to the
// check is empty.
void Drive_Dialog::Try_Ok() {
  const settings::Message_Catalogue& m = *context_.messages;
  const std::string root = From_Q(drives_->currentData().toString());
  switch (shell::Check_Volume(volumes_, root, serial_)) {
    case shell::Volume_Check::No_Disk:
      status_->setText(To_Q(m.Cap_Text(settings::cap_No_Disk)));
      return;
    case shell::Volume_Check::Other_Disk:
      status_->setText(To_Q(m.Cap_Text(settings::cap_Need_Another_Disk)));
      return;
    case shell::Volume_Check::Match:
      break;
  }
  // Set only after a match and before accept(), so the root is in place when the dialog closes.
  chosen_root_ = root;
  accept();
}

}  // namespace tessary::gui
