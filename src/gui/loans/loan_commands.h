// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's Loans menu: "Loan this disk" (F7) for the selected
// disks, "Loan history for disk" (Shift+F8) for the first of them, "View all
// loans" (F8), and the borrower and location lists. The two disk commands
// are enabled only while the selection holds a disk: disk rows of the file
// list, else the tree's disk, or in search mode a disk result.

#include <QObject>
#include <cstdint>
#include <vector>

#include "gui/support/gui_context.h"

namespace tessary::gui {

class Command_Window;
class Search_Commands;

class Loan_Commands final : public QObject {
  Q_OBJECT
 public:
  Loan_Commands(Gui_Context& context, Command_Window& window, Search_Commands& search);

  // The disks the selection holds, in display order.
  std::vector<std::int32_t> Selected_Disks() const;
  void Update_Actions();

  void Loan_This_Disk();
  void Loan_History();
  void View_All_Loans();
  void View_List(bool borrowers);

 private:
  // The loans column and the red disk rows show the change.
  void Refresh_Lists();

  Gui_Context& context_;
  Command_Window& window_;
  Search_Commands& search_;
};

}  // namespace tessary::gui
