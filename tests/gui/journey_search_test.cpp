// SPDX-License-Identifier: GPL-3.0-or-later
// Journeys through the search: results and the commands that act on them
// (select all, copy names, properties, go to), saved queries with the last
// search kept, and the properties dialog of a folder and then of a file
// with a stored body, from the file list and from the results.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "core/settings/paths.h"
#include "gui/browse/browse_panel.h"
#include "gui/main/main_window.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "journey.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Journey;

// Runs a helper that checks; a failed check ends the journey.
#define DO(call)                                  \
  do {                                            \
    call;                                         \
    if (QTest::currentTestFailed()) return;       \
  } while (false)

namespace {

// Looks the Search_Commands object up by its object name on each call, so no test has to carry a
// pointer to the panel. Every use comes after j.Start().
Search_Panel& Panel(Journey& j) {
  return *j.Window().findChild<Search_Commands*>(QStringLiteral("Search_Commands"))->Panel();
}

// Types a name into the search panel's name box and starts the search.
void Search_For(Journey& j, const QString& name, int expected) {
  // The query is entered as real key presses, not set on the widget, so the shortcut, the focus
  // and the Return key are tested along with the search itself.
  Search_Panel& panel = Panel(j);
  QComboBox* box = panel.Conditions().Name_Box();
  // Key presses go to whichever widget has the focus, so the name box or its line edit must hold
  // it before this is called. On failure the message gives the name and class of the focused
  // widget and the active window.
  QVERIFY2(box->hasFocus() || box->lineEdit()->hasFocus(), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() + QStringLiteral("/") + QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) + QStringLiteral(" active ") + (QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QStringLiteral("-")) : QStringLiteral("none")));
  // With the old text selected, typing replaces it. Otherwise a second search in the same journey
  // would add its pattern to the first one.
  box->lineEdit()->selectAll();
  j.Type(name);
  j.Press(QStringLiteral("Return"));
  // The row count counts only once the search has stopped, so a list that passes through the
  // expected number while still filling does not end the wait. A failure here returns from this
  // helper alone, which is why the callers wrap it in DO.
  QVERIFY(j.Wait_Until([&] { return !panel.Running() && panel.Results_Model().Rows() == expected; }));
}

// A click on a row of the result list.
void Click_Result(Journey& j, int row) {
  // An item view takes its mouse events on the viewport, and visualRect() answers in viewport
  // coordinates, so both halves of the click refer to the same widget.
  QTableView* view = Panel(j).Results_View();
  j.Click(view->viewport(), view->visualRect(view->model()->index(row, 0)).center());
}

// Finds a row by file name, so the journeys do not depend on the order of the results. The first
// match wins, and -1 means that no row has the name.
int Result_Row(Journey& j, const QString& name) {
  const Result_List_Model& m = Panel(j).Results_Model();
  for (int r = 0; r < m.Rows(); ++r) {
    if (m.Name(r) == name) return r;
  }
  return -1;
}

// Picks the expected wording for the language of the run; any language other than "German" gets
// the English text. Both texts are read as UTF-8.
QString Title_Of(const QString& language, const char* en, const char* de) {
  return QString::fromUtf8(language == QStringLiteral("German") ? de : en);
}

}  // namespace

// Each journey is a pair of slots: Qt Test calls the one ending in _data first, and its rows
// supply the language that QFETCH reads, so a journey runs once per language row. Each run builds
// its own Journey with its own catalogue and settings, then drives the window by keys and clicks.
// Within a journey the steps build on the focus, selection and results left by the step before.
class Journey_Search_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:

  void Results_And_Their_Commands_data() { Journey::Language_Rows(); }
  void Results_And_Their_Commands() {
    QFETCH(QString, language);
    Journey j(QStringLiteral("search-results"), language);
    j.Add_Small_Catalogue();
    // Catalogue and settings are both put in place before Start(), so the window comes up with
    // them.
    j.Add_Settings("[View]\nDontShowStartUp=1\nFiles_Icon_View=4\n");
    j.Start();
    j.Step(QStringLiteral("search"));
    j.Press(QStringLiteral("F3"));
    // The small catalogue holds four .txt files, the ones named in the copy-names step below.
    DO(Search_For(j, QStringLiteral("*.txt"), 4));
    Search_Panel& panel = Panel(j);
    QTableView* results = panel.Results_View();

    j.Step(QStringLiteral("select-all"));
    Click_Result(j, 0);
    // Selecting one row first gives the single-result status text something to describe, and shows
    // that Ctrl+A then really widens the selection from 1 to 4.
    QCOMPARE(panel.Selected_Rows().size(), std::size_t{1});
    // One result: its type, size and date.
    QVERIFY2(j.Status_Text().contains(panel.Results_Model().Type_Text(0)), qPrintable(j.Status_Text()));
    j.Press(QStringLiteral("Ctrl+A"));
    QCOMPARE(panel.Selected_Rows().size(), std::size_t{4});
    // The file list has the same Ctrl+A command. Its empty selection proves that the key acted on
    // the results alone.
    QVERIFY(j.Window().Browse()->Selected_Rows().empty());
    // The blank after the 4 is part of the check: without it a count such as 40 would pass too.
    QVERIFY2(j.Status_Text().startsWith(Title_Of(language, "Objects:4 ", "Objekte:4 ")), qPrintable(j.Status_Text()));

    j.Step(QStringLiteral("copy-names"));
    // An emptied clipboard makes sure that the text read below comes from this key press and not
    // from an earlier copy.
    QApplication::clipboard()->clear();
    j.Press(QStringLiteral("Shift+Ctrl+C"));
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    // Splitting a text that ends in a line break gives one more, empty entry, so exactly 4 also
    // means that there is no trailing line break.
    QCOMPARE(lines.size(), 4);
    for (const char* name : {"notes.txt", "Letter to Anna.txt", "Annual report 2025.txt", "todo.txt"}) {
      bool found = false;
      // A line begins with the name and goes on after a blank with further columns. The names may
      // come in any order, as every line is tried for each of them.
      for (const QString& line : lines) found = found || line.startsWith(QLatin1String(name) + QLatin1Char(' '));
      QVERIFY2(found, name);
    }

    j.Step(QStringLiteral("properties-of-a-result"));
    // A plain click replaces the selection of four by one row, which is what leads to the single
    // file's dialog.
    Click_Result(j, Result_Row(j, QStringLiteral("todo.txt")));
    // Press_Into is given the key, the object name of the window expected to open and the steps to
    // run inside it. The steps end with Escape so that the dialog closes and the journey can go
    // on.
    QVERIFY(j.Press_Into(QStringLiteral("Alt+Return"), QStringLiteral("File_Property"), [&](QWidget&) {
      QCOMPARE(j.Find<QLabel>(QStringLiteral("File_Name_L"))->text(), QStringLiteral("todo.txt"));
      // Search results show the alternative name but do not change it.
      QVERIFY(!j.Find<QLineEdit>(QStringLiteral("Alt_Name_E"))->isEnabled());
      j.Press(QStringLiteral("Escape"));
    }));

    j.Step(QStringLiteral("disk-results"));
    // Disks only: their properties are the several-disks dialog.
    j.Click(panel.findChild<QCheckBox*>(QStringLiteral("Include_Disks_CB")));
    // With the name box disabled, Search_For cannot be used for this search, since it needs the
    // focus there. The disk name is typed into DiskName_E by hand instead, followed by the same
    // kind of wait.
    QVERIFY(!panel.Conditions().Name_Box()->isEnabled());
    {
      auto* disk_name = panel.findChild<QComboBox*>(QStringLiteral("DiskName_E"));
      j.Click(disk_name->lineEdit());
      j.Type(QStringLiteral("o"));
      j.Press(QStringLiteral("Return"));
      QVERIFY(j.Wait_Until([&] { return !panel.Running() && panel.Results_Model().Rows() == 3; }));
      // An emptied disk name leaves no condition behind that could narrow the *.txt search further
      // down.
      disk_name->lineEdit()->clear();
    }
    // The click moves the focus from the disk name into the result list; otherwise Ctrl+A would
    // select text in the edit field.
    Click_Result(j, 0);
    j.Press(QStringLiteral("Ctrl+A"));
    QVERIFY(j.Press_Into(QStringLiteral("Alt+Return"), QStringLiteral("Edit_Several_Disks"),
                         [&](QWidget&) { j.Press(QStringLiteral("Escape")); }));
    // F5 has to reach the same dialog as Alt+Return when the selection consists of disks.
    QVERIFY(j.Press_Into(QStringLiteral("F5"), QStringLiteral("Edit_Several_Disks"),
                         [&](QWidget&) { j.Press(QStringLiteral("Escape")); }));
    // Including files again makes the name box usable, and the click after it supplies the focus
    // that Search_For checks for.
    j.Click(panel.findChild<QCheckBox*>(QStringLiteral("Include_Files_CB")));
    j.Click(panel.Conditions().Name_Box()->lineEdit());
    DO(Search_For(j, QStringLiteral("*.txt"), 4));

    j.Step(QStringLiteral("result-menu"));
    // The new search replaced the disk rows, so a file has to be selected again before the menu is
    // opened on it.
    Click_Result(j, Result_Row(j, QStringLiteral("todo.txt")));
    // The result list's pop-up menu holds the file list's commands too.
    QVERIFY(j.Press_Into(QStringLiteral("Menu"), QStringLiteral("Found_PopupMenu"), [&](QWidget& menu) {
      QStringList names;
      // Object names are compared, not captions, so the same list holds in each language. Only
      // entries of the menu's top level are gathered, not those inside sub-menus.
      for (QAction* a : menu.actions()) names << a->objectName();
      for (const char* name : {"Go_To_MI", "Execute_A", "Copy_To_A", "CopyNames_A", "Properties_A", "Loan_This_Disk_A"})
        QVERIFY2(names.contains(QLatin1String(name)), name);
      QVERIFY(j.Action("Properties_A")->isEnabled());
      QVERIFY(j.Action("CopyNames_A")->isEnabled());
      j.Picture(QStringLiteral("result-menu"));
      j.Press(QStringLiteral("Escape"));
    }));

    j.Step(QStringLiteral("go-to"));
    // Closing the pop-up menu must give the focus back to the result list.
    QVERIFY(results->hasFocus());
    j.Click(panel.findChild<QPushButton*>(QStringLiteral("GotoFile_B")));
    // Going to a file means more than switching panels: the file list must have the focus, the
    // file must be its focused row, and the path bar must show the disk the file lies on.
    Browse_Panel& browse = *j.Window().Browse();
    QVERIFY(browse.isVisible());
    QVERIFY(browse.Details()->hasFocus());
    QCOMPARE(browse.List_Model().Caption(browse.Focused_Row()), QStringLiteral("todo.txt"));
    QCOMPARE(browse.Path_Bar()->text(), QStringLiteral("Documents:"));
    // Back in the file list, the commands act on it again.
    j.Press(QStringLiteral("Ctrl+A"));
    // The counterpart of the earlier check: the same key now selects each row of the file list,
    // because the focus has moved there.
    QCOMPARE(static_cast<int>(browse.Selected_Rows().size()), browse.List_Model().Rows());
    QApplication::clipboard()->clear();
    j.Press(QStringLiteral("Shift+Ctrl+C"));
    // This compares whole lines, so the copied line is the bare name here, while the lines from
    // the results had more text after it.
    QVERIFY(QApplication::clipboard()->text().split(QLatin1Char('\n')).contains(QStringLiteral("todo.txt")));
    j.Step(QStringLiteral("end"));
  }

  void Saved_Queries_And_The_Last_Search_data() { Journey::Language_Rows(); }
  void Saved_Queries_And_The_Last_Search() {
    QFETCH(QString, language);
    Journey j(QStringLiteral("saved-queries"), language);
    j.Add_Small_Catalogue();
    j.Add_Settings("[Options]\nSave_Last_Search_In_SQ_File=1\n[View]\nDontShowStartUp=1\n");
    j.Start();
    // The folder path ends in a slash, so file names can be appended to it directly. The dialog
    // checks below add a slash to absolutePath(), which leaves it out.
    const QString queries = QString::fromStdString(settings::Writable_Data_Folder("Search Queries"));
    // The folder must be absent now; only then does the file found after the search prove that the
    // search created the folder.
    QVERIFY(!std::filesystem::exists(queries.toStdString()));

    j.Step(QStringLiteral("search"));
    j.Press(QStringLiteral("F3"));
    // Starting writes the last search (no error box) into a folder made for it.
    DO(Search_For(j, QStringLiteral("*.jpg"), 4));
    // The file is expected as soon as the search is done, without any save command.
    QVERIFY(QFileInfo::exists(queries + QStringLiteral("last_search.tsy_sq")));

    j.Step(QStringLiteral("save-query"));
    // The Search menu opens with its Alt key, also from the name box.
    j.Press(QStringLiteral("Alt+S"));
    // The unchanged text shows that Alt+S was taken as a menu key and that no letter of it ended
    // up in the box.
    QCOMPARE(Panel(j).Conditions().Name_Box()->currentText(), QStringLiteral("*.jpg"));
    QVERIFY(QApplication::activePopupWidget() != nullptr);
    QCOMPARE(QApplication::activePopupWidget()->objectName(), QStringLiteral("Search_MI"));
    // Highlight puts the menu's selection on the wanted entry, and the Return sent next triggers
    // it, as a keyboard user would do.
    QVERIFY(j.Highlight("Save_Search_Query_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("QFileDialog"), [&](QWidget& d) {
      QCOMPARE(QDir(qobject_cast<QFileDialog*>(&d)->directory()).absolutePath() + QLatin1Char('/'), queries);
      j.Picture(QStringLiteral("save-dialog"));
      // The name is typed without an ending, yet the file checked below is pictures.tsy_sq, so
      // saving has to append the ending itself.
      j.Type(QStringLiteral("pictures"));
      j.Press(QStringLiteral("Return"));
    }));
    QVERIFY(QFileInfo::exists(queries + QStringLiteral("pictures.tsy_sq")));

    j.Step(QStringLiteral("load-query"));
    j.Click(Panel(j).Conditions().Name_Box()->lineEdit());
    // Another search in between changes the pattern to *.txt. The *.jpg seen after loading can
    // then only come from the saved query.
    DO(Search_For(j, QStringLiteral("*.txt"), 4));
    j.Press(QStringLiteral("Alt+S"));
    QVERIFY(j.Highlight("Load_Search_Query_A"));
    QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("QFileDialog"), [&](QWidget& d) {
      QCOMPARE(QDir(qobject_cast<QFileDialog*>(&d)->directory()).absolutePath() + QLatin1Char('/'), queries);
      j.Type(QStringLiteral("pictures.tsy_sq"));
      j.Press(QStringLiteral("Return"));
    }));
    // Loading is judged by the pattern put back into the name box, not by any results.
    QCOMPARE(Panel(j).Conditions().Name_Box()->currentText(), QStringLiteral("*.jpg"));
    j.Step(QStringLiteral("end"));
  }

  void Properties_Of_A_Folder_Then_A_Stored_File_data() { Journey::Language_Rows(); }
  void Properties_Of_A_Folder_Then_A_Stored_File() {
    QFETCH(QString, language);
    Journey j(QStringLiteral("properties"), language);
    j.Add_Small_Catalogue();
    j.Add_Settings("[View]\nDontShowStartUp=1\nFiles_Icon_View=4\n");
    j.Start();
    Browse_Panel& browse = *j.Window().Browse();
    j.Step(QStringLiteral("folder"));
    // A click near the tree's corner gives it the focus, so that the letters typed next reach its
    // type-ahead.
    j.Click(browse.Tree()->viewport(), QPoint(5, 5));
    // The tree's type-ahead finds the group; its disk is below it.
    j.Type(QStringLiteral("Work"));
    // Several keys in one string are pressed in turn: Right opens the group, Down steps onto the
    // disk below it.
    j.Press(QStringLiteral("Right Down"));
    QCOMPARE(browse.Path_Bar()->text(), QStringLiteral("Documents:"));
    // Tab moves from the tree to the file list, then Home and Down make its second row the focused
    // one.
    j.Press(QStringLiteral("Tab Home Down"));
    QCOMPARE(browse.List_Model().Caption(browse.Focused_Row()), QStringLiteral("reports"));
    QVERIFY(j.Press_Into(QStringLiteral("Alt+Return"), QStringLiteral("File_Property"), [&](QWidget& d) {
      QVERIFY(j.Find(QStringLiteral("Folder_TabSheet"))->isVisible());
      // A folder's dialog is small, 300 high, while the file's page must be at least 600. Opening
      // the folder first, before both routes to the file, shows that the file's page does not keep
      // the folder's height.
      QCOMPARE(d.height(), 300);
      j.Press(QStringLiteral("Escape"));
    }));

    // Shared by both routes to the file, from the file list and from the results, so that the two
    // must show the same page.
    auto check_body_page = [&](QWidget& d) {
      // The stored body's page at its own size: the file's fields and the
      // preview below them, apart.
      QVERIFY2(d.height() >= 600, qPrintable(QString::number(d.height())));
      QWidget* preview = j.Find(QStringLiteral("Main_Preview"));
      QVERIFY(preview != nullptr && preview->isVisible());
      auto* box = j.Find<QGroupBox>(QStringLiteral("File_Info_GB"));
      // Positions of widgets are relative to their own parents. Mapping both corners into the
      // dialog makes the two rectangles comparable.
      const QRect fields(box->mapTo(&d, QPoint(0, 0)), box->size());
      const QRect body(preview->mapTo(&d, QPoint(0, 0)), preview->size());
      QVERIFY(!fields.intersects(body));
      // Not overlapping is not enough, as a box squeezed flat would pass that too. It must also
      // have the height its fields ask for.
      QVERIFY(box->height() >= box->sizeHint().height());
      j.Picture(QStringLiteral("body-page"));
      j.Press(QStringLiteral("Escape"));
    };
    j.Step(QStringLiteral("stored-file"));
    j.Press(QStringLiteral("End"));
    QCOMPARE(browse.List_Model().Caption(browse.Focused_Row()), QStringLiteral("todo.txt"));
    QVERIFY(j.Press_Into(QStringLiteral("Alt+Return"), QStringLiteral("File_Property"), check_body_page));

    j.Step(QStringLiteral("stored-result"));
    // The folder again, then the same file from the results.
    j.Press(QStringLiteral("Home Down"));
    QVERIFY(j.Press_Into(QStringLiteral("Alt+Return"), QStringLiteral("File_Property"),
                         [&](QWidget&) { j.Press(QStringLiteral("Escape")); }));
    j.Press(QStringLiteral("F3"));
    // F3 has just put the focus into the name box, and the full name as pattern gives exactly one
    // row, so row 0 is the file.
    DO(Search_For(j, QStringLiteral("todo.txt"), 1));
    Click_Result(j, 0);
    QVERIFY(j.Press_Into(QStringLiteral("Alt+Return"), QStringLiteral("File_Property"), check_body_page));
    j.Step(QStringLiteral("end"));
  }
};

QTEST_MAIN(Journey_Search_Test)
#include "journey_search_test.moc"
