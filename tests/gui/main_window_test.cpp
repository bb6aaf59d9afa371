// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the action catalogue, enabled states on a writable and on
// a read-only catalogue, the view settings written on close, and the
// language menu re-texting the window.

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "core/catalogue/groups.h"
#include "gui/main/action_catalogue.h"
#include "gui/support/help.h"
#include "gui/main/main_window.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Whether the action can be reached from the menu bar, a sub-menu or the tool bar.
bool Reachable(TMainForm_CD& w, QAction* a) {
  // Tool bar buttons are compared by their default action, which is the action they trigger.
  for (QToolButton* b : w.Tool_Bar()->findChildren<QToolButton*>()) {
    if (b->defaultAction() == a) return true;
  }
  // The menus form a queue: each one taken from the front is searched, and its sub-menus are added
  // at the end, so any depth of nesting is covered. Entries of the menu bar without a menu are
  // skipped.
  QList<QMenu*> menus;
  for (QAction* top : w.menuBar()->actions()) {
    if (top->menu()) menus << top->menu();
  }
  while (!menus.isEmpty()) {
    QMenu* m = menus.takeFirst();
    if (m->actions().contains(a)) return true;
    for (QAction* item : m->actions()) {
      if (item->menu()) menus << item->menu();
    }
  }
  return false;
}

}  // namespace

// Each test that opens a window makes its own catalogue and settings first, since the window takes
// its state from them when it is built. The expected captions and texts are the English ones.
class Main_Window_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Every help topic the program's windows name leads to a shipped page,
  // and to a heading of it when the topic names one.
  void Help_Topics_Open_Pages_That_Exist() {
    // The help pages are looked for relative to the folder of the running program.
    const QString folder = QCoreApplication::applicationDirPath();
    for (const int topic : {kHelp_Main_Window, kHelp_Keyboard, 20, 25, 30, 45, 46, 60, 210, 220, 230,
                            280, 300, 600, 650, 700, 850, 2200, 3100, 12345}) {
      const QUrl url = Help_Url(folder, topic);
      // The local file name leaves out the part after the #, so a topic that names a heading opens
      // its page here and has the heading checked separately.
      QFile page(url.toLocalFile());
      QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(url.toString()));
      if (url.hasFragment()) {
        // The heading is searched for as a literal id="..." in the page, so the attribute must be
        // written with double quotes.
        const QByteArray id = "id=\"" + url.fragment().toUtf8() + "\"";
        QVERIFY2(page.readAll().contains(id), qPrintable(url.toString()));
      }
    }
  }

  void Every_Action_Has_Its_Name_Caption_And_Shortcut() {
    Gui_Catalogue c;
    TMainForm_CD w(c.context);
    QCOMPARE(w.objectName(), QStringLiteral("MainForm_CD"));
    // A sample of actions with fixed captions and shortcuts. The loop over the whole catalogue
    // below checks existence and reach, not wording.
    const struct {
      const char* name;
      const char* caption;
      const char* shortcut;
    } expected[] = {{"Add_Disk_A", "Add disk", "Ctrl+N"},       {"Add_Group_A", "Add group", "Ctrl+G"},
                    {"Del_A", "Del", "Shift+Del"},              {"Rename_A", "Rename", "F2"},
                    {"Properties_A", "Properties", "Alt+Return"}, {"Search_A", "Search", "F3"},
                    {"Catalog_Overview_A", "Catalog overview", "F4"}, {"Quick_Info_Toggle_A", "Quick Info", "Ctrl+I"},
                    {"Options_A", "Options...", "Ctrl+F10"},     {"Help_A", "Help", "F1"},
                    {"CopyNames_A", "Copy names", "Shift+Ctrl+C"}, {"Exit_A", "Exit", "Alt+F4"},
                    {"Loan_History_Disk_A", "Loan history for disk", "Shift+F8"}};
    for (const auto& e : expected) {
      QAction* a = w.findChild<QAction*>(QString::fromLatin1(e.name));
      QVERIFY2(a != nullptr, e.name);
      QCOMPARE(a->text(), QString::fromUtf8(e.caption));
      QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
    }
    // Every action of the catalogue is there and can be reached; the ones
    // whose work is not built yet are disabled.
    for (const Action_Def& def : Action_Catalogue()) {
      QAction* a = w.Action(def.name);
      QVERIFY2(a != nullptr, def.name);
      // Show_Action_A must exist like the others but is exempt from having a menu entry or button.
      if (std::string_view(def.name) != "Show_Action_A") QVERIFY2(Reachable(w, a), def.name);
      // This works in one direction only: a pending action must be disabled, while a finished one
      // may be either, depending on the state of the window.
      if (def.pending) QVERIFY2(!a->isEnabled(), def.name);
    }
  }

  void Writing_Actions_Follow_The_Catalogue_State_data() {
    // The flag is both the setup and the expected result: writing actions must be enabled exactly
    // when it is false, the read-only signs visible exactly when it is true.
    QTest::addColumn<bool>("damaged");
    QTest::newRow("writable") << false;
    QTest::newRow("damaged") << true;
  }
  void Writing_Actions_Follow_The_Catalogue_State() {
    QFETCH(bool, damaged);
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("Music");
    c.Add_Disk("Album", g, {{"Track01.cda", 44}});
    // This last group is the one whose row gets cut. "Music", which is selected below, keeps its
    // row in both cases.
    c.Add_Group("Later");
    if (damaged) {
      // Cut the groups table short (the last group's row goes): the
      // catalogue opens read-only.
      const std::string path = c.db + "group.dat";
      std::string bytes = tessary::testing::Read_All(path);
      tessary::testing::Write_All(path, bytes.substr(0, bytes.size() - 7));
      // The damage is done to the file behind the open catalogue, so it is only noticed when the
      // tables are read again.
      c.Reopen();
      QVERIFY(c.dm->Read_Only());
    }
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // With a group selected, Rename_A has something to work on, so a disabled state can only come
    // from the catalogue.
    w.Browse()->Select_Group(g);
    for (const char* name : {"Add_Group_A", "Add_RootGroup_A", "Rename_A", "Assign_Code_For_Disks_A"}) {
      QCOMPARE(w.Action(name)->isEnabled(), !damaged);
    }
    QCOMPARE(w.windowTitle().contains(QStringLiteral("read-only")), damaged);
    // isVisibleTo asks whether the label itself is shown within the window, whatever the state of
    // the window on the screen.
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("Read_Only_L"))->isVisibleTo(&w), damaged);
    // Reading actions stay.
    QVERIFY(w.Action("Catalog_Overview_A")->isEnabled());
    QVERIFY(w.Action("CopyNames_A")->isEnabled());
  }

  void The_Last_Viewed_Group_Is_Selected_At_Start() {
    Gui_Catalogue c;
    c.Add_Group("First");
    const std::int32_t g = c.Add_Group("Second");
    // Set before the window is built, so that the start itself has to pick the second group.
    c.settings->Set_Int(settings::Key::Last_Viewed_Group, g);
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Browse()->Tree_Model().Id(w.Browse()->Current_Node()), g);
    // The selected group holds no disks, hence zero objects and zero bytes.
    QCOMPARE(w.Status_Label()->text(), QStringLiteral("Objects:0 Size:0 bytes"));
  }

  void Closing_Writes_The_View_Settings() {
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("Music");
    c.Add_Disk("Album", g, {{"a.txt", 10}});
    {
      // The inner block ends the first window's life before the settings file is read, so
      // everything it writes while closing is there.
      TMainForm_CD w(c.context);
      w.show_start_up_on_first_show = false;
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.Action("Files_List_A")->trigger();
      w.Action("SortBySize_A")->trigger();
      // Both toggles start switched on, so one trigger each turns them off; the values read below
      // are therefore false.
      w.Action("Quick_Info_Toggle_A")->trigger();
      w.Action("Display_Loans_Menu_A")->trigger();
      w.Browse()->Select_Group(g);
      w.close();
    }
    // A fresh Settings object reads the file itself. Looking at c.settings would only show the
    // values in memory.
    settings::Settings reread(c.settings->Path());
    // The 3 and the 1 are the stored values for Files_List_A and SortBySize_A, triggered above.
    QCOMPARE(reread.Get_Int(settings::Key::Files_Icon_View), 3);
    QCOMPARE(reread.Get_Int(settings::Key::Files_Sort), 1);
    QCOMPARE(reread.Get_Bool(settings::Key::Quick_Info_Toggle), false);
    QCOMPARE(reread.Get_Bool(settings::Key::Display_Loans_Menu), false);
    QCOMPARE(reread.Get_Int(settings::Key::Last_Viewed_Group), g);
    // The window keeps a section of its own, named after its object name.
    QVERIFY(reread.Ini().Section_Exists("MainForm_CD"));
    // A second window comes up as the first was left.
    TMainForm_CD again(c.context);
    // This window is not shown, so the view, the sort order and the loans menu must already be
    // taken over while it is built.
    QCOMPARE(again.Browse()->View_Mode(), 3);
    QVERIFY(again.Action("SortBySize_A")->isChecked());
    QVERIFY(!again.Action("Display_Loans_Menu_A")->isChecked());
  }
};

QTEST_MAIN(Main_Window_Test)
#include "main_window_test.moc"
