// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's rules and Build_Search_Params.

#include "core/search/search_params.h"

#include <gtest/gtest.h>

#include "core/base/date_time.h"
#include "core/settings/settings.h"
#include "support/test_support.h"

namespace tessary::search {
namespace {

using tessary::testing::Fake_Texts;
using tessary::testing::Scripted_Prompter;

class Build_Params_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Clear_Search_Panel(panel, settings, today, "All_Groups");
    // Gives the message a known text, so the date test can check what the user is shown and not
    // just the key.
    texts.texts["msg_Date_Max_CANT_by_Most_Min"] = "Wrong period!";
  }

  // A page with rows is the default here, because an empty one forces a new search whatever mode
  // the panel holds.
  std::optional<T_Search_Params> Build(bool page_is_empty = false) {
    return Build_Search_Params(panel, settings, page_is_empty, prompter, texts);
  }

  const Day_Ordinal today = Ordinal_From_Civil(2026, 6, 10);
  Search_Panel_State panel;
  Search_Panel_Settings settings;
  Scripted_Prompter prompter;
  Fake_Texts texts;
};

TEST_F(Build_Params_Test, Defaults_After_Clear) {
  const auto p = Build();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->Include_Files);
  EXPECT_FALSE(p->Include_Folders);
  EXPECT_FALSE(p->Include_Disks);
  // -1 stands for no size condition, which keeps it apart from a real condition of 0 bytes. For
  // dates and the location, 0 plays that part.
  EXPECT_EQ(p->File_Size, -1);
  EXPECT_EQ(p->Date_Min, 0);
  EXPECT_EQ(p->Date_Max, 0);
  EXPECT_EQ(p->Location_ID, 0);
  EXPECT_EQ(p->Search_Mode, kMode_New);
  EXPECT_TRUE(p->File_Name_Query);
  EXPECT_EQ(panel.scope.Kind, kScope_All);
  EXPECT_EQ(panel.scope.ID, -1);
  EXPECT_EQ(panel.scope.Name, "All_Groups");
  EXPECT_EQ(panel.size_unit, 1);
  EXPECT_EQ(panel.date_min, today);
}

TEST_F(Build_Params_Test, Include_Defaults_From_Settings) {
  struct Case {
    bool files, folders, disks;
    bool want_files, want_folders, want_disks;
  } cases[] = {
      {true, false, false, true, false, false},  {true, true, true, true, true, false},
      {false, true, true, false, true, false},   {false, false, true, false, false, true},
      {false, false, false, true, false, false},
  };
  for (const auto& c : cases) {
    // The first three values are files, folders and disks. Disks count only when they stand alone:
    // with all three on, disks are dropped, and with none on, files are switched on so that a
    // search has something to look for.
    settings = {c.files, c.folders, c.disks, false};
    Clear_Search_Panel(panel, settings, today, "All_Groups");
    EXPECT_EQ(panel.include_files, c.want_files);
    EXPECT_EQ(panel.include_folders, c.want_folders);
    EXPECT_EQ(panel.include_disks, c.want_disks);
  }
}

TEST_F(Build_Params_Test, Disks_Clear_Files_And_Folders_And_Their_Conditions) {
  Set_Include_Folders(panel, true);
  panel.storage_check = true;
  panel.size_check = true;
  Set_Specify_Date(panel, true);
  panel.date_min_check = true;
  // Disks exclude files and folders, and the conditions on size, storage text and dates go off
  // with them, so none can linger unseen in the built parameters.
  Set_Include_Disks(panel, true);
  EXPECT_FALSE(panel.include_files);
  EXPECT_FALSE(panel.include_folders);
  EXPECT_FALSE(panel.storage_check);
  EXPECT_FALSE(panel.size_check);
  EXPECT_FALSE(panel.specify_date);
  EXPECT_FALSE(panel.date_min_check);
  const auto p = Build();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->Include_Disks);
  EXPECT_FALSE(p->Include_Files);
  EXPECT_FALSE(p->Include_Folders);
  // Checking "Files" again leaves the disk search.
  Set_Include_Files(panel, true);
  EXPECT_FALSE(panel.include_disks);
  EXPECT_FALSE(Build()->Include_Disks);
}

TEST_F(Build_Params_Test, Folder_Switch_Off_For_File_Only_Conditions) {
  struct Case {
    bool category, along, alt, storage;
    bool folders;
  } cases[] = {
      {false, false, false, false, true}, {true, false, false, false, false},
      {true, true, false, false, true},   {false, true, true, false, false},
      {false, true, false, true, false},  {true, true, true, true, false},
  };
  for (const auto& c : cases) {
    // Cleared on each pass so that no box from the case before stays on.
    Clear_Search_Panel(panel, settings, today, "All_Groups");
    // This setting lifts only the bar set by a file category: {true, true, false, false} keeps
    // folders on. An alternative name or storage condition turns them off even with it.
    settings.search_folders_along_with_files = c.along;
    Set_Include_Folders(panel, true);
    panel.file_types[3] = c.category;
    panel.alt_name_check = c.alt;
    panel.storage_check = c.storage;
    EXPECT_EQ(Include_Folders_Enabled(panel, settings), c.folders);
    const auto p = Build();
    ASSERT_TRUE(p);
    // The built parameters have to agree with Include_Folders_Enabled, although the panel's own
    // folder box was checked in every case.
    EXPECT_EQ(p->Include_Folders, c.folders) << c.category << c.along << c.alt << c.storage;
    EXPECT_TRUE(p->Include_Files);
  }
}

TEST_F(Build_Params_Test, Property_Rows_Become_Conditions_While_Their_Box_Is_On) {
  panel.property_rows = {{"Date taken", 1, "2019"}, {"  ", 0, "no name"}, {"Camera", 0, "canon"}};
  std::string error;
  int bad = -1;
  ASSERT_TRUE(Property_Conditions_Of(panel, error, bad));
  // With the box off the result is an empty list, not a missing one; a missing result is kept for
  // a row that cannot be used.
  EXPECT_TRUE(Property_Conditions_Of(panel, error, bad)->empty());  // box off
  panel.property_check = true;
  const auto conditions = Property_Conditions_Of(panel, error, bad);
  ASSERT_TRUE(conditions);
  // The row whose name is only blanks is skipped, leaving two conditions out of three rows.
  ASSERT_EQ(conditions->size(), 2u);
  // The year "2019" becomes the start of a range, whose lower end is the first moment of 1 January
  // 2019.
  EXPECT_EQ((*conditions)[0].date_low, 20190101000000);
  EXPECT_EQ((*conditions)[1].text, "canon");
  // "<" of a text cannot be: the row is named.
  panel.property_rows.push_back({"Artist", 2, "Miles"});
  EXPECT_FALSE(Property_Conditions_Of(panel, error, bad));
  // The index counts panel rows, the blank one included, so the fourth row is 3 although only two
  // conditions come before it.
  EXPECT_EQ(bad, 3);
  EXPECT_FALSE(error.empty());
  // Conditions are on files only: folders are switched off with them, and
  // unchecking "Files" clears the box.
  panel.property_rows.pop_back();
  // The conditions are returned to the caller, and the test itself stores them in the panel before
  // it builds the parameters.
  panel.properties = *conditions;
  Set_Include_Folders(panel, true);
  EXPECT_FALSE(Include_Folders_Enabled(panel, settings));
  const auto p = Build();
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->Include_Folders);
  EXPECT_EQ(p->Properties.size(), 2u);
  Set_Include_Files(panel, false);
  EXPECT_FALSE(panel.property_check);
}

TEST_F(Build_Params_Test, Date_Window_And_Its_Validation) {
  Set_Specify_Date(panel, true);
  panel.date_min_check = true;
  panel.date_max_check = true;
  panel.date_min = today;
  panel.date_max = today;
  auto p = Build();
  // Equal bounds are valid and give a window of a single day.
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Date_Min, today);
  EXPECT_EQ(p->Date_Max, today);

  panel.date_max = today - 1;
  // A maximum one day before the minimum stops the build: the message is shown and no parameters
  // come back.
  EXPECT_FALSE(Build());
  ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"msg_Date_Max_CANT_by_Most_Min"});
  EXPECT_EQ(prompter.records[0].prompt.text, "Wrong period!");

  // Only one bound set: no validation, the other bound is 0.
  panel.date_max_check = false;
  // The maximum still lies before the minimum, but it is ignored while its box is off.
  p = Build();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Date_Max, 0);
  // "Specify date:" off: no bounds at all.
  Set_Specify_Date(panel, false);
  p = Build();
  EXPECT_EQ(p->Date_Min, 0);
}

TEST_F(Build_Params_Test, Size_Value_Times_Unit) {
  struct Case {
    bool check;
    std::int64_t value;
    int unit, condition;
    std::int64_t size;
  } cases[] = {
      {true, 1, 1, 1, 1024}, {true, 0, 0, 0, 0},  {true, 3, 2, 2, 3 << 20},
      {false, 5, 1, 0, -1},  {true, -4, 1, 0, 0}, {true, 99999999999, 2, 0, 99999999999LL << 20},
  };
  for (const auto& c : cases) {
    panel.size_check = c.check;
    panel.size_value = c.value;
    panel.size_unit = c.unit;
    panel.size_condition = c.condition;
    const auto p = Build();
    ASSERT_TRUE(p);
    // Each unit step multiplies by 1024: 3 at unit 2 gives 3145728. A negative value is raised to
    // 0, and an unchecked box gives -1. The largest entry, eleven nines at unit 2, is about
    // 1.05e17 and needs 64 bits.
    EXPECT_EQ(p->File_Size, c.size) << c.value << " unit " << c.unit;
    // The condition is compared only while the size box is on, as it carries no meaning without a
    // size.
    if (c.check) {
      EXPECT_EQ(p->File_Size_Condition, c.condition);
    }
  }
}

TEST_F(Build_Params_Test, Texts_Lower_Cased_Except_Specimen) {
  panel.file_name = "*.MP3";
  panel.disk_name = "Мой ДИСК";
  panel.disk_specimen = "AbC";
  panel.disk_code = "CODE-1";
  panel.disk_descript = "Holiday";
  panel.storage_check = true;
  panel.storage_fragment = "Hello";
  panel.alt_name_check = true;
  panel.alt_name_fragment = "ALT";
  const auto p = Build();
  ASSERT_TRUE(p);
  // The file name keeps its case here, as the specimen does; the other texts are lowered, Cyrillic
  // ones included.
  EXPECT_EQ(p->File_Name, "*.MP3");
  EXPECT_EQ(p->Disk_Name, "мой диск");
  EXPECT_EQ(p->Disk_Specimen, "AbC");
  EXPECT_EQ(p->Disk_Code, "code-1");
  EXPECT_EQ(p->Disk_Descript, "holiday");
  EXPECT_EQ(p->File_Storage_Text_Fragment, "hello");
  EXPECT_EQ(p->Alt_Name_Fragment, "alt");
  // Fragments are read only while their boxes are checked.
  panel.storage_check = false;
  panel.alt_name_check = false;
  // The texts are still in the panel, so the empty fragments come from the boxes alone.
  const auto q = Build();
  EXPECT_EQ(q->File_Storage_Text_Fragment, "");
  EXPECT_EQ(q->Alt_Name_Fragment, "");
  EXPECT_FALSE(q->File_Storage);
  EXPECT_FALSE(q->Alt_Name);
}

TEST_F(Build_Params_Test, Simple_Mode_Hides_Query_Specimen_Code_And_Mode) {
  panel.disk_specimen = "s1";
  panel.disk_code = "c1";
  panel.search_mode = kMode_Add;
  panel.simple_search_mode = true;
  auto p = Build();
  EXPECT_FALSE(p->File_Name_Query);
  EXPECT_EQ(p->Disk_Specimen, "");
  EXPECT_EQ(p->Disk_Code, "");
  EXPECT_EQ(p->Search_Mode, kMode_New);
  // Simple mode only hides these fields while building. The panel kept its values, so they take
  // effect again once it is off.
  panel.simple_search_mode = false;
  p = Build();
  EXPECT_TRUE(p->File_Name_Query);
  EXPECT_EQ(p->Disk_Specimen, "s1");
  EXPECT_EQ(p->Search_Mode, kMode_Add);
  // An empty result page always gives a new search.
  EXPECT_EQ(Build(true)->Search_Mode, kMode_New);
}

TEST_F(Build_Params_Test, Location_Categories_And_Name_Length) {
  panel.location_id = -5;
  // A negative location counts as none chosen and is passed on as 0.
  EXPECT_EQ(Build()->Location_ID, 0);
  panel.location_id = 7;
  EXPECT_EQ(Build()->Location_ID, 7);

  panel.file_types[0] = true;
  EXPECT_EQ(Build()->File_Types, settings::File_Categories()[0].extensions);
  Set_Include_Folders(panel, true);
  // Folders were checked just before, so the search still has something to include once files are
  // off.
  Set_Include_Files(panel, false);  // the categories are hidden with "Files"
  EXPECT_EQ(Build()->File_Types, "");

  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "ж";
  panel.file_name = long_name;
  // Each of these letters takes two bytes in UTF-8, so 200 letters are 400 bytes and the cut at
  // 300 bytes leaves 150 whole letters. The limit counts characters; a limit of 150 bytes would
  // leave just 75.
  EXPECT_EQ(Build()->File_Name, long_name.substr(0, 300));  // 150 characters
}

}  // namespace
}  // namespace tessary::search
