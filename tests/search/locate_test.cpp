// SPDX-License-Identifier: GPL-3.0-or-later
// Looking for a catalogued item on the computer (over trees held in memory
// and a real folder), checking a copy's CRC-32, the item of a path of a
// listing, and the panel filled to find an item's catalogued copies.

#include "core/search/locate.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/platform/directory_walker.h"
#include "core/platform/file_crc32.h"
#include "core/search/query.h"
#include "core/search/results.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

namespace tessary::search {
namespace {

using tessary::testing::Fault_Injecting_Walker;
using tessary::testing::Memory_Tree;
using V = std::vector<std::string>;

// The date of 0 plays no part in the walk, and the CRC-32 of 0 leaves the item without one.
Locate_Item File_Item(const std::string& name, std::int64_t size) {
  return Locate_Item_Of_Row(name, size, 0, false, 0);
}
Locate_Item Folder_Item(const std::string& name) {
  return Locate_Item_Of_Row(name, 0, 0, true, 0);
}

// Records what the walk reports; cancels when told to.
class Recorder final : public Locate_Events {
 public:
  // The path is recorded before the decision, so the folder at which the walk is cancelled is in
  // the list too. With cancel_after = 1 the root is allowed (1 <= 1) and the next folder refused
  // (2 > 1); a negative value never cancels.
  bool Folder_Entered(const std::string& path) override {
    entered.push_back(path);
    return cancel_after < 0 || static_cast<int>(entered.size()) <= cancel_after;
  }
  void Hit(const std::string& path) override { hits.push_back(path); }
  V entered;
  V hits;
  int cancel_after = -1;
};

// Paths are given relative to the tree, while the walk sees them below "/fake/". The three files
// named like the report have 5, 10 and 5 bytes, so a size condition can pick two, one or none of
// them.
Memory_Tree Sample_Tree() {
  Memory_Tree t;
  t.Add_File("Report.TXT", "12345");
  t.Add_Folder("Music");
  t.Add_File("Music/report.txt", "1234567890");
  t.Add_Folder("Music/Report.txt");  // a folder named like the file
  t.Add_File("Music/Report.txt/report.txt", "12345");
  t.Add_Folder("Docs");
  t.Add_File("Docs/other.txt", "12345");
  return t;
}

TEST(Locate_On_Computer, Files_By_Name_Without_Regard_To_Case_And_By_Size) {
  Memory_Tree tree = Sample_Tree();
  struct Case {
    bool compare_size;
    std::int64_t size;
    V expected;
  } cases[] = {
      // Every file of that name, in the order the folders list them, depth
      // first; the folder of the same name is no hit.
      {false,
       5,
       {"/fake/Report.TXT", "/fake/Music/report.txt", "/fake/Music/Report.txt/report.txt"}},
      {true, 5, {"/fake/Report.TXT", "/fake/Music/Report.txt/report.txt"}},
      {true, 10, {"/fake/Music/report.txt"}},
      {true, 7, {}},
  };
  for (const Case& c : cases) {
    Recorder events;
    const Locate_Result r =
        Locate_On_Computer(File_Item("report.txt", c.size), "/fake/", c.compare_size, tree, events);
    EXPECT_EQ(r.hits, c.expected) << c.compare_size << " " << c.size;
    // The hits reported during the walk and those in the result must be the same list in the same
    // order.
    EXPECT_EQ(events.hits, c.expected);
    EXPECT_FALSE(r.cancelled);
    // The folders entered are the same in all four cases: a size that matches nothing does not
    // shorten the walk, and a folder that is no hit is still searched.
    EXPECT_EQ(events.entered,
              (V{"/fake/", "/fake/Music/", "/fake/Music/Report.txt/", "/fake/Docs/"}));
  }
}

// A folder is reported only once its contents are done: "a/Photos" comes after "a/Photos/x/photos"
// and "a/Photos/photos", though the walk reaches it first. The file "photos.txt" is no hit for a
// folder item.
TEST(Locate_On_Computer, Folder_Hits_Follow_Their_Contents_So_Nested_Hits_Come_First) {
  Memory_Tree t;
  t.Add_Folder("a/Photos/x/photos");
  t.Add_Folder("a/Photos/photos");
  t.Add_File("a/photos.txt", "");
  t.Add_Folder("b/PHOTOS");
  Recorder events;
  // The size of a folder is no condition, even when asked.
  const Locate_Result r = Locate_On_Computer(Folder_Item("photos"), "/fake/", true, t, events);
  EXPECT_EQ(r.hits, (V{"/fake/a/Photos/x/photos", "/fake/a/Photos/photos", "/fake/a/Photos",
                       "/fake/b/PHOTOS"}));
}

TEST(Locate_On_Computer, Cancel_Unreadable_Folders_And_A_Missing_Root) {
  Memory_Tree tree = Sample_Tree();
  {
    Recorder events;
    events.cancel_after = 1;  // the root only
    // The hit in the root was found before "Music" was refused, and it stays in the result of a
    // cancelled walk.
    const Locate_Result r =
        Locate_On_Computer(File_Item("report.txt", 5), "/fake/", false, tree, events);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.hits, V{"/fake/Report.TXT"});
  }
  {
    // Failing "Music" also hides the matching file in its subfolder. The count is still 1, since
    // the walk never gets to that subfolder to try it.
    Fault_Injecting_Walker faulty(tree);
    faulty.Fail_Folder("/fake/Music");
    Recorder events;
    const Locate_Result r =
        Locate_On_Computer(File_Item("report.txt", 5), "/fake/", false, faulty, events);
    EXPECT_EQ(r.hits, V{"/fake/Report.TXT"});
    EXPECT_EQ(r.unreadable_folders, 1);
  }
  {
    Recorder events;
    // A missing root has a flag of its own, and no folder is reported as entered.
    const Locate_Result r =
        Locate_On_Computer(File_Item("report.txt", 5), "/nowhere/", false, tree, events);
    EXPECT_TRUE(r.root_missing);
    EXPECT_TRUE(events.entered.empty());
  }
}

TEST(Locate_On_Computer, Links_Are_Not_Followed_On_A_Real_Folder) {
  tessary::testing::Temp_Dir dir;
  std::filesystem::create_directories(dir.File("real/inner"));
  tessary::testing::Write_All(dir.File("real/inner/find.me"), "x");
  // The link lies beside its target, both directly under the root searched. Following it would
  // give a second hit, "link/inner/find.me", for the same file.
  std::filesystem::create_directory_symlink(dir.File("real"), dir.File("link"));
  platform::Posix_Directory_Walker walker;
  Recorder events;
  const auto root = Locate_Root(dir.path());
  // The root is dereferenced below, so the test must stop here if there is none.
  ASSERT_TRUE(root);
  const Locate_Result r = Locate_On_Computer(File_Item("find.me", 1), *root, true, walker, events);
  EXPECT_EQ(r.hits, V{dir.File("real/inner/find.me")});
}

// An existing slash is not doubled, so "/" stays "/". Empty text has to be nothing: with a slash
// appended it would name the root of the whole file system.
TEST(Locate_Root, Empty_Is_Nothing_And_A_Slash_Is_Appended) {
  EXPECT_FALSE(Locate_Root(""));
  EXPECT_EQ(*Locate_Root("/home/a"), "/home/a/");
  EXPECT_EQ(*Locate_Root("/home/a/"), "/home/a/");
  EXPECT_EQ(*Locate_Root("/"), "/");
}

TEST(Check_Crc32, Equal_Different_And_Unreadable) {
  Memory_Tree t;
  t.Add_File("A/same.bin", "catalogued bytes");
  // Same length as the other file and different only in the last byte, so nothing but the content
  // can tell them apart.
  t.Add_File("A/changed.bin", "catalogued bytez");
  platform::Directory_Entry link;
  link.name = "link.bin";
  link.is_link = true;
  t.Add_Entry("A", link);
  const std::uint32_t catalogued = platform::Crc32("catalogued bytes");
  const Crc_Check_Result same = Check_Crc32("/fake/A/same.bin", catalogued, t);
  EXPECT_EQ(same.outcome, Crc_Check::Equal);
  EXPECT_EQ(same.crc32, catalogued);
  const Crc_Check_Result changed = Check_Crc32("/fake/A/changed.bin", catalogued, t);
  EXPECT_EQ(changed.outcome, Crc_Check::Different);
  // The result carries the CRC-32 computed from the copy, not the catalogued one it was compared
  // with.
  EXPECT_EQ(changed.crc32, platform::Crc32("catalogued bytez"));
  // In turn: a missing file, a link, a missing folder and a path without a file name. They must
  // not come out as Different, which would mean that content had been read and compared.
  for (const char* path :
       {"/fake/A/gone.bin", "/fake/A/link.bin", "/fake/B/same.bin", "/fake/A/"}) {
    EXPECT_EQ(Check_Crc32(path, catalogued, t).outcome, Crc_Check::Unreadable) << path;
  }
}

// A row's CRC-32 is kept only for a file and only when it is not 0. A search result's value is
// dropped even when set, as 0x55 is below.
TEST(Locate_Item, Rows_Keep_A_Computed_Crc_Results_Have_None) {
  EXPECT_EQ(Locate_Item_Of_Row("a", 1, 0, false, 0x1234).crc32, 0x1234u);
  EXPECT_FALSE(Locate_Item_Of_Row("a", 1, 0, false, 0).crc32);  // read without CRC-32s
  EXPECT_FALSE(Locate_Item_Of_Row("a", 1, 0, true, 0x1234).crc32);
  TFileFound_Item_Record result;
  result.Name = "x.txt";
  result.Size = 77;
  result.Date = 123456;
  result.CRC32 = 0x55;
  const Locate_Item item = Locate_Item_Of_Result(result);
  EXPECT_EQ(item.name, "x.txt");
  EXPECT_EQ(item.size, 77);
  EXPECT_EQ(item.date, 123456);
  EXPECT_FALSE(item.is_folder);
  EXPECT_FALSE(item.crc32);
}

TEST(Prefill_Search, Fills_An_Exact_Name_The_Day_And_The_Size) {
  const Day_Ordinal today = Ordinal_From_Civil(2026, 3, 1);
  // Late in the evening on purpose: the panel holds whole days, so 23:10 must still give 6 May as
  // both ends of the range.
  const Stamp when = Stamp_From_Civil({2024, 5, 6, 23, 10});
  struct Case {
    Locate_Item item;
    bool files, folders;
  } cases[] = {
      {Locate_Item_Of_Row("Report 1.txt", 1536, when, false, 7), true, false},
      // An empty folder: "=" 0 bytes.
      {Locate_Item_Of_Row("Empty", 0, when, true, 0), false, true},
  };
  for (const Case& c : cases) {
    // The panel starts with leftovers that contradict the item. Prefilling has to replace or clear
    // them, and of these only the histories survive.
    Search_Panel_State s;
    s.include_disks = true;
    s.include_files = false;
    s.disk_name = "kept?";
    s.scope = {kScope_Disk, 4, "Disk 4"};
    s.file_types[2] = true;
    s.histories[0] = {"old"};
    Prefill_Search(s, c.item, Search_Panel_Settings{}, today, "All");
    EXPECT_EQ(s.file_name, "\"" + c.item.name + "\"");
    EXPECT_EQ(s.include_files, c.files);
    EXPECT_EQ(s.include_folders, c.folders);
    EXPECT_FALSE(s.include_disks);
    EXPECT_TRUE(s.disk_name.empty());  // cleared as by "Clear"
    EXPECT_EQ(s.scope.Kind, kScope_All);
    EXPECT_FALSE(s.file_types[2]);
    EXPECT_EQ(s.histories[0], V{"old"});
    EXPECT_TRUE(s.specify_date && s.date_min_check && s.date_max_check);
    EXPECT_EQ(s.date_min, Ordinal_From_Civil(2024, 5, 6));
    EXPECT_EQ(s.date_max, s.date_min);
    EXPECT_TRUE(s.size_check);
    EXPECT_EQ(s.size_condition, 1);
    EXPECT_EQ(s.size_unit, 0);
    // The size goes in unconverted: 1536 stays 1536 with unit 0, and 0 is a real condition, not an
    // empty field.
    EXPECT_EQ(s.size_value, c.item.size);
  }
}

TEST(Prefill_Search, The_Record_Finds_Exactly_That_Name_Day_And_Size) {
  // Through the panel's own rules: the prefilled panel becomes a record
  // whose conditions are the item's.
  Search_Panel_State s;
  Prefill_Search(s,
                 Locate_Item_Of_Row("a;b.txt", 10, Stamp_From_Civil({2024, 5, 6, 8, 0}), false, 0),
                 Search_Panel_Settings{}, Ordinal_From_Civil(2026, 1, 1), "All");
  tessary::testing::Scripted_Prompter prompter;
  tessary::testing::Fake_Texts texts;
  const auto p = Build_Search_Params(s, Search_Panel_Settings{}, true, prompter, texts);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->File_Name_Query);  // the query form keeps "a;b.txt" one exact name
  EXPECT_EQ(p->File_Name, "\"a;b.txt\"");
  // Text and query flag belong together: the quotes mean an exact name only when the text is read
  // as a query.
  const Name_Condition name(p->File_Name, p->File_Name_Query);
  EXPECT_TRUE(name.Matches("A;B.TXT"));
  // "a" would match if the semicolon split the name in two, and "xa;b.txt" if a part of a name
  // were enough.
  EXPECT_FALSE(name.Matches("a"));
  EXPECT_FALSE(name.Matches("xa;b.txt"));
  EXPECT_EQ(p->Date_Min, Ordinal_From_Civil(2024, 5, 6));
  EXPECT_EQ(p->Date_Max, p->Date_Min);
  EXPECT_EQ(p->File_Size, 10);
  EXPECT_EQ(p->File_Size_Condition, 1);
  EXPECT_TRUE(p->Include_Files);
  EXPECT_FALSE(p->Include_Folders);
}

}  // namespace
}  // namespace tessary::search
