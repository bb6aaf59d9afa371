// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The common base of the program's dialogs: each time it is shown it
// translates itself from the language file (Translate_Self), restores its
// saved placement and applies the main font; when it closes it saves its
// placement. Placement and fonts use the settings file's own formats.

#include <QDialog>
#include <functional>

#include "core/settings/settings.h"
#include "gui/support/gui_context.h"

class QFont;

namespace tessary::gui {

class Base_Form : public QDialog {
  Q_OBJECT
 public:
  // `name` is the form's component name: its object name and the section of
  // its texts and placement.
  Base_Form(Gui_Context& context, const QString& name, QWidget* parent);

  // Base version: the form's caption and its components' texts. Dialogs that
  // derive texts of their own override it and call it first.
  virtual void Translate_Self();

  // Called each time a dialog of this class becomes the active window (the
  // macro runner goes on in it). One hook for the program; empty: none.
  static void Set_Activation_Hook(std::function<void(Base_Form&)> hook);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

  Gui_Context& context_;

 private:
  bool placed_ = false;
};

// The settings' placement of a top-level window ("<form>": Top, Left, Width,
// Height, Maximized). Restoring keeps the window on a screen.
void Restore_Placement(QWidget* window, const settings::Settings& settings, bool resizable);
void Save_Placement(QWidget* window, settings::Settings& settings);

// A font of the settings file ("Tahoma,8,b0,204"); false when none is stored
// or it names no usable size.
bool Font_From_Setting(const settings::Settings& settings, settings::Key key, QFont& font);
settings::Font_Spec Font_Spec_Of(const QFont& font);

}  // namespace tessary::gui
