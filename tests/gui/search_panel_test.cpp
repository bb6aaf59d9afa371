// SPDX-License-Identifier: GPL-3.0-or-later
// The search panel over catalogues made by the core: the controls becoming
// the record the engine receives, searches shown while they run and sorted,
// the result pages, crop same, search in results only, saved queries read
// back into the same controls, bad texts named next to their controls, and
// damaged listings counted in the panel's status line; in simple mode,
// searches started by typing.

#include "gui/search/search_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <functional>

#include "core/catalogue/groups.h"
#include "core/columns/column_sets.h"
#include "core/columns/column_types.h"
#include "core/search/index_upkeep.h"
#include "core/search/saved_query.h"
#include "gui/browse/catalogue_tree_model.h"
#include "gui/reports/reports_dialog.h"
#include "gui/search/result_list_model.h"
#include "gui/search/scope_picker.h"
#include "gui/search/search_conditions.h"
#include "gui/support/application.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Finds a descendant widget by class and object name, so the tests rely on the names the panel
// gives its widgets. A name that does not exist, or that belongs to a widget of another class,
// ends the whole program through qFatal, which is why callers use the pointer without a null
// check.
template <class T>
T* Child(QWidget& w, const char* name) {
  T* child = w.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) qFatal("no child %s", name);
  return child;
}

// Reads the names through the model in display order, so a direct comparison with the result
// checks the sort order as well. Where the order is not the point, callers wrap it in Sorted().
QStringList Names(Search_Panel& panel) {
  QStringList out;
  for (int r = 0; r < panel.Results_Model().Rows(); ++r) out << panel.Results_Model().Name(r);
  return out;
}

// Works on a copy and sorts case sensitively, capitals before small letters. Expected lists have
// to be written in that order: "A.txt" before "a.txt", "X.TXT" before "x.txt".
QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

// Every field of each shown row, one line per row, in display order (the
// view's type cache left out).
QStringList Records(Search_Panel& panel) {
  QStringList out;
  // The page is held by reference, but the strings built from it are copies, so a list taken here
  // can still be compared after a later search has changed the page.
  const search::Found_Page& page = panel.Current_Page();
  for (int r = 0; r < page.Count; ++r) {
    const search::TFileFound_Item_Record i = page.Found_Item(r);
    // The bar in front of each text field lets a caller filter by the start of that field: "|alt "
    // finds rows whose alternative name begins with "alt ".
    out << QString::fromStdString(
        i.Name + "|" + i.Path() + "|" + std::to_string(i.Size) + "|" + std::to_string(i.Date) +
        "|" + std::to_string(i.Disk_ID) + "|" + std::to_string(i.ID) + "|" +
        std::to_string(i.Group_ID) + "|" + std::to_string(i.Is_Folder) + std::to_string(i.Is_Disk) +
        "|" + i.Alt_Name + "|" + i.Properties + "|" + std::to_string(i.Id_in_FS) + "|" +
        std::to_string(i.CRC32) + "|" + std::to_string(i.Sub_Folders) + "|" +
        std::to_string(i.Sub_Files) + "|" + i.Location());
  }
  return out;
}

// Every cell of the list as it shows it, one line per row, with the focused
// row and the selection's size.
QStringList Shown(Search_Panel& panel) {
  QStringList out;
  const Result_List_Model& m = panel.Results_Model();
  for (int r = 0; r < m.Rows(); ++r) {
    QStringList cells;
    for (int col = 0; col < m.columnCount(); ++col)
      cells << m.data(m.index(r, col), Qt::DisplayRole).toString();
    out << cells.join(QLatin1Char('|'));
  }
  out << QStringLiteral("focused %1, selected %2")
             .arg(panel.Focused_Row())
             .arg(static_cast<int>(panel.Selected_Rows().size()));
  return out;
}

// Types into an editable combo box as a user would.
void Type(QComboBox* box, const QString& text) {
  // setEditText does nothing on a box that is not editable, and it sends no key events. Tests
  // about typing itself send keys to the box's line edit instead.
  box->setEditText(text);
}

// Starts a search and waits for its end.
bool Search(Search_Panel& panel) {
  // A refused start leaves no run to wait for, so false is passed on. Once true is returned the
  // run has ended, and the rows, labels and Last_Params() can be checked.
  if (!panel.Start()) return false;
  panel.Wait_For_Run();
  return true;
}

}  // namespace

class Search_Panel_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // QTest pairs this function with the slot of the same name without "_data" and runs that slot
  // once per row. The column names must match the QFETCH names there.
  void Controls_Become_The_Record_The_Engine_Receives_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    // Steps: "name=TEXT", "click=OBJECT", "text=OBJECT:TEXT", "index=OBJECT:N",
    // "simple". Expected: the record's fields that differ from a plain
    // search for files with the name "x".
    QTest::newRow("plain") << ""
                           << "";
    // One click changes two fields: checking "Disks" takes "Files" away. The name and the query
    // flag stay as in the plain record.
    QTest::newRow("disks") << "click=Include_Disks_CB"
                           << "files=0 disks=1";
    QTest::newRow("folders too") << "click=Include_Folders_CB"
                                 << "folders=1";
    // Expected leaves "folders" out, so it must be back at 0 although its box was clicked first:
    // the file type clicked afterwards unchecks it.
    QTest::newRow("category switches folders off") << "click=Include_Folders_CB click=FileTypes_5"
                                                   << "types=.txt;.me;.bbs;.ion;.diz;.nfo";
    // The unit box is left alone and starts at K, so 2 becomes 2 * 1024 = 2048. The index of the
    // condition box goes into the record unchanged.
    QTest::newRow("size 2 K equal")
        << "click=File_Size_Check text=File_Size_E:2 index=File_Size_Condition_CB:1"
        << "size=2048 condition=1";
    // Index 2 of the unit box is M: 3 * 1024 * 1024 = 3145728.
    QTest::newRow("size in M at least")
        << "click=File_Size_Check text=File_Size_E:3 index=File_Size_Measure_Combo:2 "
           "index=File_Size_Condition_CB:2"
        << "size=3145728 condition=2";
    // Each end of the window has a check box of its own besides the one for the whole group, so
    // three clicks are needed before both dates count.
    QTest::newRow("date window")
        << "click=Specify_Date_CheckBox click=File_Date_Min_Check click=File_Date_Max_Check "
           "date=File_Date_Min:2026-12-01 date=File_Date_Max:2026-12-14"
        << "min=2026-12-01 max=2026-12-14";
    // The upper end stays unchecked, so "max" has to remain empty, which in the record is day 0,
    // although the date group is on.
    QTest::newRow("only min")
        << "click=Specify_Date_CheckBox click=File_Date_Min_Check date=File_Date_Min:2026-01-02"
        << "min=2026-01-02";
    // The fragment reaches the engine in lower case, whatever was typed.
    QTest::newRow("stored text")
        << "click=File_Storage_Check text=File_Storage_Text_Fragment_E:HeLLo"
        << "storage=1 storage_text=hello";
    QTest::newRow("alt name") << "click=Alt_Name_Check text=Alt_Name_Fragment_E:Live"
                              << "alt=1 alt_text=live";
    // The disk's name, description and code are turned to lower case, while the specimen keeps its
    // case: "AbC" stays "AbC".
    QTest::newRow("disk texts")
        << "text=DiskName_E:MuSic text=Disk_Descript_E:Best text=Disk_Specimen_E:AbC "
           "text=Disk_Code_CB:X-1"
        << "disk=music descript=best specimen=AbC code=x-1";
    // The texts are entered before the switch to simple mode, and the expected record has neither:
    // what the hidden controls hold must not reach the engine. The query flag goes off as well.
    QTest::newRow("simple mode") << "text=Disk_Specimen_E:AbC text=Disk_Code_CB:X-1 simple"
                                 << "query=0";
    // The box has an entry ahead of the two shelves, so index 2 is the second shelf. LOC2 stands
    // for its ID, which is known once the test has added the row.
    QTest::newRow("location") << "index=Disk_Location_Combo:2"
                              << "location=LOC2";
    // The query box is checked in a new panel, so one click turns it off.
    QTest::newRow("no query") << "click=FileName_Query_CB"
                              << "query=0";
  }
  void Controls_Become_The_Record_The_Engine_Receives() {
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    Gui_Catalogue c;
    c.Add_Disk("Disk", c.First_Group(), {Entry("x.txt", 10)});
    // The table gives out the IDs, so each is read back after Post and kept to replace LOC2 in the
    // expected fields.
    std::int32_t locations[2] = {};
    for (int i = 0; i < 2; ++i) {
      c.dm->Location_T.Append();
      c.dm->Location_T.FieldByName("Name").SetString("Shelf " + std::to_string(i + 1));
      c.dm->Location_T.Post();
      locations[i] = static_cast<std::int32_t>(c.dm->Location_T.FieldByName("ID").AsInteger());
    }
    Search_Panel panel(c.context);
    Search_Conditions& cond = panel.Conditions();
    // The location box must hold both shelves before an "index" step can pick one of them.
    cond.Fill_Locations();
    Type(cond.Name_Box(), QStringLiteral("x"));
    // Steps run from left to right and are split at blanks, so no value may contain one.
    // "text=File_Size_E:2" gives the kind "text", the object "File_Size_E" and the value "2".
    // "simple" has no "=" and leaves the other parts empty.
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const QString kind = step.section(QLatin1Char('='), 0, 0);
      const QString arg = step.section(QLatin1Char('='), 1);
      const QString object = arg.section(QLatin1Char(':'), 0, 0);
      const QString value = arg.section(QLatin1Char(':'), 1);
      if (kind == QLatin1String("click")) {
        auto* box = panel.findChild<QAbstractButton*>(object);
        // click() does nothing on a disabled button. Without this check a step could be lost and
        // show up later as a puzzling difference in the record.
        QVERIFY2(box != nullptr && box->isEnabled(), qPrintable(object));
        box->click();
      } else if (kind == QLatin1String("text")) {
        // The same step serves editable combo boxes and plain line edits. The combo box is tried
        // first; if there is none of that name, the object is taken to be a line edit.
        if (auto* combo = panel.findChild<QComboBox*>(object)) {
          combo->setEditText(value);
        } else {
          panel.findChild<QLineEdit*>(object)->setText(value);
        }
      } else if (kind == QLatin1String("index")) {
        panel.findChild<QComboBox*>(object)->setCurrentIndex(value.toInt());
      } else if (kind == QLatin1String("date")) {
        panel.findChild<QDateEdit*>(object)->setDate(QDate::fromString(value, Qt::ISODate));
      } else if (kind == QLatin1String("simple")) {
        panel.Set_Simple_Mode(true);
      }
    }
    QVERIFY(Search(panel));
    // Last_Params() holds nothing until a search has started, so it is checked before it is
    // dereferenced.
    QVERIFY(panel.Last_Params().has_value());
    const search::T_Search_Params& p = *panel.Last_Params();
    // The plain record, then the fields the case changes.
    std::map<QString, QString> want = {
        {"files", "1"},   {"folders", "0"}, {"disks", "0"},    {"name", "x"},
        {"query", "1"},   {"types", ""},    {"size", "-1"},    {"condition", "0"},
        {"min", ""},      {"max", ""},      {"storage", "0"},  {"storage_text", ""},
        {"alt", "0"},     {"alt_text", ""}, {"disk", ""},      {"descript", ""},
        {"specimen", ""}, {"code", ""},     {"location", "0"}, {"mode", "0"}};
    // Overwrites the plain values field by field. The value is whatever follows the first "=", so
    // "types=.txt;.me" is taken as one text.
    for (const QString& field : expected.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      QString value = field.section(QLatin1Char('='), 1);
      if (value == QLatin1String("LOC2")) value = QString::number(locations[1]);
      want[field.section(QLatin1Char('='), 0, 0)] = value;
    }
    // Day 0 means that no date was given. It is written as an empty text to match the plain
    // record.
    auto day = [](Day_Ordinal d) {
      return d == 0 ? QString() : QString::fromStdString(Format_Ordinal_Iso(d));
    };
    const std::map<QString, QString> got = {
        {"files", QString::number(p.Include_Files)},
        {"folders", QString::number(p.Include_Folders)},
        {"disks", QString::number(p.Include_Disks)},
        {"name", QString::fromStdString(p.File_Name)},
        {"query", QString::number(p.File_Name_Query)},
        {"types", QString::fromStdString(p.File_Types)},
        {"size", QString::number(p.File_Size)},
        {"condition", QString::number(p.File_Size_Condition)},
        {"min", day(p.Date_Min)},
        {"max", day(p.Date_Max)},
        {"storage", QString::number(p.File_Storage)},
        {"storage_text", QString::fromStdString(p.File_Storage_Text_Fragment)},
        {"alt", QString::number(p.Alt_Name)},
        {"alt_text", QString::fromStdString(p.Alt_Name_Fragment)},
        {"disk", QString::fromStdString(p.Disk_Name)},
        {"descript", QString::fromStdString(p.Disk_Descript)},
        {"specimen", QString::fromStdString(p.Disk_Specimen)},
        {"code", QString::fromStdString(p.Disk_Code)},
        {"location", QString::number(p.Location_ID)},
        {"mode", QString::number(p.Search_Mode)}};
    // The field's name is added to both sides so that a failed comparison shows which field
    // differs. A misspelt field in the expected text would have added a key to "want" that "got"
    // lacks, and at() then throws.
    for (const auto& [field, value] : want)
      QCOMPARE(got.at(field) + " " + field, value + " " + field);
  }

  // One panel is taken through a chain of clicks, each check building on the state the earlier
  // clicks left. A step put in between changes what the later ones mean.
  void Enabling_Rules_Follow_The_Include_Boxes() {
    Gui_Catalogue c;
    Search_Panel panel(c.context);
    auto* files = Child<QCheckBox>(panel, "Include_Files_CB");
    auto* folders = Child<QCheckBox>(panel, "Include_Folders_CB");
    auto* disks = Child<QCheckBox>(panel, "Include_Disks_CB");
    auto* start = Child<QPushButton>(panel, "Start_B");
    Child<QCheckBox>(panel, "File_Storage_Check")->click();
    // A file-only condition: "Folders" cannot be checked.
    QVERIFY(!folders->isEnabled());
    // Checking "Disks" clears the two other boxes and, with them, the conditions that hold for
    // files. The name box and the date group are disabled too.
    disks->click();
    QVERIFY(!files->isChecked() && !folders->isChecked());
    QVERIFY(!panel.Conditions().Name_Box()->isEnabled());
    QVERIFY(!Child<QCheckBox>(panel, "File_Storage_Check")->isChecked());  // went with "Files"
    QVERIFY(!Child<QCheckBox>(panel, "Specify_Date_CheckBox")->isEnabled());
    QVERIFY(start->isEnabled());
    // Unchecking "Disks" does not bring "Files" back, so none of the three boxes is checked and
    // there is nothing to search for.
    disks->click();  // nothing to find
    QVERIFY(!start->isEnabled());
    // "Folders" can be clicked again because the storage condition that had disabled it went off
    // together with "Files".
    folders->click();
    QVERIFY(start->isEnabled() && panel.Conditions().Name_Box()->isEnabled());
    // isHidden() is asked because this panel is never shown. It reports whether the widget itself
    // was hidden, while isVisible() would be false for the children of an unshown window.
    QVERIFY(Child<QWidget>(panel, "FileTypes_List")->isHidden());  // files only
    // Simple mode hides the extras.
    panel.Set_Simple_Mode(true);
    QVERIFY(Child<QCheckBox>(panel, "FileName_Query_CB")->isHidden());
    QVERIFY(Child<QComboBox>(panel, "Search_Mode_Combo")->isHidden());
    QVERIFY(Child<QComboBox>(panel, "Disk_Specimen_E")->isHidden());
    QVERIFY(Child<QToolButton>(panel, "Specify_Date_Menu_B")->isHidden());
  }

  void Usual_Dates_Set_The_Window() {
    Gui_Catalogue c;  // today is 2026-12-15
    Search_Panel panel(c.context);
    QStringList captions;
    // The hook is set before the click because the click is what builds the menu. It receives that
    // menu, so an entry can be triggered from code.
    panel.Conditions().usual_menu_hook = [&](QMenu& menu) {
      for (QAction* a : menu.actions()) captions << a->text();
      // Counted from zero, so this is the fourth of the six entries.
      menu.actions().at(3)->trigger();  // the last seven days
    };
    Child<QToolButton>(panel, "Specify_Date_Menu_B")->click();
    QCOMPARE(captions.size(), 6);
    QVERIFY(Child<QCheckBox>(panel, "Specify_Date_CheckBox")->isChecked());
    // Today counts as one of the seven days: 9 to 15 December is seven dates, so the start is
    // today minus six.
    QCOMPARE(Child<QDateEdit>(panel, "File_Date_Min")->date(), QDate(2026, 12, 9));
    QCOMPARE(Child<QDateEdit>(panel, "File_Date_Max")->date(), QDate(2026, 12, 15));
    QVERIFY(Child<QDateEdit>(panel, "File_Date_Min")->isEnabled());
  }

  void Bad_Texts_Are_Named_Next_To_Their_Controls() {
    Gui_Catalogue c;
    c.Add_Disk("Disk", c.First_Group(), {Entry("a.txt", 1)});
    Search_Panel panel(c.context);
    auto* name_problem = Child<QLabel>(panel, "Name_Problem_L");
    auto* size_problem = Child<QLabel>(panel, "Size_Problem_L");
    // An unbalanced quote in a query.
    Type(panel.Conditions().Name_Box(), QStringLiteral("+a \"b c"));
    // The query is parsed before a run begins, so Start() itself returns false and the label
    // quotes the text as it was typed.
    QVERIFY(!panel.Start());
    QVERIFY(!name_problem->isHidden());
    QVERIFY(name_problem->text().contains(QStringLiteral("+a \"b c")));
    QVERIFY(!panel.Pages().Any_Used());  // refused before anything happened
    // A size that is no number.
    Type(panel.Conditions().Name_Box(), QStringLiteral("a"));
    Child<QCheckBox>(panel, "File_Size_Check")->click();
    Child<QLineEdit>(panel, "File_Size_E")->setText(QStringLiteral("12x"));
    QVERIFY(!panel.Start());
    QVERIFY(!size_problem->isHidden());
    QVERIFY(size_problem->text().contains(QStringLiteral("12x")));
    // A window whose end is before its start: the Part's message box.
    Child<QLineEdit>(panel, "File_Size_E")->setText(QStringLiteral("12"));
    // The size is a valid number again, so the date window is the one thing left to refuse: 2 May
    // to 1 May.
    Child<QCheckBox>(panel, "Specify_Date_CheckBox")->click();
    Child<QCheckBox>(panel, "File_Date_Min_Check")->click();
    Child<QCheckBox>(panel, "File_Date_Max_Check")->click();
    Child<QDateEdit>(panel, "File_Date_Min")->setDate(QDate(2026, 5, 2));
    Child<QDateEdit>(panel, "File_Date_Max")->setDate(QDate(2026, 5, 1));
    QVERIFY(!panel.Start());
    // The fixture's prompter records the key of each message. Exactly one key also proves that the
    // two refusals before used their labels and asked nothing.
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Date_Max_CANT_by_Most_Min"});
    QVERIFY(size_problem->isHidden());
    // A mask that can match nothing is pointed out; the search still runs.
    Child<QCheckBox>(panel, "Specify_Date_CheckBox")->click();
    Child<QCheckBox>(panel, "File_Size_Check")->click();
    Child<QCheckBox>(panel, "FileName_Query_CB")->click();
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.tar.gz"));
    QVERIFY(Search(panel));
    // The label serves for hints as well as refusals. Here it is visible although Start() returned
    // true, so a visible label does not mean that no search ran.
    QVERIFY(!name_problem->isHidden());
    QCOMPARE(panel.Results_Model().Rows(), 0);
  }

  void A_Search_Is_Shown_Sorted_And_Summarised() {
    Gui_Catalogue c;
    {
      // The result list shows name, size and path.
      columns::Column_Sets sets = columns::Load_Column_Sets(*c.settings);
      // Stored before the panel is built. The order fixes the model's column numbers used below: 0
      // is the name, 1 the size, 2 the path.
      sets.search = {
          {150, columns::kCol_Name}, {80, columns::kCol_Size}, {200, columns::kCol_Path}};
      columns::Store_Column_Sets(*c.settings, sets);
    }
    // "A.txt" and "a.txt" differ in case alone, which makes them a tie when sorted by name.
    // "c.doc" is there to be left out by the mask.
    c.Add_Disk("Alpha", c.First_Group(),
               {Entry("b.txt", 3000), Entry("Docs/A.txt", 10), Entry("c.doc", 5)});
    c.Add_Disk("Beta", c.First_Group(), {Entry("a.txt", 2048)});
    Search_Panel panel(c.context);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.txt"));
    QVERIFY(Search(panel));
    QCOMPARE(Sorted(Names(panel)), (QStringList{"A.txt", "a.txt", "b.txt"}));
    QCOMPARE(Child<QLabel>(panel, "Found_Count_L")->text(), QStringLiteral("Found 3 onject(s)"));
    QCOMPARE(panel.Focused_Row(), 0);  // row 0 selected after the run
    QVERIFY(Child<QPushButton>(panel, "GotoFile_B")->isEnabled());
    QCOMPARE(panel.Page_Tabs()->count(), 1);
    QCOMPARE(panel.Page_Tabs()->tabText(0), QStringLiteral("1"));

    Result_List_Model& m = panel.Results_Model();
    QVERIFY(panel.Sort_By(0));
    QCOMPARE(Names(panel), (QStringList{"A.txt", "a.txt", "b.txt"}));  // ties in found order
    // Sorting by the same column again turns the direction round. Tied rows still keep the order
    // they were found in: after "b.txt" comes "A.txt", then "a.txt", not the reverse of the list
    // before.
    QVERIFY(panel.Sort_By(0));
    QCOMPARE(Names(panel), (QStringList{"b.txt", "A.txt", "a.txt"}));
    // Another column starts ascending again, whatever the direction of the last one: 10, 2048,
    // 3000.
    QVERIFY(panel.Sort_By(1));  // size, ascending
    QCOMPARE(Names(panel), (QStringList{"A.txt", "a.txt", "b.txt"}));
    QCOMPARE(m.data(m.index(2, 1), Qt::DisplayRole).toString(),
             QString::fromStdString(c.messages->Size_To_KB_Str(3000)));
    // From here on row 0 is "b.txt" with 3000 bytes, row 1 "A.txt" with 10 and row 2 "a.txt" with
    // 2048. The selection checks below count on these rows.
    QVERIFY(panel.Sort_By(2));  // path text
    QCOMPARE(m.data(m.index(0, 2), Qt::DisplayRole).toString(), QStringLiteral("Alpha:"));
    QCOMPARE(m.data(m.index(1, 2), Qt::DisplayRole).toString(), QStringLiteral("Alpha:/Docs"));
    QCOMPARE(m.data(m.index(2, 2), Qt::DisplayRole).toString(), QStringLiteral("Beta:"));
    QCOMPARE(panel.Results_View()->horizontalHeader()->sortIndicatorSection(), 2);

    // The selection summary.
    panel.Results_View()->selectAll();
    // The expected total of 5058 bytes goes through the same formatting function as the panel's,
    // so the check does not depend on how sizes are written.
    QCOMPARE(panel.Selection_Text(),
             QStringLiteral("Selected: 3 objects, total size: ") +
                 QString::fromStdString(c.messages->Size_To_KB_Str(3000 + 10 + 2048)));
    QCOMPARE(Child<QLabel>(panel, "Selected_Count_L")->text(), panel.Selection_Text());
    // Rows picked one by one, one of them twice, and a range with a row
    // taken out again: each selected row counts once, a gap not at all.
    QItemSelectionModel* selection = panel.Results_View()->selectionModel();
    // The Rows flag widens each one-cell range to its whole row.
    const auto add = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    selection->clearSelection();
    selection->select(QItemSelection(m.index(0, 0), m.index(0, 0)), add);
    selection->select(QItemSelection(m.index(2, 0), m.index(2, 0)), add);
    // Rows 0, 1 and 2 are now selected, with row 0 named twice. Taking row 1 out leaves rows 0 and
    // 2, hence the total of 3000 + 2048.
    selection->select(QItemSelection(m.index(0, 0), m.index(1, 0)), add);
    selection->select(QItemSelection(m.index(1, 0), m.index(1, 0)), QItemSelectionModel::Deselect |
                                                                     QItemSelectionModel::Rows);
    QCOMPARE(panel.Selected_Rows(), (std::vector<std::int32_t>{0, 2}));
    QCOMPARE(panel.Selection_Text(),
             QStringLiteral("Selected: 2 objects, total size: ") +
                 QString::fromStdString(c.messages->Size_To_KB_Str(3000 + 2048)));

    // Type-ahead finds by name whatever the first column shows.
    panel.Select_Row(0);
    panel.Results_View()->keyboardSearch(QStringLiteral("b"));
    QCOMPARE(m.Name(panel.Focused_Row()), QStringLiteral("b.txt"));
  }

  // The keys of a list, whatever the view is built on: Home and End go to
  // the first and last row, Left and Right leave the row as it is, Tab
  // leaves the list; a click selects the whole row, and a click on a
  // column's header sorts by it.
  void The_Result_List_Acts_As_A_List() {
    Gui_Catalogue c;
    {
      columns::Column_Sets sets = columns::Load_Column_Sets(*c.settings);
      sets.search = {
          {150, columns::kCol_Name}, {80, columns::kCol_Size}, {200, columns::kCol_Path}};
      columns::Store_Column_Sets(*c.settings, sets);
    }
    std::vector<Entry> files;
    // Sizes fall as the numbers rise, from 1000 bytes for "f0.txt" to 961 for "f39.txt". No two
    // are equal, so sorting by size has exactly one right order.
    for (int i = 0; i < 40; ++i) files.emplace_back("f" + std::to_string(i) + ".txt", 1000 - i);
    c.Add_Disk("One", c.First_Group(), files);
    Search_Panel panel(c.context);
    panel.resize(900, 400);
    panel.show();
    QApplication::setActiveWindow(&panel);
    // A widget gets the keyboard focus only in the active window, and activation takes effect
    // through the event loop. Without the wait the focus checks below could run too early.
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.txt"));
    QVERIFY(Search(panel));
    QTableView* view = panel.Results_View();
    QCOMPARE(QApplication::focusWidget(), view);
    QCOMPARE(panel.Focused_Row(), 0);
    const int last = panel.Results_Model().Rows() - 1;
    QCOMPARE(last, 39);
    // Each entry is a starting row, a key and the row expected after it. The last two press Up on
    // the first row and Down on the last one: the list stops there and does not wrap round.
    const struct {
      int from;
      Qt::Key key;
      int to;
    } keys[] = {{5, Qt::Key_Home, 0}, {5, Qt::Key_End, last},    {5, Qt::Key_Down, 6},
                {5, Qt::Key_Up, 4},   {5, Qt::Key_Right, 5},     {5, Qt::Key_Left, 5},
                {0, Qt::Key_Up, 0},   {last, Qt::Key_Down, last}};
    for (const auto& k : keys) {
      panel.Select_Row(k.from);
      QTest::keyClick(view, k.key);
      const QString which = QStringLiteral("key %1 from row %2").arg(k.key).arg(k.from);
      QVERIFY2(panel.Focused_Row() == k.to, qPrintable(which));
      // The selection must follow the focused row, with the row that was left no longer selected.
      QVERIFY2(panel.Selected_Rows() == std::vector<std::int32_t>{k.to}, qPrintable(which));
    }
    // A click on a cell of another column selects its row, every column.
    panel.Select_Row(0);
    const QRect cell = view->visualRect(panel.Results_Model().index(3, 2));
    // An item view takes mouse events on its viewport, and visualRect() is in the viewport's
    // coordinates, so the click has to go there and not to the view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(panel.Selected_Rows(), std::vector<std::int32_t>{3});
    QVERIFY(view->selectionModel()->isRowSelected(3, {}));
    const QString clicked = panel.Results_Model().Name(3);
    // The header of the size column: ascending by size, then descending.
    // The clicked item stays the one selected wherever it goes; the click
    // on the header selects no column.
    QHeaderView* header = view->horizontalHeader();
    const int size_column = 1;
    const QPoint size_header(header->sectionViewportPosition(size_column) + 5,
                             header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, size_header);
    QCOMPARE(header->sortIndicatorSection(), size_column);
    QCOMPARE(panel.Results_Model().Name(0), QStringLiteral("f39.txt"));
    QCOMPARE(panel.Results_Model().Name(last), QStringLiteral("f0.txt"));
    // Sorting has moved the clicked item. The row is read back instead of being worked out, and
    // the name proves that it is the same item.
    const int ascending_row = panel.Focused_Row();
    QCOMPARE(panel.Results_Model().Name(ascending_row), clicked);
    QCOMPARE(panel.Selected_Rows(), std::vector<std::int32_t>{ascending_row});
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, size_header);
    QCOMPARE(panel.Results_Model().Name(0), QStringLiteral("f0.txt"));
    // All forty sizes differ, so reversing the order moves row r to 39 - r. "f3.txt" with 997
    // bytes, for example, is row 36 ascending and row 3 descending.
    QCOMPARE(panel.Focused_Row(), last - ascending_row);
    QCOMPARE(panel.Results_Model().Name(panel.Focused_Row()), clicked);
    QCOMPARE(panel.Selected_Rows(), std::vector<std::int32_t>{last - ascending_row});
    // A larger font: every row grows alike.
    const int row_height = view->rowHeight(0);
    QFont larger = view->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    view->setFont(larger);
    QVERIFY(view->rowHeight(0) > row_height);
    // The last row is compared with the first, since a change that reached only part of the rows
    // would leave them unequal.
    QCOMPARE(view->rowHeight(last), view->rowHeight(0));
    // The distance between the tops of two neighbouring rows equals one row height, so there is no
    // gap between them.
    QCOMPARE(view->rowViewportPosition(2) - view->rowViewportPosition(1), view->rowHeight(0));
    // Tab moves on to the next control.
    QTest::keyClick(view, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != view);
  }

  // The result list as the file list of a report: its columns in the order
  // the header shows them, its texts and its selection.
  void The_Result_List_Feeds_A_Report() {
    Gui_Catalogue c;
    {
      columns::Column_Sets sets = columns::Load_Column_Sets(*c.settings);
      sets.search = {
          {150, columns::kCol_Name}, {80, columns::kCol_Size}, {200, columns::kCol_Path}};
      columns::Store_Column_Sets(*c.settings, sets);
    }
    c.Add_Disk("One", c.First_Group(), {Entry("Docs/a.txt", 10), Entry("b.txt", 20)});
    Search_Panel panel(c.context);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.txt"));
    QVERIFY(Search(panel));
    // This moves the section on screen only: the header now reads name, path, size, while the
    // model's columns keep their numbers. That difference is what the checks below are about.
    panel.Results_View()->horizontalHeader()->moveSection(2, 1);  // path before size
    Result_List_Model& m = panel.Results_Model();
    // The report source reads the view directly. The function passed in tells it whether a row is
    // a folder, and it holds a reference to the model, so the source must not outlive the panel.
    const View_List_Source list(*panel.Results_View(),
                                [&m](int row) { return m.Row(row).Is_Folder(); });
    QCOMPARE(list.Row_Count(), std::size_t{2});
    QCOMPARE(list.Column_Count(), 3);
    for (int col = 0; col < 3; ++col) {
      // Translates a column's place on screen into the model's column: 0 stays 0, 1 becomes 2
      // (path) and 2 becomes 1 (size).
      const int model_col = col == 0 ? 0 : 3 - col;
      QCOMPARE(QString::fromStdString(list.Column_Caption(col)),
               m.headerData(model_col, Qt::Horizontal, Qt::DisplayRole).toString());
      for (int row = 0; row < 2; ++row) {
        QCOMPARE(QString::fromStdString(list.Cell(static_cast<std::size_t>(row), col)),
                 m.data(m.index(row, model_col), Qt::DisplayRole).toString());
      }
    }
    // Column 1 of the report is the path, which begins with the disk's name and a colon.
    QCOMPARE(QString::fromStdString(list.Cell(0, 1)).left(4), QStringLiteral("One:"));
    QVERIFY(list.Is_Selected(0));  // the first row, selected after the run
    QVERIFY(!list.Is_Selected(1));
  }

  // A search that adds to the results: the rows the page held are copied
  // into its new arrays away from the window's thread. Every field of every
  // row reads back as the two searches found it, and the arrays keep no
  // more than a quarter of room to spare.
  void Added_Results_Keep_Every_Field() {
    Gui_Catalogue c;
    std::vector<Entry> entries;
    for (int i = 0; i < 300; ++i) {
      // Of 300 entries, 100 end in ".txt" and 200 in ".bin", so two disks give 200 and 400 rows.
      // Each fifth entry has an alternative name: i = 0 is a ".txt" and i = 5 a ".bin", so both
      // searches meet some. Seven folders vary the path.
      entries.emplace_back(
          "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".bin"),
          i * 11, false, i % 5 == 0 ? "alt " + std::to_string(i) : std::string());
    }
    c.Add_Disk("One", c.First_Group(), entries);
    // The same entries on a second disk in another group, so that the disk and group numbers
    // differ between rows that are otherwise alike.
    c.Add_Disk("Two", c.Add_Group("Other"), entries);
    Search_Panel panel(c.context);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.bin"));
    QVERIFY(Search(panel));
    // Taken before the next search replaces the rows of the page.
    const QStringList bins = Records(panel);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.txt"));
    QVERIFY(Search(panel));
    const QStringList txts = Records(panel);
    QCOMPARE(bins.size(), 400);
    QCOMPARE(txts.size(), 200);
    QVERIFY(bins.filter(QStringLiteral("|alt ")).size() > 0);
    QVERIFY(txts.filter(QStringLiteral("|alt ")).size() > 0);

    // The mode constant is used as the index of the combo box, so the box's entries must stay in
    // the order of the constants.
    Child<QComboBox>(panel, "Search_Mode_Combo")->setCurrentIndex(search::kMode_Add);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.bin"));
    QVERIFY(Search(panel));
    // The rows already on the page come first, in the order they had, and the new ones follow as
    // they were found.
    QCOMPARE(Records(panel), txts + bins);
    const search::Found_Page& page = panel.Current_Page();
    QCOMPARE(static_cast<std::size_t>(page.Count), page.Items.size());
    // With 600 rows in an array, at most 600 / 4 = 150 unused places are accepted. The division
    // rounds down, so an array of fewer than four elements may have none to spare.
    auto tight = [](const auto& array) {
      return array.capacity() - array.size() <= array.size() / 4;
    };
    QVERIFY(tight(page.Items));
    QVERIFY(tight(page.Sorted));
    QVERIFY(tight(page.Names));
    QVERIFY(tight(page.Extras));
  }

  void Stop_Keeps_What_Was_Found_And_Empty_Searches_Say_So() {
    Gui_Catalogue c;
    std::vector<Entry> many;
    for (int i = 0; i < 3000; ++i) many.emplace_back("f" + std::to_string(i) + ".bin", i);
    // Four disks of 3000 files give 12000 matches, which is the upper limit checked below.
    for (int d = 0; d < 4; ++d) c.Add_Disk("Disk " + std::to_string(d), c.First_Group(), many);
    Search_Panel panel(c.context);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.bin"));
    // Start() is called without waiting, because the buttons are checked in the state they have
    // during a run.
    QVERIFY(panel.Start());
    QVERIFY(Child<QPushButton>(panel, "Start_B")->isHidden());
    QVERIFY(!Child<QPushButton>(panel, "Stop_B")->isHidden());
    QVERIFY(!panel.Conditions().Name_Box()->isEnabled());
    QVERIFY(!Child<QPushButton>(panel, "Clear_B")->isEnabled());
    Child<QPushButton>(panel, "Stop_B")->click();
    panel.Wait_For_Run();
    const int kept = panel.Results_Model().Rows();
    // How far the search gets before it stops depends on timing, so no exact number is expected.
    // The list and the page must agree on it, though.
    QVERIFY(kept <= 12000);
    QCOMPARE(kept, panel.Current_Page().Count);
    QVERIFY(!Child<QPushButton>(panel, "Start_B")->isHidden());
    QVERIFY(panel.Conditions().Name_Box()->isEnabled());

    Type(panel.Conditions().Name_Box(), QStringLiteral("nothing-like-this"));
    // A stopped run must not get in the way of the next one, which replaces the rows that were
    // kept.
    QVERIFY(Search(panel));
    QCOMPARE(panel.Results_Model().Rows(), 0);
    QCOMPARE(Child<QLabel>(panel, "Found_Count_L")->text(), QStringLiteral("Found 0 onject(s)"));
    QVERIFY(!Child<QPushButton>(panel, "GotoFile_B")->isEnabled());
  }

  // A large page is sorted and cropped on a thread of its own, and ends as
  // a small one does on the window's thread, column by column, crop by
  // crop; meanwhile the page stays as it was, the list can be painted and
  // used, and a search started waits for the page.
  void Large_Pages_Are_Ordered_On_A_Thread_As_Small_Ones_Are() {
    // Every kind of column: name, path, size, type, date, location, loans,
    // price, CRC, group, alternative name, media, code, a property.
    std::string ini = "[View]\nDontShowStartUp=1\n[View.Columns]\n";
    const int types[] = {0, 1, 2, 3, 4, 5, 6, 9, 32, 33, 34, 35, 36, 37, 62};
    for (std::size_t i = 0; i < std::size(types); ++i) {
      ini += "Search_Column_Width_" + std::to_string(i) + "=80\nSearch_Column_Type_" +
             std::to_string(i) + "=" + std::to_string(types[i]) + "\n";
    }
    Gui_Catalogue c(ini);
    const std::vector<std::string> names = {
        "song.mp3", "Song.MP3", "b.txt",  "a.TXT",         "readme",       "photo.jpg",
        "photo.JPG", "x.qqunknown", "data.tar.gz", "Ёлка.doc", "ёлка.doc", "bad\xFF.txt",
        "z",         "Archive.zip", "ırmak.txt", "IRMAK.TXT"};
    std::vector<Entry> one, two;
    for (std::size_t i = 0; i < names.size(); ++i) {
      one.emplace_back("Dir " + std::to_string(i % 3) + "/" + names[i],
                       static_cast<std::int64_t>(100 + i % 4));
      if (i % 2 == 0) two.emplace_back("Other/" + names[i], static_cast<std::int64_t>(100 + i % 4));
      two.emplace_back(names[i] + ".bak", static_cast<std::int64_t>(i), false, i % 5 ? "" : "alt");
    }
    one.emplace_back("Folder X", 0, true);
    c.Add_Disk("One", c.First_Group(), one);
    c.Add_Disk("Two", c.First_Group(), two);
    Search_Panel here(c.context), threaded(c.context);
    here.Set_Threaded_Order_Above(1 << 30);
    threaded.Set_Threaded_Order_Above(0);
    for (Search_Panel* p : {&here, &threaded}) {
      p->resize(900, 600);
      p->show();
      Child<QCheckBox>(*p, "Include_Folders_CB")->setChecked(true);
      Type(p->Conditions().Name_Box(), QString());
      QVERIFY(Search(*p));
    }
    QVERIFY(here.Results_Model().Rows() > 40);
    QVERIFY(here.Results_Model().columnCount() >= 13);
    QCOMPARE(Shown(threaded), Shown(here));
    QSignalSpy finished(&threaded, &Search_Panel::Order_Finished);
    auto both = [&](const std::function<void(Search_Panel&)>& prepare,
                    const std::function<void(Search_Panel&)>& step, const QString& what) {
      prepare(here);
      step(here);
      QVERIFY2(!here.Ordering(), qPrintable(what));
      prepare(threaded);
      const QStringList before = Shown(threaded);
      const int done = finished.count();
      step(threaded);
      QVERIFY2(threaded.Ordering(), qPrintable(what));
      // Meanwhile: the page as it was, painted, its type cache refilled,
      // rows selected; the pages and another order wait.
      threaded.Results_View()->viewport()->repaint();
      threaded.Results_Model().Read_Display_Settings();
      threaded.Results_View()->viewport()->repaint();
      QCOMPARE(Shown(threaded), before);
      QVERIFY(!threaded.Sort_By(0));
      QVERIFY(!threaded.Page_Tabs()->isEnabled());
      QTRY_VERIFY_WITH_TIMEOUT(!threaded.Ordering(), 10000);
      QCOMPARE(finished.count(), done + 1);
      QVERIFY(threaded.Page_Tabs()->isEnabled());
      const QStringList got = Shown(threaded), want = Shown(here);
      QVERIFY2(got == want, qPrintable(what + QLatin1Char('\n') + got.join(QLatin1Char('\n')) +
                                       QStringLiteral("\n---\n") + want.join(QLatin1Char('\n'))));
    };
    const auto nothing = [](Search_Panel&) {};
    for (int column = 0; column < here.Results_Model().columnCount(); ++column) {
      for (int click = 0; click < 2; ++click)
        both(nothing, [column](Search_Panel& p) { QVERIFY(p.Sort_By(column)); },
             QStringLiteral("column %1").arg(column));
    }
    both(nothing, [](Search_Panel& p) { p.Remove(search::kCrop_Same); }, QStringLiteral("crop same"));
    QVERIFY(here.Results_Model().Rows() > 4);
    auto select = [](Search_Panel& p) {
      p.Select_Row(3);
      p.Results_View()->selectionModel()->select(
          p.Results_Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    both(select, [](Search_Panel& p) { p.Remove(search::kRemove_Selected); },
         QStringLiteral("remove selected"));
    both(select, [](Search_Panel& p) { p.Remove(search::kCrop_Selected); },
         QStringLiteral("crop selected"));
    QCOMPARE(here.Results_Model().Rows(), 2);

    // A search started while the page is being sorted runs after it.
    QVERIFY(threaded.Sort_By(1));
    QVERIFY(threaded.Ordering());
    QVERIFY(threaded.Start());
    QVERIFY(!threaded.Running());
    QTRY_VERIFY_WITH_TIMEOUT(!threaded.Ordering() && !threaded.Running(), 10000);
    QVERIFY(here.Sort_By(1));
    QVERIFY(Search(here));
    QCOMPARE(Shown(threaded), Shown(here));
  }

  void Crop_Same_Keeps_Only_Items_With_A_Twin() {
    Gui_Catalogue c;
    c.Add_Disk("One", c.First_Group(),
               {Entry("x.txt", 10), Entry("y.txt", 20), Entry("z.txt", 30)});
    // A twin has the same name, whatever the case, and the same size. "X.TXT" matches "x.txt" at
    // 10 bytes, "y.txt" has 20 against 21 bytes and "z.txt" is alone, so two of the five rows
    // stay.
    c.Add_Disk("Two", c.First_Group(), {Entry("X.TXT", 10), Entry("y.txt", 21)});
    Search_Panel panel(c.context);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.txt"));
    QVERIFY(Search(panel));
    QCOMPARE(panel.Results_Model().Rows(), 5);
    panel.Remove(search::kCrop_Same);
    QCOMPARE(Sorted(Names(panel)), (QStringList{"X.TXT", "x.txt"}));
    QCOMPARE(Child<QLabel>(panel, "Found_Count_L")->text(), QStringLiteral("Found 2 onject(s)"));
    // Remove selected and crop selected.
    panel.Select_Row(0);
    // Which of the two comes first is left open, so the name is read before the removal, and the
    // row that stays must have the other one.
    const QString first = panel.Results_Model().Name(0);
    panel.Remove(search::kRemove_Selected);
    QCOMPARE(panel.Results_Model().Rows(), 1);
    QVERIFY(panel.Results_Model().Name(0) != first);
  }

  void Search_In_Results_Only_And_Added_Results() {
    Gui_Catalogue c;
    c.Add_Disk("One", c.First_Group(), {Entry("x.txt", 1), Entry("y.txt", 2), Entry("x.doc", 3)});
    Search_Panel panel(c.context);
    auto* mode = Child<QComboBox>(panel, "Search_Mode_Combo");
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.txt"));
    QVERIFY(Search(panel));
    QCOMPARE(Sorted(Names(panel)), (QStringList{"x.txt", "y.txt"}));
    // In results only: x.doc matches "x." but was not a result.
    Type(panel.Conditions().Name_Box(), QStringLiteral("x."));
    mode->setCurrentIndex(search::kMode_In_Results);
    QVERIFY(Search(panel));
    QCOMPARE(panel.Last_Params()->Search_Mode, search::kMode_In_Results);
    QCOMPARE(Names(panel), QStringList{"x.txt"});
    // Added to the results: the page keeps what it had.
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.doc"));
    mode->setCurrentIndex(search::kMode_Add);
    QVERIFY(Search(panel));
    QCOMPARE(Names(panel), (QStringList{"x.txt", "x.doc"}));
    // A new page starts empty, so its first search is a new one whatever
    // the mode says.
    panel.Add_Page();
    QCOMPARE(panel.Page_Tabs()->count(), 2);
    Type(panel.Conditions().Name_Box(), QStringLiteral("y"));
    QVERIFY(Search(panel));
    QCOMPARE(panel.Last_Params()->Search_Mode, search::kMode_New);
    QCOMPARE(Names(panel), QStringList{"y.txt"});
    // Changing the tab brings back that page's rows and its count, untouched by the search made on
    // the other page.
    panel.Page_Tabs()->setCurrentIndex(0);
    QCOMPARE(Names(panel), (QStringList{"x.txt", "x.doc"}));
    QCOMPARE(Child<QLabel>(panel, "Found_Count_L")->text(), QStringLiteral("Found 2 onject(s)"));
    // Closing the page asks a question through the prompter, so the answer has to be in place
    // before the call.
    c.prompter.answers = {Answer::Yes};
    panel.Close_Page();
    QCOMPARE(panel.Page_Tabs()->count(), 1);
    // Tabs keep the number they were given. With page 1 closed, the remaining tab still reads "2",
    // and its rows are shown.
    QCOMPARE(panel.Page_Tabs()->tabText(0), QStringLiteral("2"));
    QCOMPARE(Names(panel), QStringList{"y.txt"});
  }

  void A_Saved_Query_Comes_Back_Into_The_Same_Controls() {
    Gui_Catalogue c;
    Search_Panel panel(c.context);
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.flac;live"));
    Type(Child<QComboBox>(panel, "DiskName_E"), QStringLiteral("Concerts"));
    Child<QCheckBox>(panel, "FileTypes_0")->click();
    Child<QCheckBox>(panel, "Specify_Date_CheckBox")->click();
    Child<QCheckBox>(panel, "File_Date_Max_Check")->click();
    Child<QDateEdit>(panel, "File_Date_Max")->setDate(QDate(2025, 7, 4));
    Child<QCheckBox>(panel, "File_Size_Check")->click();
    Child<QLineEdit>(panel, "File_Size_E")->setText(QStringLiteral("700"));
    Child<QComboBox>(panel, "File_Size_Measure_Combo")->setCurrentIndex(2);
    Child<QCheckBox>(panel, "Alt_Name_Check")->click();
    Type(Child<QComboBox>(panel, "Alt_Name_Fragment_E"), QStringLiteral("bootleg"));
    // The state is a record of what the controls hold, so the one read before saving can be
    // compared field by field with the one read after loading.
    const search::Search_Panel_State saved = panel.Conditions().Read_State();
    const std::string file = c.dir.File("concerts.tsy_sq");
    QVERIFY(panel.Save_Query(file));

    // The controls are emptied and the scope changed before loading. What is found in the
    // conditions afterwards must therefore come from the file, and a scope still named "Kept" was
    // not overwritten by it.
    panel.Conditions().Clear();
    panel.Set_Scope({search::kScope_Disk, 1, "Kept"});
    QVERIFY(panel.Conditions().Name_Box()->currentText().isEmpty());
    QVERIFY(panel.Load_Query(file));
    const search::Search_Panel_State loaded = panel.Conditions().Read_State();
    QCOMPARE(loaded.file_name, saved.file_name);
    QCOMPARE(loaded.disk_name, saved.disk_name);
    QVERIFY(loaded.file_types == saved.file_types);
    QCOMPARE(loaded.specify_date, true);
    QCOMPARE(loaded.date_max_check, true);
    QCOMPARE(loaded.date_max, saved.date_max);
    QCOMPARE(loaded.date_min_check, false);
    QCOMPARE(loaded.size_check, true);
    // Number and unit come back as they were entered, 700 and index 2, and not as one size in
    // bytes.
    QCOMPARE(loaded.size_value, 700);
    QCOMPARE(loaded.size_unit, 2);
    QCOMPARE(loaded.alt_name_check, true);
    QCOMPARE(loaded.alt_name_fragment, std::string("bootleg"));
    // Loading must also show the field again, not just fill it, because its check box is back on.
    QVERIFY(!Child<QComboBox>(panel, "Alt_Name_Fragment_E")->isHidden());
    QCOMPARE(loaded.scope.Name, std::string("Kept"));  // a query never changes the scope

    // "Disks" is read before "Files" and "Folders": they come back unchecked.
    Child<QCheckBox>(panel, "Include_Disks_CB")->click();
    QVERIFY(panel.Save_Query(file));
    panel.Conditions().Clear();
    QVERIFY(panel.Load_Query(file));
    QVERIFY(Child<QCheckBox>(panel, "Include_Disks_CB")->isChecked());
    QVERIFY(!Child<QCheckBox>(panel, "Include_Files_CB")->isChecked());
    QVERIFY(!Child<QCheckBox>(panel, "Include_Folders_CB")->isChecked());

    // A file of another kind changes nothing.
    tessary::testing::Write_All(c.dir.File("other.tsy_sq"),
                                "[Header]\nSign=something else\n[SQ]\nDiskName_E=zz\n");
    QVERIFY(!panel.Load_Query(c.dir.File("other.tsy_sq")));
    QCOMPARE(Child<QComboBox>(panel, "DiskName_E")->currentText(), QStringLiteral("Concerts"));
  }

  void Histories_Take_The_Texts_Of_Each_Start() {
    Gui_Catalogue c;
    c.Add_Disk("One", c.First_Group(), {Entry("x.txt", 1)});
    {
      // The inner scope destroys this panel before the next one is built, so the second panel
      // cannot get the texts from a living first one.
      Search_Panel panel(c.context);
      for (const char* text : {"first", "second", "first"}) {
        Type(panel.Conditions().Name_Box(), QString::fromLatin1(text));
        QVERIFY(Search(panel));
      }
      // Three searches with two different texts leave two entries. The repeated "first" moves to
      // the top instead of being added a second time.
      QCOMPARE(panel.Conditions().Name_Box()->count(), 2);
      QCOMPARE(panel.Conditions().Name_Box()->itemText(0), QStringLiteral("first"));
    }
    // Kept in the settings file: a new panel has them.
    Search_Panel again(c.context);
    QCOMPARE(again.Conditions().Name_Box()->itemText(1), QStringLiteral("second"));
  }

  void Damaged_Listings_Are_Counted_And_Listed() {
    Gui_Catalogue c;
    const std::int32_t good = c.Add_Disk("Good", c.First_Group(), {Entry("a.txt", 1)});
    const std::int32_t bad = c.Add_Disk("Bad", c.First_Group(), {Entry("b.txt", 1)});
    // Overwrites the listing of one disk after the catalogue has been made, so the disk is still
    // known but its files cannot be read.
    tessary::testing::Write_All(c.dm->Listing_File("files_", bad), "not a table at all");
    Search_Panel panel(c.context);
    QString listed;
    // Receives the text that a click on the damage button would show.
    panel.show_damage = [&](const QString& text) { listed = text; };
    Type(panel.Conditions().Name_Box(), QStringLiteral("*.txt"));
    QVERIFY(Search(panel));
    // A damaged listing does not end the search: the run succeeds, and the rows of the other disk
    // are shown.
    QCOMPARE(Names(panel), QStringList{"a.txt"});
    auto* damage = Child<QToolButton>(panel, "Damaged_Listings_B");
    QVERIFY(!damage->isHidden());
    // The text begins with the number of damaged listings. The blank after the digit keeps 10 or
    // more from passing as 1.
    QVERIFY(damage->text().startsWith(QStringLiteral("1 ")));
    damage->click();
    QVERIFY(listed.contains(QStringLiteral("\"Bad\"")));
    QVERIFY(listed.contains(QStringLiteral("files_")));
    // A search that meets no damage hides it again.
    panel.Set_Scope({search::kScope_Disk, good, "Good"});
    QVERIFY(Search(panel));
    QVERIFY(damage->isHidden());
  }

  // Simple mode: a pause in typing starts the search, and it finds what
  // Return finds; a disk with a name index and one without.
  void Typing_Searches_After_A_Pause() {
    Gui_Catalogue c;
    const std::int32_t indexed =
        c.Add_Disk("One", c.First_Group(),
                   {Entry("Report-2024.pdf", 10), Entry("Docs/report.txt", 20),
                    Entry("Docs/other.bin", 30), Entry("Docs/Reports", 0, true)});
    c.Add_Disk("Two", c.First_Group(), {Entry("old REPORT.doc", 40), Entry("notes.txt", 50)});
    // Only the first disk gets a name index, so one search has to find names both with an index
    // and without.
    QVERIFY(search::Rebuild_Name_Index(*c.dm, indexed));
    Search_Panel panel(c.context);
    panel.Set_Simple_Mode(true);
    QLineEdit* name = panel.Conditions().Name_Box()->lineEdit();
    QTest::keyClicks(name, QStringLiteral("port"));
    // The pause has just begun: the search is due but not running. No events are waited for
    // between the keys and these checks, since that could let the pause run out.
    QVERIFY(panel.Typing_Search_Pending());
    QVERIFY(!panel.Running());
    // This processes events until the pause is over and the search has started, which fills
    // Last_Params(). After that Wait_For_Run() has a run to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(panel.Last_Params().has_value(), 10000);
    panel.Wait_For_Run();
    QCOMPARE(QString::fromStdString(panel.Last_Params()->File_Name), QStringLiteral("port"));
    const QStringList typed = Names(panel);
    // "port" is found inside names and in any case. The folder "Reports" matches too but is left
    // out, because folders are not included by default.
    QCOMPARE(Sorted(typed), QStringList({"Report-2024.pdf", "old REPORT.doc", "report.txt"}));
    // The name box stayed open and the text is not taken into the history.
    QVERIFY(name->isEnabled());
    QCOMPARE(panel.Conditions().Name_Box()->count(), 0);
    // Return searches at once, with the same rows in the same order.
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(panel.Running());
    panel.Wait_For_Run();
    QCOMPARE(Names(panel), typed);
    QCOMPARE(panel.Conditions().Name_Box()->count(), 1);
    QVERIFY(!panel.Typing_Search_Pending());

    // The box completes what is typed from its history, the completion
    // selected after it: the search takes what was typed.
    settings::History_Lists lists{};
    // List 0 is the history of the name box.
    lists[0] = {"old REPORT.doc"};
    panel.Conditions().Set_Histories(lists);
    panel.show();
    QApplication::setActiveWindow(&panel);
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, QStringLiteral("old"));
    QCOMPARE(name->text(), QStringLiteral("old REPORT.doc"));
    // Both conditions are needed. During the pause nothing runs yet, so checking Running() alone
    // could succeed before the search had even started.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.Typing_Search_Pending() && !panel.Running(), 10000);
    QCOMPARE(QString::fromStdString(panel.Last_Params()->File_Name), QStringLiteral("old"));
  }

  // A key while the search of the text before runs stops that search; the
  // list holds only what the last text finds.
  void The_Next_Key_Stops_The_Running_Search() {
    Gui_Catalogue c;
    std::vector<Entry> many;
    for (int i = 0; i < 3000; ++i) many.emplace_back("f" + std::to_string(i) + ".bin", i);
    for (int d = 0; d < 4; ++d) c.Add_Disk("Disk " + std::to_string(d), c.First_Group(), many);
    Search_Panel panel(c.context);
    panel.Set_Simple_Mode(true);
    QLineEdit* name = panel.Conditions().Name_Box()->lineEdit();
    // Counts the runs. It is raised before it is compared, so the second run, which the extra key
    // causes, does not type another one.
    int started = 0;
    connect(&panel, &Search_Panel::Run_Started, &panel, [&] {
      // The first search has not yet begun on the worker: the key stops it.
      if (++started == 1) QTest::keyClick(name, Qt::Key_0);
    });
    // The stopped search read at most the disk it was at, and what it found
    // never reached the list.
    int first_tried = -1, first_rows = -1;
    connect(&panel, &Search_Panel::Run_Finished, &panel, [&] {
      // Once the second run has started the counter is 2, so its end does not overwrite the values
      // recorded for the stopped run.
      if (started != 1) return;
      first_tried = panel.Last_Report().listings_tried;
      first_rows = panel.Results_Model().Rows();
    });
    QTest::keyClicks(name, QStringLiteral("f10"));
    QTRY_VERIFY_WITH_TIMEOUT(started == 2 && !panel.Running() && !panel.Typing_Search_Pending(),
                             20000);
    QVERIFY2(first_tried >= 0 && first_tried <= 1, qPrintable(QString::number(first_tried)));
    QCOMPARE(first_rows, 0);
    QCOMPARE(QString::fromStdString(panel.Last_Params()->File_Name), QStringLiteral("f100"));
    const QStringList typed = Names(panel);
    // f100 and f1000 ... f1009 on each of the four disks.
    QCOMPARE(typed.size(), 44);
    for (const QString& n : typed) QVERIFY2(n.startsWith(QStringLiteral("f100")), qPrintable(n));
    // A full search for the same text must give the same rows in the same order, so the stopped
    // run left nothing behind and took nothing away.
    QVERIFY(Search(panel));
    QCOMPARE(Names(panel), typed);
  }

  // Too short a text starts nothing and empties the list; Return still
  // searches. The advanced mode waits for Start.
  void Short_Texts_And_The_Advanced_Mode_Start_Nothing() {
    Gui_Catalogue c;
    c.Add_Disk("One", c.First_Group(), {Entry("abc.txt", 1), Entry("abd.txt", 2)});
    Search_Panel panel(c.context);
    panel.Set_Simple_Mode(true);
    QLineEdit* name = panel.Conditions().Name_Box()->lineEdit();
    QTest::keyClicks(name, QStringLiteral("abc"));
    QTRY_VERIFY_WITH_TIMEOUT(panel.Last_Params().has_value(), 10000);
    panel.Wait_For_Run();
    QCOMPARE(Names(panel), QStringList({"abc.txt"}));
    // Leaves "ab", which is too short to search while typing. The list is emptied at once, without
    // a pause or a run.
    QTest::keyClick(name, Qt::Key_Backspace);
    QVERIFY(!panel.Typing_Search_Pending());
    QVERIFY(!panel.Running());
    QCOMPARE(panel.Results_Model().Rows(), 0);
    QTest::keyClick(name, Qt::Key_Return);
    panel.Wait_For_Run();
    QCOMPARE(Sorted(Names(panel)), QStringList({"abc.txt", "abd.txt"}));

    panel.Set_Simple_Mode(false);
    // The box now holds "abd.txt", which would find a file, so the check does not pass merely
    // because the text was too short.
    QTest::keyClicks(name, QStringLiteral("d.txt"));
    QVERIFY(!panel.Typing_Search_Pending());
    // Waits twice the pause, so a search wrongly set off by the keys would have started by now.
    // The last record must still be the one Return sent, "ab".
    QTest::qWait(2 * Search_Panel::kTyping_Pause_Ms);
    QCOMPARE(QString::fromStdString(panel.Last_Params()->File_Name), QStringLiteral("ab"));
  }

  void Scope_Picker_Copies_Groups_And_Disks() {
    Gui_Catalogue c;
    const std::int32_t music = c.Add_Group("Music");
    const std::int32_t rock = c.Add_Group("Rock", music);
    // The file lies in a folder, so the check for no children below shows that folders are left
    // out, not that there were none.
    const std::int32_t disk = c.Add_Disk("Live", rock, {Entry("Folder/x.mp3", 1)});
    Catalogue_Tree_Model tree(c.context);
    tree.Build_Tree();
    Search_Panel panel(c.context);
    // Fills the picker from the catalogue tree passed in, which is why the tree has to be built
    // first.
    panel.Enter(tree);
    QTreeWidget* picker = panel.Conditions().Picker()->Tree();
    QCOMPARE(picker->topLevelItem(0)->text(0), QStringLiteral("All_Groups"));
    QTreeWidgetItem* music_item = nullptr;
    // Looked up by its text, so the test does not depend on where the group stands among the other
    // top nodes.
    for (int i = 0; i < picker->topLevelItemCount(); ++i) {
      if (picker->topLevelItem(i)->text(0) == QLatin1String("Music"))
        music_item = picker->topLevelItem(i);
    }
    QVERIFY(music_item != nullptr);
    // Down from "Music" over its one group, "Rock", to that group's one disk.
    QTreeWidgetItem* live = music_item->child(0)->child(0);
    QCOMPARE(live->text(0), QStringLiteral("Live"));
    QCOMPARE(live->childCount(), 0);  // no folders
    QSignalSpy chosen(panel.Conditions().Picker(), &Scope_Picker::Chosen);
    picker->setCurrentItem(live);
    // Making an item current is not yet a choice. Return makes it one, and the signal must come
    // exactly once.
    QTest::keyClick(picker, Qt::Key_Return);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(panel.Conditions().Scope().Kind, search::kScope_Disk);
    QCOMPARE(panel.Conditions().Scope().ID, disk);
    QCOMPARE(Child<QLabel>(panel, "Look_In_L")->text(), QStringLiteral("Look in disk:"));
    QVERIFY(Child<QLabel>(panel, "Search_Title_L")->text().endsWith(QStringLiteral("in Live")));
    // Refilled, the chosen node stays selected.
    panel.Enter(tree);
    // The item is asked for anew, because refilling may have replaced the items that the earlier
    // pointers refer to.
    QCOMPARE(picker->currentItem()->text(0), QStringLiteral("Live"));
    (void)music;
  }
};

// Temp_Dir is declared first, so it is destroyed after the application and the test, which may
// still use files in it.
int main(int argc, char** argv) {
  // The suite's own home: nothing is written into the user's folders.
  tessary::testing::Temp_Dir home;
  // Has to come before Application is built, so that what it looks up in the home folder while
  // starting already comes from the temporary one.
  tessary::gui::testing::Use_Own_Home(home.path());
  Application app(argc, argv);
  Search_Panel_Test test;
  // qExec returns the number of failed tests, which makes the exit code nonzero on failure. It
  // also reads the command line, so a single test can be run by giving its name.
  return QTest::qExec(&test, argc, argv);
}

#include "search_panel_test.moc"
