// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The column set editor ("Custom columns", Edit_Columns): one page per
// column set listing all 37 column types as check boxes, the group buttons
// "Mp3 tags", "Exe params" and "Disk params", and a "checked/all" count. The
// rules live in columns::Column_Set_Editor; this window shows its state.

#include <array>

#include "core/columns/column_editor.h"
#include "gui/support/base_form.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QTabWidget;

namespace tessary::gui {

class Column_Editor_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  // Opens on `page` (the page of the current mode).
  Column_Editor_Dialog(Gui_Context& context, const columns::Column_Sets& sets,
                       columns::Column_Page page, QWidget* parent = nullptr);

  // The sets as the boxes stand (what OK hands back).
  columns::Column_Sets Result() const { return editor_.Result(); }
  columns::Column_Page Current_Page() const;

  void Translate_Self() override;

 private:
  void Fill_Page(columns::Column_Page page);
  void Item_Changed(columns::Column_Page page, QListWidgetItem* item);
  void Toggle_Group(columns::Column_Group group);
  void Show_Count();

  columns::Column_Set_Editor editor_;
  QTabWidget* pages_ = nullptr;
  std::array<QListWidget*, columns::kColumn_Page_Count> lists_{};
  QLabel* count_ = nullptr;
  bool filling_ = false;
};

// Edit_Columns: runs the editor on `page`; on OK replaces `sets` with the
// result and returns true (the caller rebuilds its lists).
bool Edit_Columns(Gui_Context& context, columns::Column_Sets& sets, columns::Column_Page page,
                  QWidget* parent = nullptr);

}  // namespace tessary::gui
