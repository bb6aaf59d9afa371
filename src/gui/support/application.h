// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The QApplication of the desktop program. Every exception that reaches the
// event loop from a handler is given to the error hook (the error log line
// and its message box) and the program goes on.

#include <QApplication>
#include <functional>
#include <string>

namespace tessary::gui {

class Application final : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Called with the exception's message; none set: the message goes to
  // standard error.
  std::function<void(const std::string& message)> on_error;
};

// The caption of the active window, empty when none is active.
std::string Active_Form_Caption();

}  // namespace tessary::gui
