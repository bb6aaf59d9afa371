// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop program's answer to the core's questions: message boxes with
// the rule's caption, text and default button. A question asked on a worker
// thread is put to the GUI thread by a blocking queued call, and the worker
// waits for the answer.

#include <QObject>
#include <functional>

#include "core/base/prompter.h"

class QWidget;

namespace tessary::gui {

class Qt_Prompter final : public QObject, public Prompter {
  Q_OBJECT
 public:
  // Must be created on the GUI thread.
  explicit Qt_Prompter(QObject* parent = nullptr);

  bool Ask_Yes_No(const Prompt& prompt) override;
  Answer Ask_Yes_No_Cancel(const Prompt& prompt) override;
  void Show_Error(const Prompt& prompt) override;
  void Show_Warning(const Prompt& prompt) override;
  void Show_Info(const Prompt& prompt) override;
  std::optional<std::string> Ask_Text(const Prompt& prompt, const std::string& initial) override;

  // The window the boxes belong to; by default the active window.
  std::function<QWidget*()> owner;

 private:
  // Runs `work` on the GUI thread and returns its result.
  template <class Work>
  auto On_Gui_Thread(Work work) -> decltype(work());
  QWidget* Owner() const;
};

}  // namespace tessary::gui
