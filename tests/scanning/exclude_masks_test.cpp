// SPDX-License-Identifier: GPL-3.0-or-later
// Exclude masks: what a scan leaves out is neither read nor counted, masks
// match names and paths below the root with the search's rules, and the
// chosen masks are remembered in the settings.

#include "core/scanning/exclude_masks.h"

#include <gtest/gtest.h>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/scanning/scanner.h"
#include "core/settings/settings.h"
#include "fake_platform.h"
#include "test_support.h"

namespace tessary::scanning {
namespace {

using catalogue::TDm_Disk;
using testing::Memory_Tree;

TEST(Exclude_Masks, Match_Names_And_Relative_Paths_With_The_Search_Rules) {
  // One mask of each shape: a wildcard, a quoted whole name, a wildcard with a folder in it, and a
  // bare fragment.
  const Exclude_Masks masks({"*.tmp", "\"cache\"", "raw/*.nef", "Thumbs"});
  struct Case {
    const char* name;
    const char* path;
    bool excluded;
  } cases[] = {
      {"a.TMP", "docs/a.TMP", true},          // wildcard, any case
      {"a.tmp.txt", "a.tmp.txt", false},      // the extension is .txt
      {"cache", "x/y/cache", true},           // exact name
      {"cache2", "x/cache2", false},          // exact means whole
      {"b.nef", "raw/b.nef", true},           // a path mask
      {"b.nef", "photos/raw/b.nef", false},   // ... from the root
      {"b.nef", "b.nef", false},
      {"ThumbsUp.db", "ThumbsUp.db", true},   // a fragment matches inside
      {"keep.txt", "thumbs/keep.txt", true},  // fragments match paths too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masks.Excludes(c.name, c.path), c.excluded) << c.path;
  }
  // Exclude_Mask_Problem returns the complaint as text, so an empty result means the mask can be
  // used. A mask of blanks alone is refused like an empty one.
  EXPECT_FALSE(Exclude_Mask_Problem("").empty());
  EXPECT_FALSE(Exclude_Mask_Problem("  ").empty());
  EXPECT_TRUE(Exclude_Mask_Problem("*.tmp").empty());
  // An empty mask never leaves everything out.
  EXPECT_FALSE(Exclude_Masks({""}).Excludes("a", "a"));
}

// Runs whole scans against a real catalogue in a temporary folder, while drives, prompts, texts
// and the clock are test doubles. Each test gets a fresh catalogue.
class Exclude_Scan_Test : public ::testing::Test {
 protected:
  // The catalogue is opened before the listing cache is built on it. The check is an EXPECT
  // because googletest's fatal assertions cannot be used in a constructor, so a failed opening is
  // reported but the test still runs.
  Exclude_Scan_Test() : clock(Stamp_From_Civil({2026, 12, 15, 9, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(dir.path(), texts, prompter, fs, clock);
    dm->Ensure_Version_Mark();
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }

  // Registers the walker as a drive at the root, then adds the disk through Add_Scanned_Disk.
  // Callers check that the returned id is above 0 before they look anything up with it.
  std::int32_t Scan(platform::Directory_Walker& tree, const std::string& root,
                    const Scan_Options& o) {
    volumes.Add_Drive(root, platform::Drive_Kind::Removable, "LABEL", 0x1234, "FAT32", 1'000'000,
                      0, &tree);
    // The context is filled by position, so a member added or moved in Scan_Context has to be
    // followed here and in the test that calls Scan_Disk itself.
    Scan_Context c{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
    catalogue::T_Disk_Params p;
    p.Path = root;
    p.Name = "Disk";
    p.Heading_ID = 1;
    p.Disk_Size = 1'000'000;
    p.Loading_Date = clock.Now();
    const std::int32_t id = Add_Scanned_Disk(c, p, o);
    // The context ends with this call, so its warnings are copied to the fixture for the test to
    // check.
    warnings = c.last_scan.warnings;
    return id;
  }

  // Every path of the listing, folders with a trailing "/", sorted.
  std::vector<std::string> Paths(TDm_Disk& l) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < l.Folders_T.Row_Count(); ++r) {
      out.push_back(l.Folder_Path(static_cast<std::int32_t>(l.Folders_T.Int(l.fo.ID, r))).Text + "/");
    }
    for (std::size_t r = 0; r < l.Files_T.Row_Count(); ++r) {
      File_Path_Text(l, r, out);
    }
    // Sorting makes the comparison independent of the order in which the scan met the entries. A
    // folder comes before its contents, as "/keep/" is a prefix of "/keep/a.txt".
    std::sort(out.begin(), out.end());
    return out;
  }
  // A file row holds only its name and folder id, so the full path is put together from the
  // folder's own path.
  static void File_Path_Text(TDm_Disk& l, std::size_t r, std::vector<std::string>& out) {
    const auto folder = static_cast<std::int32_t>(l.Files_T.Int(l.fi.Folder_ID, r));
    out.push_back(l.Folder_Path(folder).Text + "/" + std::string(l.Files_T.Text(l.fi.Name, r)));
  }

  // Locate_Disk has to come first: the field is read from the row the table stands on, not by id.
  std::int64_t Disk_Column(std::int32_t id, const char* column) {
    EXPECT_TRUE(dm->Locate_Disk(id));
    return dm->CD_T.FieldByName(column).AsInteger();
  }

  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Counting_Progress progress;
  platform::Posix_File_System fs;
  platform::Fixed_Clock clock;
  testing::Fake_Volumes volumes;
  testing::Temp_Dir dir;
  // Members are destroyed in reverse order, so the cache goes before the catalogue it was built
  // on, and the catalogue before the fakes and the temporary folder declared above it.
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  Scan_Warnings warnings;
};

// The file sizes are chosen so that any excluded file that slipped into the totals would change
// them visibly; only 100 + 10 = 110 bytes may remain.
TEST_F(Exclude_Scan_Test, Excluded_Entries_Are_Not_Read_And_Totals_Count_What_Was) {
  Memory_Tree tree;
  tree.Add_File("keep/a.txt", std::string(100, 'a'))
      .Add_File("keep/b.tmp", std::string(1000, 'b'))
      .Add_File("keep/sub/c.txt", std::string(10, 'c'))
      .Add_File("keep/sub/cache/d.txt", std::string(5000, 'd'))
      .Add_File("keep/sub/deep/cache/e.txt", std::string(7000, 'e'))
      .Add_File("skip/f.txt", std::string(20000, 'f'))
      .Add_File("top.tmp", std::string(3, 't'));
  // The excluded folders cannot even be opened: a scan that tried would warn.
  testing::Fault_Injecting_Walker walker(tree);
  walker.Fail_Folder(tree.root() + "skip");
  walker.Fail_Folder(tree.root() + "keep/sub/cache");
  walker.Fail_Folder(tree.root() + "keep/sub/deep/cache");

  Scan_Options o;
  // Checksums force the scan to read file contents, which lets crc_calls show how many files were
  // read.
  o.calculate_crc = true;
  o.exclude_masks = {"*.tmp", "\"cache\"", "skip"};
  const std::int32_t id = Scan(walker, tree.root(), o);
  ASSERT_GT(id, 0);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(walker.crc_calls, 2);  // a.txt and c.txt alone were read

  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  // "deep" is still listed although its only entry, a "cache" folder, is left out: excluding the
  // contents does not remove the parent.
  EXPECT_EQ(Paths(*l), (std::vector<std::string>{"/keep/", "/keep/a.txt", "/keep/sub/",
                                                 "/keep/sub/c.txt", "/keep/sub/deep/"}));
  EXPECT_EQ(Disk_Column(id, "Used_Size"), 110);
  // keep, keep/sub and keep/sub/deep.
  EXPECT_EQ(Disk_Column(id, "FoldersCount"), 3);
  catalogue::Folder_Info_Result keep;
  ASSERT_TRUE(l->Folder_Info(1, keep));  // "keep", the first folder met
  EXPECT_EQ(keep.Size, 110);
  // The folder's figures cover its whole subtree: a.txt and sub/c.txt as files, sub and sub/deep
  // as folders.
  EXPECT_EQ(keep.Sub_Files, 2);
  EXPECT_EQ(keep.Sub_Folders, 2);
}

TEST_F(Exclude_Scan_Test, Path_Masks_Leave_Out_One_Place_Only) {
  Memory_Tree tree;
  tree.Add_File("a/raw/x.nef", std::string(10, 'x'))
      .Add_File("raw/y.nef", std::string(20, 'y'))
      .Add_File("raw/y.jpg", std::string(30, 'j'));
  Scan_Options o;
  o.exclude_masks = {"raw/*.nef"};
  const std::int32_t id = Scan(tree, tree.root(), o);
  ASSERT_GT(id, 0);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Paths(*l), (std::vector<std::string>{"/a/", "/a/raw/", "/a/raw/x.nef", "/raw/",
                                                 "/raw/y.jpg"}));
  // x.nef with 10 and y.jpg with 30 bytes; the 20 of y.nef are not counted.
  EXPECT_EQ(Disk_Column(id, "Used_Size"), 40);
}

// Calls Scan_Disk directly, because the selected folder is an argument of its own there and Scan
// offers no way to pass it. The listing's tables are therefore opened by hand.
TEST_F(Exclude_Scan_Test, An_Excluded_Folder_On_The_Way_To_The_Selected_One_Reads_Nothing) {
  Memory_Tree tree;
  tree.Add_File("A/B/in.txt", "in").Add_File("B/other.txt", "other");
  volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "LABEL", 0x1234, "FAT32",
                    1'000'000, 0, &tree);
  Scan_Context c{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
  TDm_Disk listing(1);
  listing.Folders_T.Open();
  listing.Files_T.Open();
  Scan_Options o;
  o.exclude_masks = {"\"A\""};
  const Scan_Result r = Scan_Disk(c, listing, tree, tree.root(), tree.root() + "A/B", o);
  // Finding nothing because of a mask is a normal end of the scan, not a failure or a
  // cancellation.
  EXPECT_TRUE(r.completed);
  // Neither A nor the root's own B, which only shares the next name.
  EXPECT_EQ(listing.Folders_T.Row_Count(), 0u);
  EXPECT_EQ(listing.Files_T.Row_Count(), 0u);
}

TEST(Exclude_Masks, Are_Remembered_In_The_Settings) {
  testing::Temp_Dir dir;
  const std::string ini = dir.File("tessary.ini");
  {
    settings::Settings s(ini);
    EXPECT_TRUE(Remembered_Exclude_Masks(s).empty());
    // The block ends this Settings object before the next one opens the file, so the masks read
    // below must have come from disk.
    Remember_Exclude_Masks(s, {"*.tmp", "raw/*.nef", "\"cache\""});
  }
  settings::Settings s(ini);  // read back from the file
  EXPECT_EQ(Remembered_Exclude_Masks(s),
            (std::vector<std::string>{"*.tmp", "raw/*.nef", "\"cache\""}));
  // The keys are numbered from 0, so the second mask stands under 1.
  EXPECT_NE(testing::Read_All(ini).find("Exclude_Mask_1=raw/*.nef"), std::string::npos);
  // A shorter list replaces the longer one whole.
  Remember_Exclude_Masks(s, {"*.bak"});
  // A separate Settings object reads the file while s is still alive, so the change must already
  // be written without waiting for s to be destroyed.
  EXPECT_EQ(Remembered_Exclude_Masks(settings::Settings(ini)), (std::vector<std::string>{"*.bak"}));
  Remember_Exclude_Masks(s, {});
  EXPECT_TRUE(Remembered_Exclude_Masks(settings::Settings(ini)).empty());
}

}  // namespace
}  // namespace tessary::scanning
