// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/templates.h"

#include <gtest/gtest.h>

#include "core/base/version.h"
#include "core/platform/file_system.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using testing::Fake_Texts;
using testing::Scripted_Prompter;
using testing::Temp_Dir;
using testing::Write_All;

// Checks how disk names and descriptions are made from templates with macros. Clock, user,
// computer and texts are fixed, so each expansion has one exact result. The fixture holds the
// values of one disk and an environment built on those fakes; a test changes a value, the mode or
// the template file and expands again. A template is typed, taken from the catalogue's texts or
// read from a file. The last tests use real files and show that a user's template file, once
// there, is left alone. The helper turns plain date parts into a stamp for the clock.
Stamp At(int y, int mo, int d, int h, int mi, int s) {
  Civil_Date_Time c;
  c.year = y;
  c.month = mo;
  c.day = d;
  c.hour = h;
  c.minute = mi;
  c.second = s;
  return Stamp_From_Civil(c);
}

// env is built from clock, host and texts, so those three have to be declared before it.
class Templates : public ::testing::Test {
 protected:
  Templates() {
    // The C++ literal gives a backslash and an "n", not a line break. The default description
    // turns that pair into "\r\n" and fills the two %s with the disk name and the date.
    texts.texts["cap_New_Disk_Descript"] = "disk %s \\nloaded %s";  // as the catalogue stores it
    env.short_date_pattern = "dd.mm.yyyy";
    env.language = "English";
    values.Disk_Name = "Holiday";
    values.Label = "PHOTOS";
    values.Used_Size = "4.2 GB";
    values.Disk_ID = 19;
    values.File_System = "UDF";
    values.Drive_Letter = "sr0";
    values.SN = "0BADF00D";
    // One backslash between main group and subgroup: <MAIN_GROUP_NAME> gives the part before it,
    // <GROUP_NAME> the whole.
    values.Group_Name = "Music\\Rock";
  }

  platform::Fixed_Clock clock{At(2026, 3, 7, 9, 5, 3)};  // a Saturday
  platform::Fixed_Host_Identity host{"anna", "studio"};
  Fake_Texts texts;
  Template_Environment env{clock, host, texts};
  Template_Values values;
};

TEST_F(Templates, Expand_Template_Cases) {
  // An error text takes the place of the whole result, even when an earlier macro was good.
  // Brackets made by <lt> and <gt> are not scanned again, so "<b>" comes out as text. In
  // "<<LABEL>" the name runs from the first bracket and is therefore unknown.
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"<LABEL> <DATE>", "PHOTOS 07.03.2026"},
      {"<lt>b<gt>", "<b>"},  // names match without regard to case
      {"x <ID>", "x 00019"},
      {"<MAIN_GROUP_NAME>/<GROUP_NAME>", "Music/Music\\Rock"},
      {"<YEAR>-<MONTH>-<DAY> <HOUR>:<MINUTE>:<SECOND>", "2026-03-07 09:05:03"},
      {"<MonthShortName> <MONTHLONGNAME> <DAYSHORTNAME> <DAYLONGNAME>", "Mar March Sat Saturday"},
      {"<USER>@<COMPNAME>", "anna@studio"},
      {"<DISK_NAME>|<USED_SIZE>|<SN>|<DRIVELETTER>|<FILE_SYSTEM>|<ADDING_MODE>",
       "Holiday|4.2 GB|0BADF00D|sr0|UDF|-"},
      {"<TESSARY>; <TESSARYVER>; <TESSARYLNG>",
       std::string("Tessary Catalog RU; Tessary Catalog RU v") + kVersion_Text + "; English"},
      {"no macros", "no macros"},
      {"", ""},
      {"a > b", kError_Less_Missed},
      {"a <b", kError_Greater_Missed},
      {"x <LABEL> <b", kError_Greater_Missed},
      {"<FOO>", kError_Unknown_Macro},
      {"<FOO> then <LABEL>", kError_Unknown_Macro},  // the error wins over what follows
      {"<>", kError_Unknown_Macro},
      {"> <LABEL>", kError_Unknown_Macro},  // ">" first: an empty name
      {"<<LABEL>", kError_Unknown_Macro},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand_Template(c.text, values, env), c.expected) << c.text;
}

TEST_F(Templates, Id_And_Group_Edges) {
  // An id of 0 or below has no code: the macro gives nothing, and the blank before it stays.
  for (int id : {0, -1}) {
    values.Disk_ID = id;
    EXPECT_EQ(Expand_Template("x <ID>", values, env), "x ") << id;
  }
  values.Disk_ID = 123456;
  // Five digits are the least width, not the most: 19 is padded to 00019, while 123456 is not cut.
  EXPECT_EQ(Expand_Template("<ID>", values, env), "123456");
  values.Group_Name = "Common";
  EXPECT_EQ(Expand_Template("<MAIN_GROUP_NAME>", values, env), "Common");
  // The proposed-name case: group Music\Rock, label MY_DISC.
  values.Group_Name = "Music\\Rock";
  values.Disk_Name = values.Label = "MY_DISC";
  // A template given as text wins over the mode; Empty with no text would give an empty result.
  EXPECT_EQ(Make_Disk_Text(values, "<MAIN_GROUP_NAME> <LABEL>", Description_Mode::Empty, env),
            "Music MY_DISC");
  EXPECT_EQ(Disk_Code_Of_Id(19), "00019");
  EXPECT_EQ(Disk_Code_Of_Id(123456), "123456");
}

TEST_F(Templates, Description_Modes) {
  Temp_Dir dir;
  env.template_file = dir.File("new_disk.txt");
  values.Disk_Name = "Disk#1";
  EXPECT_EQ(Make_Disk_Text(values, "", Description_Mode::Default, env),
            "disk Disk#1 \r\nloaded 07.03.2026");
  EXPECT_EQ(Make_Disk_Text(values, "", Description_Mode::Empty, env), "");
  EXPECT_EQ(Make_Disk_Text(values, "", Description_Mode::From_File, env), "");  // no file yet
  // The path in env stays the same and the next call finds the new file, so the file is looked up
  // when the text is made.
  Write_All(env.template_file, "Disk <DISK_NAME>\r\nfrom <LABEL>");
  EXPECT_EQ(Make_Disk_Text(values, "", Description_Mode::From_File, env),
            "Disk Disk#1\r\nfrom PHOTOS");
  EXPECT_EQ(Make_Disk_Text(values, "<SN>", Description_Mode::From_File, env), "0BADF00D");
  // A disk name holding "%s" is inserted as it stands.
  values.Disk_Name = "100%s";
  // The name is put in once and not searched for further %s; otherwise the date would land inside
  // "100%s".
  EXPECT_EQ(Make_Disk_Text(values, "", Description_Mode::Default, env),
            "disk 100%s \r\nloaded 07.03.2026");
  EXPECT_EQ(Description_Mode_Of(0), Description_Mode::Default);
  EXPECT_EQ(Description_Mode_Of(1), Description_Mode::Empty);
  EXPECT_EQ(Description_Mode_Of(2), Description_Mode::From_File);
  // A stored number outside 0 to 2 falls back to Default, on both sides of the range.
  EXPECT_EQ(Description_Mode_Of(5), Description_Mode::Default);
  EXPECT_EQ(Description_Mode_Of(-1), Description_Mode::Default);
}

// The fixture's values are not passed in: the name is Disk#1, not Holiday. The date still comes
// from the clock in env.
TEST_F(Templates, Preview_Uses_The_Sample_Values) {
  EXPECT_EQ(Preview_Template(Description_Mode::Default, "", env),
            "disk Disk#1 \r\nloaded 07.03.2026");
  EXPECT_EQ(Preview_Template(Description_Mode::Empty,
                             "<DISK_NAME>;<LABEL>;<USED_SIZE>;<ID>;<ADDING_MODE>;<FILE_SYSTEM>;"
                             "<DRIVELETTER>;<SN>;<GROUP_NAME>",
                             env),
            "Disk#1;Disk label;650 MB;00019;-;CDFS;D;OX123PGP;Common");
}

TEST_F(Templates, Template_File_Is_Created_Once_With_Every_Macro) {
  Temp_Dir dir;
  platform::Posix_File_System files;
  Scripted_Prompter prompter;
  const std::string path = dir.File("config/tessary/new_disk.txt");
  ASSERT_TRUE(Create_New_Disk_Template_File(files, path, prompter, texts));
  EXPECT_EQ(prompter.Keys(), (std::vector<std::string>{"msg_New_File_Disk_DescriptionTemplate"}));
  const std::string text = testing::Read_All(path);
  EXPECT_TRUE(text.starts_with("New disk description MACROS\n----------\nDATE :  <DATE>\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\nID :  <ID>\n")) << text;
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // Two heading lines and one line for each macro, so a macro added without its line fails here.
  EXPECT_EQ(lines, 2 + kMacro_Count);

  // Every macro it lists is known: the file expands without an error.
  env.template_file = path;
  const std::string expanded = Make_Disk_Text(values, "", Description_Mode::From_File, env);
  EXPECT_NE(expanded.find("\nLABEL :  PHOTOS\n"), std::string::npos) << expanded;
  // The file writes the macro <LT> after its label; expanding it leaves a single "<", which is not
  // taken for the start of another macro.
  EXPECT_NE(expanded.find("\nLT :  <\n"), std::string::npos) << expanded;

  // A second call leaves the user's file alone and asks nothing.
  Write_All(path, "mine");
  // False means that nothing was created. The prompter still holds the one record of the first
  // call.
  EXPECT_FALSE(Create_New_Disk_Template_File(files, path, prompter, texts));
  EXPECT_EQ(testing::Read_All(path), "mine");
  EXPECT_EQ(prompter.records.size(), 1u);
}

TEST_F(Templates, User_Template_File_Is_Seeded_From_The_Program_Folder) {
  Temp_Dir dir;
  platform::Posix_File_System files;
  const std::string user = dir.File("user");
  const std::string program = dir.File("program");
  files.Create_Directories(program);

  // Neither has one: the user's name, nothing created.
  EXPECT_EQ(New_Disk_Template_File(files, user, program), user + "/new_disk.txt");
  EXPECT_FALSE(files.Exists(user + "/new_disk.txt"));

  Write_All(program + "/new_disk.txt", "shipped <LABEL>");
  EXPECT_EQ(New_Disk_Template_File(files, user, program), user + "/new_disk.txt");
  // The first call that finds the program's file copies it to the user's folder, macros
  // unexpanded.
  EXPECT_EQ(testing::Read_All(user + "/new_disk.txt"), "shipped <LABEL>");

  Write_All(user + "/new_disk.txt", "edited");
  New_Disk_Template_File(files, user, program);
  EXPECT_EQ(testing::Read_All(user + "/new_disk.txt"), "edited");  // never overwritten
}

}  // namespace
}  // namespace tessary::scanning
