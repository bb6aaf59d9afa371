// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/translate.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>

#include "core/settings/messages.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// Writes a message catalogue's captions and hints into live widgets, actions, menus and combo
// boxes. Each lookup goes through Find with a section and an object name, so a component is
// reached by its objectName. An empty translation leaves the component as it stands. For the
// widgets of a form, Translatable chooses which ones are looked up and Apply decides which
// property takes the caption. Nothing is kept between calls, so a later call with another
// catalogue simply overwrites the texts.
settings::Translation Find(const settings::Message_Catalogue& messages, const QString& section,
                           const QString& name) {
  return messages.Find_Translation(From_Q(section), From_Q(name));
}

// The tab widget a page belongs to, if `w` is a tab page.
QTabWidget* Tab_Of_Page(QWidget* w) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is that stack and
  // its grandparent the tab widget. A stacked widget used on its own fails the last cast and gives
  // null.
  QWidget* stack = w->parentWidget();
  if (stack == nullptr || qobject_cast<QStackedWidget*>(stack) == nullptr) return nullptr;
  return qobject_cast<QTabWidget*>(stack->parentWidget());
}

// The first matching type wins: a group box that is itself a tab page gets its title set, and its
// tab text stays. For other tab pages the hint goes on the tab, and the return keeps it off the
// page's whole area.
void Apply(QWidget* w, const settings::Translation& t) {
  const QString caption = To_Q(t.caption);
  const QString hint = To_Q(t.hint);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(caption);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(caption);
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    box->setTitle(caption);
  } else if (QTabWidget* tabs = Tab_Of_Page(w)) {
    tabs->setTabText(tabs->indexOf(w), caption);
    tabs->setTabToolTip(tabs->indexOf(w), hint);
    return;
  } else {
    return;
  }
  w->setToolTip(hint);
}

// Must accept the same kinds as Apply. A kind known only to Apply is never reached from
// Translate_Components, and one known only here is looked up for nothing.
bool Translatable(QWidget* w) {
  return qobject_cast<QLabel*>(w) != nullptr || qobject_cast<QAbstractButton*>(w) != nullptr ||
         qobject_cast<QGroupBox*>(w) != nullptr || Tab_Of_Page(w) != nullptr;
}

}  // namespace

void Translate_Form_Caption(QWidget* form, const settings::Message_Catalogue& messages) {
  const settings::Translation t = Find(messages, form->objectName(), form->objectName());
  if (t.Empty()) return;
  form->setWindowTitle(To_Q(t.caption));
  form->setToolTip(To_Q(t.hint));
}

void Translate_Components(QWidget* owner, const settings::Message_Catalogue& messages) {
  const QString section = owner->objectName();
  for (QWidget* w : owner->findChildren<QWidget*>()) {
    // Widgets of another window (a dialog owned by this one) belong to that
    // window's section.
    if (w->objectName().isEmpty() || w->window() != owner->window() || !Translatable(w)) continue;
    const settings::Translation t = Find(messages, section, w->objectName());
    if (!t.Empty()) Apply(w, t);
  }
}

void Translate_Actions(const QList<QAction*>& actions, const QString& section,
                       const settings::Message_Catalogue& messages) {
  for (QAction* a : actions) {
    if (a->objectName().isEmpty()) continue;
    const settings::Translation t = Find(messages, section, a->objectName());
    if (t.Empty()) continue;
    a->setText(To_Q(t.caption));
    a->setToolTip(To_Q(t.hint.empty() ? t.caption : t.hint));
  }
}

void Translate_Menu_Items(const QString& section, QMenu* menu,
                          const settings::Message_Catalogue& messages) {
  for (QAction* item : menu->actions()) {
    if (item->isSeparator()) continue;
    QMenu* sub = item->menu();
    // Items bound to a catalogue action carry its text; a sub-menu's item is
    // named after the menu.
    const QString name = sub != nullptr ? sub->objectName() : item->objectName();
    if (sub != nullptr || item->property("menu_item").toBool()) {
      const settings::Translation t = Find(messages, section, name);
      if (!t.Empty()) {
        item->setText(To_Q(t.caption));
        if (sub != nullptr) sub->setTitle(To_Q(t.caption));
        item->setToolTip(To_Q(t.hint));
      }
    }
    // Done even when the sub-menu has no translation of its own, so its items still get theirs.
    if (sub != nullptr) Translate_Menu_Items(section, sub, messages);
  }
}

void Translate_Combo_Items(QComboBox* combo, const QString& section,
                           const settings::Message_Catalogue& messages) {
  const settings::Translation t = Find(messages, section, combo->objectName());
  if (t.Empty()) return;
  if (auto items = messages.Combo_Items(From_Q(section), From_Q(combo->objectName()))) {
    // Taken before clear(), which resets the current index.
    const int index = combo->currentIndex();
    combo->clear();
    for (const std::string& item : *items) combo->addItem(To_Q(item));
    // The choice is kept by position, not by text. With index 4 and only three translated items,
    // min(4, 2) selects the last one; an index of -1, no selection, stays -1.
    combo->setCurrentIndex(std::min(index, combo->count() - 1));
  }
  combo->setToolTip(To_Q(t.hint));
}

}  // namespace tessary::gui
