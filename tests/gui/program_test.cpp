// SPDX-License-Identifier: GPL-3.0-or-later
// The program as processes see it: one desktop program per user (two real
// processes), and opening the catalogue as the command-line tool does.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "core/settings/paths.h"
#include "gui/main/catalogue_opener.h"
#include "gui/main/single_instance.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;

// Checks start-up from two sides: real processes run from the built executable, which meet over a
// local socket, and Catalogue_Opener run inside the test against fixture catalogues. In the
// catalogue tests Gui_Catalogue supplies the context, and its prompter gives scripted answers in
// place of a user; the test then reads the recorded prompts and the opener's folder, dm and cache.
// Where the fixture's own catalogue has to be opened again, its dm and cache are reset first,
// because an open catalogue is locked against a second opener. Each test makes its own folders, so
// the tests need no order among themselves.
class Program_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void A_Second_Start_Shows_The_First_And_Ends() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtime = dir.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    // Owner-only rights are needed here: Default_Name passes over a runtime folder that others may
    // write in, and the socket would then not appear at the path this test waits for. mkpath alone
    // leaves the mode to the umask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile ini(dir.filePath(QStringLiteral("tessary.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[View]\nDontShowStartUp=1\n");
    ini.close();
    // The changes go into a copy handed to the child processes, so the test's own environment
    // stays as it is. Both children get the same copy and so the same runtime folder, which is how
    // the second finds the first.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    const QStringList args{QStringLiteral("--ini"), ini.fileName(), QStringLiteral("--db"),
                           dir.filePath(QStringLiteral("db"))};
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(TESSARY_GUI_EXECUTABLE), args);
    QVERIFY(first.waitForStarted());
    const QString socket = QDir(runtime).filePath(QStringLiteral("tessary-instance"));
    // waitForStarted only says that the process was launched. The socket file is the sign that it
    // is ready to be asked; starting the second process earlier would leave open which of the two
    // becomes the first.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TESSARY_GUI_EXECUTABLE), args);
    // The second process has to end by itself, and with code 0: handing over to the running
    // program counts as success. The check that the first still runs rules out that the second
    // took its place.
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // The first one answers that it came to the front.
    bool shown = false;
    // Two results are checked apart: the return value is false when nobody listens, as the last
    // check of this test shows, while shown carries the answer of the running program.
    QVERIFY(Single_Instance::Ask_Running_To_Show(socket, 5000, &shown));
    QVERIFY(shown);
    // On Unix this sends SIGTERM, so the process may end without removing its socket file. Only
    // the end is waited for; no exit code is expected.
    first.terminate();
    QVERIFY(first.waitForFinished(10000));
    // With nobody listening a start becomes the first again: the socket a
    // dead program left is replaced.
    QVERIFY(!Single_Instance::Ask_Running_To_Show(socket, 500));
  }

  void The_Socket_Lives_Only_In_A_Private_Folder_Of_This_User() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtime = dir.filePath(QStringLiteral("run"));
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    const QString cache = dir.filePath(QStringLiteral("cache"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    // The cache folder is not made here, so the fallback cases below also need its parent folder
    // to be created on demand.
    for (const QString& d : {runtime, tmp, elsewhere}) QVERIFY(QDir().mkpath(d));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0700);
    // A temporary folder shared by every user, as /tmp is.
    ::chmod(QFile::encodeName(tmp).constData(), 01777);
    // The environment is put back however the test ends.
    struct Saved_Environment {
      // The three arrays are initialised in the order they are declared, and the other two read
      // names, so names has to stay first.
      const char* names[3] = {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"};
      QByteArray values[3] = {qgetenv(names[0]), qgetenv(names[1]), qgetenv(names[2])};
      // Kept beside the values because qgetenv gives an empty array both for a variable that is
      // unset and for one that is set to nothing.
      bool set[3] = {qEnvironmentVariableIsSet(names[0]), qEnvironmentVariableIsSet(names[1]),
                     qEnvironmentVariableIsSet(names[2])};
      // A failing QVERIFY returns from the test method at once, so code at the end of the body
      // would be skipped, while a destructor still runs.
      ~Saved_Environment() {
        for (int i = 0; i < 3; ++i) {
          if (set[i]) {
            qputenv(names[i], values[i]);
          } else {
            qunsetenv(names[i]);
          }
        }
      }
    } saved_environment;
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    qputenv("TMPDIR", tmp.toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
    const QString uid = QString::number(::geteuid());
    // lstat looks at the path itself, so a link to a private folder fails the S_ISDIR test. The
    // mode must be exactly 0700 for owner, group and others: 0750 fails, while a bit outside 0777,
    // such as the sticky bit, is not looked at.
    const auto private_to_us = [](const QString& path) {
      struct stat st {};
      return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
             st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
    };

    QCOMPARE(Single_Instance::Default_Name(), runtime + QStringLiteral("/tessary-instance"));
    // A runtime folder others may write in is not used; a folder of our own
    // is made in the temporary folder.
    ::chmod(QFile::encodeName(runtime).constData(), 0777);
    // The user id keeps the folders of several users apart in a shared temporary folder: for user
    // 1000 the socket is tessary-1000/instance.
    const QString in_tmp = tmp + QStringLiteral("/tessary-") + uid;
    // The same call gave the runtime folder a moment ago, so the name has to be worked out afresh
    // from the modes on disk at each call. The call also makes the folder, which the next check
    // relies on.
    QCOMPARE(Single_Instance::Default_Name(), in_tmp + QStringLiteral("/instance"));
    QVERIFY(private_to_us(in_tmp));

    // Whatever another user left under that name in the temporary folder
    // is left alone and not used: the user's cache folder serves instead.
    struct Planted {
      const char* what;
      // Runs with in_tmp already cleared away. A QVERIFY or QCOMPARE inside such a function
      // returns from that function only: the failure is recorded, but the loop goes on.
      std::function<void()> plant;
    };
    const std::vector<Planted> planted = {
        {"a folder open to others", [&] { QDir().mkdir(in_tmp); ::chmod(QFile::encodeName(in_tmp).constData(), 0777); }},
        {"a link to a private folder", [&] { QFile::link(elsewhere, in_tmp); }},
        {"a file", [&] { QFile f(in_tmp); QVERIFY(f.open(QIODevice::WriteOnly)); }},
        {"another user's folder",
         [&] {
           // The mode set here is the one that would be accepted, so the owner is the only thing
           // left to refuse the folder for.
           QDir().mkdir(in_tmp);
           ::chmod(QFile::encodeName(in_tmp).constData(), 0700);
           // Only root can give a folder away; others check the cases above.
           if (::geteuid() == 0) QCOMPARE(::chown(QFile::encodeName(in_tmp).constData(), 4242, 4242), 0);
         }},
    };
    for (const Planted& p : planted) {
      // isDir follows links and is true for the planted link too. Without the isSymLink test the
      // recursive removal would reach into the folder the link points to; QFile::remove takes away
      // the link alone. The first round clears the folder that Default_Name made above.
      if (QFileInfo(in_tmp).isDir() && !QFileInfo(in_tmp).isSymLink()) {
        QDir(in_tmp).removeRecursively();
      } else {
        QFile::remove(in_tmp);
      }
      p.plant();
      // Without root the planted folder still belongs to this user with mode 0700, so it would be
      // a valid choice and the checks below would not apply.
      if (std::string(p.what) == "another user's folder" && ::geteuid() != 0) continue;
      // The state is taken before and after the call. st_mode holds the file type as well as the
      // rights, so a link or file replaced by a folder would show up too.
      struct stat before {};
      QCOMPARE(::lstat(QFile::encodeName(in_tmp).constData(), &before), 0);
      const QString name = Single_Instance::Default_Name();
      QVERIFY2(name == cache + QStringLiteral("/tessary-") + uid + QStringLiteral("/instance"), p.what);
      QVERIFY2(private_to_us(cache + QStringLiteral("/tessary-") + uid), p.what);
      struct stat after {};
      QCOMPARE(::lstat(QFile::encodeName(in_tmp).constData(), &after), 0);
      QVERIFY2(after.st_mode == before.st_mode && after.st_uid == before.st_uid, p.what);
      // The program listens there, and a second start reaches it.
      Single_Instance first;
      // The same name comes back in every round that gets here, so Listen has to work again after
      // the previous round's instance has gone out of scope.
      QVERIFY2(first.Listen(name), p.what);
      QLocalSocket second;
      // No event loop runs here. On Unix a connection is complete as soon as the socket listens,
      // before the other side accepts it.
      second.connectToServer(name);
      QVERIFY2(second.waitForConnected(3000), p.what);
    }
  }

  void A_Version_Failure_Asks_For_Another_Folder() {
    Gui_Catalogue c;
    QTemporaryDir other;
    // A database folder written by another major version.
    QDir().mkpath(QString::fromStdString(c.dir.File("old")));
    tessary::testing::Write_All(c.dir.File("old/v.dat"), tessary::testing::Read_All(c.db + "v.dat"));
    std::string bytes = tessary::testing::Read_All(c.dir.File("old/v.dat"));
    const auto mark = bytes.rfind('2');
    QVERIFY(mark != std::string::npos);
    // One byte is changed, the last '2' of the mark, and the rest stays as the fixture wrote it.
    // The check above matters because npos would index past the end.
    bytes[mark] = '9';
    tessary::testing::Write_All(c.dir.File("old/v.dat"), bytes);
    Catalogue_Opener opener(c.context);
    c.prompter.answers = {Answer::Yes};
    int asked = 0;
    // Plays the part of the folder choice that follows the answer Yes. The folder it returns is
    // empty, so Open has to set up a new, writable catalogue there.
    const bool opened = opener.Open(c.dir.File("old"), [&]() -> std::optional<std::string> {
      ++asked;
      return other.path().toStdString();
    });
    QVERIFY(opened);
    QCOMPARE(asked, 1);
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"err_Diff_Base_Version"});
    // The opener keeps the folder with a closing slash while the setting keeps the path as chosen:
    // for /tmp/x these are "/tmp/x/" and "/tmp/x".
    QCOMPARE(opener.folder, other.path().toStdString() + "/");
    QCOMPARE(c.settings->Get_String(settings::Key::Database_Path), other.path().toStdString());
    QVERIFY(!opener.dm->Read_Only());
  }

  // A version mark that is no file, or cannot be made, is named with why:
  // the catalogue opens with a warning, or the database-path question says
  // what failed first.
  void A_Version_Mark_That_Is_No_File_Is_Named() {
    // One way to spoil the version mark. make is called after the real mark was removed, and db
    // ends with a slash, so names are appended to it directly. opens selects which set of checks
    // applies: the warning or the refused start.
    struct Case {
      const char* what;
      std::function<void(const std::string& mark, const std::string& db)> make;
      bool opens;
      const char* reason;  // in the message
    };
    const std::vector<Case> cases = {
        {"a FIFO", [](const std::string& m, const std::string&) { ::mkfifo(m.c_str(), 0644); }, true,
         "a FIFO, not a regular file"},
        {"a link to a FIFO",
         [](const std::string& m, const std::string& db) {
           ::mkfifo((db + "elsewhere").c_str(), 0644);
           // A relative target is resolved from the folder the link lies in, so this points to the
           // FIFO made just above.
           std::filesystem::create_symlink("elsewhere", m);
         },
         true, "a FIFO, not a regular file"},
        {"a folder", [](const std::string& m, const std::string&) { std::filesystem::create_directory(m); },
         true, "not a regular file"},
        {"a link into a folder that is not there",
         [](const std::string& m, const std::string& db) {
           // The folder "gone" does not exist, so the link leads nowhere and writing a new mark
           // through it fails as well.
           std::filesystem::create_symlink(db + "gone/v.dat", m);
         },
         false, "cannot be written"},
    };
    for (const Case& k : cases) {
      Gui_Catalogue c;
      c.dm.reset();
      c.cache.reset();
      const std::string mark = c.db + "v.dat";
      std::filesystem::remove(mark);
      k.make(mark, c.db);
      c.prompter.records.clear();
      // In the refused case this No ends the start after one question, so one record is expected
      // whichever way the case goes.
      c.prompter.answers = {Answer::No};
      Catalogue_Opener opener(c.context);
      const bool opened = opener.Open(c.db, [] { return std::optional<std::string>(); });
      QVERIFY2(opened == k.opens, k.what);
      QVERIFY2(c.prompter.records.size() == 1, k.what);
      const auto& shown = c.prompter.records.front();
      QCOMPARE(shown.prompt.key, std::string(k.opens ? "cap_Warning" : "database_path"));
      // The warning names the catalogue folder, the question the full path of the mark.
      QVERIFY2(shown.prompt.text.find(k.opens ? c.db : mark) != std::string::npos, shown.prompt.text.c_str());
      QVERIFY2(shown.prompt.text.find("v.dat") != std::string::npos, shown.prompt.text.c_str());
      QVERIFY2(shown.prompt.text.find(k.reason) != std::string::npos, shown.prompt.text.c_str());
      if (k.opens) {
        QVERIFY2(shown.prompt.text.find("check --repair") != std::string::npos, k.what);
      } else {
        // The question itself keeps its words.
        QVERIFY2(shown.prompt.text.find("Tessary can't work with current database path") != std::string::npos,
                 k.what);
      }
    }
  }

  void No_To_The_Question_Ends_The_Start() {
    Gui_Catalogue c;
    tessary::testing::Write_All(c.dir.File("a_file"), "not a folder");
    Catalogue_Opener opener(c.context);
    c.prompter.answers = {Answer::No};
    // The function would supply a path if asked, so the false result shows that No really ends the
    // start instead of moving on to another folder.
    QVERIFY(!opener.Open(c.dir.File("a_file"), [] { return std::optional<std::string>("/never"); }));
    QVERIFY(!c.prompter.records.empty());
    // After a refused start a caller can count only on dm and cache not both being there.
    QVERIFY(opener.dm == nullptr || opener.cache == nullptr);
  }

  void A_Damaged_Catalogue_Opens_Read_Only_With_A_Warning() {
    Gui_Catalogue c;
    c.Add_Group("One");
    c.Add_Group("Two");
    const std::string path = c.db + "group.dat";
    const std::string bytes = tessary::testing::Read_All(path);
    // The file is cut while the fixture still has the catalogue open, so the size check at the end
    // also covers the closing in the next two lines.
    tessary::testing::Write_All(path, bytes.substr(0, bytes.size() - 5));
    c.dm.reset();
    c.cache.reset();
    Catalogue_Opener opener(c.context);
    // No answer is queued and no folder function is given: damage leads to a warning and a
    // read-only catalogue, not to a question.
    QVERIFY(opener.Open(c.db));
    QVERIFY(opener.dm->Read_Only());
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"cap_Warning"});
    const std::string& text = c.prompter.records.front().prompt.text;
    QVERIFY(text.find("group.dat") != std::string::npos);
    QVERIFY(text.find("tessary-cli check --repair") != std::string::npos);
    // Nothing was written over the damaged table.
    QCOMPARE(tessary::testing::Read_All(path).size(), bytes.size() - 5);
  }

  void The_Catalogue_Is_Locked_While_Open() {
    Gui_Catalogue c;
    c.dm.reset();
    c.cache.reset();
    Catalogue_Opener first(c.context);
    QVERIFY(first.Open(c.db));
    Gui_Catalogue other_context;
    // The second opener has a context of its own, so its messages land in a separate prompter.
    // Both openers live in one process, which means the lock has to hold within a process and not
    // just between processes.
    Catalogue_Opener second(other_context.context);
    // Another opener of the same folder is refused with the lock's message.
    other_context.prompter.records.clear();
    QVERIFY(!second.Open(c.db));
    QCOMPARE(other_context.prompter.Keys(), std::vector<std::string>{"cap_Error"});
  }
};

QTEST_MAIN(Program_Test)
#include "program_test.moc"
