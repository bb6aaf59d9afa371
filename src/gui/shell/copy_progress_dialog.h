// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The progress of copying files from a disk (form "Copy_Progress"): files
// and bytes done of the whole, the file being copied, Cancel. The copy runs
// on a worker thread; its overwrite questions come to this thread and wait
// for the answer.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/shell/copy_files.h"
#include "gui/support/gui_context.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessary::gui {

class Copy_Progress_Dialog final : public QDialog {
  Q_OBJECT
 public:
  Copy_Progress_Dialog(Gui_Context& context, QWidget* parent);

  // Copies `sources` into `target` with `run` on a worker while the dialog
  // is shown; `ask` answers overwrite questions on this thread. Returns
  // false when the copy was cancelled.
  bool Run(shell::Copy_Run& run, const std::vector<std::string>& sources, const std::string& target,
           const std::function<shell::Overwrite_Answer(const std::string&)>& ask);

  QPushButton* Cancel_Button() const { return cancel_; }
  QLabel* Current_Label() const { return current_; }

 Q_SIGNALS:
  // The worker has started (tests cancel here).
  void Started();

 protected:
  // Escape or closing the window cancels the copy; the dialog closes when
  // the worker has stopped.
  void reject() override;

 private:
  std::function<void()> cancel_job_;
  Gui_Context& context_;
  QLabel* files_;
  QLabel* bytes_;
  QLabel* current_;
  QProgressBar* bar_;
  QPushButton* cancel_;
};

}  // namespace tessary::gui
