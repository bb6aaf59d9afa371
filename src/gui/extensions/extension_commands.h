// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's extension menus, built when the window is made:
//   "Add-ons" (top level) and "Tools > Add-ons": every metadata add-on (help
//     topic 4500); an add-on named "Orvanel" gets "Add movie description to
//     ORV " below it in the top-level menu. Tools > Add-ons also offers to
//     switch on the add-ons shipped with the program that are off.
//   "Tools > External analyzers": every external analyser.
//   "Disk utilities": every cover designer (Ctrl+1 ...), then "Overview"
//     (help topic 1100).
//   "Start macro": every macro script (Ctrl+Shift+1 ... 9, then A, B ...),
//     then "Overview" (help topic 1200).
// It owns the add-on host (context.add_ons while it lives; the add-ons are
// released with the window) and the macro runner.

#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "core/extensions/addon_host.h"
#include "core/extensions/cover_info.h"
#include "core/extensions/macro_scripts.h"
#include "gui/support/gui_context.h"

class QMenu;

namespace tessary::gui {

class Macro_Runner;
class Command_Window;
class Loan_Commands;
class Search_Commands;

inline constexpr int kHelp_Cover_Designers = 1100;
inline constexpr int kHelp_Macros = 1200;
inline constexpr int kHelp_Add_Ons = 4500;

class Extension_Commands final : public QObject, public extensions::Add_On_Window {
  Q_OBJECT
 public:
  Extension_Commands(Gui_Context& context, Command_Window& window, Search_Commands& search,
                     Loan_Commands& loans);
  ~Extension_Commands() override;

  // Reads the extension folders again and rebuilds the menus.
  void Rebuild_Menus();

  extensions::Add_On_Host& Host() { return *host_; }
  const std::vector<extensions::TPlugIn_Rec>& Switched_Off() const { return off_; }
  const extensions::tCDCovers_Files_List& Designers() const { return designers_; }
  const extensions::T_Macro_List& Macros() const { return macros_; }
  Macro_Runner& Runner() { return *runner_; }
  // The top-level "Add-ons" menu.
  QMenu* Add_Ons_Menu() const { return top_menu_; }

  // The menu commands.
  void Start_Add_On(int index);
  void Run_Analyser(int index);
  void Add_Movie_Description();
  void Switch_On(const std::string& name);
  // False when nothing was started (no disk selected, an error shown).
  bool Export_To_Designer(int index);
  void Choose_Macro(int index);

  // ---- Add_On_Window ----
  TAddOn_Window Window_Handle() override;
  void Select_Group(std::int32_t group_id) override;
  void Select_Disk(std::int32_t disk_id) override;
  std::optional<Selection> Current_Selection() override;

  // How a page or a folder is opened and a program started; tests record
  // them instead.
  std::function<bool(const QUrl&)> open_url;
  extensions::Program_Starter start_program;
  // The folder the cover files are written to; empty: the temporary folder.
  std::string cover_folder;

 private:
  void Fill_Add_On_Menus();
  void Fill_Designers();
  void Fill_Macros();
  void Update_Actions();
  void Log(const std::string& line) const;
  void Prepare_Host();

  Gui_Context& context_;
  Command_Window& window_;
  Search_Commands& search_;
  Loan_Commands& loans_;
  std::unique_ptr<extensions::Add_On_Host> host_;
  std::vector<extensions::TPlugIn_Rec> off_;
  extensions::tCDCovers_Files_List designers_;
  extensions::T_Macro_List macros_;
  Macro_Runner* runner_ = nullptr;
  QMenu* top_menu_ = nullptr;
};

}  // namespace tessary::gui
