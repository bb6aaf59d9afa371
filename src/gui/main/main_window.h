// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window (form "MainForm_CD"): menus, tool bar, status bar and the
// browse panel, the whole action catalogue with its enabled states, the
// notification-area icon, the language menu, the start-up dialog, help, and
// the close path that writes every view setting back.

#include <QPointer>
#include <map>

#include "gui/browse/browse_panel.h"
#include "gui/main/main_commands.h"
#include "gui/support/command_window.h"
#include "gui/support/gui_context.h"

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolBar;

namespace tessary::gui {

class Catalogue_Mount;

class TMainForm_CD final : public Command_Window {
  Q_OBJECT
 public:
  explicit TMainForm_CD(Gui_Context& context, QWidget* parent = nullptr);
  ~TMainForm_CD() override;

  // The action with this object name ("Add_Disk_A"); null when none.
  QAction* Action(const char* name) const override;
  Browse_Panel* Browse() const override { return browse_; }
  QToolBar* Tool_Bar() const { return tool_bar_; }
  QMenu* Language_Menu() const { return language_menu_; }
  QLabel* Status_Label() const override { return status_; }
  // The command objects, made with the window and owned by it.
  const Main_Commands& Commands() const { return commands_; }
  // Whether the browse panel is shown (not the search panel).
  bool Browsing() const;

  // The window's title: "Tessary Catalog RU v2.0.0", marked when the
  // catalogue is read-only.
  QString Title() const;

  // Applies the language file to the actions, menus and derived captions.
  void Translate_Interface();
  // Enables and checks the actions for the current state.
  void Refresh_Actions() override;
  // Rebuilds the "Select language" menu from the language files.
  void Build_Language_Menu();
  // Switches to a language of the menu (asks first); true when switched.
  bool Switch_Language(int index);
  // Writes every view setting (also done on close).
  void Save_View_Settings();
  // Comes out of the notification area and to the front (a second start).
  void Show_And_Raise() override;
  bool In_Tray() const override { return in_tray_; }
  // The start-up dialog; also the "StartUp" command.
  void Show_Start_Up();
  void Show_Catalogue_Overview();
  // Runs the file double-click action (the setting Dblclick_file_action).
  void Run_File_Action(int row);

  // Tests turn off the windows a first show opens by itself.
  bool show_start_up_on_first_show = true;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Create_Actions();
  void Create_Menus();
  void Create_Tool_Bar();
  void Create_Status_Bar();
  void Create_Tray();
  void Connect_Actions();
  void Restore_View_Settings();
  void Apply_Tool_Bar_Look();
  void Apply_Menu_Toggles();
  void Update_Status();
  void Go_To_Tray();
  void Show_About();
  void Show_List_Menu(const QPoint& pos);
  void Show_Tree_Menu(const QPoint& pos);
  QMenu* Menu(const char* name, const char* caption, QMenu* parent = nullptr);
  void Add(QMenu* menu, std::initializer_list<const char*> actions);

  Gui_Context& context_;
  Browse_Panel* browse_;
  Catalogue_Mount* mount_ = nullptr;
  Main_Commands commands_;
  QToolBar* tool_bar_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* read_only_ = nullptr;
  QMenu* language_menu_ = nullptr;
  QMenu* view_style_menu_ = nullptr;
  QMenu* arrange_menu_ = nullptr;
  QMenu* search_menu_ = nullptr;
  QMenu* tree_menu_ = nullptr;
  QMenu* list_menu_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  std::map<std::string, QAction*, std::less<>> actions_;
  std::map<std::string, QMenu*, std::less<>> menus_;
  bool first_show_ = true;
  bool in_tray_ = false;
};

}  // namespace tessary::gui
