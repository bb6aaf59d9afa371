// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Options dialog (TOptions): seven pages editing most keys of the
// settings file. It is created for each use, opened on a start page, and
// tells its caller what it applied so that the main window can re-read its
// display settings (and the drive lists, and the search histories).
//
// Every control carries its component name as object name; each one edits
// one key of the settings' key table. Nothing is written before "Apply" or
// "OK"; the two maintenance commands ("Delete search history", "Delete temp.
// files") act at once after their question.

#include <QColor>
#include <QFont>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/folder_storage.h"
#include "core/settings/settings.h"
#include "gui/support/base_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace tessary::gui {

// The pages, and the start pages of Run_Options_Dialog.
enum class Options_Page { Display, Search, Operation, Defaults, Control, Maintenance, External };
enum class Options_Start { First_Page = 0, Database_Path = 1, Text_Viewer = 2 };

// Where the dialog's commands act. The defaults are the program's folders;
// tests pass their own.
struct Options_Places {
  std::string temp_folder;           // "Delete temp. files" empties it
  std::string last_search_file;      // "Delete search history" deletes it
  std::string user_database_folder;  // "Set to user folder" proposes it
  // The user's new-disk description template file, and the folder whose
  // copy seeds it when the user has none yet.
  std::string description_template;
  std::string shipped_template_folder;
  platform::Folder_Storage_Reader read_storage = platform::Read_Folder_Storage;
};
Options_Places Default_Options_Places(const Gui_Context& context);

// The pickers the dialog opens; tests replace them. Each gives nothing when
// the user cancels.
struct Options_Pickers {
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& start)>
      folder;
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& start,
                                       const QString& filter)>
      file;
  std::function<std::optional<QFont>(QWidget* parent, const QFont& start)> font;
  std::function<std::optional<QColor>(QWidget* parent, const QColor& start)> color;
  // Opens a file in the program the desktop associates with it.
  std::function<void(const QString& path)> open_file;
};
Options_Pickers Default_Options_Pickers();

// What the dialog did, for its caller.
struct Options_Result {
  bool applied = false;                   // settings were written
  bool scan_hard_drives_changed = false;  // the drive lists need refilling
  bool search_history_cleared = false;    // the search panel reloads its histories
  bool database_path_changed = false;     // takes effect at the next start
};

class Options_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Options_Dialog(Gui_Context& context, Options_Start start, Options_Places places,
                 Options_Pickers pickers = Default_Options_Pickers(), QWidget* parent = nullptr);

  const Options_Result& Result() const { return result_; }
  bool Modified() const { return modified_; }
  // "Apply" (and "OK" when modified): false when the database path was
  // refused, which keeps the dialog open on its page.
  bool Save();

  void Translate_Self() override;

 protected:
  void accept() override;

 private:
  void Build_Display_Page(QWidget* page);
  void Build_Search_Page(QWidget* page);
  void Build_Operation_Page(QWidget* page);
  void Build_Defaults_Page(QWidget* page);
  void Build_Control_Page(QWidget* page);
  void Build_Maintenance_Page(QWidget* page);
  void Build_External_Page(QWidget* page);

  QCheckBox* Bound_Check(settings::Key key, const char* name, const char* caption);
  QLineEdit* Bound_Edit(settings::Key key, const char* name);
  QPushButton* Button(const char* name, const QString& caption);
  void Watch(QWidget* control);

  void Load();
  void Mark_Modified();
  void Show_Fonts();
  void Show_Colors();
  void Fill_Category_List();
  void Fill_Double_Click_Items();
  void Update_Enabled_States();
  void Update_Template_Demos();
  void Pick_Font(settings::Key key);
  void Pick_Category_Color(int row);
  void Browse_Database_Path();
  void Set_User_Database_Folder();
  bool Accept_Database_Path(const QString& path, bool warn);
  void Delete_Search_History();
  void Delete_Temp_Files();
  void Edit_Description_Template();
  // The template file the description demo reads: the user's, or while the
  // user has none the shipped one (which the first use copies).
  std::string Description_Template_To_Read() const;
  void Browse_File(QLineEdit* edit, const QString& filter);
  void Show_Warning(const std::string& text_key);

  Options_Places places_;
  Options_Pickers pickers_;
  Options_Result result_;
  bool loading_ = false;
  bool modified_ = false;

  QTabWidget* pages_ = nullptr;
  QPushButton* apply_ = nullptr;
  struct Check_Binding {
    settings::Key key;
    QCheckBox* box;
  };
  std::vector<Check_Binding> checks_;
  struct Edit_Binding {
    settings::Key key;
    QLineEdit* edit;
  };
  std::vector<Edit_Binding> edits_;

  // Fonts being edited (nothing: the key holds no font).
  struct Font_Binding {
    settings::Key key;
    QLabel* sample;
    std::optional<settings::Font_Spec> font;
  };
  std::vector<Font_Binding> fonts_;
  settings::Category_Colors colors_{};

  QComboBox* alt_format_ = nullptr;
  QListWidget* categories_ = nullptr;
  QSpinBox* loan_days_ = nullptr;
  QComboBox* cd_interface_ = nullptr;
  std::array<QRadioButton*, 3> description_mode_{};
  QPlainTextEdit* description_demo_ = nullptr;
  QLineEdit* name_demo_ = nullptr;
  QLineEdit* code_demo_ = nullptr;
  QComboBox* double_click_ = nullptr;
  QLineEdit* database_path_ = nullptr;
  QLabel* restart_ = nullptr;
  QGroupBox* file_preview_ = nullptr;
  QGroupBox* external_preview_ = nullptr;
  std::string loaded_database_path_;
  bool loaded_scan_hard_drives_ = false;
};

// Opens the dialog on `start` and returns what it applied.
Options_Result Run_Options_Dialog(Gui_Context& context, Options_Start start,
                                  QWidget* parent = nullptr);

}  // namespace tessary::gui
