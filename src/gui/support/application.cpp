// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/application.h"

#include <QWidget>
#include <cstdio>
#include <exception>

#include "gui/support/qt_text.h"

namespace tessary::gui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  std::string message;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown error";
  }
  // Reported outside the catch: the hook shows a modal box, which runs an
  // event loop of its own.
  if (on_error) {
    on_error(message);
  } else {
    std::fprintf(stderr, "tessary: %s\n", message.c_str());
  }
  return false;
}

std::string Active_Form_Caption() {
  QWidget* w = QApplication::activeWindow();
  return w == nullptr ? std::string() : From_Q(w->windowTitle());
}

}  // namespace tessary::gui
