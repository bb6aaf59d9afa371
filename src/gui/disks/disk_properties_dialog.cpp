// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/disk_properties_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/add_disk_rules.h"
#include "core/settings/paths.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

// Shows a catalogued disk's record in the attributes frame and hands the edited record back for
// storing. Run fills the frame, keeps a copy of the record in checked_ and enters the modal loop;
// OK reaches done through accept, and done lets the dialog close only when Confirm passes. Confirm
// leaves the group id in checked_ and the cover in cover_, and Run copies both into the caller's
// record after the loop. Edit_Disk_Properties puts the loading before this and the update after
// it.
Disk_Properties_Dialog::Disk_Properties_Dialog(Gui_Context& context, QWidget* parent)
    : Base_Form(context, QStringLiteral("Edit_Disk"), parent) {
  setWindowTitle(QStringLiteral("Disk property"));
  setMinimumSize(600, 460);
  auto* layout = new QVBoxLayout(this);
  frame_ = new Disks_Attr_Frame(context, Disks_Attr_Frame::Use::Properties, this);
  layout->addWidget(frame_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("Ok_B"));
  ok_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("Cancel_B"));
  row->addWidget(ok_);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
  connect(f5, &QShortcut::activated, this, &QDialog::reject);
}

void Disk_Properties_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  frame_->Translate();
}

bool Disk_Properties_Dialog::Run(catalogue::T_Disk_Params& p, bool& cover_changed) {
  frame_->Fill_Groups();
  frame_->Show_Params(p);
  const std::string cover = catalogue::Cover_File(*context_.dm, p.Disk_ID, p.Cover_Image_File);
  frame_->Set_Cover_File(To_Q(cover));
  const QString date = To_Q(context_.messages->DateTime_To_Str(p.Loading_Date));
  char serial[16];
  // The cast prints a negative serial as its bit pattern: -1 gives FFFFFFFF, eight digits that fit
  // the buffer with their terminator.
  std::snprintf(serial, sizeof serial, "%08X", static_cast<std::uint32_t>(p.CD_SN));
  frame_->Show_Disk_Info(To_Q(p.Volume_Label), QString::fromLatin1(serial), To_Q(p.File_System),
                         date, To_Q(context_.messages->Size_To_Str(p.Disk_Size)),
                         To_Q(context_.messages->Size_To_Str(p.Free_Space)));
  // The record is captured by value, so label, file system and size stay those the dialog opened
  // with, while the media code is read from the frame at each call.
  frame_->estimate_media = [this, p] {
    return scanning::Estimate_Media_Type(frame_->Media_Code(), p.Volume_Label, p.File_System,
                                         p.PreSize);
  };
  const std::int32_t id = p.Disk_ID;
  frame_->disk_id_for_code = [id] { return id; };
  frame_->Pages()->setCurrentIndex(0);
  // Confirm runs inside exec() and cannot see `p`, so the copy it works on must be in place first.
  checked_ = p;
  if (exec() != QDialog::Accepted) return false;
  cover_changed = frame_->Cover_Changed();
  frame_->Collect(p);
  // Must follow Collect, so that the group id settled by Confirm is the one that stays in the
  // record.
  p.Heading_ID = checked_.Heading_ID;
  p.Cover_Image_File = cover_;
  return true;
}

bool Disk_Properties_Dialog::Confirm() {
  if (!frame_->Check_Typed_Fields()) return false;
  QString cover;
  // An unchanged cover skips this and leaves `cover` empty, so the stored name has a meaning only
  // together with Cover_Changed.
  if (frame_->Cover_Changed() && !frame_->Take_Cover_To_Store(cover)) return false;
  const std::string group = From_Q(frame_->Group_Text());
  if (!group.empty() && !scanning::Group_Path_Well_Formed(group)) {
    context_.prompter->Show_Warning({"err_Wrong_New_Group_Name", context_.Text("cap_Warning"),
                                     context_.Text("err_Wrong_New_Group_Name"), true});
    // The page comes to the front before the focus moves, since the box cannot take the focus
    // usefully on a hidden page.
    frame_->Pages()->setCurrentWidget(frame_->Common_Page());
    frame_->Group_Box()->setFocus();
    return false;
  }
  // The group and name checks of the add dialog.
  catalogue::T_Disk_Params p = checked_;
  // Collected into a copy, so a refused check leaves checked_ as Run set it.
  frame_->Collect(p);
  scanning::Confirm_Checks checks;
  checks.group_text = group;
  std::string failed;
  if (!scanning::Check_Add_Confirm(*context_.dm, p, checks, failed)) {
    frame_->Pages()->setCurrentWidget(frame_->Common_Page());
    // Any failure other than "group" sends the user to the name.
    if (failed == "group") {
      frame_->Group_Box()->setFocus();
    } else {
      frame_->Name_Edit()->setFocus();
    }
    return false;
  }
  checked_.Heading_ID = p.Heading_ID;
  cover_ = From_Q(cover);
  return true;
}

void Disk_Properties_Dialog::done(int result) {
  // Returning without the base call keeps the dialog open for correction; Cancel and F5 arrive as
  // Rejected and skip the checks.
  if (result == QDialog::Accepted && !Confirm()) return;
  Base_Form::done(result);
}

bool Edit_Disk_Properties(Gui_Context& context, std::int32_t disk_id, QWidget* parent) {
  if (context.dm == nullptr) return false;
  catalogue::T_Disk_Params p;
  if (!context.dm->Get_Disk_Params(disk_id, p)) return false;
  // Run uses this id to find the cover and to answer disk_id_for_code.
  p.Disk_ID = disk_id;
  Disk_Properties_Dialog dialog(context, parent);
  bool cover_changed = false;
  if (!dialog.Run(p, cover_changed)) return false;
  // Asked after the dialog, so the properties can still be looked at when the answer is no; the
  // edits are then dropped.
  if (!context.Writable()) return false;
  return catalogue::Update_Disk(*context.dm, disk_id, p, cover_changed);
}

}  // namespace tessary::gui
