// SPDX-License-Identifier: GPL-3.0-or-later
// Operations on a catalogued disk's real files: copying from disks that are
// folders of this machine (found by the serial their file system gives
// them) one disk after the other with the drive dialog, overwrite answers
// asked from the copying thread, a cancelled copy, opening with the
// desktop's application, and "View from storage" without a viewer.

#include "gui/shell/shell_commands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>

#include "core/catalogue/dm.h"
#include "core/platform/volumes.h"
#include "gui/main/main_window.h"
#include "gui/search/result_list_model.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "gui/shell/copy_progress_dialog.h"
#include "gui/shell/drive_dialog.h"
#include "gui_fixture.h"
#include "modal_script.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;
using tessary::gui::testing::Modal_Script;
using tessary::testing::Read_All;
using tessary::testing::Write_All;
namespace fs = std::filesystem;

namespace {

// Runs Shell_Commands through a main window on a throwaway catalogue, with disks that are plain
// folders. Shell_Bench writes each disk's files, catalogues them and then stores the serial read
// from the folder, which the drive dialog uses to tell a right folder from a wrong one. Tests
// replace hooks such as choose_folder, ask_overwrite and open_url with lambdas that share locals
// of the test. Dialog handlers must be queued in a Modal_Script before Run, because the call under
// test returns only after its dialogs have closed. Tests that depend on the folder's serial are
// skipped where none can be read.
void Click(QWidget& w, const char* name) {
  auto* b = w.findChild<QPushButton*>(QString::fromLatin1(name));
  QVERIFY2(b != nullptr, name);
  QTest::mouseClick(b, Qt::LeftButton);
}

// A catalogued disk read from a folder of this machine: its root and the
// serial the platform gives that folder.
struct Folder_Disk {
  std::int32_t id = 0;
  std::string root;
};

// Member order matters: c is declared before window, so the window is destroyed first, while the
// catalogue behind c.context still exists. shell is a child object of the window and is deleted
// with it, so a test that replaces the window must look shell up again.
struct Shell_Bench {
  Shell_Bench() {
    window = std::make_unique<TMainForm_CD>(c.context);
    window->show_start_up_on_first_show = false;
    window->Browse()->Build_Tree();
    shell = window->findChild<Shell_Commands*>(QStringLiteral("Shell_Commands"));
    target = c.dir.File("target");
    // Made up front because Target_Names iterates this folder, and the iterator throws when its
    // start folder does not exist.
    fs::create_directories(target);
  }
  // A disk whose catalogued entries also exist under `root` on this machine.
  Folder_Disk Add_Folder_Disk(const std::string& name,
                              const std::vector<std::pair<std::string, std::string>>& files) {
    Folder_Disk d;
    d.root = c.dir.File("disks/" + name);
    std::vector<Entry> entries;
    for (const auto& [path, contents] : files) {
      // Also creates the root itself: for disk One, "Docs/a.txt" makes disks/One/Docs. A disk
      // given no files would have no folder on the machine.
      fs::create_directories(fs::path(d.root + "/" + path).parent_path());
      Write_All(d.root + "/" + path, contents);
      // The catalogued size is the length really written, so the catalogue and the file agree.
      entries.emplace_back(path, static_cast<std::int64_t>(contents.size()));
    }
    d.id = c.Add_Disk(name, c.First_Group(), entries);
    // Read after the files are written, since the root exists only from then on.
    const std::optional<platform::Volume_Info> info =
        platform::Real_Volumes().Read_Volume_Info(d.root);
    // The disk stays catalogued, just without the folder's serial. The tests notice this by
    // reading the volume information again and skipping themselves.
    if (!info) return d;
    // Edit works on the table's current row, so the table must stand on this disk before its
    // serial is changed.
    if (!c.dm->Locate_Disk(d.id)) return d;
    c.dm->CD_T.Edit();
    // The field takes a signed 32-bit number. A serial such as 0x80000001 is therefore stored as
    // -2147483647, with the same bits.
    c.dm->CD_T.FieldByName("CD_SN").SetInteger(static_cast<std::int32_t>(info->serial));
    c.dm->CD_T.Post();
    return d;
  }
  // The catalogued item of `path` on disk `d`.
  Selected_Item Item(const Folder_Disk& d, const std::string& path, bool folder = false) {
    catalogue::TDm_Disk* l = c.cache->Get_Listing(d.id).get();
    // Takes the last part of the path: "Docs/a.txt" gives "a.txt". Without a slash, rfind returns
    // npos, and npos + 1 wraps to 0, so "one.txt" is kept whole.
    const std::string name = path.substr(path.rfind('/') + 1);
    Selected_Item item;
    item.Disk_ID = d.id;
    item.Is_Folder = folder;
    item.Name = name;
    // Folders and files sit in separate tables with their own column numbers, so the flag has to
    // switch the table and both columns together.
    const catalogue::MemTable& t = folder ? l->Folders_T : l->Files_T;
    const int name_column = folder ? l->fo.Folder_Name : l->fi.Name;
    const int id_column = folder ? l->fo.ID : l->fi.ID;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      // Only the bare name is compared and a later match replaces an earlier one, so names must be
      // unique within a test disk. Without a match Item_ID keeps its default.
      if (t.Text(name_column, r) == name)
        item.Item_ID = static_cast<std::int32_t>(t.Int(id_column, r));
    }
    return item;
  }
  // Lists folders as well as files, relative to the target, so a stray empty folder or partial
  // file would show up in a comparison.
  std::vector<std::string> Target_Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
      names.push_back(fs::relative(e.path(), target).string());
    }
    // Directory iteration has no defined order; sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  Gui_Catalogue c;
  std::unique_ptr<TMainForm_CD> window;
  Shell_Commands* shell = nullptr;
  std::string target;
};

}  // namespace

// Qt Test runs each private slot as one test function. Each slot builds its own Shell_Bench, so no
// catalogue, window or setting carries over between them.
class Shell_Commands_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void Three_Disks_Are_Asked_For_In_Turn_And_A_Skipped_One_Is_Not_Copied() {
    Shell_Bench b;
    const Folder_Disk one = b.Add_Folder_Disk("One", {{"one.txt", "1"}, {"Docs/a.txt", "aaa"}});
    const Folder_Disk two = b.Add_Folder_Disk("Two", {{"two.txt", "2"}});
    const Folder_Disk three = b.Add_Folder_Disk("Three", {{"three.txt", "3"}});
    if (!platform::Real_Volumes().Read_Volume_Info(one.root))
      QSKIP("no volume information for folders here");
    // The file system's serial is the same for all three; the folders' own
    // serials differ.
    catalogue::T_Disk_Params p1, p2;
    QVERIFY(b.c.dm->Get_Disk_Params(one.id, p1) && b.c.dm->Get_Disk_Params(two.id, p2));
    // If the serials were equal, Two's folder would pass for disk One and the refusal checked
    // below could not happen.
    QVERIFY(p1.CD_SN != p2.CD_SN);
    // The folders the user picks with "Folder...", in turn.
    QStringList picks{QString::fromStdString(two.root), QString::fromStdString(one.root),
                      QString::fromStdString(three.root)};
    // Each press of the folder button uses up one entry: Two's root (refused) and One's root in
    // the first dialog, Three's root in the last. The skipped dialog takes none, so three entries
    // are enough; takeFirst must not meet an empty list.
    b.shell->choose_folder = [&](const QString&, const QString&) { return picks.takeFirst(); };
    auto pick = [](QWidget& w) {
      QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("Drive_Folder_B")),
                        Qt::LeftButton);
    };
    QStringList counters;
    Modal_Script script;
    script.Then("Select_Drive", [&](QWidget& w) {
      auto& d = static_cast<Drive_Dialog&>(w);
      counters << w.findChild<QLabel*>(QStringLiteral("Disk_Counter_L"))->text();
      // Another disk's folder is refused; the dialog stays open.
      pick(w);
      Click(w, "Ok_B");
      QVERIFY(d.isVisible());
      QCOMPARE(d.Status(), QStringLiteral("Need another disk"));
      pick(w);
      Click(w, "Ok_B");
    });
    // Skips disk Two without choosing a folder, which leaves Three's root as the next pick.
    script.Then("Select_Drive", [&](QWidget& w) {
      counters << w.findChild<QLabel*>(QStringLiteral("Disk_Counter_L"))->text();
      Click(w, "Skip_Disk_B");
    });
    script.Then("Select_Drive", [&](QWidget& w) {
      counters << w.findChild<QLabel*>(QStringLiteral("Disk_Counter_L"))->text();
      pick(w);
      Click(w, "Ok_B");
    });
    bool whole = false;
    // Copy_Items blocks while its dialogs are open, so it has to run inside the script that
    // answers them.
    script.Run([&] {
      // "Docs" is passed as a folder item; its file a.txt is not named here and must come along
      // with it.
      whole = b.shell->Copy_Items({b.Item(one, "one.txt"), b.Item(one, "Docs", true),
                                   b.Item(two, "two.txt"), b.Item(three, "three.txt")},
                                  b.target);
    });
    QCOMPARE(script.Done(), std::size_t{3});
    // Skipping a disk on request still counts as a whole copy.
    QVERIFY(whole);
    QCOMPARE(counters, (QStringList{" disk: 1 of 3", " disk: 2 of 3", " disk: 3 of 3"}));
    // Byte order puts the capital "Docs" before the lower-case names. The absence of two.txt shows
    // that the skipped disk was left out.
    QCOMPARE(b.Target_Names(),
             (std::vector<std::string>{"Docs", "Docs/a.txt", "one.txt", "three.txt"}));
    QCOMPARE(Read_All(b.target + "/Docs/a.txt"), std::string("aaa"));
    QCOMPARE(b.c.settings->Get_String(settings::Key::Last_Copy_To), b.target);
  }

  // "Copy to desktop" on a desktop whose folder was never made: it is made.
  void A_Missing_Target_Folder_Is_Made() {
    Shell_Bench b;
    const Folder_Disk one = b.Add_Folder_Disk("One", {{"one.txt", "1"}});
    if (!platform::Real_Volumes().Read_Volume_Info(one.root))
      QSKIP("no volume information for folders here");
    const std::string desktop = b.c.dir.File("home/Desktop");
    // Neither home nor Desktop exists yet, so the copy has to make more than one folder level.
    QVERIFY(!fs::exists(desktop));
    b.shell->choose_folder = [&](const QString&, const QString&) { return QString::fromStdString(one.root); };
    bool reported = false;
    b.shell->show_report = [&](const shell::Copy_Report&) { reported = true; };
    Modal_Script script;
    script.Then("Select_Drive", [&](QWidget& w) {
      QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("Drive_Folder_B")), Qt::LeftButton);
      Click(w, "Ok_B");
    });
    bool whole = false;
    script.Run([&] { whole = b.shell->Copy_Items({b.Item(one, "one.txt")}, desktop); });
    // Checked before the result, so that a copy that failed with a report is seen as such first.
    QVERIFY(!reported);
    QVERIFY(whole);
    QCOMPARE(Read_All(desktop + "/one.txt"), std::string("1"));
  }

  void Search_Results_Are_Collected_Ordered_By_Disk() {
    Shell_Bench b;
    // Added in this order, the disks' ids are ascending; the results of
    // the later disk come first in name order.
    const std::int32_t first = b.c.Add_Disk("First", b.c.First_Group(), {{"zeta.txt", 1}});
    const std::int32_t second = b.c.Add_Disk("Second", b.c.First_Group(), {{"alpha.txt", 1}});
    const std::int32_t third = b.c.Add_Disk("Third", b.c.First_Group(), {{"beta.txt", 1}});
    // The bench's window built its tree before these disks were added, so a new one is made. The
    // old window is deleted by the assignment, and shell is stale until it is looked up in the new
    // window.
    b.window = std::make_unique<TMainForm_CD>(b.c.context);
    b.window->Browse()->Build_Tree();
    b.shell = b.window->findChild<Shell_Commands*>(QStringLiteral("Shell_Commands"));
    // Triggered before the panel is asked for, so that the window is in search mode when
    // Search_Mode_Panel is compared.
    b.window->Action("Search_A")->trigger();
    Search_Panel* panel =
        b.window->findChild<Search_Commands*>(QStringLiteral("Search_Commands"))->Panel();
    QVERIFY(b.shell->Search_Mode_Panel() == panel);
    panel->Conditions().Name_Box()->setEditText(QStringLiteral("*"));
    QVERIFY(panel->Start());
    panel->Wait_For_Run();
    // Handles events still queued for this thread after the run has ended, before the model's rows
    // are counted.
    QCoreApplication::processEvents();
    QCOMPARE(panel->Results_Model().Rows(), 3);
    panel->Results_View()->selectAll();
    std::vector<std::pair<std::int32_t, std::string>> got;
    for (const Selected_Item& i : b.shell->Collect_Selection()) got.emplace_back(i.Disk_ID, i.Name);
    // By name the order would be alpha, beta, zeta, which is second, third, first. The expected
    // order follows the disk ids instead, so each disk is needed only once while copying.
    QCOMPARE(got, (std::vector<std::pair<std::int32_t, std::string>>{
                      {first, "zeta.txt"}, {second, "alpha.txt"}, {third, "beta.txt"}}));
    // Copying is offered exactly when the focused result is not a disk row.
    QVERIFY(b.window->Action("Copy_To_A")->isEnabled() ==
            !panel->Results_Model().Row(panel->Focused_Row()).Is_Disk());
  }

  void Overwrite_Is_Asked_On_This_Thread_And_Cancel_Leaves_No_Partial_File() {
    Shell_Bench b;
    // 6 << 20 is 6,291,456 bytes, large enough that a cancel can take effect with most of the file
    // still to copy.
    const std::string big(6 << 20, 'x');
    const Folder_Disk disk = b.Add_Folder_Disk("Big", {{"big.bin", big}, {"small.txt", "s"}});
    if (!platform::Real_Volumes().Read_Volume_Info(disk.root))
      QSKIP("no volume information for folders here");
    b.shell->choose_folder = [&](const QString&, const QString&) {
      return QString::fromStdString(disk.root);
    };
    // A file already at the destination is what makes the copy ask.
    Write_All(b.target + "/big.bin", "older copy");
    std::vector<std::string> asked;
    bool on_gui_thread = false;
    // The question comes while the copy waits; Cancel is pressed before
    // the answer goes back, so the copy stops in the first piece of the file.
    Copy_Progress_Dialog* progress = nullptr;
    // Keeps the dialog's address so that ask_overwrite can press its Cancel button; it must be set
    // before the first question arrives.
    b.shell->on_progress = [&](Copy_Progress_Dialog& d) { progress = &d; };
    // The answer is still Overwrite, so only the cancel can be the reason why the old file
    // survives.
    b.shell->ask_overwrite = [&](const std::string& path) {
      asked.push_back(path);
      on_gui_thread = QThread::currentThread() == qApp->thread();
      QTest::mouseClick(progress->Cancel_Button(), Qt::LeftButton);
      return shell::Overwrite_Answer::Overwrite;
    };
    std::vector<shell::Copy_Error> reported;
    b.shell->show_report = [&](const shell::Copy_Report& r) { reported = r.errors; };
    Modal_Script script;
    script.Then("Select_Drive", [](QWidget& w) {
      QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("Drive_Folder_B")),
                        Qt::LeftButton);
      Click(w, "Ok_B");
    });
    // Starts as true, so the false checked below can only come from Copy_Items.
    bool whole = true;
    script.Run([&] {
      whole = b.shell->Copy_Items({b.Item(disk, "big.bin"), b.Item(disk, "small.txt")}, b.target);
    });
    QVERIFY(!whole);
    // One question only: small.txt has no older copy in the target, and the cancel ends the run
    // before it.
    QCOMPARE(asked, std::vector<std::string>{b.target + "/big.bin"});
    QVERIFY(on_gui_thread);
    // The old contents must survive the cancelled overwrite, and the listing after it shows
    // neither a leftover temporary file nor small.txt.
    QCOMPARE(Read_All(b.target + "/big.bin"), std::string("older copy"));
    QCOMPARE(b.Target_Names(), std::vector<std::string>{"big.bin"});
    // A cancel by the user is not listed as a copy error.
    QVERIFY(reported.empty());
  }

  void Execute_Opens_Items_From_The_Folder_That_Carries_The_Disk_Serial() {
    Shell_Bench b;
    const Folder_Disk disk = b.Add_Folder_Disk("Docs", {{"Letters/a.txt", "a"}});
    if (!platform::Real_Volumes().Read_Volume_Info(disk.root))
      QSKIP("no volume information for folders here");
    QList<QUrl> opened;
    b.shell->open_url = [&](const QUrl& url) {
      opened << url;
      return true;
    };
    b.shell->choose_folder = [&](const QString&, const QString&) {
      return QString::fromStdString(disk.root);
    };
    Browse_Panel* browse = b.window->Browse();
    browse->Build_Tree();
    // The disk's node must be selected first, as that fills the list in which the "Letters" row is
    // then found.
    browse->Select_Node(browse->Tree_Model().Disk_Child(
        browse->Tree_Model().Find_Group(b.c.First_Group()), disk.id));
    browse->List_View()->setCurrentIndex(
        browse->List_Model().index(browse->List_Model().Find_Row("Letters"), 0));
    QVERIFY(b.window->Action("Execute_A")->isEnabled());
    // First the drive-only dialog: no drive carries the folder's serial.
    Modal_Script script;
    script.Then("Select_Drive", [](QWidget& w) {
      QVERIFY(!w.findChild<QWidget*>(QStringLiteral("Target_E"))->isVisible());
      QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("Drive_Folder_B")),
                        Qt::LeftButton);
      Click(w, "Ok_B");
    });
    // One dialog is expected here. The later trigger runs without a script, so it has to succeed
    // without asking.
    script.Run([&] { b.window->Action("Execute_A")->trigger(); });
    QCOMPARE(script.Done(), std::size_t{1});
    const QUrl letters = QUrl::fromLocalFile(QString::fromStdString(disk.root + "/Letters"));
    QCOMPARE(opened, QList<QUrl>{letters});
    // The second time the disk is found where it was.
    b.window->Action("Execute_A")->trigger();
    QCOMPARE(opened, (QList<QUrl>{letters, letters}));
  }

  void View_From_Storage_Without_A_Viewer_Opens_The_Options_On_Its_Viewers_Page() {
    Shell_Bench b;
    const std::int32_t disk = b.c.Add_Disk("Box", b.c.First_Group(), {{"notes.txt", 5}});
    {
      catalogue::TDm_Disk* l = b.c.cache->Get_Listing(disk).get();
      // The body is added between opening and closing the store, and its number is then put in row
      // 0, the disk's single file. Saving the listing makes the link last.
      l->Bodies.Open_For_Writing(b.c.dm->Listing_File("fs_", disk));
      const std::int32_t n =
          l->Bodies.Add_Body_Bytes("hello", catalogue::body_store::kKind_Converter_Text, "");
      l->Bodies.Close_Writing();
      l->Files_T.Put_Int(l->fi.Id_in_FS, 0, n);
      b.c.cache->Save_Listing(disk);
    }
    int started = 0;
    // Counts the calls and returns true for each, so started stays 0 only if no program was
    // launched.
    b.shell->start_program = [&](const QString&, const QStringList&) { return ++started > 0; };
    Browse_Panel* browse = b.window->Browse();
    browse->Build_Tree();
    browse->Select_Node(
        browse->Tree_Model().Disk_Child(browse->Tree_Model().Find_Group(b.c.First_Group()), disk));
    browse->List_View()->setCurrentIndex(
        browse->List_Model().index(browse->List_Model().Find_Row("notes.txt"), 0));
    QVERIFY(b.window->Action("View_FileBody_A")->isEnabled());
    Modal_Script script;
    QString page;
    script.Then("Options", [&](QWidget& w) {
      auto* pages = w.findChild<QTabWidget*>(QStringLiteral("Options_PC"));
      page = pages->currentWidget()->objectName();
      // Cancelling leaves the viewer setting as it was, so the viewer used further down is the one
      // this test sets.
      Click(w, "Cancel_B");
    });
    script.Run([&] { b.window->Action("View_FileBody_A")->trigger(); });
    QCOMPARE(script.Done(), std::size_t{1});
    QVERIFY(page.contains(QStringLiteral("External")));
    QCOMPARE(started, 0);
    // With a viewer set, it is started with the written file.
    b.c.settings->Set_String(settings::Key::External_Vewer_TXT, "/usr/bin/viewer");
    QStringList arguments;
    b.shell->start_program = [&](const QString& program, const QStringList& args) {
      arguments = QStringList{program} + args;
      return true;
    };
    b.window->Action("View_FileBody_A")->trigger();
    // The program itself plus one argument, the path of the file written for it.
    QCOMPARE(arguments.size(), 2);
    QCOMPARE(arguments[0], QStringLiteral("/usr/bin/viewer"));
    QVERIFY(arguments[1].endsWith(QStringLiteral("/notes.txt")));
    // The viewer gets the stored body, "hello"; the disk has no real file that it could have been
    // read from.
    QCOMPARE(QString::fromStdString(Read_All(arguments[1].toStdString())), QStringLiteral("hello"));
  }
};

// Supplies main with a QApplication. The moc output is included below because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(Shell_Commands_Test)
#include "shell_commands_test.moc"
