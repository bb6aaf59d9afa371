// SPDX-License-Identifier: GPL-3.0-or-later
// The search panel's run on the worker thread: its batches together are
// what the engine finds on the GUI thread, in the same order, and the end
// comes after the last of them; a stop, even one before the run has
// started, ends it early with what was found kept; a second run on the same
// engine finds the same again; a job deleted while it runs sends nothing
// more.

#include "gui/search/search_job.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "core/search/engine.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Three disks of 1,500 files each, in a few folders.
void Fill(Gui_Catalogue& c) {
  for (int d = 0; d < 3; ++d) {
    std::vector<Entry> entries;
    for (int f = 0; f < 1500; ++f)
      entries.emplace_back("F" + std::to_string(f % 7) + "/file" + std::to_string(f) + ".txt", f);
    c.Add_Disk("Disk " + std::to_string(d), c.First_Group(), entries);
  }
}

search::T_Search_Params Files(const std::string& name) {
  search::T_Search_Params p;
  p.File_Name = name;
  return p;
}

std::vector<std::string> Names_Of(const search::Found_Page& page) {
  std::vector<std::string> out;
  for (std::int32_t r = 0; r < page.Count; ++r) out.push_back(page.Found_Item(r).Path() + page.Found_Item(r).Name);
  return out;
}

// What a job delivered: its batches appended in turn as the panel appends
// them, whether every batch came before the end, how many came with room,
// and how often the end came.
struct Delivered {
  search::Found_Page page;
  int batches = 0;
  int with_room = 0;
  int finished = 0;
  bool batch_after_end = false;
};

void Watch(Search_Job& job, Delivered& d) {
  QObject::connect(&job, &Search_Job::Batch, &job,
                   [&d](const std::shared_ptr<search::Found_Page>& rows,
                        const std::shared_ptr<search::Found_Page>& room, const QString&) {
                     if (d.finished > 0) d.batch_after_end = true;
                     ++d.batches;
                     if (!room) {
                       d.page.Append(std::move(*rows));
                       return;
                     }
                     ++d.with_room;
                     d.page.Append(std::move(*rows), *room);
                   });
  QObject::connect(&job, &Search_Job::Finished, &job, [&d] { ++d.finished; });
}

}  // namespace

class Search_Job_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void The_Batches_Are_What_The_Engine_Finds_And_The_End_Comes_Last() {
    Gui_Catalogue c;
    Fill(c);
    search::Search_Engine engine(*c.dm, *c.cache, c.clock);
    search::Search_Events quiet;
    engine.Search_Catalogue(Files("*1*"), {}, quiet);
    const std::vector<std::string> expected = Names_Of(engine.Pages().Current());
    QVERIFY(expected.size() > 1000);

    // Twice on the same engine: the second run finds the same again.
    for (int run = 0; run < 2; ++run) {
      engine.Pages().Current().Clear();
      Delivered d;
      Search_Job job(engine, Files("*1*"), {}, d.page, search::Found_Page{}, true);
      Watch(job, d);
      job.Start();
      job.Wait();
      QCOMPARE(d.finished, 1);
      QVERIFY(d.batches >= 1);
      QVERIFY(!d.batch_after_end);
      // The last batch brought the room the page needed at its final size.
      QVERIFY(d.page.Items.capacity() - d.page.Items.size() <= d.page.Items.size() / 4);
      QVERIFY(d.page.Sorted.capacity() - d.page.Sorted.size() <= d.page.Sorted.size() / 4);
      QVERIFY(!job.Error());
      QCOMPARE(Names_Of(d.page), expected);
      // Everything the engine found was handed over.
      QCOMPARE(engine.Pages().Current().Count, 0);
    }

    // Added to a page that holds rows already: after them.
    Delivered more;
    for (int run = 0; run < 2; ++run) {
      Search_Job job(engine, Files("*1*"), {}, more.page, search::Found_Page{}, true);
      Watch(job, more);
      job.Start();
      job.Wait();
    }
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    QCOMPARE(Names_Of(more.page), twice);
  }

  void A_Stop_Ends_The_Run_Early_And_Keeps_What_Was_Found() {
    Gui_Catalogue c;
    Fill(c);
    search::Search_Engine engine(*c.dm, *c.cache, c.clock);
    // Stopped before it started: the engine stops at the first disk.
    Delivered d;
    {
      Search_Job job(engine, Files("*"), {}, search::Found_Page{}, search::Found_Page{}, false);
      Watch(job, d);
      job.Stop();
      job.Start();
      job.Wait();
    }
    QCOMPARE(d.finished, 1);
    QVERIFY(d.page.Count < 4500);

    // Stopped while it runs, at its first batch: what it found until then
    // is the start of what a whole run finds, in the same order.
    Delivered whole;
    {
      Search_Job job(engine, Files("*"), {}, search::Found_Page{}, search::Found_Page{}, false);
      Watch(job, whole);
      job.Start();
      job.Wait();
    }
    QCOMPARE(whole.page.Count, 4500);  // files only
    Delivered e;
    Search_Job job(engine, Files("*"), {}, search::Found_Page{}, search::Found_Page{}, false);
    Watch(job, e);
    QObject::connect(&job, &Search_Job::Batch, &job, [&job] { job.Stop(); });
    job.Start();
    QTRY_COMPARE_WITH_TIMEOUT(e.finished, 1, 30000);
    QVERIFY(!job.Error());
    QVERIFY(e.page.Count > 0);
    const std::vector<std::string> all = Names_Of(whole.page);
    const std::vector<std::string> some = Names_Of(e.page);
    QVERIFY(some.size() <= all.size());
    QVERIFY(std::equal(some.begin(), some.end(), all.begin()));
  }

  void A_Job_Deleted_While_It_Runs_Sends_Nothing_More() {
    Gui_Catalogue c;
    Fill(c);
    search::Search_Engine engine(*c.dm, *c.cache, c.clock);
    Delivered d;
    {
      search::Found_Page to_free;
      to_free.Names = std::string(1 << 20, 'x');
      Search_Job job(engine, Files("*"), {}, search::Found_Page{}, std::move(to_free), false);
      Watch(job, d);
      job.Start();
    }
    // Whatever was queued for the deleted job is gone with it.
    QCoreApplication::processEvents();
    QCOMPARE(d.batches, 0);
    QCOMPARE(d.finished, 0);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Search_Job_Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "search_job_test.moc"
