// SPDX-License-Identifier: GPL-3.0-or-later
// Files the desktop program reads by itself that are FIFOs: a cover picture
// stored under its name in the catalogue folder is never opened for good,
// so showing the disk neither stalls the window nor shows a picture.

#include <QSlider>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "gui/preview/preview_pane.h"
#include "gui/support/file_access.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Ends the test run when a step blocks, instead of hanging it.
struct Time_Limit {
  explicit Time_Limit(unsigned seconds) { ::alarm(seconds); }
  ~Time_Limit() { ::alarm(0); }
};

}  // namespace

class Special_Files_Test : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void A_Cover_That_Is_A_Fifo_Is_Not_Read() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Box", c.First_Group());
    QVERIFY(c.dm->Locate_Disk(disk));
    c.dm->CD_T.Edit();
    c.dm->CD_T.FieldByName("Cover_Image_FN").SetString(".png");
    c.dm->CD_T.Post();
    const std::string cover = c.dm->Database_File("ci_" + std::to_string(disk) + ".png");
    QCOMPARE(::mkfifo(cover.c_str(), 0644), 0);
    QCOMPARE(catalogue::Cover_File(*c.dm, disk, ".png"), cover);

    Time_Limit limit(20);
    TMain_Preview pane(c.context);
    pane.show();
    pane.Show_Disk(disk);
    QVERIFY(!pane.Zoom_Bar()->isVisibleTo(&pane));
    QVERIFY(Read_Image_File(QString::fromStdString(cover)).isNull());
    QVERIFY(!Is_Image_File(QString::fromStdString(cover)));
    QVERIFY(std::filesystem::is_fifo(cover));
  }
};

QTEST_MAIN(Special_Files_Test)
#include "special_files_test.moc"
