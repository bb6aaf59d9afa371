// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The start-up dialog ("StartUp"): the language list, the local start page
// of the chosen language (Lng/<language file>_startup.htm) in a text
// browser, "Don't show this dialog again", and the ways into the program.

#include "gui/support/base_form.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QTextBrowser;

namespace tessary::gui {

class Start_Up_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  // exec() results besides closing (QDialog::Accepted).
  static constexpr int kAdd_First_Disk = 2;
  static constexpr int kGo_To_Options = 3;

  Start_Up_Dialog(Gui_Context& context, QWidget* parent);

  // Selects the current language again (a refused switch).
  void Restore_Language();
  // The page shown for a language file name ("German.lng").
  static QString Start_Page(const QString& lng_folder, const QString& language_file);
  QTextBrowser* Browser() const { return browser_; }
  QListWidget* Languages() const { return languages_; }

 Q_SIGNALS:
  // The user picked another language (index into the language files).
  void Language_Chosen(int index);

 private:
  void Show_Page();
  int Current_Language_Row() const;

  QListWidget* languages_;
  QTextBrowser* browser_;
  QCheckBox* dont_show_;
  bool filling_ = false;
};

}  // namespace tessary::gui
