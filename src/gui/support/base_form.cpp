// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/base_form.h"

#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include "gui/support/qt_text.h"
#include "gui/support/translate.h"

namespace tessary::gui {

// Gives dialogs a shared life cycle: each show translates the form, the first show of an opening
// also restores its placement and font, and done() saves the placement again. The object name set
// here is the settings section for the placement, so it must be set before the form is shown and
// stay stable. Free functions below do the placement and font work for other windows too.
Base_Form::Base_Form(Gui_Context& context, const QString& name, QWidget* parent)
    : QDialog(parent), context_(context) {
  setObjectName(name);
}

namespace {

// The function-local static is built on first use, so the one hook shared by all forms is ready
// whenever it is asked for.
std::function<void(Base_Form&)>& Activation_Hook() {
  static std::function<void(Base_Form&)> hook;
  return hook;
}

}  // namespace

void Base_Form::Set_Activation_Hook(std::function<void(Base_Form&)> hook) {
  Activation_Hook() = std::move(hook);
}

bool Base_Form::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // Runs after QDialog has handled the event and does not alter the returned result.
  if (event->type() == QEvent::WindowActivate && Activation_Hook()) Activation_Hook()(*this);
  return handled;
}

void Base_Form::Translate_Self() {
  Translate_Form_Caption(this, *context_.messages);
  Translate_Components(this, *context_.messages);
}

void Base_Form::showEvent(QShowEvent* event) {
  Translate_Self();
  if (!placed_) {
    // Once per opening: a window shown again after being hidden keeps where
    // the user left it.
    placed_ = true;
    // Equal minimum and maximum sizes mark a fixed-size form, which is restored as not resizable.
    Restore_Placement(this, *context_.settings, minimumSize() != maximumSize());
    QFont font;
    if (Font_From_Setting(*context_.settings, settings::Key::Main_Font, font)) setFont(font);
  }
  QDialog::showEvent(event);
}

// Saves while the form still has its geometry, then clears placed_ so that the next opening
// restores it afresh.
void Base_Form::done(int result) {
  try {
    Save_Placement(this, *context_.settings);
  } catch (const std::exception&) {
    // A settings file that cannot be written costs the placement only.
  }
  placed_ = false;
  QDialog::done(result);
}

void Restore_Placement(QWidget* window, const settings::Settings& settings, bool resizable) {
  const QRect g = window->geometry();
  settings::Form_Placement current{g.top(), g.left(), g.width(), g.height(), false};
  const std::string name = From_Q(window->objectName());
  // Only a placement that was saved: a form may share its name with a
  // section of other settings ("Options").
  const settings::Ini_File& ini = settings.Ini();
  if (!ini.Value_Exists(name, "Top") && !ini.Value_Exists(name, "Width") && !ini.Value_Exists(name, "Maximized"))
    return;
  const settings::Form_Placement p = settings.Restore_Form_Placement(name, current, resizable);
  if (p.maximized) {
    // Adding the flag keeps the window's other state bits.
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return;
  }
  // A saved width of 300 with a minimum of 560 becomes 560.
  QRect wanted(p.left, p.top, std::max(p.width, window->minimumWidth()),
               std::max(p.height, window->minimumHeight()));
  // A placement saved on a screen that is gone is moved onto the primary one.
  bool visible = false;
  // Any overlap with a screen counts as visible.
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->availableGeometry().intersects(wanted)) visible = true;
  }
  if (!visible && QGuiApplication::primaryScreen() != nullptr) {
    // Moves the corner only; the size is kept.
    wanted.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
  }
  window->setGeometry(wanted);
}

void Save_Placement(QWidget* window, settings::Settings& settings) {
  const bool maximized = window->isMaximized();
  // A maximized window saves its normal geometry, so the size to return to is not lost.
  const QRect g = maximized ? window->normalGeometry() : window->geometry();
  settings.Save_Form_Placement(From_Q(window->objectName()),
                               {g.top(), g.left(), g.width(), g.height(), maximized});
}

// On false the caller's font is left untouched.
bool Font_From_Setting(const settings::Settings& settings, settings::Key key, QFont& font) {
  settings::Font_Spec spec;
  if (!settings.Get_Font(key, spec) || spec.name.empty() || spec.size <= 0) return false;
  font = QFont(To_Q(spec.name), spec.size);
  font.setBold(spec.bold);
  font.setItalic(spec.italic);
  return true;
}

settings::Font_Spec Font_Spec_Of(const QFont& font) {
  settings::Font_Spec spec;
  spec.name = From_Q(font.family());
  // Qt gives -1 for a font sized in pixels; 9 keeps the size positive, as Font_From_Setting
  // requires.
  spec.size = font.pointSize() > 0 ? font.pointSize() : 9;
  spec.bold = font.bold();
  spec.italic = font.italic();
  return spec;
}

}  // namespace tessary::gui
