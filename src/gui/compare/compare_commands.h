// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's commands that compare the catalogue with itself or with
// the disks: "Verify disk" on a disk's pop-up menu (tree and list), which
// finds the disk by its serial (or asks where it is) and opens the verify
// dialog. Nothing here writes to the catalogue.

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/platform/volumes.h"
#include "gui/support/gui_context.h"

namespace tessary::gui {

class Command_Window;
class Verify_Dialog;

class Compare_Commands final : public QObject {
  Q_OBJECT
 public:
  Compare_Commands(Gui_Context& context, Command_Window& window);

  // The disk the window's selection names (a disk of the tree or a disk row
  // of the list); 0 when none.
  std::int32_t Current_Disk() const;
  // Opens the verify dialog for `disk_id`. False when the user gave up
  // before it opened (no root chosen).
  bool Verify(std::int32_t disk_id);
  void Update_Actions();

  // Picks a folder (tests replace it); empty when cancelled.
  std::function<QString(const QString& title, const QString& start)> choose_folder;
  // Called with each verify dialog before it is shown (tests).
  std::function<void(Verify_Dialog&)> on_dialog;

 private:
  Gui_Context& context_;
  Command_Window& window_;
  platform::Volumes& volumes_;
  // Roots the user chose for disks in this run of the program.
  std::map<std::int32_t, std::string> known_roots_;
};

}  // namespace tessary::gui
