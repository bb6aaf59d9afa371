// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/extensions/macro_runner.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <deque>

#include "core/base/date_time.h"
#include "core/extensions/macro_scripts.h"
#include "core/platform/process_start.h"
#include "core/settings/messages.h"
#include "gui/support/base_form.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// The tab widget whose page `w` is; null for any other widget.
QTabWidget* Tab_Widget_Of(QWidget* w) {
  QWidget* stack = w->parentWidget();
  if (qobject_cast<QStackedWidget*>(stack) == nullptr) return nullptr;
  auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
  return tabs != nullptr && tabs->indexOf(w) >= 0 ? tabs : nullptr;
}

}  // namespace

QObject* Find_Macro_Component(QWidget* form, const QString& name) {
  if (form == nullptr || name.isEmpty()) return nullptr;
  // Level by level: the form's own components before those of its panels.
  std::deque<QObject*> level{form};
  while (!level.empty()) {
    QObject* container = level.front();
    level.pop_front();
    for (QObject* child : container->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      const bool component = widget != nullptr || qobject_cast<QAction*>(child) != nullptr;
      // Other windows (dialogs, menus) are not part of this form.
      if (widget != nullptr && widget->isWindow()) continue;
      if (component && child->objectName().compare(name, Qt::CaseInsensitive) == 0) return child;
      // A hidden panel is not searched; a tab widget's pages are.
      if (widget != nullptr && widget->isHidden() && Tab_Widget_Of(widget) == nullptr) continue;
      level.push_back(child);
    }
  }
  return nullptr;
}

namespace {
// The runner the dialogs' activation hook reaches (the one made last).
Macro_Runner* g_hooked = nullptr;
}  // namespace

Macro_Runner::Macro_Runner(Gui_Context& context, QWidget& main_window, QObject* parent)
    : QObject(parent), context_(context), main_window_(&main_window) {
  setObjectName(QStringLiteral("Macro_Runner"));
  g_hooked = this;
  Base_Form::Set_Activation_Hook([](Base_Form&) {
    if (g_hooked != nullptr) g_hooked->Continue_Macro();
  });
}

Macro_Runner::~Macro_Runner() {
  if (g_hooked != this) return;
  g_hooked = nullptr;
  Base_Form::Set_Activation_Hook({});
}

void Macro_Runner::Run_Macro(std::vector<std::string> lines, std::string macros_folder, std::string name) {
  lines_ = std::move(lines);
  folder_ = std::move(macros_folder);
  name_ = std::move(name);
  ++run_;
  position_ = lines_.empty() ? -1 : 0;
  Continue_Macro();
}

void Macro_Runner::Continue_Macro() {
  if (scheduled_ || !Running()) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        scheduled_ = false;
        Step();
      },
      Qt::QueuedConnection);
}

void Macro_Runner::Stop() {
  lines_.clear();
  position_ = -1;
}

bool Macro_Runner::Running() const {
  return position_ >= 0 && position_ < static_cast<int>(lines_.size());
}

QWidget* Macro_Runner::Active_Form() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return main_window_.data();
}

void Macro_Runner::Step() {
  if (!Running()) return;
  const std::string line = lines_[static_cast<std::size_t>(position_)];
  // An empty line stops the run where it is.
  if (line.empty()) return;
  // Only the step of the last line ends the run; the steps that ran inside
  // a dialog it opened have come and gone by the time it returns.
  const bool last = position_ + 1 == static_cast<int>(lines_.size());
  const unsigned run = run_;
  switch (Execute(Active_Form(), line)) {
    case Outcome::Next:
      if (last && run == run_) Q_EMIT Finished();
      return;
    case Outcome::Wait:
      return;
    case Outcome::End:
      Stop();
      Q_EMIT Finished();
      return;
  }
}

Macro_Runner::Outcome Macro_Runner::Execute(QWidget* form, const std::string& line) {
  const extensions::Macro_Command command = extensions::Split_Macro_Line(line);
  if (command.Is_Run()) {
    std::string error;
    const auto call = extensions::Resolve_Run_Command(folder_, command.value, error);
    if (!call) {
      Log("macro \"" + name_ + "\": #Run=" + command.value + " refused: " + error);
      return Outcome::End;
    }
    if (!platform::Start_Detached(call->program, call->arguments, error)) {
      Log("macro \"" + name_ + "\": #Run=" + command.value + " could not be started: " + error);
    }
    ++position_;
    Continue_Macro();
    return Outcome::Next;
  }
  QObject* found = Find_Macro_Component(form, To_Q(command.name));
  if (found == nullptr) return Outcome::Wait;
  // The position moves and the next step is on its way before the component
  // acts: an action that opens a modal dialog runs the rest of the macro
  // inside that dialog's event loop.
  auto next = [this] {
    ++position_;
    Continue_Macro();
  };
  if (auto* action = qobject_cast<QAction*>(found)) {
    next();
    action->trigger();
    return Outcome::Next;
  }
  auto* widget = qobject_cast<QWidget*>(found);
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    next();
    // Checking by a click runs what the box's click runs.
    if (!box->isChecked()) box->click();
    if (!box->isChecked()) box->setChecked(true);
    return Outcome::Next;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    next();
    button->click();
    return Outcome::Next;
  }
  if (QTabWidget* tabs = Tab_Widget_Of(widget)) {
    next();
    tabs->setCurrentWidget(widget);
    return Outcome::Next;
  }
  widget->setFocus(Qt::OtherFocusReason);
  const QString value = To_Q(command.value);
  if (value.isEmpty()) return Outcome::Wait;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    next();
    edit->setText(value);
    return Outcome::Next;
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->isEditable()) {
    next();
    combo->setEditText(value);
    return Outcome::Next;
  }
  return Outcome::Wait;
}

void Macro_Runner::Log(const std::string& line) const {
  if (context_.log_path.empty()) return;
  const Stamp now = context_.clock != nullptr ? context_.clock->Now() : Stamp{};
  settings::Append_Line(context_.log_path, Format_Stamp_Iso(now) + " [tessary] " + line);
}

}  // namespace tessary::gui
