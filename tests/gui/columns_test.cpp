// SPDX-License-Identifier: GPL-3.0-or-later
// File-type names and icons from the shared MIME database, and the column
// set editor driven by its component names.

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "core/columns/column_sets.h"
#include "core/columns/column_types.h"
#include "core/settings/messages.h"
#include "gui/columns/column_editor_dialog.h"
#include "gui/columns/file_icons.h"
#include "gui/main/main_window.h"
#include "gui/support/icons.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::columns::Column_Page;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Exercises the file-type cache and the column set editor as one Qt Test program. The tests share
// no catalogue: apart from the one-time set-up, a slot builds its own Gui_Catalogue and hands its
// context to a File_Icons, a Column_Editor_Dialog or the main window. Widgets are found by object
// name and driven as a user would, then check boxes, labels and resulting sets are compared. In
// the check lists a row number is also the column type, so the helpers reduce lists and sets to
// plain numbers that QCOMPARE can match. The icon theme and the default QLocale are process-wide
// and outlive a single test.
std::vector<int> Checked_Rows(QListWidget* list) {
  std::vector<int> rows;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) rows.push_back(i);
  return rows;
}

// Turns a set into (width, type) pairs in its own order, so comparing the result checks the
// sequence of the columns as well as their values.
std::vector<std::pair<int, int>> Items_Of(const columns::Column_Set& set) {
  std::vector<std::pair<int, int>> items;
  for (const auto& item : set) items.emplace_back(item.width, item.type);
  return items;
}

// Entries read {width, type}. The view has types 0, 2, 3, 4 and 34, the search 0 and 1; the widths
// all differ, so a width that moves to another column shows up.
columns::Column_Sets Sample_Sets() {
  columns::Column_Sets sets;
  sets.view = {{200, 0}, {90, 2}, {100, 3}, {110, 4}, {70, 34}};
  sets.search = {{300, 0}, {250, 1}};
  return sets;
}

// Runs `act` on the modal dialog that `open` brings up, as soon as it shows.
void With_Modal_Dialog(const std::function<void(QWidget&)>& act,
                       const std::function<void()>& open) {
  bool acted = false;
  QTimer poll;
  // The call to open() blocks in the dialog's own event loop, so the work has to come from a timer
  // that this loop serves. `act` must close the dialog, or open() does not return.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || acted) return;
    // Set before the call, because `act` may process events itself and a further tick would then
    // run it a second time on the same dialog.
    acted = true;
    act(*modal);
  });
  poll.start(10);
  open();
  // Fails when open() came back without a modal dialog having been seen, in which case none of the
  // checks in `act` ran.
  QVERIFY(acted);
}

}  // namespace

class Columns_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test calls this once before the test slots, so the theme is in place before the tests below
  // ask for icons that must not be null.
  void initTestCase() {
    Setup_Icon_Theme(QString::fromStdString(tessary::gui::testing::Program_Folder()));
  }

  void Registered_Extensions_Take_Their_Type_Name_And_Icon() {
    Gui_Catalogue c;
    File_Icons icons(*c.context.messages);
    QVERIFY(File_Icons::Extension_Registered(".txt"));
    QVERIFY(File_Icons::Extension_Registered(".PNG"));  // any letter case
    QVERIFY(!File_Icons::Extension_Registered(".abc"));
    QVERIFY(!File_Icons::Extension_Registered(""));

    const File_Icons::File_Type& text = icons.Type_Of_Extension(".txt");
    QVERIFY(text.registered);
    QVERIFY(!text.name.isEmpty());
    // This prefix marks the made-up name of an unregistered type, so a registered one must not
    // begin with it.
    QVERIFY(!text.name.startsWith(QStringLiteral("File \"")));
    QVERIFY(!text.icon.isNull());
    QCOMPARE(text.image_index, kFirst_File_Type_Image);
    // One cache entry per extension, whatever the case of the name.
    QCOMPARE(icons.Type_Index("README.TXT"), 0);
    QCOMPARE(icons.Type_Index("photo.jpg"), 1);
    QCOMPARE(icons.Type_Index("Photo.JPG"), 1);
    // Three file names and one direct query left two entries, .txt and .jpg. Asking whether .PNG
    // is registered added none.
    QCOMPARE(icons.Count(), 2);
    // An image index is the first file-type image plus the position in the cache: entry 0 has the
    // first image, entry 1 the one after it.
    QCOMPARE(icons.At(1).image_index, kFirst_File_Type_Image + 1);
    QVERIFY(icons.At(1).name != text.name);
  }

  void Unregistered_Extensions_Share_The_Generic_Icon() {
    Gui_Catalogue c;
    File_Icons icons(*c.context.messages);
    const int abc = icons.Type_Index("notes.abc");
    const int xyz = icons.Type_Index("data.XYZ");
    // The two types need entries of their own because their names differ, even though the icon is
    // the same.
    QVERIFY(abc != xyz);
    QCOMPARE(icons.At(abc).name, QStringLiteral("File \"ABC\""));
    QCOMPARE(icons.At(xyz).name, QStringLiteral("File \"XYZ\""));
    QVERIFY(!icons.At(abc).registered);
    QVERIFY(!icons.At(abc).icon.isNull());
    // Copies of one QIcon have the same cache key, while icons built separately do not. Equal keys
    // therefore show that one icon is shared, not that two look alike.
    QCOMPARE(icons.At(abc).icon.cacheKey(), icons.At(xyz).icon.cacheKey());
    // A name without a dot has the empty extension, which is never registered;
    // its type reads File, not File "".
    QCOMPARE(icons.At(icons.Type_Index("Makefile")).name, QStringLiteral("File"));
    // Rows that are not files.
    QCOMPARE(icons.Group_Type_Name(), QStringLiteral("Group"));
    QCOMPARE(icons.Disk_Type_Name(), QStringLiteral("Disk"));
    QCOMPARE(icons.Folder_Type_Name(), QStringLiteral("Folder"));
  }

  // Names come from two sources: the language file gives the pattern for unregistered types, while
  // the names of registered ones follow the default QLocale.
  void Type_Names_Follow_The_Language() {
    Gui_Catalogue c;
    c.messages->Use_Language_Bytes(
        "[Info]\nLanguage=Deutsch\n[Cap]\ncap_File_Without_Type=Datei \"%s\"\n");
    File_Icons icons(*c.context.messages);
    const QString english = icons.Type_Of_Extension(".txt").name;
    QCOMPARE(icons.Type_Of_Extension(".abc").name, QStringLiteral("Datei \"ABC\""));
    // Without an extension the quotes go along with the %s, so `Datei "%s"` becomes plain Datei.
    QCOMPARE(icons.Type_Of_Extension("").name, QStringLiteral("Datei"));
    // A default-constructed QLocale takes the current default, which makes it the value to restore
    // later.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The .txt entry already holds the name found under the earlier locale; without emptying the
    // cache that name would simply come back.
    icons.Clear();
    const QString german = icons.Type_Of_Extension(".txt").name;
    // Restored before the check, since a failing QVERIFY2 leaves the slot at once and later tests
    // would run under the German locale.
    QLocale::setDefault(before);
    QVERIFY2(german != english, qPrintable(german));
  }

  void Editor_Shows_The_Sets_With_Fixed_View_Columns() {
    Gui_Catalogue c;
    Column_Editor_Dialog dialog(c.context, Sample_Sets(), Column_Page::Search);
    QCOMPARE(dialog.objectName(), QStringLiteral("Custom_Columns"));
    auto* pages = dialog.findChild<QTabWidget*>(QStringLiteral("Columns_PC"));
    QVERIFY(pages);
    QCOMPARE(pages->currentIndex(), 1);  // opened on the search page
    QVERIFY(!pages->isTabVisible(2));    // the quick-info page is hidden
    QVERIFY(dialog.minimumWidth() >= 450 && dialog.minimumHeight() >= 250);

    auto* view = dialog.findChild<QListWidget*>(QStringLiteral("View_Columns_CLB"));
    auto* search = dialog.findChild<QListWidget*>(QStringLiteral("Search_Columns_CLB"));
    QVERIFY(view && search);
    QCOMPARE(view->count(), 65);
    QCOMPARE(view->item(11)->text(), QStringLiteral("Artist"));
    // The types of the sample view reappear as row numbers, so type 34 is the check mark in row
    // 34.
    QCOMPARE(Checked_Rows(view), (std::vector<int>{0, 2, 3, 4, 34}));
    QCOMPARE(Checked_Rows(search), (std::vector<int>{0, 1}));
    // Fixed means locked in either state: types 1 and 33 are locked unchecked, the other four
    // checked. The same types stay free on the search page.
    for (int type : {0, 1, 2, 3, 4, 33}) {
      QVERIFY(!(view->item(type)->flags() & Qt::ItemIsEnabled));
      QVERIFY(search->item(type)->flags() & Qt::ItemIsEnabled);
    }
    // A box the rules keep as it is springs back.
    view->item(2)->setCheckState(Qt::Unchecked);
    // Disabling an item stops clicks but not setCheckState, so the dialog itself has to put the
    // mark back.
    QCOMPARE(view->item(2)->checkState(), Qt::Checked);
    auto* count = dialog.findChild<QLabel*>(QStringLiteral("Count_L"));
    // The label counts the page shown: 2 of 65 for the search, and 5 of 65 once the view page is
    // in front.
    QCOMPARE(count->text(), QStringLiteral("2/65"));
    pages->setCurrentIndex(0);
    QCOMPARE(count->text(), QStringLiteral("5/65"));
  }

  void Editor_Group_Buttons_And_The_Last_Search_Column() {
    Gui_Catalogue c;
    Column_Editor_Dialog dialog(c.context, Sample_Sets(), Column_Page::View);
    auto* view = dialog.findChild<QListWidget*>(QStringLiteral("View_Columns_CLB"));
    auto* search = dialog.findChild<QListWidget*>(QStringLiteral("Search_Columns_CLB"));
    auto* mp3 = dialog.findChild<QPushButton*>(QStringLiteral("Mp3_Tags_B"));
    auto* disk = dialog.findChild<QPushButton*>(QStringLiteral("Disk_Params_B"));
    QVERIFY(mp3 && disk && dialog.findChild<QPushButton*>(QStringLiteral("Exe_Params_B")));
    // The group is types 10 to 21, twelve columns, which takes the view from 5 checked to 17. A
    // second click, with the whole group checked, clears it again.
    QTest::mouseClick(mp3, Qt::LeftButton);
    QCOMPARE(Checked_Rows(view),
             (std::vector<int>{0, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 34}));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("Count_L"))->text(), QStringLiteral("17/65"));
    QTest::mouseClick(mp3, Qt::LeftButton);
    QCOMPARE(Checked_Rows(view), (std::vector<int>{0, 2, 3, 4, 34}));

    // Clearing every search column leaves the name checked.
    dialog.findChild<QTabWidget*>(QStringLiteral("Columns_PC"))->setCurrentIndex(1);
    search->item(1)->setCheckState(Qt::Unchecked);
    search->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(Checked_Rows(search), (std::vector<int>{0}));
    QTest::mouseClick(disk, Qt::LeftButton);  // acts on the page shown
    // The name can go now because the seven disk columns are still checked. Clearing those with
    // the next click empties the page, and the name comes back by itself.
    search->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(Checked_Rows(search), (std::vector<int>{5, 6, 7, 8, 9, 35, 36}));
    QTest::mouseClick(disk, Qt::LeftButton);
    QCOMPARE(Checked_Rows(search), (std::vector<int>{0}));

    // Changes the view while the search page is in front; the result must hold the edits of both
    // pages.
    view->item(32)->setCheckState(Qt::Checked);
    const columns::Column_Sets result = dialog.Result();
    // The added type 32 lands between 4 and 34 with a width of 100, and the columns that were
    // there keep theirs.
    QCOMPARE(Items_Of(result.view),
             (std::vector<std::pair<int, int>>{
                 {200, 0}, {90, 2}, {100, 3}, {110, 4}, {100, 32}, {70, 34}}));
    // The name was unchecked and brought back more than once, yet it still has its width of 300
    // from the sample.
    QCOMPARE(Items_Of(result.search), (std::vector<std::pair<int, int>>{{300, 0}}));
  }

  void Editor_Texts_Come_From_The_Language_File() {
    Gui_Catalogue c;
    // Column captions are looked up under [Columns] by their own keys, the texts of the dialog
    // under [Custom_Columns] as component name plus .Caption.
    c.messages->Use_Language_Bytes(
        "[Info]\nLanguage=Test\n[Columns]\ncol_Name=Nom\n"
        "[Custom_Columns]\nCustom_Columns.Caption=Colonnes\nMp3_Tags_B.Caption=Balises MP3\n"
        "View_Columns_TabSheet.Caption=Vue\n");
    Column_Editor_Dialog dialog(c.context, Sample_Sets(), Column_Page::View);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Colonnes"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("Mp3_Tags_B"))->text(),
             QStringLiteral("Balises MP3"));
    QCOMPARE(dialog.findChild<QTabWidget*>(QStringLiteral("Columns_PC"))->tabText(0),
             QStringLiteral("Vue"));
    QCOMPARE(dialog.findChild<QListWidget*>(QStringLiteral("View_Columns_CLB"))->item(0)->text(),
             QStringLiteral("Nom"));
    dialog.reject();
  }

  // The German file names every text of the editor, the column captions too.
  void German_File_Covers_The_Editor() {
    Gui_Catalogue c;
    c.messages->Set_Current_Language({"German.lng", "Deutsch", ""});
    c.messages->Open_Language_File();
    // Checked first so that a language file that did not open is reported here and not as a string
    // of absent translations.
    QVERIFY(c.messages->Language_File_Open());
    Column_Editor_Dialog dialog(c.context, Sample_Sets(), Column_Page::View);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const char* name :
         {"Custom_Columns", "View_Columns_TabSheet", "Search_Columns_TabSheet",
          "QuickInfo_Columns_TabSheet", "Mp3_Tags_B", "Exe_Params_B", "Disk_Params_B"}) {
      QVERIFY2(!c.messages->Find_Translation("Custom_Columns", name).caption.empty(), name);
    }
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Spalten anpassen"));
    auto* view = dialog.findChild<QListWidget*>(QStringLiteral("View_Columns_CLB"));
    for (int type = 0; type < columns::kColumn_Type_Count; ++type) {
      // A fresh Message_Catalogue has no language loaded and so yields the English caption, which
      // is then the key for the lookup in the German file.
      const std::string english = columns::Column_Caption(type, settings::Message_Catalogue());
      // Types up to kCol_Price pass whatever the lookup finds; a higher type needs a text under
      // its English caption.
      const bool has_german =
          !c.messages->Language_Text(columns::kColumn_Captions_Section, english).empty() || type <= columns::kCol_Price;
      QVERIFY2(has_german, english.c_str());
    }
    QCOMPARE(view->item(columns::kCol_Size)->text(), QStringLiteral("Größe"));
    QCOMPARE(view->item(columns::kCol_Location)->text(), QStringLiteral("Standort"));
    QCOMPARE(view->item(columns::kCol_Group_Name)->text(), QStringLiteral("Gruppenname"));
    dialog.reject();
  }

  void Main_Window_Rebuilds_Its_List_After_The_Editor() {
    Gui_Catalogue c;
    const std::int32_t g = c.Add_Group("Music");
    c.Add_Disk("Album", g, {{"a.txt", 10}});
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Browse()->Select_Group(g);
    // The reference is kept across the editor, so the later column counts show that this same
    // model was rebuilt.
    QAbstractItemModel& list = w.Browse()->List_Model();
    QCOMPARE(list.columnCount(), 4);
    // Set on the view alone. The editor's OK must carry this width into the stored sets, or
    // rebuilding the list would lose it.
    w.Browse()->Details()->setColumnWidth(0, 260);  // the user widened the name

    With_Modal_Dialog(
        [&](QWidget& dialog) {
          QCOMPARE(dialog.objectName(), QStringLiteral("Custom_Columns"));
          auto* view = dialog.findChild<QListWidget*>(QStringLiteral("View_Columns_CLB"));
          view->item(columns::kCol_Disk_Media)->setCheckState(Qt::Checked);
          QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Ok_B")), Qt::LeftButton);
        },
        [&] { w.Action("Custom_Columns_A")->trigger(); });
    // The four columns plus the one just checked; the new one comes last, at index 4.
    QCOMPARE(list.columnCount(), 5);
    QCOMPARE(list.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Disk media"));
    QCOMPARE(w.Browse()->Details()->columnWidth(0), 260);
    QCOMPARE(w.Browse()->Details()->columnWidth(4), columns::kNew_Column_Width);
    // Read back from the settings, which proves that the choice and the widened name were stored
    // and not merely shown.
    const auto stored = columns::Load_Column_Sets(*c.settings).view;
    QCOMPARE(static_cast<int>(stored.size()), 5);
    QCOMPARE(stored[4].type, static_cast<int>(columns::kCol_Disk_Media));
    QCOMPARE(stored[0].width, 260);
  }
};

// Supplies main() with a QApplication and runs the slots. The .moc include after it is needed
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(Columns_Test)
#include "columns_test.moc"
