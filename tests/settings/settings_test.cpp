// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/base/error.h"
#include "support/test_support.h"

namespace tessary::settings {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

// Checks Settings from the key table down to the text in the file. Tests put ini text in a
// temporary folder and read it through Settings, or write through one Settings and read through a
// second on the same path, so that the values come from the disk. Raw reads through Ini() show the
// stored text where Settings would apply a key's rules. Further tests cover fonts, column and
// history lists, colours, form placement and the choice of the settings file. Split serves the
// fixture that the key table is compared with.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = line.find(sep, start);
    // For the last part, at is npos and the count runs past the end, which substr cuts to the rest
    // of the line. Empty parts are kept: "a||b" gives three parts, and an empty line gives one.
    parts.push_back(line.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The key table against an independent list of section, key, type and
// default, and every key read from an empty file gives its default.
TEST(Settings_Keys, Table_And_Defaults) {
  std::ifstream in(std::string(TESSARY_SOURCE_DIR) + "/tests/fixtures/settings_keys.txt");
  ASSERT_TRUE(in);
  Temp_Dir dir;
  const Settings settings(dir.File("none.ini"));
  std::string line;
  int i = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = Split(line, '|');
    ASSERT_EQ(f.size(), 4u) << line;
    // This must come before the cast: a surplus row in the fixture would otherwise become a Key
    // outside the table.
    ASSERT_LT(i, kSetting_Key_Count);
    // Rows are matched to keys by position alone, so the fixture must keep the order of the Key
    // enum. Comments and blank lines do not advance i.
    const Key key = static_cast<Key>(i++);
    SCOPED_TRACE(line);
    EXPECT_EQ(Setting_Section_Name(Setting_Section_Of(key)), f[0]);
    EXPECT_EQ(Setting_Key_Name(key), f[1]);
    EXPECT_EQ(Setting_Default(key), f[3]);
    // The type is the word before the first space, and a range may follow it: "int 1..5" gives
    // "int" and counts as ranged because of the "..". Without a space, find gives npos and the
    // whole field is taken.
    const std::string type = f[2].substr(0, f[2].find(' '));
    // A word other than bool, int or font counts as String, so a misspelt type in the fixture
    // shows up as a mismatch with the table.
    const Setting_Type expected_type = type == "bool"   ? Setting_Type::Bool
                                       : type == "int"  ? Setting_Type::Int
                                       : type == "font" ? Setting_Type::Font
                                                        : Setting_Type::String;
    EXPECT_EQ(Setting_Definition(key).type, expected_type);
    EXPECT_EQ(Setting_Definition(key).ranged, f[2].find("..") != std::string::npos);
    // A pattern key stands for numbered items and is read with an item number. Item 3 is absent
    // from the file, so the pattern's default must come back.
    if (Setting_Is_Pattern(key)) {
      EXPECT_EQ(settings.Get_String(key, 3), f[3]);
      continue;
    }
    switch (expected_type) {
      case Setting_Type::Bool:
        EXPECT_EQ(settings.Get_Bool(key), f[3] == "1");
        break;
      case Setting_Type::Int:
        EXPECT_EQ(settings.Get_Int(key), std::stoi(f[3]));
        break;
      default:
        EXPECT_EQ(settings.Get_String(key), f[3]);
    }
  }
  // Too few rows are caught here, too many by the ASSERT_LT in the loop.
  EXPECT_EQ(i, kSetting_Key_Count);
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));  // reading creates nothing
}

// What an unusable value turns into depends on the key. Loan_Max_Day=100000 gives 30, but
// CDAudioInterface gives 2 when it is missing and 0 for "9" or "abc". Blanks around a number are
// ignored, so " 250 " is 250, while "12.5" is not cut to 12: Preview_Splitter then gives 133.
TEST(Settings_Keys, Stored_Values_Parse_As_Their_Rules_Say) {
  struct Case {
    Key key;
    const char* stored;  // nullptr: missing
    int expected;
  } cases[] = {
      {Key::Files_Icon_View, "7", 1},      {Key::Files_Icon_View, "3", 3},
      {Key::Files_Icon_View, "x", 1},      {Key::Files_Icon_View, "0", 1},
      {Key::Files_Sort, "4", 0},           {Key::Files_Sort, "3", 3},
      {Key::CDAudioInterface, "9", 0},     {Key::CDAudioInterface, nullptr, 2},
      {Key::CDAudioInterface, "abc", 0},   {Key::CDAudioInterface, "1", 1},
      {Key::New_Disk_Description, "5", 0}, {Key::New_Disk_Description, "2", 2},
      {Key::Dblclick_file_action, "6", 0}, {Key::Dblclick_file_action, "5", 5},
      {Key::Loan_Max_Day, "100000", 30},   {Key::Loan_Max_Day, "-1", 30},
      {Key::Loan_Max_Day, "99999", 99999}, {Key::File_Splitter, " 250 ", 250},
      {Key::File_Splitter, "abc", 300},    {Key::File_Splitter, "", 300},
      {Key::Last_Viewed_Group, "-5", -5},  {Key::Preview_Splitter, "12.5", 133},
  };
  for (const auto& c : cases) {
    Temp_Dir dir;
    const std::string path = dir.File("t.ini");
    const std::string section(Setting_Section_Name(Setting_Section_Of(c.key)));
    // A null leaves the file uncreated, while "" writes a line with nothing after the equals sign.
    // The two are different inputs.
    if (c.stored) {
      Write_All(path, "[" + section + "]\n" + std::string(Setting_Key_Name(c.key)) + "=" +
                          c.stored + "\n");
    }
    const Settings s(path);
    EXPECT_EQ(s.Get_Int(c.key), c.expected)
        << Setting_Key_Name(c.key) << "=" << (c.stored ? c.stored : "<missing>");
  }

  // Numbers other than 0 count as true, "-1" and "2" included. Text that is no number gives an
  // answer that depends on the key: "yes" is true for Import_Files and false for
  // Continuous_Adding.
  struct Bool_Case {
    Key key;
    const char* stored;
    bool expected;
  } bools[] = {
      {Key::Import_Files, "0", false},     {Key::Import_Files, "2", true},
      {Key::Import_Files, "-1", true},     {Key::Import_Files, "yes", true},
      {Key::Import_Files, "", true},       {Key::Continuous_Adding, "yes", false},
      {Key::Continuous_Adding, "1", true}, {Key::PreviewText_WordWrap, "", false},
      {Key::Report_Group, "0", false},     {Key::Search_Query, "0", false},
  };
  for (const auto& c : bools) {
    Temp_Dir dir;
    const std::string path = dir.File("t.ini");
    // Unlike in the table above, stored must not be null here, because it is appended without a
    // check.
    Write_All(path, "[" + std::string(Setting_Section_Name(Setting_Section_Of(c.key))) + "]\n" +
                        std::string(Setting_Key_Name(c.key)) + "=" + c.stored + "\n");
    EXPECT_EQ(Settings(path).Get_Bool(c.key), c.expected)
        << Setting_Key_Name(c.key) << "=" << c.stored;
  }
}

TEST(Settings_Keys, Writes_Go_To_The_File_At_Once) {
  Temp_Dir dir;
  const std::string path = dir.File("tessary.ini");
  Settings s(path);
  s.Set_Int(Key::Loan_Max_Day, 14);
  s.Set_Bool(Key::CRC32_Calculation, true);
  s.Set_String(Key::Report_Location, "x");  // "Location" of "Report_Disks"
  s.Set_String(Key::NameHistory_Item, 2, "*.mp3");
  s.Write_New_Disk_Description(7);
  // s is still alive at this point, so the values cannot have reached the file through its
  // destructor.
  const Settings again(path);
  EXPECT_EQ(again.Get_Int(Key::Loan_Max_Day), 14);
  EXPECT_TRUE(again.Get_Bool(Key::CRC32_Calculation));
  EXPECT_EQ(again.Ini().Read_String("Report_Disks", "Location"), "x");
  EXPECT_EQ(again.Ini().Read_String("Search_Params", "NameHistory_Item_2"), "*.mp3");
  // 7 was passed in, and the raw text in the file is "0". Reading through Get_Int could not show
  // this, since an out-of-range value also reads as 0.
  EXPECT_EQ(again.Ini().Read_String("Options", "New_Disk_Description"), "0");
  EXPECT_EQ(Setting_Item_Name(Key::View_Column_Width, 12), "View_Column_Width_12");
}

TEST(Settings_Fonts, Parsing_Rules) {
  // Bold, italic and an unusual name at the start make it visible which fields a failed parse left
  // alone.
  const Font_Spec start{"Start", 9, true, true, 1};
  struct Case {
    const char* text;
    Font_Spec expected;
    bool complete;
  } cases[] = {
      {"Tahoma,8,b0,204", {"Tahoma", 8, true, false, 204}, true},
      {"DejaVu Sans,10,0i,0", {"DejaVu Sans", 10, false, true, 0}, true},
      {"Arial,11,00,1", {"Arial", 11, false, false, 1}, true},
      {"Arial,,b0,204", start, false},                          // a missing part: nothing changes
      {"Arial,8,b0", start, false},                             // three parts only
      {"", start, false},                                       //
      {"Arial,x,00,204", start, false},                         // size does not parse: stops first
      {"Arial,12,00,xx", {"Start", 12, true, true, 1}, false},  // size set, then stops
      {"Name,With,Comma,9", start, false},                      // split at the first three commas
  };
  for (const auto& c : cases) {
    Font_Spec font = start;
    // The fields are set in a fixed order, which the incomplete cases pin down. "Arial,12,00,xx"
    // leaves size 12 but the name, styles and charset of start, so size comes first, charset next,
    // and name and styles only after both have parsed. "Name,With,Comma,9" has four parts, but its
    // size part is "With", so nothing changes.
    EXPECT_EQ(Str_To_Font(c.text, font), c.complete) << c.text;
    EXPECT_EQ(font.name, c.expected.name) << c.text;
    EXPECT_EQ(font.size, c.expected.size) << c.text;
    EXPECT_EQ(font.bold, c.expected.bold) << c.text;
    EXPECT_EQ(font.italic, c.expected.italic) << c.text;
    EXPECT_EQ(font.charset, c.expected.charset) << c.text;
  }
  // The third part has one place for bold and one for italic, with 0 for off: "b0" is bold only,
  // "0i" italic only.
  EXPECT_EQ(Font_To_Str({"Tahoma", 8, true, false, 204}), "Tahoma,8,b0,204");
  EXPECT_EQ(Font_To_Str({"Mono", 12, false, true, 0}), "Mono,12,0i,0");

  Temp_Dir dir;
  Settings s(dir.File("f.ini"));
  Font_Spec font = start;
  EXPECT_FALSE(s.Get_Font(Key::Tree_Font, font));
  s.Set_Font(Key::Tree_Font, {"Noto Sans", 10, false, true, 0});
  EXPECT_TRUE(s.Get_Font(Key::Tree_Font, font));
  EXPECT_EQ(Font_To_Str(font), "Noto Sans,10,0i,0");
}

TEST(Settings_Lists, Column_Lists) {
  Temp_Dir dir;
  const std::string path = dir.File("c.ini");
  Write_All(path,
            "[View.Columns]\n"
            "View_Column_Width_0=200\nView_Column_Type_0=0\n"
            "View_Column_Width_1=80\nView_Column_Type_1=2\n"
            "View_Column_Width_2=0\nView_Column_Type_2=3\n"
            "View_Column_Width_3=90\nView_Column_Type_3=4\n"
            "Search_Column_Width_0=100\nSearch_Column_Type_0=65\n"
            "QuickInfo_Column_Type_0=5\nQuickInfo_Column_Type_1=6\n");
  Settings s(path);
  const auto files = s.Read_Column_List(Column_List::Files);
  // Width 0 ends the list and does not merely hide one column: item 3 has width 90 and a usable
  // type, yet it is left out too.
  ASSERT_EQ(files.size(), 2u);  // item 2 has width 0
  EXPECT_EQ(files[1].width, 80);
  EXPECT_EQ(files[1].type, 2);
  // Search item 0 has a type out of range: the built-in column.
  const auto search = s.Read_Column_List(Column_List::Search);
  ASSERT_EQ(search.size(), 1u);
  // The stored width of 100 is dropped together with the bad type, so the column is not a mix of
  // stored and built-in values.
  EXPECT_EQ(search[0].width, 150);
  EXPECT_EQ(search[0].type, 0);
  // The quick info items have no width keys at all and still count, so for this list a missing
  // width must not end the reading.
  EXPECT_EQ(s.Read_Column_List(Column_List::Quick_Info).size(), 2u);
  // The property columns (37 to 64) are kept like the others.
  s.Write_Column_List(Column_List::Files, {{150, 0}, {100, 37}, {100, 64}, {90, 4}});
  const auto properties = Settings(path).Read_Column_List(Column_List::Files);
  ASSERT_EQ(properties.size(), 4u);
  EXPECT_EQ(properties[1].type, 37);
  EXPECT_EQ(properties[2].type, 64);

  Temp_Dir empty;
  const auto built_in = Settings(empty.File("none.ini")).Read_Column_List(Column_List::Files);
  // The built-in types skip 1, so a column's type cannot be taken from its position.
  ASSERT_EQ(built_in.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(built_in[i].width, 150);
    EXPECT_EQ(built_in[i].type, std::vector<int>({0, 2, 3, 4})[i]);
  }
  EXPECT_TRUE(Settings(empty.File("none.ini")).Read_Column_List(Column_List::Quick_Info).empty());

  // Writing a shorter list deletes the keys of the items after it.
  s.Write_Column_List(Column_List::Files, {{120, 0}, {60, 2}, {70, 4}});
  const Settings again(path);
  EXPECT_EQ(again.Read_Column_List(Column_List::Files).size(), 3u);
  // The list written before had items 0 to 3. Had item 3 stayed in the file, the next read would
  // have run on into it and returned four columns.
  EXPECT_FALSE(again.Ini().Value_Exists("View.Columns", "View_Column_Type_3"));
  EXPECT_FALSE(again.Ini().Value_Exists("View.Columns", "View_Column_Width_3"));
  // The lists share one section, so the clean-up must remove keys of its own list only.
  EXPECT_EQ(again.Ini().Read_String("View.Columns", "QuickInfo_Column_Type_1"), "6");
}

TEST(Settings_Lists, History_Lists) {
  Temp_Dir dir;
  const std::string path = dir.File("h.ini");
  Settings s(path);
  History_Lists lists;
  for (int i = 0; i < 40; ++i) lists[0].push_back("name " + std::to_string(i));
  lists[6] = {"alt"};
  s.Save_History_Lists(lists);
  // Of the 40 names only items 0 to 29 are stored; with the single "alt" of list 6 that makes 31
  // keys.
  EXPECT_EQ(s.Ini().Read_Section_Keys("Search_Params").size(), 31u);
  EXPECT_FALSE(s.Ini().Value_Exists("Search_Params", "NameHistory_Item_30"));

  // A shorter list leaves the higher items in the file; an empty value is
  // skipped when loading.
  lists[0] = {"a", "", "c"};
  s.Save_History_Lists(lists);
  const auto loaded = Settings(path).Load_History_Lists();
  // Items 0 to 2 were overwritten with "a", "" and "c", while items 3 to 29 remain from the first
  // save. That makes 2 + 27 = 29 entries, and "name 3" moves up to index 2 because the empty item
  // leaves no gap.
  ASSERT_EQ(loaded[0].size(), 29u);
  EXPECT_EQ(loaded[0][0], "a");
  EXPECT_EQ(loaded[0][1], "c");
  EXPECT_EQ(loaded[0][2], "name 3");
  EXPECT_EQ(loaded[6], std::vector<std::string>{"alt"});

  // Set to false first, so that the true read after clearing is known to come from
  // Clear_Search_History.
  s.Set_Bool(Key::Search_Query, false);
  const std::string last = dir.File("last_search.tsy_sq");
  Write_All(last, "[x]\n");
  // Clearing covers the stored lists, the Search_Query setting and the saved search file whose
  // path is passed in.
  s.Clear_Search_History(last);
  EXPECT_FALSE(s.Ini().Section_Exists("Search_Params"));
  EXPECT_TRUE(s.Get_Bool(Key::Search_Query));
  EXPECT_FALSE(std::filesystem::exists(last));
}

TEST(Settings_Lists, Category_Colors) {
  Temp_Dir dir;
  const std::string path = dir.File("c.ini");
  Write_All(path, "[Colors]\nMusic files=0\nTexts=255\n");
  Settings s(path);
  auto colors = s.Load_Category_Colors();
  EXPECT_EQ(colors[0], 0x008000u);  // 0 keeps the built-in colour
  EXPECT_EQ(colors[5], 255u);
  // Category 7 has no line in the file and therefore gets its built-in colour.
  EXPECT_EQ(colors[7], 0x0000FFu);
  colors[1] = 0x123456;
  s.Save_Category_Colors(colors);
  // Whole lists are compared, so the seven colours that were not changed must survive the round
  // trip as well.
  EXPECT_EQ(Settings(path).Load_Category_Colors(), colors);
  // The file began with two lines. Saving writes the built-in colours too, so all eight are stored
  // from then on.
  EXPECT_EQ(Settings(path).Ini().Read_Section_Keys("Colors").size(), 8u);
}

TEST(Settings_Forms, Placement) {
  Temp_Dir dir;
  Settings s(dir.File("p.ini"));
  // The fields run top, left, width, height, maximized. The numbers all differ, so a swapped pair
  // would show.
  const Form_Placement current{10, 20, 300, 200, false};

  // Nothing stored: the current placement stays.
  const auto none = s.Restore_Form_Placement("Options", current, true);
  EXPECT_EQ(none.top, 10);
  EXPECT_EQ(none.width, 300);

  s.Save_Form_Placement("MainForm_CD", {5, 6, 1000, 700, true});
  // The name was saved as "MainForm_CD", so the lookup must ignore case.
  const auto max = s.Restore_Form_Placement("mainform_cd", current, true);
  EXPECT_TRUE(max.maximized);
  EXPECT_EQ(max.top, 10);  // stored bounds are not applied
  EXPECT_EQ(max.width, 300);

  s.Save_Form_Placement("Options", {50, 60, 640, 480, false});
  const auto resizable = s.Restore_Form_Placement("Options", current, true);
  EXPECT_EQ(resizable.top, 50);
  EXPECT_EQ(resizable.left, 60);
  EXPECT_EQ(resizable.width, 640);
  EXPECT_EQ(resizable.height, 480);
  const auto fixed = s.Restore_Form_Placement("Options", current, false);
  EXPECT_EQ(fixed.top, 50);
  EXPECT_EQ(fixed.width, 300);  // fixed-size dialogs keep their size
  EXPECT_EQ(fixed.height, 200);
}

// Writes fail (a read-only or full per-user folder).
class Failing_Writes : public platform::Posix_File_System {
 protected:
  // Fails as a refused write does, with -1 and errno set. Only this step is overridden; the other
  // operations stay those of Posix_File_System.
  ssize_t Write_Some(int, const char*, std::size_t) override {
    errno = EACCES;
    return -1;
  }
};

// The cases fix the order of choice: a path from the arguments, then the user's file, then a fresh
// copy of the program's file, then the program's file itself. An argument counts if its folder
// exists; own/my.ini is never created. "/i=" works only as the first argument, while "--ini" is
// also found after another one. With no file anywhere, the path still points into the user folder,
// and nothing counts as copied.
TEST(Settings_Location, Rules) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the temporary folder
    bool program_file;
    bool user_folder;
    bool user_file;
    bool writes_fail;
    const char* expected;  // relative to the temporary folder
    bool copied;
  } cases[] = {
      {"argument", {"/i=@/own/my.ini"}, true, true, true, false, "own/my.ini", false},
      {"long argument", {"--ini=@/own/my.ini"}, true, true, true, false, "own/my.ini", false},
      {"split argument",
       {"--yes", "--ini", "@/own/my.ini"},
       true,
       true,
       true,
       false,
       "own/my.ini",
       false},
      {"argument folder missing",
       {"/i=@/nowhere/my.ini"},
       true,
       false,
       false,
       false,
       "prog/tessary.ini",
       false},
      {"/i= not first",
       {"x", "/i=@/own/my.ini"},
       true,
       false,
       false,
       false,
       "prog/tessary.ini",
       false},
      {"first run copies", {}, true, true, false, false, "user/tessary.ini", true},
      {"user file wins", {}, true, true, true, false, "user/tessary.ini", false},
      {"no user folder", {}, true, false, false, false, "prog/tessary.ini", false},
      {"copy fails", {}, true, true, false, true, "prog/tessary.ini", false},
      {"no file anywhere", {}, false, true, false, false, "user/tessary.ini", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    std::filesystem::create_directories(dir.File("prog"));
    std::filesystem::create_directories(dir.File("own"));
    if (c.program_file) Write_All(dir.File("prog/tessary.ini"), "[Options]\nLoan_Max_Day=7\n");
    if (c.user_folder) std::filesystem::create_directories(dir.File("user"));
    if (c.user_file) Write_All(dir.File("user/tessary.ini"), "[Options]\nLoan_Max_Day=9\n");
    // The "@" can be filled in only once this case's folder exists, and the table is const, so the
    // arguments are copied first.
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      // path() has no trailing slash, so "@/own/my.ini" becomes a normal absolute path.
      if (const auto at = a.find('@'); at != std::string::npos) a.replace(at, 1, dir.path());
    }
    Failing_Writes failing;
    // When the copy cannot be written, the result must fall back to prog/tessary.ini, so that the
    // program still has its settings to read.
    platform::File_System& fs =
        c.writes_fail ? static_cast<platform::File_System&>(failing) : platform::Real_File_System();
    const auto where = Locate_Settings_File(args, dir.File("prog"), dir.File("user"), fs);
    EXPECT_EQ(where.path, dir.File(c.expected));
    EXPECT_EQ(where.copied_from_program_folder, c.copied);
    if (c.copied) {
      EXPECT_EQ(Settings(where.path).Get_Int(Key::Loan_Max_Day), 7);
      // The copy must match byte for byte, and the program folder's file must still be there.
      EXPECT_EQ(Read_All(dir.File("prog/tessary.ini")), Read_All(where.path));
    }
  }
}

}  // namespace
}  // namespace tessary::settings
