// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's archive and exchange commands: "Save to archive" and
// "Open from archive" (the catalogue replaced, opened again and its tree
// rebuilt), "Export to exchange" for the disks of the selection and "Import
// from exchange" into the group of the tree's node, both in the exchange
// dialog. Archives are written and read on a worker under a progress dialog.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "gui/support/gui_context.h"

namespace tessary::gui {

class Command_Window;
class Search_Commands;

class Exchange_Commands final : public QObject {
  Q_OBJECT
 public:
  Exchange_Commands(Gui_Context& context, Command_Window& window, Search_Commands& search);

  // The disks the selection holds: disk rows of the file list, else the
  // tree's disk; in search mode the disks of the selected results.
  std::vector<std::int32_t> Selected_Disks() const;
  // The group of the tree's node (a disk's or folder's: its disk's group).
  std::int32_t Selected_Group() const;
  void Update_Actions();

  void Save_To_Archive();
  void Open_From_Archive();
  void Export_To_Exchange();
  void Import_From_Exchange();

  // The archive file to write (`save`) or read; empty: cancelled. Tests
  // replace the file dialogs.
  std::function<QString(bool save, const QString& proposal)> choose_archive;
  // Runs the exchange dialog (tests drive it themselves).
  std::function<void(class TExchange& dialog)> run_dialog;

 private:
  void Run_Exchange(bool export_page);

  Gui_Context& context_;
  Command_Window& window_;
  Search_Commands& search_;
};

}  // namespace tessary::gui
