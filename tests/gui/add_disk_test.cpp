// SPDX-License-Identifier: GPL-3.0-or-later
// Adding and re-reading disks from the desktop program, offscreen, over fake
// drives and trees held in memory: a new disk end to end, the update question
// for a catalogued one, continuous adding, a cancelled scan, the large-disk
// question, two drives with the smart choice, arriving disks, "Add a kind of
// disk", the disk property dialog, and the bad input the dialogs refuse.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "core/catalogue/groups.h"
#include "core/platform/drive_tray.h"
#include "core/platform/file_crc32.h"
#include "fake_platform.h"
#include "gui/browse/browse_panel.h"
#include "gui/disks/add_disk_dialog.h"
#include "gui/disks/disk_commands.h"
#include "gui/disks/disk_properties_dialog.h"
#include "gui/disks/empty_disks_dialog.h"
#include "gui/disks/scan_progress_dialog.h"
#include "gui/main/main_window.h"
#include "gui/support/application.h"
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

// A tray that records what it was asked and can refuse.
class Fake_Tray final : public platform::Drive_Tray {
 public:
  bool Eject_Drive(const platform::Drive& drive) override {
    ejected.push_back(drive.root);
    // Runs within the eject call, so a test can change the disc in the drive before the program
    // looks at it again.
    if (on_eject) on_eject(drive);
    // True reports a failure: with refuse set, the program is expected to warn that the drive did
    // not obey.
    return refuse;
  }
  bool Close_Drive_Tray(const platform::Drive& drive) override {
    closed.push_back(drive.root);
    return refuse;
  }
  std::vector<std::string> ejected;
  std::vector<std::string> closed;
  std::function<void(const platform::Drive&)> on_eject;
  bool refuse = false;
};

// Searches the whole tree below w. The result is null when no child has both this name and this
// type.
template <class T>
T* Child(QWidget& w, const char* name) {
  return w.findChild<T*>(QString::fromLatin1(name));
}

void Click(QWidget& w, const char* button) {
  auto* b = Child<QAbstractButton>(w, button);
  // A failed check returns from this helper only, and the calling step goes on.
  QVERIFY2(b != nullptr, button);
  // click() runs the connected slots before it returns, so a step can check what the click did on
  // its next line. A disabled button ignores it.
  b->click();
}

// A tree whose listing stops at its second folder until it is let go: a
// scan is then certainly running when Cancel is pressed.
class Gate_Walker final : public platform::Directory_Walker {
 public:
  explicit Gate_Walker(platform::Directory_Walker& inner) : inner_(inner) {}
  // Called from the thread of the dialogs while the scan polls the flag, hence the atomic. The
  // gate stays open once opened. A test that never calls this leaves the scan waiting without end.
  void Open() { open_ = true; }
  platform::Folder_Open Open_Root(const std::string& path) override {
    return inner_.Open_Root(path);
  }
  platform::Folder_Open Open_Folder(platform::Folder& parent, const std::string& name) override {
    return inner_.Open_Folder(parent, name);
  }
  platform::List_Status Read_Folder(platform::Folder& folder,
                                    std::vector<platform::Directory_Entry>& entries) override {
    // The first read is let through and the second is held. The counter equals 2 only once, so no
    // later folder waits here.
    if (++reads_ == 2) {
      while (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return inner_.Read_Folder(folder, entries);
  }
  platform::Crc_Result File_CRC32(platform::Folder& folder, const std::string& name) override {
    return inner_.File_CRC32(folder, name);
  }
  platform::Opened_File Open_File(platform::Folder& folder, const std::string& name) override {
    return inner_.Open_File(folder, name);
  }

 private:
  platform::Directory_Walker& inner_;
  std::atomic<bool> open_{false};
  int reads_ = 0;
};

// A tree whose drive is emptied when its second folder is opened: that
// folder and every later one fail as on a drive without its disk.
class Pulled_Out_Walker final : public platform::Directory_Walker {
 public:
  Pulled_Out_Walker(platform::Directory_Walker& inner, Fake_Volumes& volumes)
      : inner_(inner), volumes_(volumes) {}
  platform::Folder_Open Open_Root(const std::string& path) override {
    return inner_.Open_Root(path);
  }
  platform::Folder_Open Open_Folder(platform::Folder& parent, const std::string& name) override {
    // The root is opened through Open_Root and is not counted, so this is the second folder below
    // it. The drive is taken as drives[0], so a test must add the drive in question first.
    if (++opened_ == 2) volumes_.drives[0].info.reset();
    // The count stays at 2 or more, so this and every later folder fails, while the first has been
    // opened as usual.
    if (opened_ >= 2) return {nullptr, ENODEV};
    return inner_.Open_Folder(parent, name);
  }
  platform::List_Status Read_Folder(platform::Folder& folder,
                                    std::vector<platform::Directory_Entry>& entries) override {
    return inner_.Read_Folder(folder, entries);
  }
  platform::Crc_Result File_CRC32(platform::Folder& folder, const std::string& name) override {
    return inner_.File_CRC32(folder, name);
  }
  platform::Opened_File Open_File(platform::Folder& folder, const std::string& name) override {
    return inner_.Open_File(folder, name);
  }

 private:
  platform::Directory_Walker& inner_;
  Fake_Volumes& volumes_;
  int opened_ = 0;
};

// Every file of the catalogue folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // Takes only the files directly in the folder. Comparing two such maps shows a file that was
  // added, removed or changed by a single byte.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file())
      out[e.path().filename().string()] = tessary::testing::Read_All(e.path().string());
  }
  return out;
}

// Counts what the prompter has recorded since its list was last cleared, so a test that wants the
// questions of one step has to clear it first.
int Count(const Gui_Catalogue& c, const char* kind, const std::string& key) {
  int n = 0;
  for (const auto& r : c.prompter.records) n += r.kind == kind && r.prompt.key == key ? 1 : 0;
  return n;
}

// A catalogue, fake drives and the main window over them.
struct Bench {
  Bench() {
    // The fake drives and tray go into the context before the window is made, so that whatever the
    // window builds from the context gets them.
    c.context.volumes = &volumes;
    c.context.drive_tray = &tray;
    // Trees held in memory have no files another part of the program could
    // copy: the suites import files only where they say so.
    c.settings->Set_Bool(settings::Key::Import_Files, false);
    window = std::make_unique<TMainForm_CD>(c.context);
    window->show_start_up_on_first_show = false;
    window->Browse()->Build_Tree();
    // The window owns this object, found by its object name, so the pointer is good only as long
    // as the window lives.
    commands = window->findChild<Disk_Commands*>(QStringLiteral("Disk_Commands"));
    commands->eject_pause_ms = 0;
    // Offscreen, a window need not ever become the active one, so the answer is given here.
    commands->main_window_active = [] { return true; };
    // Takes the place of showing the list, which would be one more dialog to script. A test reads
    // the two members instead.
    commands->show_warnings = [this](const std::string& name, const scanning::Scan_Warnings& w) {
      warned_disk = name;
      warnings = w;
    };
  }
  std::int32_t Disk_Count() const { return static_cast<std::int32_t>(c.dm->CD_T.Row_Count()); }

  // The order matters at the end: the window is destroyed before the tray, the volumes and the
  // catalogue to which its context points.
  Gui_Catalogue c;
  Fake_Volumes volumes;
  Fake_Tray tray;
  std::unique_ptr<TMainForm_CD> window;
  Disk_Commands* commands = nullptr;
  std::string warned_disk;
  scanning::Scan_Warnings warnings;
};

}  // namespace

// The tests share a pattern: a Bench with fake drives, a Modal_Script with one step for each
// dialog expected, a run of the command within script.Run, and then checks on the catalogue. A
// QVERIFY or QCOMPARE that fails inside a step leaves that step only, and the test function goes
// on.
class Add_Disk_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void A_New_Disk_Is_Added_From_The_Dialog_With_Its_Rows_And_Totals() {
    Bench b;
    Memory_Tree tree("/media/anna/HOLIDAY/");
    // The totals below come from these entries: 5 bytes of "hello" and 1000 of b.jpg make 1005,
    // and Photos, which exists only through its file's path, counts with Empty as two folders.
    tree.Add_File("a.txt", "hello")
        .Add_File("Photos/b.jpg", std::string(1000, 'x'))
        .Add_Folder("Empty");
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "HOLIDAY_2026", 0x1234ABCD,
                        "FAT32", 64'000'000, 60'000'000, &tree);
    const std::int32_t group = b.c.First_Group();
    Modal_Script script;
    script.Then("Add_Disk", [&](QWidget& w) {
      auto& d = static_cast<Add_Disk_Dialog&>(w);
      QCOMPARE(d.State_Label()->text(), QStringLiteral("disk is new"));
      QCOMPARE(d.Ok_Button()->text(), QStringLiteral("Add to base"));
      // The proposed name: the label with its underscores as blanks.
      QCOMPARE(d.Frame()->Name_Edit()->text(), QStringLiteral("HOLIDAY 2026"));
      QCOMPARE(d.Frame()->Group_Text(), QStringLiteral("Common"));
      QVERIFY(
          d.Frame()->Description_Edit()->toPlainText().contains(QStringLiteral("HOLIDAY 2026")));
      QCOMPARE(Child<QLabel>(w, "Serial_V")->text(), QStringLiteral("1234ABCD"));
      d.Frame()->Barcode_Edit()->setText(QStringLiteral("4006381333931"));
      // Typed with a decimal comma; 12.5 is what has to be stored.
      d.Frame()->Price_Edit()->setText(QStringLiteral("12,5"));
      Click(w, "Ok_B");
    });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    // Without this a dialog that never opened would go unnoticed, since the checks in its step
    // would not run either.
    QCOMPARE(script.Done(), script.Steps());
    QCOMPARE(added.size(), std::size_t{1});
    catalogue::T_Disk_Params p;
    QVERIFY(b.c.dm->Get_Disk_Params(added[0], p));
    QCOMPARE(QString::fromStdString(p.Name), QStringLiteral("HOLIDAY 2026"));
    QCOMPARE(p.Heading_ID, group);
    QCOMPARE(p.CD_SN, static_cast<std::int32_t>(0x1234ABCD));
    QCOMPARE(QString::fromStdString(p.Barcode), QStringLiteral("4006381333931"));
    QCOMPARE(p.Price, 12.5);
    QCOMPARE(p.Disk_Size, std::int64_t{1005});  // the bytes of the files read
    QCOMPARE(p.Folders_Count, 2);
    catalogue::TDm_Disk* listing = b.c.cache->Get_Listing(added[0]).get();
    QVERIFY(listing != nullptr);
    QCOMPARE(listing->Files_T.Row_Count(), std::size_t{2});
    // The totals of the group are kept apart from the disk's own row, so adding a disk has to
    // update both.
    catalogue::THeading_Info g;
    QVERIFY(b.c.dm->Get_Heading_Info(group, g));
    QCOMPARE(g.Disk_Count, 1);
    QCOMPARE(g.Disks_Size, std::int64_t{1005});
    // What another process would read.
    b.c.Reopen();
    QVERIFY(b.c.dm->Locate_Disk(added[0]));
    // The message may be built even when the check holds, so the first warning is read only if
    // there is one.
    QVERIFY2(b.warnings.empty(),
             b.warnings.empty() ? "" : (b.warnings[0].path + ": " + b.warnings[0].reason).c_str());
  }

  void The_Folder_Entry_Reads_One_Folder_As_A_Disk() {
    Bench b;
    tessary::testing::Temp_Dir files;
    // The resolved path is used because the root and the chosen folder are compared as text, and
    // the temporary folder may lie behind a link.
    const std::string top = std::filesystem::canonical(files.path()).string();
    std::filesystem::create_directories(top + "/Photos/2026");
    tessary::testing::Write_All(top + "/Photos/a.jpg", "abc");
    tessary::testing::Write_All(top + "/Photos/2026/b.jpg", "defg");
    tessary::testing::Write_All(top + "/outside.txt", "not read");
    // The real files under a fake removable drive.
    b.volumes.Add_Drive(top, platform::Drive_Kind::Removable, "DATA", 0xDA7A, "ext4", 1000, 0);
    const QString photos = QString::fromStdString(top + "/Photos/");
    Modal_Script script;
    script.Then("Add_Disk", [&](QWidget& w) {
      auto& d = static_cast<Add_Disk_Dialog&>(w);
      // Stands in for the system's folder chooser, which no script step could answer.
      d.pick_folder = [&](const QString&, const QString&) { return photos; };
      QComboBox* box = d.Drive_Box();
      const int folder_item = box->count() - 1;
      QCOMPARE(box->itemText(folder_item), QStringLiteral("Folder..."));
      box->setCurrentIndex(folder_item);
      // Setting the index from code does not send activated, which Qt keeps for a choice by the
      // user, so the signal is sent by hand.
      Q_EMIT box->activated(folder_item);
      // The folder is an entry of its own before "Folder...", and chosen.
      QCOMPARE(box->count(), folder_item + 2);
      QCOMPARE(box->currentText(), photos);
      QCOMPARE(d.State_Label()->text(), QStringLiteral("disk is new"));
      d.Frame()->Name_Edit()->setText(QStringLiteral("Photos"));
      Click(w, "Ok_B");
    });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    QCOMPARE(script.Done(), script.Steps());
    QCOMPARE(added.size(), std::size_t{1});
    catalogue::T_Disk_Params p;
    QVERIFY(b.c.dm->Get_Disk_Params(added[0], p));
    // 3 bytes of "abc" and 4 of "defg".
    QCOMPARE(p.Disk_Size, std::int64_t{7});  // a.jpg and b.jpg, not outside.txt
    QCOMPARE(b.c.cache->Get_Listing(added[0]).get()->Files_T.Row_Count(), std::size_t{2});
  }

  void A_Catalogued_Disk_Asks_And_No_Ends_Without_The_Dialog() {
    Bench b;
    Memory_Tree tree("/media/cd/");
    tree.Add_File("x.bin", "1");
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "OLD", 0x77, "FAT32", 1000, 0,
                        &tree);
    const std::int32_t music = catalogue::Create_Group(*b.c.dm, "Music", 0);
    const std::int32_t rock = catalogue::Create_Group(*b.c.dm, "Rock", music);
    const std::int32_t old = b.c.Add_Disk("Old disk", rock);
    // Gives the old entry the serial number of the disk in the drive, 0x77, by which the program
    // knows it again.
    b.c.dm->Locate_Disk(old);
    b.c.dm->CD_T.Edit();
    b.c.dm->CD_T.FieldByName("CD_SN").SetInteger(0x77);
    b.c.dm->CD_T.Post();
    b.window->Browse()->Build_Tree();
    bool dialog_shown = false;
    Modal_Script script;
    script.Then("Update_Disk_Question", [&](QWidget& w) {
      auto& box = static_cast<QMessageBox&>(w);
      QCOMPARE(box.windowTitle(), QStringLiteral("Confirm required!"));
      QVERIFY(box.text().contains(QStringLiteral("Old disk")));
      QVERIFY(box.text().contains(QStringLiteral("href=\"group:%1\"").arg(rock)));
      QVERIFY(box.text().contains(QStringLiteral("Music\\Rock")));
      QCOMPARE(box.defaultButton(), box.button(QMessageBox::No));
      // The link selects the group in the main tree.
      Q_EMIT Child<QLabel>(w, "qt_msgbox_label")
          ->linkActivated(QStringLiteral("group:%1").arg(rock));
      box.button(QMessageBox::No)->click();
    });
    // This step is here to be left over. If the dialog came after "No", the flag would be set and
    // two steps would be done instead of one.
    script.Then("Add_Disk", [&](QWidget& w) {
      dialog_shown = true;
      Click(w, "Cancel_B");
    });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    QCOMPARE(script.Done(), std::size_t{1});
    QVERIFY(!dialog_shown);
    QVERIFY(added.empty());
    QVERIFY(b.c.dm->Locate_Disk(old));
    // The link was followed while the question was still open, and the group it chose stays
    // selected afterwards.
    QCOMPARE(b.window->Browse()->Tree_Model().Id(b.window->Browse()->Current_Node()), rock);

    // Yes reads it again in place of the old entry, keeping its name.
    Modal_Script again;
    again.Then("Update_Disk_Question",
               [](QWidget& w) { static_cast<QMessageBox&>(w).button(QMessageBox::Yes)->click(); });
    again.Then("Add_Disk", [](QWidget& w) {
      auto& d = static_cast<Add_Disk_Dialog&>(w);
      QCOMPARE(d.Ok_Button()->text(), QStringLiteral("Update"));
      QCOMPARE(d.Frame()->Name_Edit()->text(), QStringLiteral("Old disk"));
      Click(w, "Ok_B");
    });
    // What the new reading changes is shown before the old one goes.
    again.Then("Change_Report", [](QWidget& w) { Click(w, "Replace_B"); });
    again.Run([&] { added = b.commands->Add_Disks(-1); });
    QCOMPARE(again.Done(), again.Steps());
    QCOMPARE(added.size(), std::size_t{1});
    // Reading again makes a new entry with an id of its own and drops the old one. Whoever keeps a
    // disk id has to expect this; only the name and the group carry over.
    QVERIFY(!b.c.dm->Locate_Disk(old));
    QCOMPARE(QString::fromStdString(b.c.dm->Get_Disk_Name(added[0])), QStringLiteral("Old disk"));
    QCOMPARE(b.c.dm->Get_Disk_Group(added[0]), rock);
  }

  void Continuous_Adding_Reads_Three_Disks_And_Ejects_Between_Them() {
    Bench b;
    b.c.settings->Set_Bool(settings::Key::Continuous_Adding, true);
    std::vector<std::unique_ptr<Memory_Tree>> trees;
    for (int i = 0; i < 3; ++i) {
      // All three trees have the same root, as discs put one after another into the same drive do.
      trees.push_back(std::make_unique<Memory_Tree>("/media/cd/"));
      trees.back()->Add_File("disc" + std::to_string(i) + ".txt", std::string(10 + i, 'd'));
    }
    auto& drive = b.volumes.Add_Drive("/media/cd/", platform::Drive_Kind::Cd_Rom, "DISC_0", 100,
                                      "CDFS", 700, 0, trees[0].get());
    int next = 1;
    // Ejecting takes the disc out; the user puts in the next one, until
    // there are no more.
    b.tray.on_eject = [&](const platform::Drive&) {
      // Looks the drive up at each call and changes its label, serial and tree together. Without a
      // new serial the next disc would pass for the one just added.
      auto& d = b.volumes.drives[0];
      // next starts at 1: the first eject puts in DISC_1, the second DISC_2, and the third, with
      // next at 3, leaves the drive empty.
      if (next < 3) {
        d.info->label = "DISC_" + std::to_string(next);
        d.info->serial = static_cast<std::uint32_t>(100 + next);
        d.tree = trees[static_cast<std::size_t>(next)].get();
        ++next;
      } else {
        d.info.reset();
      }
    };
    (void)drive;
    Modal_Script script;
    for (int i = 0; i < 3; ++i) {
      script.Then("Add_Disk", [i](QWidget& w) {
        auto& d = static_cast<Add_Disk_Dialog&>(w);
        QVERIFY(d.Continuous_Box()->isChecked());
        QCOMPARE(d.Frame()->Name_Edit()->text(), QStringLiteral("DISC %1").arg(i));
        Click(w, "Ok_B");
      });
    }
    // No fourth disc: the waiting dialog comes, and the user gives up.
    script.Then("Wait_Disk", [](QWidget& w) { Click(w, "Cancel_B"); });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    QCOMPARE(script.Done(), script.Steps());
    QCOMPARE(added.size(), std::size_t{3});
    // One eject for each disc, the last included: that one empties the drive and brings up the
    // waiting dialog.
    QCOMPARE(b.tray.ejected.size(), std::size_t{3});
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(QString::fromStdString(b.c.dm->Get_Disk_Name(added[static_cast<std::size_t>(i)])),
               QStringLiteral("DISC %1").arg(i));
    }
  }

  void A_Cancelled_Scan_Leaves_The_Catalogue_Byte_Identical() {
    Bench b;
    Memory_Tree tree("/media/big/");
    // 20 folders of 20 files with 100 bytes each give 400 files and 40,000 bytes, the size the
    // drive reports.
    for (int f = 0; f < 20; ++f) {
      for (int i = 0; i < 20; ++i)
        tree.Add_Sized_File("d" + std::to_string(f) + "/f" + std::to_string(i), 100);
    }
    Gate_Walker gate(tree);
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "BIG", 0xB16, "FAT32", 40'000,
                        0, &gate);
    // Gives the catalogue something to lose: a disk with a listing is in the snapshot, so a change
    // to its files would show too.
    b.c.Add_Disk("Existing", b.c.First_Group(), {{"keep.txt", 3}});
    const auto before = Snapshot(b.c.db);
    bool cancel_pressed = false;
    b.commands->on_progress = [&](Scan_Progress_Dialog& progress) {
      // Runs once the scan is under way. The scan is held at its second folder, so it cannot
      // finish before the click.
      progress.on_running = [&progress, &cancel_pressed, &gate] {
        cancel_pressed = true;
        progress.Cancel_Button()->click();  // the scripted prompter says Yes
        // Only after Cancel: opened earlier, the scan could run to its end first. Left shut, the
        // scan would never get to see the cancel.
        gate.Open();
      };
    };
    Modal_Script script;
    script.Then("Add_Disk", [](QWidget& w) { Click(w, "Ok_B"); });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    QVERIFY(cancel_pressed);
    QCOMPARE(Count(b.c, "yes_no", "msg_Confirm_Cancel_Operation"), 1);
    QVERIFY(added.empty());
    QCOMPARE(Snapshot(b.c.db), before);
    b.c.Reopen();
    QCOMPARE(b.Disk_Count(), 1);
  }

  void A_Big_Disk_With_Import_Asks_And_No_Keeps_The_Options_Page() {
    Bench b;
    Memory_Tree tree("/media/huge/");
    tree.Add_File("a.txt", "text");
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "HUGE", 0x5, "NTFS",
                        11LL << 30, 0, &tree);
    // The next question is answered with No, which here is the one about importing from a big
    // disk.
    b.c.prompter.answers = {Answer::No};
    bool still_open = false;
    Modal_Script script;
    script.Then("Add_Disk", [&](QWidget& w) {
      auto& d = static_cast<Add_Disk_Dialog&>(w);
      // Bench switches importing off in the settings, so the box has to be ticked here for the
      // question to come up. The drive's size of 11LL << 30 is 11 GiB, too much for a 32-bit
      // number, hence the LL.
      d.Frame()->Import_Box()->setChecked(true);
      QVERIFY(d.Frame()->Import_Box()->isChecked());  // the shipped scheme loads
      Click(w, "Ok_B");
      // The click returns after the question has been answered, so a dialog that is still visible
      // was kept open by the No.
      still_open = d.isVisible();
      QCOMPARE(d.Frame()->Pages()->currentWidget(), d.Frame()->Options_Page());
      Click(w, "Cancel_B");
    });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    QVERIFY(still_open);
    QCOMPARE(Count(b.c, "yes_no", "msg_Confirm_Import_Big_Disk"), 1);
    QVERIFY(added.empty());
    QCOMPARE(b.Disk_Count(), 0);
  }

  void Two_Drives_Open_On_The_One_With_A_New_Disk() {
    Bench b;
    b.c.settings->Set_Bool(settings::Key::Smart_Drive_Select, true);
    Memory_Tree first("/media/cd1/");
    Memory_Tree second("/media/cd2/");
    first.Add_File("old", "o");
    second.Add_File("new", "n");
    b.volumes.Add_Drive(first.root(), platform::Drive_Kind::Cd_Rom, "KNOWN", 0x10, "FAT32", 100, 0,
                        &first);
    b.volumes.Add_Drive(second.root(), platform::Drive_Kind::Cd_Rom, "FRESH", 0x20, "FAT32", 100, 0,
                        &second);
    const std::int32_t old = b.c.Add_Disk("Known", b.c.First_Group());
    // Only the first drive's serial, 0x10, is in the catalogue, so the second, with 0x20, holds
    // the new disk and must be the one chosen.
    b.c.dm->Locate_Disk(old);
    b.c.dm->CD_T.Edit();
    b.c.dm->CD_T.FieldByName("CD_SN").SetInteger(0x10);
    b.c.dm->CD_T.Post();
    bool asked = false;
    // Takes the place of the update question and notes that it was asked. Opening on the new disk
    // must not ask about the known one.
    b.commands->Dialog().ask_update = [&](std::int32_t) {
      asked = true;
      return false;
    };
    Modal_Script script;
    script.Then("Add_Disk", [](QWidget& w) {
      auto& d = static_cast<Add_Disk_Dialog&>(w);
      QCOMPARE(d.Drive_Box()->currentIndex(), 1);
      QCOMPARE(d.State_Label()->text(), QStringLiteral("disk is new"));
      QCOMPARE(d.Frame()->Name_Edit()->text(), QStringLiteral("FRESH"));
      Click(w, "Cancel_B");
    });
    script.Run([&] { b.commands->Add_Disks(-1); });
    QVERIFY(!asked);
    QCOMPARE(script.Done(), std::size_t{1});
  }

  void Arriving_Disks_Start_Adding_Unless_A_Dialog_Is_Open() {
    Bench b;
    Memory_Tree tree("/media/usb/");
    tree.Add_File("f", "1");
    auto& usb = b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "STICK", 0x99,
                                    "FAT32", 10, 0, &tree);
    // A copy, kept to put the same disk back after the drive is emptied on the next line.
    const auto info = usb.info;
    b.volumes.drives[0].info.reset();
    // An arrival is a change from empty to filled, so the empty state has to be seen first. The
    // later rounds empty the drive and check again for the same reason.
    b.commands->Check_Arrivals();  // the watcher learns the empty drive

    // A disk arrives while a dialog is open: nothing starts.
    bool add_dialog = false;
    Modal_Script busy;
    busy.Then("Some_Dialog", [&](QWidget& w) {
      b.volumes.drives[0].info = info;
      b.commands->Check_Arrivals();
      static_cast<QDialog&>(w).reject();
    });
    // Expected to stay unused: Done() is 1 when only the first dialog came.
    busy.Then("Add_Disk", [&](QWidget& w) {
      add_dialog = true;
      Click(w, "Cancel_B");
    });
    QDialog other(b.window.get());
    other.setObjectName(QStringLiteral("Some_Dialog"));
    busy.Run([&] { other.exec(); });
    QCOMPARE(busy.Done(), std::size_t{1});
    QVERIFY(!add_dialog);

    // Taken out and put in again with nothing open: "Add disk" starts on it.
    b.volumes.drives[0].info.reset();
    b.commands->Check_Arrivals();
    b.volumes.drives[0].info = info;
    Modal_Script idle;
    idle.Then("Add_Disk", [&](QWidget& w) {
      add_dialog = true;
      QCOMPARE(static_cast<Add_Disk_Dialog&>(w).Frame()->Name_Edit()->text(),
               QStringLiteral("STICK"));
      Click(w, "Cancel_B");
    });
    idle.Run([&] { b.commands->Check_Arrivals(); });
    QVERIFY(add_dialog);

    // A catalogued disk arriving does not.
    Modal_Script known;
    // Adds the stick, so that from here on its serial, 0x99, is a catalogued one.
    known.Then("Add_Disk", [&](QWidget& w) { Click(w, "Ok_B"); });
    known.Run([&] { b.commands->Add_Disks(-1); });
    QCOMPARE(b.Disk_Count(), 1);
    b.volumes.drives[0].info.reset();
    b.commands->Check_Arrivals();
    b.volumes.drives[0].info = info;
    // Still true from the round before, and has to be cleared for the last check to mean
    // something.
    add_dialog = false;
    Modal_Script none;
    none.Then("Add_Disk", [&](QWidget& w) {
      add_dialog = true;
      Click(w, "Cancel_B");
    });
    none.Run([&] { b.commands->Check_Arrivals(); });
    QVERIFY(!add_dialog);
  }

  void A_Kind_Of_Disk_Leaves_Out_Blank_Lines() {
    Bench b;
    const std::int32_t group = catalogue::Create_Group(*b.c.dm, "Tapes", 0);
    b.window->Browse()->Build_Tree();
    b.window->Browse()->Select_Group(group);
    QVERIFY(b.window->Action("Reg_A_Kind_Of_Disk")->isEnabled());
    Modal_Script script;
    script.Then("Reg_Kind_Of_Disk", [&](QWidget& w) {
      auto& d = static_cast<Empty_Disks_Dialog&>(w);
      // Four lines, of which one is empty and one holds only blanks, so two names are left and the
      // question must speak of 2 disks.
      d.Names_Edit()->setPlainText(QStringLiteral("Tape 1\n\n   \nTape 2\n"));
      d.Add_Button()->click();
      QVERIFY(d.Names_Edit()->toPlainText().isEmpty());
      // Closing an empty box asks nothing.
      d.Close_Button()->click();
    });
    script.Run([&] { b.window->Action("Reg_A_Kind_Of_Disk")->trigger(); });
    QCOMPARE(script.Done(), std::size_t{1});
    bool found = false;
    for (const auto& r : b.c.prompter.records) {
      // Compares the finished text instead of the key, because the number put into it is what
      // matters.
      if (r.kind == "yes_no" && r.prompt.text == "Create 2 new empty disk(s)?") found = true;
    }
    QVERIFY(found);
    catalogue::THeading_Info g;
    QVERIFY(b.c.dm->Get_Heading_Info(group, g));
    QCOMPARE(g.Disk_Count, 2);
    QCOMPARE(Count(b.c, "yes_no", "cap_Confirm_Caption"), 0);

    // Names typed but not added: Close asks first, and No keeps the box.
    b.c.prompter.answers = {Answer::No, Answer::Yes};
    Modal_Script close;
    close.Then("Reg_Kind_Of_Disk", [&](QWidget& w) {
      auto& d = static_cast<Empty_Disks_Dialog&>(w);
      d.Names_Edit()->setPlainText(QStringLiteral("Tape 3"));
      // The first click gets the No and leaves the box open with its text, the second gets the Yes
      // and closes it. Both questions are counted below.
      d.Close_Button()->click();
      QVERIFY(d.isVisible());
      d.Close_Button()->click();
      QVERIFY(!d.isVisible());
    });
    close.Run([&] { b.window->Action("Reg_A_Kind_Of_Disk")->trigger(); });
    QCOMPARE(Count(b.c, "yes_no", "cap_Confirm_Caption"), 2);
    QVERIFY(b.c.dm->Get_Heading_Info(group, g));
    // Still the two tapes: closing with Yes drops the typed name and does not add it.
    QCOMPARE(g.Disk_Count, 2);
  }

  void Bad_Input_Gets_Its_Message_And_Nothing_Is_Half_Written() {
    Bench b;
    Memory_Tree tree("/media/x/");
    tree.Add_File("a", "1");
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "X", 0x3, "FAT32", 10, 0,
                        &tree);
    tessary::testing::Temp_Dir files;
    tessary::testing::Write_All(files.File("cover.jpg"), "this is no picture");
    struct Case {
      const char* what;
      std::function<void(Add_Disk_Dialog&)> enter;
      const char* key;
    };
    // The length of a name is judged in bytes, while the box counts characters. 200 letters of two
    // bytes pass the box, make 400 bytes and are refused; 300 letters "n" are cut to 255
    // characters of one byte each and fit.
    const std::vector<Case> cases = {
        {"a name of 200 two-byte letters",
         [](Add_Disk_Dialog& d) { d.Frame()->Name_Edit()->setText(QString(200, QChar(0x0416))); },
         "msg_Wrong_Value_Please_Change"},
        {"an empty name", [](Add_Disk_Dialog& d) { d.Frame()->Name_Edit()->clear(); },
         "msg_Disk_Name_Required"},
        {"a group path with an empty name",
         [](Add_Disk_Dialog& d) {
           // In the source each backslash is doubled, so the text is Music, two backslashes, Rock:
           // a path with an empty name in the middle.
           d.Frame()->Group_Box()->setEditText(QStringLiteral("Music\\\\Rock"));
         },
         "err_Wrong_New_Group_Name"},
        {"a barcode with letters",
         [](Add_Disk_Dialog& d) { d.Frame()->Barcode_Edit()->setText(QStringLiteral("12AB")); },
         "msg_Wrong_Value_Please_Change"},
        {"a price that is no number",
         [](Add_Disk_Dialog& d) { d.Frame()->Price_Edit()->setText(QStringLiteral("cheap")); },
         "msg_Wrong_Value_Please_Change"},
        {"a cover that is no picture",
         [&](Add_Disk_Dialog& d) {
           d.Frame()->Set_Cover_File(QString::fromStdString(files.File("cover.jpg")));
         },
         "msg_Wrong_Value_Please_Change"},
        // Last: it is added (the box keeps 255 characters), and the disk
        // is catalogued from then on.
        {"a name of 300 characters",
         [](Add_Disk_Dialog& d) {
           d.Frame()->Name_Edit()->setText(QString(300, QLatin1Char('n')));
         },
         nullptr},
    };
    for (const Case& c : cases) {
      // All cases share one Bench, so the records are cleared for each, or a message from an
      // earlier case would count for this one.
      b.c.prompter.records.clear();
      bool stayed = false;
      int name_length = 0;
      Modal_Script script;
      script.Then("Add_Disk", [&](QWidget& w) {
        auto& d = static_cast<Add_Disk_Dialog&>(w);
        c.enter(d);
        Click(w, "Ok_B");
        stayed = d.isVisible();
        name_length = static_cast<int>(d.Frame()->Name_Edit()->text().size());
        // After an accepted name the dialog has closed already; only a refused one still has to be
        // left.
        if (stayed) Click(w, "Cancel_B");
      });
      script.Run([&] { b.commands->Add_Disks(-1); });
      // A null key marks the case that is accepted, where there is no message to look for.
      if (c.key == nullptr) {
        // The box keeps 255 characters of a longer name; that name fits.
        QVERIFY2(!stayed, c.what);
        QCOMPARE(name_length, 255);
        continue;
      }
      QVERIFY2(stayed, c.what);
      // At least one, as a case may bring the same message more than once.
      QVERIFY2(Count(b.c, "warning", c.key) >= 1, c.what);
    }
    // Only the one disk the long name made was added; nothing else changed.
    QCOMPARE(b.Disk_Count(), 1);
    QCOMPARE(b.c.dm
                 ->Get_Disk_Name(
                     static_cast<std::int32_t>(b.c.dm->CD_T.Int(b.c.dm->CD_T.Field_Index("Id"), 0)))
                 .size(),
             std::size_t{255});
  }

  void An_Unreadable_Folder_Is_Listed_After_The_Scan() {
    Bench b;
    Memory_Tree tree("/media/scratched/");
    tree.Add_File("ok.txt", "fine")
        .Add_File("Bad/lost.txt", "gone")
        .Add_File("Bad/more.txt", "gone");
    tessary::testing::Fault_Injecting_Walker faulty(tree);
    // The folder itself fails to open, so its two files are never met and the scan has one
    // warning, not two.
    faulty.Fail_Folder("/media/scratched/Bad");
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Cd_Rom, "SCRATCHED", 0x42, "CDFS", 100,
                        0, &faulty);
    Modal_Script script;
    script.Then("Add_Disk", [](QWidget& w) { Click(w, "Ok_B"); });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    // A folder that cannot be read does not stop the disk from being added, unlike a drive that
    // has lost its disk, as the next test shows.
    QCOMPARE(added.size(), std::size_t{1});
    QCOMPARE(b.warned_disk, std::string("SCRATCHED"));
    QCOMPARE(b.warnings.size(), std::size_t{1});
    QCOMPARE(b.warnings[0].path, std::string("/media/scratched/Bad"));
    QVERIFY(b.warnings[0].reason.find("cannot open the folder") != std::string::npos);
  }

  void A_Drive_Emptied_During_The_Scan_Adds_Nothing() {
    Bench b;
    Memory_Tree tree("/media/stick/");
    // Three folders, so that one opens before the drive is emptied, one fails at that moment and
    // one would still be to come.
    tree.Add_File("A/a.txt", "1").Add_File("B/b.txt", "2").Add_File("C/c.txt", "3");
    Pulled_Out_Walker pulled(tree, b.volumes);
    b.volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "STICK", 0x61, "FAT32", 100,
                        0, &pulled);
    const auto before = Snapshot(b.c.db);
    Modal_Script script;
    script.Then("Add_Disk", [](QWidget& w) { Click(w, "Ok_B"); });
    std::vector<std::int32_t> added;
    script.Run([&] { added = b.commands->Add_Disks(-1); });
    QVERIFY(added.empty());
    bool told = false;
    for (const auto& r : b.c.prompter.records)
      told = told || (r.kind == "error" && r.prompt.text == "Disk no exists anymore!");
    // The user gets a single error instead of a list of folders that failed, and the catalogue
    // files stay as they were before the scan.
    QVERIFY(told);
    QVERIFY(b.warnings.empty());  // no list of a disk that was not added
    QCOMPARE(Snapshot(b.c.db), before);
  }

  void A_Crc_Being_Summed_Stops_At_Cancel() {
    Memory_Tree tree("/media/m/");
    struct Case {
      const char* name;
      std::string content;
    };
    // Three bytes more than 1 MiB, so a reader working in blocks of up to that size needs a
    // second, partly filled one.
    std::string big((1 << 20) + 3, '\0');
    // i * 7 repeats every 256 bytes, and i / 4096 shifts the pattern every 4 KiB. Neighbouring
    // stretches differ, so a block that is skipped or read twice changes the sum.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    const std::vector<Case> cases = {{"empty", ""}, {"short", "hello"}, {"two_blocks", big}};
    for (const Case& c : cases) tree.Add_File(c.name, c.content);
    Fake_Volumes volumes;
    volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "M", 1, "FAT32", 10, 0, &tree);
    Scan_Counters counters;
    // Wraps the fake volumes, and the trees opened through it look at the counters. The counters
    // and volumes are declared before it and so outlive it.
    Observed_Volumes observed(volumes, counters);
    const auto walker = observed.Open_Tree(tree.root());
    const platform::Folder_Open root = walker->Open_Root(tree.root());
    QVERIFY(root.folder != nullptr);
    // The same sum as every walker gives, across the block boundary too.
    for (const Case& c : cases) {
      const platform::Crc_Result r = walker->File_CRC32(*root.folder, c.name);
      QVERIFY2(r.crc.has_value(), c.name);
      QCOMPARE(*r.crc, platform::Crc32(c.content));
    }
    // After Cancel no file is read to its end.
    counters.cancel = true;
    // The empty file is refused as well, so the cancel has to be looked at before the first read
    // and not only between blocks.
    for (const Case& c : cases) {
      const platform::Crc_Result r = walker->File_CRC32(*root.folder, c.name);
      QVERIFY2(!r.crc.has_value(), c.name);
      QCOMPARE(r.error, ECANCELED);
    }
  }

  void Disk_Properties_Are_Edited_And_Stored() {
    Bench b;
    const std::int32_t music = catalogue::Create_Group(*b.c.dm, "Music", 0);
    const std::int32_t disk = b.c.Add_Disk("Before", b.c.First_Group(), {{"a.mp3", 10}});
    b.window->Browse()->Build_Tree();
    // Selects the disk's own node, as Current_Disk and the Properties action go by what is
    // selected in the tree.
    b.window->Browse()->Select_Node(b.window->Browse()->Tree_Model().Disk_Child(
        b.window->Browse()->Tree_Model().Find_Group(b.c.First_Group()), disk));
    QCOMPARE(b.commands->Current_Disk(), disk);
    QVERIFY(b.window->Action("Properties_A")->isEnabled());
    b.c.prompter.records.clear();
    Modal_Script script;
    script.Then("Edit_Disk", [&](QWidget& w) {
      auto& d = static_cast<Disk_Properties_Dialog&>(w);
      QCOMPARE(d.Frame()->Name_Edit()->text(), QStringLiteral("Before"));
      QVERIFY(d.Frame()->Options_Page() == nullptr);  // no Options page here
      d.Frame()->Name_Edit()->setText(QStringLiteral("After"));
      // Typing the name of an existing group moves the disk there: Heading_ID is checked against
      // the group made above.
      d.Frame()->Group_Box()->setEditText(QStringLiteral("Music"));
      d.Frame()->Barcode_Edit()->setText(QStringLiteral("x1"));
      Click(w, "Ok_B");
      // A refused field leaves the dialog open with the other entries kept, so the second Ok
      // stores the name and group typed before the first.
      QVERIFY(d.isVisible());  // the barcode is refused first
      d.Frame()->Barcode_Edit()->setText(QStringLiteral("123"));
      d.Frame()->Price_Edit()->setText(QStringLiteral("9.99"));
      Click(w, "Ok_B");
    });
    script.Run([&] { b.window->Action("Properties_A")->trigger(); });
    QCOMPARE(script.Done(), std::size_t{1});
    // Exactly one: the second Ok, with the barcode "123" and the price 9.99, brings no more
    // warnings.
    QCOMPARE(Count(b.c, "warning", "msg_Wrong_Value_Please_Change"), 1);
    // Opens the catalogue anew, so the values checked below were written to disk and are not
    // merely held in memory.
    b.c.Reopen();
    catalogue::T_Disk_Params p;
    QVERIFY(b.c.dm->Get_Disk_Params(disk, p));
    QCOMPARE(QString::fromStdString(p.Name), QStringLiteral("After"));
    QCOMPARE(p.Heading_ID, music);
    QCOMPARE(QString::fromStdString(p.Barcode), QStringLiteral("123"));
    QCOMPARE(p.Price, 9.99);
  }

  void Eject_And_Close_Report_A_Drive_That_Refuses() {
    Bench b;
    b.volumes.Add_Drive("/media/cd/", platform::Drive_Kind::Cd_Rom, "C", 1, "CDFS");
    b.volumes.Add_Drive("/media/usb/", platform::Drive_Kind::Removable, "U", 2, "FAT32");
    // The menus list the drives present when they are filled, so this has to follow Add_Drive.
    b.commands->Fill_Drive_Menus();
    QVERIFY(b.window->Action("Open_Close_CDROM_A")->isEnabled());
    auto* menu = b.window->findChild<QMenu*>(QStringLiteral("Open_Close_CDROM_A_Drives"));
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions().size(), 1);  // the CD drive only
    b.window->Action("Open_Close_CDROM_A")->trigger();
    // Compares the whole list, so ejecting the removable drive as well would fail here.
    QCOMPARE(b.tray.ejected, std::vector<std::string>{"/media/cd/"});
    QCOMPARE(Count(b.c, "warning", "eject_failed"), 0);
    b.tray.refuse = true;
    b.window->Action("Close_CDROM_A")->trigger();
    // The tray was asked although it refuses; the warning comes from its answer.
    QCOMPARE(b.tray.closed.size(), std::size_t{1});
    QCOMPARE(Count(b.c, "warning", "close_tray_failed"), 1);
  }
};

// Written out instead of using Qt's test macro, because the home folder has to be in place before
// the program's own Application is made.
int main(int argc, char** argv) {
  // The suite's own home: nothing is written into the user's folders.
  tessary::testing::Temp_Dir home;
  // Has to come before the Application, so that the paths it looks up at its start already lie in
  // the temporary home. That folder is declared first and so is removed after the Application is
  // gone.
  tessary::gui::testing::Use_Own_Home(home.path());
  Application app(argc, argv);
  Add_Disk_Test test;
  // The result is the number of failed tests, so the process ends with 0 only when all of them
  // pass.
  return QTest::qExec(&test, argc, argv);
}

#include "add_disk_test.moc"
