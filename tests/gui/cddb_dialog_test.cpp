// SPDX-License-Identifier: GPL-3.0-or-later
// The "Extract CDDB info" dialog against a CDDB server on 127.0.0.1: its
// states on opening, the query listing the matches with the first entry
// loaded at once, another match chosen, a request past the time limit, and
// Ok storing the edited fields (Cancel storing nothing).

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "../extensions/local_http_server.h"
#include "gui/cddb/cddb_dialog.h"
#include "gui/support/application.h"
#include "gui_fixture.h"
#include "stall_probe.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;
using tessary::testing::Local_Http_Server;

namespace {

// Picks the canned reply by request target. The query is matched by its prefix only, so the hello
// and proto parts after the trailing & may vary and the level 5 test can reuse this function. The
// prefix follows from the tracks in Make_Disks: the starts 150 and 15750, then 420 seconds, which
// is the end frame 31500 divided by 75 frames a second. Any other target gets the 404.
Local_Http_Server::Reply Server_Answer(const std::string& target) {
  if (target.rfind("/~cddb/cddb.cgi?cmd=cddb+query+0501A202+2+150+15750+420&", 0) == 0) {
    return {200, "211 Found inexact matches, list follows (until terminating `.')\r\n"
                 "rock 0501a202 The Band / First Album\r\nmisc 0501a203 Other / Disc\r\n.\r\n"};
  }
  if (target == "/freedb/rock/0501a202") {
    return {200, "<html><pre>DTITLE=The Band / First Album\nDYEAR=1999\nDGENRE=Rock\n"
                 "TTITLE0=Opening\nTTITLE1=Closing\n</pre></html>", "text/html"};
  }
  if (target == "/freedb/misc/0501a203") {
    // The fourth value delays the reply by 3000, well past the limit of 500 set in
    // Find_Select_And_Store, so this entry runs into the time limit there.
    return {200, "DTITLE=Just a Title\nTTITLE0=Only\n", "text/plain", 3000};  // too slow
  }
  return {404, "<html>not found</html>", "text/html"};
}

}  // namespace

// QTest runs the private slots as tests; the helpers under plain private are not slots and are not
// run on their own. Each test builds its own catalogue and dialog, so nothing carries over from
// one to the next. Where a server is used it is declared first, because its address goes into the
// settings text the catalogue is built from.
class Cddb_Dialog_Test : public QObject {
  Q_OBJECT
 private:
  // An audio CD of two tracks as the scanner leaves it, and a data disk.
  void Make_Disks(Gui_Catalogue& c, std::int32_t& audio, std::int32_t& data) {
    const std::int32_t group = c.First_Group();
    // The last text of a track holds its length, number, start frame and end frame. Track one
    // covers 15750 - 150 = 15600 frames, at 75 a second 208 seconds or 3:28; track two covers
    // 15750 frames, 210 seconds or 3:30.
    audio = c.Add_Disk("Audio CD", group,
                       {Entry("Track01.cda", 44, false, "3:28", "3:28-00-150-15750"),
                        Entry("Track02.cda", 44, false, "3:30", "3:30-01-15750-31500")});
    data = c.Add_Disk("DATA", group, {Entry("readme.txt", 10)});
    // The audio id fits the tracks: they start at seconds 2 and 210, whose digits add up to 5
    // (05), the disc plays 420 - 2 = 418 seconds (01A2), and there are 2 tracks (02). The data
    // disk gets an id and a count as well, so a refusal for it cannot come from those fields being
    // empty.
    for (const auto& [disk, id, count] :
         {std::tuple{audio, 0x0501A202, 2}, std::tuple{data, 0x020E0E01, 1}}) {
      // Locating comes first because Edit and Post work on the current row of CD_T.
      QVERIFY(c.dm->Locate_Disk(disk));
      c.dm->CD_T.Edit();
      c.dm->CD_T.FieldByName("CDDB_ID").SetInteger(id);
      c.dm->CD_T.FieldByName("Track_Count").SetInteger(count);
      c.dm->CD_T.Post();
    }
    c.dm->Save_Disks();
  }

  // Keeps the event loop turning until no request runs, and returns false if one is still running
  // after 10 seconds. With no request under way it returns true at once, so call it after the
  // click that starts one.
  static bool Wait_Idle(Cddb_Dialog& d) {
    return QTest::qWaitFor([&] { return !d.Request_Running(); }, 10000);
  }

 private Q_SLOTS:
  // Takes one dialog through three disks in turn, so each Open_Disk also has to replace the state
  // left by the one before. The dialog is shown first because isVisible is false for any child of
  // a hidden window.
  void States_On_Opening() {
    Gui_Catalogue c;
    std::int32_t audio = 0, data = 0;
    Make_Disks(c, audio, data);
    Cddb_Dialog d(c.context, nullptr);
    d.show();

    // No disk in this catalogue has the id 999, which stands for opening without a usable
    // selection.
    d.Open_Disk(999);
    QCOMPARE(d.Status_Label()->text(), QStringLiteral("Please, select a disk first!"));
    QVERIFY(!d.Find_Button()->isEnabled());
    QVERIFY(!d.Match_List()->isVisible());
    d.Open_Disk(data);
    QCOMPARE(d.Status_Label()->text(),
             QStringLiteral("Disk is not CD Audio or no audio information is known."));
    QVERIFY(!d.Find_Button()->isEnabled());

    // Coming from the refused data disk, the message must be cleared and the list shown again.
    // Select and Ok stay disabled, since there is no match to choose and no entry to store yet.
    d.Open_Disk(audio);
    QVERIFY(d.Status_Label()->text().isEmpty());
    QVERIFY(d.Find_Button()->isEnabled());
    QVERIFY(!d.Select_Button()->isEnabled());
    QVERIFY(!d.Ok_Button()->isEnabled());
    QVERIFY(d.Match_List()->isVisible());
    // The controls without a use yet are there, disabled.
    QVERIFY(!d.findChild<QPushButton*>(QStringLiteral("Run_B"))->isEnabled());
  }

  // A server that answers with a page of one 900 KB line: the dialog shows a
  // bounded, wrapped start of it and stays responsive.
  void A_Huge_Answer_Is_Shown_In_Part() {
    // Declared before the server because the reply lambda holds it by reference. The body has no
    // line break at all, so any break found in the shown text was put there by the dialog.
    const std::string huge = "<html><pre>" + std::string(900 * 1024, 'x') + "</pre></html>";
    Local_Http_Server server([&](const std::string&) { return Local_Http_Server::Reply{200, huge, "text/html"}; });
    Gui_Catalogue c("[View]\nDontShowStartUp=1\n[Options]\nCDDB_Server=" + server.Base() + "\n");
    std::int32_t audio = 0, data = 0;
    Make_Disks(c, audio, data);
    Cddb_Dialog d(c.context, nullptr);
    d.show();
    d.Open_Disk(audio);
    // Started just before the click and read after the forced repaint, so that receiving, trimming
    // and painting the page all fall within the measured span. The worst stall is only printed; no
    // limit is checked.
    tessary::gui::testing::Stall_Probe probe;
    QTest::mouseClick(d.Find_Button(), Qt::LeftButton);
    QVERIFY(Wait_Idle(d));
    d.repaint();
    QCoreApplication::processEvents();
    auto* page = d.findChild<QPlainTextEdit*>(QStringLiteral("Browser_M"));
    const QString text = page->toPlainText();
    QVERIFY(!text.isEmpty());
    // The bound is 33792 characters out of more than 921600 received, and no single line may be
    // longer than 1002.
    QVERIFY2(text.size() <= 33 * 1024, qPrintable(QString::number(text.size())));
    for (const QString& line : text.split(QLatin1Char('\n'))) QVERIFY(line.size() <= 1002);
    QVERIFY(page->lineWrapMode() == QPlainTextEdit::WidgetWidth);
    std::printf("cddb huge page: worst event-loop stall %.1f ms\n", probe.Worst_Ms());
    QCOMPARE(d.Match_List()->topLevelItemCount(), 0);
  }

  // Follows one lookup from the query to the stored result: first match loaded, second match timed
  // out, first match loaded again, edited and accepted. The steps build on each other, so their
  // order matters.
  void Find_Select_And_Store() {
    Local_Http_Server server(Server_Answer);
    Gui_Catalogue c("[View]\nDontShowStartUp=1\n[Options]\nCDDB_Server=" + server.Base() +
                    "\nCDDB_Hello_User=anna\nCDDB_Hello_Host=studio\n");
    std::int32_t audio = 0, data = 0;
    Make_Disks(c, audio, data);
    Cddb_Dialog d(c.context, nullptr);
    d.Set_Time_Limit(500);
    d.show();
    d.Open_Disk(audio);

    QTest::mouseClick(d.Find_Button(), Qt::LeftButton);
    // Read straight after the click, before the event loop has run again, so the reply cannot have
    // been handled yet.
    QVERIFY(!d.Find_Button()->isEnabled());  // while the request runs
    // The query, then the first entry at once.
    QVERIFY(QTest::qWaitFor([&] { return d.Ok_Button()->isEnabled(); }, 10000));
    QCOMPARE(d.Match_List()->topLevelItemCount(), 2);
    QCOMPARE(d.Match_List()->currentItem()->text(2), QStringLiteral("The Band / First Album"));
    QCOMPARE(d.Name_Edit()->text(), QStringLiteral("The Band / First Album"));
    // Built from DGENRE and DYEAR of the entry; the text is compared letter for letter, including
    // the spelling of the first label.
    QCOMPARE(d.Description_Edit()->toPlainText(), QStringLiteral("Ganre = Rock\nYear = 1999"));
    QCOMPARE(d.Track_List_Edit()->toPlainText(), QStringLiteral("Opening\nClosing"));
    QVERIFY(d.Address_Edit()->text().endsWith(QStringLiteral("/freedb/rock/0501a202")));
    const auto targets = server.Targets();
    // One query and one entry read; loading the first match needed no click on Select.
    QCOMPARE(targets.size(), std::size_t{2});
    // The user and host come from the two CDDB_Hello settings above, and the dot of the version
    // arrives percent-encoded as %2E.
    QVERIFY(targets[0].find("&hello=anna+studio+Tessary+0%2E001&proto=6") != std::string::npos);

    // The second match answers too late: its request ends with a message and
    // Ok waits for an entry again; the fields keep what was shown.
    d.Match_List()->setCurrentItem(d.Match_List()->topLevelItem(1));
    QTest::mouseClick(d.Select_Button(), Qt::LeftButton);
    QVERIFY(Wait_Idle(d));
    QVERIFY(d.Status_Label()->text().contains(QStringLiteral("did not answer")));
    QVERIFY(!d.Ok_Button()->isEnabled());

    // Back to the first; the user edits the track list; Ok stores.
    d.Match_List()->setCurrentItem(d.Match_List()->topLevelItem(0));
    QTest::mouseClick(d.Select_Button(), Qt::LeftButton);
    // Ok was disabled after the timeout, so its being enabled here means the entry has been loaded
    // anew. Editing the track list before that would let the load overwrite the edit.
    QVERIFY(QTest::qWaitFor([&] { return d.Ok_Button()->isEnabled(); }, 10000));
    d.Track_List_Edit()->setPlainText(QStringLiteral("Opening (live)\nClosing"));
    QTest::mouseClick(d.Ok_Button(), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(QString::fromStdString(d.New_Name()), QStringLiteral("The Band / First Album"));
    QVERIFY(c.dm->Locate_Disk(audio));
    QCOMPARE(QString::fromStdString(c.dm->CD_T.FieldByName("Name").AsString()),
             QStringLiteral("The Band / First Album"));
    catalogue::TDm_Disk* l = c.cache->Get_Listing(audio).get();
    QVERIFY(l);
    std::vector<std::string> alt;
    // Counts down from the last row; the test comes before the decrement, so an empty table ends
    // the loop without the unsigned index wrapping.
    for (std::size_t r = l->Files_T.Row_Count(); r-- > 0;) {
      const auto id = static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
      // A file without the tag adds an empty string, which makes the comparison below fail instead
      // of passing unnoticed.
      alt.push_back(l->Get_Tag({audio, id, 0, catalogue::kTag_Alt_Name, ""}).value_or(""));
    }
    // Sorted so that the check does not depend on the order of the rows in the listing.
    std::sort(alt.begin(), alt.end());
    QCOMPARE(alt, (std::vector<std::string>{"Closing", "Opening (live)"}));
  }

  // A server of protocol level 5 refuses level 6: the dialog asks again at
  // level 5 and lists what that answers.
  void A_Server_Of_Level_5_Is_Asked_Again() {
    // The refusal is a CDDB code in the body of an ordinary HTTP 200 reply, so the dialog has to
    // read the text to notice it. Targets without proto=6 go on to Server_Answer.
    Local_Http_Server server([](const std::string& target) {
      if (target.find("&proto=6") != std::string::npos)
        return Local_Http_Server::Reply{200, "501 Illegal protocol level.\r\n"};
      return Server_Answer(target);
    });
    Gui_Catalogue c("[View]\nDontShowStartUp=1\n[Options]\nCDDB_Server=" + server.Base() + "\n");
    std::int32_t audio = 0, data = 0;
    Make_Disks(c, audio, data);
    Cddb_Dialog d(c.context, nullptr);
    d.Set_Time_Limit(2000);
    d.show();
    d.Open_Disk(audio);
    QTest::mouseClick(d.Find_Button(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return d.Ok_Button()->isEnabled(); }, 10000));
    QCOMPARE(d.Match_List()->topLevelItemCount(), 2);
    QCOMPARE(d.Name_Edit()->text(), QStringLiteral("The Band / First Album"));
    const auto targets = server.Targets();
    // The refused query at level 6, the same query at level 5, then the read of the first entry.
    QCOMPARE(targets.size(), std::size_t{3});
    QVERIFY(targets[0].find("&proto=6") != std::string::npos);
    QVERIFY(targets[1].find("&proto=5") != std::string::npos);
  }

  void Cancel_Stores_Nothing() {
    Local_Http_Server server(Server_Answer);
    Gui_Catalogue c("[View]\nDontShowStartUp=1\n[Options]\nCDDB_Server=" + server.Base() + "\n");
    std::int32_t audio = 0, data = 0;
    Make_Disks(c, audio, data);
    Cddb_Dialog d(c.context, nullptr);
    d.show();
    d.Open_Disk(audio);
    QTest::mouseClick(d.Find_Button(), Qt::LeftButton);
    // Waits until an entry is loaded, so there is a new name that could be stored when Cancel is
    // clicked.
    QVERIFY(QTest::qWaitFor([&] { return d.Ok_Button()->isEnabled(); }, 10000));
    QTest::mouseClick(d.Cancel_Button(), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(c.dm->Locate_Disk(audio));
    QCOMPARE(QString::fromStdString(c.dm->CD_T.FieldByName("Name").AsString()),
             QStringLiteral("Audio CD"));
  }
};

// The application object has to exist before a test creates its first widget. The exit code is the
// value of qExec, which is zero when every test passes.
int main(int argc, char** argv) {
  Application app(argc, argv);
  Cddb_Dialog_Test test;
  return QTest::qExec(&test, argc, argv);
}
#include "cddb_dialog_test.moc"
