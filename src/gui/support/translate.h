// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Applying the language file's texts to windows by component name: the
// section is the owning form's name, the keys "<component>.Caption" and
// "<component>.Hint" ("Common.Controls" is asked first). A caption becomes
// the widget's text, a hint its tool tip.

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QWidget;
class QComboBox;

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::gui {

// The form's own caption and hint (section and component: the form's name).
void Translate_Form_Caption(QWidget* form, const settings::Message_Catalogue& messages);
// Every label, push button, check box, radio button, tool button, group box
// and tab page below `owner`, with `owner`'s name as the section. Other
// widgets are left alone. Nothing changes for a component when both texts
// are missing; otherwise both are set, even when one is empty.
void Translate_Components(QWidget* owner, const settings::Message_Catalogue& messages);
// Actions: the hint falls back to the caption.
void Translate_Actions(const QList<QAction*>& actions, const QString& section,
                       const settings::Message_Catalogue& messages);
// Menu items that are not bound to an action, recursively, with one section.
void Translate_Menu_Items(const QString& section, QMenu* menu,
                          const settings::Message_Catalogue& messages);
// A combo box whose whole item list is translated ("<combo>.Caption" with
// the items separated by backslash-n); its hint in every case.
void Translate_Combo_Items(QComboBox* combo, const QString& section,
                           const settings::Message_Catalogue& messages);

}  // namespace tessary::gui
