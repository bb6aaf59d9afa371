// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/empty_disks_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/text.h"
#include "core/scanning/add_disk.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// The text without its blank lines.
bool Has_Names(const QString& text) {
  // A line of spaces or tabs counts as blank: "  \n\t" gives false, "\n A" gives true.
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) return true;
  }
  return false;
}

}  // namespace

// The dialog stays open after Add so that more names can follow. Close is wired to reject, where
// QDialog also sends Escape, so both meet the question about names still in the box.
Empty_Disks_Dialog::Empty_Disks_Dialog(Gui_Context& context, std::int32_t group_id, QWidget* parent)
    : Base_Form(context, QStringLiteral("Reg_Kind_Of_Disk"), parent), group_id_(group_id) {
  setWindowTitle(QStringLiteral("Add \"a kind of disk\""));
  setMinimumSize(360, 300);
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(QStringLiteral("Type a names of new entries here (one per line)"), this);
  hint->setObjectName(QStringLiteral("Instruction_L"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  names_ = new QPlainTextEdit(this);
  names_->setObjectName(QStringLiteral("Names_M"));
  layout->addWidget(names_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  add_ = new QPushButton(QStringLiteral("Add"), this);
  add_->setObjectName(QStringLiteral("Add_B"));
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setObjectName(QStringLiteral("Close_B"));
  row->addWidget(add_);
  row->addWidget(close_);
  layout->addLayout(row);
  connect(add_, &QPushButton::clicked, this, &Empty_Disks_Dialog::Add);
  connect(close_, &QPushButton::clicked, this, &Empty_Disks_Dialog::reject);
}

void Empty_Disks_Dialog::Add() {
  if (!context_.Writable()) return;
  try {
    // The whole text is passed on unsplit, and the returned count decides what happens to the box:
    // with 0 the typed names stay for another try.
    const int made = scanning::Create_Empty_Disks(*context_.dm, *context_.cache, group_id_,
                                                  From_Q(names_->toPlainText()));
    if (made > 0) {
      // Summed over the presses of Add: 3 disks and then 2 make Created() return 5.
      created_ += made;
      names_->clear();
    }
  } catch (const std::exception& e) {
    // An exception skips the clearing above, so the names are still there after the message.
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
}

void Empty_Disks_Dialog::reject() {
  // Blank lines alone do not raise the question. Answering no returns before the base call, which
  // keeps the dialog and its text.
  if (Has_Names(names_->toPlainText())) {
    const std::string caption = context_.Text("cap_Confirm_Caption");
    if (!context_.prompter->Ask_Yes_No({"cap_Confirm_Caption", caption, caption, false})) return;
  }
  Base_Form::reject();
}

}  // namespace tessary::gui
