// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/compare/change_report_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/compare/change_list.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

// Builds a dialog that puts one question and ends as accepted for replacing or rejected for
// keeping; carrying out the choice is left to the caller. The change list starts hidden, and the
// checkable details button shows or hides it through Show_List. Translate_Self writes the texts
// through the widget and model pointers, so it runs last, after all of them exist. The report is
// held by reference and worded anew at each translation, so it must outlive the dialog; the list
// works on its own copy of the entries.
Change_Report_Dialog::Change_Report_Dialog(Gui_Context& context, const QString& disk_name,
                                           const compare::Change_Report& report, QWidget* parent)
    : Base_Form(context, QStringLiteral("Change_Report"), parent),
      disk_name_(disk_name),
      report_(report) {
  setMinimumWidth(520);
  auto* layout = new QVBoxLayout(this);
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("Summary_L"));
  summary_->setWordWrap(true);
  summary_->setTextFormat(Qt::RichText);
  totals_ = new QLabel(this);
  totals_->setObjectName(QStringLiteral("Totals_L"));
  totals_->setWordWrap(true);
  layout->addWidget(summary_);
  layout->addWidget(totals_);
  model_ = new Change_List_Model(context_, this);
  model_->Set_Entries(report.entries);
  view_ = Make_Change_View(model_, this);
  view_->hide();
  layout->addWidget(view_, 1);

  auto* buttons = new QHBoxLayout;
  details_ = new QPushButton(this);
  details_->setObjectName(QStringLiteral("Details_B"));
  details_->setCheckable(true);
  details_->setEnabled(!report.entries.empty());
  replace_ = new QPushButton(this);
  replace_->setObjectName(QStringLiteral("Replace_B"));
  replace_->setDefault(true);
  keep_ = new QPushButton(this);
  keep_->setObjectName(QStringLiteral("Keep_B"));
  buttons->addWidget(details_);
  buttons->addStretch(1);
  buttons->addWidget(replace_);
  buttons->addWidget(keep_);
  layout->addLayout(buttons);

  connect(details_, &QPushButton::toggled, this, &Change_Report_Dialog::Show_List);
  connect(replace_, &QPushButton::clicked, this, &QDialog::accept);
  connect(keep_, &QPushButton::clicked, this, &QDialog::reject);
  Translate_Self();
}

void Change_Report_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  const settings::Message_Catalogue& m = *context_.messages;
  setWindowTitle(Change_Report_Text(m, "Change_Report.Caption", "Disk read again"));
  // The label shows rich text, so the disk name and summary are escaped: a disk called "A<B"
  // appears as written instead of starting a tag. Both go into one arg() call, so a "%2" inside
  // the name is not taken for a marker.
  summary_->setText(Change_Report_Text(m, "Read_Again", "%1 read again: %2.")
                        .arg(QStringLiteral("<b>") + disk_name_.toHtmlEscaped() +
                                 QStringLiteral("</b>"),
                             Change_Summary(m, report_).toHtmlEscaped()) +
                    QStringLiteral("<br>") +
                    Change_Report_Text(m, "Replace_Question",
                                       "Replace the catalogued reading with the new one?")
                        .toHtmlEscaped());
  totals_->setText(Change_Totals(m, report_));
  details_->setText(Change_Report_Text(m, "Details_B", "Show changes"));
  replace_->setText(Change_Report_Text(m, "Replace_B", "Replace"));
  keep_->setText(Change_Report_Text(m, "Keep_B", "Keep the old disk"));
  // The list's titles and cells are in the old language until the model announces them as changed.
  model_->Retranslate();
}

void Change_Report_Dialog::Show_List(bool shown) {
  // The view is made visible before its columns are fitted, because the fit measures the
  // viewport's width.
  view_->setVisible(shown);
  if (shown) {
    Fit_Change_Columns(view_);
    // Grows a low dialog but never narrows it: 520 by 200 becomes 760 by 420, and 900 by 200
    // becomes 900 by 420. One already 420 high keeps its size.
    if (height() < 420) resize(std::max(width(), 760), 420);
  } else {
    adjustSize();
  }
}

}  // namespace tessary::gui
