// SPDX-License-Identifier: GPL-3.0-or-later
// "Open catalogue in file manager": the catalogue mounted through the
// command-line tool and the folder handed to the file manager, unmounted when
// the window goes. Where FUSE cannot be used (no /dev/fuse, no fusermount3,
// a tool built without it) the command is not offered and the mounting part
// is skipped.

#include "gui/main/catalogue_mount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <filesystem>

#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;

class Catalogue_Mount_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void Mounts_Opens_And_Unmounts() {
    Gui_Catalogue c;
    c.Add_Disk("Album", c.First_Group(), {{"Songs/one.mp3", 4000}});
    const QString point = QString::fromStdString(c.dir.File("view"));
    QStringList opened;
    {
      Catalogue_Mount mount(c.context, Default_Cli_Path(), point, nullptr);
      if (!mount.Available()) QSKIP("FUSE or the command-line tool is not usable here");
      mount.open_folder = [&](const QString& folder) { opened << folder; };
      mount.Open();
      QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() || !c.prompter.records.empty(), 15000);
      if (opened.isEmpty()) {
        // A container can have the device and still refuse the mount.
        const std::string said = c.prompter.records.front().prompt.text;
        if (said.find("fuse") != std::string::npos || said.find("ermission") != std::string::npos)
          QSKIP(said.c_str());
        QFAIL(said.c_str());
      }
      QCOMPARE(opened, QStringList{point});
      QVERIFY(mount.Mounted());
      // The group, its disk and the disk's file as catalogued.
      const QFileInfo file(point + QStringLiteral("/Common/Album/Songs/one.mp3"));
      QVERIFY2(file.exists(), qPrintable(QDir(point).entryList().join(QLatin1Char(','))));
      QCOMPARE(file.size(), qint64{4000});
      // A second Open shows the same mount again.
      mount.Open();
      QCOMPARE(opened.size(), 2);
    }
    // Gone with its owner, folder and all.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(point), 5000);

    // Closed while the mount is still being made: taken down all the same,
    // and no folder opened.
    {
      Catalogue_Mount mount(c.context, Default_Cli_Path(), point, nullptr);
      mount.open_folder = [&](const QString& folder) { opened << folder; };
      mount.Open();
    }
    QCOMPARE(opened.size(), 2);
    QVERIFY(!QFileInfo::exists(point + QStringLiteral("/Common")));
  }

  void A_Failing_Tool_Is_Named_In_The_Error() {
    Gui_Catalogue c;
    const QString point = QString::fromStdString(c.dir.File("view"));
    // A "tool" that refuses, as tessary-cli does for a mount point in use.
    const QString tool = QString::fromStdString(c.dir.File("fake-cli"));
    QFile script(tool);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'tessary-cli: mount point is not an empty folder' >&2\nexit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Catalogue_Mount mount(c.context, tool, point, nullptr);
    QStringList opened;
    mount.open_folder = [&](const QString& folder) { opened << folder; };
    mount.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!c.prompter.records.empty(), 10000);
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"cap_Error"});
    QVERIFY(c.prompter.records.front().prompt.text.find("not an empty folder") != std::string::npos);
    QVERIFY(opened.isEmpty());
    QVERIFY(!mount.Mounted());
  }
};

int main(int argc, char** argv) {
  tessary::testing::Temp_Dir home;
  tessary::gui::testing::Use_Own_Home(home.path());
  QApplication app(argc, argv);
  Catalogue_Mount_Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "catalogue_mount_test.moc"
