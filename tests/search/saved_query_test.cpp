// SPDX-License-Identifier: GPL-3.0-or-later
// Saved queries, the last-search file and the search histories.

#include "core/search/saved_query.h"

#include <gtest/gtest.h>

#include "core/base/date_time.h"
#include "core/platform/file_system.h"
#include "core/settings/ini_file.h"
#include "core/settings/settings.h"
#include "support/test_support.h"

namespace tessary::search {
namespace {

using tessary::testing::Fake_Texts;
using tessary::testing::Read_All;
using tessary::testing::Scripted_Prompter;
using tessary::testing::Temp_Dir;
using tessary::testing::Write_All;

// Each test starts from a cleared panel and works on real files in its own temporary folder. Save
// and Load fix the date pattern, settings and day, so a test names only the panel and the path.
class Saved_Query_Test : public ::testing::Test {
 protected:
  void SetUp() override { Clear_Search_Panel(panel, settings, today, "All_Groups"); }

  bool Save(const Search_Panel_State& p, const std::string& path) {
    return Save_Query(path, p, kShort_Date, fs, prompter, texts);
  }
  bool Load(Search_Panel_State& p, const std::string& path) {
    return Load_Query(path, p, settings, today, kShort_Date, fs);
  }

  static constexpr std::string_view kShort_Date = "dd.mm.yyyy";
  // A fixed day keeps the expected texts stable: it is the "10.06.2026" found in the saved file
  // and the fallback for dates that cannot be read.
  const Day_Ordinal today = Ordinal_From_Civil(2026, 6, 10);
  Temp_Dir dir;
  platform::File_System& fs = platform::Real_File_System();
  Search_Panel_Settings settings;
  Search_Panel_State panel;
  Scripted_Prompter prompter;
  Fake_Texts texts;
};

TEST_F(Saved_Query_Test, Round_Trip_Keeps_Every_Saved_Control) {
  // The texts here carry characters that an ini file could mangle: quotes and a semicolon, spaces
  // at both ends, Cyrillic letters, and an equals sign inside the disk code. Each must come back
  // unchanged.
  panel.file_name = "\"exact.txt\"; frag";
  panel.disk_name = " Летний диск ";
  panel.disk_specimen = "S-1";
  panel.disk_code = "C=7";
  panel.disk_descript = "holiday;photos";
  Set_Include_Folders(panel, true);
  panel.file_types[1] = true;
  panel.file_types[7] = true;
  Set_Specify_Date(panel, true);
  panel.date_min_check = true;
  // A leap day, so the date has to survive being written as text and parsed again.
  panel.date_min = Ordinal_From_Civil(2024, 2, 29);
  panel.date_max_check = true;
  panel.date_max = Ordinal_From_Civil(2026, 1, 5);
  panel.size_check = true;
  panel.size_condition = 2;
  // Larger than a 32-bit integer can hold, so a narrower type anywhere on the way would change it.
  panel.size_value = 12345678901;
  panel.size_unit = 2;
  panel.storage_check = true;
  panel.storage_fragment = "needle";
  panel.alt_name_check = true;
  panel.alt_name_fragment = "alt";
  const std::string path = dir.File("q.tsy_sq");
  ASSERT_TRUE(Save(panel, path));

  Search_Panel_State loaded;
  Clear_Search_Panel(loaded, settings, today, "All_Groups");
  // Scope, location and histories get values of their own before loading, so that a load which
  // reset them would show up at the end of the test.
  loaded.scope = TSelected{kScope_Disk, 42, "Disk 42"};
  loaded.location_id = 3;
  loaded.histories[0] = {"kept"};
  ASSERT_TRUE(Load(loaded, path));

  EXPECT_EQ(loaded.file_name, panel.file_name);
  EXPECT_EQ(loaded.disk_name, panel.disk_name);
  EXPECT_EQ(loaded.disk_specimen, panel.disk_specimen);
  EXPECT_EQ(loaded.disk_code, panel.disk_code);
  EXPECT_EQ(loaded.disk_descript, panel.disk_descript);
  EXPECT_EQ(loaded.include_files, panel.include_files);
  EXPECT_EQ(loaded.include_folders, panel.include_folders);
  EXPECT_FALSE(loaded.include_disks);
  EXPECT_EQ(loaded.file_types, panel.file_types);
  EXPECT_TRUE(loaded.specify_date);
  EXPECT_TRUE(loaded.date_min_check);
  EXPECT_EQ(loaded.date_min, panel.date_min);
  EXPECT_TRUE(loaded.date_max_check);
  EXPECT_EQ(loaded.date_max, panel.date_max);
  EXPECT_TRUE(loaded.size_check);
  EXPECT_EQ(loaded.size_condition, 2);
  EXPECT_EQ(loaded.size_value, 12345678901);
  EXPECT_EQ(loaded.size_unit, 2);
  EXPECT_TRUE(loaded.storage_check);
  EXPECT_EQ(loaded.storage_fragment, "needle");
  EXPECT_TRUE(loaded.alt_name_check);
  EXPECT_EQ(loaded.alt_name_fragment, "alt");
  // Not part of a query.
  EXPECT_EQ(loaded.scope.Kind, kScope_Disk);
  EXPECT_EQ(loaded.scope.ID, 42);
  EXPECT_EQ(loaded.location_id, 3);
  EXPECT_EQ(loaded.histories[0], std::vector<std::string>{"kept"});
}

TEST_F(Saved_Query_Test, File_Holds_The_Signature_And_The_Controls_In_Order) {
  const std::string path = dir.File("q.tsy_sq");
  ASSERT_TRUE(Save(panel, path));
  // Parsed with the plain ini reader instead of Load_Query, so the layout of the file is checked
  // independently of the code that loads it.
  const auto ini = settings::Ini_File::From_Bytes(Read_All(path));
  EXPECT_EQ(ini.Read_String("Header", "Sign"), kQuery_Signature);
  EXPECT_TRUE(kQuery_Signature.starts_with("Tessary Cataloguer Search Query"));
  const auto keys = ini.Read_Section_Keys("SQ");
  // The controls in order, then the property rows (none here but the box).
  ASSERT_EQ(keys.size(), kSaved_Controls.size() + 1);
  // The order matters as well as the presence of the keys, so a control added to kSaved_Controls
  // has to be written at the same position.
  for (std::size_t i = 0; i < kSaved_Controls.size(); ++i) EXPECT_EQ(keys[i], kSaved_Controls[i]);
  EXPECT_EQ(keys.back(), kProperty_Check_Key);
  // The test sets no date condition, yet the date is written, in the short date pattern that Save
  // passes on.
  EXPECT_EQ(ini.Read_String("SQ", "File_Date_Min"), "10.06.2026");
  EXPECT_EQ(ini.Read_String("SQ", "File_Size_Measure_Combo"), "1");
}

TEST_F(Saved_Query_Test, Disks_Read_First_Leaves_Files_And_Folders_Unchecked) {
  // This also unchecks files and folders in the panel being saved.
  Set_Include_Disks(panel, true);
  const std::string path = dir.File("disks.tsy_sq");
  ASSERT_TRUE(Save(panel, path));
  Search_Panel_State loaded;
  // Clearing with default settings checks "Files", so the load has to switch it off and must not
  // let the later keys undo the disk choice.
  Clear_Search_Panel(loaded, settings, today, "All_Groups");
  ASSERT_TRUE(Load(loaded, path));
  EXPECT_TRUE(loaded.include_disks);
  EXPECT_FALSE(loaded.include_files);
  EXPECT_FALSE(loaded.include_folders);
}

TEST_F(Saved_Query_Test, Other_Signature_Or_Missing_File_Changes_Nothing) {
  panel.file_name = "before";
  const std::string path = dir.File("other.tsy_sq");
  Write_All(path, "[Header]\nSign=Some Other Program\n[SQ]\nFileName_Combo=after\n");
  // Load reports a foreign signature only by returning false. The file does hold a FileName_Combo
  // of "after", so the text kept below shows that the signature is checked before the panel is
  // touched.
  EXPECT_FALSE(Load(panel, path));
  EXPECT_FALSE(Load(panel, dir.File("missing.tsy_sq")));
  EXPECT_EQ(panel.file_name, "before");
  EXPECT_TRUE(prompter.records.empty());
}

TEST_F(Saved_Query_Test, Unreadable_Values_Fall_Back_And_Missing_Ones_Stay_Cleared) {
  // Values other than the cleared ones are put in first; otherwise a load that left them alone
  // would pass the checks for an empty name and a zero size.
  panel.file_name = "old text";
  panel.size_value = 77;
  const std::string path = dir.File("bad.tsy_sq");
  Write_All(path, std::string("[Header]\nSign=") + std::string(kQuery_Signature) +
                      "\n[SQ]\n"
                      "Include_Files_CB=true\n"
                      "Include_Folders_CB=1\n"
                      "Specify_Date_CheckBox=1\n"
                      "File_Date_Min_Check=1\n"
                      "File_Date_Min=2026-01-05\n"  // another date format
                      "File_Date_Max_Check=1\n"
                      "File_Date_Max=31.02.2026\n"  // no such day
                      "File_Size_Check=1\n"
                      "File_Size_Condition_CB=abc\n"
                      "File_Size_E=12x\n"
                      "File_Size_Measure_Combo=7\n");
  ASSERT_TRUE(Load(panel, path));
  EXPECT_EQ(panel.file_name, "");  // missing: as "Clear" left it
  // Only the missing text falls back to its cleared state. "true" is no valid check mark and
  // counts as off, while the "1" given for folders counts as on.
  EXPECT_FALSE(panel.include_files);
  EXPECT_TRUE(panel.include_folders);
  // Both texts fail to parse, one for its format and one for a day that does not exist, and both
  // give today.
  EXPECT_EQ(panel.date_min, today);
  EXPECT_EQ(panel.date_max, today);
  EXPECT_EQ(panel.size_condition, 0);
  // "12x" is rejected as a whole; the leading 12 is not kept.
  EXPECT_EQ(panel.size_value, 0);
  // 7 is outside the list of units and becomes 0. A cleared panel has unit 1, so an unusable value
  // and a missing one end differently.
  EXPECT_EQ(panel.size_unit, 0);
}

TEST_F(Saved_Query_Test, Property_Rows_Round_Trip_After_The_Controls) {
  panel.file_name = "*.jpg";
  panel.property_check = true;
  // The value mixes a semicolon, quotes and an equals sign, all of which must survive the file.
  panel.property_rows = {{"Date taken", 1, "2019"}, {"Camera", 0, "Canon; \"EOS\" = 5D"},
                         {"", 2, "ignored"}, {"ISO", 4, "100..400"}};
  const std::string path = dir.File("props.tsy_sq");
  ASSERT_TRUE(Save(panel, path));
  Search_Panel_State loaded;
  Clear_Search_Panel(loaded, settings, today, "All_Groups");
  ASSERT_TRUE(Load(loaded, path));
  EXPECT_EQ(loaded.file_name, "*.jpg");
  EXPECT_TRUE(loaded.property_check);
  ASSERT_EQ(loaded.property_rows.size(), 3u);  // the row without a name is none
  EXPECT_EQ(loaded.property_rows[1].key, "Camera");
  EXPECT_EQ(loaded.property_rows[1].value, "Canon; \"EOS\" = 5D");
  // "ISO" was row 3 in the saved panel and is row 2 here, because the nameless row before it was
  // dropped and the rest moved up.
  EXPECT_EQ(loaded.property_rows[2].op, 4);

  // Saved again over it with one row: the other rows are gone from the file.
  loaded.property_rows.resize(1);
  // Saving must replace the section and not merge into it, or rows of the longer earlier list
  // would come back on the next load.
  ASSERT_TRUE(Save(loaded, path));
  const auto ini = settings::Ini_File::From_Bytes(Read_All(path));
  EXPECT_EQ(ini.Read_String("SQ", "Property_Key_0"), "Date taken");
  EXPECT_FALSE(ini.Value_Exists("SQ", "Property_Key_3"));
  Search_Panel_State again;
  // The panel was not cleared by the test: Load brings it to a usable state on its own.
  ASSERT_TRUE(Load(again, path));
  EXPECT_EQ(again.property_rows.size(), 1u);

  // A query written before property rows existed loads with none, and a
  // query of disks keeps none on.
  const std::string old_file = dir.File("old.tsy_sq");
  Write_All(old_file, std::string("[Header]\nSign=") + std::string(kQuery_Signature) +
                          "\n[SQ]\nFileName_Combo=old\nInclude_Files_CB=1\n");
  // At this point the panel still holds a row from the previous load, so the empty list below
  // shows that loading discards old rows even when the file names none.
  ASSERT_TRUE(Load(again, old_file));
  EXPECT_EQ(again.file_name, "old");
  EXPECT_FALSE(again.property_check);
  EXPECT_TRUE(again.property_rows.empty());
  // The property box was on in this panel; choosing disks turns it off before the query is saved.
  Set_Include_Disks(loaded, true);
  ASSERT_TRUE(Save(loaded, path));
  ASSERT_TRUE(Load(again, path));
  EXPECT_FALSE(again.property_check);
}

TEST_F(Saved_Query_Test, Write_Failure_Is_Reported) {
  // The parent folder does not exist, so the write fails. Save then returns false and shows one
  // warning, and the caller need not report the failure again.
  EXPECT_FALSE(Save(panel, dir.File("no such folder/q.tsy_sq")));
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"err_Cant_Write_On_Disk"});
  EXPECT_EQ(prompter.records[0].kind, "warning");
}

// The whole text has to fit the pattern: blanks around it are accepted, a trailing "x" is not.
// Two-digit years fall in two centuries, as 26 gives 2026 and 99 gives 1999.
TEST(Parse_Short_Date, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    int y, m, d;  // y = 0: not a date
  } cases[] = {
      {"10.06.2026", "dd.mm.yyyy", 2026, 6, 10},
      {"1.6.2026", "d.m.yyyy", 2026, 6, 1},
      {"2026-06-10", "yyyy-mm-dd", 2026, 6, 10},
      {"06/10/26", "mm/dd/yy", 2026, 6, 10},
      {"06/10/99", "mm/dd/yy", 1999, 6, 10},
      {"2026-06-10", "dd.mm.yyyy", 0, 0, 0},
      {"31.02.2026", "dd.mm.yyyy", 0, 0, 0},
      {"10.06.2026x", "dd.mm.yyyy", 0, 0, 0},
      {"", "dd.mm.yyyy", 0, 0, 0},
      {" 10.06.2026 ", "dd.mm.yyyy", 2026, 6, 10},
  };
  for (const auto& c : cases) {
    const auto got = Parse_Short_Date(c.text, c.pattern);
    if (c.y == 0) {
      EXPECT_FALSE(got) << c.text << " / " << c.pattern;
    } else {
      // Must be an ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(got) << c.text << " / " << c.pattern;
      EXPECT_EQ(*got, Ordinal_From_Civil(c.y, c.m, c.d)) << c.text;
    }
  }
}

TEST(Search_History, Remember_Moves_Or_Inserts_At_The_Top) {
  Search_Panel_State panel;
  // The lists go by position: 0 belongs to the file name, 1 to the disk name, 5 to the storage
  // fragment and 6 to the alternative name.
  panel.histories[0] = {"a", "b", "c"};
  panel.file_name = "c";
  panel.disk_name = "new";
  panel.alt_name_fragment = "";
  Remember_History(panel);
  // "c" was already in the list, so it moves to the top and no second copy appears.
  EXPECT_EQ(panel.histories[0], (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(panel.histories[1], std::vector<std::string>{"new"});
  // An empty text is not remembered, so the list gains no blank entry.
  EXPECT_TRUE(panel.histories[6].empty());
  EXPECT_EQ(panel.file_name, "c");
}

TEST(Search_History, Stored_Lists_Hold_30_Items_And_Erase_Clears_Them) {
  Temp_Dir dir;
  settings::Settings settings(dir.File("tessary.ini"));
  Search_Panel_State panel;
  for (int i = 0; i < 35; ++i) {
    panel.file_name = "mask" + std::to_string(i);
    panel.storage_fragment = "text" + std::to_string(i);
    Remember_History(panel);
  }
  // The list in memory is not cut; the limit of 30 applies only to what comes back from the stored
  // settings.
  EXPECT_EQ(panel.histories[0].size(), 35u);
  Store_Histories(settings, panel);

  Search_Panel_State reloaded;
  // A second Settings object on the same file shows that the lists really reached the disk.
  Load_Histories(settings::Settings(dir.File("tessary.ini")), reloaded);
  ASSERT_EQ(reloaded.histories[0].size(), 30u);
  EXPECT_EQ(reloaded.histories[0].front(), "mask34");
  // The newest 30 of the 35 stay: from mask34 down to mask5, since 34 - 29 = 5.
  EXPECT_EQ(reloaded.histories[0].back(), "mask5");
  EXPECT_EQ(reloaded.histories[5].size(), 30u);

  const std::string last = Last_Search_File(dir.path() + "/");
  Write_All(last, "[Header]\n");
  Fake_Texts texts;
  Scripted_Prompter prompter;
  prompter.answers = {Answer::No, Answer::Yes};
  // Answering No leaves the last-search file where it is; only the second call, answered Yes,
  // deletes it.
  EXPECT_FALSE(Erase_Search_History(settings, last, prompter, texts));
  EXPECT_TRUE(platform::Real_File_System().Exists(last));
  EXPECT_TRUE(Erase_Search_History(settings, last, prompter, texts));
  EXPECT_FALSE(platform::Real_File_System().Exists(last));
  ASSERT_EQ(prompter.records.size(), 2u);
  EXPECT_EQ(prompter.records[0].prompt.key, "msg_Confirm_Search_History_Delete");
  EXPECT_FALSE(prompter.records[0].prompt.default_yes);
  // The panel still holds the 30 items loaded earlier, so loading must overwrite its lists with
  // empty ones instead of skipping them.
  Load_Histories(settings, reloaded);
  for (const auto& list : reloaded.histories) EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tessary::search
