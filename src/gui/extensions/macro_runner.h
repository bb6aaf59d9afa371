// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The macro runner: executes the command lines of a macro script
// (core/extensions/macro_scripts.h) on the program's active window, one step
// at a time. A step looks for the component the line names, by object name
// without regard to case: among the window's own components first, then in
// its visible panels, level by level, in child order (the pages of a tab
// widget count as visible). Then
//   an action is triggered, a check box checked, a push button clicked and a
//   tab page made current: the macro goes on with its next line;
//   an edit field (line edit, editable combo box) given a value gets it as
//   its text, and the macro goes on;
//   any other widget (an edit field without a value) gets the focus, and the
//   macro waits on that line;
//   a component that is not there makes the macro wait on that line.
// A waiting macro tries again each time a dialog of the program becomes
// active (Base_Form's activation hook). "#Run=program args" starts a program
// of the script's own Macros folder (core's Resolve_Run_Command); a refused
// one is written to the error log and ends the macro.
//
// Every step runs from the event loop (a queued call), never inside another
// step: the runner never blocks the window and never pumps events. A step
// that opens a modal dialog lets the next steps run inside that dialog's
// event loop.

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "gui/support/gui_context.h"

class QWidget;

namespace tessary::gui {

class Macro_Runner final : public QObject {
  Q_OBJECT
 public:
  // `main_window`: the form used when no window of the program is active.
  Macro_Runner(Gui_Context& context, QWidget& main_window, QObject* parent = nullptr);
  ~Macro_Runner() override;

  // Starts a macro (replacing one that runs): its lines, the folder its
  // "#Run" programs must be in, and its name for the log.
  void Run_Macro(std::vector<std::string> lines, std::string macros_folder, std::string name);
  // Goes on with the next step (from the event loop); nothing when a step is
  // already on its way or no macro runs.
  void Continue_Macro();
  // Stops the macro.
  void Stop();

  bool Running() const;
  // The line the macro waits on or runs next; -1 when none runs.
  int Position() const { return position_; }
  const std::vector<std::string>& Lines() const { return lines_; }

  // The window a step acts on: the active modal dialog, else the active
  // window, else the main window.
  QWidget* Active_Form() const;

 Q_SIGNALS:
  // The macro ran past its last line (or was ended by a refused "#Run").
  void Finished();

 private:
  enum class Outcome { Next, Wait, End };
  void Step();
  Outcome Execute(QWidget* form, const std::string& line);
  void Log(const std::string& line) const;

  Gui_Context& context_;
  QPointer<QWidget> main_window_;
  std::vector<std::string> lines_;
  std::string folder_;
  std::string name_;
  int position_ = -1;
  unsigned run_ = 0;  // counts the macros started
  bool scheduled_ = false;
};

// The component of that name on a form, as a step looks for it; null when
// there is none.
QObject* Find_Macro_Component(QWidget* form, const QString& name);

}  // namespace tessary::gui
