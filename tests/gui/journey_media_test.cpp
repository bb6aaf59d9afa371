// SPDX-License-Identifier: GPL-3.0-or-later
// A journey through a disk of photos and music: the disk added with its
// files read by the media converters (the shipped default scheme), a search
// for the photos taken in one year with one camera make, the result gone to
// in the file list, its properties in the preview and the quick-info panel,
// and a property column that sorts by date; then the search saved as a
// query, the program started again and the query loaded back.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>

#include "core/columns/column_sets.h"
#include "core/columns/column_types.h"
#include "gui/browse/browse_panel.h"
#include "gui/browse/quick_info_panel.h"
#include "gui/main/main_window.h"
#include "gui/preview/preview_commands.h"
#include "gui/preview/preview_pane.h"
#include "gui/search/property_rows_box.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "journey.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Journey;

namespace {

// Looks the panel up in the current window at each call, so it is called again after a restart
// instead of keeping the old reference.
Search_Panel& Panel(Journey& j) {
  return *j.Window().findChild<Search_Commands*>(QStringLiteral("Search_Commands"))->Panel();
}

// Serves to choose the disk's folder as well as to save and load a query, so `folder` may also be
// a file's path. The old name is selected first, so that typing replaces it.
void Pick_Folder(Journey& j, const std::string& folder) {
  auto* name = j.Find<QLineEdit>(QStringLiteral("fileNameEdit"));
  QVERIFY(name != nullptr);
  name->setFocus();
  name->selectAll();
  j.Type(QString::fromStdString(folder));
  j.Press(QStringLiteral("Return"));
}

// A copy of a generated photo with EXIF fields changed by exiv2.
void Photo(const std::string& target, const std::vector<std::string>& changes) {
  // The macro is a string literal; wrapping it in std::string lets the path be joined with +.
  const std::string source = std::string(TESSARY_MEDIA_FIXTURES) + "/photos/thumbed.jpg";
  // copy_file does not create folders, so the target's parent must be there first.
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  // Without changes the fixture's own EXIF data stays as it is, and exiv2 is not run.
  if (changes.empty()) return;
  std::string command = "exiv2";
  // Each change becomes one quoted -M option ahead of the action "mo", e.g. exiv2 -M"set
  // Exif.Image.Model NIKON D750" mo "<target>". The quotes keep a change, and a file name such as
  // "Lake 2019.jpg", together as one argument.
  for (const std::string& c : changes) command += " -M\"" + c + "\"";
  command += " mo \"" + target + "\" >/dev/null 2>&1";
  QCOMPARE(std::system(command.c_str()), 0);
}

// Opens the menu with the mnemonic of its title and checks that it is the popup in front, as the
// keys pressed next go to that popup.
void Open_Menu(Journey& j, const char* menu_name) {
  QMenu* menu = j.Window().findChild<QMenu*>(QLatin1String(menu_name));
  QVERIFY(menu != nullptr);
  j.Press(QKeySequence::mnemonic(menu->menuAction()->text()).toString());
  QVERIFY(QApplication::activePopupWidget() == menu);
}

// Gives rows such as "Camera make = Canon", ready for a search in the list and for a failure
// message. Both columns of a row must hold an item.
QStringList Property_Rows(const QTableWidget& table) {
  QStringList rows;
  for (int r = 0; r < table.rowCount(); ++r)
    rows << table.item(r, 0)->text() + QStringLiteral(" = ") + table.item(r, 1)->text();
  return rows;
}

}  // namespace

// One test whose steps depend on their order: the disk must be added before the search, the search
// must find the photo that the preview and quick info show, and the saved query is what the
// restarted program loads.
class Journey_Media_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:

  void Photos_By_Year_And_Camera() {
    Journey j(QStringLiteral("media"), QStringLiteral("English"));
    // Each of the other two photos fails one condition of the search: "Snow 2021" is a Canon photo
    // of another year, "Lake 2019" is of the right year but a Nikon. A search that ignored either
    // condition would find two.
    const std::string media = j.Files_Folder() + "/Media";
    Photo(media + "/Photos/Beach 2019.jpg", {});  // Canon, 2019-06-01
    Photo(media + "/Photos/Snow 2021.jpg", {"set Exif.Photo.DateTimeOriginal 2021:01:10 09:00:00"});
    Photo(media + "/Photos/Lake 2019.jpg",
          {"set Exif.Image.Make NIKON CORPORATION", "set Exif.Image.Model NIKON D750",
           "set Exif.Photo.DateTimeOriginal 2019:08:02 18:00:00"});
    // A failed check inside Photo returns from Photo alone, so the test has to stop itself before
    // it works with unchanged photos.
    if (QTest::currentTestFailed()) return;
    std::filesystem::create_directories(media + "/Music");
    for (const char* song : {"taglib-song.flac", "mutagen-id3v24.mp3"})
      std::filesystem::copy_file(std::string(TESSARY_MEDIA_FIXTURES) + "/audio/" + song,
                                 media + "/Music/" + song);
    j.Add_Settings("[View]\nDontShowStartUp=1\nFiles_Icon_View=4\n");
    j.Start();

    j.Step(QStringLiteral("add-disk"));
    // The folder read as a disk; the default scheme stores what the photo
    // and audio converters read.
    QVERIFY(j.Press_Into(QStringLiteral("Ctrl+N"),
                         {{QStringLiteral("QFileDialog"), [&](QWidget&) { Pick_Folder(j, media); }},
                          {QStringLiteral("Add_Disk"), [&](QWidget&) {
                             auto* name = j.Find<QLineEdit>(QStringLiteral("Disk_Name_E"));
                             // The name box must have the keyboard when the dialog opens, since
                             // the test types without clicking into it.
                             QVERIFY(name != nullptr && name->hasFocus());
                             name->selectAll();
                             j.Type(QStringLiteral("Media 2026"));
                             // The test does not tick this box: reading the files' data has to be
                             // on already, and the later steps need the properties it stores.
                             QVERIFY(j.Find<QCheckBox>(QStringLiteral("Import_Files_Data_CB"))->isChecked());
                             j.Picture(QStringLiteral("add-disk"));
                             j.Press(QStringLiteral("Return"));
                           }}},
                         20000));
    Browse_Panel& browse = *j.Window().Browse();
    // The new disk's group is selected; the disk is below it.
    QTRY_COMPARE_WITH_TIMEOUT(browse.Tree_Model().Text(browse.Current_Node()), QStringLiteral("Common"), 20000);
    // Keys go to the widget with the focus. Right opens the selected group and Down moves to the
    // disk inside it.
    browse.Tree()->setFocus();
    j.Press(QStringLiteral("Right Down"));
    QCOMPARE(browse.Tree_Model().Text(browse.Current_Node()), QStringLiteral("Media 2026"));

    j.Step(QStringLiteral("search-by-property"));
    j.Press(QStringLiteral("F3"));
    Search_Panel& panel = Panel(j);
    Property_Rows_Box& rows = *panel.Conditions().Property_Rows();
    // The box offers a row when it is checked; Tab walks name, operator, value.
    j.Click(rows.Check());
    QCOMPARE(rows.Row_Count(), 1);
    QVERIFY(rows.Key_Box(0)->lineEdit()->hasFocus());
    // The property is typed by its caption, and Tab then leaves the box for the operator.
    j.Type(QStringLiteral("Date taken"));
    j.Press(QStringLiteral("Tab"));
    QVERIFY(rows.Operator_Box(0)->hasFocus());
    // One step down from the first operator, "contains", leads to "=".
    j.Press(QStringLiteral("Down"));  // "="
    QCOMPARE(rows.Operator_Box(0)->currentText(), QStringLiteral("="));
    j.Press(QStringLiteral("Tab"));
    // A bare year as the value of a date with "=" stands for the whole year: the photo taken on
    // 2019-06-01 has to match.
    j.Type(QStringLiteral("2019"));
    j.Click(rows.Add_Button());
    QCOMPARE(rows.Row_Count(), 2);
    QVERIFY(rows.Key_Box(1)->lineEdit()->hasFocus());
    j.Type(QStringLiteral("Camera"));
    // Two Tabs pass over the operator, so the second row keeps "contains". The value in small
    // letters has to match "Canon", which shows that case does not count.
    j.Press(QStringLiteral("Tab Tab"));
    j.Type(QStringLiteral("canon"));
    j.Picture(QStringLiteral("conditions"));
    j.Press(QStringLiteral("Return"));
    // The outcome of the wait is not tested here but in the block below, whose message names the
    // conditions as they were read from the rows. A search that finds nothing thus also shows what
    // was typed.
    j.Wait_Until([&] { return !panel.Running() && panel.Results_Model().Rows() == 1; });
    {
      search::Search_Panel_State typed;
      rows.Read(typed);
      QString seen;
      for (const auto& r : typed.property_rows)
        seen += QString::fromStdString(r.key) + QLatin1Char('/') + QString::number(r.op) + QLatin1Char('/') +
                QString::fromStdString(r.value) + QLatin1Char(' ');
      QVERIFY2(panel.Results_Model().Rows() == 1,
               qPrintable(QStringLiteral("%1 results for %2").arg(panel.Results_Model().Rows()).arg(seen)));
    }
    QCOMPARE(panel.Results_Model().Name(0), QStringLiteral("Beach 2019.jpg"));

    j.Step(QStringLiteral("bad-condition"));
    // "<" of a text is named under the rows and starts nothing.
    rows.Operator_Box(1)->setFocus();
    j.Press(QStringLiteral("Down"));  // "="
    j.Press(QStringLiteral("Down"));  // "<"
    rows.Value_Box(1)->setFocus();
    // Return would normally start the search. With a condition that cannot be used, the message
    // appears, the earlier result stays in the list and the keyboard stays in the value box.
    j.Press(QStringLiteral("Return"));
    auto* problem = panel.findChild<QLabel*>(QStringLiteral("Property_Problem_L"));
    QVERIFY(problem->isVisible());
    // The message counts the conditions from 1, so the row with index 1 is "Condition 2".
    QVERIFY2(problem->text().startsWith(QStringLiteral("Condition 2:")), qPrintable(problem->text()));
    QCOMPARE(panel.Results_Model().Rows(), 1);
    QVERIFY(rows.Value_Box(1)->hasFocus());
    // Back to "contains" with the keys, and the search runs again.
    j.Press(QStringLiteral("Shift+Tab"));
    QVERIFY(rows.Operator_Box(1)->hasFocus());
    // Two steps up undo the two steps down taken above and end at index 0.
    j.Press(QStringLiteral("Up Up"));
    QCOMPARE(rows.Operator_Box(1)->currentIndex(), 0);
    j.Press(QStringLiteral("Tab Return"));
    QVERIFY(j.Wait_Until([&] { return !panel.Running() && panel.Results_Model().Rows() == 1; }));
    QVERIFY(!problem->isVisible());

    j.Step(QStringLiteral("save-query"));
    // The path is kept for the end of the test, where the restarted program loads the same file.
    const std::string query = j.Home() + "/photos-2019.tsy_sq";
    Open_Menu(j, "Search_MI");
    QVERIFY(j.Highlight("Save_Search_Query_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("QFileDialog"),
                         [&](QWidget&) { Pick_Folder(j, query); }));
    QVERIFY(std::filesystem::exists(query));

    j.Step(QStringLiteral("preview"));
    QTableView* results = panel.Results_View();
    // The row is clicked first, so that the button pressed next has a file to go to. The cell's
    // rectangle is in viewport coordinates.
    j.Click(results->viewport(), results->visualRect(results->model()->index(0, 0)).center());
    j.Click(panel.findChild<QPushButton*>(QStringLiteral("GotoFile_B")));
    QVERIFY(browse.isVisible());
    QCOMPARE(browse.List_Model().Caption(browse.Focused_Row()), QStringLiteral("Beach 2019.jpg"));
    TMain_Preview& pane = *j.Window().findChild<Preview_Commands*>()->Pane();
    // The file page of the preview, by its tab.
    QTabBar* tabs = pane.Pages()->tabBar();
    QVERIFY(pane.isVisible());
    j.Click(tabs, tabs->tabRect(TMain_Preview::kFile_Page).center());
    QCOMPARE(pane.Active_Page(), TMain_Preview::kFile_Page);
    QTableWidget* table = pane.Properties();
    // The table may become visible some time after the click, so the check is repeated until it
    // holds or its time runs out.
    QTRY_VERIFY(table->isVisible());
    const QStringList shown = Property_Rows(*table);
    QVERIFY2(shown.contains(QStringLiteral("Date taken = 2019-06-01 14:30:05")), qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY2(shown.contains(QStringLiteral("Camera make = Canon")), qPrintable(shown.join(QLatin1Char('|'))));
    // The photo's own thumbnail beside its properties.
    QVERIFY(pane.Picture()->isVisible());
    QVERIFY(!pane.Picture()->pixmap().isNull());
    // The upper bound keeps a larger picture from passing as the thumbnail.
    QVERIFY(pane.Picture()->pixmap().width() <= 160);

    j.Step(QStringLiteral("quick-info"));
    // The key is pressed when the panel is hidden, and left alone otherwise, so the step works
    // from either state.
    if (!browse.Quick_Info_Visible()) j.Press(QStringLiteral("Ctrl+I"));
    QVERIFY(browse.Quick_Info_Visible());
    // Away from the photo and back to it with the keys.
    browse.Details()->setFocus();
    const int beach = browse.List_Model().Find_Row("Beach 2019.jpg");
    QVERIFY(beach >= 0);
    // The focus must really leave the photo: Home then makes it the current file anew, and the
    // panel has to fill itself from that change.
    j.Press(QStringLiteral("End"));
    QVERIFY(browse.Focused_Row() != beach);
    j.Press(QStringLiteral("Home"));
    QCOMPARE(browse.Focused_Row(), beach);
    QStringList quick;
    // The panel's captions are not those of the preview: here "Camera" gives make and model in one
    // value, while the preview has a "Camera make" row.
    for (const auto& [caption, value] : browse.findChild<Quick_Info_Panel*>()->Shown().lines)
      quick << caption + QStringLiteral(" = ") + value;
    QVERIFY2(quick.contains(QStringLiteral("Date taken = 2019-06-01 14:30:05")), qPrintable(quick.join(QLatin1Char('|'))));
    QVERIFY2(quick.contains(QStringLiteral("Camera = Canon EOS 5D Mark IV")), qPrintable(quick.join(QLatin1Char('|'))));

    j.Step(QStringLiteral("date-column"));
    // "Date taken" in the file list, through the column editor's Photo button.
    Open_Menu(j, "Views_MI");
    QVERIFY(j.Highlight("Custom_Columns_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("Custom_Columns"), [&](QWidget&) {
      j.Click(j.Find(QStringLiteral("Photo_Props_B")));
      // The slash is part of the comparison, so a count such as 160 would not pass for 16.
      QVERIFY2(j.Find<QLabel>(QStringLiteral("Count_L"))->text().startsWith(QStringLiteral("16/")),
               qPrintable(j.Find<QLabel>(QStringLiteral("Count_L"))->text()));
      j.Picture(QStringLiteral("photo-columns"));
      j.Press(QStringLiteral("Return"));
    }));
    const auto& columns = browse.List_Model().Columns();
    // Stays -1 if the column is not in the list, which the check below reports. Its message gives
    // the shown and the stored number of columns, to tell an editor that saved nothing from a list
    // that did not follow.
    int date_column = -1;
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (columns[c].type == columns::kCol_Date_Taken) date_column = static_cast<int>(c);
    QVERIFY2(date_column >= 0, qPrintable(QStringLiteral("%1 columns, %2 stored, browsing %3")
                                              .arg(columns.size())
                                              .arg(columns::Load_Column_Sets(*j.Saved_Settings()).view.size())
                                              .arg(browse.isVisible())));
    // Sorting takes the column's position in the list, and false puts the oldest date first: June
    // 2019, August 2019, January 2021.
    browse.List_Model().Sort_List(date_column, false);
    QStringList order;
    for (int r = 0; r < browse.List_Model().Rows(); ++r) order << browse.List_Model().Caption(r);
    QCOMPARE(order, (QStringList{QStringLiteral("Beach 2019.jpg"), QStringLiteral("Lake 2019.jpg"),
                                 QStringLiteral("Snow 2021.jpg")}));
    // Unlike Sort_List, Cell takes the column's type and not its position. Row 2 is the last of
    // the three and so holds the latest date.
    QCOMPARE(browse.List_Model().Cell(2, columns::kCol_Date_Taken), QStringLiteral("2021-01-10 09:00:00"));

    j.Step(QStringLiteral("restart"));
    // From here on the panel is looked up anew, and the references taken before the restart are no
    // longer used.
    j.Restart();
    j.Press(QStringLiteral("F3"));
    Search_Panel& again = Panel(j);
    Open_Menu(j, "Search_MI");
    QVERIFY(j.Highlight("Load_Search_Query_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("QFileDialog"),
                         [&](QWidget&) { Pick_Folder(j, query); }));
    Property_Rows_Box& loaded = *again.Conditions().Property_Rows();
    // The test did not tick the box after the restart, so loading the query has to do it along
    // with filling the two rows.
    QVERIFY(loaded.Check()->isChecked());
    QCOMPARE(loaded.Row_Count(), 2);
    QCOMPARE(loaded.Key_Box(0)->currentText(), QStringLiteral("Date taken"));
    QCOMPARE(loaded.Value_Box(1)->text(), QStringLiteral("canon"));
    // Return in the name box starts the search, and the loaded conditions have to lead to a single
    // result once more.
    again.Conditions().Name_Box()->setFocus();
    j.Press(QStringLiteral("Return"));
    QVERIFY(j.Wait_Until([&] { return !again.Running() && again.Results_Model().Rows() == 1; }));
    j.Step(QStringLiteral("end"));
  }
};

QTEST_MAIN(Journey_Media_Test)
#include "journey_media_test.moc"
