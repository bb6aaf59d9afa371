// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The alternative names of all files shown in the file list, typed into a
// grid (form "Group_Alt_Naming", caption "Group alt naming"): one row per
// file item, Enter moves down, and what was changed is written to the
// disk's tags at Apply or OK in one change of the catalogue.

#include <cstdint>
#include <vector>

#include "gui/support/base_form.h"

class QPushButton;
class QTableWidget;

namespace tessary::gui {

class File_List_Model;

class Alt_Naming_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Alt_Naming_Dialog(Gui_Context& context, const File_List_Model& list, QWidget* parent);

  // Writes the changed rows; true when all were written.
  bool Apply();
  // A cell was edited while the dialog was open.
  bool Edited() const { return edited_; }
  QTableWidget* Grid() const { return grid_; }
  QPushButton* Apply_Button() const { return apply_; }

 protected:
  void done(int result) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Row {
    std::int32_t file_id = 0;
    bool changed = false;
  };
  void Size_Columns();

  QTableWidget* grid_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_;
  std::vector<Row> rows_;
  std::int32_t disk_id_ = 0;
  bool edited_ = false;
  bool filling_ = false;
};

// Shows the dialog modally; true when a cell was edited.
bool Edit_Alt_Names(Gui_Context& context, const File_List_Model& list, QWidget* parent);

}  // namespace tessary::gui
