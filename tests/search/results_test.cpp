// SPDX-License-Identifier: GPL-3.0-or-later
// Result pages: sorting, removal, "crop same", page tabs, selection summary
// and type-ahead.

#include "core/search/results.h"

#include <gtest/gtest.h>

#include "core/base/progress.h"
#include "support/test_support.h"

namespace tessary::search {
namespace {

using tessary::testing::Fake_Texts;
using tessary::testing::Scripted_Prompter;

// Sets only the three fields these tests compare; the rest of the record keeps its defaults.
TFileFound_Item_Record Item(const char* name, std::int64_t size, Stamp date) {
  TFileFound_Item_Record it;
  it.Name = name;
  it.Size = size;
  it.Date = date;
  return it;
}

// Column 0 shows the name, 1 the size, 2 the date.
Column_Key Key_Of(int column) {
  // Any column other than 1 or 2 falls to the name key, so column 0 needs no case of its own.
  switch (column) {
    case 1:
      return {Sort_Key::Size, {}};
    case 2:
      return {Sort_Key::Date, {}};
    default:
      // The callback is handed an index into Items, not a displayed row, and appends to out
      // instead of replacing it.
      return {Sort_Key::Text, [](const Found_Page& page, std::int32_t item, std::string& out) {
                out += page.Name(page.Items[static_cast<std::size_t>(item)]);
              }};
  }
}

// Reads through Found_Item, so the names come in displayed order, which can differ from the order
// in Items.
std::vector<std::string> Names(const Found_Page& page) {
  std::vector<std::string> out;
  for (std::int32_t r = 0; r < page.Count; ++r) out.push_back(page.Found_Item(r).Name);
  return out;
}

// "Alpha" and "alpha" share size 10 and date 7 and differ only in case. The tests below lean on
// that pair for ties and twins, so changing either row shifts many expected lists.
Found_Page Sample() {
  Found_Page page;
  page.Add(Item("beta", 30, 5));
  page.Add(Item("Alpha", 10, 7));
  page.Add(Item("gamma", 20, 6));
  page.Add(Item("alpha", 10, 7));
  return page;
}

using V = std::vector<std::string>;

TEST(Sort_Found, By_Text_Size_And_Date_Keeping_Found_Order_For_Ties) {
  Found_Page page = Sample();
  Sort_Found(page, Key_Of(0), 1);
  EXPECT_EQ(Names(page), (V{"Alpha", "alpha", "beta", "gamma"}));
  // Direction 2 is descending, yet "Alpha" still precedes "alpha": ties stay in found order, so a
  // descending sort is not the ascending list reversed.
  Sort_Found(page, Key_Of(0), 2);
  EXPECT_EQ(Names(page), (V{"gamma", "beta", "Alpha", "alpha"}));
  Sort_Found(page, Key_Of(1), 1);
  EXPECT_EQ(Names(page), (V{"Alpha", "alpha", "gamma", "beta"}));
  // The dates run 7, 7, 6, 5 in this direction, which puts "beta" last.
  Sort_Found(page, Key_Of(2), 2);
  EXPECT_EQ(Names(page), (V{"Alpha", "alpha", "gamma", "beta"}));
  // Sorting moves indexes only.
  EXPECT_EQ(page.Name(page.Items[0]), "beta");
}

TEST(Found_Page, Append_In_Given_Room_Keeps_The_Rows_And_Hands_Back_The_Old_Arrays) {
  // To an empty page (which takes the batch's arrays) and to a page with
  // rows; with room in every array and with none in the names.
  for (const bool empty : {true, false}) {
    for (const bool names_room : {true, false}) {
      SCOPED_TRACE(std::to_string(empty) + std::to_string(names_room));
      Found_Page page = empty ? Found_Page{} : Sample();
      // Copied before the append, so the plain one-argument overload can serve as the reference
      // result.
      Found_Page plain = page;
      const std::vector<std::string> before_names = Names(page);
      Found_Page room;
      // 64 is ample for the 8 rows of the larger case, so neither array has to grow while the rows
      // go in.
      room.Items.reserve(64);
      room.Sorted.reserve(64);
      if (names_room) room.Names.reserve(4096);
      const Found_Row* room_items = room.Items.data();
      const std::size_t kept_names_room = page.Names.capacity();
      // Two equal batches are needed because each Append is given its batch by move.
      Found_Page batch = Sample(), batch_copy = Sample();
      page.Append(std::move(batch), room);
      plain.Append(std::move(batch_copy));
      EXPECT_EQ(Names(page), Names(plain));
      EXPECT_EQ(page.Count, plain.Count);
      EXPECT_EQ(page.Sorted, plain.Sorted);
      // The rows are in the room's arrays; the room holds the page's old ones.
      EXPECT_EQ(page.Items.data(), room_items);
      EXPECT_EQ(page.Items.capacity(), 64u);
      EXPECT_EQ(page.Names.capacity() >= 4096, names_room);
      if (!empty && !names_room) {
        EXPECT_GE(page.Names.capacity(), kept_names_room);
      }
      // Both branches come to 4 rows: the empty page had taken the batch's array, and the other
      // page started with the four rows of Sample.
      EXPECT_EQ(room.Items.size(), empty ? 4u : before_names.size());
    }
  }
}

TEST(Sort_By_Column, Toggles_And_Asks_Before_Sorting_Large_Pages) {
  Scripted_Prompter prompter;
  Fake_Texts texts;
  Found_Page page = Sample();
  EXPECT_TRUE(Sort_By_Column(page, 1, Key_Of, prompter, texts));
  EXPECT_EQ(page.Sort_Direction, 1);
  // The same column again flips the direction, so the size 30 row comes first; choosing another
  // column below starts at direction 1 again.
  EXPECT_TRUE(Sort_By_Column(page, 1, Key_Of, prompter, texts));
  EXPECT_NE(page.Sort_Direction, 1);
  EXPECT_EQ(Names(page).front(), "beta");
  EXPECT_TRUE(Sort_By_Column(page, 0, Key_Of, prompter, texts));
  EXPECT_EQ(page.Sort_Direction, 1);
  EXPECT_TRUE(prompter.records.empty());

  Found_Page big;
  // One row above the limit is enough to bring the question up. The names alternate between "a"
  // and "b", so a sort by name would move rows and the check of Sorted below would notice it.
  for (int i = 0; i < kSort_Confirm_Above + 1; ++i) big.Add(Item(i % 2 ? "b" : "a", i, 0));
  prompter.answers = {Answer::No};
  EXPECT_FALSE(Sort_By_Column(big, 0, Key_Of, prompter, texts));
  EXPECT_EQ(prompter.Keys(), V{"msg_Arrange_Search_Results"});
  for (std::int32_t r = 0; r < big.Count; ++r)
    ASSERT_EQ(big.Sorted[static_cast<std::size_t>(r)], r);
  EXPECT_EQ(big.Sort_Column, -1);

  Found_Page empty;
  EXPECT_FALSE(Sort_By_Column(empty, 0, Key_Of, prompter, texts));
}

TEST(Remove_Found, Selected_Cropped_And_Twins) {
  Silent_Progress progress;
  {
    Found_Page page = Sample();  // no sort column: sorted by column 0 descending afterwards
    // Rows 1 and 2 go, and the row returned for selection is 0, the one just before the first
    // removed row.
    const auto select = Remove_Found(page, kRemove_Selected, {1, 2}, Key_Of, progress);
    EXPECT_EQ(Names(page), (V{"beta", "alpha"}));
    EXPECT_EQ(page.Count, 2);
    ASSERT_TRUE(select);
    EXPECT_EQ(*select, 0);
  }
  {
    Found_Page page = Sample();
    page.Sort_Column = 1;
    page.Sort_Direction = 1;
    const auto select = Remove_Found(page, kCrop_Selected, {0, 3}, Key_Of, progress);
    EXPECT_EQ(Names(page), (V{"alpha", "beta"}));
    ASSERT_TRUE(select);  // first removed row was 1: row 0 is selected
    EXPECT_EQ(*select, 0);
  }
  {
    // Twins: same size, date and name without regard to case.
    Found_Page page = Sample();
    page.Add(Item("GAMMA", 20, 9));  // another date: no twin of "gamma"
    Remove_Found(page, kCrop_Same, {}, Key_Of, progress);
    EXPECT_EQ(Names(page), (V{"Alpha", "alpha"}));
  }
  {
    Found_Page page;
    page.Add(Item("a", 1, 1));
    page.Add(Item("b", 1, 1));
    // Equal size and date are not enough: the names differ, so neither row has a twin and the page
    // ends up empty.
    Remove_Found(page, kCrop_Same, {}, Key_Of, progress);
    EXPECT_EQ(page.Count, 0);
  }
  {
    Found_Page page = Sample();
    // An empty selection returns no row to select and leaves all four rows in place.
    EXPECT_FALSE(Remove_Found(page, kRemove_Selected, {}, Key_Of, progress));
    EXPECT_EQ(page.Count, 4);
  }
}

TEST(Found_Pages, Add_Close_Switch) {
  Found_Pages pages;
  EXPECT_FALSE(pages.Any_Used());
  EXPECT_EQ(pages.Add_Found_Page(), "1");
  pages.Current().Add(Item("x", 1, 1));
  // Adding a page also makes it the current one, which is why the count checked next is 0 and not
  // 1.
  EXPECT_EQ(pages.Add_Found_Page(), "2");
  EXPECT_EQ(pages.Current().Count, 0);
  EXPECT_EQ(pages.Tabs(), (V{"1", "2"}));
  ASSERT_TRUE(pages.Switch_Found_Page("1"));
  EXPECT_EQ(pages.Current().Count, 1);

  Scripted_Prompter prompter;
  Fake_Texts texts;
  prompter.answers = {Answer::No, Answer::Yes};
  EXPECT_FALSE(pages.Close_Found_Page(prompter, texts));
  // The question defaults to No, and the first answer leaves the page open.
  EXPECT_FALSE(prompter.records[0].prompt.default_yes);
  EXPECT_TRUE(pages.Close_Found_Page(prompter, texts));
  EXPECT_EQ(pages.Tabs(), V{"2"});
  EXPECT_EQ(pages.Current().Caption, "2");
  // Captions keep counting; the freed slot is reused.
  EXPECT_EQ(pages.Add_Found_Page(), "3");
  EXPECT_EQ(pages.Tabs(), (V{"2", "3"}));
  EXPECT_FALSE(pages.Switch_Found_Page("1"));
}

TEST(Results, Selection_Summary_And_Type_Ahead) {
  Found_Page page = Sample();
  // Row 99 does not exist and is passed over, so the sum is 30 + 20 from rows 0 and 2.
  const auto s = Summarise_Selection(page, {0, 2, 99});
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.total_size, 50);
  EXPECT_EQ(Find_Typed_Row(page, "AL", 0, false), 1);
  EXPECT_EQ(Find_Typed_Row(page, "al", 2, false), 3);
  // The last argument lets the search wrap. Without it, looking for "be" from row 1 never gets
  // back to "beta" in row 0; with it, row 0 is found.
  EXPECT_EQ(Find_Typed_Row(page, "be", 1, false), std::nullopt);
  EXPECT_EQ(Find_Typed_Row(page, "be", 1, true), 0);
  EXPECT_EQ(Find_Typed_Row(page, "zz", 0, true), std::nullopt);
}

}  // namespace
}  // namespace tessary::search
