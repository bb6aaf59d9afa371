// SPDX-License-Identifier: GPL-3.0-or-later
// The archive and exchange windows: "Save to archive" and "Open from
// archive" through the main window (the tree rebuilt from the restored
// catalogue, a damaged archive refused with the catalogue kept), the
// exchange dialog's export and import pages between two catalogues (its
// questions in message boxes, a folder it cannot trust refused), and which
// disks and group the main window hands it.

#include "gui/exchange/exchange_commands.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "core/exchange/exchange.h"
#include "core/platform/database_lock.h"
#include "gui/browse/catalogue_tree_model.h"
#include "gui/exchange/exchange_dialog.h"
#include "gui/main/main_window.h"
#include "gui/support/qt_prompter.h"
#include "gui_fixture.h"
#include "modal_script.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;
using tessary::gui::testing::Modal_Script;

namespace {

// Picks the message keys of one kind of record ("info", "warning", "error" or "yes_no") in the
// order they were shown. The records pile up until a test clears them, so later checks either
// clear first or look at back().
std::vector<std::string> Keys(const tessary::testing::Scripted_Prompter& p, const char* kind) {
  std::vector<std::string> keys;
  for (const auto& r : p.records) {
    if (r.kind == kind) keys.push_back(r.prompt.key);
  }
  return keys;
}

QStringList Items(const QListWidget& list) {
  QStringList items;
  for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
  return items;
}

// The disk names under the tree's first group.
QStringList Tree_Disks(TMainForm_CD& w, std::int32_t group) {
  // Reads the rows the model holds at that moment and builds nothing, so the result shows whether
  // the tree was rebuilt. Subgroups would be listed too; the group the tests pass has none.
  Catalogue_Tree_Model& tree = w.Browse()->Tree_Model();
  const QModelIndex node = tree.Find_Group(group);
  QStringList names;
  for (int r = 0; r < tree.rowCount(node); ++r) names << tree.index(r, 0, node).data().toString();
  return names;
}

}  // namespace

class Exchange_Commands_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void Open_From_Archive_Restores_And_Rebuilds_The_Tree() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    c.Add_Disk("Alpha", g, {{"docs/a.txt", 10}});
    // The context keeps a plain pointer to the lock, so the lock is declared before the window and
    // outlives it.
    platform::Database_Lock lock;
    std::string error;
    QVERIFY2(lock.Acquire(c.db, error), error.c_str());
    c.context.lock = &lock;
    TMainForm_CD w(c.context);
    // Has to be set before show(), since the flag governs what the first show does.
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* commands = w.findChild<Exchange_Commands*>();
    QVERIFY(commands != nullptr);
    QVERIFY(w.Action("Pack_To_Arc_A")->isEnabled());
    QVERIFY(w.Action("Extract_From_Arc_A")->isEnabled());

    const std::string tsa = c.dir.File("backup.tsa");
    QString proposal;
    // Takes the place of the file chooser. It keeps the proposed name for the check below and
    // hands the same path to both saving and opening, so the second command reads what the first
    // wrote.
    commands->choose_archive = [&](bool, const QString& p) {
      proposal = p;
      return QString::fromStdString(tsa);
    };
    w.Action("Pack_To_Arc_A")->trigger();
    // The proposal ends in a date written as yyyy_MM_dd; either the fixed day or today passes.
    QVERIFY(proposal.endsWith(QStringLiteral("2026_12_15.tsa")) ||
            proposal.endsWith(QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")) +
                              QStringLiteral(".tsa")));
    QCOMPARE(Keys(c.prompter, "info"), std::vector<std::string>{"msg_Archive_Created_Success"});
    QVERIFY(std::filesystem::exists(tsa));

    // Added after the archive was written, so the archive holds one disk and the catalogue two. A
    // restore must make Beta disappear.
    c.Add_Disk("Beta", g);
    // Add_Disk works on the catalogue behind the window's back, so the tree has to be built again
    // before it can show Beta.
    w.Browse()->Build_Tree(g);
    QCOMPARE(Tree_Disks(w, g), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // No: nothing happens.
    c.prompter.answers = {Answer::No};
    w.Action("Extract_From_Arc_A")->trigger();
    QCOMPARE(c.dm->CD_T.RecordCount(), 2u);

    c.prompter.answers = {Answer::Yes};
    w.Action("Extract_From_Arc_A")->trigger();
    // The list still begins with the message of the earlier save, so the newest entry is the one
    // to compare.
    QCOMPARE(Keys(c.prompter, "info").back(), std::string("msg_Open_Archive_Success"));
    QCOMPARE(c.dm->CD_T.RecordCount(), 1u);
    // No Build_Tree call stands between the restore and this check: the command itself has to
    // bring the tree up to date.
    QCOMPARE(Tree_Disks(w, g), QStringList{QStringLiteral("Alpha")});
    // Opening the catalogue again shows that the restore reached the files and not just the tables
    // in memory.
    c.Reopen();
    QCOMPARE(c.dm->CD_T.RecordCount(), 1u);
  }

  void A_Damaged_Archive_Is_Refused_And_The_Catalogue_Kept() {
    Gui_Catalogue c;
    c.Add_Disk("Alpha", c.First_Group());
    platform::Database_Lock lock;
    std::string error;
    QVERIFY(lock.Acquire(c.db, error));
    c.context.lock = &lock;
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    auto* commands = w.findChild<Exchange_Commands*>();
    const std::string bad = c.dir.File("bad.tsa");
    tessary::testing::Write_All(bad, "not an archive");
    commands->choose_archive = [&](bool, const QString&) { return QString::fromStdString(bad); };
    // The user agrees to the restore, so the refusal comes from the file's content and not from
    // the answer.
    c.prompter.answers = {Answer::Yes};
    w.Action("Extract_From_Arc_A")->trigger();
    QCOMPARE(Keys(c.prompter, "warning"), std::vector<std::string>{"err_BAD_Archive"});
    // The warning has to be the last thing shown and to name the file by its full path.
    QVERIFY(c.prompter.records.back().prompt.text.find(bad) != std::string::npos);
    QCOMPARE(c.dm->CD_T.RecordCount(), 1u);
    // The count is taken before and after reopening: neither the open tables nor the files may
    // have lost the disk.
    c.Reopen();
    QCOMPARE(c.dm->CD_T.RecordCount(), 1u);
  }

  // A catalogue, or an archive's catalogue, in which check finds problems
  // is archived or restored only after the user says yes, told what they are.
  void Problems_Check_Finds_Are_Asked_About_Before_Archiving_Or_Restoring() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t alpha = c.Add_Disk("Alpha", g, {{"docs/a.txt", 10}});
    platform::Database_Lock lock;
    std::string error;
    QVERIFY2(lock.Acquire(c.db, error), error.c_str());
    c.context.lock = &lock;
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    auto* commands = w.findChild<Exchange_Commands*>();
    const std::string tsa = c.dir.File("damaged.tsa");
    commands->choose_archive = [&](bool, const QString&) { return QString::fromStdString(tsa); };
    // A disk's files are listed in files_<id>.dat, so disk 1 has files_1.dat. The name is needed
    // here to damage that one file.
    const std::string listing = c.db + "files_" + std::to_string(alpha) + ".dat";
    const std::string whole = tessary::testing::Read_All(listing);
    // Cuts off the last five bytes and keeps the whole text for mending it later. The listing must
    // be longer than that: for a shorter one the unsigned size() - 5 would wrap round and nothing
    // would be cut.
    tessary::testing::Write_All(listing, whole.substr(0, whole.size() - 5));

    c.prompter.answers = {Answer::No};
    w.Action("Pack_To_Arc_A")->trigger();
    QCOMPARE(Keys(c.prompter, "yes_no"), std::vector<std::string>{"archive_problems"});
    QVERIFY(c.prompter.records[0].prompt.text.find("files_" + std::to_string(alpha) + ".dat") !=
            std::string::npos);
    // Pressing Enter without reading must not archive a damaged catalogue, so the question may not
    // default to yes.
    QVERIFY(!c.prompter.records[0].prompt.default_yes);
    // After No there is neither an archive nor a message of success.
    QVERIFY(!std::filesystem::exists(tsa));
    QCOMPARE(Keys(c.prompter, "info"), std::vector<std::string>{});

    // Cleared so that the checks below see what the second attempt alone has shown.
    c.prompter.records.clear();
    c.prompter.answers = {Answer::Yes};
    w.Action("Pack_To_Arc_A")->trigger();
    QCOMPARE(Keys(c.prompter, "info"), std::vector<std::string>{"msg_Archive_Created_Success"});
    QVERIFY(std::filesystem::exists(tsa));

    // The catalogue mended, the damaged archive is not restored over it.
    tessary::testing::Write_All(listing, whole);
    c.prompter.records.clear();
    // Yes goes to the question whether to open the archive at all, No to the one about its
    // problems. The answers are used in the order the questions come.
    c.prompter.answers = {Answer::Yes, Answer::No};
    w.Action("Extract_From_Arc_A")->trigger();
    QCOMPARE(Keys(c.prompter, "yes_no"),
             (std::vector<std::string>{"msg_Confirm_Open_Archive", "restore_problems"}));
    QCOMPARE(Keys(c.prompter, "warning"), std::vector<std::string>{"err_BAD_Archive"});
    // The archive was made from the cut listing, so a restore that had written even this one file
    // would show as a difference.
    QCOMPARE(tessary::testing::Read_All(listing), whole);
    c.Reopen();
    QCOMPARE(c.dm->CD_T.RecordCount(), 1u);
  }

  void Exchange_Dialog_Exports_And_Imports_Between_Two_Catalogues() {
    Gui_Catalogue work;
    const std::int32_t alpha = work.Add_Disk("Alpha", work.First_Group(), {{"a.txt", 5}});
    work.Add_Disk("Beta", work.First_Group());
    const std::string folder = work.dir.File("exchange");
    std::filesystem::create_directories(folder);
    {
      // The catalogue also holds Beta. That the list shows Alpha alone proves that the dialog
      // takes its disks from the argument and not from the catalogue.
      TExchange dialog(work.context, TExchange::Page::Export, {alpha}, 0, nullptr);
      QVERIFY(dialog.Pages()->isTabEnabled(0));
      QVERIFY(!dialog.Pages()->isTabEnabled(1));
      QCOMPARE(Items(*dialog.Export_List()), QStringList{QStringLiteral("Alpha")});
      // A folder that does not exist: an error, the focus on the path.
      dialog.show();
      // The focus check below needs a window that is really on screen.
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      // First a path that does not exist, then in the same dialog a good one: a failed export must
      // leave the dialog usable.
      dialog.Path_Edit()->setText(QString::fromStdString(work.dir.File("nowhere")));
      dialog.Do_Export();
      QCOMPARE(Keys(work.prompter, "error"), std::vector<std::string>{"msg_Wrong_Path"});
      QVERIFY(dialog.Path_Edit()->hasFocus());
      dialog.Path_Edit()->setText(QString::fromStdString(folder));
      dialog.Do_Export();
      QCOMPARE(Keys(work.prompter, "info"), std::vector<std::string>{"msg_Disks_Exported"});
      dialog.reject();
    }
    QVERIFY(std::filesystem::exists(folder + "/ecd.dat"));
    // The setting holds the folder that worked, not "nowhere".
    QCOMPARE(QString::fromStdString(work.settings->Get_String(settings::Key::Exchange_Path)),
             QString::fromStdString(folder));

    Gui_Catalogue home;
    const std::int32_t target = home.Add_Group("Imported");
    // Stored before the dialog is built, because the test expects the new dialog to have filled
    // its path field from it.
    home.settings->Set_String(settings::Key::Exchange_Path, folder);
    TExchange dialog(home.context, TExchange::Page::Import, {}, target, nullptr);
    QVERIFY(!dialog.Pages()->isTabEnabled(0));
    QCOMPARE(dialog.Path_Edit()->text(), QString::fromStdString(folder));
    dialog.Show_List();
    QCOMPARE(Items(*dialog.Result_List()), QStringList{QStringLiteral("Alpha new disk")});
    // The import then happens a minute later by this catalogue's clock. Listing the same folder
    // again afterwards calls its copy "older than existing" instead of "new disk".
    home.clock.Advance_Ms(60'000);
    dialog.Do_Import();
    QVERIFY(dialog.Imported());
    QCOMPARE(Keys(home.prompter, "info"), std::vector<std::string>{"msg_Disk_Imported"});
    // The message names the target group, which is called "Imported" here.
    QVERIFY(home.prompter.records.back().prompt.text.find("Imported") != std::string::npos);
    dialog.Show_List();
    // One entry and not two: showing the list again replaces the earlier lines.
    QCOMPARE(Items(*dialog.Result_List()),
             QStringList{QStringLiteral("Alpha older than existing")});
    home.Reopen();
    QCOMPARE(home.dm->CD_T.RecordCount(), 1u);
  }

  void Exchange_Dialog_Asks_In_Message_Boxes_And_Refuses_A_Folder_It_Cannot_Trust() {
    Gui_Catalogue other, work;
    const std::int32_t theirs = other.Add_Disk("Theirs", other.First_Group(), {{"t.txt", 3}});
    const std::int32_t ours = work.Add_Disk("Ours", work.First_Group(), {{"ours.txt", 4}});
    // Both catalogues number their first disk alike, so both would write files_1.dat into the
    // shared folder. The whole test rests on that clash.
    QCOMPARE(theirs, ours);
    const std::string folder = work.dir.File("exchange");
    std::filesystem::create_directories(folder);
    // Exports without a dialog, so that the folder already holds another catalogue's disk when the
    // dialog gets to it.
    QVERIFY(exchange::Export_Disks(*other.dm, folder, {theirs}));
    const std::string their_files = tessary::testing::Read_All(folder + "/files_1.dat");

    // The catalogue asks with message boxes, from the export's worker, as
    // in the program.
    Qt_Prompter boxes;
    catalogue::TDM dm(work.db, *work.messages, boxes, platform::Real_File_System(), work.clock);
    QCOMPARE(dm.Open_Catalogue(), catalogue::Open_Status::Opened);
    catalogue::Listing_Cache cache(dm);
    // The dialog reaches the catalogue through the context, so both pointers are exchanged before
    // it is built. The cache was made from the new dm and has to go with it.
    work.context.dm = &dm;
    work.context.cache = &cache;
    {
      TExchange dialog(work.context, TExchange::Page::Export, {ours}, 0, nullptr);
      dialog.Path_Edit()->setText(QString::fromStdString(folder));
      QString question;
      bool default_no = false;
      Modal_Script script;
      // Each step answers the box its key names. The boxes are modal, so Do_Export cannot go on
      // until the step has clicked a button.
      script.Then("msg_Overwrite", [](QWidget& w) {
        static_cast<QMessageBox&>(w).button(QMessageBox::Yes)->click();
      });
      script.Then("exchange_replace_other_disks", [&](QWidget& w) {
        auto& box = static_cast<QMessageBox&>(w);
        question = box.text();
        // Text and default button are copied out now, because the box is gone once the export has
        // ended.
        default_no = box.defaultButton() == box.button(QMessageBox::No);
        box.button(QMessageBox::No)->click();
      });
      script.Run([&] { dialog.Do_Export(); });
      // All the steps were used, so both questions did appear; otherwise the text checked next
      // would be empty.
      QCOMPARE(script.Done(), script.Steps());
      QVERIFY2(question.contains(QStringLiteral("\"Theirs\" (disk 1)")), qPrintable(question));
      QVERIFY(default_no);
      QCOMPARE(tessary::testing::Read_All(folder + "/files_1.dat"), their_files);
      QVERIFY(Keys(work.prompter, "info").empty());
    }

    // A folder whose export stopped part-way: the list and the import say
    // so in an error box, and nothing is imported.
    std::filesystem::rename(folder + "/ecd.sum", folder + "/ecd.pending");
    std::filesystem::remove(folder + "/ecd.dat");
    Gui_Catalogue home;
    TExchange dialog(home.context, TExchange::Page::Import, {}, home.First_Group(), nullptr);
    dialog.Path_Edit()->setText(QString::fromStdString(folder));
    dialog.Show_List();
    dialog.Do_Import();
    // One error from Show_List and one from Do_Import: the import checks the folder itself and
    // does not rely on the list.
    QCOMPARE(Keys(home.prompter, "error"), (std::vector<std::string>{"cap_Error", "cap_Error"}));
    for (const auto& r : home.prompter.records) {
      QVERIFY2(r.prompt.text.find("stopped part-way") != std::string::npos, r.prompt.text.c_str());
    }
    QVERIFY(!dialog.Imported());
    QCOMPARE(dialog.Result_List()->count(), 0);
    home.Reopen();
    QCOMPARE(home.dm->CD_T.RecordCount(), 0u);
  }

  void Main_Window_Hands_The_Selected_Disks_And_Group_To_The_Dialog() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t sub = c.Add_Group("Sub", g);
    const std::int32_t alpha = c.Add_Disk("Alpha", sub);
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* commands = w.findChild<Exchange_Commands*>();
    w.Browse()->Select_Group(sub);
    // With a group selected there is no disk to export, but there is a place to import to.
    QVERIFY(!w.Action("Export_To_Exchange_A")->isEnabled());
    QVERIFY(w.Action("Import_From_Exchange_A")->isEnabled());

    std::vector<QString> seen;
    // Takes the place of showing the dialog. It gets the finished dialog and notes its page and
    // its export list, so no modal loop has to be ended.
    commands->run_dialog = [&](TExchange& dialog) {
      seen.push_back(dialog.Pages()->currentWidget()->objectName());
      seen.push_back(Items(*dialog.Export_List()).join(QLatin1Char(',')));
    };
    w.Action("Import_From_Exchange_A")->trigger();
    QCOMPARE(commands->Selected_Group(), sub);

    const QModelIndex disk =
        w.Browse()->Tree_Model().Disk_Child(w.Browse()->Tree_Model().Find_Group(sub), alpha);
    w.Browse()->Select_Node(disk);
    QCOMPARE(commands->Selected_Disks(), std::vector<std::int32_t>{alpha});
    QVERIFY(w.Action("Export_To_Exchange_A")->isEnabled());
    w.Action("Export_To_Exchange_A")->trigger();
    // Two entries for each dialog, import first. Its export list is empty, and joining no names
    // gives a string equal to QString().
    QCOMPARE(seen,
             (std::vector<QString>{QStringLiteral("Import_TabSheet"), QString(),
                                   QStringLiteral("Export_TabSheet"), QStringLiteral("Alpha")}));
  }
};

QTEST_MAIN(Exchange_Commands_Test)
#include "exchange_commands_test.moc"
