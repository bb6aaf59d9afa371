// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/catalogue/mem_table.h"

namespace tessary::catalogue {
namespace {

MemTable Make_Table() {
  return MemTable("T", {{"Id", Field_Type::Int32},
                        {"Key", Field_Type::Int32},
                        {"Name", Field_Type::String, 20},
                        {"Kind", Field_Type::Int32}});
}

void Add(MemTable& t, int id, int key, std::string_view name, int kind = 0) {
  t.Append();
  t.FieldByName("Id").SetInteger(id);
  t.FieldByName("Key").SetInteger(key);
  t.FieldByName("Name").SetString(name);
  t.FieldByName("Kind").SetInteger(kind);
  t.Post();
}

std::vector<int> Ids(MemTable& t) {
  std::vector<int> ids;
  for (t.First(); !t.Eof(); t.Next()) ids.push_back(static_cast<int>(t.FieldByName("Id").AsInteger()));
  return ids;
}

TEST(Mem_Table, Sorted_Field_Puts_New_Rows_In_Front_Of_Equal_Keys) {
  MemTable t = Make_Table();
  t.Open();
  t.Set_SortedField("Key");
  // Rows met in the order 1..6 with keys 2,1,2,1,3,2: among equal keys the
  // newest stands first.
  const int keys[] = {2, 1, 2, 1, 3, 2};
  for (int i = 0; i < 6; ++i) Add(t, i + 1, keys[i], "");
  EXPECT_EQ(Ids(t), (std::vector<int>{4, 2, 6, 3, 1, 5}));

  // Setting the property again re-sorts; ties are ordered by RecId (the
  // order rows were added), not newest first.
  t.Set_SortedField("Key");
  EXPECT_EQ(Ids(t), (std::vector<int>{2, 4, 1, 3, 6, 5}));

  // Descending, and an edited row moves to its new place.
  t.Set_SortedField("Key", soDesc);
  EXPECT_EQ(Ids(t), (std::vector<int>{5, 1, 3, 6, 2, 4}));
  ASSERT_TRUE(t.Locate("Id", Value{std::int64_t{4}}));
  t.Edit();
  t.FieldByName("Key").SetInteger(9);
  t.Post();
  EXPECT_EQ(Ids(t).front(), 4);

  // The sorted order is what a file holds.
  MemTable back = Make_Table();
  back.Load_From_Bytes(t.Save_To_Bytes());
  EXPECT_EQ(Ids(back), Ids(t));
}

TEST(Mem_Table, Sorted_Text_Ignoring_Case_Or_Not) {
  MemTable t = Make_Table();
  t.Open();
  const char* names[] = {"b", "B", "a", "A", "\xd0\xb1", "\xd0\x90"};  // б, А (Cyrillic)
  for (int i = 0; i < 6; ++i) Add(t, i + 1, 0, names[i]);
  t.Set_SortedField("Name");
  EXPECT_EQ(Ids(t), (std::vector<int>{3, 4, 1, 2, 6, 5}));
  t.Set_SortedField("Name", soCaseInsensitive);
  EXPECT_EQ(Ids(t), (std::vector<int>{3, 4, 1, 2, 6, 5}));
  t.Set_SortedField("Name", soCaseInsensitive | soDesc);
  EXPECT_EQ(Ids(t), (std::vector<int>{5, 6, 1, 2, 3, 4}));  // ties still by RecId
}

TEST(Mem_Table, Locate_On_Several_Columns_With_And_Without_Index) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    MemTable t = Make_Table();
    t.Open();
    if (indexed) t.Add_Index("Key");
    Add(t, 1, 10, "a", 0);
    Add(t, 2, 10, "a", 1);
    Add(t, 3, 20, "b", 1);
    Add(t, 4, 10, "a", 1);
    t.Append();
    t.FieldByName("Id").SetInteger(5);
    t.Post();  // Key null

    EXPECT_TRUE(t.Locate("Key;Name;Kind", {std::int64_t{10}, std::string("a"), std::int64_t{1}}));
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);  // the first match in table order
    EXPECT_TRUE(t.Locate("Key", Value{std::int64_t{20}}));
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
    EXPECT_TRUE(t.Locate("key", Value{}));  // null equals only null; names ignore case
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 5);
    // Not found: false, the cursor stays.
    EXPECT_FALSE(t.Locate("Key;Name;Kind", {std::int64_t{10}, std::string("A"), std::int64_t{1}}));
    EXPECT_FALSE(t.Locate("Key", Value{std::int64_t{30}}));
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 5);
    // The index follows changes to the rows.
    t.First();
    t.Delete();  // Id 1
    t.Locate("Key", Value{std::int64_t{10}});
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
    EXPECT_THROW(t.Locate("Nope", Value{std::int64_t{1}}), Error);
  }
}

TEST(Mem_Table, Field_By_Name_And_Find_Field) {
  MemTable t = Make_Table();
  EXPECT_EQ(t.FindField("NAME"), 2);
  EXPECT_EQ(t.FindField("Missing"), -1);
  try {
    t.FieldByName("Missing");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Field 'Missing' not found");
  }
}

TEST(Mem_Table, Hooks_Cancel_Delete_And_Navigation) {
  MemTable t = Make_Table();
  std::vector<std::string> calls;
  int counter = 0;
  t.After_Insert = [&](MemTable& m) {
    calls.push_back("insert");
    m.FieldByName("Id").SetInteger(++counter);
  };
  t.Before_Post = [&](MemTable& m) { calls.push_back("post " + std::to_string(m.FieldByName("Id").AsInteger())); };
  t.Before_Delete = [&](MemTable& m) { calls.push_back("delete " + m.FieldByName("Name").AsString()); };
  t.Open();

  // Edit on an empty table appends.
  t.Edit();
  EXPECT_EQ(t.Current_State(), MemTable::State::Insert);
  t.FieldByName("Name").SetString("first");
  t.Post();
  t.Append();
  t.FieldByName("Name").SetString("dropped");
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 1u);
  t.Append();
  t.FieldByName("Name").SetString("second");
  t.Post();
  t.First();
  t.Edit();
  t.FieldByName("Name").SetString("changed");
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Name").AsString(), "first");

  EXPECT_EQ(calls, (std::vector<std::string>{"insert", "post 1", "insert", "insert", "post 3"}));
  EXPECT_EQ(Ids(t), (std::vector<int>{1, 3}));

  // Deleting the first row makes the next one current; deleting the last
  // one sets the end flag.
  t.First();
  t.Delete();
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.FieldByName("Name").AsString(), "second");
  t.Delete();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 0u);
  EXPECT_EQ(calls.back(), "delete second");
  EXPECT_THROW(t.Delete(), Error);
  EXPECT_THROW(t.FieldByName("Name").SetString("x"), Error);  // not editing
}

TEST(Mem_Table, Filter_Hides_Rows_From_Navigation_Not_From_Files) {
  MemTable t = Make_Table();
  t.Open();
  for (int i = 1; i <= 6; ++i) Add(t, i, i % 2, "");
  const int key = t.FindField("Key");
  t.Set_OnFilterRecord([key](const MemTable& m, std::size_t row) { return m.Int(key, row) == 1; });
  EXPECT_EQ(t.RecordCount(), 3u);
  EXPECT_EQ(Ids(t), (std::vector<int>{1, 3, 5}));
  t.Last();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 5);
  t.Prior();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
  EXPECT_FALSE(t.Locate("Id", Value{std::int64_t{2}}));  // hidden rows are not found

  // A posted row is tested too; the file holds all rows, and the filter is
  // applied again after a load.
  Add(t, 7, 0, "");
  EXPECT_EQ(t.RecordCount(), 3u);
  const std::string bytes = t.Save_To_Bytes();
  t.Load_From_Bytes(bytes);
  EXPECT_EQ(t.Row_Count(), 7u);
  EXPECT_EQ(t.RecordCount(), 3u);
  t.Set_OnFilterRecord({});
  EXPECT_EQ(t.RecordCount(), 7u);
}

TEST(Mem_Table, Closed_Table_Takes_No_Rows_And_Saves_Nothing) {
  MemTable t = Make_Table();
  EXPECT_THROW(t.Append(), Error);
  t.Open();
  Add(t, 1, 1, "x");
  t.Close();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0u);
}

}  // namespace
}  // namespace tessary::catalogue
