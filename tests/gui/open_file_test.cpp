// SPDX-License-Identifier: GPL-3.0-or-later
// "tessary FILE": a catalogue archive asks the restore question, a saved
// query is loaded into the search panel, an import scheme opens in the
// scheme editor; a second start hands its file to the running window.

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "core/platform/database_lock.h"
#include "core/settings/paths.h"
#include "gui/exchange/exchange_commands.h"
#include "gui/main/main_window.h"
#include "gui/main/open_file.h"
#include "gui/main/single_instance.h"
#include "gui/schemes/scheme_editor_dialog.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "gui_fixture.h"
#include "modal_script.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;
using tessary::gui::testing::Modal_Script;
using tessary::testing::Read_All;
using tessary::testing::Write_All;

namespace {

// Gathers the keys of the recorded prompts of one kind, such as "yes_no", "info" or "warning", in
// the order they were asked. Nothing in these tests clears the records, so back() is the latest
// prompt of that kind and size() counts from the start of the test.
std::vector<std::string> Keys(const tessary::testing::Scripted_Prompter& p, const char* kind) {
  std::vector<std::string> keys;
  for (const auto& r : p.records) {
    if (r.kind == kind) keys.push_back(r.prompt.key);
  }
  return keys;
}

// The shipped default scheme under another name.
std::string Scheme_Text(const std::string& name) {
  std::string text = Read_All(tessary::gui::testing::Program_Folder() + "Is/default.tsy_is");
  const auto at = text.find("Name=Default");
  // "Name=Default" is 12 characters long, so the replacement covers exactly the key and its value
  // and leaves the rest of the scheme as shipped. The text comes back unchanged when the line is
  // not found.
  if (at != std::string::npos) text.replace(at, 12, "Name=" + name);
  return text;
}

}  // namespace

// The first test only sorts names by extension, the next three call Open_Own_File in this process
// on a window of their own, and the last one starts the built executable, because handing a file
// over takes two processes.
class Open_File_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void Kinds_Are_Told_By_Their_Extension() {
    // The extension is compared without regard to case, and the files need not exist. The bare
    // name "tsa" has no dot, hence no extension, and so it is no archive.
    QCOMPARE(Own_File_Kind_Of(QStringLiteral("/a/b/Backup.TSA")), Own_File_Kind::Archive);
    QCOMPARE(Own_File_Kind_Of(QStringLiteral("q.tsy_sq")), Own_File_Kind::Query);
    QCOMPARE(Own_File_Kind_Of(QStringLiteral("s.Tsy_Is")), Own_File_Kind::Scheme);
    QCOMPARE(Own_File_Kind_Of(QStringLiteral("m.tsy_macro")), Own_File_Kind::None);
    QCOMPARE(Own_File_Kind_Of(QStringLiteral("tsa")), Own_File_Kind::None);
  }

  void An_Archive_Asks_The_Restore_Question() {
    Gui_Catalogue c;
    c.Add_Disk("Alpha", c.First_Group());
    platform::Database_Lock lock;
    std::string error;
    // The lock is held and put into the context before the window is built. It is also declared
    // before the window, so it is destroyed after it and the pointer stays valid for the window's
    // whole life.
    QVERIFY2(lock.Acquire(c.db, error), error.c_str());
    c.context.lock = &lock;
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* exchange = w.findChild<Exchange_Commands*>();
    const QString tsa = QString::fromStdString(c.dir.File("backup.tsa"));
    exchange->choose_archive = [&](bool, const QString&) { return tsa; };
    w.Action("Pack_To_Arc_A")->trigger();
    // "Beta" is added after the archive was packed, so the number of disks tells the two states
    // apart: 2 is the live catalogue, 1 is the one restored from the archive.
    c.Add_Disk("Beta", c.First_Group());
    // The dialog's own chooser is not asked, and is there again afterwards.
    int chooser_asked = 0;
    exchange->choose_archive = [&](bool, const QString&) {
      ++chooser_asked;
      return QString();
    };

    c.prompter.answers = {Answer::No};
    // A "no" still returns true: the file was recognised and dealt with, although the catalogue
    // keeps its two disks.
    QVERIFY(Open_Own_File(c.context, w, tsa));
    QCOMPARE(Keys(c.prompter, "yes_no").back(), std::string("msg_Confirm_Open_Archive"));
    QCOMPARE(c.dm->CD_T.RecordCount(), 2u);
    c.prompter.answers = {Answer::Yes};
    QVERIFY(Open_Own_File(c.context, w, tsa));
    QCOMPARE(Keys(c.prompter, "info").back(), std::string("msg_Open_Archive_Success"));
    QCOMPARE(c.dm->CD_T.RecordCount(), 1u);
    QCOMPARE(chooser_asked, 0);
    // The menu command still goes through the chooser set above, so the count rises from 0 to 1
    // here.
    w.Action("Extract_From_Arc_A")->trigger();
    QCOMPARE(chooser_asked, 1);
  }

  void A_Saved_Query_Is_Loaded_Into_The_Search_Panel() {
    Gui_Catalogue c;
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* search = w.findChild<Search_Commands*>();
    search->Set_Search_Mode(true);
    search->Panel()->Conditions().Name_Box()->setCurrentText(QStringLiteral("*.flac;live"));
    const std::string file = c.dir.File("concerts.tsy_sq");
    QVERIFY(search->Panel()->Save_Query(file));
    // The conditions are emptied and search mode is left, so the text and the mode checked below
    // can come only from opening the file.
    search->Panel()->Conditions().Clear();
    search->Set_Search_Mode(false);

    QVERIFY(Open_Own_File(c.context, w, QString::fromStdString(file)));
    QVERIFY(search->Search_Mode());
    QCOMPARE(search->Panel()->Conditions().Name_Box()->currentText(), QStringLiteral("*.flac;live"));
    // A file that is not a query is refused with the panel's own message.
    const std::string other = c.dir.File("other.tsy_sq");
    // The extension is that of a query, so the refusal has to come from what the file contains.
    Write_All(other, "[Header]\nSign=something else\n");
    QVERIFY(!Open_Own_File(c.context, w, QString::fromStdString(other)));
  }

  void A_Scheme_From_Elsewhere_Joins_The_Users_Schemes_In_The_Editor() {
    Gui_Catalogue c;
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    const std::string user_schemes = settings::Writable_Data_Folder("Is");
    // A copy left by an earlier run would bring up the replace question at the first open.
    // remove() just returns false when there is no such file.
    std::filesystem::remove(settings::Join_Path(user_schemes, "mine.tsy_is"));
    const std::string downloaded = c.dir.File("mine.tsy_is");
    Write_All(downloaded, Scheme_Text("Mine"));

    // Opens a file, notes which path the scheme editor was given, and rejects the editor so that
    // the modal run can end. The cast relies on the component name telling the type. An empty
    // result means that no editor came up.
    auto edit = [&](const std::string& path) -> QString {
      std::string shown;
      Modal_Script script;
      script.Then("Import_Scheme_Editor", [&](QWidget& editor) {
        shown = static_cast<Scheme_Editor_Dialog&>(editor).Scheme_Path();
        static_cast<QDialog&>(editor).reject();
      });
      script.Run([&] { Open_Own_File(c.context, w, QString::fromStdString(path)); });
      return QString::fromStdString(shown);
    };
    const QString target = QString::fromStdString(settings::Join_Path(user_schemes, "mine.tsy_is"));
    // The editor works on the copy in the user's folder and not on the downloaded file, and the
    // copy has the same bytes.
    QCOMPARE(edit(downloaded), target);
    QCOMPARE(Read_All(settings::Join_Path(user_schemes, "mine.tsy_is")), Scheme_Text("Mine"));
    // Opened again from the user's folder: edited in place, nothing asked.
    const std::size_t asked = c.prompter.records.size();
    QCOMPARE(edit(settings::Join_Path(user_schemes, "mine.tsy_is")), target);
    QCOMPARE(c.prompter.records.size(), asked);

    // Another scheme of the same name replaces the user's only after a yes.
    Write_All(downloaded, Scheme_Text("Mine, second edition"));
    // After a "no" the editor opens all the same, on the scheme the user already had. After the
    // "yes" below, the same path holds the second edition.
    c.prompter.answers = {Answer::No};
    QCOMPARE(edit(downloaded), target);
    QCOMPARE(Read_All(settings::Join_Path(user_schemes, "mine.tsy_is")), Scheme_Text("Mine"));
    c.prompter.answers = {Answer::Yes};
    QCOMPARE(edit(downloaded), target);
    QCOMPARE(Read_All(settings::Join_Path(user_schemes, "mine.tsy_is")), Scheme_Text("Mine, second edition"));

    // What is no scheme is neither copied nor edited.
    const std::string bad = c.dir.File("broken.tsy_is");
    Write_All(bad, "not a scheme\n");
    QVERIFY(!Open_Own_File(c.context, w, QString::fromStdString(bad)));
    // The count runs over the whole test, so it also shows that none of the earlier opens gave a
    // warning.
    QCOMPARE(Keys(c.prompter, "warning").size(), 1u);
    QVERIFY(!std::filesystem::exists(settings::Join_Path(user_schemes, "broken.tsy_is")));
  }

  void A_Second_Start_Hands_Its_File_To_The_Running_Window() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string home = dir.filePath(QStringLiteral("home")).toStdString();
    // The home has to be set before systemEnvironment() is read below, since the started programs
    // get that copy of the environment and the schemes are looked for under this home.
    tessary::gui::testing::Use_Own_Home(home);
    const QString ini = dir.filePath(QStringLiteral("tessary.ini"));
    Write_All(ini.toStdString(), "[View]\nDontShowStartUp=1\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TESSARY_GUI_EXECUTABLE),
                {QStringLiteral("--ini"), ini, QStringLiteral("--db"), dir.filePath(QStringLiteral("db"))});
    QVERIFY(first.waitForStarted());
    // waitForStarted() tells only that the process exists. The second start must wait until the
    // first one answers, or it would find no running window, open the file itself and not exit.
    QTRY_VERIFY_WITH_TIMEOUT(Single_Instance::Ask_Running_To_Show(Single_Instance::Default_Name(), 200),
                             20000);

    // The second start names the scheme relative to its own folder.
    const QString downloads = dir.filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(downloads));
    Write_All((downloads + QStringLiteral("/handed.tsy_is")).toStdString(), Scheme_Text("Handed"));
    QProcess second;
    second.setProcessEnvironment(env);
    // The first program runs in another working folder, so the bare name "handed.tsy_is" leads to
    // the file only if it is resolved against the second program's folder.
    second.setWorkingDirectory(downloads);
    second.start(QStringLiteral(TESSARY_GUI_EXECUTABLE), {QStringLiteral("handed.tsy_is")});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The running window took it into the user's schemes (its editor is
    // open now).
    const std::string copied = home + "/XDG_DATA_HOME/tessary/Is/handed.tsy_is";
    // The copy is made by the other process, which may get to it after the second program has
    // ended, so the test polls for it.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(copied), 20000);
    QCOMPARE(Read_All(copied), Scheme_Text("Handed"));
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    // The first program must be gone before the next start, which would otherwise hand over its
    // file and exit, and the check for a running process below would fail.
    QVERIFY(first.waitForFinished(10000));

    // With no window running, the program starts with the file opened.
    Write_All((downloads + QStringLiteral("/started.tsy_is")).toStdString(), Scheme_Text("Started"));
    QProcess alone;
    alone.setProcessEnvironment(env);
    alone.start(QStringLiteral(TESSARY_GUI_EXECUTABLE),
                {QStringLiteral("--ini"), ini, QStringLiteral("--db"), dir.filePath(QStringLiteral("db")),
                 downloads + QStringLiteral("/started.tsy_is")});
    QVERIFY(alone.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(home + "/XDG_DATA_HOME/tessary/Is/started.tsy_is"), 20000);
    // Still running after the copy was made: this start became the window itself and did not end
    // like the second one above.
    QCOMPARE(alone.state(), QProcess::Running);
    alone.terminate();
    QVERIFY(alone.waitForFinished(10000));
  }
};

// Supplies main() with an application object and runs the private slots in order. The moc output
// is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(Open_File_Test)
#include "open_file_test.moc"
