// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/dm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/base/error.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/platform/clock.h"
#include "test_support.h"

namespace tessary::catalogue {
namespace {

using testing::Faulty_File_System;
using testing::Read_All;
using testing::Write_All;

// Exercises a catalogue database on real files in a temporary folder: start-up, saving, damage
// handling, lookups and the deletion log, plus media type codes and path building. Start runs the
// three start-up steps in the order they depend on each other, while Make leaves them to the test.
// Tests usually fill tables through the cursor calls, save them, then make a second TDM on the
// same folder to see what reached the disk. The prompter, the file system and the clock belong to
// the fixture, so a test can change them under a TDM that is already running.
class Catalogue_Test : public ::testing::Test {
 protected:
  // Time stands still, so a stamp written by the catalogue can be compared with clock.Now() for
  // equality.
  Catalogue_Test() : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"},
                   {"cap_Confirm_Caption", "Confirm required!"},
                   {"cap_Error", "Error!"},
                   {"err_Cant_Write_On_Disk", "Can't write on disk!"},
                   {"err_Diff_Base_Version", "Database is created in different program version!\n"}};
  }

  // Leaves all start-up steps to the caller, so a test can run just the step it is about. A second
  // TDM made on the same folder plays the part of a later session.
  std::unique_ptr<TDM> Make(const std::string& folder) {
    return std::make_unique<TDM>(folder, texts, prompter, fs, clock);
  }

  // Start-up as the program does it: folder, version mark, open.
  std::unique_ptr<TDM> Start() {
    auto dm = Make(dir.path() + "/DB");
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns one. A failed step is therefore reported, but the steps after it
    // still run.
    EXPECT_TRUE(dm->Prepare_Database_Folder());
    EXPECT_TRUE(dm->Ensure_Version_Mark());
    EXPECT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
    return dm;
  }

  // Puts a disk into group 1, the default group, and returns the id, which the table gives and
  // this code does not set. The row exists only in memory until Save_Disks. The group's totals are
  // left alone, so a later open finds them wrong and recounts them.
  std::int32_t Add_Disk(TDM& dm, const std::string& name) {
    dm.CD_T.Append();
    dm.CD_T.FieldByName("Name").SetString(name);
    dm.CD_T.FieldByName("Heading_ID").SetInteger(1);
    dm.CD_T.Post();
    return static_cast<std::int32_t>(dm.CD_T.FieldByName("Id").AsInteger());
  }

  // Tests alter prompter and fs after a TDM is made and expect it to notice, so it works on these
  // very objects and must not outlive the fixture. Keeping each TDM local to a test body ensures
  // that.
  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  Faulty_File_System fs;
  platform::Fixed_Clock clock;
};

// Looks at the files instead of the first TDM's memory: the mark is read by a separate table and
// the group by a second TDM that runs Open_Catalogue alone. Both succeed only if Start has already
// written everything.
TEST_F(Catalogue_Test, Fresh_Database_Gets_Version_Mark_And_Default_Group) {
  auto dm = Start();
  const std::string db = dir.path() + "/DB/";
  EXPECT_EQ(dm->Database_Folder(), db);

  MemTable v("V_T", {{"Vmj", Field_Type::String, 1}});
  ASSERT_TRUE(v.Load_Table_File(db + "v.dat", fs).Ok());
  ASSERT_EQ(v.RecordCount(), 1u);
  EXPECT_EQ(v.FieldByName("Vmj").AsString(), "2");

  // This path ends in a slash and the one in Start does not; both must lead to the same folder.
  auto again = Make(db);
  ASSERT_EQ(again->Open_Catalogue(), Open_Status::Opened);
  ASSERT_EQ(again->Heading_T.RecordCount(), 1u);
  again->Heading_T.First();
  EXPECT_EQ(again->Heading_T.FieldByName("Id").AsInteger(), 1);
  EXPECT_EQ(again->Heading_T.FieldByName("Name").AsString(), "Common");
  EXPECT_EQ(again->Heading_T.FieldByName("Create_Date").AsDateTime(), clock.Now());
  EXPECT_EQ(again->Heading_T.FieldByName("Last_Modify").AsDateTime(), clock.Now());
  EXPECT_TRUE(std::filesystem::exists(db + "cd.dat"));
  EXPECT_EQ(again->CD_T.RecordCount(), 0u);
  EXPECT_EQ(again->Heading_Counter, 1);
  EXPECT_EQ(again->CD_Counter, 0);
  EXPECT_EQ(again->Loans_Counter, 0);
  // Groups_Stack is looked up by group id, not by position: it has one entry, and that entry is
  // found under 1.
  EXPECT_EQ(again->Groups_Stack.size(), 1u);
  EXPECT_EQ(again->Groups_Stack[1].Name, "Common");
  EXPECT_TRUE(prompter.records.empty());
}

// A counter starts from the highest id in the saved table and only rises during a session. Here
// ids 3 and 4 are both deleted before the save, the file keeps 1 and 2, so the next session starts
// at 2 and gives out 3 again.
TEST_F(Catalogue_Test, Deleted_Highest_Id_Is_Given_Again_After_Reopening) {
  {
    auto dm = Start();
    Add_Disk(*dm, "one");
    Add_Disk(*dm, "two");
    EXPECT_EQ(Add_Disk(*dm, "three"), 3);
    // Delete works on the current row, so the disk has to be located first.
    ASSERT_TRUE(dm->Locate_Disk(3));
    dm->CD_T.Delete();
    // Within the run the counter is not lowered.
    EXPECT_EQ(Add_Disk(*dm, "four"), 4);
    dm->Locate_Disk(4);
    dm->CD_T.Delete();
    // The additions and deletions above touch only the table in memory; without this save the next
    // session would not see disks 1 and 2.
    dm->Save_Disks();
  }
  auto dm = Start();
  EXPECT_EQ(dm->CD_Counter, 2);
  EXPECT_EQ(Add_Disk(*dm, "again"), 3);
}

// A file of another version must end the open with Version_Failure before anything is created or
// rewritten. The cases cover a full header with another version, a file that ends inside the
// header, and a well-formed mark with another value.
TEST_F(Catalogue_Test, Other_Version_Stops_The_Open_And_Changes_Nothing) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
  };
  // The header is "Ver" plus eight bytes, 11 in all. The "Ver1" case has only four bytes, so the
  // reader must recognise a foreign file without having a whole header.
  std::string cd_other_header = "Ver";
  cd_other_header += std::string("\x9a\x99\x99\x99\x99\x99\xf1\x3f", 8);  // version 1.1
  // Built with the table engine so that the file is well formed and differs from a good mark only
  // in its value, "1" where a fresh database has "2".
  MemTable v1("V_T", {{"Vmj", Field_Type::String, 1}});
  v1.Open();
  v1.Append();
  v1.FieldByName("Vmj").SetString("1");
  v1.Post();
  const Case cases[] = {
      {"cd.dat with another header", "cd.dat", cd_other_header + std::string(20, '\0')},
      {"cd.dat short and of another format", "cd.dat", "Ver1"},
      {"version mark 1", "v.dat", v1.Save_To_Bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own folder, so the bad file of one case cannot cause the failure seen in
    // the next.
    testing::Temp_Dir fresh;
    const std::string db = fresh.path() + "/";
    {
      // Only the mark is written and the catalogue is not opened, so group.dat does not exist yet.
      // That is what gives the later check for its absence a meaning.
      auto dm = Make(db);
      ASSERT_TRUE(dm->Ensure_Version_Mark());
    }
    Write_All(db + c.file, c.bytes);
    const auto before = Read_All(db + c.file);
    prompter.records.clear();
    auto dm = Make(db);
    const Open_Status status = dm->Open_Catalogue();
    EXPECT_EQ(status, Open_Status::Version_Failure);
    EXPECT_EQ(Read_All(db + c.file), before);
    EXPECT_FALSE(std::filesystem::exists(db + "group.dat"));
    dm->Report_Open_Failure(status);
    // The open and the report together give exactly one prompt.
    ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"err_Diff_Base_Version"});
    EXPECT_EQ(prompter.records[0].prompt.caption, "Confirm required!");
    EXPECT_NE(prompter.records[0].prompt.text.find(dm->Converter_Url), std::string::npos);
  }
}

// Three kinds of unusable folder, each with its own outcome: a warning when the folder cannot be
// created, the path message when the mark cannot be written, and Path_Failure when a table cannot
// be read.
TEST_F(Catalogue_Test, Unusable_Folder_Gives_The_Path_Message) {
  // A folder that cannot be created (its parent is a file).
  Write_All(dir.File("plain"), "x");
  auto blocked = Make(dir.File("plain") + "/DB");
  EXPECT_FALSE(blocked->Prepare_Database_Folder());
  ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"err_Cant_Write_On_Disk"});
  EXPECT_EQ(prompter.records[0].kind, "warning");

  // The version mark cannot be written.
  prompter.records.clear();
  // Zero makes a write fail before its first byte, and -1 turns the failure off. It must be off
  // again before Start below, which has to write the mark itself.
  fs.fail_write_after_bytes = 0;
  auto unwritable = Make(dir.path());
  EXPECT_FALSE(unwritable->Ensure_Version_Mark());
  ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"database_path"});
  // The message shows the folder with the closing slash added, although Make was given the path
  // without one.
  EXPECT_NE(prompter.records[0].prompt.text.find("(" + dir.path() + "/),\n"), std::string::npos);
  fs.fail_write_after_bytes = -1;

  // "cd.dat" exists but reading it is refused.
  auto dm = Start();
  dm->Save_Disks();
  fs.deny_read.push_back(dir.path() + "/DB/cd.dat");
  auto denied = Make(dir.path() + "/DB");
  // A refused read stops the open altogether. This differs from a file that can be read but is
  // malformed, which still opens the catalogue, read-only.
  EXPECT_EQ(denied->Open_Catalogue(), Open_Status::Path_Failure);
}

// Saving must replace the file as a whole or not at all. Every failed save is checked on both
// sides: the old bytes are still on disk, and the table in memory has gone back to them.
TEST_F(Catalogue_Test, Failed_Save_Leaves_The_Old_File_Byte_Identical) {
  auto dm = Start();
  for (int i = 0; i < 200; ++i) Add_Disk(*dm, "disk " + std::to_string(i));
  dm->Save_Disks();
  const std::string path = dir.path() + "/DB/cd.dat";
  const std::string before = Read_All(path);

  // The write breaks at the first byte, after 100 bytes and halfway through. Each pass adds a row
  // first; if a failed save kept that row, the count would be 201 after the first pass instead of
  // 200.
  for (long long fail_at : {0LL, 100LL, static_cast<long long>(before.size()) / 2}) {
    Add_Disk(*dm, "one more");
    fs.fail_write_after_bytes = fail_at;
    EXPECT_THROW(dm->Save_Disks(), Error);
    EXPECT_EQ(Read_All(path), before);
    // The table in memory is what its file holds again.
    EXPECT_EQ(dm->CD_T.RecordCount(), 200u);
  }
  fs.fail_write_after_bytes = -1;
  Add_Disk(*dm, "one more");
  // Here all bytes are written and only the sync fails. The old file must still survive, so the
  // new one may take its place only after a successful sync.
  fs.fail_sync = true;
  EXPECT_THROW(dm->Save_Disks(), Error);
  EXPECT_EQ(Read_All(path), before);
  fs.fail_sync = false;
  // Gives the last save something new to write, so that a changed file proves saving works again
  // after the failures.
  Add_Disk(*dm, "one more");
  // No temporary file is left behind.
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/DB")) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
  dm->Save_Disks();
  EXPECT_NE(Read_All(path), before);
}

// A deletion is logged only if the GID has 50 characters, closes with a bracket and carries the
// code of the table the row came from. Additional groups are not logged even with a well-formed
// GID.
TEST_F(Catalogue_Test, Deletion_Log_Only_For_Well_Formed_Gids) {
  auto dm = Start();
  // Three characters, 46 digits and a bracket make 50. The case without a closing bracket uses 47
  // digits to keep the length at 50, so that only the bracket is at fault.
  const std::string good_disk = "[ds" + std::string(46, '7') + "]";
  struct Case {
    const char* what;
    MemTable* table;
    std::string gid;
    bool logged;
  };
  const Case cases[] = {
      {"disk, well-formed", &dm->CD_T, good_disk, true},
      {"disk, 49 characters", &dm->CD_T, good_disk.substr(1), false},
      // (A 51-character GID cannot be held: the column keeps 50.)
      {"disk, no closing bracket", &dm->CD_T, "[ds" + std::string(47, '7'), false},
      {"disk, code of groups", &dm->CD_T, "[gr" + std::string(46, '7') + "]", false},
      {"disk, empty", &dm->CD_T, "", false},
      {"location", &dm->Location_T, "[lc" + std::string(46, 'a') + "]", true},
      {"borrower", &dm->Borrower_T, "[br" + std::string(46, 'a') + "]", true},
      {"loan", &dm->Loans_T, "[ln" + std::string(46, 'a') + "]", true},
      {"group", &dm->Heading_T, "[gr" + std::string(46, 'a') + "]", true},
      {"additional group", &dm->AG_T, "[ag" + std::string(46, 'a') + "]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = dm->Del_Log_T.RecordCount();
    MemTable& t = *c.table;
    t.Append();
    // Loans have no Name column, so FindField gives a negative index and the name is skipped. For
    // the same reason a logged loan is expected with an empty name.
    if (t.FindField("Name") >= 0) t.FieldByName("Name").SetString("named");
    t.FieldByName("GID").SetString(c.gid);
    t.Post();
    t.Delete();
    // Compared with the count taken before the case, because all cases add to the same log.
    EXPECT_EQ(dm->Del_Log_T.RecordCount(), before + (c.logged ? 1 : 0));
    if (c.logged) {
      dm->Del_Log_T.Last();
      EXPECT_EQ(dm->Del_Log_T.FieldByName("GID").AsString(), c.gid);
      EXPECT_EQ(dm->Del_Log_T.FieldByName("Name").AsString(), c.table == &dm->Loans_T ? "" : "named");
      EXPECT_EQ(dm->Del_Log_T.FieldByName("Last_Modify").AsDateTime(), clock.Now());
    }
  }
  // The log is written at once.
  MemTable log("Del_Log_T", {{"ID", Field_Type::Int32}, {"Kind", Field_Type::Int32}});
  ASSERT_TRUE(log.Load_Table_File(dir.path() + "/DB/dellog.dat", fs).Ok());
  EXPECT_EQ(log.RecordCount(), 5u);
  log.Last();
  EXPECT_EQ(log.FieldByName("Kind").AsInteger(), 1);
}

// Follows one disk through the lookups. A code is stored either way but shown only while CodeFlag
// is 1, so "A-17" first reads as empty and appears once the flag is set.
TEST_F(Catalogue_Test, Lookups_And_Display_Rules) {
  auto dm = Start();
  const auto id = Add_Disk(*dm, "Photos");
  dm->Locate_Disk(id);
  dm->CD_T.Edit();
  dm->CD_T.FieldByName("Code").SetString("A-17");
  dm->CD_T.FieldByName("CodeFlag").SetInteger(0);
  dm->CD_T.FieldByName("Barcode").SetString("00123");
  // This label has exactly 20 characters and comes back whole, while the seven characters of
  // "ext4dev" are cut to five, "ext4d".
  dm->CD_T.FieldByName("Volume_Label").SetString("LABEL_LONGER_THAN_20");
  dm->CD_T.FieldByName("File_System").SetString("ext4dev");
  dm->CD_T.Post();
  EXPECT_EQ(dm->CD_T.FieldByName("Last_Modify").AsDateTime(), clock.Now());

  T_Disk_Params p;
  ASSERT_TRUE(dm->Get_Disk_Params(id, p));
  EXPECT_EQ(p.Code, "");
  EXPECT_EQ(dm->Get_Disk_Code(id), "");
  EXPECT_EQ(p.Barcode, "00123");
  EXPECT_EQ(p.Volume_Label, "LABEL_LONGER_THAN_20");
  EXPECT_EQ(p.File_System, "ext4d");
  EXPECT_EQ(p.Price, -1);
  EXPECT_EQ(p.Disk_ID, id);
  // A single character that is not a digit makes the whole barcode text empty; the digits around
  // it are not kept.
  EXPECT_EQ(Barcode_Text("12a4"), "");

  dm->Locate_Disk(id);
  dm->CD_T.Edit();
  dm->CD_T.FieldByName("CodeFlag").SetInteger(1);
  dm->CD_T.Post();
  EXPECT_EQ(dm->Get_Disk_Code(id), "A-17");
  EXPECT_EQ(dm->Get_Disk_Group(id), 1);
  // Each lookup has its own answer for an unknown disk: -1 for the group, an empty string for the
  // name, false for the parameters.
  EXPECT_EQ(dm->Get_Disk_Group(999), -1);
  EXPECT_EQ(dm->Get_Disk_Name(999), "");
  EXPECT_FALSE(dm->Get_Disk_Params(999, p));
  EXPECT_EQ(dm->Get_Heading_Name(1), "Common");

  // The two specimens get ids 1 and 2. Get_Specimen_Codes takes the disk's id and puts a space
  // after every code, the last one included, whereas Get_Specimen_Code takes the id of the
  // specimen.
  for (const char* code : {"S1", "S2"}) {
    dm->Specimen_T.Append();
    dm->Specimen_T.FieldByName("ID_Disk").SetInteger(id);
    dm->Specimen_T.FieldByName("Specimen_Code").SetString(code);
    dm->Specimen_T.Post();
  }
  EXPECT_EQ(dm->Get_Specimen_Codes(id), "S1 S2 ");
  EXPECT_EQ(dm->Get_Specimen_Code(2), "S2");
  EXPECT_EQ(dm->Get_Specimens(id).size(), 2u);
}

// A detailed code is the kind times 256 plus a detail number, and a code below 256 is a kind
// alone. So 516 is 2 * 256 + 4, and 770 is 3 * 256 + 2. Unknown combinations give an empty name.
TEST(Media_Types, Names_And_Choices) {
  struct Case {
    std::int32_t code;
    const char* name;
  };
  const Case cases[] = {{0, "-"},   {1, "?"},     {2, "CD"},    {516, "DVD"}, {513, "CD-DA Audio"},
                        {1281, ""}, {3 * 256 + 2, "Floppy disk"}, {1025, "Mobile disk"}, {4 * 256 + 2, ""}};
  for (const auto& c : cases) EXPECT_EQ(Media_Type_Name(c.code), c.name) << c.code;
  // 130 is 128 + 2, and the 128 must not reach the result: 2 * 256 + 4 = 516.
  EXPECT_EQ(Compose_Media_Code(130, 4), 516);
  const auto choices = Media_Choices(3);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].code, 3);
  EXPECT_EQ(choices[2].code, 770);
}

// One malformed table makes the whole catalogue read-only, yet the open still succeeds and reads
// all the others. Saving then throws for every table tried, the sound cd.dat as well as the
// damaged file.
TEST_F(Catalogue_Test, A_Malformed_Table_Opens_The_Catalogue_Read_Only_And_Is_Never_Written) {
  {
    auto dm = Start();
    Add_Disk(*dm, "a");
    Add_Disk(*dm, "b");
    dm->Save_Disks();
    for (int i = 0; i < 3; ++i) {
      // Loans are posted with no fields set, since only their ids, 1 to 3, matter for the counter
      // checked later.
      dm->Loans_T.Append();
      dm->Loans_T.Post();
    }
    dm->Save_Loans();
    dm->Specimen_T.Append();
    dm->Specimen_T.FieldByName("ID_Disk").SetInteger(2);
    dm->Specimen_T.Post();
    dm->Save_Specimens();
  }
  // "borrower.dat" with a column name longer than 255.
  std::string bad = "Ver";
  bad += std::string("\x33\x33\x33\x33\x33\x33\xfb\x3f", 8);
  // The explicit length is needed because the literal contains zero bytes, which would otherwise
  // end the string.
  bad += std::string("\x01\x00\x00\x00\x04\x00\x00\x00\x03\x00\x00\x01", 12) + std::string(256, 'x');
  const std::string db = dir.path() + "/DB/";
  Write_All(db + "borrower.dat", bad);
  const std::string cd_before = Read_All(db + "cd.dat");
  auto dm = Make(db);
  EXPECT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
  EXPECT_TRUE(dm->Read_Only());
  ASSERT_EQ(dm->Damage().size(), 1u);
  // The offset points at the length of the column name: 11 bytes of header, 4 before the first
  // descriptor, then 4 for size and 2 for type give 21, or 0x15.
  EXPECT_EQ(dm->Damage()[0].Text(), "borrower.dat: borrower.dat @ 0x15: the data is incorrect");
  EXPECT_NE(dm->Read_Only_Reason().find("borrower.dat @ 0x15"), std::string::npos);
  // Every other table is read, after the damaged one too.
  EXPECT_EQ(dm->CD_T.RecordCount(), 2u);
  EXPECT_EQ(dm->Specimen_T.RecordCount(), 1u);
  EXPECT_EQ(dm->CD_Counter, 2);
  EXPECT_EQ(dm->Loans_Counter, 3);
  EXPECT_EQ(dm->Heading_Counter, 1);
  // Nothing may be written, and nothing was.
  EXPECT_THROW(dm->Save_Disks(), Error);
  EXPECT_THROW(dm->Save_Borrowers(), Error);
  EXPECT_EQ(Read_All(db + "borrower.dat"), bad);
  EXPECT_EQ(Read_All(db + "cd.dat"), cd_before);
}

// Damage is anything that loses rows or contradicts another table: a cut file, an empty one, or
// one of cd.dat and group.dat missing while the other speaks of disks. Each case damages a good
// database, opens it and puts the files back.
TEST_F(Catalogue_Test, Tables_Cut_Short_Or_Missing_Are_Damage_But_Optional_Tables_May_Be_Absent) {
  {
    auto dm = Start();
    Add_Disk(*dm, "a");
    Add_Disk(*dm, "b");
    Add_Disk(*dm, "c");
    dm->Save_Disks();
  }
  const std::string db = dir.path() + "/DB/";
  {
    // The disks were added without their totals: the next open counts them.
    auto dm = Make(db);
    // This open also brings the recounted totals into group.dat. The case with cd.dat missing
    // depends on it, as it is noticed only because group.dat counts disks.
    ASSERT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
    ASSERT_EQ(dm->Open_Notes().size(), 1u);
    EXPECT_EQ(dm->Open_Notes()[0],
              "group \"Common\" (1): totals 0 disks, 0 bytes recounted as 3 disks, 0 bytes");
  }
  const std::string cd = Read_All(db + "cd.dat");
  // The disks' listing files.
  for (int id = 1; id <= 3; ++id) {
    // When cd.dat is cut, empty or gone, the ids it lost still show in these file names. Empty
    // contents are enough.
    Write_All(db + "files_" + std::to_string(id) + ".dat", "");
    Write_All(db + "folders_" + std::to_string(id) + ".dat", "");
  }
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* file;
    const char* problem;  // start of the problem text
    std::size_t disks;    // rows still read
  };
  const Case cases[] = {
      {"cd.dat cut inside its last row", [&] { Write_All(db + "cd.dat", cd.substr(0, cd.size() - 7)); },
       "cd.dat", "cut short: ", 2},
      {"cd.dat empty", [&] { Write_All(db + "cd.dat", ""); }, "cd.dat", "cut short inside the column", 0},
      {"group.dat missing beside disks", [&] { std::filesystem::remove(db + "group.dat"); }, "group.dat",
       "missing, but cd.dat holds disks", 3},
      {"cd.dat missing beside counted disks", [&] { std::filesystem::remove(db + "cd.dat"); }, "cd.dat",
       "missing, but group.dat counts disks", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read before the damage is done, because one of the cases removes this file and it has to be
    // restored afterwards.
    const std::string group = Read_All(db + "group.dat");
    c.damage();
    auto dm = Make(db);
    prompter.records.clear();
    ASSERT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
    EXPECT_TRUE(dm->Read_Only());
    ASSERT_EQ(dm->Damage().size(), 1u);
    EXPECT_EQ(dm->Damage()[0].file, c.file);
    // rfind from position 0 is a prefix test, so the details after the expected start may vary.
    EXPECT_EQ(dm->Damage()[0].problem.rfind(c.problem, 0), 0u) << dm->Damage()[0].problem;
    EXPECT_EQ(dm->CD_T.RecordCount(), c.disks);
    // Counters stay above every id still on disk: no new disk could reuse one.
    EXPECT_GE(dm->CD_Counter, 3);
    // Repair the damage for the next case.
    Write_All(db + "cd.dat", cd);
    Write_All(db + "group.dat", group);
  }

  // Optional tables may be absent: deleting them leaves a writable catalogue.
  for (const char* f : {"loans.dat", "borrower.dat", "location.dat", "specimen.dat", "ag.dat", "dellog.dat"}) {
    std::filesystem::remove(db + f);
  }
  auto dm = Make(db);
  ASSERT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
  EXPECT_FALSE(dm->Read_Only()) << dm->Read_Only_Reason();
  EXPECT_EQ(dm->CD_T.RecordCount(), 3u);
}

// An empty setting selects the default folder, and any other gets a closing slash. Nothing is
// opened here, so /mnt/Cat need not exist.
TEST(Database_Folder, Paths_And_Setting) {
  EXPECT_EQ(Database_Folder_From_Setting("", "/home/a/.local/share/tessary/DB/"),
            "/home/a/.local/share/tessary/DB/");
  EXPECT_EQ(Database_Folder_From_Setting("/mnt/Cat", "/x/"), "/mnt/Cat/");
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  platform::Fixed_Clock clock(0);
  TDM dm("/mnt/Cat", texts, prompter, platform::Real_File_System(), clock);
  EXPECT_EQ(dm.Database_File("cd.dat"), "/mnt/Cat/cd.dat");
  EXPECT_EQ(dm.Listing_File("files_", 12), "/mnt/Cat/files_12.dat");
  // The work folders lie beside the database and not inside it: "Temp" or "Temp1" is joined to the
  // folder's name before the slash.
  EXPECT_EQ(dm.Archive_Work_Folder(false), "/mnt/CatTemp/");
  EXPECT_EQ(dm.Archive_Work_Folder(true), "/mnt/CatTemp1/");
  // A file that is already absent counts as deleted.
  EXPECT_TRUE(dm.Delete_If_Exists("/nonexistent/file"));
}

}  // namespace
}  // namespace tessary::catalogue

namespace tessary::catalogue {
namespace {

// Differences in layout are not damage: an unknown column is ignored, a missing one is tolerated,
// and a file with no header is read too. The catalogue therefore stays writable, and the counters
// follow the ids found, 4 and 7.
TEST_F(Catalogue_Test, Legacy_Tables_Read_Leniently_Stay_Writable) {
  { auto dm = Start(); }
  const std::string db = dir.path() + "/DB/";
  // A borrower file of another version: an extra column, one column missing.
  MemTable other("Borrower_T", {{"ID", Field_Type::Int32}, {"Name", Field_Type::String, 255},
                                {"Phone", Field_Type::String, 40}});
  other.Open();
  other.Append();
  other.FieldByName("ID").SetInteger(4);
  other.FieldByName("Name").SetString("Anna");
  other.FieldByName("Phone").SetString("555");
  other.Post();
  Write_All(db + "borrower.dat", other.Save_To_Bytes());
  // A location file without the "Ver" header (version 0, no flag bytes).
  std::string v0 = std::string("\x01\x00\x00\x00", 4) + std::string("\x04\x00\x00\x00\x03\x00\x03\x00ID\0", 11) +
                   std::string("\x07\x00\x00\x00", 4);
  Write_All(db + "location.dat", v0);

  auto dm = Make(db);
  ASSERT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
  EXPECT_FALSE(dm->Read_Only()) << dm->Read_Only_Reason();
  EXPECT_EQ(dm->Borrower_T.RecordCount(), 1u);
  EXPECT_EQ(dm->Borrower_Counter, 4);
  ASSERT_EQ(dm->Location_T.RecordCount(), 1u);
  EXPECT_EQ(dm->Location_Counter, 7);
  EXPECT_NO_THROW(dm->Save_Borrowers());
}

// Group ids are whatever a group file holds: one near the top of the range
// (from a damaged or crafted file, or an archive of one) costs no more
// memory than any other.
TEST_F(Catalogue_Test, A_Group_Id_Near_The_Top_Of_The_Range_Opens) {
  { auto dm = Start(); }
  const std::string db = dir.path() + "/DB/";
  {
    auto dm = Make(db);
    ASSERT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
    dm->Heading_T.Append();
    // Set by hand in place of the id the table would give. It is still below 2,147,483,647, the
    // largest 32-bit signed value.
    dm->Heading_T.FieldByName("Id").SetInteger(2'000'000'000);
    dm->Heading_T.FieldByName("Name").SetString("Far");
    dm->Heading_T.FieldByName("Parent").SetInteger(1);
    dm->Heading_T.Post();
    dm->Save_Groups();
  }
  auto dm = Make(db);
  ASSERT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
  // The prefix holds the parents only, so "Far" itself is left out.
  EXPECT_EQ(Group_Path_Prefix(*dm, 2'000'000'000), "Common\\");
}

// What a killed index rebuild, repair or import leaves (an atomic write's
// temporary file, a staged file) goes at the next writing open, so that
// check does not report it for ever; a user's file that only looks alike
// stays. A reading open changes nothing.
TEST_F(Catalogue_Test, Leftovers_Of_Killed_Writes_Go_At_The_Next_Writing_Open) {
  { auto dm = Start(); }
  const std::string db = dir.path() + "/DB/";
  const std::vector<std::string> ours = {
      "ni_3.idx.0123456789abcdef.tmp", "ni_all.idx.00000000deadbeef.tmp",
      "cd.dat.damaged.0123456789abcdef.tmp", "files_2.dat.new", "ci_4.jpg.fedcba9876543210.tmp"};
  // Each resembles a leftover but has a base name the catalogue does not use: "ni_x" carries
  // neither a number nor "all", and "holiday.new" names no catalogue file.
  const std::vector<std::string> users = {"notes.txt.0123456789abcdef.tmp",
                                          "ni_x.idx.0123456789abcdef.tmp", "holiday.new"};
  for (const auto& name : ours) Write_All(db + name, "left");
  for (const auto& name : users) Write_All(db + name, "the user's");
  auto present = [&](const std::vector<std::string>& names) {
    int n = 0;
    for (const auto& name : names) n += std::filesystem::exists(db + name);
    return n;
  };
  { ASSERT_EQ(Make(db)->Open_Catalogue(Open_Intent::Read), Open_Status::Opened); }
  EXPECT_EQ(present(ours), 5);
  auto dm = Make(db);
  ASSERT_EQ(dm->Open_Catalogue(Open_Intent::Write), Open_Status::Opened);
  EXPECT_EQ(present(ours), 0);
  EXPECT_EQ(present(users), 3);
  for (const auto& name : users) EXPECT_EQ(Read_All(db + name), "the user's");
}

}  // namespace
}  // namespace tessary::catalogue
