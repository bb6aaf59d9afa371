// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Import Scheme editor" (form "Import_Scheme_Editor"): the schemes of the
// user's folder and the program's, and for the chosen one its description
// and rules. Schemes are created, copied, renamed and deleted; a rule's
// masks, action, converter and size limits are edited and applied, rules are
// added, removed and switched on and off, and a sample file name shows which
// rule would import it. Every change is written at once, each file whole
// through an atomic replace; a scheme of the program folder is copied into
// the user's folder by its first change.

#include <functional>
#include <optional>
#include <string>

#include "core/scanning/import_scheme.h"
#include "core/scanning/scheme_list.h"
#include "gui/support/base_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace tessary::gui {

class Scheme_Editor_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Scheme_Editor_Dialog(Gui_Context& context, const std::string& scheme_path, QWidget* parent);

  // The chosen scheme's file; empty when there is none.
  std::string Scheme_Path() const;
  QComboBox* Scheme_Box() const { return scheme_; }
  QListWidget* Rule_List() const { return rules_; }
  QLabel* Error_Label() const { return error_; }
  QLabel* Sample_Result() const { return sample_result_; }

  // The editor's commands (its buttons call them; tests too).
  bool New_Scheme(const QString& name);
  bool Save_As(const QString& name);
  bool Rename(const QString& name);
  bool Delete_Scheme();
  bool Apply_Rule();
  void New_Rule();
  bool Delete_Rule();
  void Set_Sample(const QString& name, qint64 size);
  bool Add_Converter(const QString& description_file);

  std::string User_Folder() const { return user_folder_; }
  // Test hook for the questions that take a name.
  std::function<std::optional<QString>(const QString& title, const QString& initial)> ask_name;

 private:
  void Fill_Schemes(const std::string& select);
  void Load();
  void Show_Rule(int index);
  void Update_Sample();
  std::string Writable_Path();
  void Report(const std::string& text);

  std::string user_folder_;
  std::string program_folder_;
  scanning::Scheme_Catalogue list_;
  scanning::TImport_Scheme_Parser scheme_data_;
  bool filling_ = false;
  QString editing_rule_;  // the section shown in the rule fields; empty for a new rule

  QComboBox* scheme_;
  QLabel* info_;
  QLabel* error_;
  QListWidget* rules_;
  QLineEdit* rule_name_;
  QLineEdit* mask_;
  QComboBox* action_;
  QComboBox* converter_;
  QLineEdit* size_min_;
  QLineEdit* size_max_;
  QLineEdit* param_;
  QLabel* action_text_;
  QLineEdit* sample_;
  QSpinBox* sample_size_;
  QLabel* sample_result_;
};

}  // namespace tessary::gui
