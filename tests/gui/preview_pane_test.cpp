// SPDX-License-Identifier: GPL-3.0-or-later
// The preview pane and the properties dialog over a catalogue with stored
// bodies: what a body is shown as, the find hit on the last character, the
// disk page kept for another file of the same disk and cleared on a group,
// the alternative name written from the properties dialog and from the
// alt-naming grid.

#include "gui/preview/preview_pane.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <filesystem>

#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "fake_platform.h"
#include "gui/main/main_window.h"
#include "gui/preview/preview_commands.h"
#include "gui/preview/alt_naming_dialog.h"
#include "gui/preview/file_property_dialog.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"
#include "gui_fixture.h"
#include "modal_script.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Entry;
using tessary::gui::testing::Gui_Catalogue;
using tessary::gui::testing::Modal_Script;

namespace {

// A small PNG picture.
std::string Png_Bytes(int width, int height) {
  // The size is the caller's choice, so a test can recognise the decoded picture by its width and
  // height alone. The bytes are a real encoded PNG, built in memory without a file.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // QImage::save on a device needs it open for writing; the buffer then grows the byte array it
  // was given.
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// One body to store and the file it belongs to. An empty extension stores the body without one of
// its own, so only the file's name can tell what it is.
struct Body {
  std::string file;  // the catalogued file's name (in the disk's root)
  std::string bytes;
  std::string extension;
};

// Stores bodies for files of a disk's root, as a scan with an import
// scheme leaves them.
void Add_Bodies(Gui_Catalogue& c, std::int32_t disk, const std::vector<Body>& bodies) {
  catalogue::TDm_Disk* l = c.cache->Get_Listing(disk).get();
  QVERIFY(l != nullptr);
  l->Bodies.Open_For_Writing(c.dm->Listing_File("fs_", disk));
  for (const Body& b : bodies) {
    const std::int32_t n =
        l->Bodies.Add_Body_Bytes(b.bytes, catalogue::body_store::kKind_Converter_Text, b.extension);
    for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
      if (l->Files_T.Text(l->fi.Name, r) == b.file) l->Files_T.Put_Int(l->fi.Id_in_FS, r, n);
    }
  }
  l->Bodies.Close_Writing();
  c.cache->Save_Listing(disk);
  c.cache->Release_Listing(disk);
  QVERIFY(c.dm->Locate_Disk(disk));
  c.dm->CD_T.Edit();
  c.dm->CD_T.FieldByName("HaveBodies").SetInteger(1);
  c.dm->CD_T.Post();
  c.dm->Save_Disks();
}

// A catalogue with a main window on top of it. The member order matters: members are destroyed in
// reverse, so the window goes before the volumes and the catalogue that its context refers to.
// Disks are added after construction and before Start().
struct Window_Bench {
  Window_Bench() {
    // Set before the window is constructed, because the window receives the context in its
    // constructor.
    c.context.volumes = &volumes;
    window = std::make_unique<TMainForm_CD>(c.context);
    window->show_start_up_on_first_show = false;
  }
  void Start() {
    // The tree is built here and not in the constructor, so that it contains the disks a test has
    // added in between.
    window->Browse()->Build_Tree();
    // Looked up by object name and not owned by the bench; the pointer is null until Start() has
    // run.
    commands = window->findChild<Preview_Commands*>(QStringLiteral("Preview_Commands"));
  }
  // Shows the disk's root and focuses the list row of `name`.
  void Focus_Row(std::int32_t disk, const std::string& name) {
    // Needs Start() first, since the disk's node is searched for in the built tree, under the
    // first group. Selecting the node fills the list, and only then can the row be found by name.
    Browse_Panel* b = window->Browse();
    b->Select_Node(b->Tree_Model().Disk_Child(b->Tree_Model().Find_Group(c.First_Group()), disk));
    const int row = b->List_Model().Find_Row(name);
    QVERIFY(row >= 0);
    b->List_View()->setCurrentIndex(b->List_Model().index(row, 0));
  }
  Gui_Catalogue c;
  tessary::testing::Fake_Volumes volumes;
  std::unique_ptr<TMainForm_CD> window;
  Preview_Commands* commands = nullptr;
};

// A header and one entry, so the grid is expected to have exactly one row.
const std::string kListing =
    "Name            Date      Time       Compressed size  Uncompressed size\n"
    "readme.txt  06.05.24  12:30:45                  1234               5678\n";

}  // namespace

class Preview_Pane_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void A_Body_Is_Shown_As_Picture_Grid_Or_Text() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk(
        "Box", c.First_Group(),
        {{"notes.txt", 10}, {"movie.avi", 900}, {"pack.zip", 50}, {"odd.zip", 50}, {"bad.jpg", 5}});
    Add_Bodies(c, disk,
               {{"notes.txt", "first line\nsecond line", ""},
                {"movie.avi", Png_Bytes(40, 30), "png"},
                {"pack.zip", kListing, ""},
                {"odd.zip", "Name Date\nx.txt 2024\n", ""},
                {"bad.jpg", "not a picture", ""}});
    TMain_Preview pane(c.context);
    pane.show();
    pane.Set_Active_Page(TMain_Preview::kFile_Page);
    catalogue::TDm_Disk* l = c.cache->Get_Listing(disk).get();
    QVERIFY(l != nullptr);
    auto body_of = [l](const char* name) {
      for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
        if (l->Files_T.Text(l->fi.Name, r) == name)
          return static_cast<std::int32_t>(l->Files_T.Int(l->fi.Id_in_FS, r));
      }
      return -1;
    };
    struct Case {
      const char* name;
      bool text, grid, picture;
      QString shown;  // the memo's text, or the grid's first cell
    };
    const Case cases[] = {
        {"notes.txt", true, false, false, QStringLiteral("first line\nsecond line")},
        // The stored entry's own extension makes it a picture.
        {"movie.avi", false, false, true, {}},
        {"pack.zip", false, true, false, QStringLiteral("readme.tx")},
        // A header without "Time" is shown as text.
        {"odd.zip", true, false, false, QStringLiteral("Name Date\nx.txt 2024\n")},
        // A picture that does not decode shows nothing.
        {"bad.jpg", false, false, false, {}},
    };
    for (const Case& k : cases) {
      pane.Show_File_Body(l, body_of(k.name), 10, k.name);
      QVERIFY2(pane.Text()->isVisibleTo(&pane) == k.text, k.name);
      QVERIFY2(pane.Grid()->isVisibleTo(&pane) == k.grid, k.name);
      QVERIFY2(pane.Picture()->parentWidget()->parentWidget()->isVisibleTo(&pane) == k.picture,
               k.name);
      if (k.text) QCOMPARE(pane.Text()->toPlainText(), k.shown);
      if (k.grid) {
        QCOMPARE(pane.Grid()->rowCount(), 1);
        QCOMPARE(pane.Grid()->item(0, 0)->text(), k.shown);
        QCOMPARE(pane.Grid()->item(0, 2)->text(), QStringLiteral("12:30:45"));
        QVERIFY(pane.Grid()->item(0, 0)->isSelected());
      }
      if (k.picture) QCOMPARE(pane.Picture()->size(), QSize(40, 30));
    }
    // The catalogued size beside the stored size.
    pane.Show_File_Body(l, body_of("notes.txt"), 10, "notes.txt");
    QCOMPARE(pane.Pages()->toolTip(), QStringLiteral("10 b / 22 b"));
    // Nothing: no listing, or no body.
    pane.Show_File_Body(nullptr, 1, 10, "notes.txt");
    QVERIFY(!pane.Text()->isVisibleTo(&pane));
  }

  void Find_Hits_The_Last_Character_And_A_Miss_Keeps_The_Caret() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Box", c.First_Group(), {{"notes.txt", 10}});
    Add_Bodies(c, disk, {{"notes.txt", "needle in the hay NEEDLE", ""}});
    TMain_Preview pane(c.context);
    pane.show();
    pane.Set_Active_Page(TMain_Preview::kFile_Page);
    pane.Show_File_Body(c.cache->Get_Listing(disk).get(), 1, -1, "notes.txt");
    QVERIFY(pane.Find_Next(QStringLiteral("Needle"), false));
    QCOMPARE(pane.Text()->textCursor().selectionStart(), 0);
    QVERIFY(pane.Find_Next(QStringLiteral("Needle"), false));
    QCOMPARE(pane.Text()->textCursor().selectionStart(), 18);
    QCOMPARE(pane.Text()->textCursor().selectionEnd(), 24);  // the text's last character
    QVERIFY(!pane.Find_Next(QStringLiteral("Needle"), false));
    QVERIFY(!pane.Text()->textCursor().hasSelection());
    QCOMPARE(pane.Text()->textCursor().position(), 18);
    // Match case: only the upper-case word.
    QVERIFY(pane.Find_Next(QStringLiteral("NEEDLE"), true));
    QCOMPARE(pane.Text()->textCursor().selectionStart(), 18);
    // Copy takes the memo's selection.
    pane.Copy_Preview();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("NEEDLE"));
  }

  // The three positions checked fit a doubling for every five steps around 10: 10 gives 100 x 60,
  // 15 gives twice that, and 0 gives a quarter, 25 x 15.
  void Zoom_Bar_Scales_The_Cover() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Box", c.First_Group());
    const std::string cover = c.dir.File("cover.png");
    tessary::testing::Write_All(cover, Png_Bytes(100, 60));
    catalogue::TCover_Image_Handler h;
    QVERIFY(h.Store_Cover(*c.dm, disk, cover));
    QVERIFY(c.dm->Locate_Disk(disk));
    c.dm->CD_T.Edit();
    // Storing the file is not enough for this set-up: the extension the handler reports is also
    // written to the disk's record. The same extension is used below to find the stored file
    // again.
    c.dm->CD_T.FieldByName("Cover_Image_FN").SetString(h.Stored_Cover_Extension());
    c.dm->CD_T.Post();
    TMain_Preview pane(c.context);
    pane.show();
    pane.Show_Disk(disk);
    QVERIFY(pane.Zoom_Bar()->isVisibleTo(&pane));
    QCOMPARE(pane.Zoom_Bar()->value(), 10);
    QCOMPARE(pane.Cover()->size(), QSize(100, 60));
    pane.Zoom_Bar()->setValue(15);
    QCOMPARE(pane.Cover()->size(), QSize(200, 120));
    pane.Zoom_Bar()->setValue(0);
    QCOMPARE(pane.Cover()->size(), QSize(25, 15));
    // A cover file that went missing hides the picture and its bar.
    std::filesystem::remove(catalogue::Cover_File(*c.dm, disk, h.Stored_Cover_Extension()));
    // Going through "no disk" makes the next call a real change of disk, so the pane has to look
    // for the cover file again.
    pane.Show_Disk(-1);
    pane.Show_Disk(disk);
    QVERIFY(!pane.Zoom_Bar()->isVisibleTo(&pane));
    QVERIFY(!pane.Cover()->parentWidget()->parentWidget()->isVisibleTo(&pane));
  }

  // Disk_Loads() counts the loads of the disk page, which makes a needless reload visible even
  // though the page would look the same afterwards.
  void The_Disk_Page_Is_Kept_For_Files_Of_One_Disk_And_Cleared_On_A_Group() {
    Window_Bench b;
    const std::int32_t disk = b.c.Add_Disk("Box", b.c.First_Group(), {{"a.txt", 1}, {"b.txt", 2}});
    QVERIFY(b.c.dm->Locate_Disk(disk));
    b.c.dm->CD_T.Edit();
    b.c.dm->CD_T.FieldByName("Descript").SetString("Holiday photos");
    b.c.dm->CD_T.Post();
    // Switched on before the first row is focused, so that focusing it already fills the disk
    // page.
    b.window->Action("Disk_Preview_Toggle_A")->setChecked(true);
    b.Start();
    QVERIFY(b.commands != nullptr);
    b.window->show();
    TMain_Preview* pane = b.commands->Pane();
    QVERIFY(pane->Disk_Page_On());
    b.Focus_Row(disk, "a.txt");
    QCOMPARE(pane->Shown_Disk(), disk);
    QCOMPARE(pane->Description()->toPlainText(), QStringLiteral("Holiday photos"));
    // Taken after the first file was shown; the second file is on the same disk, so the count must
    // stay as it is.
    const int loads = pane->Disk_Loads();
    b.Focus_Row(disk, "b.txt");
    QCOMPARE(pane->Disk_Loads(), loads);
    b.window->Browse()->Select_Group(b.c.First_Group());
    QCOMPARE(pane->Shown_Disk(), -1);
    QVERIFY(!pane->Description()->isVisibleTo(pane));
  }

  void The_Page_Shown_At_Start_Comes_From_The_Settings() {
    // Both values are tried, so a fixed default page cannot pass. The window is made by hand
    // because Window_Bench constructs its own at once, leaving no moment to change the setting
    // beforehand.
    for (const int page : {1, 0}) {
      Gui_Catalogue c;
      c.settings->Set_Int(settings::Key::Preview_ActivePage, page);
      TMainForm_CD window(c.context);
      window.show_start_up_on_first_show = false;
      window.show();
      QCoreApplication::processEvents();
      QCOMPARE(window.findChild<TMain_Preview*>()->Active_Page(), page);
    }
  }

  void Properties_Write_The_Alternative_Name_And_Refresh_The_List() {
    Window_Bench b;
    const std::int32_t disk =
        b.c.Add_Disk("Box", b.c.First_Group(), {{"a.txt", 1234}, {"b.txt", 2}});
    Add_Bodies(b.c, disk, {{"a.txt", "stored words", ""}});
    b.Start();
    b.window->show();
    b.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(b.window.get()));
    b.Focus_Row(disk, "a.txt");
    b.window->Browse()->List_View()->setFocus();
    QVERIFY(b.window->Browse()->List_View()->hasFocus());
    QVERIFY(b.window->Action("Properties_A")->isEnabled());
    Modal_Script script;
    script.Then("File_Property", [](QWidget& w) {
      auto& d = static_cast<TFile_Property&>(w);
      QCOMPARE(w.findChild<QLabel*>(QStringLiteral("File_Name_L"))->text(),
               QStringLiteral("a.txt"));
      QCOMPARE(w.findChild<QLineEdit*>(QStringLiteral("Disk_E"))->text(), QStringLiteral("Box"));
      // With a stored body the preview is shown and the dialog is taller.
      QVERIFY(d.Preview()->isVisible());
      QCOMPARE(d.Preview()->Text()->toPlainText(), QStringLiteral("stored words"));
      QVERIFY(!d.Apply_Button()->isEnabled());
      QTest::keyClicks(d.Alt_Name_Edit(), "Letter");
      QVERIFY(d.Apply_Button()->isEnabled());
      QTest::mouseClick(d.Ok_Button(), Qt::LeftButton);
    });
    script.Run([&] { b.window->Action("Properties_A")->trigger(); });
    QCOMPARE(script.Done(), std::size_t{1});
    // The list shows the new name, and the catalogue holds it.
    const int row = b.window->Browse()->List_Model().Find_Row("a.txt");
    QVERIFY(row >= 0);
    QCOMPARE(b.window->Browse()->List_Model().Extra(row)->Alt_Name, std::string("Letter"));
    b.c.Reopen();
    catalogue::TDm_Disk* l = b.c.cache->Get_Listing(disk).get();
    const std::int32_t id = b.window->Browse()->List_Model().Record(row).ID;
    QCOMPARE(l->Get_Tag({disk, id, 0, catalogue::kTag_Alt_Name, {}}).value_or(""),
             std::string("Letter"));
  }

  // Several disk rows go to the multi-disk edit; a selection that mixes a
  // disk with another kind of row opens nothing.
  void Properties_Of_Several_Disks_Open_The_Multi_Disk_Edit() {
    Window_Bench b;
    b.c.Add_Disk("Box", b.c.First_Group(), {{"a.txt", 1}});
    b.c.Add_Disk("Crate", b.c.First_Group(), {{"b.txt", 2}});
    b.Start();
    b.window->show();
    b.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(b.window.get()));
    Browse_Panel* browse = b.window->Browse();
    // With the group selected, the list holds its disks and not files, which gives the two disk
    // rows to select.
    browse->Select_Node(browse->Tree_Model().Find_Group(b.c.First_Group()));
    QCOMPARE(browse->List_Model().rowCount(), 2);
    browse->List_View()->setFocus();
    browse->Select_All();
    QCOMPARE(browse->Selected_Rows().size(), std::size_t{2});
    Modal_Script script;
    // Only the choice of dialog is tested, so it is closed without changing the disks.
    script.Then("Edit_Several_Disks", [](QWidget& w) { static_cast<QDialog&>(w).reject(); });
    script.Run([&] { b.window->Action("Properties_A")->trigger(); });
    QCOMPARE(script.Done(), std::size_t{1});
  }

  // The file lies in a folder and already has an alternative name, so the dialog can be checked
  // for both the path and the old name, with editing and OK switched off.
  void A_Search_Result_Shows_Its_Alternative_Name_Without_Changing_It() {
    Window_Bench b;
    b.c.Add_Disk("Box", b.c.First_Group(), {{"Docs/a.txt", 7, false, "Old name"}});
    b.Start();
    // Triggered before the panel is asked for, so that the search panel is there to be filled in.
    b.window->Action("Search_A")->trigger();
    Search_Panel* panel =
        b.window->findChild<Search_Commands*>(QStringLiteral("Search_Commands"))->Panel();
    panel->Conditions().Name_Box()->setEditText(QStringLiteral("a.txt"));
    QVERIFY(panel->Start());
    panel->Wait_For_Run();
    // Lets events queued by the finished search be handled before the result rows are counted.
    QCoreApplication::processEvents();
    QCOMPARE(panel->Results_Model().Rows(), 1);
    panel->Select_Row(0);
    Modal_Script script;
    script.Then("File_Property", [](QWidget& w) {
      auto& d = static_cast<TFile_Property&>(w);
      QCOMPARE(w.findChild<QLabel*>(QStringLiteral("File_Title_L"))->text(),
               QStringLiteral("file:"));
      QCOMPARE(d.Alt_Name_Edit()->text(), QStringLiteral("Old name"));
      QVERIFY(!d.Alt_Name_Edit()->isEnabled());
      QVERIFY(!d.Ok_Button()->isEnabled());
      QVERIFY(w.findChild<QLineEdit*>(QStringLiteral("Path_E"))
                  ->text()
                  .contains(QStringLiteral("Docs")));
      d.reject();
    });
    script.Run([&] { b.window->Action("Properties_A")->trigger(); });
    QCOMPARE(script.Done(), std::size_t{1});
  }

  void A_File_Without_Body_Gets_A_Fixed_Short_Dialog_And_Search_Mode_Is_Read_Only() {
    Gui_Catalogue c;
    const std::int32_t disk = c.Add_Disk("Box", c.First_Group(), {{"a.txt", 1, false, "Old name"}});
    catalogue::TDm_Disk* l = c.cache->Get_Listing(disk).get();
    File_Info_Rec info;
    info.File_ID = static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, 0));
    info.Name = QStringLiteral("a.txt");
    TFile_Property d(c.context, nullptr);
    d.Set_File(disk, info, false, QStringLiteral("file:"), {});
    QVERIFY(!d.Preview()->isVisibleTo(&d));
    QCOMPARE(d.maximumHeight(), 300);
    QCOMPARE(d.Alt_Name_Edit()->text(), QStringLiteral("Old name"));
    QVERIFY(!d.Alt_Name_Edit()->isEnabled());
    QVERIFY(!d.Ok_Button()->isEnabled());
    QVERIFY(!d.Apply());
  }

  void Alt_Naming_Asks_Before_Closing_With_Changes() {
    struct Case {
      Answer answer;
      bool written;
    };
    for (const Case k : {Case{Answer::No, false}, Case{Answer::Yes, true}}) {
      Gui_Catalogue c;
      const std::int32_t disk =
          c.Add_Disk("Box", c.First_Group(), {{"Docs", 0, true}, {"a.txt", 1}, {"b.txt", 2}});
      File_List_Model list(c.context);
      list.Show_Folder(disk, 0);
      Alt_Naming_Dialog d(c.context, list, nullptr);
      QCOMPARE(d.Grid()->rowCount(), 2);  // the folder is left out
      d.Grid()->item(0, 1)->setText(QStringLiteral("First"));
      d.Grid()->item(1, 1)->setText(QStringLiteral("Second"));
      QVERIFY(d.Edited());
      QVERIFY(d.Apply_Button()->isEnabled());
      c.prompter.answers = {k.answer};
      d.reject();
      QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Data_Changed_Save_Before_Exit"});
      c.Reopen();
      catalogue::TDm_Disk* l = c.cache->Get_Listing(disk).get();
      int tagged = 0;
      for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
        const auto id = static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
        if (l->Get_Tag({disk, id, 0, catalogue::kTag_Alt_Name, {}})) ++tagged;
      }
      QCOMPARE(tagged, k.written ? 2 : 0);
      QCOMPARE(c.dm->Locate_Disk(disk) && c.dm->CD_T.FieldByName("HaveTags").AsInteger() == 1,
               k.written);
    }
  }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Preview_Pane_Test)
#include "preview_pane_test.moc"
