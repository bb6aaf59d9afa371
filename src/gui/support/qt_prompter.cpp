// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/qt_prompter.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include "gui/support/qt_text.h"

namespace tessary::gui {

// Puts the core's questions and messages on screen as modal Qt dialogs. Each public method wraps
// its dialog in On_Gui_Thread, so finding the owner window and running the dialog both happen on
// the thread this object lives in, whichever thread asks. Message boxes are built by Box, while
// Ask_Text uses Qt's input dialog.
Qt_Prompter::Qt_Prompter(QObject* parent) : QObject(parent) {}

QWidget* Qt_Prompter::Owner() const {
  if (owner) return owner();
  return QApplication::activeWindow();
}

template <class Work>
auto Qt_Prompter::On_Gui_Thread(Work work) -> decltype(work()) {
  using Result = decltype(work());
  // On the object's own thread the work has to run directly: a blocking queued call to the same
  // thread would wait for itself forever.
  if (QThread::currentThread() == thread()) return work();
  // A worker waits here until the GUI thread has answered.
  Result result{};
  // Capturing locals by reference holds because this call returns only after the work has run. The
  // GUI thread must be running its event loop and must not itself be waiting for the worker.
  QMetaObject::invokeMethod(
      this, [&] { result = work(); }, Qt::BlockingQueuedConnection);
  return result;
}

namespace {

int Box(QWidget* owner, QMessageBox::Icon icon, const Prompt& prompt, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton default_button) {
  QMessageBox box(icon, To_Q(prompt.caption), To_Q(prompt.text), buttons, owner);
  // The prompt's key becomes the object name, so a particular box can be found among the program's
  // widgets.
  box.setObjectName(To_Q(prompt.key.empty() ? std::string("Message_Box") : prompt.key));
  box.setDefaultButton(default_button);
  return box.exec();
}

}  // namespace

bool Qt_Prompter::Ask_Yes_No(const Prompt& prompt) {
  return On_Gui_Thread([&] {
    // Any result other than Yes counts as no.
    return Box(Owner(), QMessageBox::Question, prompt, QMessageBox::Yes | QMessageBox::No,
               prompt.default_yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
  });
}

Answer Qt_Prompter::Ask_Yes_No_Cancel(const Prompt& prompt) {
  return On_Gui_Thread([&] {
    const int b = Box(Owner(), QMessageBox::Question, prompt,
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                      prompt.default_yes ? QMessageBox::Yes : QMessageBox::No);
    // Whatever is neither Yes nor No, such as closing the box, becomes Cancel.
    return b == QMessageBox::Yes ? Answer::Yes : b == QMessageBox::No ? Answer::No : Answer::Cancel;
  });
}

void Qt_Prompter::Show_Error(const Prompt& prompt) {
  // The button is returned only because On_Gui_Thread stores a result and so cannot take work that
  // returns void; the value is dropped.
  On_Gui_Thread([&] { return Box(Owner(), QMessageBox::Warning, prompt, QMessageBox::Ok, QMessageBox::Ok); });
}

void Qt_Prompter::Show_Warning(const Prompt& prompt) {
  On_Gui_Thread([&] { return Box(Owner(), QMessageBox::Warning, prompt, QMessageBox::Ok, QMessageBox::Ok); });
}

void Qt_Prompter::Show_Info(const Prompt& prompt) {
  On_Gui_Thread(
      [&] { return Box(Owner(), QMessageBox::Information, prompt, QMessageBox::Ok, QMessageBox::Ok); });
}

std::optional<std::string> Qt_Prompter::Ask_Text(const Prompt& prompt, const std::string& initial) {
  return On_Gui_Thread([&]() -> std::optional<std::string> {
    bool ok = false;
    const QString text = QInputDialog::getText(Owner(), To_Q(prompt.caption), To_Q(prompt.text),
                                               QLineEdit::Normal, To_Q(initial), &ok);
    // Cancelling gives nullopt, while confirming an empty field gives an empty string, so callers
    // can tell them apart.
    if (!ok) return std::nullopt;
    return From_Q(text);
  });
}

}  // namespace tessary::gui
