// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications when a long job ends while no window of the program
// is active, sent to a stand-in notification service on a private D-Bus
// session bus (a dbus-daemon of the test's own).

#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/base/error.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "gui/main/search_notices.h"
#include "gui/support/desktop_notification.h"
#include "gui/support/worker.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;

// org.freedesktop.Notifications as a desktop offers it: keeps what it is
// sent.
class Stand_In_Notifications final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Notice {
    QString app, icon, summary, body;
    QVariantMap hints;
  };
  // Kept in order of arrival and emptied by init(), so in each test index 0 is the first notice
  // that test caused.
  QList<Notice> received;

 public Q_SLOTS:
  // D-Bus matches a call by its argument types in order, so the unnamed parameters have to stay
  // although nothing here reads them.
  uint Notify(const QString& app_name, uint, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int) {
    received.append({app_name, app_icon, summary, body, hints});
    // The length is taken after the append, so the first notice gets id 1 and the second 2, never
    // 0.
    return static_cast<uint>(received.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

namespace {
QString g_bus_address;

// Runs a job under a progress dialog while the user turns to another
// program: no window of this one is active when the job ends.
bool Run_While_Away(Progress_Dialog& dialog, const Worker::Job& job) {
  // The timer is set before Run and fires while Run waits: at about 20 ms the active window is
  // cleared, well before the job's 150 ms are over. Clearing it before Run would not last if the
  // dialog became active on being shown.
  QTimer::singleShot(20, [] { QApplication::setActiveWindow(nullptr); });
  return dialog.Run([job](Progress& p) {
    // Outlasts the 50 ms minimum that init() sets, so even an empty job counts as long.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    job(p);
  });
}
}  // namespace

class Desktop_Notification_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(!g_bus_address.isEmpty(), "no private D-Bus session (is dbus-daemon installed?)");
    // A connection of its own beside sessionBus(), so a notice travels through the daemon as it
    // would to another program.
    service_ = QDBusConnection::connectToBus(g_bus_address, QStringLiteral("stand-in"));
    QVERIFY(service_.isConnected());
    // The object is registered before the name, so whoever sees the name on the bus can already
    // call Notify.
    QVERIFY(service_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &stand_in_,
                                    QDBusConnection::ExportAllSlots));
    QVERIFY(service_.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // The program's own connection is the session bus of its environment.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
  }
  void init() {
    stand_in_.received.clear();
    // The minimum is set on the class and outlasts a dialog; without this line the 10'000 or 0 of
    // one test would carry over into the next.
    Job_Notice::Set_Minimum_Ms(50);
  }

  void A_Long_Job_Ending_Behind_Another_Window_Is_Notified() {
    Progress_Dialog dialog(QStringLiteral("Save to archive"), nullptr);
    QVERIFY(Run_While_Away(dialog, [](Progress&) {}));
    // The call arrives through this thread's event loop, so the check has to be repeated while
    // events are processed.
    QTRY_COMPARE(stand_in_.received.size(), 1);
    const auto& n = stand_in_.received.front();
    QCOMPARE(n.summary, QStringLiteral("Save to archive"));
    QCOMPARE(n.body, QStringLiteral("Done"));
    QCOMPARE(n.app, QStringLiteral("Tessary"));
    QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.tessary.tessary"));
  }

  void Failed_And_Cancelled_Jobs_Say_So() {
    {
      Progress_Dialog dialog(QStringLiteral("Verify disk"), nullptr);
      // The failure has to reach the caller as an exception and also be told in a notice; the one
      // does not replace the other.
      QVERIFY_THROWS_EXCEPTION(std::runtime_error, Run_While_Away(dialog, [](Progress&) {
                                 throw std::runtime_error("the disk is not in a drive");
                               }));
    }
    {
      Progress_Dialog dialog(QStringLiteral("Open from archive"), nullptr);
      QVERIFY(!Run_While_Away(dialog, [](Progress&) { throw Error(Error::Kind::Cancelled, "cancelled"); }));
    }
    QTRY_COMPARE(stand_in_.received.size(), 2);
    QCOMPARE(stand_in_.received[0].summary, QStringLiteral("Verify disk"));
    QCOMPARE(stand_in_.received[0].body, QStringLiteral("Failed: the disk is not in a drive"));
    QCOMPARE(stand_in_.received[1].body, QStringLiteral("Cancelled"));
  }

  void Short_Jobs_And_Jobs_Watched_In_The_Window_Are_Not_Notified() {
    Job_Notice::Set_Minimum_Ms(10'000);
    {
      Progress_Dialog dialog(QStringLiteral("Quick"), nullptr);
      QVERIFY(Run_While_Away(dialog, [](Progress&) {}));
    }
    // Back to 50, so that the 150 ms job below is long enough and the active window is what keeps
    // it quiet.
    Job_Notice::Set_Minimum_Ms(50);
    QWidget window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    {
      Progress_Dialog dialog(QStringLiteral("Watched"), &window);
      // Calls Run directly, because Run_While_Away would take the active state from the window.
      QVERIFY(dialog.Run([](Progress&) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }));
    }
    // A notice sent after these arrives after anything they would have sent.
    {
      Progress_Dialog dialog(QStringLiteral("Marker"), nullptr);
      QVERIFY(Run_While_Away(dialog, [](Progress&) {}));
    }
    QTRY_COMPARE(stand_in_.received.size(), 1);
    // A size of 1 could also be met by a stray "Quick" before the marker arrives; the summary
    // rules that out.
    QCOMPARE(stand_in_.received.front().summary, QStringLiteral("Marker"));
  }

  void A_Search_Ending_Behind_Another_Window_Is_Notified_With_Its_Count() {
    Gui_Catalogue c;
    c.Add_Disk("Alpha", c.First_Group(), {{"a.txt", 5}, {"b.txt", 7}, {"c.png", 9}});
    Search_Panel panel(c.context);
    Notify_Ended_Searches(panel);
    // A search of three files ends almost at once, so no minimum may apply.
    Job_Notice::Set_Minimum_Ms(0);
    panel.Conditions().Name_Box()->setCurrentText(QStringLiteral("*.txt"));
    QApplication::setActiveWindow(nullptr);
    QVERIFY(panel.Start());
    // A pending typing search would start another run and could change the count read below.
    QTRY_VERIFY(!panel.Running() && !panel.Typing_Search_Pending());
    QTRY_VERIFY(!stand_in_.received.isEmpty());
    // The last notice is taken, since the typed text and Start() may each have led to a search.
    QCOMPARE(stand_in_.received.back().summary, QStringLiteral("Search"));
    QCOMPARE(stand_in_.received.back().body, panel.Count_Text());
    QVERIFY(panel.Count_Text().contains(QLatin1Char('2')));
  }

 private:
  // QDBusConnection has no default constructor; this unconnected one holds the place until
  // initTestCase assigns the real one.
  QDBusConnection service_{QStringLiteral("none")};
  Stand_In_Notifications stand_in_;
};

// Starts "dbus-daemon --session" and returns its address (empty: none).
QString Start_Session_Bus(pid_t& pid) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
           static_cast<char*>(nullptr));
    // Reached when execlp fails. The pipe then closes without a line, and the parent returns an
    // empty address.
    _exit(127);
  }
  // While the parent held this end open, read would not see the end of the pipe if the child died,
  // and would block.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  return QString::fromStdString(line).trimmed();
}

int main(int argc, char** argv) {
  // A session bus of the test's own, named in the environment before
  // anything (the application object included) reaches for one.
  pid_t bus = -1;
  g_bus_address = Start_Session_Bus(bus);
  if (g_bus_address.isEmpty()) std::fprintf(stderr, "dbus-daemon did not start\n");
  qputenv("DBUS_SESSION_BUS_ADDRESS", g_bus_address.toUtf8());
  int status = 0;
  {
    // The block destroys the application and the test object while the bus they are connected to
    // still runs.
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tessary.tessary"));
    Desktop_Notification_Test test;
    status = QTest::qExec(&test, argc, argv);
  }
  // After a failed pipe or fork the id is -1, and kill(-1) would signal every process this user
  // may signal.
  if (bus > 0) {
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
  }
  return status;
}

#include "desktop_notification_test.moc"
