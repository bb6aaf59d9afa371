// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog-side rules of adding disks: the preselected drive, waiting for a
// disk, the smart choice of a drive with a new disk, the decision an
// arriving disk meets, the group of a new disk, the adding-mode text in the
// current language, the OK checks added for the desktop program, and the
// fields a user types.

#include "core/scanning/add_disk_rules.h"

#include <gtest/gtest.h>

#include "core/catalogue/groups.h"
#include "core/platform/clock.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/proposals.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "fake_platform.h"
#include "test_support.h"

namespace tessary::scanning {
namespace {

using platform::Drive;
using platform::Drive_Kind;
using testing::Fake_Volumes;

// Checks the decisions around adding a disk against a real catalogue in a temporary folder and
// drives that exist only in memory. The fixture opens the catalogue, and Catalogue() puts disk
// rows into it, so a test can set up a disk that is already known by its serial number. Tests
// empty a drive by resetting its info, and the rules under test then see that drive without a
// disk. Rules that need neither catalogue nor drives are called directly with tables of cases. The
// state that a rule changes, such as a drive index or a remembered group, is passed by reference
// and checked after the call.
class Add_Disk_Rules_Test : public ::testing::Test {
 protected:
  // The order matters: the folder is prepared first, then the version mark is written, then the
  // catalogue is opened. A failed ASSERT here also keeps the test body from running on a
  // half-opened catalogue.
  void SetUp() override {
    dm = std::make_unique<catalogue::TDM>(dir.path() + "/db", messages, prompter,
                                          platform::Real_File_System(), clock);
    ASSERT_TRUE(dm->Prepare_Database_Folder());
    ASSERT_TRUE(dm->Ensure_Version_Mark());
    ASSERT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
  }

  // A catalogued disk with this serial.
  std::int32_t Catalogue(std::uint32_t serial, std::int64_t pre_size = 0) {
    // Needs an open catalogue with at least one group, because the new row takes the Id of the
    // first row of Heading_T as its group.
    auto& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString("old");
    t.FieldByName("Heading_ID").SetInteger(dm->Heading_T.Int(dm->Heading_T.Field_Index("Id"), 0));
    // The column holds signed numbers, so a serial from 0x80000000 up is stored as a negative one:
    // 0xFFFFFFFF becomes -1.
    t.FieldByName("CD_SN").SetInteger(static_cast<std::int32_t>(serial));
    t.FieldByName("PreSize").SetInteger(pre_size);
    t.Post();
    // Read after Post, while the new row is still the current one; moving in the table before this
    // would give another disk's Id.
    return static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
  }

  testing::Temp_Dir dir;
  settings::Message_Catalogue messages;
  testing::Scripted_Prompter prompter;
  platform::Fixed_Clock clock{Stamp_From_Civil({2026, 12, 15, 9, 0})};
  // Declared after the folder, messages, prompter and clock it is built with, so it is destroyed
  // before them.
  std::unique_ptr<catalogue::TDM> dm;
  Fake_Volumes volumes;
};

// A drive without a device name, such as a folder read as a disk, leaves out the last argument and
// gets an empty one.
Drive Make_Drive(const std::string& root, Drive_Kind kind, const std::string& device = {}) {
  Drive d;
  d.root = root;
  d.kind = kind;
  d.device = device;
  return d;
}

TEST(Drive_List, Preselection_Cd_Drives_And_Lookup) {
  const Drive usb = Make_Drive("/media/a/USB/", Drive_Kind::Removable, "/dev/sdb1");
  const Drive cd1 = Make_Drive("", Drive_Kind::Cd_Rom, "/dev/sr0");
  const Drive cd2 = Make_Drive("/media/a/DVD/", Drive_Kind::Cd_Rom, "/dev/sr1");
  const Drive hard = Make_Drive("/data/", Drive_Kind::Fixed, "/dev/sda2");
  struct Case {
    std::vector<Drive> drives;
    int preselected;
    std::size_t cds;
  };
  // The first optical drive wins wherever it stands: with {usb, cd1, cd2} that is index 1. Without
  // an optical drive the first drive is taken, and an empty list gives -1.
  const Case cases[] = {
      {{}, -1, 0},
      {{usb, hard}, 0, 0},
      {{usb, cd1, cd2}, 1, 2},
      {{hard, cd2}, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Preselected_Drive(c.drives), c.preselected);
    // An optical drive counts even with nothing mounted: cd1 has an empty root and is still one of
    // the two.
    EXPECT_EQ(Cd_Rom_Drives(c.drives).size(), c.cds);
  }
  const std::vector<Drive> list = {usb, cd1, cd2, hard};
  // An optical drive is found by its device whatever is mounted now.
  Drive cd1_mounted = cd1;
  // Only the root changes. The device is still /dev/sr0, so the lookup must give cd1's place in
  // the list, 1.
  cd1_mounted.root = "/media/a/NEW/";
  EXPECT_EQ(Find_Drive(list, cd1_mounted), 1);
  EXPECT_EQ(Find_Drive(list, Make_Drive("/elsewhere/", Drive_Kind::Fixed)), -1);
  // A folder read as a disk is found by its root.
  const std::vector<Drive> with_folder = {usb, Make_Drive("/home/a/Photos/", Drive_Kind::Fixed)};
  EXPECT_EQ(Find_Drive(with_folder, Make_Drive("/home/a/Photos/", Drive_Kind::Fixed)), 1);
  // cd1 has no root to compare, so it must be found by its device name with a slash added.
  EXPECT_EQ(Drive_Of_Root(list, "/dev/sr0/")->device, "/dev/sr0");
  EXPECT_FALSE(Drive_Of_Root(list, "/nowhere/").has_value());
}

// Plays the waiting dialog without a user: each call acts at once and returns. The choice travels
// back through the index reference, and the inserted disk through the shared volumes.
class Scripted_Wait final : public Wait_Front_End {
 public:
  Scripted_Wait(Fake_Volumes& v, int insert_into, int choose)
      : volumes(v), insert(insert_into), chosen(choose) {}
  // Called by Wait_For_Disk when the chosen drive has no disk. In both scripts -1 means that the
  // user does nothing of that kind.
  void Show_Waiting(int& index) override {
    ++shown;
    // While the dialog is up the user inserts a disk and perhaps picks a drive.
    if (insert >= 0) volumes.drives[static_cast<std::size_t>(insert)].info = saved;
    if (chosen >= 0) index = chosen;
  }
  // A reference to the fixture's drives, not a copy, so that Wait_For_Disk sees the inserted disk
  // when it looks again.
  Fake_Volumes& volumes;
  int insert;
  int chosen;
  int shown = 0;
  // The disk to insert. It must be set before the wait starts, or the insertion would leave the
  // drive empty.
  std::optional<platform::Volume_Info> saved;
};

TEST_F(Add_Disk_Rules_Test, Waiting_For_A_Disk) {
  volumes.Add_Drive("/media/cd/", Drive_Kind::Cd_Rom, "CD", 1, "CDFS");
  volumes.Add_Drive("/media/usb/", Drive_Kind::Removable, "USB", 2, "FAT32");
  // Copied before the drive is emptied, so the same disk can be put back during the wait.
  const auto cd_info = volumes.drives[0].info;
  volumes.drives[0].info.reset();  // the tray is empty
  const std::vector<Drive> drives = volumes.List_Drives(false);
  struct Case {
    const char* what;
    int start, insert, choose;
    bool expected;
    int end_index, shown;
  };
  // In the fourth case the start is the empty drive 0, the dialog is shown once and sets the index
  // to 1, and the USB disk there ends the wait. Index 5 is outside the list of two, so the wait
  // fails without a dialog and leaves the index alone.
  const Case cases[] = {
      {"a disk in the drive: no dialog", 1, -1, -1, true, 1, 0},
      {"nothing inserted: the user cancels", 0, -1, -1, false, 0, 1},
      {"a disk inserted while waiting", 0, 0, -1, true, 0, 1},
      {"another drive chosen while waiting", 0, -1, 1, true, 1, 1},
      {"an index outside the list", 5, -1, -1, false, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case that inserts a disk leaves it in the drive, so each case has to empty the drive
    // again.
    volumes.drives[0].info.reset();
    Scripted_Wait wait(volumes, c.insert, c.choose);
    wait.saved = cd_info;
    int index = c.start;
    EXPECT_EQ(Wait_For_Disk(volumes, drives, index, wait), c.expected);
    EXPECT_EQ(index, c.end_index);
    EXPECT_EQ(wait.shown, c.shown);
  }
}

TEST_F(Add_Disk_Rules_Test, Smart_Selection_Finds_The_First_Drive_With_A_New_Disk) {
  volumes.Add_Drive("/media/cd1/", Drive_Kind::Cd_Rom, "OLD", 0x11, "FAT32");
  volumes.Add_Drive("/media/cd2/", Drive_Kind::Cd_Rom, "EMPTY", 0x22, "FAT32");
  volumes.Add_Drive("/media/cd3/", Drive_Kind::Cd_Rom, "NEW", 0x33, "FAT32");
  // Now drive 0 holds a known disk, drive 1 holds none and drive 2 a new one, so the choice has to
  // pass over two drives for different reasons.
  volumes.drives[1].info.reset();
  const std::int32_t old_id = Catalogue(0x11);
  const std::vector<Drive> drives = volumes.List_Drives(false);
  EXPECT_EQ(Smart_Drive_Select(*dm, volumes, drives), 2);
  // With every disk catalogued there is no better drive.
  Catalogue(0x33);
  EXPECT_EQ(Smart_Drive_Select(*dm, volumes, drives), -1);

  // When the choice is tried at all.
  EXPECT_TRUE(Try_Smart_Drive_Select(true, 2, true, old_id));
  // Each refusal changes one argument of the accepted call above, so each condition is shown to be
  // needed by itself. The last argument is the catalogue Id of the disk in the drive, with -1 for
  // a disk not catalogued.
  EXPECT_FALSE(Try_Smart_Drive_Select(false, 2, true, old_id));  // not the first reading
  EXPECT_FALSE(Try_Smart_Drive_Select(true, 1, true, old_id));   // one drive
  EXPECT_FALSE(Try_Smart_Drive_Select(true, 2, false, old_id));  // setting off
  EXPECT_FALSE(Try_Smart_Drive_Select(true, 2, true, -1));       // the disk is new
}

TEST_F(Add_Disk_Rules_Test, An_Arriving_Disk_Starts_Adding_Only_When_Nothing_Else_Happens) {
  volumes.Add_Drive("/media/usb/", Drive_Kind::Removable, "NEW", 0x51, "FAT32");
  volumes.Add_Drive("/media/cd/", Drive_Kind::Cd_Rom, "KNOWN", 0x52, "FAT32");
  volumes.Add_Drive("/data/", Drive_Kind::Fixed, "HARD", 0x53, "ext4");
  Catalogue(0x52);
  // The cases index this list up to 2, so it must include the fixed drive.
  const std::vector<Drive> all = volumes.List_Drives(true);
  // The fields stand for an active main window, the setting switched on, an open dialog and a
  // catalogue that can be written. The refusing situations below each flip one of them.
  const Arrival_Situation ready{true, true, false, true};
  struct Case {
    const char* what;
    int drive;
    Arrival_Situation situation;
    bool starts;
  };
  const Case cases[] = {
      {"a new removable disk", 0, ready, true},
      {"a catalogued disk", 1, ready, false},
      {"a fixed drive", 2, ready, false},
      {"the main window is not active", 0, {false, true, false, true}, false},
      {"the setting is off", 0, {true, false, false, true}, false},
      {"a dialog is open", 0, {true, true, true, true}, false},
      {"the catalogue is read-only", 0, {true, true, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Catch_New_Disk(*dm, volumes, all[static_cast<std::size_t>(c.drive)], c.situation),
              c.starts);
  }
}

TEST_F(Add_Disk_Rules_Test, The_Group_Of_A_New_Disk) {
  // The fallback group is the one in the first row of Heading_T. It is read before other groups
  // are created.
  const std::int32_t first =
      static_cast<std::int32_t>(dm->Heading_T.Int(dm->Heading_T.Field_Index("Id"), 0));
  const std::int32_t music = catalogue::Create_Group(*dm, "Music", 0);
  const std::int32_t rock = catalogue::Create_Group(*dm, "Rock", music);
  std::int32_t remembered = 0;
  // No default, nothing remembered: the first group of the tree.
  EXPECT_EQ(Group_For_New_Disk(*dm, -1, remembered), first);
  // The fallback is not remembered: the value stays 0 until a default group is really used.
  EXPECT_EQ(remembered, 0);
  // A default group wins and is remembered.
  EXPECT_EQ(Group_For_New_Disk(*dm, rock, remembered), rock);
  EXPECT_EQ(remembered, rock);
  // With no default given, the group remembered by the call before is used.
  EXPECT_EQ(Group_For_New_Disk(*dm, -1, remembered), rock);
  // A remembered group that was deleted gives the first group again.
  ASSERT_TRUE(catalogue::Delete_Group(*dm, rock));
  // The remembered Id now names no group, so it must be checked against the catalogue before use.
  EXPECT_EQ(Group_For_New_Disk(*dm, -1, remembered), first);
  // A default that names no group counts as none.
  EXPECT_EQ(Group_For_New_Disk(*dm, 9999, remembered), first);
}

TEST(Group_Paths, Typed_Paths_That_Name_Groups) {
  const struct {
    const char* path;
    bool ok;
  } cases[] = {
      {"Music", true}, {"Music\\Rock", true}, {"Music\\", true},  {"  Music ", true},
      {"", false},     {"   ", false},        {"\\Music", false}, {"Music\\\\Rock", false}};
  // Blanks around the path and one backslash at its end are accepted. An empty part at the start
  // or in the middle is not, so \Music and Music\\Rock are refused.
  for (const auto& c : cases) EXPECT_EQ(Group_Path_Well_Formed(c.path), c.ok) << c.path;
}

TEST(Adding_Mode, Code_And_Text_In_The_Current_Language) {
  struct Case {
    Scan_Options options;
    std::uint8_t code;
    const char* english;
    const char* german;
  };
  // The third option alone changes neither code nor text. The storage name in brackets appears
  // only with code 2.
  const Case cases[] = {
      {{false, false, false}, 0, "-", "-"},
      {{false, false, true}, 0, "-", "-"},
      {{true, false, false}, 1, "Scan only folders", "Nur Ordner lesen"},
      // Scan-only-folders wins over import, as the dialog never has both.
      {{true, true, false}, 1, "Scan only folders", "Nur Ordner lesen"},
      {{false, true, false},
       2,
       "Import files to storage (photos)",
       "Dateien in den Speicher (photos)"},
  };
  settings::Message_Catalogue english;
  settings::Message_Catalogue german;
  // The caption carries an & as its shortcut mark, and the expected text has none, so the mark
  // must be removed before the caption is used as plain text.
  german.Use_Language_Bytes(
      "[Info]\nLanguage=Deutsch\n[Add_Disk]\nScan_Only_Folders_CB.Caption=&Nur Ordner lesen\n"
      "Import_Files_Data_CB.Caption=Dateien in den Speicher\n");
  for (const Case& c : cases) {
    EXPECT_EQ(Adding_Mode_Code(c.options), c.code);
    EXPECT_EQ(Adding_Mode_Text(english, c.options, "photos"), c.english);
    EXPECT_EQ(Adding_Mode_Text(german, c.options, "photos"), c.german);
  }
}

TEST_F(Add_Disk_Rules_Test, Proposals_Quote_The_Adding_Mode_And_Describe_The_Name_Shown) {
  Drive_Reading reading;
  reading.state = Drive_State::New_Disk;
  reading.volume.label = "PHOTOS";
  Proposal_Input in;
  // Only a pointer is kept, so the reading has to live until the last Make_Proposals call.
  in.reading = &reading;
  in.group_path = "Common";
  in.options.scan_only_folders = true;
  settings::Settings s(dir.File("t.ini"));
  s.Set_Bool(settings::Key::NDC_use_template, true);
  // Both placeholders are filled from the input: the volume label and the text of the adding mode,
  // giving PHOTOS|Scan only folders.
  s.Set_String(settings::Key::NDC_Disk_code_template_def, "<DISK_NAME>|<ADDING_MODE>");
  s.Set_Int(settings::Key::New_Disk_Description, 0);
  Proposals p = Make_Proposals(*dm, s, messages, in);
  EXPECT_EQ(p.code, "PHOTOS|Scan only folders");
  // The blank after the name is part of the search, so a longer name that merely starts with
  // PHOTOS would not match.
  EXPECT_NE(p.description.find("disk PHOTOS "), std::string::npos) << p.description;
  // The user renamed the disk: the description follows the name shown.
  in.disk_name = "Holiday 2026";
  p = Make_Proposals(*dm, s, messages, in);
  EXPECT_NE(p.description.find("disk Holiday 2026 "), std::string::npos) << p.description;
  // The proposed name still comes from the volume label; the typed name changes the description,
  // not the proposal.
  EXPECT_EQ(p.name, "PHOTOS");
}

TEST_F(Add_Disk_Rules_Test, Confirm_Checks_Name_Length_Scheme_And_Remembered_Group) {
  testing::Write_All(
      dir.File("good.tsy_is"),
      "[Scheme_Info]\nName=g\nAuthor=a\nTSY_Version=2\n[Texts]\nMask=*.txt\nCmd=COPY\nActive=1\n");
  testing::Write_All(
      dir.File("bad.tsy_is"),
      "[Scheme_Info]\nName=b\nAuthor=a\nTSY_Version=2\n[Broken]\nMask=*.txt\nCmd=run.exe\n");
  struct Case {
    const char* what;
    std::string name;
    bool import;
    std::optional<std::string> scheme;
    const char* failed;
    const char* message;
  };
  // The name limit is 255 bytes. An empty scheme string means that none was chosen. A deleted
  // scheme file is reported as an error in section [1], and with import off even the broken scheme
  // passes.
  const Case cases[] = {
      {"all well", "Disk", true, dir.File("good.tsy_is"), "", ""},
      {"a name of 300 bytes", std::string(300, 'n'), false, std::nullopt, "name_too_long",
       "msg_Wrong_Value_Please_Change"},
      {"255 bytes fit", std::string(255, 'n'), false, std::nullopt, "", ""},
      {"a scheme broken since it was chosen", "Disk", true, dir.File("bad.tsy_is"), "scheme",
       "Error in section [Broken]"},
      {"a scheme deleted since", "Disk", true, dir.File("gone.tsy_is"), "scheme",
       "Error in section [1]"},
      {"no scheme chosen", "Disk", true, std::string(), "scheme", "no import scheme"},
      {"import off: the scheme does not matter", "Disk", false, dir.File("bad.tsy_is"), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so the count of one prompt below belongs to this case alone.
    prompter.records.clear();
    catalogue::T_Disk_Params p;
    p.Name = c.name;
    Confirm_Checks checks;
    checks.group_text = "Common";
    checks.import_files = c.import;
    checks.scheme_file = c.scheme;
    // A value that no group has, so an unwanted write to it would show.
    std::int32_t remembered = -7;
    checks.remembered_group = &remembered;
    std::string failed;
    // An empty text in the table means that the check should succeed, which is what the comparison
    // with the end-of-string character tests.
    EXPECT_EQ(Check_Add_Confirm(*dm, p, checks, failed), *c.failed == '\0');
    EXPECT_EQ(failed, c.failed);
    if (*c.failed == '\0') {
      // Nothing above sets Heading_ID, only the group's text, so the check itself has to fill it
      // in from that text.
      EXPECT_EQ(remembered, p.Heading_ID);
      EXPECT_GT(remembered, 0);
    } else {
      EXPECT_EQ(remembered, -7);  // not remembered when the dialog stays open
      ASSERT_EQ(prompter.records.size(), 1u);
      // Key and text are searched together, because the table names some messages by their key and
      // others by the words shown.
      const std::string shown =
          prompter.records[0].prompt.key + " " + prompter.records[0].prompt.text;
      EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    }
  }
}

TEST(Typed_Fields, Barcode_Price_And_Name) {
  const struct {
    const char* text;
    bool valid;
  } barcodes[] = {{"", true},      {"4006381333931", true}, {"12a4", false},
                  {" 123", false}, {"-1", false},           {"٣٤", false}};
  // Only the digits 0 to 9 count. A blank, a sign, a letter and digits of another script are
  // refused, while an empty field is allowed.
  for (const auto& b : barcodes) EXPECT_EQ(Barcode_Valid(b.text), b.valid) << b.text;
  EXPECT_TRUE(Barcode_Valid(std::string(50, '7')));
  EXPECT_FALSE(Barcode_Valid(std::string(51, '7')));

  // An empty field gives -1, which stands for no price, and nullopt means that the text is not a
  // price. Point and comma both work as decimal sign; 1e400 is refused because it is beyond the
  // range of a double.
  const struct {
    const char* text;
    std::optional<double> price;
  } prices[] = {{"", -1.0},
                {"  ", -1.0},
                {"12", 12.0},
                {"12.5", 12.5},
                {"12,5", 12.5},
                {" 3 ", 3.0},
                {"abc", std::nullopt},
                {"1.2.3", std::nullopt},
                {"-4", std::nullopt},
                {"1e400", std::nullopt},
                {"7 EUR", std::nullopt}};
  for (const auto& p : prices) EXPECT_EQ(Parse_Price(p.text), p.price) << p.text;
  // The reverse of parsing an empty field: -1 is shown as nothing.
  EXPECT_EQ(Price_Text(-1), "");
  EXPECT_EQ(Price_Text(12), "12");
  // Whole prices are shown without decimals, others with two, so 12.5 becomes 12.50.
  EXPECT_EQ(Price_Text(12.5), "12.50");

  // The disk table keeps 255 bytes: 127 two-byte letters fit, 128 do not.
  std::string cyrillic;
  // Each round adds one letter of two bytes, which makes 254 bytes after 127 rounds. One more
  // letter makes 256 and passes the limit, though there are only 128 letters.
  for (int i = 0; i < 127; ++i) cyrillic += "\xD0\x96";
  EXPECT_TRUE(Disk_Name_Fits(cyrillic));
  cyrillic += "\xD0\x96";
  EXPECT_FALSE(Disk_Name_Fits(cyrillic));
}

}  // namespace
}  // namespace tessary::scanning
