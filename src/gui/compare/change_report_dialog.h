// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The review of a disk read again (form "Change_Report"): before the old
// reading is replaced, the summary of what changed ("1,204 added, 17
// changed, 3 deleted") with the totals of both readings, the full list on
// request ("Show changes"), and the choice: replace the old reading with
// the new one, or keep the old disk as it was.

#include <QString>

#include "core/compare/change_report.h"
#include "gui/support/base_form.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace tessary::gui {

class Change_List_Model;

class Change_Report_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Change_Report_Dialog(Gui_Context& context, const QString& disk_name,
                       const compare::Change_Report& report, QWidget* parent);

  QLabel* Summary_Label() const { return summary_; }
  QPushButton* Details_Button() const { return details_; }
  QPushButton* Replace_Button() const { return replace_; }
  QPushButton* Keep_Button() const { return keep_; }
  QTreeView* Changes_View() const { return view_; }
  Change_List_Model& Model() const { return *model_; }

  void Translate_Self() override;

 private:
  void Show_List(bool shown);

  QString disk_name_;
  const compare::Change_Report& report_;
  QLabel* summary_;
  QLabel* totals_;
  QPushButton* details_;
  QPushButton* replace_;
  QPushButton* keep_;
  QTreeView* view_;
  Change_List_Model* model_;
};

}  // namespace tessary::gui
