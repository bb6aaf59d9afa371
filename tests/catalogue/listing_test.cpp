// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "test_support.h"

namespace tessary::catalogue {
namespace {

using testing::Read_All;
using testing::Write_All;

// Each test starts with an opened catalogue in its own temporary directory, one disk row and an
// empty cache. The disk has no listing files until Write_Small_Disk is called, so a test that
// reads a listing has to call that first.
class Listing_Test : public ::testing::Test {
 protected:
  Listing_Test() : clock(Stamp_From_Civil({2026, 12, 15, 9, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<TDM>(dir.path(), texts, prompter, fs, clock);
    dm->Ensure_Version_Mark();
    // A failed EXPECT here doesn't stop the constructor; the lines below go on to use dm's tables
    // all the same.
    EXPECT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
    cache = std::make_unique<Listing_Cache>(*dm);
    dm->CD_T.Append();
    dm->CD_T.FieldByName("Name").SetString("Disk");
    dm->CD_T.FieldByName("Heading_ID").SetInteger(1);
    dm->CD_T.Post();
    // The id is read back from the row after Post and is the number that goes into the listing's
    // file names, as in "files_" + id + ".dat".
    disk = static_cast<std::int32_t>(dm->CD_T.FieldByName("Id").AsInteger());
  }

  // A small disk: /A/B with files in the root and in A, written to files.
  void Write_Small_Disk() {
    // The pointer is good until Release_Listing at the end. A test gets its own pointer afterwards
    // with Get_Listing, which then has to read the files just written.
    TDm_Disk* l = cache->Create_Listing(disk);
    // Returns the new row's id and not its row index, so the result can serve as the parent of the
    // next row. Parent 0 is the root.
    auto folder = [&](std::int32_t parent, const char* name) {
      const auto r = l->Append_Folder_Row(parent);
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
      return static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
    };
    auto file = [&](std::int32_t parent, const char* name, std::int64_t size) {
      const auto r = l->Append_File_Row(parent);
      l->Files_T.Put_Text(l->fi.Name, r, name);
      l->Files_T.Put_Int(l->fi.Size, r, size);
      return static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
    };
    // The order of these calls fixes the ids the tests use as plain numbers: file 1 is "a", 2 is
    // "b", 3 is "in_a" and 4 is "c". "in_a" stands between root files on purpose, so that the rows
    // aren't yet grouped by parent.
    a = folder(0, "A");
    file(0, "a", 1);
    b = folder(a, "B");
    file(0, "b", 2);
    file(a, "in_a", 3);
    file(0, "c", 3);
    // Has to come before the save: a folder's rows are read back as one unbroken range, while the
    // rows appended above mix the root's files with those of A.
    l->Order_Rows_For_Saving();
    ASSERT_TRUE(cache->Save_Listing(disk));
    cache->Release_Listing(disk);
  }

  // Gives subfolders first, marked with a closing "/", then files. Both row ranges are half open,
  // so an empty or unknown folder gives an empty list.
  std::vector<std::string> Names(TDm_Disk& l, std::int32_t folder) {
    std::vector<std::string> names;
    const Folder_Rows rows = l.List_Folder(folder);
    for (auto r = rows.folders_begin; r < rows.folders_end; ++r) {
      names.push_back(std::string(l.Folders_T.Text(l.fo.Folder_Name, r)) + "/");
    }
    for (auto r = rows.files_begin; r < rows.files_end; ++r) {
      names.push_back(std::string(l.Files_T.Text(l.fi.Name, r)));
    }
    return names;
  }

  // Members are destroyed in reverse order: the cache goes before dm, and dm before the clock,
  // file system, prompter, texts and directory it was built with. Keep this order when adding
  // members.
  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Faulty_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<TDM> dm;
  std::unique_ptr<Listing_Cache> cache;
  // a and b are the ids of the folders A and B once Write_Small_Disk has run. Until then they are
  // 0, which is also the root's id.
  std::int32_t disk = 0, a = 0, b = 0;
};

TEST_F(Listing_Test, Rows_Are_Grouped_By_Parent_Newest_First_And_Walked_Forward) {
  Write_Small_Disk();
  TDm_Disk* l = cache->Get_Listing(disk).get();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(cache->Get_Listing(disk).get(), l);  // cached
  // The root's files were appended as a, b, c and come back as c, b, a.
  EXPECT_EQ(Names(*l, 0), (std::vector<std::string>{"A/", "c", "b", "a"}));
  EXPECT_EQ(Names(*l, a), (std::vector<std::string>{"B/", "in_a"}));
  EXPECT_TRUE(Names(*l, b).empty());
  EXPECT_TRUE(Names(*l, 99).empty());

  const TFolderPath p = l->Folder_Path(b);
  // The chain starts at the folder itself and climbs to the root, whose 0 is part of it.
  EXPECT_EQ(p.Chain, (std::vector<std::int32_t>{b, a, 0}));
  EXPECT_EQ(p.Text, "/A/B");
  EXPECT_EQ(p.Disk_Id, disk);
  EXPECT_EQ(l->Folder_Path(0).Text, "");
  EXPECT_EQ(l->Folder_Path(77).Text, "");  // unknown id: stops at once
  TFolderPath fp;
  // The path of a file is that of the folder holding it, without the file's own name.
  ASSERT_TRUE(l->File_Path(3, fp));  // "in_a"
  EXPECT_EQ(fp.Text, "/A");
  EXPECT_FALSE(l->File_Path(99, fp));
}

TEST_F(Listing_Test, Missing_Files_Give_No_Listing) {
  // The disk has its row in the catalogue by now, but nothing has been written for its listing.
  EXPECT_EQ(cache->Get_Listing(disk).get(), nullptr);
  Write_Small_Disk();
  // One missing file of the pair is enough. Write_Small_Disk released the listing, so the cache
  // can't answer from memory.
  std::filesystem::remove(dir.File("files_" + std::to_string(disk) + ".dat"));
  EXPECT_EQ(cache->Get_Listing(disk).get(), nullptr);
}

TEST_F(Listing_Test, Tags_Without_A_Tags_File_And_Set_Twice) {
  Write_Small_Disk();
  TDm_Disk* l = cache->Get_Listing(disk).get();
  ASSERT_NE(l, nullptr);
  // The fields are disk, id, 0 for a file or 1 for a folder, the tag's kind and its value. Get_Tag
  // finds a tag without regard to the value, as the lookups with "" further down show.
  TTag_Info alt{disk, 1, 0, kTag_Alt_Name, "first"};
  EXPECT_FALSE(l->Get_Tag(alt));
  EXPECT_FALSE(dm->Disk_Has_Tags(disk));

  ASSERT_TRUE(cache->Set_Tag(alt).Ok());
  alt.Value = "second";
  ASSERT_TRUE(cache->Set_Tag(alt).Ok());
  // The second Set_Tag replaced the value in the existing row, which keeps its Id of 1. The change
  // shows in l because Set_Tag works on the cached listing.
  EXPECT_EQ(l->Tags_T.Row_Count(), 1u);
  EXPECT_EQ(l->Tags_T.Int(l->tg.Id, 0), 1);
  EXPECT_EQ(l->Get_Tag(alt), "second");
  // Tagging a file also marks its row in the files table, so Set_Tag changes more than the tags.
  EXPECT_EQ(l->Files_T.Int(l->fi.UF, static_cast<std::size_t>(l->File_Row(1))), 1);
  EXPECT_TRUE(dm->Disk_Has_Tags(disk));

  // Written through: a fresh read sees the tag, and the folder tag too.
  cache->Set_Tag({disk, a, 1, kTag_Media_Info, "info-1-2-3"});
  // Forces the next Get_Listing to read from the files. l must not be used after this.
  cache->Release_All();
  TDm_Disk* again = cache->Get_Listing(disk).get();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Get_Tag({disk, 1, 0, kTag_Alt_Name, ""}), "second");
  EXPECT_EQ(again->Get_Tag({disk, a, 1, kTag_Media_Info, ""}), "info-1-2-3");
  EXPECT_FALSE(again->Get_Tag({disk, 2, 0, kTag_Alt_Name, ""}));
  // Two tags were created, one for the file and one for the folder; setting the first one twice
  // didn't use up a number.
  EXPECT_EQ(again->Tag_Counter, 2);
}

// A cache made for a short task (an index build) and gone again leaves the
// catalogue's own cache told of abandoned changes: the listing that holds a
// tag the abandoned change set is read again without it.
TEST_F(Listing_Test, An_Abandoned_Change_Reaches_The_Cache_After_A_Short_Lived_One) {
  Write_Small_Disk();
  ASSERT_NE(cache->Get_Listing(disk).get(), nullptr);
  // Both passes use the same disk and tag. The second can start from the same state only because
  // the first leaves no tag behind.
  for (const bool other_cache_alive : {true, false}) {
    SCOPED_TRACE(other_cache_alive);
    auto other = std::make_unique<Listing_Cache>(*dm);
    ASSERT_NE(other->Get_Listing(disk).get(), nullptr);
    // The short-lived cache has to be gone before Begin_Change, so that the abandoned change meets
    // only the caches still there.
    if (!other_cache_alive) other.reset();
    dm->Begin_Change();
    ASSERT_TRUE(cache->Set_Tag({disk, 1, 0, kTag_Alt_Name, "abandoned"}).Ok());
    dm->Abandon_Change();
    // The listing is asked for again after Abandon_Change, since a pointer taken before it may
    // belong to the listing that was dropped.
    TDm_Disk* l = cache->Get_Listing(disk).get();
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->Get_Tag({disk, 1, 0, kTag_Alt_Name, ""}));
    if (other) {
      TDm_Disk* o = other->Get_Listing(disk).get();
      ASSERT_NE(o, nullptr);
      EXPECT_FALSE(o->Get_Tag({disk, 1, 0, kTag_Alt_Name, ""}));
    }
  }
}

TEST_F(Listing_Test, Listings_Of_Other_Program_Versions_Load_And_Browse) {
  Write_Small_Disk();
  // A files table with an extra column, a folders table without Virt.
  std::vector<Field_Def> files_cols = Files_T_Columns();
  // Placed in the middle and not at the end, so that the columns after it stand one position
  // further on. A loader going by position would take the wrong column for them.
  files_cols.insert(files_cols.begin() + 3, {"Comment", Field_Type::Memo});
  MemTable files("Files_T", files_cols);
  std::vector<Field_Def> folder_cols = Folders_T_Columns();
  // Virt is the last column, so pop_back removes just that one.
  folder_cols.pop_back();
  MemTable folders("Folders_T", folder_cols);
  const std::string files_path = dir.File("files_" + std::to_string(disk) + ".dat");
  const std::string folders_path = dir.File("folders_" + std::to_string(disk) + ".dat");
  // Loads the small disk's rows into tables of the changed shape; saving them below puts that
  // shape into the files.
  ASSERT_TRUE(files.Load_Table_File(files_path, fs).Ok());
  ASSERT_TRUE(folders.Load_Table_File(folders_path, fs).Ok());
  for (files.First(); !files.Eof(); files.Next()) {
    files.Edit();
    files.FieldByName("Comment").SetString("extra");
    files.Post();
  }
  files.Save_Table_File(files_path, fs);
  folders.Save_Table_File(folders_path, fs);

  TDm_Disk* l = cache->Get_Listing(disk).get();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Names(*l, 0), (std::vector<std::string>{"A/", "c", "b", "a"}));
  // A column the file lacks reads as null, which stays distinct from a stored zero.
  EXPECT_TRUE(l->Folders_T.Is_Null(l->fo.Virt, 0));
  EXPECT_EQ(l->Folder_Path(b).Text, "/A/B");
}

// Caches go in any order: an older cache going first leaves the newer one
// told of abandoned changes, and a cache that outlives its catalogue goes
// without touching it.
TEST_F(Listing_Test, Caches_Go_In_Any_Order) {
  Write_Small_Disk();
  auto older = std::make_unique<Listing_Cache>(*dm);
  auto newer = std::make_unique<Listing_Cache>(*dm);
  ASSERT_NE(newer->Get_Listing(disk).get(), nullptr);
  // The fixture's own cache was made first, so older stands between two living caches when it
  // goes.
  older.reset();
  dm->Begin_Change();
  ASSERT_TRUE(newer->Set_Tag({disk, 1, 0, kTag_Alt_Name, "abandoned"}).Ok());
  dm->Abandon_Change();
  TDm_Disk* l = newer->Get_Listing(disk).get();
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->Get_Tag({disk, 1, 0, kTag_Alt_Name, ""}));

  // Goes before dm so that newer is the one cache left to outlive the catalogue.
  cache.reset();
  dm.reset();
  newer.reset();  // its catalogue is gone: nothing of it is touched
}

// Paths of folders in listings whose ids are not what this program writes
// (another program's, or damaged): sparse and huge ids, a repeated id (the
// first row wins), a cycle, a parent that is not there.
TEST(Folder_Paths, Odd_Ids) {
  struct Row {
    std::int32_t id, parent;
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<Row> rows;
    std::int32_t folder;
    std::string text;
    // Expected length of Chain, with the folder and the root counted: "dense" gives 3, 2, 1, 0, so
    // 4. A 0 marks the cycle, where only an upper bound is checked: two rows allow at most 4 ids.
    std::size_t chain;
  } cases[] = {
      {"dense", {{1, 0, "A"}, {2, 1, "B"}, {3, 2, "C"}}, 3, "/A/B/C", 4},
      {"sparse", {{1, 0, "A"}, {2000000000, 1, "Far"}}, 2000000000, "/A/Far", 3},
      {"repeated id", {{1, 0, "First"}, {1, 0, "Second"}, {2, 1, "B"}}, 2, "/First/B", 3},
      {"cycle", {{1, 2, "A"}, {2, 1, "B"}}, 1, "", 0},
      {"missing parent", {{5, 9, "Lost"}}, 5, "/Lost", 2},
      {"negative id", {{-3, 0, "Neg"}, {4, -3, "Four"}}, 4, "/Neg/Four", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDm_Disk l(1);
    l.Folders_T.Open();
    for (const Row& row : c.rows) {
      const std::size_t r = l.Append_Folder_Row(row.parent);
      // Append_Folder_Row gives the row an id of its own, which is replaced here by the odd one
      // under test.
      l.Folders_T.Put_Int(l.fo.ID, r, row.id);
      l.Folders_T.Put_Text(l.fo.Folder_Name, r, row.name);
    }
    // Comes after the loop, when the ids and names put in by hand are in place.
    l.Build_Path_Cache();
    const TFolderPath p = l.Folder_Path(c.folder);
    if (c.chain == 0) {
      // A cycle ends after as many steps as there are folders.
      EXPECT_LE(p.Chain.size(), c.rows.size() + 2);
    } else {
      EXPECT_EQ(p.Text, c.text);
      EXPECT_EQ(p.Chain.size(), c.chain);
    }
  }
}

TEST_F(Listing_Test, Delete_Listing_Files_Results) {
  const std::string n = std::to_string(disk);
  struct Case {
    const char* what;
    // A prefix such as "fs_", or null when nothing is blocked.
    const char* blocked;  // a file made undeletable (a non-empty folder)
    int result;
    std::vector<const char*> left;
  };
  // Together the cases fix the order of deletion. A body store that can't be deleted leaves the
  // files and folders tables in place, and a files table that can't be deleted leaves the folders
  // table. A body store that isn't there counts as deleted.
  const Case cases[] = {
      {"no body store and no tags", nullptr, kDelete_All_Gone, {}},
      {"body store cannot be deleted", "fs_", kDelete_Body_Store_Failed, {"fs_", "files_", "folders_"}},
      {"files cannot be deleted", "files_", kDelete_Later_File_Failed, {"files_", "folders_"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write_Small_Disk();
    if (c.blocked) {
      const std::string path = dir.File(std::string(c.blocked) + n + ".dat");
      // The plain file has to go first, as a directory can't be created under a name a file holds.
      std::filesystem::remove(path);
      std::filesystem::create_directories(path + "/x");
    }
    EXPECT_EQ(cache->Delete_Listing_Files(disk), c.result);
    // All four names are checked, so a file that stays behind without being listed in left fails
    // the case too.
    for (const char* prefix : {"fs_", "tags_", "files_", "folders_"}) {
      const bool expected = std::find_if(c.left.begin(), c.left.end(), [&](const char* p) {
                              return std::string(p) == prefix;
                            }) != c.left.end();
      EXPECT_EQ(std::filesystem::exists(dir.File(prefix + n + ".dat")), expected) << prefix;
    }
    // remove_all is needed because the blocked name is now a directory with something in it.
    // Clearing up lets the next case write its small disk afresh.
    for (const char* prefix : {"fs_", "files_"}) std::filesystem::remove_all(dir.File(prefix + n + ".dat"));
    std::filesystem::remove(dir.File("folders_" + n + ".dat"));
  }
}

TEST(Body_Store, Layout_Text_Rule_And_Bad_Numbers) {
  testing::Temp_Dir dir;
  const std::string path = dir.File("fs_1.dat");
  Write_All(dir.File("source.bin"), "0123456789abcdef");
  Body_Store w;
  // Bodies are numbered from 1, so 0 is free to mean that nothing was added.
  EXPECT_EQ(w.Add_Body_Bytes("x", 0, ""), 0);  // not open
  w.Open_For_Writing(path);
  EXPECT_EQ(w.Add_Body_From_File(dir.File("source.bin"), 10, body_store::kKind_Part_Of_File, "TXT"), 1);
  EXPECT_EQ(w.Add_Body_Bytes("Hello World", body_store::kKind_Converter_Text, ""), 2);
  EXPECT_EQ(w.Add_Body_Bytes("plain", body_store::kKind_Whole_File, "txt"), 3);
  EXPECT_EQ(w.Add_Body_From_File(dir.File("missing"), 5, 0, ""), 0);
  w.Close_Writing();
  // The bodies take 10 + 11 + 5 = 26 bytes, followed by a header of 32 bytes for each and a 4-byte
  // count at the very end: 126 in all. The missing source file added neither bytes nor a header.
  EXPECT_EQ(std::filesystem::file_size(path), 10u + 11u + 5u + 3u * 32u + 4u);

  Body_Store r;
  ASSERT_TRUE(r.Open_For_Reading(path));
  std::string bytes;
  // Valid numbers here run from 1 to 3; both neighbours of that range are refused.
  EXPECT_FALSE(r.Read_Body(0, bytes));
  EXPECT_FALSE(r.Read_Body(4, bytes));
  ASSERT_TRUE(r.Read_Body(1, bytes));
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_EQ(r.Header(1)->extension, "TXT");
  EXPECT_FALSE(r.Read_Body_Text(1));  // "TXT" is not text
  EXPECT_EQ(r.Read_Body_Text(2), "Hello World");  // no extension is
  EXPECT_EQ(r.Read_Body_Text(3), "plain");
  // The stored text is "Hello World", so the search disregards case.
  EXPECT_TRUE(r.Body_Contains(2, "lo wor"));
  EXPECT_FALSE(r.Body_Contains(2, "bye"));
  // The bytes do begin with "012", but body 1 doesn't count as text and so isn't searched.
  EXPECT_FALSE(r.Body_Contains(1, "012"));
  // The extension stored with the body is added to the given path, and the full name is returned.
  const std::string out = r.Extract_Body(1, dir.File("extracted"));
  EXPECT_EQ(out, dir.File("extracted.TXT"));
  EXPECT_EQ(Read_All(out), "0123456789");

  // Damaged stores never read out of bounds.
  const std::string good = Read_All(path);
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    std::vector<int> bodies;  // bodies that still answer
  };
  // The count is the last 4 bytes of the store. No file of 126 bytes can hold 1 << 30 headers, so
  // opening has to fail.
  std::string huge_count = good;
  const std::int32_t big = 1 << 30;
  std::memcpy(huge_count.data() + huge_count.size() - 4, &big, 4);
  std::string bad_offset = good;
  const std::int64_t far = 1 << 20;
  // Headers start at 26, after the bodies, so the second is at 58. Its first 8 bytes are the
  // offset, and 1 << 20 lies far past the end of the file.
  std::memcpy(bad_offset.data() + 26 + 32, &far, 8);  // header of body 2
  std::string bad_size = good;
  const std::int64_t long_size = 27;
  // The third header is at 90 and its size field 8 bytes in. Body 3 starts at 21, so 27 bytes end
  // at 48: past the bodies' end at 26 but still inside the file. Comparing with the file's size
  // alone would let it through.
  std::memcpy(bad_size.data() + 26 + 64 + 8, &long_size, 8);  // body 3 runs into the headers
  const Case cases[] = {
      {"count too large", huge_count, false, {}},
      {"negative count", good.substr(0, good.size() - 4) + std::string("\xff\xff\xff\xff", 4), false, {}},
      {"cut short", good.substr(0, 50), false, {}},
      {"three bytes", "abc", false, {}},
      {"offset outside", bad_offset, true, {1, 3}},
      {"size outside", bad_size, true, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write_All(dir.File("bad.dat"), c.bytes);
    Body_Store s;
    EXPECT_EQ(s.Open_For_Reading(dir.File("bad.dat")), c.opens);
    for (int body = 1; body <= 3; ++body) {
      const bool expected = std::find(c.bodies.begin(), c.bodies.end(), body) != c.bodies.end();
      // One damaged header spoils only its own body. A store that failed to open answers for no
      // body at all.
      EXPECT_EQ(s.Read_Body(body, bytes), expected) << body;
    }
  }
}

TEST_F(Listing_Test, Search_Listing_Filters_Files_While_Reading) {
  Write_Small_Disk();
  const int name_col = Files_T_Columns().size() > 2 ? 2 : 0;
  TDm_Disk* l = cache->Open_Listing_For_Search(
      disk, true, [name_col](const MemTable& t, std::size_t r) { return t.Text(name_col, r).size() == 1; }).get();
  ASSERT_NE(l, nullptr);
  // The filter keeps names of one character: "a", "b" and "c" stay, "in_a" is dropped.
  EXPECT_EQ(l->Files_T.Row_Count(), 3u);
  EXPECT_EQ(l->Folder_Path(b).Text, "/A/B");
  // With false no file rows are loaded, while both folders still are, which is enough to build
  // paths.
  TDm_Disk* folders_only = cache->Open_Listing_For_Search(disk, false, {}).get();
  ASSERT_NE(folders_only, nullptr);
  EXPECT_NE(folders_only, l);
  EXPECT_EQ(folders_only->Files_T.Row_Count(), 0u);
  EXPECT_EQ(folders_only->Folders_T.Row_Count(), 2u);
  // Search listings are released by pointer, since the cache doesn't keep them under the disk's id
  // and two can exist for one disk.
  cache->Release_Listing(l);
  cache->Release_Listing(folders_only);
  EXPECT_EQ(cache->Cached(disk), nullptr);
}

}  // namespace
}  // namespace tessary::catalogue

namespace tessary::catalogue {
namespace {

// Adds nothing to the fixture; it only gives the tests below a suite name of their own.
class Listing_Safety_Test : public Listing_Test {};

TEST_F(Listing_Safety_Test, A_Searchs_Partial_Listing_Is_Never_Handed_Out_Or_Saved) {
  Write_Small_Disk();
  const std::string files_before = Read_All(dm->Listing_File("files_", disk));
  // A search keeps only the row named "b".
  TDm_Disk* partial = cache->Open_Listing_For_Search(disk, true, [](const MemTable& t, std::size_t r) {
    return t.Text(t.Field_Index("Name"), r) == "b";
  }).get();
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->Files_T.Row_Count(), 1u);
  EXPECT_EQ(cache->Cached(disk), nullptr);
  // Saving this listing would replace four file rows with one, so the cache refuses by throwing.
  EXPECT_THROW(cache->Save_Files(*partial), Error);

  // An editor asking for the listing gets the whole one, and an edit
  // through it keeps every row.
  TDm_Disk* whole = cache->Get_Listing(disk).get();
  ASSERT_NE(whole, partial);
  EXPECT_EQ(whole->Files_T.Row_Count(), 4u);
  TTag_Info tag{disk, 1, 0, kTag_Alt_Name, "alias"};
  // Setting the tag writes the files table too, so had the partial listing been used, the fresh
  // read below would find one row and not four.
  ASSERT_TRUE(cache->Set_Tag(tag).Ok());
  cache->Release_All();
  TDm_Disk* again = cache->Get_Listing(disk).get();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Files_T.Row_Count(), 4u);
  EXPECT_NE(Read_All(dm->Listing_File("files_", disk)), files_before);  // the UF bit
}

TEST_F(Listing_Safety_Test, A_Listing_Cut_Short_Is_Read_As_Far_As_It_Goes_And_Never_Saved) {
  Write_Small_Disk();
  const std::string path = dm->Listing_File("files_", disk);
  const std::string bytes = Read_All(path);
  // Losing 5 bytes damages just the last row, which leaves three of the four readable.
  Write_All(path, bytes.substr(0, bytes.size() - 5));
  TDm_Disk* l = cache->Get_Listing(disk).get();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Files_T.Row_Count(), 3u);
  // rfind with position 0 tests for a prefix, so the wording after "cut short: " is left open.
  EXPECT_EQ(l->Damage.rfind("files_" + std::to_string(disk) + ".dat: cut short: ", 0), 0u) << l->Damage;
  // The change is refused because saving would make the loss of the fourth row permanent. The next
  // line checks that the file is untouched.
  EXPECT_THROW(cache->Set_Tag(TTag_Info{disk, 1, 0, kTag_Alt_Name, "alias"}), Error);
  EXPECT_EQ(Read_All(path), bytes.substr(0, bytes.size() - 5));

  // A header that cannot be read at all gives no listing, and says why.
  std::string bad = bytes;
  // The damage starts at byte 21, which is the 0x15 named in the expected message.
  bad[21] = '\x00';
  bad[22] = '\x7f';
  Write_All(path, bad);
  // Drops the cut-short listing, so that Get_Listing has to read the file again.
  cache->Release_All();
  Expected<TDm_Disk&> unread = cache->Get_Listing(disk);
  EXPECT_FALSE(unread);
  EXPECT_EQ(unread.status().kind(), Status::Kind::Corruption);
  EXPECT_EQ(Listing_Problem_Text(unread.status()),
            "files_" + std::to_string(disk) + ".dat @ 0x15: the data is incorrect");
}

}  // namespace
}  // namespace tessary::catalogue
