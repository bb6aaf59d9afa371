// SPDX-License-Identifier: GPL-3.0-or-later
// The browse panel over catalogues built in a temporary folder: the tree's
// shape and order, folders on demand, renaming, drag and drop, the file
// list's order and captions, navigation, status bar and quick-info texts,
// and the group and disk commands.

#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QCoreApplication>
#include <QListView>
#include <QTest>
#include <QTreeView>

#include <unistd.h>

#include <filesystem>

#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "gui/browse/browse_panel.h"
#include "gui/browse/row_caption.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// The texts of a node's children, in tree order.
QStringList Children(Catalogue_Tree_Model& m, const QModelIndex& parent) {
  // An invalid parent stands for the root, so Children(m, {}) gives the top level. The helper
  // never calls fetchMore, so folders the model has not made yet are missing from the result.
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) out << m.Text(m.index(r, 0, parent));
  return out;
}

// Returns the first child with exactly this text, or an invalid index when there is none. As an
// invalid index also means the root, a missing name passed on to Children lists the top level
// instead of failing by itself.
QModelIndex Child(Catalogue_Tree_Model& m, const QModelIndex& parent, const QString& text) {
  for (int r = 0; r < m.rowCount(parent); ++r) {
    if (m.Text(m.index(r, 0, parent)) == text) return m.index(r, 0, parent);
  }
  return {};
}

// The captions from top to bottom as the list now shows them, so one comparison covers both the
// sorting and the text of the rows.
QStringList Rows(const File_List_Model& list) {
  QStringList out;
  for (int r = 0; r < list.Rows(); ++r) out << list.Caption(r);
  return out;
}

// Lets work queued for the event loop run before a test checks its result, as after a drop or a
// mouse click.
void Drain_Events() { QCoreApplication::processEvents(); }

}  // namespace

// Qt Test runs the private slots as test functions, and a slot whose name ends in _data supplies
// the rows for the one named without that ending. Tests that need a catalogue build their own, so
// none relies on what another left behind.
class Browse_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // B is added under A and A is then pointed at B, which makes each the parent of the other.
  // Building the tree must still end and show both: A goes to the top and B stays below it.
  void A_Group_Whose_Parent_Comes_Later_Is_At_The_Top() {
    Gui_Catalogue c;
    const std::int32_t a = c.Add_Group("A");
    const std::int32_t b = c.Add_Group("B", a);
    // Point A at B, which comes after it in the table: A's parent has no
    // node yet when A is added.
    QVERIFY(c.dm->Locate_Group(a));
    // The field is written straight to the table's current record, which Locate_Group has just
    // set. The order matters: locate, Edit, set the field, Post.
    c.dm->Heading_T.Edit();
    c.dm->Heading_T.FieldByName("Parent").SetInteger(b);
    c.dm->Heading_T.Post();
    Catalogue_Tree_Model m(c.context);
    m.Build_Tree();
    // "Common" was not added here: a new catalogue in these tests already has this group, so
    // expected top levels include it.
    QCOMPARE(Children(m, {}), (QStringList{"A", "Common"}));
    QCOMPARE(Children(m, Child(m, {}, "A")), QStringList{"B"});
  }

  // The tree and the list place groups by one rule: a group whose parent
  // comes after it in the table is below that parent in both.
  void A_Group_Is_Below_A_Parent_That_Comes_Later_In_Tree_And_List() {
    // Unlike the test above there is no cycle: Late stays at the top level, so Early has a real
    // place below it although its record comes first.
    Gui_Catalogue c;
    const std::int32_t early = c.Add_Group("Early");
    const std::int32_t late = c.Add_Group("Late");
    QVERIFY(c.dm->Locate_Group(early));
    c.dm->Heading_T.Edit();
    c.dm->Heading_T.FieldByName("Parent").SetInteger(late);
    c.dm->Heading_T.Post();
    Catalogue_Tree_Model m(c.context);
    m.Build_Tree();
    QCOMPARE(Children(m, {}), (QStringList{"Common", "Late"}));
    QCOMPARE(Children(m, Child(m, {}, "Late")), QStringList{"Early"});
    // The list is built from the catalogue context and not from the tree model, so its placing of
    // groups has to be checked separately.
    File_List_Model list(c.context);
    list.Show_Group(late);
    QCOMPARE(Rows(list), QStringList{"Early"});
  }

  // The names are chosen to tell the rules apart. By character codes "Zulu" would come before
  // "beta", and with groups and disks mixed "Alpha" would come first of all.
  void Siblings_Are_Groups_Then_Disks_Without_Regard_To_Case() {
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("music");
    c.Add_Disk("zeta", g);
    c.Add_Disk("Alpha", g);
    c.Add_Group("beta", g);
    c.Add_Group("Zulu", g);
    Catalogue_Tree_Model m(c.context);
    m.Build_Tree();
    QCOMPARE(Children(m, {}), (QStringList{"Common", "music"}));
    QCOMPARE(Children(m, Child(m, {}, "music")), (QStringList{"beta", "Zulu", "Alpha", "zeta"}));
  }

  // A disk has one home group and may be added to further groups, with a node in each of them. The
  // name belongs to the disk, so an edit of one node must reach the others.
  void A_Disk_In_Three_Places_Is_Renamed_Once() {
    Gui_Catalogue c;
    const std::int32_t home = c.Add_Group("Home");
    const std::int32_t x = c.Add_Group("X");
    const std::int32_t y = c.Add_Group("Y");
    const std::int32_t disk = c.Add_Disk("Mixed", home);
    c.Add_Disk("Other", x);
    QVERIFY(catalogue::Add_To_Group(*c.dm, disk, x));
    QVERIFY(catalogue::Add_To_Group(*c.dm, disk, y));
    Catalogue_Tree_Model m(c.context);
    m.Build_Tree();
    // Three nodes: one in the home group and one for each of the two Add_To_Group calls.
    QCOMPARE(m.Disk_Nodes(disk).size(), 3);
    QCOMPARE(Children(m, Child(m, {}, "X")), (QStringList{"Mixed", "Other"}));
    // Only the first node is edited. The new name starts with "Z" so that in group X the disk has
    // to move from before "Other" to after it.
    QVERIFY(m.setData(m.Disk_Nodes(disk).front(), QStringLiteral("Zz mixed"), Qt::EditRole));
    for (const QModelIndex& node : m.Disk_Nodes(disk)) QCOMPARE(m.Text(node), QStringLiteral("Zz mixed"));
    // The renamed node moved to its sorted place.
    QCOMPARE(Children(m, Child(m, {}, "X")), (QStringList{"Other", "Zz mixed"}));
    // Reading the name after reopening shows that it was stored and not merely changed in the
    // nodes.
    c.Reopen();
    QCOMPARE(c.dm->Get_Disk_Name(disk), std::string("Zz mixed"));
  }

  // The second column tells whether the refusal must also raise a prompt. Only the name holding a
  // backslash does; the others are turned down silently.
  void Renaming_Refuses_Empty_Names_And_The_Separator_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("warned");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blanks") << QStringLiteral("  ") << false;
    QTest::newRow("separator") << QStringLiteral("A\\B") << true;
  }
  void Renaming_Refuses_Empty_Names_And_The_Separator() {
    QFETCH(QString, name);
    QFETCH(bool, warned);
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("Keep");
    Catalogue_Tree_Model m(c.context);
    m.Build_Tree();
    // A refused edit makes setData return false, and both the node's text and the stored name must
    // stay as they were.
    QVERIFY(!m.setData(m.Find_Group(g), name, Qt::EditRole));
    QCOMPARE(m.Text(m.Find_Group(g)), QStringLiteral("Keep"));
    QCOMPARE(c.dm->Get_Heading_Name(g), std::string("Keep"));
    const std::vector<std::string> keys = c.prompter.Keys();
    // The comparison asks for exactly one warning when one is due. The last prompt record is
    // looked at only in that case, since without a prompt there may be no record to read.
    QCOMPARE(std::count(keys.begin(), keys.end(), "err_Wrong_New_Group_Name") == 1, warned);
    // The refusal of a renaming is an error box.
    if (warned) QCOMPARE(c.prompter.records.back().prompt.caption, c.context.Text("cap_Error"));
  }

  void Folders_Are_Made_One_Level_Ahead() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    // An entry gives a path and a size, and a true third value makes it a folder. Parent folders
    // follow from the paths: "a/b/c/deep.txt" alone brings in a, b and c.
    const std::int32_t disk = c.Add_Disk("D", g, {{"a/b/c/deep.txt", 5}, {"a/leaf.txt", 1}, {"empty", 0, true}, {"root.txt", 2}});
    c.Add_Disk("Flat", g, {{"only.txt", 3}});
    Catalogue_Tree_Model m(c.context);
    m.Build_Tree();
    const QModelIndex d = m.Disk_Nodes(disk).front();
    // Before its listing is read a disk shows an expander when it has folders.
    QVERIFY(m.hasChildren(d));
    // Flat holds a file but no folder, so it must not offer an expander that would open to
    // nothing.
    QVERIFY(!m.hasChildren(Child(m, m.Find_Group(g), "Flat")));
    QVERIFY(m.canFetchMore(d));
    // Fetching the disk makes its own folders and also those one level further down. That is why a
    // can report children truthfully before it has been fetched itself.
    m.fetchMore(d);
    QCOMPARE(Children(m, d), (QStringList{"a", "empty"}));
    const QModelIndex a = Child(m, d, "a");
    QVERIFY(m.hasChildren(a));
    QVERIFY(!m.hasChildren(Child(m, d, "empty")));
    // The level below the shown one is there already: b, but not b's child.
    QCOMPARE(Children(m, a), QStringList{"b"});
    // Node a already has its child b but can still fetch more, because the level below b is not
    // there yet. Fetching a adds c under b.
    QVERIFY(m.canFetchMore(a));
    m.fetchMore(a);
    QCOMPARE(Children(m, Child(m, a, "b")), QStringList{"c"});
  }

  // The folder stays empty, and the status bar names the file and the
  // system's reason instead of an empty folder's count.
  void A_Listing_That_Cannot_Be_Read_Shows_Nothing_And_Says_Why_data() {
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a table") << false << QString();
    // This is the system's English wording for the error ELOOP, so the row depends on the C
    // library and on the language it reports in.
    QTest::newRow("a link to itself") << true << QStringLiteral("Too many levels of symbolic links");
  }
  void A_Listing_That_Cannot_Be_Read_Shows_Nothing_And_Says_Why() {
    QFETCH(bool, loop);
    QFETCH(QString, reason);
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t disk = c.Add_Disk("Broken", g, {{"a/x.txt", 1}, {"y.txt", 2}});
    // A second, readable disk shows that the error text goes away once another node is selected.
    const std::int32_t sound = c.Add_Disk("Sound", g, {{"z.txt", 3}});
    const std::string files = c.dm->Listing_File("files_", disk);
    if (loop) {
      // The file has to go first, because symlink fails when its path already exists.
      std::filesystem::remove(files);
      // The target is the bare file name, which is resolved in the link's own folder. The link
      // therefore points to itself and opening it fails with ELOOP. A result of 0 means the link
      // was made.
      QCOMPARE(::symlink(std::filesystem::path(files).filename().c_str(), files.c_str()), 0);
    } else {
      tessary::testing::Write_All(files, "not a table file");
    }
    // The panel is created after the listing file was replaced, so its own first reading already
    // meets the broken file.
    Browse_Panel panel(c.context);
    panel.Build_Tree(g);
    const QModelIndex d = panel.Tree_Model().Disk_Nodes(disk).front();
    panel.Select_Node(d);
    QCOMPARE(panel.List_Model().Rows(), 0);
    // The disk does have a folder, and before reading it would show an expander. After the failed
    // reading the expander must be gone.
    QVERIFY(!panel.Tree_Model().hasChildren(d));
    const QString status = panel.Status_Text();
    QVERIFY2(status.contains(QString::fromStdString(std::filesystem::path(files).filename().string())),
             qPrintable(status));
    QVERIFY2(status.contains(reason), qPrintable(status));
    // A disk that can be read shows its own count again.
    panel.Select_Node(panel.Tree_Model().Disk_Nodes(sound).front());
    QCOMPARE(panel.Status_Text(), QStringLiteral("Objects:1 Size:3 bytes"));
  }

  // Icons and list: each name gets the room it needs (the view keeps one
  // item size, which must not be the first, shortest name's); large icons
  // give every name the width of its grid cell.
  void Icon_Modes_Give_Each_Name_Its_Room() {
    // Item rectangles mean something only once the view has been laid out, so this test shows the
    // panel at a fixed size and waits for the window before measuring.
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::string longer = "b much longer name of a file.txt";
    const std::string fits = "autoconf.txt";
    const std::int32_t disk = c.Add_Disk("D", g, {{"a.txt", 1}, {longer, 2}, {fits, 3}});
    Browse_Panel panel(c.context);
    panel.resize(1000, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.Build_Tree(g);
    panel.Select_Node(panel.Tree_Model().Disk_Nodes(disk).front());
    for (int mode : {2, 3}) {
      panel.Set_View_Mode(mode);
      // Laying out after a change of mode can wait for the event loop. Without this the rectangle
      // could still be that of the mode before.
      QCoreApplication::processEvents();
      const int row = panel.List_Model().Find_Row(longer);
      // The long name must not be in row 0. If it were, a view that takes its item size from the
      // first row would pass without the rule being tested.
      QVERIFY(row >= 0 && row != 0);
      const QRect item = panel.Icons()->visualRect(panel.List_Model().index(row, 0));
      const int text = panel.Icons()->fontMetrics().horizontalAdvance(QString::fromStdString(longer));
      QVERIFY2(item.width() >= text + panel.Icons()->iconSize().width(),
               qPrintable(QStringLiteral("mode %1: %2 < %3").arg(mode).arg(item.width()).arg(text)));
    }
    panel.Set_View_Mode(1);
    QCoreApplication::processEvents();
    const int row = panel.List_Model().Find_Row(fits);
    QVERIFY(row > 0);
    // The view lays every item out at the size of the first ("a.txt").
    const QSize item = panel.Icons()->sizeHintForIndex(panel.List_Model().index(0, 0));
    const int text = panel.Icons()->fontMetrics().horizontalAdvance(QString::fromStdString(fits));
    // A precondition on the font rather than on the panel: the name must fit the grid cell with 8
    // pixels to spare, or the width check that follows would ask for more than a cell can give.
    QVERIFY2(text < panel.Icons()->gridSize().width() - 8, "the name must fit a cell for this test");
    QVERIFY2(item.width() >= text, qPrintable(QStringLiteral("large icons: %1 < %2").arg(item.width()).arg(text)));
  }

  void Sorting_By_Type_Orders_Files_By_Extension_And_The_Rest_By_Name() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t disk =
        c.Add_Disk("D", g, {{"b.zip", 1}, {"a.txt", 2}, {"c.avi", 3}, {"Zdir", 0, true}, {"adir", 0, true}, {"noext", 4}});
    Browse_Panel panel(c.context);
    panel.Build_Tree(g);
    panel.Select_Node(panel.Tree_Model().Disk_Nodes(disk).front());
    File_List_Model& list = panel.List_Model();
    const int type_column = 2;
    // Sort_List takes a column's position, while type is the column's own number: position 2 holds
    // type 3. Checking this first makes a changed column layout fail here and not in the orders
    // below.
    QCOMPARE(list.Columns()[type_column].type, 3);
    // The second argument is false for ascending and true for descending. Folders come first, by
    // name without regard to case. The files follow by extension: none, avi, txt, zip.
    panel.Sort_List(type_column, false);
    QCOMPARE(Rows(list), (QStringList{"adir", "Zdir", "noext", "c.avi", "a.txt", "b.zip"}));
    // Descending reverses the order inside the folders and inside the files, but the folders stay
    // in front.
    panel.Sort_List(type_column, true);
    QCOMPARE(Rows(list), (QStringList{"Zdir", "adir", "b.zip", "a.txt", "c.avi", "noext"}));
    // The files follow their sizes 1, 2, 3 and 4, which is neither their name order nor their type
    // order. The folders keep their name order.
    panel.Sort_List(1, false);  // size
    QCOMPARE(Rows(list), (QStringList{"adir", "Zdir", "b.zip", "a.txt", "c.avi", "noext"}));
    panel.Sort_List(0, false);  // name
    QCOMPARE(Rows(list), (QStringList{"adir", "Zdir", "a.txt", "b.zip", "c.avi", "noext"}));
  }

  // As the rows show, <fn> gives the file name and <an> the alternative one. <tn> gives the digits
  // after a leading "Track", or the whole name when that pattern is not met. <tlen> gives the
  // media text, but only in a format that also has <tn>.
  void Captions_Fill_The_Placeholders_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("alt");
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("caption");
    QTest::newRow("default") << "<an> (<fn>)" << "a.mp3" << "Song" << "" << "Song (a.mp3)";
    QTest::newRow("every occurrence") << "<fn>|<fn>" << "x" << "A" << "" << "x|x";
    // The digits are taken over as text, so "Track07.cda" gives "07" and keeps its zero.
    QTest::newRow("track") << "<tn>. <an> <tlen>" << "Track07.cda" << "Intro" << "3:12" << "07. Intro 3:12";
    QTest::newRow("track word not at start") << "<tn>" << "MyTrack01.cda" << "T" << "" << "MyTrack01.cda";
    QTest::newRow("no digits after Track") << "<tn>" << "Trackxy.cda" << "T" << "" << "Trackxy.cda";
    QTest::newRow("tlen stays without tn") << "<an> <tlen>" << "a" << "A" << "3:12" << "A <tlen>";
    // Here the alternative name itself looks like a placeholder. Replacing one placeholder after
    // another over the whole text could turn it into "file"; inserted text must be left alone.
    QTest::newRow("inserted text not searched") << "<an>" << "file" << "<fn>" << "" << "<fn>";
    QTest::newRow("exact case") << "<AN> <an>" << "f" << "alt" << "" << "<AN> alt";
  }
  void Captions_Fill_The_Placeholders() {
    QFETCH(QString, format);
    QFETCH(QString, name);
    QFETCH(QString, alt);
    QFETCH(QString, media);
    QFETCH(QString, caption);
    QCOMPARE(QString::fromStdString(Row_Caption(name.toStdString(), alt.toStdString(), media.toStdString(), true,
                                                format.toStdString())),
             caption);
  }

  // Only the part of the media text before the first dash is shown: "3:05-1-2-3" gives "3:05". The
  // second track has no alternative name, so it shows its plain file name and the format is not
  // used.
  void The_List_Shows_Alternative_Names_From_The_Listing() {
    Gui_Catalogue c("[View]\nDisplay_Alt_File_Names_Format=<tn> <an> [<tlen>]\n");
    const std::int32_t g = c.First_Group();
    const std::int32_t disk = c.Add_Disk(
        "CD", g, {{"Track01.cda", 44, false, "Overture", "3:05-1-2-3"}, {"Track02.cda", 44}});
    Browse_Panel panel(c.context);
    panel.Build_Tree(g);
    panel.Select_Node(panel.Tree_Model().Disk_Nodes(disk).front());
    QCOMPARE(Rows(panel.List_Model()), (QStringList{"01 Overture [3:05]", "Track02.cda"}));
    // The captions are compared only after Refresh, which takes up the changed setting.
    c.settings->Set_Bool(settings::Key::Display_Alt_File_Names, false);
    panel.Refresh();
    QCOMPARE(Rows(panel.List_Model()), (QStringList{"Track01.cda", "Track02.cda"}));
  }

  // The list cell and the status bar write the same size differently. The cell is in whole KB and
  // never shows less than 1 for these sizes, while the status bar gives exact bytes up to and
  // including 1024.
  void Status_Bar_And_Size_Texts_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("status");
    QTest::newRow("1 byte") << qint64(1) << "1 KB" << "Objects:1 Size:1 bytes";
    QTest::newRow("1023 bytes") << qint64(1023) << "1 KB" << "Objects:1 Size:1023 bytes";
    QTest::newRow("1024 bytes") << qint64(1024) << "1 KB" << "Objects:1 Size:1024 bytes";
    // 1536 / 1024 is 1.5: the cell drops the fraction and shows 1 KB, and the status bar keeps two
    // decimals.
    QTest::newRow("1536 bytes") << qint64(1536) << "1 KB" << "Objects:1 Size:1.50 KB";
  }
  void Status_Bar_And_Size_Texts() {
    QFETCH(qint64, size);
    QFETCH(QString, cell);
    QFETCH(QString, status);
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t disk = c.Add_Disk("D", g, {{"f.bin", size}});
    Browse_Panel panel(c.context);
    panel.Build_Tree(g);
    panel.Select_Node(panel.Tree_Model().Disk_Nodes(disk).front());
    QCOMPARE(panel.List_Model().data(panel.List_Model().index(0, 1), Qt::DisplayRole).toString(), cell);
    QCOMPARE(panel.Status_Text(), status);
    // One selected row: its type, size and date cells.
    panel.Details()->selectionModel()->select(panel.List_Model().index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(panel.Status_Text(), QStringLiteral("type: %1 size: %2 created: %3")
                                      .arg(panel.List_Model().Type_Text(0), cell, panel.List_Model().Date_Text(0)));
  }

  void Quick_Info_Describes_Group_Disk_Folder_And_Files() {
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("Shelf");
    const std::int32_t disk = c.Add_Disk("Photos", g, {{"2024/a.jpg", 2048, false, "Beach"}, {"2024/b.jpg", 1000}});
    Browse_Panel panel(c.context);
    panel.Build_Tree(g);
    // The panel's content is fetched again after each step, because info holds only what was shown
    // at the time of the call.
    Quick_Info info = panel.Quick_Info_Widget()->Shown();
    QCOMPARE(info.title, QStringLiteral("group:"));
    QCOMPARE(info.name, QStringLiteral("Shelf"));
    QCOMPARE(info.lines.at(0), (std::pair{QStringLiteral("disks:"), QStringLiteral("1")}));
    // The group's size is the sum over its disk's files: 2048 + 1000 = 3048 bytes, and 3048 / 1024
    // is 2.98 rounded to two decimals.
    QCOMPARE(info.lines.at(1), (std::pair{QStringLiteral("size:"), QStringLiteral("2.98 KB (3,048 B)")}));
    panel.Select_Node(panel.Tree_Model().Disk_Nodes(disk).front());
    info = panel.Quick_Info_Widget()->Shown();
    QCOMPARE(info.title, QStringLiteral("disk:"));
    QCOMPARE(info.lines.at(0).first, QStringLiteral("label:"));
    QCOMPARE(info.lines.at(0).second, QStringLiteral("Photos"));
    // A folder row opened, then a file row focused and two rows selected.
    panel.Open_Row(0);
    // The path is the disk's name, a colon, and then the folders separated by slashes.
    QCOMPARE(panel.Path_Bar()->text(), QStringLiteral("Photos:/2024"));
    QCOMPARE(panel.Quick_Info_Widget()->Shown().title, QStringLiteral("folder:"));
    auto* sel = panel.Details()->selectionModel();
    // This sets the current row as well as the selection, as a click would, so that the panel has
    // one focused file to describe.
    sel->setCurrentIndex(panel.List_Model().index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    info = panel.Quick_Info_Widget()->Shown();
    QCOMPARE(info.title, QStringLiteral("file:"));
    QCOMPARE(info.name, QStringLiteral("a.jpg"));
    QCOMPARE(info.lines.back(), (std::pair{QStringLiteral("Alt. name"), QStringLiteral("Beach")}));
    // Select without Clear adds the second row and keeps the first. With two rows selected the
    // panel describes the selection and no longer the focused file.
    sel->select(panel.List_Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    info = panel.Quick_Info_Widget()->Shown();
    QCOMPARE(info.title, QStringLiteral("group of objects:"));
    QCOMPARE(info.lines.at(0).second, QStringLiteral("2"));
  }

  void Navigation_Opens_Folders_And_Goes_Up() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t disk = c.Add_Disk("D", g, {{"a/b/x.txt", 1}, {"top.txt", 1}});
    Browse_Panel panel(c.context);
    panel.Build_Tree(g);
    QCOMPARE(Rows(panel.List_Model()), QStringList{"D"});
    panel.Open_Row(0);  // the disk row selects the disk's node
    QCOMPARE(panel.Current_Disk(), disk);
    QCOMPARE(Rows(panel.List_Model()), (QStringList{"a", "top.txt"}));
    // At a disk's root there is no folder to go up to, even though the disk's node has a group
    // above it in the tree.
    QVERIFY(!panel.Can_Level_Up());
    // Folders sort before files, so row 0 is "a" and, once that is open, "b".
    panel.Open_Row(0);
    panel.Open_Row(0);
    QCOMPARE(panel.Path_Bar()->text(), QStringLiteral("D:/a/b"));
    // One entry for each folder opened below the disk's root, a and b; the root itself is not
    // counted.
    QCOMPARE(panel.Browse_Stack().size(), std::size_t{2});
    QCOMPARE(panel.Tree_Model().Text(panel.Current_Node()), QStringLiteral("b"));
    QCOMPARE(Rows(panel.List_Model()), QStringList{"x.txt"});
    // Backspace goes one level up and leaves the folder selected.
    panel.Details()->setFocus();
    QTest::keyClick(panel.Details(), Qt::Key_Backspace);
    QCOMPARE(panel.Path_Bar()->text(), QStringLiteral("D:/a"));
    // Row 0 of folder a is b, the folder just left.
    QCOMPARE(panel.Focused_Row(), 0);
    panel.Level_Up();
    panel.Level_Up();  // nothing at the root
    QCOMPARE(panel.Path_Bar()->text(), QStringLiteral("D:"));
    // Folder number 0 stands for the root of the disk.
    QCOMPARE(panel.Current_Folder(), 0);
  }

  void A_Single_Click_Opens_A_Row_Only_With_Hot_Tracking() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    c.Add_Disk("D", g, {{"a/x.txt", 1}, {"top.txt", 1}});
    Browse_Panel panel(c.context);
    panel.resize(600, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.Build_Tree(g);
    panel.Open_Row(0);
    QCOMPARE(Rows(panel.List_Model()), (QStringList{"a", "top.txt"}));
    // visualRect gives viewport coordinates, so the click is sent to the viewport and not to the
    // view. The rectangle is worked out again at each call, since the rows may have changed.
    const auto click_first_row = [&] {
      QTreeView* list = panel.Details();
      const QRect cell = list->visualRect(list->model()->index(0, 0));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
      Drain_Events();
    };
    click_first_row();  // hot tracking off: the click selects only
    QCOMPARE(Rows(panel.List_Model()), (QStringList{"a", "top.txt"}));
    // The changed setting must apply to the very next click, without a Refresh in between.
    c.settings->Set_Bool(settings::Key::File_List_HotTrack, true);
    click_first_row();
    QCOMPARE(Rows(panel.List_Model()), QStringList{"x.txt"});
  }

  void Go_To_Path_Selects_The_Named_Row() {
    Gui_Catalogue c;
    // The disk is in both groups and the panel starts in Other. The jump must therefore leave the
    // group being shown and take the disk's home group.
    const std::int32_t home = c.Add_Group("Home");
    const std::int32_t other = c.Add_Group("Other");
    const std::int32_t disk = c.Add_Disk("D", home, {{"a/b/one.txt", 1}, {"a/b/two.txt", 1}});
    catalogue::Add_To_Group(*c.dm, disk, other);
    Browse_Panel panel(c.context);
    panel.Build_Tree(other);
    // The raw pointer does not keep the listing alive; the listing has to stay held elsewhere
    // while it is used below.
    catalogue::TDm_Disk* listing = c.cache->Get_Listing(disk).get();
    QVERIFY(listing != nullptr);
    // The folder's number is looked up by name in the listing's own table. Should "b" not be
    // found, 0 remains, which is the root, and the path check below fails.
    std::int32_t b = 0;
    for (std::size_t r = 0; r < listing->Folders_T.Row_Count(); ++r) {
      if (listing->Folders_T.Text(listing->fo.Folder_Name, r) == "b") b = static_cast<std::int32_t>(listing->Folders_T.Int(listing->fo.ID, r));
    }
    panel.Go_To_Path(listing->Folder_Path(b), "two.txt");
    QCOMPARE(panel.Path_Bar()->text(), QStringLiteral("D:/a/b"));
    QCOMPARE(panel.Tree_Model().Text(panel.Current_Node()), QStringLiteral("b"));
    // Reached through the home group, not the additional one.
    QCOMPARE(panel.Tree_Model().Group_Of(panel.Current_Node()), home);
    QCOMPARE(panel.List_Model().Caption(panel.Focused_Row()), QStringLiteral("two.txt"));
    // A disk that is not in the catalogue changes nothing.
    catalogue::TFolderPath missing;
    missing.Disk_Id = 999;
    panel.Go_To_Path(missing, "x");
    QCOMPARE(panel.Path_Bar()->text(), QStringLiteral("D:/a/b"));
  }

  void Dropping_A_Disk_On_A_Group_Moves_It_With_Its_Totals() {
    Gui_Catalogue c;
    const std::int32_t from = c.Add_Group("From");
    const std::int32_t to = c.Add_Group("To");
    const std::int32_t disk = c.Add_Disk("Travelling", from, {{"f", 700}});
    Browse_Panel panel(c.context);
    panel.Build_Tree(from);
    Catalogue_Tree_Model& m = panel.Tree_Model();
    const QModelIndex node = m.Disk_Nodes(disk).front();
    // mimeData hands its new object to the caller, so the test has to own and free it.
    std::unique_ptr<QMimeData> data(m.mimeData({node}));
    QVERIFY(data);
    // Not onto the group it comes from.
    QVERIFY(!m.canDropMimeData(data.get(), Qt::MoveAction, -1, 0, m.Find_Group(from)));
    // The answer must be in place before the drop, because the question is raised while the drop
    // is carried out.
    c.prompter.answers = {Answer::Yes};
    m.dropMimeData(data.get(), Qt::MoveAction, -1, 0, m.Find_Group(to));
    Drain_Events();
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Confirm_MoveDisk_To_Group"});
    QCOMPARE(c.prompter.records.front().prompt.text, std::string("Move \"Travelling\" to group \"To\"?"));
    QCOMPARE(c.dm->Get_Disk_Group(disk), to);
    // The totals are kept per group, so a move has to change both ends: To gains one disk and 700
    // bytes, and From is left with none.
    catalogue::THeading_Info info;
    c.dm->Get_Heading_Info(to, info);
    QCOMPARE(info.Disk_Count, 1);
    QCOMPARE(info.Disks_Size, std::int64_t{700});
    c.dm->Get_Heading_Info(from, info);
    QCOMPARE(info.Disk_Count, 0);
    QCOMPARE(Children(m, m.Find_Group(to)), QStringList{"Travelling"});
    QCOMPARE(Children(m, m.Find_Group(from)), QStringList{});
    // Answering no moves nothing.
    std::unique_ptr<QMimeData> back(m.mimeData({m.Disk_Nodes(disk).front()}));
    c.prompter.answers = {Answer::No};
    m.dropMimeData(back.get(), Qt::MoveAction, -1, 0, m.Find_Group(from));
    Drain_Events();
    QCOMPARE(c.dm->Get_Disk_Group(disk), to);
  }

  void Group_Commands_Go_Through_The_Catalogue() {
    Gui_Catalogue c;
    const std::int32_t parent = c.Add_Group("Parent");
    Browse_Panel panel(c.context);
    panel.Build_Tree(parent);
    // A name with "\" is refused with the warning and asked again.
    c.prompter.text_answers = {std::string("Bad\\Name"), std::string("Child")};
    // With false the new group goes below the selected one, with true to the top level. In both
    // cases the new group becomes the current node.
    panel.Add_Group(false);
    const std::vector<std::string> keys = c.prompter.Keys();
    QCOMPARE(keys, (std::vector<std::string>{"cap_New_Group_Caption", "err_Wrong_New_Group_Name", "cap_New_Group_Caption"}));
    const QModelIndex child = panel.Current_Node();
    QCOMPARE(panel.Tree_Model().Text(child), QStringLiteral("Child"));
    QCOMPARE(panel.Tree_Model().Text(child.parent()), QStringLiteral("Parent"));
    c.prompter.text_answers = {std::string("Top")};
    panel.Add_Group(true);
    QVERIFY(!panel.Current_Node().parent().isValid());
    // A group with a child is not deletable; an empty one after yes.
    panel.Select_Group(parent);
    // The focus decides what the delete commands act on: here the group in the tree, and in the
    // disk test below the rows of the list.
    panel.Tree()->setFocus();
    QVERIFY(!panel.Can_Delete());
    // Group_Descendants includes the group it starts from, so with one child the last entry is
    // Child. The size of 1 checked after the deletion is Parent alone.
    panel.Select_Node(panel.Tree_Model().Find_Group(catalogue::Group_Descendants(*c.dm, parent).back()));
    // Earlier prompts are dropped so that the next check sees the deletion's question alone.
    c.prompter.records.clear();
    c.prompter.answers = {Answer::No};
    panel.Delete_Selected();
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Confirm_Delete_Group"});
    // The question must not offer yes as its default, so that a careless Enter deletes nothing.
    QVERIFY(!c.prompter.records.front().prompt.default_yes);
    QVERIFY(panel.Tree_Model().Find_Group(catalogue::Group_Descendants(*c.dm, parent).back()).isValid());
    c.prompter.answers = {Answer::Yes};
    panel.Delete_Selected();
    QCOMPARE(catalogue::Group_Descendants(*c.dm, parent).size(), std::size_t{1});
    // Once its node is gone, the selection moves to the parent group.
    QCOMPARE(panel.Tree_Model().Id(panel.Current_Node()), parent);
    c.Reopen();
    QCOMPARE(c.dm->Heading_T.Row_Count(), std::size_t{3});  // Common, Parent, Top
  }

  void Deleting_Disks_Asks_And_Removes_Them() {
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("G");
    const std::int32_t d1 = c.Add_Disk("One", g, {{"a", 100}});
    const std::int32_t d2 = c.Add_Disk("Two", g, {{"b", 50}});
    Browse_Panel panel(c.context);
    panel.Build_Tree(g);
    panel.Details()->setFocus();
    // Both disks are selected, so one question with its own text covers them together and a single
    // answer is enough.
    panel.Select_All();
    c.prompter.answers = {Answer::Yes};
    panel.Delete_Selected();
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Confirm_Delete_Several_Disks"});
    // Get_Disk_Group gives -1 for a disk that is no longer in the catalogue.
    QCOMPARE(c.dm->Get_Disk_Group(d1), -1);
    QCOMPARE(c.dm->Get_Disk_Group(d2), -1);
    // The disk's listing file must go along with its record, or it would stay behind in the
    // catalogue folder.
    QVERIFY(!QFile::exists(QString::fromStdString(c.dm->Listing_File("files_", d1))));
    catalogue::THeading_Info info;
    c.dm->Get_Heading_Info(g, info);
    QCOMPARE(info.Disk_Count, 0);
    // Both sizes, 100 and 50, have to be taken off the group's total.
    QCOMPARE(info.Disks_Size, std::int64_t{0});
    QCOMPARE(panel.List_Model().Rows(), 0);
  }
};

QTEST_MAIN(Browse_Test)
#include "browse_test.moc"
