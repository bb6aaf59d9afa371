// SPDX-License-Identifier: GPL-3.0-or-later
// The extension menus of the main window (add-ons, analysers, cover
// designers, macros), the disk properties' AddOns page, the cover export
// and the macro runner, on the real main window offscreen.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <sys/stat.h>

#include "core/extensions/addon_host.h"
#include "core/settings/paths.h"
#include "gui/disks/disk_properties_dialog.h"
#include "gui/extensions/add_ons_page.h"
#include "gui/extensions/extension_commands.h"
#include "gui/extensions/macro_runner.h"
#include "gui/main/main_window.h"
#include "gui/reports/reports_dialog.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"
#include "gui_fixture.h"
#include "modal_script.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;
using tessary::gui::testing::Modal_Script;

namespace fsys = std::filesystem;

namespace {

// Ends with the [Macro] line, so a test appends its commands directly. Used alone it makes a
// script without commands, which is enough for a menu entry.
const char* const kValid_Head = "[Info]\nVer=Tessary Macro Script\nCondition=Always\n[Macro]\n";

void Write_Program(const std::string& path, const std::string& text) {
  // The execute permission set after this is what tells a program from an ordinary file in these
  // tests: a file written with Write_All alone does not get into the designers' menu.
  tessary::testing::Write_All(path, text);
  ::chmod(path.c_str(), 0755);
}

// Waits up to 500 times 10 ms, so about 5 seconds, and keeps events running meanwhile. If the file
// does not come it returns a text no program writes, so the caller's comparison fails and shows
// why.
std::string Wait_For_File(const std::string& path) {
  for (int i = 0; i < 500 && !fsys::exists(path); ++i) QTest::qWait(10);
  return fsys::exists(path) ? tessary::testing::Read_All(path) : "<never written>";
}

// A home of its own for each test, with its user folders for extensions.
struct Home {
  Home() {
    // Has to come before the first Writable_Data_Folder, so that the folders are made under the
    // temporary directory and not in the user's real home. For the same reason each test creates
    // its Home before the catalogue and the window.
    tessary::gui::testing::Use_Own_Home(dir.path());
    for (const char* f : {"Plugins", "CDCovers", "Macros"}) {
      fsys::create_directories(settings::Writable_Data_Folder(f));
    }
  }
  // The callers append a file name directly, so the path has to end with a separator.
  std::string Folder(const char* name) const { return settings::Writable_Data_Folder(name); }
  tessary::testing::Temp_Dir dir;
};

// Opens the real main window and waits until it is active, which the keyboard shortcuts in the
// tests need. Files in the extension folders must be in place before it is built, because its
// menus list what is there then.
struct Window {
  explicit Window(Gui_Catalogue& c) : w(c.context) {
    w.show_start_up_on_first_show = false;
    w.show();
    w.activateWindow();
    active = QTest::qWaitForWindowActive(&w);
    // Stays null if the window has no such child; the first test checks it for all.
    commands = w.findChild<Extension_Commands*>();
  }
  // The item of a list (macros, designers ...) by its index in the list.
  QAction* Item(const char* menu, int index, bool switch_on = false) {
    QMenu* m = w.findChild<QMenu*>(QString::fromLatin1(menu));
    if (m == nullptr) qFatal("no menu %s", menu);
    for (QAction* a : m->actions()) {
      // Menu entries are told apart by properties, not by position. The "Switch on" entries count
      // from 0 on their own, so Item("Add_Ons_MI", 0, true) is the first of those and not the
      // first add-on. Separators and Overview are not counted.
      if (a->property("extension_item").toBool() && !a->isSeparator() &&
          a->property("switch_on").toBool() == switch_on && a->data().toInt() == index) {
        return a;
      }
    }
    // qFatal ends the program, so callers can use the returned action without a null check.
    qFatal("no item %d in %s", index, menu);
  }
  TMainForm_CD w;
  bool active = false;
  Extension_Commands* commands = nullptr;
};

// The captions of a menu's items, separators as "-".
QStringList Captions(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

}  // namespace

class Extensions_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void The_Menus_List_What_The_Folders_Hold() {
    Home home;
    // Numbers below ten get a leading zero, so that sorting by name gives 01 to 10 and not 1, 10,
    // 2.
    for (int i = 1; i <= 10; ++i) {
      tessary::testing::Write_All(home.Folder("Macros") + "Macro " + (i < 10 ? "0" : "") + std::to_string(i) +
                                      ".tsy_macro",
                                  kValid_Head);
    }
    // It has the right ending but not the Ver line of a script, so it must not be listed.
    tessary::testing::Write_All(home.Folder("Macros") + "Not a script.tsy_macro", "[Info]\nVer=1\n");
    // Shown as "Inlay": the menu drops the ending.
    Write_Program(home.Folder("CDCovers") + "Inlay.sh", "#!/bin/sh\n");
    Write_Program(home.Folder("CDCovers") + "Label", "#!/bin/sh\n");
    tessary::testing::Write_All(home.Folder("CDCovers") + "notes.txt", "not a program");
    // Gives a real loadable library another name, described by an .ini of its own, so the add-on
    // "Orvanel" can be loaded.
    fsys::copy_file(tessary::gui::testing::Program_Folder() + "Plugins/disk_notes.so",
                    home.Folder("Plugins") + "orvanel.so");
    tessary::testing::Write_All(home.Folder("Plugins") + "orvanel.ini",
                                "[Plugin_Info]\nTSY_Version=2\nName=Orvanel\nType=AddOn-Orvanel\nPath=orvanel.so\n");
    // Type decides the menu: Base_Receiver goes to the analysers, and no library is needed to be
    // listed there.
    tessary::testing::Write_All(home.Folder("Plugins") + "tables.ini",
                                "[Plugin_Info]\nTSY_Version=2\nName=Tables\nType=Base_Receiver\n");
    Gui_Catalogue c;
    Window win(c);
    QVERIFY(win.commands != nullptr);
    QVERIFY(win.active);

    // Start macro: the scripts in name order (the two shipped ones among
    // them), a separator, Overview.
    QMenu* macros = win.w.findChild<QMenu*>(QStringLiteral("Start_Macro_MI"));
    const QStringList macro_items = Captions(macros);
    // Ten scripts written here and two shipped ones, then the separator and Overview: 14 entries.
    QCOMPARE(macro_items.size(), 12 + 2);
    QCOMPARE(macro_items.front(), QStringLiteral("Find pictures"));
    QCOMPARE(macro_items.at(11), QStringLiteral("Report of this group"));
    QCOMPARE(macro_items.at(12), QStringLiteral("-"));
    QCOMPARE(macro_items.back(), QStringLiteral("Overview"));
    QCOMPARE(win.Item("Start_Macro_MI", 0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+1")));
    QCOMPARE(win.Item("Start_Macro_MI", 8)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+9")));
    // Indexes count from 0 and "Find pictures" comes first, so "Macro 09" is at 9. Indexes 0 to 8
    // have the digits 1 to 9, and from 9 on the letters begin: 9 is A, 11 is C.
    QCOMPARE(win.Item("Start_Macro_MI", 9)->text(), QStringLiteral("Macro 09"));
    QCOMPARE(win.Item("Start_Macro_MI", 9)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    QCOMPARE(win.Item("Start_Macro_MI", 11)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));

    QMenu* utilities = win.w.findChild<QMenu*>(QStringLiteral("Disk_Utilities_MI"));
    QCOMPARE(Captions(utilities), (QStringList{"Inlay", "Label", "-", "Overview"}));
    QCOMPARE(win.Item("Disk_Utilities_MI", 1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));

    QCOMPARE(Captions(win.commands->Add_Ons_Menu()),
             (QStringList{"Orvanel", "Add movie description to ORV "}));
    QVERIFY(win.commands->Add_Ons_Menu()->menuAction()->isVisible());
    // The add-ons menu stands directly before Help in the menu bar.
    QCOMPARE(win.w.menuBar()->actions().indexOf(win.commands->Add_Ons_Menu()->menuAction()) + 1,
             win.w.menuBar()->actions().indexOf(win.w.findChild<QMenu*>(QStringLiteral("Help_MI"))->menuAction()));
    // Tools > Add-ons also offers the shipped example, which is off.
    QMenu* tools = win.w.findChild<QMenu*>(QStringLiteral("Add_Ons_MI"));
    QCOMPARE(Captions(tools), (QStringList{"Orvanel", "-", "Switch on \"Disk notes\"..."}));
    QMenu* analysers = win.w.findChild<QMenu*>(QStringLiteral("External_Analyzers_MI"));
    QCOMPARE(Captions(analysers), QStringList{"Tables"});
    QVERIFY(analysers->isEnabled());

    // Switched on, it joins the lists.
    c.prompter.answers.push_back(Answer::Yes);
    win.Item("Add_Ons_MI", 0, true)->trigger();
    QCOMPARE(Captions(win.commands->Add_Ons_Menu()),
             (QStringList{"Disk notes", "Orvanel", "Add movie description to ORV "}));
    // The choice is kept in the settings under the add-on's name, so it can outlast this window.
    QCOMPARE(c.settings->Ini().Read_String("Add_Ons", "Disk notes"), std::string("1"));
  }

  void Empty_Folders_Leave_The_Menus_With_Their_Overview() {
    Home home;
    // This folder is missing altogether, while Plugins and CDCovers exist but are empty; the menus
    // must cope with both.
    fsys::remove_all(home.Folder("Macros"));
    Gui_Catalogue c;
    // Points to a folder that does not exist, so that the shipped scripts and the example add-on
    // are not found either. Without this the menus would not be empty.
    c.context.program_folder = home.dir.path() + "/no program folder/";
    Window win(c);
    QCOMPARE(Captions(win.w.findChild<QMenu*>(QStringLiteral("Start_Macro_MI"))), QStringList{"Overview"});
    QCOMPARE(Captions(win.w.findChild<QMenu*>(QStringLiteral("Disk_Utilities_MI"))), QStringList{"Overview"});
    QVERIFY(!win.commands->Add_Ons_Menu()->menuAction()->isVisible());
    QVERIFY(!win.w.findChild<QMenu*>(QStringLiteral("Add_Ons_MI"))->isEnabled());
    QVERIFY(!win.w.findChild<QMenu*>(QStringLiteral("External_Analyzers_MI"))->isEnabled());
    QUrl opened;
    // Catches the address instead of starting a browser, and reports success.
    win.commands->open_url = [&](const QUrl& u) {
      opened = u;
      return true;
    };
    win.w.findChild<QAction*>(QStringLiteral("Start_Macro_MI_Overview"))->trigger();
    QCOMPARE(opened.fileName(), QStringLiteral("macros.html"));
    win.w.findChild<QAction*>(QStringLiteral("Disk_Utilities_MI_Overview"))->trigger();
    // Both menus lead to the help pages; for the designers the part after # picks the section.
    QCOMPARE(opened.fragment(), QStringLiteral("cover-designers"));
  }

  void The_AddOns_Page_Shows_The_Metadata_Grid_Or_Asks() {
    Home home;
    Gui_Catalogue c;
    // The name holds artist and album, parted by a slash, and the grid shows them as two rows. The
    // first track's text is its title, "Opening". The second's is merely its length, 2:30, so the
    // grid falls back on the file name, Track02.
    const std::int32_t disk = c.Add_Disk("Some Band / Best Of", c.First_Group(),
                                         {Entry("Track01.cda", 44, false, "Opening", "3:20-00-150-15150"),
                                          Entry("Track02.cda", 44, false, "2:30", "2:30-01-15150-26400")});
    c.dm->Locate_Disk(disk);
    c.dm->CD_T.Edit();
    c.dm->CD_T.FieldByName("Volume_Label").SetString("Audio CD");
    // The key is spelled "Ganre" in the data and comes out as the Genre row; Year is read from the
    // same text, one pair on each line.
    c.dm->CD_T.FieldByName("Descript").SetString("Ganre = Jazz\r\nYear = 1961");
    c.dm->CD_T.Post();
    c.dm->Save_Disks();
    Window win(c);
    // Builds a fresh dialog for each call, loads the disk into it and clicks the button. The cells
    // and the address are returned as values, since the dialog is destroyed at the end.
    auto ask = [&] {
      Disk_Properties_Dialog dialog(c.context, &win.w);
      catalogue::T_Disk_Params p;
      c.dm->Get_Disk_Params(disk, p);
      dialog.Frame()->Show_Params(p);
      Add_Ons_Page* page = dialog.Frame()->Add_Ons();
      QUrl opened;
      page->open_url = [&](const QUrl& u) {
        opened = u;
        return true;
      };
      page->Get_Button()->click();
      QStringList cells;
      for (int r = 0; r < page->Grid()->rowCount(); ++r) {
        cells << page->Grid()->item(r, 0)->text() + QStringLiteral("|") + page->Grid()->item(r, 1)->text();
      }
      return std::pair{cells, opened};
    };
    // No add-on answers: the question, and on Yes the page about add-ons.
    c.prompter.answers.push_back(Answer::Yes);
    auto [cells, opened] = ask();
    QVERIFY(cells.isEmpty());
    QCOMPARE(c.prompter.records.back().prompt.text, std::string(extensions::kNo_Add_On_Question));
    QCOMPARE(opened.fileName(), QStringLiteral("add-ons.html"));

    // With Disk notes switched on and the disk's tracks sent to it.
    extensions::Set_Add_On_Enabled(*c.settings, "Disk notes", true);
    win.commands->Rebuild_Menus();
    QCOMPARE(win.commands->Host().Send_Disk_Media_Metadata(disk), 2);
    // The count must stay the same over the next call: an add-on that answers leaves no reason to
    // ask.
    const std::size_t asked = c.prompter.records.size();
    std::tie(cells, opened) = ask();
    QCOMPARE(c.prompter.records.size(), asked);
    QCOMPARE(cells, (QStringList{"Artist|Some Band", "Album|Best Of", "Year|1961", "Genre|Jazz",
                                 "Media|Audio CD", "Track 1|Opening", "Track 2|Track02"}));
  }

  void Add_Ons_See_The_Tree_Selection_And_Select_In_It() {
    Home home;
    Gui_Catalogue c;
    const std::int32_t music = c.Add_Group("Music");
    const std::int32_t disk = c.Add_Disk("Photos", music, {Entry("A/B/c.jpg", 10)});
    Window win(c);
    Extension_Commands& x = *win.commands;
    QVERIFY(x.Current_Selection().has_value());
    x.Select_Group(music);
    auto s = x.Current_Selection();
    QCOMPARE(s->group, music);
    // -1 stands for "none" here, and below for the folder too.
    QCOMPARE(s->disk, -1);
    x.Select_Disk(disk);
    s = x.Current_Selection();
    QCOMPARE(s->group, music);
    QCOMPARE(s->disk, disk);
    QCOMPARE(s->folder, -1);
    // Two folders down: the folder just below the disk.
    Catalogue_Tree_Model& tree = win.w.Browse()->Tree_Model();
    const QModelIndex disk_node = tree.Disk_Child(tree.Find_Group(music), disk);
    // The model loads children on demand. Without filling the disk first and then A, index(0, 0,
    // ...) would find no row.
    tree.Fill(disk_node);
    const QModelIndex a = tree.index(0, 0, disk_node);
    tree.Fill(a);
    const QModelIndex b = tree.index(0, 0, a);
    QCOMPARE(tree.Text(b), QStringLiteral("B"));
    win.w.Browse()->Select_Node(b);
    s = x.Current_Selection();
    QCOMPARE(s->disk, disk);
    // B is selected, but the id is that of A, the folder directly under the disk.
    QCOMPARE(s->folder, tree.Id(a));
    // The movie description needs a disk in the selection.
    x.Select_Group(music);
    x.Add_Movie_Description();
    QCOMPARE(c.prompter.records.back().prompt.text, std::string("Open the disk first!"));
  }

  void A_Designer_Gets_The_Description_Of_The_Selected_Disk() {
    Home home;
    const std::string record = home.dir.File("designer_arguments");
    // The script writes its arguments one to a line into a temporary file and then renames it. So
    // once the file exists it is complete, and Wait_For_File cannot read half of it.
    Write_Program(home.Folder("CDCovers") + "Inlay",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record + ".tmp\"\nmv \"" + record + ".tmp\" \"" + record +
                      "\"\n");
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Photos [2024]", c.First_Group(), {Entry("a.jpg", 10), Entry("b.txt", 5)});
    Window win(c);
    win.commands->cover_folder = home.dir.File("covers");
    // Nothing selected: nothing written.
    win.w.Browse()->Select_Group(c.First_Group());
    QVERIFY(!win.commands->Export_To_Designer(0));
    QCOMPARE(c.prompter.records.back().prompt.text, std::string("Open the disk first!"));
    // The disk selected in the tree; Ctrl+1 runs the first designer.
    Catalogue_Tree_Model& tree = win.w.Browse()->Tree_Model();
    win.w.Browse()->Select_Node(tree.Disk_Child(tree.Find_Group(c.First_Group()), disk));
    QTest::keyClick(&win.w, Qt::Key_1, Qt::ControlModifier);
    const std::string file = home.dir.File("covers") + "/cd_" + std::to_string(disk) + ".cd_cover_info";
    // One line with the path and nothing more: the designer gets exactly one argument.
    QCOMPARE(Wait_For_File(record), file + "\n");
    const std::string text = tessary::testing::Read_All(file);
    QVERIFY(text.find("Disk_Name=Photos [2024]\r\n") != std::string::npos);
    // One of two files is a picture, 50.00%, with 10 of 15 bytes, 66.67%.
    QVERIFY(text.find("Pictures=1;50.00%;10;66.67%\r\n") != std::string::npos);
  }

  void Find_Pictures_Finds_The_Pictures() {
    Home home;
    Gui_Catalogue c;
    // Four pictures in both disks together: a.jpg, b.PNG, c.gif and, below, cover.jpg. The capital
    // ending counts as well.
    c.Add_Disk("Holiday", c.First_Group(),
               {Entry("Beach/a.jpg", 10), Entry("Beach/b.PNG", 20), Entry("notes.txt", 5), Entry("c.gif", 7)});
    c.Add_Disk("Music", c.First_Group(), {Entry("song.mp3", 100), Entry("cover.jpg", 3)});
    Window win(c);
    auto* search = win.w.findChild<Search_Commands*>();
    // From the search panel too: the macro closes it before it begins.
    win.w.Action("Search_A")->trigger();
    QVERIFY(search->Search_Mode());
    QSignalSpy finished(&win.commands->Runner(), &Macro_Runner::Finished);
    win.Item("Start_Macro_MI", 0)->trigger();
    QVERIFY(finished.wait(5000));
    QVERIFY(search->Search_Mode());
    Search_Panel* panel = search->Panel();
    QVERIFY(panel->findChild<QCheckBox*>(QStringLiteral("FileTypes_1"))->isChecked());
    // The macro is finished once its lines have been carried out; the search it started may still
    // be running.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->Running(), 5000);
    QCOMPARE(panel->Results_Model().Rows(), 4);
  }

  void A_Macro_Waits_For_The_Dialog_Whose_Button_It_Names() {
    Home home;
    // The script's one command names a button that does not exist until the reports dialog opens.
    tessary::testing::Write_All(home.Folder("Macros") + "Close reports.tsy_macro",
                                std::string(kValid_Head) + "Close_B\n");
    Gui_Catalogue c;
    Window win(c);
    Macro_Runner& runner = win.commands->Runner();
    win.Item("Start_Macro_MI", 0)->trigger();
    QCOMPARE(win.Item("Start_Macro_MI", 0)->text(), QStringLiteral("Close reports"));
    // Not there: the macro waits, and the window goes on working.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QTest::qWait(200);
    // A 10 ms timer fires about 20 times in 200 ms. Ten are asked for, which leaves room for a
    // slow machine and still shows that waiting does not block the event loop.
    QVERIFY(ticks >= 10);
    QVERIFY(runner.Running());
    // Still at the first command: it was neither skipped nor counted as done.
    QCOMPARE(runner.Position(), 0);
    // The reports dialog opens: the macro clicks its Close button.
    QSignalSpy finished(&runner, &Macro_Runner::Finished);
    bool closed_by_macro = true;
    QTimer::singleShot(3000, [&] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        closed_by_macro = false;
        d->reject();
      }
    });
    win.w.Action("Report_A")->trigger();
    QVERIFY(closed_by_macro);
    // The signal may have come while the dialog was still open. wait() alone would then wait for a
    // second one, so the count is looked at first.
    QVERIFY(finished.count() == 1 || finished.wait(1000));
    QVERIFY(!runner.Running());
  }

  void Report_Of_This_Group_Creates_The_Preview() {
    Home home;
    Gui_Catalogue c;
    c.Add_Disk("Alpha", c.First_Group(), {Entry("a.txt", 10)});
    c.Add_Disk("Beta", c.First_Group(), {Entry("b.txt", 20)});
    Window win(c);
    win.w.Browse()->Select_Group(c.First_Group());
    QString preview;
    QString page;
    QTimer poll;
    // Triggering the macro may lead into the dialog's modal loop, so a timer looks every 20 ms
    // from inside. It does nothing until the preview has text, then notes text and page and closes
    // the dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<Reports_Dialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || dialog->Preview()->toPlainText().isEmpty()) return;
      preview = dialog->Preview()->toPlainText();
      page = dialog->findChild<QTabWidget*>()->currentWidget()->objectName();
      dialog->reject();
    });
    poll.start(20);
    QTimer::singleShot(5000, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    // Its index among the scripts: after "Find pictures".
    QCOMPARE(win.Item("Start_Macro_MI", 1)->text(), QStringLiteral("Report of this group"));
    win.Item("Start_Macro_MI", 1)->trigger();
    // Longer than the 5 seconds after which the other timer closes the dialog, so a preview that
    // stays empty ends in a failure and not in a hang.
    QTRY_VERIFY_WITH_TIMEOUT(!preview.isEmpty(), 6000);
    QCOMPARE(page, QStringLiteral("Disk_TabSheet"));
    QVERIFY(preview.contains(QStringLiteral("Alpha")));
    QVERIFY(preview.contains(QStringLiteral("Beta")));
  }

  void Run_Starts_Programs_Of_The_Macros_Folder_Only() {
    Home home;
    const std::string macros = home.Folder("Macros");
    const std::string record = home.dir.File("recorded");
    // Puts each argument in brackets, so the record shows where one ends: the quoted words stay
    // together, and $HOME arrives as written because no shell expands it.
    Write_Program(macros + "recorder",
                  "#!/bin/sh\nprintf '[%s]' \"$@\" > \"" + record + ".tmp\"\nmv \"" + record + ".tmp\" \"" + record +
                      "\"\n");
    Write_Program(home.dir.File("outside"), "#!/bin/sh\ntouch \"" + record + ".outside\"\n");
    // The tenth script of the menu: Ctrl+Shift+A.
    for (int i = 1; i <= 9; ++i) {
      tessary::testing::Write_All(macros + "A" + std::to_string(i) + ".tsy_macro", kValid_Head);
    }
    tessary::testing::Write_All(macros + "B run.tsy_macro",
                                std::string(kValid_Head) + "#Run=recorder one \"two words\" $HOME\n");
    tessary::testing::Write_All(macros + "C escape.tsy_macro", std::string(kValid_Head) +
                                                                   "#Run=../../outside\nSearch_A\n");
    Gui_Catalogue c;
    Window win(c);
    QCOMPARE(win.Item("Start_Macro_MI", 9)->text(), QStringLiteral("B run"));
    QSignalSpy finished(&win.commands->Runner(), &Macro_Runner::Finished);
    QTest::keyClick(&win.w, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(finished.wait(3000));
    // Finished tells that the macro has ended, not that the program it started has, so the file is
    // waited for separately.
    QCOMPARE(Wait_For_File(record), std::string("[one][two words][$HOME]"));

    win.Item("Start_Macro_MI", 10)->trigger();
    QVERIFY(finished.wait(3000));
    QVERIFY(!win.commands->Runner().Running());
    // Leaves a program started by mistake the time to write its file; checking at once would prove
    // little.
    QTest::qWait(100);
    QVERIFY(!fsys::exists(record + ".outside"));
    // The next line did not run: the search panel stayed closed.
    QVERIFY(!win.w.findChild<Search_Commands*>()->Search_Mode());
    const std::string log = tessary::testing::Read_All(c.context.log_path);
    QVERIFY2(log.find("macro \"C escape\": #Run=../../outside refused") != std::string::npos, log.c_str());
  }

  void Scripts_That_Are_No_Scripts_Any_More_Or_Wait_For_Search_Run_Nothing() {
    Home home;
    const std::string macros = home.Folder("Macros");
    tessary::testing::Write_All(macros + "Later broken.tsy_macro", std::string(kValid_Head) + "Search_A\n");
    tessary::testing::Write_All(macros + "Search only.tsy_macro",
                                "[Info]\nVer=Tessary Macro Script\nCondition=Search\n[Macro]\nSearch_A\n");
    Gui_Catalogue c;
    Window win(c);
    // In name order: Find pictures 0, Later broken 1, Report of this group 2, Search only 3.
    QCOMPARE(win.Item("Start_Macro_MI", 3)->text(), QStringLiteral("Search only"));
    // The script asks for search mode, which is off, so its Search_A must not run.
    win.Item("Start_Macro_MI", 3)->trigger();
    // The menu already lists the script when its content is overwritten, so the content has to be
    // read and checked again at the start of the run.
    tessary::testing::Write_All(macros + "Later broken.tsy_macro", "\x01\x02 not INI at all");
    win.Item("Start_Macro_MI", 1)->trigger();
    QTest::qWait(100);
    QVERIFY(!win.commands->Runner().Running());
    QVERIFY(!win.w.findChild<Search_Commands*>()->Search_Mode());
    // The refusal leaves a line in the log.
    QVERIFY(tessary::testing::Read_All(c.context.log_path).find("is no longer a macro script") != std::string::npos);
  }
};

QTEST_MAIN(Extensions_Test)
#include "extensions_test.moc"
