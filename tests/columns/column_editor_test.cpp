// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/column_editor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessary::columns {
namespace {

// Drives Column_Set_Editor, which keeps a page of check boxes for each of three column sets: view,
// search and quick info. The tests build an editor from stored sets, change boxes through
// Set_Checked and Toggle_Group, and read the state back through Checked, the count text or Result,
// which turns the boxes into sets again. The pages differ in their rules: some view boxes cannot
// be changed, the search page falls back to the name when emptied, and quick info may stay empty.
// Checked_Types and Items_Of flatten both forms into plain vectors, so one comparison covers a
// whole page.
std::vector<int> Checked_Types(const Column_Set_Editor& editor, Column_Page page) {
  std::vector<int> types;
  for (int type = 0; type < kColumn_Type_Count; ++type)
    if (editor.Checked(page, type)) types.push_back(type);
  return types;
}

// Pairs are (width, type), the same order as in the initialisers of Sample_Sets, and the order of
// the set is kept so that tests can check it.
std::vector<std::pair<int, int>> Items_Of(const Column_Set& set) {
  std::vector<std::pair<int, int>> items;
  for (const auto& item : set) items.emplace_back(item.width, item.type);
  return items;
}

// The widths differ from the 100 that a newly checked view or search column gets, except for type
// 3, so a lost width shows up in Result.
Column_Sets Sample_Sets() {
  Column_Sets sets;
  sets.view = {{200, 0}, {90, 2}, {100, 3}, {110, 4}, {70, 34}};
  sets.search = {{300, 0}, {250, 1}, {60, 9}};
  sets.quick_info = {{0, 5}};
  return sets;
}

TEST(Column_Editor, View_Page_Fixes_The_List_Columns) {
  // A stored view set that lacks size and holds the result list's path.
  Column_Sets sets = Sample_Sets();
  sets.view = {{200, 0}, {80, 1}, {100, 3}, {110, 4}};
  Column_Set_Editor editor(sets);
  EXPECT_EQ(Checked_Types(editor, Column_Page::View), (std::vector<int>{0, 2, 3, 4}));
  // Types 0, 2, 3 and 4 are fixed as checked, 1 and 33 as unchecked. Each attempt asks for the
  // opposite of the current state, so a false return means a real change was refused.
  for (int type : {0, 1, 2, 3, 4, 33}) {
    EXPECT_FALSE(editor.Can_Change(Column_Page::View, type)) << type;
    EXPECT_FALSE(
        editor.Set_Checked(Column_Page::View, type, !editor.Checked(Column_Page::View, type)));
    EXPECT_TRUE(editor.Can_Change(Column_Page::Search, type)) << type;
  }
  EXPECT_EQ(Checked_Types(editor, Column_Page::View), (std::vector<int>{0, 2, 3, 4}));
  EXPECT_TRUE(editor.Set_Checked(Column_Page::View, 32, true));
  EXPECT_TRUE(editor.Checked(Column_Page::View, 32));
  // Types run from 0 to kColumn_Type_Count - 1, so this tries the first value above the range and
  // the next line the first below it.
  EXPECT_FALSE(editor.Can_Change(Column_Page::View, kColumn_Type_Count));
  EXPECT_FALSE(editor.Set_Checked(Column_Page::View, -1, true));
}

TEST(Column_Editor, Group_Buttons_Check_All_Or_Clear_All) {
  Column_Set_Editor editor(Sample_Sets());
  // "Mp3 tags": first type unchecked -> all checked; again -> all cleared.
  editor.Toggle_Group(Column_Page::View, Column_Group::Mp3_Tags);
  for (int type = 10; type <= 21; ++type) EXPECT_TRUE(editor.Checked(Column_Page::View, type));
  editor.Toggle_Group(Column_Page::View, Column_Group::Mp3_Tags);
  for (int type = 10; type <= 21; ++type) EXPECT_FALSE(editor.Checked(Column_Page::View, type));

  // The first type decides: checked first type clears the others too.
  editor.Set_Checked(Column_Page::View, 22, true);
  editor.Toggle_Group(Column_Page::View, Column_Group::Exe_Params);
  for (int type = 22; type <= 31; ++type) EXPECT_FALSE(editor.Checked(Column_Page::View, type));
  // Unchecked first type checks all, also those checked already.
  editor.Set_Checked(Column_Page::View, 36, true);
  editor.Toggle_Group(Column_Page::View, Column_Group::Disk_Params);
  // The five sample columns plus the seven of the group (5 to 9, 35 and 36) make 12. Type 34 is
  // not in the group and was checked from the start.
  EXPECT_EQ(Checked_Types(editor, Column_Page::View),
            (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 34, 35, 36}));
  EXPECT_EQ(editor.Count_Text(Column_Page::View), "12/65");

  // Pages are independent.
  EXPECT_EQ(Checked_Types(editor, Column_Page::Search), (std::vector<int>{0, 1, 9}));
  EXPECT_EQ(editor.Count_Text(Column_Page::Search), "3/65");
}

TEST(Column_Editor, Search_Page_Keeps_The_Name_When_Everything_Is_Cleared) {
  Column_Set_Editor editor(Sample_Sets());
  editor.Set_Checked(Column_Page::Search, 0, false);
  editor.Set_Checked(Column_Page::Search, 1, false);
  // The name can be unchecked as long as another column remains; it returns only when the last box
  // is cleared.
  EXPECT_EQ(Checked_Types(editor, Column_Page::Search), (std::vector<int>{9}));
  editor.Set_Checked(Column_Page::Search, 9, false);
  EXPECT_EQ(Checked_Types(editor, Column_Page::Search), (std::vector<int>{0}));
  // Clearing the name itself as the last one brings it back.
  editor.Set_Checked(Column_Page::Search, 0, false);
  EXPECT_EQ(Checked_Types(editor, Column_Page::Search), (std::vector<int>{0}));
  // A group button that clears the last boxes does the same.
  Column_Sets sets = Sample_Sets();
  sets.search = {{100, 5}, {100, 6}};
  Column_Set_Editor by_group(sets);
  // Type 5 comes first in the group and is checked, so the button clears the group. That takes
  // away both columns of the set, and the name comes back.
  by_group.Toggle_Group(Column_Page::Search, Column_Group::Disk_Params);
  EXPECT_EQ(Checked_Types(by_group, Column_Page::Search), (std::vector<int>{0}));
  // The quick-info page may be empty.
  Column_Set_Editor quick(Sample_Sets());
  quick.Set_Checked(Column_Page::Quick_Info, 5, false);
  EXPECT_EQ(quick.Checked_Count(Column_Page::Quick_Info), 0);
}

TEST(Column_Editor, Result_Is_The_Checked_Types_In_Type_Order_With_Old_Widths) {
  Column_Set_Editor editor(Sample_Sets());
  editor.Set_Checked(Column_Page::View, 34, false);
  editor.Set_Checked(Column_Page::View, 9, true);
  editor.Set_Checked(Column_Page::Search, 33, true);
  editor.Set_Checked(Column_Page::Search, 1, false);
  editor.Set_Checked(Column_Page::Quick_Info, 36, true);
  const Column_Sets result = editor.Result();
  // Type 34 is gone and type 9 is new, so it gets width 100; the others keep their widths. On the
  // quick-info page a new column gets width 0 instead.
  EXPECT_EQ(Items_Of(result.view),
            (std::vector<std::pair<int, int>>{{200, 0}, {90, 2}, {100, 3}, {110, 4}, {100, 9}}));
  EXPECT_EQ(Items_Of(result.search),
            (std::vector<std::pair<int, int>>{{300, 0}, {60, 9}, {100, 33}}));
  EXPECT_EQ(Items_Of(result.quick_info), (std::vector<std::pair<int, int>>{{0, 5}, {0, 36}}));

  // A search set stored out of type order comes back in type order.
  Column_Sets sets = Sample_Sets();
  sets.search = {{80, 32}, {120, 0}};
  // Each width moves with its type: 120 stays with type 0 and 80 with type 32.
  EXPECT_EQ(Items_Of(Column_Set_Editor(sets).Result().search),
            (std::vector<std::pair<int, int>>{{120, 0}, {80, 32}}));
}

}  // namespace
}  // namespace tessary::columns
