// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The command objects of the main window, one per area of commands. The
// window makes them in this order, each given references to the window and
// to the ones made before it that it works with; they are the window's
// children and go with it.

namespace tessary::gui {

class Compare_Commands;
class Disk_Commands;
class Exchange_Commands;
class Extension_Commands;
class Loan_Commands;
class Preview_Commands;
class Search_Commands;
class Shell_Commands;

struct Main_Commands {
  Disk_Commands* disks = nullptr;
  Search_Commands* search = nullptr;
  Preview_Commands* preview = nullptr;
  Shell_Commands* shell = nullptr;
  Exchange_Commands* exchange = nullptr;
  Loan_Commands* loans = nullptr;
  Compare_Commands* compare = nullptr;
  Extension_Commands* extensions = nullptr;
};

}  // namespace tessary::gui
