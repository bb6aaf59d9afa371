// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the command objects of the desktop program (Disk_Commands,
// Search_Commands …) use of the main window: its actions by object name,
// the browse panel, the status label, and a few of its states. The main
// window (gui/main) implements it and hands each command object a reference
// to it, and to the other command objects it works with, when it makes
// them; so no area below the main window includes it, and no command finds
// another by name.

#include <QMainWindow>

class QAction;
class QLabel;

namespace tessary::gui {

class Browse_Panel;

class Command_Window : public QMainWindow {
  Q_OBJECT
 public:
  using QMainWindow::QMainWindow;

  // The action with this object name ("Add_Disk_A"); null when none.
  virtual QAction* Action(const char* name) const = 0;
  virtual Browse_Panel* Browse() const = 0;
  virtual QLabel* Status_Label() const = 0;
  // Enables and checks the actions for the current state.
  virtual void Refresh_Actions() = 0;
  // Whether the window is hidden in the notification area.
  virtual bool In_Tray() const = 0;
  // Comes out of the notification area and to the front.
  virtual void Show_And_Raise() = 0;

 Q_SIGNALS:
  // The language was switched and the window re-texted; panes the window
  // does not build itself re-text their own captions.
  void Language_Switched();
};

}  // namespace tessary::gui
