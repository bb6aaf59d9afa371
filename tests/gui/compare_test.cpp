// SPDX-License-Identifier: GPL-3.0-or-later
// What changed on a disk, from the desktop program, offscreen over fake
// drives and trees held in memory: the exclude masks of the adding options,
// the review of a re-read before the old reading is replaced, "Verify disk"
// from a disk's pop-up menu, and the duplicates page of the search panel.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTabBar>
#include <QTreeView>
#include <filesystem>
#include <map>

#include "core/scanning/exclude_masks.h"
#include "fake_platform.h"
#include "gui/browse/browse_panel.h"
#include "gui/compare/change_list.h"
#include "gui/compare/change_report_dialog.h"
#include "gui/compare/compare_commands.h"
#include "gui/compare/duplicates_dialog.h"
#include "gui/compare/verify_dialog.h"
#include "gui/search/search_panel.h"
#include "gui/disks/add_disk_dialog.h"
#include "gui/disks/disk_commands.h"
#include "gui/main/main_window.h"
#include "gui/support/qt_text.h"
#include "gui_fixture.h"
#include "modal_script.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;
using tessary::gui::testing::Modal_Script;
using tessary::testing::Fake_Volumes;
using tessary::testing::Memory_Tree;

namespace {

template <class T>
T* Child(QWidget& w, const char* name) {
  return w.findChild<T*>(QString::fromLatin1(name));
}

void Click(QWidget& w, const char* button) {
  auto* b = Child<QAbstractButton>(w, button);
  QVERIFY2(b != nullptr, button);
  b->click();
}

// The names of a disk's files, "folder/name", sorted.
std::vector<std::string> File_Paths(Gui_Catalogue& c, std::int32_t disk) {
  std::vector<std::string> out;
  catalogue::TDm_Disk* l = c.cache->Get_Listing(disk).get();
  if (l == nullptr) return out;
  for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
    const auto folder = static_cast<std::int32_t>(l->Files_T.Int(l->fi.Folder_ID, r));
    std::string path = l->Folder_Path(folder).Text;
    path += "/" + std::string(l->Files_T.Text(l->fi.Name, r));
    out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A catalogue, fake drives and the main window over them.
struct Bench {
  Bench() {
    c.context.volumes = &volumes;
    c.settings->Set_Bool(settings::Key::Import_Files, false);
    window = std::make_unique<TMainForm_CD>(c.context);
    window->show_start_up_on_first_show = false;
    window->Browse()->Build_Tree();
    commands = window->findChild<Disk_Commands*>(QStringLiteral("Disk_Commands"));
    commands->eject_pause_ms = 0;
    commands->main_window_active = [] { return true; };
    commands->show_warnings = [](const std::string&, const scanning::Scan_Warnings&) {};
  }
  // Adds the disk in the first drive through the dialog (OK at once).
  std::vector<std::int32_t> Add_First_Drive() {
    Modal_Script script;
    script.Then("Add_Disk", [](QWidget& w) { Click(w, "Ok_B"); });
    std::vector<std::int32_t> added;
    script.Run([&] { added = commands->Add_Disks(-1); });
    return added;
  }

  Gui_Catalogue c;
  Fake_Volumes volumes;
  std::unique_ptr<TMainForm_CD> window;
  Disk_Commands* commands = nullptr;
};

// Every file of the catalogue folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file())
      out[e.path().filename().string()] = tessary::testing::Read_All(e.path().string());
  }
  return out;
}

// Gives the file of that name on the disk a CRC-32, as a reading with them does.
void Set_Crc(Gui_Catalogue& c, std::int32_t disk, const std::string& name, std::uint32_t crc) {
  catalogue::TDm_Disk* l = c.cache->Get_Listing(disk).get();
  QVERIFY(l != nullptr);
  bool found = false;
  for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
    if (l->Files_T.Text(l->fi.Name, r) != name) continue;
    l->Files_T.Put_Int(l->fi.CRC32, r, static_cast<std::int32_t>(crc));
    found = true;
  }
  QVERIFY2(found, name.c_str());
  c.cache->Save_Listing(disk);
}

}  // namespace

class Compare_Test : public QObject {
  Q_OBJECT
  Memory_Tree other_tree_{"/media/other/"};

 private Q_SLOTS:
  void Exclude_Masks_Leave_Entries_Out_Of_Rows_And_Totals_And_Are_Remembered() {
    Bench b;
    Memory_Tree tree("/media/anna/WORK/");
    tree.Add_File("a.txt", "hello")
        .Add_File("b.tmp", "scratch")
        .Add_File("cache/x.bin", std::string(500, 'x'))
        .Add_File("Photos/keep.jpg", "jpeg")
        .Add_File("Photos/raw/big.nef", std::string(900, 'r'))
        .Add_File("Docs/cache/inner.txt", "nested");
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "WORK", 0x5151, "FAT32",
                        64'000'000, 0, &tree);
    Modal_Script script;
    script.Then("Add_Disk", [&](QWidget& w) {
      auto& d = static_cast<Add_Disk_Dialog&>(w);
      QPlainTextEdit* masks = d.Frame()->Exclude_Edit();
      QVERIFY(masks != nullptr);
      QVERIFY(masks->toPlainText().isEmpty());
      QVERIFY(d.Frame()->Options_Page()->isAncestorOf(masks));
      // Blank lines and the blanks around a mask do not count.
      masks->setPlainText(QStringLiteral("*.tmp\n\n  \"cache\"  \nPhotos/raw\n"));
      Click(w, "Ok_B");
    });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    QCOMPARE(script.Done(), script.Steps());
    QCOMPARE(added.size(), std::size_t{1});
    // Both folders named "cache" (the nested one too) and the raw folder
    // are not read; neither are their files counted.
    QCOMPARE(File_Paths(b.c, added[0]),
             (std::vector<std::string>{"/Photos/keep.jpg", "/a.txt"}));
    catalogue::T_Disk_Params p;
    QVERIFY(b.c.dm->Get_Disk_Params(added[0], p));
    QCOMPARE(p.Disk_Size, std::int64_t{9});
    QCOMPARE(p.Folders_Count, 2);  // Photos and Docs
    QCOMPARE(scanning::Remembered_Exclude_Masks(*b.c.settings),
             (std::vector<std::string>{"*.tmp", "\"cache\"", "Photos/raw"}));

    // A dialog made later offers the remembered masks, in German too.
    b.c.messages->Set_Current_Language({"German.lng", "Deutsch", ""});
    b.c.messages->Open_Language_File();
    TMainForm_CD again(b.c.context);
    auto* commands = again.findChild<Disk_Commands*>(QStringLiteral("Disk_Commands"));
    Add_Disk_Dialog& dialog = commands->Dialog();
    dialog.Translate_Self();
    QCOMPARE(dialog.Frame()->Exclude_Edit()->toPlainText(),
             QStringLiteral("*.tmp\n\"cache\"\nPhotos/raw"));
    QCOMPARE(Child<QLabel>(dialog, "Exclude_Masks_L")->text(),
             QStringLiteral("Auslassen (eine Maske je Zeile)"));
  }

  void A_Re_Read_Shows_What_Changed_And_Keep_Leaves_The_Old_Disk() {
    Bench b;
    Memory_Tree first("/media/cd/");
    first.Add_File("a.txt", "hello")
        .Add_File("b.txt", "world")
        .Add_File("Photos/c.jpg", "jpeg");
    b.volumes.Add_Drive(first.root(), platform::Drive_Kind::Removable, "ARCHIVE", 0xA5C1,
                        "FAT32", 64'000'000, 0, &first);
    const std::vector<std::int32_t> added = b.Add_First_Drive();
    QCOMPARE(added.size(), std::size_t{1});
    const std::int32_t old_id = added[0];

    // The disk as it is now: b.txt grew, Photos/c.jpg is gone, d.txt is new.
    Memory_Tree now("/media/cd/");
    now.Add_File("a.txt", "hello")
        .Add_File("b.txt", "world, longer")
        .Add_Folder("Photos")
        .Add_File("d.txt", "new");
    b.volumes.drives[0].tree = &now;

    bool reviewed = false;
    auto re_read = [&](const std::function<void(QWidget&)>& review) {
      Modal_Script script;
      script.Then("Update_Disk_Question", [](QWidget& w) {
        static_cast<QMessageBox&>(w).button(QMessageBox::Yes)->click();
      });
      script.Then("Add_Disk", [](QWidget& w) { Click(w, "Ok_B"); });
      script.Then("Change_Report", review);
      std::vector<std::int32_t> ids;
      script.Run([&] { ids = b.commands->Add_Disks(-1); });
      reviewed = script.Done() == script.Steps();
      return ids;
    };

    const std::vector<std::int32_t> kept = re_read([](QWidget& w) {
      auto& d = static_cast<Change_Report_Dialog&>(w);
      QVERIFY(d.Summary_Label()->text().contains(QStringLiteral("1 added, 1 changed, 1 deleted")));
      QVERIFY(d.Summary_Label()->text().contains(QStringLiteral("<b>ARCHIVE</b>")));
      QVERIFY(Child<QLabel>(w, "Totals_L")->text().contains(QStringLiteral("3 files")));
      // The list is there on request.
      QVERIFY(!d.Changes_View()->isVisible());
      d.Details_Button()->click();
      QVERIFY(d.Changes_View()->isVisible());
      QCOMPARE(d.Model().rowCount(), 3);
      const auto cell = [&](int row, int column) {
        return d.Model().data(d.Model().index(row, column), Qt::DisplayRole).toString();
      };
      QCOMPARE(cell(0, Change_List_Model::kPath), QStringLiteral("/Photos/c.jpg"));
      QCOMPARE(cell(0, Change_List_Model::kChange), QStringLiteral("deleted"));
      QCOMPARE(cell(1, Change_List_Model::kPath), QStringLiteral("/b.txt"));
      QCOMPARE(cell(1, Change_List_Model::kChange), QStringLiteral("changed: size"));
      QCOMPARE(cell(1, Change_List_Model::kSize_Before), QStringLiteral("5"));
      QCOMPARE(cell(1, Change_List_Model::kSize_After), QStringLiteral("13"));
      QCOMPARE(cell(2, Change_List_Model::kPath), QStringLiteral("/d.txt"));
      QCOMPARE(cell(2, Change_List_Model::kChange), QStringLiteral("added"));
      QVERIFY(cell(2, Change_List_Model::kSize_Before).isEmpty());
      d.Keep_Button()->click();
    });
    QVERIFY(reviewed);
    QVERIFY(kept.empty());
    QVERIFY(b.c.dm->Locate_Disk(old_id));
    QCOMPARE(File_Paths(b.c, old_id),
             (std::vector<std::string>{"/Photos/c.jpg", "/a.txt", "/b.txt"}));

    // Replace: the new reading takes the old one's place.
    const std::vector<std::int32_t> replaced =
        re_read([](QWidget& w) { static_cast<Change_Report_Dialog&>(w).Replace_Button()->click(); });
    QVERIFY(reviewed);
    QCOMPARE(replaced.size(), std::size_t{1});
    QVERIFY(!b.c.dm->Locate_Disk(old_id));
    QCOMPARE(File_Paths(b.c, replaced[0]),
             (std::vector<std::string>{"/a.txt", "/b.txt", "/d.txt"}));
  }

  void A_Re_Read_Over_A_Damaged_Listing_Asks_Instead_Of_Comparing() {
    Bench b;
    Memory_Tree tree("/media/cd/");
    tree.Add_File("a.txt", "hello").Add_File("b.txt", "world");
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "ARCHIVE", 0xA5C1, "FAT32",
                        64'000'000, 0, &tree);
    const std::vector<std::int32_t> added = b.Add_First_Drive();
    QCOMPARE(added.size(), std::size_t{1});
    const std::int32_t old_id = added[0];
    b.c.cache->Release_Listing(old_id);
    const std::string files = b.c.db + "files_" + std::to_string(old_id) + ".dat";
    const std::string bytes = tessary::testing::Read_All(files);
    tessary::testing::Write_All(files, bytes.substr(0, bytes.size() / 2));

    // No keeps the old disk as it was; no change report is shown.
    b.c.prompter.answers.push_back(Answer::No);
    Modal_Script script;
    script.Then("Update_Disk_Question", [](QWidget& w) {
      static_cast<QMessageBox&>(w).button(QMessageBox::Yes)->click();
    });
    script.Then("Add_Disk", [](QWidget& w) { Click(w, "Ok_B"); });
    script.Then("Change_Report", [](QWidget& w) { Click(w, "Keep_B"); });
    std::vector<std::int32_t> ids;
    script.Run([&] { ids = b.commands->Add_Disks(-1); });
    QCOMPARE(script.Done(), std::size_t{2});
    QVERIFY(ids.empty());
    const std::vector<std::string> keys = b.c.prompter.Keys();
    QVERIFY(std::find(keys.begin(), keys.end(), "change_report_damaged") != keys.end());
    QVERIFY(b.c.dm->Locate_Disk(old_id));
    QCOMPARE(tessary::testing::Read_All(files), bytes.substr(0, bytes.size() / 2));
  }

  void Verify_Disk_Lists_What_Differs_And_Writes_Nothing() {
    Bench b;
    b.c.settings->Set_Bool(settings::Key::CRC32_Calculation, true);
    tessary::testing::Temp_Dir files;
    const std::string top = std::filesystem::canonical(files.path()).string();
    std::filesystem::create_directories(top + "/Photos");
    tessary::testing::Write_All(top + "/a.txt", "hello");
    tessary::testing::Write_All(top + "/b.txt", "world");
    tessary::testing::Write_All(top + "/Photos/c.jpg", "jpeg");
    b.volumes.Add_Drive(top + "/", platform::Drive_Kind::Removable, "ARCHIVE", 0xA5C1, "ext4",
                        1000, 0);
    const std::vector<std::int32_t> added = b.Add_First_Drive();
    QCOMPARE(added.size(), std::size_t{1});
    const std::int32_t disk = added[0];

    // Years later: a.txt rotted (same size and date, other bytes), b.txt
    // grew, c.jpg is gone and d.txt is new.
    const auto date = std::filesystem::last_write_time(top + "/a.txt");
    tessary::testing::Write_All(top + "/a.txt", "hellO");
    std::filesystem::last_write_time(top + "/a.txt", date);
    tessary::testing::Write_All(top + "/b.txt", "world, longer");
    std::filesystem::remove(top + "/Photos/c.jpg");
    tessary::testing::Write_All(top + "/d.txt", "new");
    const auto before = Snapshot(b.c.db);

    // The disk's pop-up menus offer the command once a disk is current.
    auto* compare = b.window->findChild<Compare_Commands*>(QStringLiteral("Compare_Commands"));
    QVERIFY(compare != nullptr);
    QAction* action = b.window->Action("Verify_Disk_A");
    QVERIFY(b.window->findChild<QMenu*>(QStringLiteral("Tree_PopupMenu"))->actions().contains(action));
    catalogue::TFolderPath at = b.c.cache->Get_Listing(disk).get()->Folder_Path(0);
    at.Disk_Id = disk;
    at.Tag = b.c.dm->Get_Disk_Group(disk);
    b.window->Browse()->Go_To_Path(at, "");
    QCOMPARE(compare->Current_Disk(), disk);
    QVERIFY(action->isEnabled());

    bool asked_for_folder = false;
    compare->choose_folder = [&](const QString&, const QString&) {
      asked_for_folder = true;
      return QString();
    };
    Modal_Script script;
    script.Then("Verify_Disk", [&](QWidget& w) {
      auto& d = static_cast<Verify_Dialog&>(w);
      // Found by its serial.
      QCOMPARE(d.Root_Edit()->text(), QString::fromStdString(top + "/"));
      QVERIFY(d.Model().rowCount() == 0);
      d.Contents_Box()->setChecked(true);
      d.Verify_Button()->click();
      QVERIFY(d.Report().has_value());
      QVERIFY(d.Report()->complete);
      QVERIFY(d.Summary_Label()->text().contains(
          QStringLiteral("1 added, 1 changed, 1 deleted, 1 content changed")));
      QVERIFY(d.Summary_Label()->text().contains(QStringLiteral("(1 CRC-32 checked)")));
      QVERIFY(d.Totals_Label()->text().contains(QStringLiteral("Catalogued: 1 folders, 3 files")));
      QCOMPARE(d.Model().rowCount(), 4);
      const auto cell = [&](int row, int column) {
        return d.Model().data(d.Model().index(row, column), Qt::DisplayRole).toString();
      };
      QCOMPARE(cell(0, Change_List_Model::kPath), QStringLiteral("/Photos/c.jpg"));
      QCOMPARE(cell(1, Change_List_Model::kPath), QStringLiteral("/a.txt"));
      QCOMPARE(cell(1, Change_List_Model::kChange), QStringLiteral("content changed"));
      QVERIFY(cell(1, Change_List_Model::kCrc_Before) != cell(1, Change_List_Model::kCrc_After));
      QVERIFY(!cell(1, Change_List_Model::kCrc_After).isEmpty());
      QCOMPARE(cell(2, Change_List_Model::kChange), QStringLiteral("changed: size"));
      QCOMPARE(cell(3, Change_List_Model::kChange), QStringLiteral("added"));

      // Another disk at the root is refused unless the user agrees.
      b.volumes.Add_Drive("/media/other/", platform::Drive_Kind::Removable, "OTHER", 0x0BAD,
                          "FAT32", 1000, 0, &other_tree_);
      d.Root_Edit()->setText(QStringLiteral("/media/other/"));
      b.c.prompter.answers.push_back(Answer::No);
      QVERIFY(!d.Verify());
      QCOMPARE(b.c.prompter.Keys().back(), std::string("verify_other_disk"));
      QCOMPARE(d.Model().rowCount(), 4);  // the last report stays
      Click(w, "Close_B");
    });
    script.Run([&] { action->trigger(); });
    QCOMPARE(script.Done(), script.Steps());
    QVERIFY(!asked_for_folder);
    QCOMPARE(Snapshot(b.c.db), before);

    // Without a drive that carries the serial the user is asked where the
    // disk is; giving up opens nothing.
    b.volumes.drives.erase(b.volumes.drives.begin());
    QVERIFY(!compare->Verify(disk));
    QVERIFY(asked_for_folder);
  }

  void Duplicates_Page_Shows_Copy_Groups_And_Goes_To_A_Copy() {
    Bench b;
    const std::int32_t group = b.c.First_Group();
    const std::int32_t one = b.c.Add_Disk("One", group, {{"Film/movie.mkv", 7000}, {"a.txt", 10},
                                                         {"empty.dat", 0}, {"zero.bin", 500}});
    const std::int32_t two = b.c.Add_Disk("Two", group, {{"Backup/movie.mkv", 7000}, {"A.txt", 10},
                                                         {"empty.dat", 0}, {"zero.bin", 500}});
    const std::int32_t three = b.c.Add_Disk("Three", group, {{"Old/movie.mkv", 7000}});
    // CRC-32s as a reading with them leaves: the films alike; zero.bin has
    // none on either disk, so it is no copy by CRC-32.
    Set_Crc(b.c, one, "movie.mkv", 0xCAFE);
    Set_Crc(b.c, two, "movie.mkv", 0xCAFE);
    Set_Crc(b.c, three, "movie.mkv", 0xCAFE);
    Set_Crc(b.c, one, "a.txt", 0x11);
    Set_Crc(b.c, two, "A.txt", 0x11);
    b.window->Action("Search_A")->trigger();
    auto* panel = b.window->findChild<Search_Panel*>();
    QVERIFY(panel != nullptr);

    // The dialog's choice: by CRC-32, at least 1 byte.
    Modal_Script script;
    script.Then("Find_Duplicates", [](QWidget& w) {
      auto& d = static_cast<Duplicates_Dialog&>(w);
      QCOMPARE(d.By_Box()->currentIndex(), 0);
      QVERIFY(!d.Scope_Box()->isEnabled());
      Click(w, "Ok_B");
    });
    script.Run([&] { QVERIFY(panel->Find_Duplicates()); });
    QCOMPARE(script.Done(), script.Steps());
    QVERIFY(panel->Is_Duplicates_Page());
    Result_List_Model& model = panel->Results_Model();
    // The film three times (the larger waste first), then the two texts.
    QCOMPARE(model.Rows(), 5);
    for (int r = 0; r < 3; ++r) QCOMPARE(model.Name(r), QStringLiteral("movie.mkv"));
    QCOMPARE(model.Name(3), QStringLiteral("a.txt"));
    QCOMPARE(model.Name(4), QStringLiteral("A.txt"));
    QVERIFY(panel->Title_Label()->text().contains(QStringLiteral("2 groups, 5 files")));
    // The groups are told apart by their shading and named in the hints.
    const auto background = [&](int r) {
      return model.data(model.index(r, 0), Qt::BackgroundRole);
    };
    QVERIFY(!background(0).isValid());
    QVERIFY(background(3).isValid());
    QVERIFY(model.data(model.index(4, 0), Qt::ToolTipRole).toString().startsWith(
        QStringLiteral("Copy group 2")));

    // "Go to" shows the copy in its disk.
    panel->Select_Row(1);
    catalogue::TFolderPath went;
    std::string name;
    connect(panel, &Search_Panel::Go_To_Requested, this,
            [&](const catalogue::TFolderPath& p, const std::string& n) {
              went = p;
              name = n;
            });
    QVERIFY(panel->Go_To());
    QCOMPARE(went.Disk_Id, two);
    QCOMPARE(QString::fromStdString(went.Text), QStringLiteral("/Backup"));
    QCOMPARE(name, std::string("movie.mkv"));

    // By name and size, over the disk "Two" alone and one other page: only
    // the names that are the same byte for byte count.
    compare::Duplicate_Options by_name;
    by_name.by = compare::Duplicate_Key::Name;
    by_name.min_size = 100;
    QVERIFY(panel->Show_Duplicates(by_name));
    QCOMPARE(panel->Page_Tabs()->count(), 2);
    QCOMPARE(model.Rows(), 5);  // movie.mkv three times, zero.bin twice
    QCOMPARE(model.Name(3), QStringLiteral("zero.bin"));
    // A page with nothing alike says so.
    by_name.disks = {three};
    QVERIFY(panel->Show_Duplicates(by_name));
    QCOMPARE(model.Rows(), 0);
    QCOMPARE(panel->Page_Tabs()->count(), 3);
  }
};

QTEST_MAIN(Compare_Test)
#include "compare_test.moc"
