// SPDX-License-Identifier: GPL-3.0-or-later
// Journey: switching the interface language, in the start-up dialog and
// from the View menu, then the search panel, the options, a message box and
// Qt's own dialogs: every text they show is the new language's.

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeView>

#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "gui/main/main_window.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"
#include "gui_fixture.h"
#include "journey.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Journey;

namespace {

// The texts of one language file, as a translator wrote them.
class Language_File {
 public:
  // The wanted language goes into a small settings file first, because the catalogue is opened
  // through the settings: base "German" writes "Lng_File=German.lng". The expected texts thus come
  // from a catalogue of the test's own and not from the running program.
  explicit Language_File(const QString& base) {
    tessary::testing::Write_All(dir_.File("l.ini"), "[Options]\nLng_File=" + base.toStdString() + ".lng\n");
    settings_ = std::make_unique<settings::Settings>(dir_.File("l.ini"));
    messages_ = std::make_unique<settings::Message_Catalogue>(tessary::gui::testing::Program_Folder());
    messages_->Open_From_Settings(*settings_);
  }
  // `section` and `name` are the keys of the language file. The two checks below take an empty
  // caption to mean that the file has no text for that name, and skip it.
  QString Caption(const QString& section, const QString& name) const {
    return QString::fromStdString(messages_->Find_Translation(section.toStdString(), name.toStdString()).caption);
  }
  // The widgets of `window` (section `section`) whose text the file gives
  // but which show another.
  QStringList Untranslated(QWidget* window, const QString& section) const {
    // Mismatches are collected instead of stopping at the first, so one failure message can list
    // them all. An empty list means that nothing differed.
    QStringList wrong;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // A widget without an object name has no key to look up. One hidden inside `window` is not
      // on show, and one whose own top-level window is another belongs to a different dialog with
      // its own section.
      if (w->objectName().isEmpty() || !w->isVisibleTo(window) || w->window() != window->window()) continue;
      QString shown;
      // The order of the casts is free, as no widget is two of these. QAbstractButton covers push
      // buttons, check boxes, radio buttons and tool buttons alike; a widget of another kind, such
      // as a line edit, holds data and is skipped.
      if (auto* l = qobject_cast<QLabel*>(w)) {
        shown = l->text();
      } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        shown = b->text();
      } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        shown = g->title();
      } else {
        continue;
      }
      // The object name doubles as the key in the file. The comparison is exact, so an ampersand
      // that marks a mnemonic has to match too.
      const QString expected = Caption(section, w->objectName());
      if (!expected.isEmpty() && shown != expected)
        wrong << QStringLiteral("%1: \"%2\", not \"%3\"").arg(w->objectName(), shown, expected);
    }
    return wrong;
  }
  // Looks at the actions attached to the main window itself, whether or not a menu shows them.
  // Switch_Properties_A is exempt: its text may differ from the file without being reported.
  QStringList Untranslated_Actions(TMainForm_CD& w) const {
    QStringList wrong;
    for (QAction* a : w.actions()) {
      const QString expected = Caption(QStringLiteral("MainForm_CD"), a->objectName());
      if (!a->objectName().isEmpty() && !expected.isEmpty() && a->text() != expected &&
          a->objectName() != QStringLiteral("Switch_Properties_A"))
        wrong << QStringLiteral("%1: \"%2\", not \"%3\"").arg(a->objectName(), a->text(), expected);
    }
    return wrong;
  }

 private:
  // Members are destroyed in reverse order, so the folder declared first outlives the settings and
  // the catalogue that were opened from it.
  tessary::testing::Temp_Dir dir_;
  std::unique_ptr<settings::Settings> settings_;
  std::unique_ptr<settings::Message_Catalogue> messages_;
};

// The question and the notice of a language switch, both answered.
std::vector<Journey::On> Switch_Boxes(Journey& j) {
  // Return presses the default button of each box. The handlers hold `j` by reference, so the
  // journey must outlive the returned list.
  return {{QStringLiteral("Switch_Language"), [&j](QWidget&) { j.Press(QStringLiteral("Return")); }},
          {QStringLiteral("msg_Lng_File_Loaded"), [&j](QWidget&) { j.Press(QStringLiteral("Return")); }}};
}

}  // namespace

// Each test slot builds its own Journey as a local, so no window or dialog is carried from one
// test, or one data row, into the next.
class Journey_Language_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // A fresh settings file names the default language file, which is not
  // shipped: the program speaks its built-in English, and so do Qt's own
  // dialogs.
  void A_Fresh_Settings_File_Speaks_English() {
    Journey j(QStringLiteral("language-fresh"), QString());
    // A QCOMPARE that fails inside a handler returns from the handler alone. The flag is therefore
    // tested after Start, before the test goes on.
    j.Start({{QStringLiteral("StartUp"), [&](QWidget& d) {
                QCOMPARE(d.windowTitle(), QStringLiteral("Tessary StartUp"));
                j.Press(QStringLiteral("Escape"));
              }}});
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(j.Press_Into(QStringLiteral("Ctrl+G"), QStringLiteral("QInputDialog"), [&](QWidget& d) {
      QCOMPARE(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
      j.Press(QStringLiteral("Escape"));
    }));
  }

  // Both directions are run, so each language is once the one left and once the one switched to. A
  // row is named after the language it starts in.
  void Switching_Language_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("en") << QStringLiteral("English") << QStringLiteral("German");
    QTest::newRow("de") << QStringLiteral("German") << QStringLiteral("English");
  }
  void Switching_Language() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    // `after` holds the texts expected once the start-up dialog has switched, `before` those
    // expected again after the switch back at the end.
    const Language_File before(first);
    const Language_File after(second);
    // Chooses the expected literals for the texts that are not looked up through `after`: row "en"
    // switches to German and so expects "Abbrechen", row "de" expects "Cancel".
    const bool to_german = second == QStringLiteral("German");
    Journey j(QStringLiteral("language"), first);
    j.Add_Small_Catalogue();

    j.Step(QStringLiteral("start-up-dialog"));
    j.Start({{QStringLiteral("StartUp"), [&](QWidget& d) {
                auto* list = j.Find<QListWidget>(QStringLiteral("Lng_LB"));
                QVERIFY(list != nullptr);
                // A click on the row that is current already gives the list the keyboard without
                // changing the language. The item's rectangle is in viewport coordinates, hence
                // the viewport as the target.
                j.Click(list->viewport(), list->visualItemRect(list->currentItem()).center());
                // The key must lead to another row: on row 0 Up would go nowhere, so Down is used,
                // and on a later row Up. The checks that follow rely on that neighbour being
                // `second`.
                const QString key = list->currentRow() == 0 ? QStringLiteral("Down") : QStringLiteral("Up");
                QVERIFY(j.Press_Into(key, Switch_Boxes(j)));
                // The dialog's own buttons follow at once.
                QStringList wrong = after.Untranslated(&d, QStringLiteral("StartUp"));
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
                // The title belongs to the window itself and not to a child widget, so
                // Untranslated does not cover it. Its key is the section's own name.
                QCOMPARE(d.windowTitle(), after.Caption(QStringLiteral("StartUp"), QStringLiteral("StartUp")));
                j.Picture(QStringLiteral("start-up-switched"));
                j.Press(QStringLiteral("Escape"));
              }}});
    QVERIFY(!QTest::currentTestFailed());
    TMainForm_CD& w = j.Window();
    // The main window is checked once the start-up dialog is closed: the language picked there has
    // to reach its actions without a restart.
    QStringList wrong = after.Untranslated_Actions(w);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

    j.Step(QStringLiteral("search-panel"));
    j.Press(QStringLiteral("F3"));
    // The pointer is used again after the switch back, so this same panel has to take on both
    // languages.
    Search_Panel* panel = w.findChild<Search_Commands*>(QStringLiteral("Search_Commands"))->Panel();
    wrong = after.Untranslated(panel, QStringLiteral("Find_Params"));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    {
      // The conditions' pane shows them whole in this language's captions.
      auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("Params_Scroll"));
      j.Settle();
      // Two bounds are needed. The first rules out sideways scrolling, the second a squeezed
      // content: in a pane of 270 pixels, contents shrunk to 270 pass the first, but fail the
      // second if their minimum is 280.
      QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width() &&
                   scroll->viewport()->width() >= scroll->widget()->minimumSizeHint().width(),
               qPrintable(QStringLiteral("%1 in %2").arg(scroll->widget()->width()).arg(scroll->viewport()->width())));
    }

    // The key that opens a menu is taken from its translated title, so the step works in either
    // language: a title "&Search" would give Alt+S.
    j.Step(QStringLiteral("file-dialog"));
    // Qt's own file dialog speaks the new language too.
    j.Press(QKeySequence::mnemonic(w.findChild<QMenu*>(QStringLiteral("Search_MI"))->menuAction()->text()).toString());
    // The entry is found by its object name, which is not a translated text.
    QVERIFY(j.Highlight("Save_Search_Query_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("QFileDialog"), [&](QWidget& d) {
      auto* buttons = d.findChild<QDialogButtonBox*>();
      QVERIFY(buttons != nullptr);
      QAbstractButton* cancel = buttons->button(QDialogButtonBox::Cancel);
      QVERIFY(cancel != nullptr);
      QCOMPARE(cancel->text(), to_german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
      j.Picture(QStringLiteral("file-dialog"));
      j.Press(QStringLiteral("Escape"));
    }));
    j.Press(QStringLiteral("F3"));

    j.Step(QStringLiteral("options"));
    QVERIFY(j.Press_Into(QStringLiteral("Ctrl+F10"), QStringLiteral("Options"), [&](QWidget& d) {
      const QStringList untranslated = after.Untranslated(&d, QStringLiteral("Options"));
      QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
      QCOMPARE(d.windowTitle(), after.Caption(QStringLiteral("Options"), QStringLiteral("Options")));
      // Opened the first time, over the main window's middle (as far as the
      // screen allows), not in the corner where the settings' own "Options"
      // section put it.
      const QPoint off = d.geometry().center() - w.geometry().center();
      QVERIFY(d.geometry().topLeft() != QPoint(0, 0));
      // The distance is the sum of both offsets between the centres: 60 across and 80 up make 140
      // and pass, 100 and 60 make 160 and fail. The slack leaves room for a dialog pushed aside by
      // the screen's edge.
      QVERIFY2(off.manhattanLength() < 150, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
      j.Press(QStringLiteral("Escape"));
    }));

    j.Step(QStringLiteral("message-box"));
    // A question: its text and Qt's standard buttons.
    j.Press(QKeySequence::mnemonic(w.findChild<QMenu*>(QStringLiteral("Base_MI"))->menuAction()->text()).toString());
    QVERIFY(j.Highlight("Assign_Code_For_Disks_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("Codify_Question"), [&](QWidget& box) {
      auto* m = qobject_cast<QMessageBox*>(&box);
      QCOMPARE(m->windowTitle(), QString::fromStdString(to_german ? "Bestätigung erforderlich!" : "Confirm required!"));
      // A message box button carries its mnemonic in the text, so the ampersand is part of what is
      // compared.
      QCOMPARE(m->button(QMessageBox::Yes)->text(), to_german ? QStringLiteral("&Ja") : QStringLiteral("&Yes"));
      QCOMPARE(m->button(QMessageBox::No)->text(), to_german ? QStringLiteral("&Nein") : QStringLiteral("&No"));
      j.Picture(QStringLiteral("question"));
      j.Press(QStringLiteral("Escape"));
    }));
    // Qt's own input dialog (a new group's name).
    QVERIFY(j.Press_Into(QStringLiteral("Ctrl+G"), QStringLiteral("QInputDialog"), [&](QWidget& d) {
      auto* buttons = d.findChild<QDialogButtonBox*>();
      QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(),
               to_german ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
      j.Press(QStringLiteral("Escape"));
    }));

    j.Step(QStringLiteral("view-menu"));
    // And back from the View menu.
    j.Press(QKeySequence::mnemonic(w.findChild<QMenu*>(QStringLiteral("Views_MI"))->menuAction()->text()).toString());
    QVERIFY(j.Highlight("Select_Language_MI"));
    // Right opens the submenu of the highlighted entry. The object name checked below proves that
    // the popup now in front is that submenu and not its parent.
    j.Press(QStringLiteral("Right"));
    auto* languages = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(languages != nullptr && languages->objectName() == QStringLiteral("Select_Language_MI"));
    QAction* back = nullptr;
    // The language in use is the checked entry, so a checkable one without a check is a language
    // to go back to. With several of them the last would be taken.
    for (QAction* a : languages->actions()) {
      if (a->isCheckable() && !a->isChecked()) back = a;
    }
    QVERIFY(back != nullptr);
    QVERIFY(j.Highlight(back->objectName().toLatin1().constData()));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), Switch_Boxes(j)));
    j.Press(QStringLiteral("F3"));
    // The same panel is compared with the first language's file, so a text left over from the
    // earlier switch shows up here.
    wrong = before.Untranslated(panel, QStringLiteral("Find_Params"));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    wrong = before.Untranslated_Actions(w);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    j.Step(QStringLiteral("end"));
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it.
QTEST_MAIN(Journey_Language_Test)
#include "journey_language_test.moc"
