// SPDX-License-Identifier: GPL-3.0-or-later
// The search in the main window: the mode switch (F3, Alt+F3), "Go to"
// back into the tree, the window's commands waiting while a search runs, the
// prefill commands, the saved-query commands, the histories after the options
// dialog, and the look-up of a catalogued item on the computer.

#include "gui/search/search_commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "core/catalogue/groups.h"
#include "core/platform/file_crc32.h"
#include "core/search/saved_query.h"
#include "gui/browse/browse_panel.h"
#include "gui/main/main_window.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_on_computer_dialog.h"
#include "gui/search/search_panel.h"
#include "gui/support/application.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;
using tessary::testing::Temp_Dir;
using tessary::testing::Write_All;

namespace {

struct Window {
  explicit Window(Gui_Catalogue& c) : w(c.context) {
    w.show_start_up_on_first_show = false;
    w.Browse()->Build_Tree();
    commands = w.findChild<Search_Commands*>(QStringLiteral("Search_Commands"));
    if (commands == nullptr) qFatal("no search commands");
    panel = commands->Panel();
  }
  TMainForm_CD w;
  Search_Commands* commands = nullptr;
  Search_Panel* panel = nullptr;
};

QStringList Names(Search_Panel& panel) {
  QStringList out;
  for (int r = 0; r < panel.Results_Model().Rows(); ++r) out << panel.Results_Model().Name(r);
  return out;
}

bool Search(Search_Panel& panel, const QString& name) {
  panel.Conditions().Name_Box()->setEditText(name);
  if (!panel.Start()) return false;
  panel.Wait_For_Run();
  return true;
}

// Focuses the browse list's row with this name.
bool Focus_Browse_Row(Browse_Panel& browse, const QString& name) {
  File_List_Model& list = browse.List_Model();
  for (int r = 0; r < list.Rows(); ++r) {
    if (QString::fromStdString(std::string(list.Name(r))) != name) continue;
    browse.Details()->selectionModel()->setCurrentIndex(
        list.index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
  }
  return false;
}

}  // namespace

class Search_Commands_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void F3_And_Alt_F3_Switch_To_The_Search_Panel() {
    Gui_Catalogue c;
    const std::int32_t music = c.Add_Group("Music");
    c.Add_Disk("Live", music, {Entry("a.mp3", 1)});
    Window x(c);
    auto* panels = qobject_cast<QStackedWidget*>(x.w.centralWidget());
    QVERIFY(panels != nullptr);
    QCOMPARE(panels->currentWidget(), x.w.Browse());
    QAction* search = x.w.Action("Search_A");
    QVERIFY(search->isEnabled());
    search->trigger();
    QCOMPARE(panels->currentWidget(), x.panel);
    QVERIFY(search->isChecked());
    QVERIFY(!x.w.Action("Files_Large_A")->isEnabled());  // the list's look means nothing here
    QVERIFY(!x.w.Action("Quick_Info_Toggle_A")->isEnabled());
    search->trigger();
    QCOMPARE(panels->currentWidget(), x.w.Browse());
    QVERIFY(x.w.Action("Files_Large_A")->isEnabled());

    // Alt+F3 with a group in the tree: the group is the scope.
    x.w.Browse()->Select_Group(music);
    x.w.Action("Search_in_Selected_A")->trigger();
    QCOMPARE(panels->currentWidget(), x.panel);
    QCOMPARE(x.panel->Conditions().Scope().Kind, search::kScope_Group);
    QCOMPARE(x.panel->Conditions().Scope().ID, music);
    QCOMPARE(x.w.findChild<QLineEdit*>(QStringLiteral("Look_In_E"))->text(),
             QStringLiteral("Music"));
    // F3 twice: the scope goes back to all groups.
    search->trigger();
    search->trigger();
    QCOMPARE(x.panel->Conditions().Scope().Kind, search::kScope_All);
  }

  void Go_To_Lands_On_The_Row_Of_A_Disk_Placed_In_Two_Groups() {
    Gui_Catalogue c;
    const std::int32_t home = c.Add_Group("Home");
    const std::int32_t other = c.Add_Group("Other");
    const std::int32_t disk =
        c.Add_Disk("Shared", home,
                   {Entry("root.txt", 1), Entry("Sub/other.txt", 2), Entry("Sub/target.txt", 3)});
    QVERIFY(catalogue::Add_To_Group(*c.dm, disk, other));
    Window x(c);
    x.commands->Set_Search_Mode(true);
    QVERIFY(Search(*x.panel, QStringLiteral("target")));
    QCOMPARE(Names(*x.panel), QStringList{"target.txt"});
    x.panel->Select_Row(0);
    QVERIFY(x.panel->Go_To());
    QVERIFY(!x.commands->Search_Mode());
    QVERIFY(!x.w.Action("Search_A")->isChecked());
    Browse_Panel& browse = *x.w.Browse();
    QCOMPARE(browse.Current_Disk(), disk);
    const int row = browse.Focused_Row();
    QVERIFY(row >= 0);
    QCOMPARE(QString::fromStdString(std::string(browse.List_Model().Name(row))),
             QStringLiteral("target.txt"));
    // The folder node is under the disk's home group, not its second place.
    Catalogue_Tree_Model& tree = browse.Tree_Model();
    const QModelIndex node = browse.Current_Node();
    QCOMPARE(tree.Kind(node), Node_Kind::Folder);
    QCOMPARE(tree.Text(node), QStringLiteral("Sub"));
    QCOMPARE(tree.Group_Of(node.parent()), home);
    QVERIFY(x.w.Status_Label()->text() == browse.Status_Text());

    // A disk result leads to the disk's root.
    x.commands->Set_Search_Mode(true);
    x.panel->findChild<QCheckBox*>(QStringLiteral("Include_Disks_CB"))->click();
    QVERIFY(Search(*x.panel, QString()));
    x.panel->Select_Row(0);
    QVERIFY(x.panel->Go_To());
    QCOMPARE(browse.Current_Folder(), 0);
    QCOMPARE(browse.Current_Disk(), disk);
  }

  void The_Window_Waits_While_A_Search_Runs() {
    Gui_Catalogue c;
    c.Add_Disk("One", c.First_Group(), {Entry("a.txt", 1)});
    Window x(c);
    x.commands->Set_Search_Mode(true);
    x.panel->Conditions().Name_Box()->setEditText(QStringLiteral("*"));
    QVERIFY(x.panel->Start());
    // The end of the run is queued for this thread: it is still running.
    QVERIFY(!x.w.Action("Add_Group_A")->isEnabled());
    QVERIFY(!x.w.Action("Options_A")->isEnabled());
    QVERIFY(!x.w.menuBar()->isEnabled());
    QVERIFY(x.w.Action("Search_A")->isEnabled());
    x.panel->Wait_For_Run();
    QVERIFY(x.w.Action("Add_Group_A")->isEnabled());
    QVERIFY(x.w.menuBar()->isEnabled());
    QVERIFY(x.w.Action("Crop_Same_Items_A")->isEnabled());
    QVERIFY(x.w.Action("Remove_Selected_A")->isEnabled());  // row 0 is focused
    // Leaving the panel while a search runs stops it first.
    QVERIFY(x.panel->Start());
    x.w.Action("Search_A")->trigger();
    QVERIFY(!x.panel->Running());
    QVERIFY(x.w.Action("Add_Group_A")->isEnabled());
  }

  void Prefill_From_The_Browse_List_And_From_A_File() {
    Gui_Catalogue c;
    const std::int32_t disk =
        c.Add_Disk("Disk", c.First_Group(), {Entry("Empty", 0, true), Entry("song.mp3", 4096)});
    Window x(c);
    Browse_Panel& browse = *x.w.Browse();
    browse.Go_To_Path(c.cache->Get_Listing(disk).get()->Folder_Path(0), "song.mp3");
    // An empty folder: "=" 0 bytes, the folder's day at both ends.
    QVERIFY(Focus_Browse_Row(browse, QStringLiteral("Empty")));
    x.w.Action("Search_Selected_File_In_Catalog_A")->trigger();
    QVERIFY(x.commands->Search_Mode());
    search::Search_Panel_State s = x.panel->Conditions().Read_State();
    QCOMPARE(s.file_name, std::string("\"Empty\""));
    QVERIFY(s.include_folders && !s.include_files);
    QVERIFY(s.size_check);
    QCOMPARE(s.size_condition, 1);
    QCOMPARE(s.size_unit, 0);
    QCOMPARE(s.size_value, 0);
    QVERIFY(s.specify_date && s.date_min_check && s.date_max_check);
    QCOMPARE(s.date_min, Ordinal_From_Civil(2026, 12, 15));
    QCOMPARE(x.panel->findChild<QLineEdit*>(QStringLiteral("File_Size_E"))->text(),
             QStringLiteral("0"));
    QCOMPARE(
        x.panel->findChild<QComboBox*>(QStringLiteral("File_Size_Measure_Combo"))->currentText(),
        QStringLiteral("B"));
    // The prefilled search finds the folder.
    QVERIFY(x.panel->Start());
    x.panel->Wait_For_Run();
    QCOMPARE(Names(*x.panel), QStringList{"Empty"});

    // "Search file in catalog": a file picked on the computer.
    Temp_Dir dir;
    Write_All(dir.File("song.mp3"), std::string(4096, 's'));
    QVERIFY(std::system(("touch -d '2026-12-15 08:00' " + dir.File("song.mp3")).c_str()) == 0);
    x.commands->pick_file_to_find = [&](QWidget*) {
      return std::optional<QString>(QString::fromStdString(dir.File("song.mp3")));
    };
    x.w.Action("Search_File_In_Catalog_A")->trigger();
    s = x.panel->Conditions().Read_State();
    QCOMPARE(s.file_name, std::string("\"song.mp3\""));
    QVERIFY(s.include_files && !s.include_folders);
    QCOMPARE(s.size_value, 4096);
    QVERIFY(x.panel->Start());
    x.panel->Wait_For_Run();
    QCOMPARE(Names(*x.panel), QStringList{"song.mp3"});
  }

  void Search_On_Computer_Takes_The_Focused_Row() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Disk", c.First_Group(), {Entry("song.mp3", 4096)});
    // The catalogued CRC-32 of the file.
    catalogue::TDm_Disk* l = c.cache->Get_Listing(disk).get();
    l->Files_T.Put_Int(l->fi.CRC32, 0, 0x1234ABCD);
    Window x(c);
    std::vector<search::Locate_Item> asked;
    x.commands->search_on_computer = [&](const search::Locate_Item& item) {
      asked.push_back(item);
    };
    Browse_Panel& browse = *x.w.Browse();
    browse.Go_To_Path(l->Folder_Path(0), "song.mp3");
    x.w.Action("Search_Selected_File_On_Computer_A")->trigger();
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked[0].name, std::string("song.mp3"));
    QCOMPARE(asked[0].size, 4096);
    QVERIFY(asked[0].crc32 && *asked[0].crc32 == 0x1234ABCDu);
    // From the results: a result carries no CRC-32.
    x.commands->Set_Search_Mode(true);
    QVERIFY(Search(*x.panel, QStringLiteral("song")));
    x.w.Action("Search_Selected_File_On_Computer_A")->trigger();
    QCOMPARE(asked.size(), std::size_t{2});
    QCOMPARE(asked[1].name, std::string("song.mp3"));
    QVERIFY(!asked[1].crc32);
  }

  void Query_Commands_And_Histories_After_The_Options_Dialog() {
    Gui_Catalogue c;
    Window x(c);
    const std::string file = c.dir.File("mine.tsy_sq");
    x.commands->Set_Search_Mode(true);
    x.panel->Conditions().Name_Box()->setEditText(QStringLiteral("*.iso"));
    x.commands->pick_query_to_save = [&](QWidget*, const QString& folder) {
      // Offered in the queries folder; the extension is added.
      if (!folder.endsWith(QStringLiteral("Search Queries/")))
        qFatal("queries folder: %s", qPrintable(folder));
      return std::optional<QString>(QString::fromStdString(c.dir.File("mine")));
    };
    x.w.Action("Save_Search_Query_A")->trigger();
    QVERIFY(std::filesystem::exists(file));
    x.panel->Conditions().Clear();
    x.commands->Set_Search_Mode(false);
    x.commands->pick_query_to_load = [&](QWidget*, const QString&) {
      return std::optional<QString>(QString::fromStdString(file));
    };
    x.w.Action("Load_Search_Query_A")->trigger();
    QVERIFY(x.commands->Search_Mode());
    QCOMPARE(x.panel->Conditions().Name_Box()->currentText(), QStringLiteral("*.iso"));

    // A start puts the text into its history (and the settings file); the
    // options dialog's "Delete search history" empties the settings section,
    // and the panel reloads its lists when the dialog closes.
    QVERIFY(Search(*x.panel, QStringLiteral("*.iso")));
    QCOMPARE(x.panel->Conditions().Name_Box()->count(), 1);
    c.settings->Clear_Search_History();
    QTimer::singleShot(0, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    x.w.Action("Options_A")->trigger();
    QCOMPARE(x.panel->Conditions().Name_Box()->count(), 0);
    // The text in the box stays until the next start puts it back.
    QCOMPARE(x.panel->Conditions().Name_Box()->currentText(), QStringLiteral("*.iso"));
  }

  void Search_On_Computer_Finds_Nested_Folders_Sizes_And_Checks_Crcs() {
    Gui_Catalogue c;
    Temp_Dir dir;
    std::filesystem::create_directories(dir.File("a/Photos/x/photos"));
    std::filesystem::create_directories(dir.File("b"));
    Write_All(dir.File("a/notes.txt"), "catalogued");
    Write_All(dir.File("b/NOTES.txt"), "Catalogued");
    Write_All(dir.File("b/other.txt"), "catalogued");
    Write_All(dir.File("notes.txt"), "longer than the catalogued one");
    const std::uint32_t crc = platform::Crc32("catalogued");

    // A folder: found at any depth, a hit nested in a hit first.
    {
      Search_On_Computer_Dialog d(c.context, search::Locate_Item_Of_Row("photos", 0, 0, true, 0));
      QVERIFY(!d.Compare_Size_Box()->isEnabled());
      QVERIFY(!d.findChild<QPushButton*>(QStringLiteral("Check_CRC_B"))->isEnabled());
      d.Path_Box()->setText(QString::fromStdString(dir.path()));
      d.Compare();
      d.Wait();
      QCOMPARE(d.Hits(), (QStringList{QString::fromStdString(dir.File("a/Photos/x/photos")),
                                      QString::fromStdString(dir.File("a/Photos"))}));
    }
    // A file: by name, then by name and size; its CRC-32 checked.
    Search_On_Computer_Dialog d(c.context,
                                search::Locate_Item_Of_Row("notes.txt", 10, 0, false, crc));
    QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("File_CRC32_E"))->text(),
             QString::asprintf("%08X", static_cast<unsigned>(crc)));
    QVERIFY(d.Compare_Size_Box()->isChecked());
    d.Path_Box()->setText(QString::fromStdString(dir.path()));
    d.Compare_Size_Box()->setChecked(false);
    d.Compare();
    d.Wait();
    QCOMPARE(d.Hits().size(), 3);
    d.Compare_Size_Box()->setChecked(true);
    d.Compare();
    d.Wait();
    QStringList hits = d.Hits();
    hits.sort();
    QCOMPARE(hits, (QStringList{QString::fromStdString(dir.File("a/notes.txt")),
                                QString::fromStdString(dir.File("b/NOTES.txt"))}));
    QVERIFY(d.findChild<QPushButton*>(QStringLiteral("Check_CRC_B"))->isEnabled());
    for (int i = 0; i < d.Results()->count(); ++i) {
      d.Results()->setCurrentRow(i);
      d.Check_Crc();
    }
    std::vector<std::string> kinds;
    for (const auto& r : c.prompter.records) kinds.push_back(r.kind + " " + r.prompt.key);
    std::sort(kinds.begin(), kinds.end());
    QCOMPARE(kinds, (std::vector<std::string>{"info msg_File_checked_corresponding",
                                              "warning msg_File_checked_NOT_equal"}));
    // Open and copy act on the chosen line.
    QStringList explored;
    d.explore = [&](const QString& folder) { explored << folder; };
    d.Results()->setCurrentRow(1);
    d.Open_In_File_Manager();
    QCOMPARE(explored, QStringList{QFileInfo(d.Results()->item(1)->text()).absolutePath()});
    d.Copy_To_Clipboard();
    QCOMPARE(QApplication::clipboard()->text(), d.Results()->item(1)->text());
    // A line whose file is gone: nothing is checked, nothing is said.
    std::filesystem::remove(d.Results()->item(1)->text().toStdString());
    c.prompter.records.clear();
    d.Check_Crc();
    QVERIFY(c.prompter.records.empty());
    // The path box is remembered when the dialog closes.
    d.accept();
    QCOMPARE(c.settings->Get_String(settings::Key::Last_Search_onHard), dir.path());
  }

  void Search_On_Computer_Ignores_An_Empty_Or_Missing_Folder() {
    Gui_Catalogue c;
    Search_On_Computer_Dialog d(c.context, search::Locate_Item_Of_Row("a", 1, 0, false, 0));
    d.Path_Box()->setText(QString());
    d.Compare();
    QVERIFY(!d.Comparing());
    d.Path_Box()->setText(QStringLiteral("/no/such/folder/here"));
    d.Compare();
    QVERIFY(!d.Comparing());
    QVERIFY(c.prompter.records.empty());
    // Nothing to act on: the commands do nothing.
    d.Open_In_File_Manager();
    d.Check_Crc();
    QVERIFY(c.prompter.records.empty());
  }
};

int main(int argc, char** argv) {
  // The suite's own home: nothing is written into the user's folders.
  tessary::testing::Temp_Dir home;
  tessary::gui::testing::Use_Own_Home(home.path());
  Application app(argc, argv);
  Search_Commands_Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "search_commands_test.moc"
