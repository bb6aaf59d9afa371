// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/scan_warnings_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/support/form_text.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

// Builds the whole dialog once, in the constructor: a heading with the count, a two-column list
// and the buttons. One pass over the warnings fills both the list and a plain text of the same
// rows, which the copy button later puts on the clipboard. The warnings are read only during
// construction, so the caller's list need not outlive it.
Scan_Warnings_Dialog::Scan_Warnings_Dialog(Gui_Context& context, const std::string& disk_name,
                                           const scanning::Scan_Warnings& warnings, QWidget* parent)
    : Base_Form(context, QStringLiteral("Scan_Warnings"), parent) {
  const settings::Message_Catalogue& m = *context.messages;
  setWindowTitle(To_Q(context.Text("cap_Warning")));
  setMinimumSize(560, 320);
  auto* layout = new QVBoxLayout(this);
  const QString count = QString::number(warnings.size());
  // Both markers are replaced in one call, so a disk name that itself holds "%1" is shown as it is
  // and not filled in again.
  auto* head =
      new QLabel(Form_Text(m, "Scan_Warnings", "Head",
                           "%1 entries of \"%2\" could not be read; the disk is incomplete:")
                     .arg(count, To_Q(disk_name)),
                 this);
  head->setObjectName(QStringLiteral("Head_L"));
  // A name such as "<b>x" would otherwise be taken for rich text and lose its brackets.
  head->setTextFormat(Qt::PlainText);
  head->setWordWrap(true);
  layout->addWidget(head);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("Warnings_LV"));
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({Form_Text(m, "Scan_Warnings", "Path_Column", "Folder or file"),
                          Form_Text(m, "Scan_Warnings", "Reason_Column", "What went wrong")});
  QString all;
  for (const scanning::Scan_Warning& w : warnings) {
    auto* item = new QTreeWidgetItem(list_, {To_Q(w.path), To_Q(w.reason)});
    item->setToolTip(0, item->text(0));
    // One line for each warning, path and reason parted by a tab, so the text pastes into two
    // columns of a spreadsheet.
    all += item->text(0) + QLatin1Char('\t') + item->text(1) + QLatin1Char('\n');
  }
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // Must be off, or the last column would be stretched in spite of its ResizeToContents mode
  // below.
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  layout->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("Close_B"));
  // A button with the action role emits neither accepted nor rejected, so copying leaves the
  // dialog open.
  QPushButton* copy = buttons->addButton(Form_Text(m, "Scan_Warnings", "Copy", "Copy list"),
                                         QDialogButtonBox::ActionRole);
  copy->setObjectName(QStringLiteral("Copy_B"));
  // The text is captured by value because the local is gone when the constructor returns.
  connect(copy, &QPushButton::clicked, this, [all] { QApplication::clipboard()->setText(all); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

}  // namespace tessary::gui
