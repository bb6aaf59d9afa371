// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's operations on the real files of a catalogued disk when
// it is at hand: "Copy to" and "Copy to desktop" (the drive dialog per disk,
// the copy on a worker under its own progress dialog, overwrite questions,
// what could not be copied listed at the end), "Execute" (the desktop's
// default application, folders in the file manager), and the stored bodies:
// "Save to file from storage...", "Open from storage", "View from storage".

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/shell/copy_files.h"
#include "gui/support/gui_context.h"

namespace tessary::gui {

class Command_Window;
class Copy_Progress_Dialog;
class Drive_Dialog;
class Preview_Commands;
class Search_Commands;
class Search_Panel;

// One selected item for copying or opening (T_Selected_Files_For_Copy_Rec).
struct Selected_Item {
  bool Is_Folder = false;
  int Row = -1;
  std::int32_t Disk_ID = 0;
  std::int32_t Item_ID = 0;
  std::string Name;
};

class Shell_Commands final : public QObject {
  Q_OBJECT
 public:
  Shell_Commands(Gui_Context& context, Command_Window& window, Search_Commands& search,
                 Preview_Commands& preview);

  // The selected folders and files: the browse list's, on the current disk,
  // or in search mode the selected results with their own disks, ordered
  // by disk id.
  std::vector<Selected_Item> Collect_Selection() const;
  // The search panel while it is shown in place of the browse panel.
  Search_Panel* Search_Mode_Panel() const;
  // The path of an item below its disk's root ("/Docs/a.txt"); empty when
  // the listing cannot be read.
  std::string Path_Below_Root(const Selected_Item& item) const;

  void Copy_To(bool desktop);
  // Copies items (ordered by disk) into `target`: the drive dialog for each
  // disk in turn. False when the command was ended early.
  bool Copy_Items(const std::vector<Selected_Item>& items, const std::string& target);
  void Execute();
  void Save_Body();
  void Open_Body();
  void View_Body();
  void Update_Actions();

  // ---- What reaches outside the program (tests replace these) ----
  std::function<shell::Overwrite_Answer(const std::string& target)> ask_overwrite;
  std::function<bool(const QUrl&)> open_url;
  std::function<bool(const QString& program, const QStringList& arguments)> start_program;
  std::function<QString(const QString& title, const QString& start)> choose_folder;
  std::function<QString(const QString& proposed)> choose_save_file;
  // The list of what could not be copied.
  std::function<void(const shell::Copy_Report&)> show_report;
  // Called with each drive dialog before it is shown.
  std::function<void(Drive_Dialog&)> on_drive_dialog;
  // Called with each copy progress dialog before its copy starts.
  std::function<void(Copy_Progress_Dialog&)> on_progress;

 private:
  // The root of the drive holding `disk`, asking with the drive-only dialog
  // when no drive carries it; empty when the user gave up.
  std::string Drive_For(std::int32_t disk);
  // The focused file's stored body written to the temporary folder; empty
  // when there is none or it cannot be written.
  std::string Write_Focused_Body();
  void Show_Error(const std::string& text);

  // Where each disk was found in this session (a disk read from a folder
  // is found again without asking); checked by serial before each use.
  std::string Known_Root(std::int32_t disk) const;

  Gui_Context& context_;
  Command_Window& window_;
  Search_Commands& search_;
  Preview_Commands& preview_;
  platform::Volumes& volumes_;
  std::map<std::int32_t, std::string> known_roots_;
};

}  // namespace tessary::gui
