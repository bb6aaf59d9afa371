// SPDX-License-Identifier: GPL-3.0-or-later
// How a result page stores its items (fixed-size rows, one name arena,
// extras for the rare texts), how batches move between pages, and the text
// sort that upper-cases each key once.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "core/base/progress.h"
#include "core/base/text.h"
#include "core/search/results.h"

namespace tessary::search {
namespace {

using V = std::vector<std::string>;

Found_Entry File(std::string_view name, std::int64_t size = 0, Stamp date = 0) {
  Found_Entry e;
  e.Name = name;
  e.Size = size;
  e.Date = date;
  return e;
}

// Reads through Row, so the list follows the order the page shows and not the order its items were
// added in. Each name is copied into a string of its own, which keeps the list usable after the
// page is changed or emptied.
V Names(const Found_Page& page) {
  V out;
  for (std::int32_t r = 0; r < page.Count; ++r) out.emplace_back(page.Name(page.Row(r)));
  return out;
}

// One file, one folder and one disk go through the same row type. The file's fields all get
// different values, so a field read back from another field's place shows up as a wrong number or
// text.
TEST(Found_Page, Every_Field_Comes_Back_As_It_Went_In) {
  auto path = std::make_shared<const std::string>("Disk:/A");
  auto disk = std::make_shared<Found_Disk_Texts>();
  disk->Location = "Shelf";
  Found_Page page;
  Found_Entry file;
  file.ID = 7;
  file.Name = "song.mp3";
  file.Date = 1000;
  file.Size = 1 << 20;
  file.Path_Text = path;
  file.Disk_ID = 3;
  file.Group_ID = 9;
  file.Alt_Name = "The Song";
  file.Disk = disk;
  file.Id_in_FS = 4;
  file.Properties = "Artist : Someone";
  file.CRC32 = 0x7ABCDEF0;
  page.Add(file);
  Found_Entry folder;
  folder.ID = 8;
  folder.Is_Folder = true;
  folder.Name = "A";
  folder.Sub_Folders = 2;
  folder.Sub_Files = 5;
  page.Add(folder);
  Found_Entry d;
  d.Is_Disk = true;
  d.Name = "Disk";
  page.Add(d);

  const TFileFound_Item_Record f = page.Found_Item(0);
  EXPECT_EQ(f.ID, 7);
  EXPECT_FALSE(f.Is_Folder || f.Is_Disk);
  EXPECT_EQ(f.Name, "song.mp3");
  EXPECT_EQ(f.Date, 1000);
  EXPECT_EQ(f.Size, 1 << 20);
  EXPECT_EQ(f.Path(), "Disk:/A");
  EXPECT_EQ(f.Disk_ID, 3);
  EXPECT_EQ(f.Group_ID, 9);
  EXPECT_EQ(f.Alt_Name, "The Song");
  EXPECT_EQ(f.Location(), "Shelf");
  EXPECT_EQ(f.Id_in_FS, 4);
  EXPECT_EQ(f.Properties, "Artist : Someone");
  EXPECT_EQ(f.CRC32, 0x7ABCDEF0);
  // The file has an Id_in_FS and a CRC32 but no counts, so neither value may come back as a folder
  // count. The folder below checks the opposite direction.
  EXPECT_EQ(f.Sub_Folders, 0);
  const TFileFound_Item_Record g = page.Found_Item(1);
  EXPECT_TRUE(g.Is_Folder);
  EXPECT_EQ(g.Sub_Folders, 2);
  EXPECT_EQ(g.Sub_Files, 5);
  EXPECT_EQ(g.Id_in_FS, 0);  // the places of folders' counts are no body or CRC
  EXPECT_EQ(g.CRC32, 0);
  EXPECT_TRUE(g.Alt_Name.empty());
  EXPECT_TRUE(page.Found_Item(2).Is_Disk);
  // Only the file with rare texts has an extra.
  EXPECT_EQ(page.Extras.size(), 1u);
}

TEST(Found_Page, Batches_Move_To_The_End_Of_The_Shown_Order) {
  Found_Page shown;
  for (const char* n : {"c", "a", "b"}) shown.Add(File(n));
  Found_Entry with_alt = File("z");
  with_alt.Alt_Name = "zed";
  shown.Add(with_alt);
  // Each entry is the index of an item, in the order shown: row 0 shows item 1 ("a"), row 1 item 2
  // ("b"), row 2 item 0 ("c") and row 3 item 3 ("z").
  shown.Sorted = {1, 2, 0, 3};  // sorted by name

  Found_Page engine_page;
  // Both pages now hold an alternative name. Joining them must keep each item tied to its own
  // text, which the checks of rows 3 and 5 prove.
  Found_Entry late = File("late-with-alt");
  late.Alt_Name = "alt of late";
  engine_page.Add(File("first"));
  engine_page.Add(late);
  Found_Page batch = engine_page.Take_Items();
  EXPECT_EQ(engine_page.Count, 0);
  EXPECT_TRUE(engine_page.Names.empty());
  EXPECT_EQ(Names(batch), (V{"first", "late-with-alt"}));

  shown.Append(std::move(batch));
  // Reading the batch after std::move is intended: Append itself has to leave it with no items.
  EXPECT_EQ(batch.Count, 0);
  // New items are not sorted in: "first" comes after "z", and the earlier rows keep their places.
  EXPECT_EQ(Names(shown), (V{"a", "b", "c", "z", "first", "late-with-alt"}));
  EXPECT_EQ(shown.Found_Item(3).Alt_Name, "zed");
  EXPECT_EQ(shown.Found_Item(5).Alt_Name, "alt of late");

  // Into an empty page the batch's storage is taken over as it is.
  Found_Page empty;
  Found_Page second;
  second.Add(File("only"));
  empty.Append(std::move(second));
  EXPECT_EQ(Names(empty), V{"only"});
}

TEST(Found_Page, Memory_Is_The_Rows_The_Order_And_The_Name_Bytes) {
  // The std::int32_t is the item's entry in Sorted, which each result needs besides its row. A
  // field that makes the row too large stops the build here.
  static_assert(sizeof(Found_Row) + sizeof(std::int32_t) <= 150,
                "a result must stay within 150 bytes");
  Found_Page page;
  const std::string name(40, 'n');
  Found_Entry alt = File(name);
  alt.Alt_Name = std::string(100, 'a');
  for (int i = 0; i < 10'000; ++i) page.Add(i == 0 ? alt : File(name));
  // The sum below is compared for equality, so spare room left from adding must be given back
  // first.
  page.Shrink_To_Fit();
  const std::size_t rows = 10'000 * (sizeof(Found_Row) + sizeof(std::int32_t));
  // 10'000 names of 40 bytes make 400'000 bytes, with nothing added per name for a separator or
  // terminator.
  const std::size_t names = 10'000 * name.size();
  // Just the first item has an alternative name, so one extra is counted: the struct, the 100
  // bytes of text and one byte more.
  const std::size_t extra = sizeof(Found_Row_Extra) + 101;
  EXPECT_EQ(page.Memory_Bytes(), rows + names + extra);
}

// A page filled batch by batch, as a search on another thread fills it,
// keeps every item in order and after Trim_Slack holds at most a quarter
// more than its items need.
TEST(Found_Page, Pages_Grown_By_Batches_Trim_To_A_Quarter_Spare) {
  // Gives pages of 700, 1400, 3500 and 11900 items. With one batch the page only ever takes over
  // storage; the others also append to a filled page.
  for (const int batches : {1, 2, 5, 17}) {
    Found_Page page;
    int next = 0;
    for (int b = 0; b < batches; ++b) {
      Found_Page batch;
      // The counter runs on across the batches, so the name of each item is its row number and a
      // lost or misplaced item is noticed.
      for (int i = 0; i < 700; ++i) batch.Add(File(std::to_string(next++)));
      page.Append(std::move(batch));
    }
    page.Trim_Slack();
    ASSERT_EQ(page.Count, next);
    for (int row : {0, next / 2, next - 1}) EXPECT_EQ(page.Name(page.Row(row)), std::to_string(row));
    // Names.size() counts the name bytes in use, so what Memory_Bytes reports above this sum is
    // spare room.
    const std::size_t needed =
        static_cast<std::size_t>(next) * (sizeof(Found_Row) + sizeof(std::int32_t)) +
        page.Names.size();
    EXPECT_LE(page.Memory_Bytes(), needed + needed / 4) << batches << " batches";
  }
}

// The reference: each comparison through the text comparison, stable.
V Reference_Order(V names, bool ascending) {
  // Descending order turns the comparison round instead of reversing the sorted list, because
  // reversing would also swap names that compare equal.
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const int c = Compare_Text(a, b, true);
    return ascending ? c < 0 : c > 0;
  });
  return names;
}

TEST(Sort_Found, Text_Keys_Order_As_The_Text_Comparison_Does) {
  const V pool = {"Straße", "STRASSE", "strasse", "éclair", "Éclair",  "Zebra", "zebra",
                  "летний", "Летний",  "ЛЕТО",    "a",      "A",       "ab",    "Ab",
                  "",       "a b",     "a-b",     "ä",      "Ä",       "z",     "ǆ",
                  "ǅ",      "Ǆ",       "10",      "9",      "name.TXT",
                  // Long names alike in their first 8, 16, 24 bytes and beyond.
                  "holiday_summer_concert_1", "HOLIDAY_SUMMER_CONCERT_1 (live)",
                  "Holiday_summer_concert_", "holiday_summer_concert_10",
                  "holiday_summer_concerts_live_2", "Holiday_Summer_Concerts_live_1",
                  "holiday_summer_kaffeehaus", "holiday_summer_café_live"};
  // A fixed seed lets the round number printed with a failure be reached again by running the test
  // once more.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    // Sixty draws from 34 texts make repeats likely, and the "x" added to about a third gives
    // names that begin with another whole name.
    V names;
    for (int i = 0; i < 60; ++i)
      names.push_back(pool[random() % pool.size()] + (random() % 3 == 0 ? "x" : ""));
    Found_Page page;
    for (const std::string& n : names) page.Add(File(n));
    for (const int direction : {1, 2}) {
      Sort_Found(page, Column_Key{}, direction);
      EXPECT_EQ(Names(page), Reference_Order(names, direction == 1)) << round << " " << direction;
    }
  }
}

TEST(Sort_Found, Names_That_Are_Not_Utf8_Fall_Back_To_The_Text_Comparison) {
  // "\x80" cannot start a UTF-8 character and "\xFF" never occurs in UTF-8, while "\xC3\xA4" is a
  // valid "ä". Valid and invalid names share the page, so the order must hold between the two
  // kinds as well.
  const V names = {"b", std::string("\x80zz"), "\xC3\xA4", "A", std::string("a\xFF"), "a"};
  Found_Page page;
  for (const std::string& n : names) page.Add(File(n));
  Sort_Found(page, Column_Key{}, 1);
  EXPECT_EQ(Names(page), Reference_Order(names, true));
  Sort_Found(page, Column_Key{}, 2);
  EXPECT_EQ(Names(page), Reference_Order(names, false));
}

TEST(Sort_Found, A_Column_Text_Is_Made_Once_Per_Item) {
  Found_Page page;
  for (const char* n : {"b.txt", "a.doc", "c.txt", "d.doc"}) page.Add(File(n));
  int calls = 0;
  Column_Key by_extension;
  // The item number is an index into Items, not a shown row, hence no call of Row. The text is
  // appended to out. Each name here needs its dot: without one, find gives npos and substr throws.
  by_extension.text = [&calls](const Found_Page& p, std::int32_t item, std::string& out) {
    ++calls;
    const std::string_view name = p.Name(p.Items[static_cast<std::size_t>(item)]);
    out += name.substr(name.find('.'));
  };
  Sort_Found(page, by_extension, 1);
  // Making the texts inside the comparisons would take at least six calls: ordering four items
  // needs three comparisons or more, with two texts each.
  EXPECT_EQ(calls, 4);
  // Equal keys keep the order they were found in.
  EXPECT_EQ(Names(page), (V{"a.doc", "d.doc", "b.txt", "c.txt"}));
  // The groups change places, but "b.txt" still comes before "c.txt" and "a.doc" before "d.doc".
  Sort_Found(page, by_extension, 2);
  EXPECT_EQ(Names(page), (V{"b.txt", "c.txt", "a.doc", "d.doc"}));
}

// The first and third items agree in size, date and name apart from case, so both stay; the second
// has no twin and goes. The name bytes fall from 150 to 100, and the alternative name must still
// belong to its item after the rows are moved together.
TEST(Remove_Found, Cropping_Gives_The_Names_Room_Back) {
  Found_Page page;
  const std::string x(50, 'x'), y(50, 'y'), upper_x(50, 'X');
  Found_Entry alt = File(x, 1, 1);
  alt.Alt_Name = "kept alt";
  page.Add(alt);
  page.Add(File(y, 2, 2));
  page.Add(File(upper_x, 1, 1));  // the twin of the first
  Silent_Progress progress;
  const Column_Keys keys = [](int) { return Column_Key{}; };
  Remove_Found(page, kCrop_Same, {}, keys, progress);
  ASSERT_EQ(page.Count, 2);
  EXPECT_EQ(page.Names.size(), 100u);
  EXPECT_EQ(page.Extras.size(), 1u);
  // Sorted by the name, descending (no column was chosen).
  EXPECT_EQ(Names(page), (V{x, upper_x}));
  EXPECT_EQ(page.Found_Item(0).Alt_Name, "kept alt");
}

}  // namespace
}  // namespace tessary::search
