// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The property conditions of the search panel: a check box "Properties"
// and, while it is checked, rows of KEY OP VALUE (the property's name as
// the converters write it, "contains", "=", "<", ">" or "range", and the
// value) that must all hold. Rows are added with "+" and removed with their
// own button; a row without a name counts for nothing. A row whose operator
// cannot take its value is named under the rows and keeps the search from
// starting.
//
// Object names (language files, macros and query files use them):
// Property_Check, Property_Key_n, Property_Op_n, Property_Value_n,
// Property_Remove_B_n, Property_Add_B, Property_Problem_L.

#include <QWidget>
#include <vector>

#include "core/search/search_params.h"
#include "gui/support/gui_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tessary::gui {

class Property_Rows_Box final : public QWidget {
  Q_OBJECT
 public:
  explicit Property_Rows_Box(Gui_Context& context, QWidget* parent = nullptr);

  // The check box, the rows as typed and the conditions of the rows that
  // parse (the state's property_check, property_rows and properties).
  void Read(search::Search_Panel_State& s) const;
  void Write(const search::Search_Panel_State& s);

  // Whether the box belongs to the search at all (files are searched) and
  // whether the controls take input (no search runs).
  void Set_Available(bool files, bool idle);
  // Names the first row that cannot be a condition and puts the focus into
  // its value; false then.
  bool Check_Rows();
  void Translate();

  QCheckBox* Check() const { return check_; }
  int Row_Count() const { return static_cast<int>(rows_.size()); }
  QComboBox* Key_Box(int row) const;
  QComboBox* Operator_Box(int row) const;
  QLineEdit* Value_Box(int row) const;
  QToolButton* Add_Button() const { return add_; }

 Q_SIGNALS:
  // The check box was clicked or a row came or went (the panel's layout
  // follows).
  void Changed();
  // Return in a value box.
  void Start_Requested();

 private:
  struct Row {
    QWidget* panel;
    QComboBox* key;
    QComboBox* op;
    QLineEdit* value;
    QToolButton* remove;
  };
  void Add_Row(const search::Property_Row& row);
  void Remove_Row(QWidget* panel);
  void Rename_Rows();
  void Fill_Operators(QComboBox* box) const;
  void Update();

  Gui_Context& context_;
  QCheckBox* check_ = nullptr;
  QWidget* rows_panel_ = nullptr;
  QVBoxLayout* rows_layout_ = nullptr;
  QToolButton* add_ = nullptr;
  QLabel* problem_ = nullptr;
  std::vector<Row> rows_;
  bool files_ = true;
  bool idle_ = true;
};

}  // namespace tessary::gui
