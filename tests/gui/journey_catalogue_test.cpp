// SPDX-License-Identifier: GPL-3.0-or-later
// Journeys through the catalogue's own commands: more columns for the file
// list (all of them in view, and the stretched last column not taken for
// the column's width), and "Codify" from the Catalog menu (its question
// first, then what it did).

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTreeView>

#include "core/columns/column_sets.h"
#include "core/columns/column_types.h"
#include "gui/browse/browse_panel.h"
#include "gui/main/main_window.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "gui_fixture.h"
#include "journey.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Journey;

namespace {

// Opens a top-level menu with its Alt key, as the menu bar shows it.
void Open_Menu(Journey& j, const char* menu_name) {
  QMenu* menu = j.Window().findChild<QMenu*>(QLatin1String(menu_name));
  QVERIFY(menu != nullptr);
  const QKeySequence alt = QKeySequence::mnemonic(menu->menuAction()->text());
  QVERIFY2(!alt.isEmpty(), qPrintable(menu->menuAction()->text()));
  j.Press(alt.toString());
  QVERIFY(QApplication::activePopupWidget() == menu);
}

// The Alt key of a message box's button.
QString Button_Key(QWidget& box, QMessageBox::StandardButton which) {
  QAbstractButton* b = qobject_cast<QMessageBox*>(&box)->button(which);
  return b == nullptr ? QString() : QKeySequence::mnemonic(b->text()).toString();
}

QString Box_Text(QWidget& box) { return qobject_cast<QMessageBox*>(&box)->text(); }

}  // namespace

class Journey_Catalogue_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Every menu of the menu bar opens with its own Alt key, in the file list
  // and with the search panel's name box focused (where Alt+letter must not
  // type); the start-up page names the menus where its commands are.
  void Menus_Open_With_Their_Alt_Keys_data() { Journey::Language_Rows(); }
  void Menus_Open_With_Their_Alt_Keys() {
    QFETCH(QString, language);
    Journey j(QStringLiteral("menus"), language);
    j.Add_Small_Catalogue();
    j.Add_Settings("[View]\nDontShowStartUp=1\n");
    TMainForm_CD& w = j.Start();
    QList<QMenu*> menus;
    QSet<QString> keys;
    for (QAction* top : w.menuBar()->actions()) {
      if (top->menu() == nullptr || !top->isVisible()) continue;
      const QKeySequence alt = QKeySequence::mnemonic(top->text());
      QVERIFY2(!alt.isEmpty(), qPrintable(top->text()));
      QVERIFY2(!keys.contains(alt.toString()), qPrintable(top->text()));
      keys << alt.toString();
      menus << top->menu();
    }
    QVERIFY(menus.size() >= 6);
    for (const bool searching : {false, true}) {
      if (searching) j.Press(QStringLiteral("F3"));
      QLineEdit* name = w.findChild<Search_Commands*>(QStringLiteral("Search_Commands"))->Panel()->Conditions().Name_Box()->lineEdit();
      if (searching) QVERIFY(name->hasFocus());
      for (QMenu* menu : menus) {
        j.Press(QKeySequence::mnemonic(menu->menuAction()->text()).toString());
        QVERIFY2(QApplication::activePopupWidget() == menu, qPrintable(menu->objectName()));
        j.Press(QStringLiteral("Escape"));
        if (QApplication::activePopupWidget() != nullptr) j.Press(QStringLiteral("Escape"));
      }
      QVERIFY(name->text().isEmpty());
    }

    // "<i>Menu &gt; Command</i>" on the start-up page: the command is in that menu.
    QFile page(QString::fromStdString(tessary::gui::testing::Program_Folder()) + QStringLiteral("Lng/") + language +
               QStringLiteral("_startup.htm"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    const QRegularExpression reference(QStringLiteral("<i>([^<>]+?)\\s*&gt;\\s*([^<>]+?)</i>"));
    auto plain = [](QString t) { return t.remove(QLatin1Char('&')).simplified(); };
    int found = 0;
    for (auto m = reference.globalMatch(html); m.hasNext();) {
      const auto match = m.next();
      const QString menu_name = plain(match.captured(1));
      const QString command = plain(match.captured(2));
      bool there = false;
      for (QMenu* menu : menus) {
        if (plain(menu->menuAction()->text()) != menu_name) continue;
        for (QAction* a : menu->actions()) there = there || plain(a->text()) == command;
      }
      QVERIFY2(there, qPrintable(menu_name + QStringLiteral(" > ") + command));
      ++found;
    }
    QVERIFY(found >= 6);
  }

  void More_Columns_In_View_data() { Journey::Language_Rows(); }
  void More_Columns_In_View() {
    QFETCH(QString, language);
    Journey j(QStringLiteral("columns"), language);
    j.Add_Small_Catalogue();
    j.Add_Settings("[View]\nDontShowStartUp=1\nFiles_Icon_View=4\n");
    j.Start();
    Browse_Panel& browse = *j.Window().Browse();
    QTreeView* list = browse.Details();
    j.Click(browse.Tree()->viewport(), QPoint(5, 5));
    j.Type(QStringLiteral("Work"));
    j.Press(QStringLiteral("Right Down"));
    const int date_width = list->columnWidth(3);
    // The date column is the last one and fills the rest of the list.
    QVERIFY(date_width > 300);

    j.Step(QStringLiteral("custom-columns"));
    Open_Menu(j, "Views_MI");
    QVERIFY(j.Highlight("Custom_Columns_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("Custom_Columns"), [&](QWidget&) {
      auto* items = j.Find<QListWidget>(QStringLiteral("View_Columns_CLB"));
      j.Click(j.Find(QStringLiteral("Disk_Params_B")));
      for (int type : {columns::kCol_CRC32, columns::kCol_Alt_Name}) {
        items->scrollToItem(items->item(type));
        j.Click(items->viewport(), items->visualItemRect(items->item(type)).center());
        j.Press(QStringLiteral("Space"));
        QCOMPARE(items->item(type)->checkState(), Qt::Checked);
      }
      j.Picture(QStringLiteral("editor"));
      j.Press(QStringLiteral("Return"));
    }));
    const int shown = browse.List_Model().columnCount();
    QCOMPARE(shown, 4 + 7 + 2);
    j.Settle();
    // Every column in view, none under 40 pixels.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    for (int c = 0; c < shown; ++c) QVERIFY(list->columnWidth(c) >= 40);
    QVERIFY(list->columnWidth(3) < date_width);

    j.Step(QStringLiteral("close"));
    j.Quit();
    {
      auto saved = j.Saved_Settings();
      const columns::Column_Sets sets = columns::Load_Column_Sets(*saved);
      QCOMPARE(static_cast<int>(sets.view.size()), shown);
      // The last column's stretched width is the window's, not the column's.
      QVERIFY2(sets.view.back().width <= 200, qPrintable(QString::number(sets.view.back().width)));
    }
    j.Step(QStringLiteral("again"));
    j.Start();
    j.Settle();
    QCOMPARE(j.Window().Browse()->List_Model().columnCount(), shown);
    j.Step(QStringLiteral("end"));
  }

  void Codify_Asks_And_Tells_data() { Journey::Language_Rows(); }
  void Codify_Asks_And_Tells() {
    QFETCH(QString, language);
    const bool german = language == QStringLiteral("German");
    Journey j(QStringLiteral("codify"), language);
    j.Add_Small_Catalogue();
    j.Add_Settings("[View]\nDontShowStartUp=1\n");
    j.Start();

    j.Step(QStringLiteral("no"));
    // The default answer is No: nothing changes, nothing is told.
    Open_Menu(j, "Base_MI");
    QVERIFY(j.Highlight("Assign_Code_For_Disks_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("Codify_Question"), [&](QWidget& box) {
      QVERIFY2(Box_Text(box).contains(german ? QStringLiteral("CODE") : QStringLiteral("assign the default CODE")),
               qPrintable(Box_Text(box)));
      j.Press(QStringLiteral("Return"));
    }));

    j.Step(QStringLiteral("yes"));
    Open_Menu(j, "Base_MI");
    QVERIFY(j.Highlight("Assign_Code_For_Disks_A"));
    QVERIFY(j.Press_Into(
        QStringLiteral("Return"),
        {{QStringLiteral("Codify_Question"),
          [&](QWidget& box) {
            j.Picture(QStringLiteral("question"));
            j.Press(Button_Key(box, QMessageBox::Yes));
          }},
         {QStringLiteral("Codify_Done"), [&](QWidget& box) {
            QVERIFY2(Box_Text(box).contains(german ? QStringLiteral("3 Datenträger (von insgesamt 3)")
                                                   : QStringLiteral("3 disk(s) (from 3 overall counts)")),
                     qPrintable(Box_Text(box)));
            j.Picture(QStringLiteral("result"));
            j.Press(QStringLiteral("Return"));
          }}}));

    j.Step(QStringLiteral("again"));
    // Every disk has a code now.
    Open_Menu(j, "Base_MI");
    QVERIFY(j.Highlight("Assign_Code_For_Disks_A"));
    QVERIFY(j.Press_Into(
        QStringLiteral("Return"),
        {{QStringLiteral("Codify_Question"), [&](QWidget& box) { j.Press(Button_Key(box, QMessageBox::Yes)); }},
         {QStringLiteral("Codify_Done"), [&](QWidget& box) {
            QVERIFY(Box_Text(box).contains(german ? QStringLiteral("0 Datenträger") : QStringLiteral("0 disk(s)")));
            j.Press(QStringLiteral("Return"));
          }}}));
    j.Step(QStringLiteral("end"));
  }
};

QTEST_MAIN(Journey_Catalogue_Test)
#include "journey_catalogue_test.moc"
