// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The conditions half of the search panel: every control of the panel's
// vocabulary (FileName_Combo ... Alt_Name_Fragment_E), the scope box with its
// picker, the seven history lists, the usual dates, Start, Stop and Clear.
//
// The controls stand for a search::Search_Panel_State: Read_State gathers
// it, Write_State shows one, and every click with a rule (the include boxes,
// "Specify date:") goes through the core's rule on the state, so the rules
// live in one place for the panel, saved queries and the command line.

#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "core/search/panel_checks.h"
#include "core/search/search_params.h"
#include "gui/support/gui_context.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace tessary::gui {

class Catalogue_Tree_Model;
class Property_Rows_Box;
class Scope_Picker;

class Search_Conditions final : public QWidget {
  Q_OBJECT
 public:
  explicit Search_Conditions(Gui_Context& context, QWidget* parent = nullptr);

  // ---- State ----
  // The panel's state as the controls stand (histories included). The size
  // value is 0 while its text is not a whole number (Size_Problem tells).
  search::Search_Panel_State Read_State() const;
  void Write_State(const search::Search_Panel_State& state);
  search::Search_Panel_Settings Panel_Settings() const;

  // "Clear": the core's rule, then the focus into the name box (or the disk
  // name box while the name box is disabled).
  void Clear();
  void Set_Scope(const search::TSelected& scope);
  const search::TSelected& Scope() const { return scope_; }
  // Simple search mode hides the extra controls.
  void Set_Simple_Mode(bool simple);
  bool Simple_Mode() const { return simple_; }
  // While a search runs the conditions are locked and Start is Stop; a
  // search started by typing leaves the name box open for the next key.
  void Set_Running(bool running, bool typing = false);
  // Moves the texts into their histories ("Start"); the lists stay shown.
  void Remember_History();
  void Set_Histories(const settings::History_Lists& lists);
  settings::History_Lists Histories() const;
  // The locations of the catalogue in the location list (empty entry first).
  void Fill_Locations();
  // The picker's copy of the main tree, refilled each time the panel shows.
  void Fill_Scope_Picker(const Catalogue_Tree_Model& tree);
  void Close_Scope_Picker();
  Scope_Picker* Picker() const { return picker_; }

  // ---- Problems in the texts (shown next to their controls) ----
  // Checks the name and size texts and shows what is wrong; false when the
  // search must not start.
  bool Check_Texts();
  std::optional<search::Name_Check> Name_Problem() const;
  bool Size_Problem() const;
  // The "Wrong period!" refusal puts the focus here.
  void Focus_Date_Min();

  // The search title ("Search for: "..." in ..."): name text and scope.
  QString Title() const;
  QString Title(const QString& name) const;
  // The name text as typed: without a completion from the history that the
  // box shows selected after the cursor.
  QString Typed_Name() const;
  // Applies the language file (captions, lists, label of the scope).
  void Translate();

  QComboBox* Name_Box() const { return name_; }
  Property_Rows_Box* Property_Rows() const { return property_rows_; }

  // Shows the usual-dates menu instead of running it (tests choose an entry).
  std::function<void(QMenu&)> usual_menu_hook;

 Q_SIGNALS:
  void Start_Requested();
  void Stop_Requested();
  // The user changed the name text: typed into it or chose an entry of its
  // history (not when the program writes it).
  void Name_Edited();
  void Title_Changed();
  void Query_Builder_Requested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void Update_Controls();
  void On_Include_Clicked(int which, bool checked);
  void On_Specify_Date_Clicked(bool checked);
  void Show_Usual_Dates();
  void Show_Name_Problem();
  void Show_Size_Problem();
  void Scope_Chosen(const search::TSelected& scope);
  void Update_Scope_Texts();
  Day_Ordinal Today() const;

  Gui_Context& context_;
  bool simple_ = false;
  bool running_ = false;
  bool typing_ = false;
  bool writing_ = false;
  search::TSelected scope_;

  QComboBox* name_ = nullptr;
  QCheckBox* query_ = nullptr;
  QToolButton* builder_ = nullptr;
  QLabel* name_problem_ = nullptr;
  QLabel* look_in_label_ = nullptr;
  QLineEdit* look_in_ = nullptr;
  Scope_Picker* picker_ = nullptr;
  QCheckBox* files_ = nullptr;
  QCheckBox* folders_ = nullptr;
  QCheckBox* disks_ = nullptr;
  QComboBox* disk_name_ = nullptr;
  QLabel* specimen_label_ = nullptr;
  QComboBox* specimen_ = nullptr;
  QLabel* code_label_ = nullptr;
  QComboBox* code_ = nullptr;
  QComboBox* descript_ = nullptr;
  QComboBox* location_ = nullptr;
  QGroupBox* types_box_ = nullptr;
  std::array<QCheckBox*, search::kFile_Category_Count> types_{};
  QCheckBox* specify_date_ = nullptr;
  QToolButton* usual_dates_ = nullptr;
  QWidget* date_panel_ = nullptr;
  QCheckBox* date_min_check_ = nullptr;
  QDateEdit* date_min_ = nullptr;
  QCheckBox* date_max_check_ = nullptr;
  QDateEdit* date_max_ = nullptr;
  QCheckBox* size_check_ = nullptr;
  QWidget* size_panel_ = nullptr;
  QComboBox* size_condition_ = nullptr;
  QLineEdit* size_ = nullptr;
  QComboBox* size_unit_ = nullptr;
  QLabel* size_problem_ = nullptr;
  QCheckBox* storage_check_ = nullptr;
  QComboBox* storage_text_ = nullptr;
  QCheckBox* alt_check_ = nullptr;
  QComboBox* alt_text_ = nullptr;
  Property_Rows_Box* property_rows_ = nullptr;
  QLabel* mode_label_ = nullptr;
  QComboBox* mode_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* clear_ = nullptr;
};

}  // namespace tessary::gui
