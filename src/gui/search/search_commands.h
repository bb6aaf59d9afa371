// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's search commands: the search panel in place of the browse
// panel ("Search", F3; "Search in selected", Alt+F3), the prefill commands
// and "Search selected file on computer", the saved queries, the result
// list editing, simple search mode, the search columns, and "Go to" back
// into the tree. While a search runs, the window's other commands wait: the
// catalogue belongs to the search's thread until it ends.

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "core/search/locate.h"
#include "gui/support/gui_context.h"

class QAction;
class QStackedWidget;

namespace tessary::gui {

class Name_Index_Upkeep;
class Search_Panel;
class Command_Window;

class Search_Commands final : public QObject {
  Q_OBJECT
 public:
  Search_Commands(Gui_Context& context, Command_Window& window);

  Search_Panel* Panel() const { return panel_; }
  // Keeps the disks' name indexes current in the background.
  Name_Index_Upkeep* Index_Upkeep() const { return upkeep_; }
  bool Search_Mode() const;
  // Shows the search panel (entering resets the scope to all groups unless
  // told otherwise) or the browse panel; leaving stops a running search
  // first.
  void Set_Search_Mode(bool on, bool reset_scope = true);
  // Alt+F3: the search panel with the tree's group or disk as the scope.
  void Search_In_Selected();
  // The focused row of the visible list (file list or results) as an item.
  std::optional<search::Locate_Item> Focused_Item() const;
  void Search_Selected_File_In_Catalog();
  void Search_File_In_Catalog();
  void Search_Selected_File_On_Computer();
  void Load_Search_Query();
  void Save_Search_Query();
  // "Custom columns" in search mode: the editor on the search columns.
  void Edit_Search_Columns();
  void Update_Actions();
  // The result list's "Select all" and "Copy names", and the status bar text
  // for the results.
  void Select_All_Results();
  QString Copy_Names_Text() const;
  QString Status_Text() const;

  // Replaceable for tests: the file dialogs and the look-up dialog.
  std::function<std::optional<QString>(QWidget* parent, const QString& folder)> pick_query_to_load;
  std::function<std::optional<QString>(QWidget* parent, const QString& folder)> pick_query_to_save;
  std::function<std::optional<QString>(QWidget* parent)> pick_file_to_find;
  std::function<void(const search::Locate_Item& item)> search_on_computer;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* Action(const char* name) const;
  void Lock_Window(bool locked);
  void Show_Results_Menu(const QPoint& global_pos);
  void Go_To(const catalogue::TFolderPath& path, const std::string& name);
  void Store_View_Settings();
  void Update_Status();

  Gui_Context& context_;
  Command_Window& window_;
  QStackedWidget* panels_ = nullptr;
  Search_Panel* panel_ = nullptr;
  Name_Index_Upkeep* upkeep_ = nullptr;
  // The actions a running search disabled, to be enabled again.
  std::vector<QAction*> locked_;
};

}  // namespace tessary::gui
