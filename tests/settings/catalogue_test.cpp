// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/ini_file.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "support/test_support.h"

namespace tessary::settings {
namespace {

using testing::Read_All;
using testing::Scripted_Prompter;
using testing::Temp_Dir;
using testing::Write_All;

// A small language file whose lines each stand for one rule: names in another case, an empty
// value, a key under the wrong section, and controls described in the common section, the form's
// section or both. "\\n" is a backslash and an "n" in the file, not a line break. Several tests
// below depend on the exact texts, so a change here shifts their expected values.
const char* const kGerman_Like =
    "[Info]\n"
    "Language=Testisch\n"
    "Author=Anna\n"
    "[cap]\n"
    "CAP_ERROR=Fehler!\n"
    "cap_Warning=\n"
    "cap_New_Disk_Descript=Disk %s \\nread %s\n"
    "msg_Nothing_Found=belongs to Msg, not Cap\n"
    "[Msg]\n"
    "msg_Nothing_Found=Nichts\\ngefunden\n"
    "[Columns]\n"
    "col_Size=Größe\n"
    "[CommonFile]\n"
    "Texts=Texte\n"
    "[Common.Controls]\n"
    "Ok_B.Caption=Gut\n"
    "Ok_B.Hint=Common hint\n"
    "Help_B.Hint=Common hint only\n"
    "[Options]\n"
    "Ok_B.Caption=Form caption\n"
    "Help_B.Caption=Hilfe\n"
    "Cancel_B.Hint=Only a hint\n"
    "Apply_B.Caption=Only a caption\n"
    "[Find_Params]\n"
    "File_Size_Condition_CB.Caption=höchstens\\nmindestens\n"
    "Search_Mode_Combo.Caption=no list here\n"
    "[Disks_Attr_Frame]\n"
    "Main_P.Caption=Eigenschaften\n";

TEST(Message_Catalogue, Built_In_Texts) {
  const Message_Catalogue texts;
  const Texts& as_texts = texts;
  EXPECT_EQ(as_texts.Text("cap_Error"), "Error!");
  EXPECT_EQ(as_texts.Text("cap_File_Without_Type"), "File \"%s\"");
  EXPECT_EQ(as_texts.Text("err_CANT_Delete_CD"), "Can't delete CD");
  EXPECT_EQ(as_texts.Text("loans_type_from"), "from");
  // An unknown key comes back as itself, so the caller gets something to show and not an empty
  // text.
  EXPECT_EQ(as_texts.Text("no_such_key"), "no_such_key");
  EXPECT_EQ(texts.Cap_Text(cap_Found_Count), "Found %d onject(s)");
  EXPECT_EQ(texts.Column_Text(col_Date), "Date");
  EXPECT_EQ(texts.Loans_Filter_Text(loans_All), "Loans all");
  EXPECT_EQ(texts.Loan_Type_Text(loans_type_to), "to");
  EXPECT_EQ(texts.Cap_Text(cap_Error | 0x80), "Error!");   // index & 0x7f
  EXPECT_EQ(texts.Column_Text(60), "");                    // past the end
  // Language_Text() gives only what the language file holds and does not fall back to the built-in
  // text, unlike Text().
  EXPECT_EQ(texts.Language_Text("Cap", "cap_Error"), "");  // no language file

  // Line breaks: expanded in Err and Msg, kept in Cap.
  EXPECT_EQ(texts.Err_Text(err_Wrong_CDInterface),
            "Current CD Interface is not installed or functional properly!\r\nDue this cause, "
            "CD-Audio information is not available for this disk.\r\nPlease, change the CD "
            "Interface parameter in Options dialog and than try again.");
  EXPECT_EQ(texts.Cap_Text(cap_New_Disk_Descript), "disk %s \\nloaded %s");
  // The 69 characters are the first two lines with their breaks: 49 + 2 + 16 + 2. The rest of the
  // message is left unchecked.
  EXPECT_EQ(texts.Err_Text(err_Diff_Base_Version).substr(0, 69),
            "Database is created in different program version!\r\nLoading aborted!\r\n");
  EXPECT_EQ(texts.Text("msg_Confirm_Cancel_Operation"),
            "Cancel this operation?\r\nClick [Yes] to cancel. Click [No] to continue.");
}

TEST(Message_Catalogue, Language_File_Overrides) {
  Message_Catalogue texts;
  texts.Use_Language_Bytes(kGerman_Like);
  struct Case {
    std::string key;
    std::string expected;
  } cases[] = {
      {"cap_Error", "Fehler!"},                         // section and key without regard to case
      {"cap_Warning", "Warning!"},                      // empty value: the built-in text
      {"cap_Info", "Information"},                      // missing key
      {"cap_New_Disk_Descript", "Disk %s \\nread %s"},  // Cap: not expanded
      {"msg_Nothing_Found", "Nichts\r\ngefunden"},      // from [Msg], not [Cap]
      {"col_Size", "Größe"},
      {"col_Name", "Name"},
  };
  // Text() finds the section from the key alone; the row for msg_Nothing_Found shows that the same
  // key under [cap] is not picked up.
  for (const auto& c : cases) EXPECT_EQ(texts.Text(c.key), c.expected) << c.key;
  // The raw value, with the backslash and "n" that Text() turned into a line break above.
  EXPECT_EQ(texts.Language_Text("Msg", "msg_Nothing_Found"), "Nichts\\ngefunden");
  EXPECT_EQ(texts.Frame_Caption_Text("Main_P", "Disk properties"), "Eigenschaften");
  // The frame's section has no Name_L, so the text passed as the second argument is returned.
  EXPECT_EQ(texts.Frame_Caption_Text("Name_L", "Name"), "Name");
  const auto names = texts.Common_File_Names(true);
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "Music files");
  // The file's key is the built-in category name, "Texts". It is the only category translated
  // here, so the others keep their English names, as the first one shows.
  EXPECT_EQ(names[5], "Texte");
  // With false the extensions follow the name after "="; only the name is translated, the
  // extensions stay.
  EXPECT_EQ(texts.Common_File_Names(false)[5], "Texte=.txt;.me;.bbs;.ion;.diz;.nfo");

  // Closing the file is enough to bring the built-in texts back; the catalogue need not be made
  // anew.
  texts.Close_Language_File();
  EXPECT_EQ(texts.Text("cap_Error"), "Error!");
}

TEST(Message_Catalogue, Find_Translation) {
  Message_Catalogue texts;
  EXPECT_TRUE(texts.Find_Translation("Options", "Ok_B").Empty());  // no language file
  texts.Use_Language_Bytes(kGerman_Like);
  struct Case {
    const char* component;
    const char* caption;
    const char* hint;
  } cases[] = {
      {"Ok_B", "Gut", "Common hint"},     // a common caption wins over the form's
      {"Help_B", "Hilfe", ""},            // common hint only: the form's texts replace it
      {"Cancel_B", "", "Only a hint"},    // hint only: caption comes back empty
      {"Apply_B", "Only a caption", ""},  // caption only: hint comes back empty
      {"Nothing_B", "", ""},
  };
  // Ok_B has a common caption, so both of its texts come from the common section and "Form
  // caption" is ignored. Help_B has only a common hint, so the form's entry replaces it whole: the
  // caption is "Hilfe" and the common hint is lost, not merged in.
  for (const auto& c : cases) {
    // The section is asked for in lower case although the file has "[Options]"; case does not
    // matter here either.
    const Translation t = texts.Find_Translation("options", c.component);
    EXPECT_EQ(t.caption, c.caption) << c.component;
    EXPECT_EQ(t.hint, c.hint) << c.component;
  }
}

TEST(Message_Catalogue, Combo_Items) {
  Message_Catalogue texts;
  const std::vector<std::string> built_in = {"at most <=", "=", "at least >="};
  EXPECT_EQ(texts.File_Size_Condition_Items(), built_in);
  texts.Use_Language_Bytes(kGerman_Like);
  // The file gives two words separated by a line break, yet the list has three entries: the words
  // belong to the first and last, the signs are added to them, and the middle entry is "=" alone.
  EXPECT_EQ(texts.File_Size_Condition_Items(),
            (std::vector<std::string>{"höchstens <=", "=", "mindestens >="}));
  // A caption without a line break is no list, and the caller gets nullopt, not a list of one
  // entry.
  EXPECT_FALSE(texts.Combo_Items("Find_Params", "Search_Mode_Combo").has_value());
  // Two breaks in a row leave an empty entry, so the positions of later entries do not shift.
  EXPECT_EQ(Split_Line_Breaks("a\\n\\nb"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Message_Catalogue, Open_From_Settings) {
  Temp_Dir dir;
  std::filesystem::create_directories(dir.File("prog/Lng"));
  Write_All(dir.File("prog/Lng/Testisch.lng"), kGerman_Like);
  Settings settings(dir.File("tessary.ini"));
  Message_Catalogue texts(dir.File("prog"));
  // With no file to open, the current language becomes English and the built-in texts serve.
  texts.Open_From_Settings(settings);  // defaults: "Russian.lng" is not there
  EXPECT_EQ(texts.Current_Language().Language, "English");
  EXPECT_EQ(texts.Cap_Text(cap_Error), "Error!");
  EXPECT_EQ(texts.Size_To_Str(1536), "1.50 KB");

  settings.Set_String(Key::Lng_File, "Testisch.lng");
  settings.Set_Bool(Key::FileSize_IECprefixes, true);
  // One call takes both the language file and the choice of size units from the settings; 1536 /
  // 1024 is 1.50 either way, only the unit's name changes.
  texts.Open_From_Settings(settings);
  EXPECT_EQ(texts.Cap_Text(cap_Error), "Fehler!");
  EXPECT_EQ(texts.Size_To_Str(1536), "1.50 KiB");
  EXPECT_EQ(texts.Language_File_Problem(), "");
}

TEST(Message_Catalogue, A_Language_File_That_Gives_No_Texts_Is_Named) {
  Temp_Dir dir;
  std::filesystem::create_directories(dir.File("prog/Lng"));
  Write_All(dir.File("prog/Lng/Testisch.lng"), kGerman_Like);
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one.
  Write_All(dir.File("prog/Lng/Picture.lng"), std::string("\x89PNG\r\n\x1a\n\0\0garbage", 18));
  std::filesystem::create_directories(dir.File("prog/Lng/Folder.lng"));  // exists, cannot be read as a file
  struct Case {
    const char* file;
    const char* problem;  // part of the text; "" for none
  } cases[] = {
      {"Testisch.lng", ""},
      {"Missing.lng", ""},  // not there: the built-in texts, without a word
      {"Picture.lng", "is no language file"},
      {"Folder.lng", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Settings settings(dir.File("tessary.ini"));
    // Each round names its own file, replacing the one that the round before set.
    settings.Set_String(Key::Lng_File, c.file);
    Message_Catalogue texts(dir.File("prog"));
    texts.Open_From_Settings(settings);
    const std::string problem = texts.Language_File_Problem();
    // An expected empty text must be compared whole: a search for "" succeeds in any string and
    // would let every problem pass.
    if (*c.problem == 0) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      // The message must name the file as the settings do, so that the user knows which choice to
      // change.
      EXPECT_NE(problem.find(c.file), std::string::npos) << problem;
    }
  }
}

TEST(Message_Format, Placeholders_Are_Filled_Safely) {
  struct Case {
    const char* pattern;
    std::initializer_list<std::string_view> args;
    const char* expected;
  } cases[] = {
      {"Move \"%s\" to group \"%s\"?", {"CD 1", "Music"}, "Move \"CD 1\" to group \"Music\"?"},
      {"disk: %d of %d", {"3", "7"}, "disk: 3 of 7"},
      {"100%% done, %5d left", {"4"}, "100% done, 4 left"},
      {"%s %s %n %x", {"only one"}, "only one  %n "},
      {"trailing %", {}, "trailing %"},
      {"%s", {"%s %d"}, "%s %d"},  // arguments are not formats
  };
  // Arguments are used in order and are texts even for "%d"; a width as in "%5d" is dropped. In
  // the fourth row "%s" takes the one argument, the second "%s" and "%x" find none and become
  // empty, and "%n" is left as it stands. A single "%" at the end stays too.
  for (const auto& c : cases) EXPECT_EQ(Format_Text(c.pattern, c.args), c.expected) << c.pattern;
}

// A larger unit starts only above its own size: 1024 is still "1024 bytes", 1025 is "1.00 KB".
// 1048575 is just short of a megabyte, and its two decimals round it to "1024.00 KB". The exact
// form adds the full count of bytes from 1024 on.
TEST(Size_Texts, Decimal_And_Iec_Units) {
  constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
  struct Case {
    std::int64_t bytes;
    const char* str;
    const char* exact;
    const char* kb;
    const char* mb;
    const char* iec;
  } cases[] = {
      {0, "0 bytes", "0 bytes", "0 KB", "0 MB", "0 bytes"},
      {1, "1 bytes", "1 bytes", "1 KB", "0 MB", "1 bytes"},
      {1023, "1023 bytes", "1023 bytes", "1 KB", "0 MB", "1023 bytes"},
      {1024, "1024 bytes", "1024 bytes (1,024 B)", "1 KB", "0 MB", "1024 bytes"},
      {1025, "1.00 KB", "1.00 KB (1,025 B)", "1 KB", "0 MB", "1.00 KiB"},
      {1536, "1.50 KB", "1.50 KB (1,536 B)", "1 KB", "0 MB", "1.50 KiB"},
      {1048575, "1024.00 KB", "1024.00 KB (1,048,575 B)", "1,023 KB", "0 MB", "1024.00 KiB"},
      {1048577, "1.00 MB", "1.00 MB (1,048,577 B)", "1,024 KB", "1 MB", "1.00 MiB"},
      {10 * kGiB, "10.00 GB", "10.00 GB (10,737,418,240 B)", "10,485,760 KB", "10240 MB",
       "10.00 GiB"},
      {3 * 1024 * kGiB, "3.00 TB", "3.00 TB (3,298,534,883,328 B)", "3,221,225,472 KB",
       "3145728 MB", "3.00 TiB"},
  };
  // Both sets of units divide by 1024; they differ only in the names, KB against KiB.
  const Size_Units decimal = Size_Units_For(false);
  const Size_Units iec = Size_Units_For(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Size_To_Str(c.bytes, decimal), c.str);
    EXPECT_EQ(Size_To_Str_Exact(c.bytes, decimal), c.exact);
    // Whole kilobytes are rounded down, so 1048575 gives 1,023, but anything above zero shows at
    // least 1: a single byte is "1 KB".
    EXPECT_EQ(Size_To_KB_Str(c.bytes, decimal), c.kb);
    // Whole megabytes are rounded down without such a minimum, so 1048575 bytes are "0 MB", and
    // the digits are not grouped.
    EXPECT_EQ(Size_To_MB_Str(c.bytes, decimal), c.mb);
    EXPECT_EQ(Size_To_Str(c.bytes, iec), c.iec);
  }
  EXPECT_EQ(Size_To_KB_Str(2048, iec), "2 KiB");
  EXPECT_EQ(Size_To_MB_Str(10 * kGiB, iec), "10240 MiB");

  Message_Catalogue texts;
  EXPECT_EQ(texts.Size_To_Str(1536), "1.50 KB");
  // The first separator is for decimals, the second for groups of three: "1,50" and "1.536" below.
  texts.Set_Separators(',', '.');
  texts.Set_Size_Units(true);
  EXPECT_EQ(texts.Size_To_Str_Exact(1536), "1,50 KiB (1.536 B)");
  EXPECT_EQ(Float_To_Str_Or_Empty(0.0), "");
  EXPECT_EQ(Float_To_Str_Or_Empty(2.5, ','), "2,5");
  // The sign is not counted as a digit when the groups are formed.
  EXPECT_EQ(Int64_To_Grouped_Str(-1234567), "-1,234,567");
}

TEST(Date_Texts, Formats) {
  // Month 3, day 7, hour 9 and minute 5 are all different and have one digit, so a mixed-up field
  // or a wrong leading zero shows.
  const Stamp stamp = Stamp_From_Civil({2026, 3, 7, 9, 5, 42, 0});
  EXPECT_EQ(DateTime_To_Str(stamp, Date_Format{}), "2026-03-07 09:05");
  // "mm" is the month in the date part, 03, and the minutes in the time part, 05.
  EXPECT_EQ(DateTime_To_Str(stamp, Date_Format{"dd.mm.yyyy", "hh:mm"}), "07.03.2026 09:05");
  // Single letters drop the leading zero, "yy" keeps two digits of the year, and "nn" stands for
  // the minutes in a pattern that also holds the month.
  EXPECT_EQ(Format_Date(stamp, "d/m/yy h:nn:ss"), "7/3/26 9:05:42");
  EXPECT_EQ(Date_Stamp_Str(stamp), "2026_03_07");
}

// The one reader of "YYYY-MM-DD" that the command line's options use.
TEST(Date_Texts, Iso_Days_Read_Back_And_Malformed_Ones_Are_Refused) {
  EXPECT_EQ(Parse_Ordinal_Iso("2026-03-07"), Ordinal_From_Civil(2026, 3, 7));
  EXPECT_EQ(Format_Ordinal_Iso(*Parse_Ordinal_Iso("2024-02-29")), "2024-02-29");
  EXPECT_EQ(Parse_Ordinal_Iso("0001-01-01"), Ordinal_From_Civil(1, 1, 1));
  // The second argument is the first year accepted: the last day of 1899 is refused, the first of
  // 1900 is not.
  EXPECT_EQ(Parse_Ordinal_Iso("1899-12-31", 1900), std::nullopt);
  EXPECT_EQ(Parse_Ordinal_Iso("1900-01-01", 1900), Ordinal_From_Civil(1900, 1, 1));
  // The form is fixed at ten characters with dashes in their places and digits elsewhere.
  // "+026-03-07" and "20260307xx" have the right length but not the right characters; "2026-02-30"
  // has the right form but is no day of the calendar.
  for (const char* bad : {"", "2026-3-07", "2026-03-7", "2026/03/07", "2026-02-30", "2026-13-01",
                          "0000-01-01", "2026-03-07 ", "+026-03-07", "2026-0a-07", "20260307xx"}) {
    EXPECT_EQ(Parse_Ordinal_Iso(bad), std::nullopt) << bad;
  }
}

TEST(Error_Log, Line_Format_And_Message) {
  Temp_Dir dir;
  const std::string log = dir.File("state/tessary/tessary_log.txt");
  platform::Fixed_Clock clock(Stamp_From_Civil({2026, 12, 15, 6, 30, 0, 0}));
  Message_Catalogue texts;
  Scripted_Prompter prompter;

  // The line that is written is also returned. An empty source still leaves its brackets, so the
  // lines keep one form.
  EXPECT_EQ(Log_Error("Disk full", "", texts, prompter, clock, log),
            "2026-12-15 06:30 [] Disk full");
  // One minute on: the second line must carry 06:31, which shows that the clock is read anew for
  // each error.
  clock.Advance_Ms(60'000);
  EXPECT_EQ(Log_Error("Bad value", "Options", texts, prompter, clock, log),
            "2026-12-15 06:31 [Options] Bad value");
  // The second error is added behind the first. Lines in the file end in "\n", while the text
  // shown to the user breaks with "\r\n".
  EXPECT_EQ(Read_All(log), "2026-12-15 06:30 [] Disk full\n2026-12-15 06:31 [Options] Bad value\n");
  ASSERT_EQ(prompter.records.size(), 2u);
  EXPECT_EQ(prompter.records[0].kind, "error");
  EXPECT_EQ(prompter.records[0].prompt.caption, "Error!");
  EXPECT_EQ(prompter.records[0].prompt.text,
            "2026-12-15 06:30 [] Disk full\r\n\r\nTessary writes error message to the log "
            "file.\r\n\r\n" +
                log);

  // A log that cannot be written: the error is still shown, saying so.
  Write_All(dir.File("blocker"), "a file where a folder should be");
  Scripted_Prompter second;
  // The log's folder would have to be where a plain file is, so it cannot be created, whatever
  // rights the test runs with.
  Log_Error("Oops", "", texts, second, clock, dir.File("blocker/tessary_log.txt"));
  ASSERT_EQ(second.records.size(), 1u);
  EXPECT_NE(second.records[0].prompt.text.find("could not be written"), std::string::npos);
}

// Each test gets a fresh program folder with two usable language files, Testisch.lng and
// Alpha.LNG. The other three each break one rule: no "Language" key, an empty one, or the wrong
// extension.
class Language_Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.File("prog/Lng"));
    Write_All(dir.File("prog/Lng/Testisch.lng"), kGerman_Like);
    // The extension in capitals must count as well.
    Write_All(dir.File("prog/Lng/Alpha.LNG"), "[Info]\nLanguage=Alpha\n");
    Write_All(dir.File("prog/Lng/NoName.lng"), "[Info]\nAuthor=Nobody\n[Cap]\ncap_Error=x\n");
    Write_All(dir.File("prog/Lng/Empty.lng"), "[Info]\nLanguage=\n");
    Write_All(dir.File("prog/Lng/readme.txt"), "[Info]\nLanguage=Text\n");
  }
  std::string Program() const { return dir.File("prog"); }
  Temp_Dir dir;
};

TEST_F(Language_Folder, Scan_Lists_Only_Language_Files) {
  Message_Catalogue texts(Program());
  const auto& files = texts.Scan_Language_Files();
  // Two of the five files are listed. Alpha comes before Testisch although it was written later;
  // Switch_Language relies on this order when it takes entry 1.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].File_Name, "Alpha.LNG");
  EXPECT_EQ(files[0].Language, "Alpha");
  EXPECT_EQ(files[1].File_Name, "Testisch.lng");
  EXPECT_EQ(files[1].Author, "Anna");

  TInterface_File_Rec rec;
  // The file has texts of its own, but without a "Language" entry it cannot be offered.
  EXPECT_FALSE(texts.Read_Language_File_Info("NoName.lng", rec));
  EXPECT_FALSE(texts.Read_Language_File_Info("Missing.lng", rec));
  // A file outside the "Lng" folder is named by its full path.
  Write_All(dir.File("Other.lng"), "[Info]\nLanguage=Other\n");
  ASSERT_TRUE(texts.Read_Language_File_Info(dir.File("Other.lng"), rec));
  // The record keeps the full path, while files found by the scan keep their bare names.
  EXPECT_EQ(rec.File_Name, dir.File("Other.lng"));
}

TEST_F(Language_Folder, Open_By_Bare_Name_And_Missing_File) {
  Message_Catalogue texts(Program());
  // This only notes the choice; the texts change with Open_Language_File().
  texts.Set_Current_Language({"Testisch.lng", "Testisch", ""});
  texts.Open_Language_File();
  EXPECT_EQ(texts.Cap_Text(cap_Error), "Fehler!");

  // The default setting names a file that is not shipped: English texts.
  texts.Set_Current_Language({"Russian.lng", "English", ""});
  texts.Open_Language_File();
  // The file counts as open although it does not exist, so this must not be read as proof that
  // there are translated texts. Only an empty name, as below, leaves no file open.
  EXPECT_TRUE(texts.Language_File_Open());
  EXPECT_EQ(texts.Cap_Text(cap_Error), "Error!");

  texts.Set_Current_Language({"", "English", ""});
  texts.Open_Language_File();
  EXPECT_FALSE(texts.Language_File_Open());
}

TEST_F(Language_Folder, Switch_Language) {
  Message_Catalogue texts(Program());
  Settings settings(dir.File("tessary.ini"));
  texts.Scan_Language_Files();
  // A copy, so the record stays valid whatever the catalogue later does with its list.
  const TInterface_File_Rec target = texts.Language_Files()[1];

  // No: nothing changes, nothing is written.
  Scripted_Prompter no;
  no.answers = {Answer::No};
  EXPECT_FALSE(texts.Switch_Language(target, no, settings));
  ASSERT_EQ(no.records.size(), 1u);
  EXPECT_EQ(no.records[0].prompt.caption, "Confirm required!");
  EXPECT_EQ(no.records[0].prompt.text,
            "Switch interface language to \"Testisch\"\r\n(translated by Anna)?");
  EXPECT_TRUE(no.records[0].prompt.default_yes);
  EXPECT_FALSE(texts.Language_File_Open());
  // Reading the settings creates no file; it appears only once a choice is stored.
  EXPECT_FALSE(std::filesystem::exists(dir.File("tessary.ini")));

  // Yes: the file is opened, the interface translated, the choice stored and
  // the notice shown in the new language.
  Scripted_Prompter yes;
  int translated = 0;
  // The callback runs once, after the new texts are loaded and before the call returns, so an
  // interface that translates itself in it already reads the new language.
  EXPECT_TRUE(texts.Switch_Language(target, yes, settings, [&] {
    ++translated;
    EXPECT_EQ(texts.Cap_Text(cap_Error), "Fehler!");
  }));
  EXPECT_EQ(translated, 1);
  EXPECT_EQ(texts.Current_Language().Language, "Testisch");
  // A new Settings object reads the file again, which shows that the choice reached the disk and
  // not only the object passed in.
  EXPECT_EQ(Settings(dir.File("tessary.ini")).Get_String(Key::Lng_File), "Testisch.lng");
  EXPECT_EQ(Settings(dir.File("tessary.ini")).Get_String(Key::Language), "Testisch");
  ASSERT_EQ(yes.records.size(), 2u);
  EXPECT_EQ(yes.records[1].kind, "info");
  EXPECT_EQ(yes.records[1].prompt.text,
            "The interface language \"Testisch\" is loaded successfully");

  // A file without "Info"/"Language" is refused.
  Scripted_Prompter bad;
  // The question comes first and the file is read only after it, hence two records: the question
  // and the error. The language in use before stays loaded.
  EXPECT_FALSE(texts.Switch_Language({"NoName.lng", "NoName", ""}, bad, settings));
  ASSERT_EQ(bad.records.size(), 2u);
  EXPECT_EQ(bad.records[1].prompt.text, "Can't read language file!");
  EXPECT_EQ(texts.Current_Language().Language, "Testisch");
  EXPECT_EQ(texts.Cap_Text(cap_Error), "Fehler!");
}

TEST_F(Language_Folder, Help_File_Choice) {
  Message_Catalogue texts(Program());
  texts.Set_Current_Language({"Testisch.lng", "Testisch", ""});
  // There is no translated help file yet, so the general one is named. It does not exist here
  // either: its path is returned without a look at the disk.
  EXPECT_EQ(texts.Help_File(true), dir.File("prog/Tessary.chm"));
  Write_All(dir.File("prog/Lng/Tessary_Testisch.chm"), "");
  EXPECT_EQ(texts.Help_File(true), dir.File("prog/Lng/Tessary_Testisch.chm"));
  // With false the general help file is chosen even though the translated one is there.
  EXPECT_EQ(texts.Help_File(false), dir.File("prog/Tessary.chm"));
}

// The placeholders of a text, in order ("%s", "%d").
std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex kPlaceholder("%[-+ #0-9.]*[sd]");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it) {
    out.push_back(it->str());
  }
  // Left in the order found: Format_Text() fills "%s" and "%d" by position, so a translation that
  // swaps them would put the values in the wrong places.
  return out;
}

TEST(Shipped_Language_Files, English_Template_Lists_Every_Key_With_Its_Default) {
  const std::string path = std::string(TESSARY_SOURCE_DIR) + "/data/Lng/English.lng";
  const Ini_File file = Ini_File::Open_Language_File(path);
  EXPECT_EQ(file.Source_Code_Page(), 0);
  EXPECT_EQ(file.Read_String("Info", "Language"), "English");
  for (int s = 0; s < kMessage_Section_Count; ++s) {
    const auto section = static_cast<Message_Section>(s);
    const std::string name(Message_Section_Name(section));
    // Every row is looked up below, so with equal counts the file can hold no key that the table
    // lacks.
    EXPECT_EQ(file.Read_Section_Keys(name).size(), Message_Rows(section).size()) << name;
    for (const auto& row : Message_Rows(section)) {
      // Presence is checked apart from the value, and the test stops at the first missing key.
      ASSERT_TRUE(file.Value_Exists(name, row.Key)) << row.Key;
      std::string from_file = file.Read_String(name, row.Key);
      std::string built_in(row.Default_Text);
      // Both sides are expanded, so it does not matter whether a line break is written as "\\n" or
      // stands there already.
      Expand_Line_Breaks(from_file);
      Expand_Line_Breaks(built_in);
      EXPECT_EQ(from_file, built_in) << row.Key;
    }
  }
  for (const auto& category : File_Categories()) {
    // The category's name is both the key and the English text.
    EXPECT_EQ(file.Read_String("CommonFile", category.name), category.name);
  }
}

// Beyond the message table: every text of the English file (the windows'
// captions and the texts kept in sections of their own) has a German one
// with the same placeholders ("%s", "%d", "%1" ...).
TEST(Shipped_Language_Files, German_Translates_Every_Text_Of_The_English_File) {
  const std::string folder = std::string(TESSARY_SOURCE_DIR) + "/data/Lng/";
  const Ini_File english = Ini_File::Open_Language_File(folder + "English.lng");
  const Ini_File german = Ini_File::Open_Language_File(folder + "German.lng");
  // Takes in both kinds of placeholder: "%s" and "%d" with flags, width and precision, and the
  // numbered "%1" to "%9".
  static const std::regex kPlaceholder("%[-+ #0]*[0-9]*(\\.[0-9]*)?[sd]|%[1-9]");
  auto placeholders = [](const std::string& text) {
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
         it != std::sregex_iterator(); ++it) {
      out.push_back(it->str());
    }
    // Sorted, so this test checks only that none is lost or added. The order of the message
    // table's placeholders is checked in the next test.
    std::sort(out.begin(), out.end());
    return out;
  };
  int texts = 0;
  for (const std::string& section : english.Read_Sections()) {
    // This section describes the file itself, such as its language, and differs between languages
    // by nature.
    if (section == "Info") continue;
    for (const auto& [key, value] : english.Read_Section_Values(section)) {
      // An empty English text has nothing to translate and does not count towards the total.
      if (value.empty()) continue;
      ++texts;
      const std::string translated = german.Read_String(section, key);
      EXPECT_FALSE(translated.empty()) << "[" << section << "] " << key;
      EXPECT_EQ(placeholders(translated), placeholders(value)) << "[" << section << "] " << key;
    }
  }
  // If the English file could not be read, the loops would run over nothing and pass; the minimum
  // count rules that out.
  EXPECT_GT(texts, 700);
}

TEST(Shipped_Language_Files, German_Translates_Every_Message_Keeping_Placeholders) {
  Temp_Dir dir;
  Message_Catalogue texts(std::string(TESSARY_SOURCE_DIR) + "/data");
  const auto& files = texts.Scan_Language_Files();
  const auto german = std::find_if(files.begin(), files.end(),
                                   [](const auto& f) { return f.File_Name == "German.lng"; });
  // The iterator is used right below, so the test must stop here if the scan did not find the
  // file.
  ASSERT_NE(german, files.end());
  EXPECT_EQ(german->Language, "Deutsch");
  texts.Set_Current_Language(*german);
  texts.Open_Language_File();
  const Message_Catalogue english;
  for (int s = 0; s < kMessage_Section_Count; ++s) {
    const auto section = static_cast<Message_Section>(s);
    for (const auto& row : Message_Rows(section)) {
      const std::string name(Message_Section_Name(section));
      // Asked from the file directly, because Text() would hide a missing translation behind the
      // built-in text.
      const std::string translated = texts.Language_Text(name, row.Key);
      EXPECT_TRUE(Is_Valid_Utf8(translated)) << row.Key;
      // Errors and messages must be translated. In the other sections a text may be empty; the
      // default then stands in for it below and is compared with itself.
      if (section == Message_Section::Err || section == Message_Section::Msg) {
        EXPECT_FALSE(translated.empty()) << row.Key;
      }
      EXPECT_EQ(Placeholders(translated.empty() ? std::string(row.Default_Text) : translated),
                Placeholders(std::string(row.Default_Text)))
          << row.Key;
    }
  }
  // The last lines read a few texts the way the program does, through the message, form and
  // category lookups.
  EXPECT_EQ(texts.Err_Text(err_Need_CD_Path), "Pfad zur CD erforderlich!");
  EXPECT_EQ(texts.Find_Translation("MainForm_CD", "Add_Disk_A").caption, "Datenträger hinzufügen");
  EXPECT_EQ(texts.Find_Translation("Add_Disk", "Cancel_B").caption, "Abbrechen");
  EXPECT_EQ(texts.Common_File_Names(true)[0], "Musikdateien");
}

}  // namespace
}  // namespace tessary::settings
