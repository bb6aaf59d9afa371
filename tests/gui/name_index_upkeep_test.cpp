// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the name indexes current in the desktop program: stale, missing
// and damaged indexes rebuilt by background steps, searches afterwards
// finding what reading the listings finds, and the turns of the user's jobs
// and the background steps on the catalogue.

#include "gui/search/name_index_upkeep.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QLabel>

#include "core/search/index_upkeep.h"
#include "core/search/name_index.h"
#include "core/search/name_summary.h"
#include "gui/browse/browse_panel.h"
#include "gui/main/main_window.h"
#include "gui/search/result_list_model.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "gui/support/application.h"
#include "gui/support/worker.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;

namespace {

using State = search::Name_Index_State;

State State_Of(Gui_Catalogue& c, std::int32_t disk) {
  return search::Check_Name_Index(*c.dm, disk);
}

// Flips a byte in the middle of a file.
void Damage(const std::string& path) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(0, std::ios::end);
  const auto middle = static_cast<std::streamoff>(f.tellg()) / 2;
  f.seekg(middle);
  char byte = 0;
  f.get(byte);
  f.seekp(middle);
  f.put(static_cast<char>(byte ^ 0x5A));
}

QStringList Sorted_Names(Search_Panel& panel) {
  QStringList out;
  for (int r = 0; r < panel.Results_Model().Rows(); ++r) out << panel.Results_Model().Name(r);
  out.sort();
  return out;
}

}  // namespace

class Name_Index_Upkeep_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void Stale_Missing_And_Damaged_Indexes_Are_Rebuilt() {
    Gui_Catalogue c;
    const std::int32_t stale =
        c.Add_Disk("Stale", c.First_Group(), {Entry("song.mp3", 1), Entry("A/report.txt", 2)});
    const std::int32_t missing = c.Add_Disk("Missing", c.First_Group(), {Entry("Report.pdf", 3)});
    const std::int32_t damaged =
        c.Add_Disk("Damaged", c.First_Group(), {Entry("old report.doc", 4), Entry("x.bin", 5)});
    const std::int32_t current = c.Add_Disk("Current", c.First_Group(), {Entry("reports.zip", 6)});
    // Last in the pass, so that the step after its rebuild is the summary's.
    const std::int32_t last = c.Add_Disk("Last", c.First_Group(), {Entry("notes.txt", 8)});
    for (const std::int32_t d : {stale, damaged, current})
      QVERIFY(search::Rebuild_Name_Index(*c.dm, d));
    // The listing of "Stale" gets a file after its index was built.
    {
      catalogue::TDm_Disk* l = c.cache->Get_Listing(stale).get();
      QVERIFY(l != nullptr);
      const std::size_t r = l->Append_File_Row(0);
      l->Files_T.Put_Text(l->fi.Name, r, "new report.odt");
      l->Files_T.Put_Int(l->fi.Size, r, 7);
      l->Files_T.Put_Int(l->fi.File_Date, r, c.clock.Now());
      l->Files_T.Put_Int(l->fi.UF, r, 0);
      l->Order_Rows_For_Saving();
      c.cache->Save_Listing(stale);
      c.cache->Release_Listing(stale);
    }
    Damage(search::Name_Index_File(*c.dm, damaged));
    QCOMPARE(State_Of(c, stale), State::Stale);
    QCOMPARE(State_Of(c, missing), State::Missing);
    QCOMPARE(State_Of(c, damaged), State::Damaged);
    QCOMPARE(State_Of(c, current), State::Current);

    // A rebuild told to stop before it writes leaves the index as it was.
    std::atomic<bool> stop{true};
    QVERIFY(!search::Rebuild_Name_Index(*c.dm, missing, &stop));
    QCOMPARE(State_Of(c, missing), State::Missing);

    Name_Index_Upkeep upkeep(c.context);
    QSignalSpy notes(&upkeep, &Name_Index_Upkeep::Note_Changed);
    upkeep.Schedule(0);
    QTRY_VERIFY_WITH_TIMEOUT(!upkeep.Busy(), 20000);
    for (const std::int32_t d : {stale, missing, damaged, current, last})
      QCOMPARE(State_Of(c, d), State::Current);
    QCOMPARE(upkeep.Rebuilt_Count(), 4);
    QStringList noted;
    for (const QList<QVariant>& n : notes) noted << n.at(0).toString();
    QCOMPARE(noted, QStringList({"Stale", "Missing", "Damaged", "Last", ""}));
    // Then the catalogue's name summary, over the five disks.
    QCOMPARE(upkeep.Summary_Built_Count(), 1);
    QCOMPARE(search::Check_Name_Summary(*c.dm), search::Name_Summary_State::Current);
    QCOMPARE(search::Name_Summary::Load(*c.dm)->Disks().size(), std::size_t{5});
    // A second pass finds nothing to do.
    upkeep.Schedule(0);
    QTRY_VERIFY_WITH_TIMEOUT(!upkeep.Busy(), 20000);
    QCOMPARE(upkeep.Rebuilt_Count(), 4);
    QCOMPARE(upkeep.Summary_Built_Count(), 1);

    // The search through the new indexes finds what reading the listings
    // finds, the file added to "Stale" included.
    Search_Panel panel(c.context);
    panel.Conditions().Name_Box()->setEditText(QStringLiteral("report"));
    QVERIFY(panel.Start());
    panel.Wait_For_Run();
    QCOMPARE(Sorted_Names(panel), QStringList({"Report.pdf", "new report.odt", "old report.doc",
                                               "report.txt", "reports.zip"}));
  }

  // The window brings the indexes up to date by itself once the catalogue
  // is open, and names the disk in the status bar meanwhile.
  void The_Window_Keeps_The_Indexes() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Holiday", c.First_Group(), {Entry("beach.jpg", 1)});
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.Browse()->Build_Tree();
    auto* commands = w.findChild<Search_Commands*>(QStringLiteral("Search_Commands"));
    QVERIFY(commands != nullptr && commands->Index_Upkeep() != nullptr);
    auto* note = w.findChild<QLabel*>(QStringLiteral("Name_Index_Note_L"));
    QVERIFY(note != nullptr);
    QStringList shown;
    connect(commands->Index_Upkeep(), &Name_Index_Upkeep::Note_Changed, note,
            [&] { shown << (note->isHidden() ? QString() : note->text()); });
    QCOMPARE(State_Of(c, disk), State::Missing);
    QTRY_COMPARE_WITH_TIMEOUT(State_Of(c, disk), State::Current, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!commands->Index_Upkeep()->Busy(), 20000);
    QCOMPARE(shown, QStringList({"Updating the search index: Holiday", ""}));
  }

  // A user's job goes first: a background step does not start while one
  // runs or waits, and a job started during a step runs once it has ended.
  // The upkeep's pass waits for the job too.
  void User_Jobs_Go_First() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Disk", c.First_Group(), {Entry("a.txt", 1)});
    Core_Turns& turns = Core_Turns::Instance();
    std::atomic<bool> release_step{false}, release_job{false}, job_ran{false};
    std::atomic<int> step_nice{-100};
    Worker step([&](Progress&) {
      // Background steps run niced, so they never take the processor from
      // the user's own work.
      step_nice.store(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
      while (!release_step.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QVERIFY(step.Start_Background());
    QSignalSpy ended(&turns, &Core_Turns::User_Jobs_Ended);
    Worker job([&](Progress&) {
      job_ran.store(true);
      while (!release_job.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    job.Start();
    QVERIFY(turns.User_Jobs());
    Worker other_step([](Progress&) {});
    QVERIFY(!other_step.Start_Background());
    QTest::qWait(50);
    QVERIFY(!job_ran.load());
    release_step.store(true);
    QTRY_VERIFY(job_ran.load());
    QVERIFY2(step_nice.load() >= 10, qPrintable(QString::number(step_nice.load())));

    // The pass asked for while the job holds the catalogue waits for it.
    Name_Index_Upkeep upkeep(c.context);
    upkeep.Schedule(0);
    QTest::qWait(100);
    QCOMPARE(State_Of(c, disk), State::Missing);
    release_job.store(true);
    QTRY_COMPARE(ended.count(), 1);
    QVERIFY(!turns.User_Jobs());
    QTRY_COMPARE_WITH_TIMEOUT(State_Of(c, disk), State::Current, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!upkeep.Busy(), 20000);
  }
};

int main(int argc, char** argv) {
  tessary::testing::Temp_Dir home;
  tessary::gui::testing::Use_Own_Home(home.path());
  Application app(argc, argv);
  Name_Index_Upkeep_Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "name_index_upkeep_test.moc"
