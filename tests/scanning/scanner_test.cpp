// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "archive_fixtures.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/loans/loans.h"
#include "core/platform/dos_time.h"
#include "core/platform/file_crc32.h"
#include "core/scanning/add_disk.h"
#include "fake_platform.h"
#include "privileges.h"
#include "test_support.h"
#include "walk_fixtures.h"

namespace tessary::scanning {
namespace {

using catalogue::T_Disk_Params;
using catalogue::TDm_Disk;
using testing::Memory_Tree;

// "path: reason" for each warning, in order.
std::vector<std::string> Warning_Lines(const Scan_Warnings& warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings) out.push_back(w.path + ": " + w.reason);
  return out;
}

// Fixture for scans into a real catalogue in a temporary folder, with the drives, the prompter,
// the clock and the progress replaced by test doubles. A test describes a tree, registers it as a
// drive in volumes, adds it with Add_Scanned_Disk and then reads the stored result back through
// cache (the listing) and dm (the disk's row). The doubles are shared by every scan of a test, so
// their counts and answers must be reset between two scans that are checked separately.
class Scanner_Test : public ::testing::Test {
 protected:
  Scanner_Test() : clock(Stamp_From_Civil({2026, 12, 15, 9, 0})) {
    // The name given to the first group. Params puts disks into group 1, and the confirm checks
    // find that same group by the name Common.
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(dir.path(), texts, prompter, fs, clock);
    dm->Ensure_Version_Mark();
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }

  // The context refers to the fixture's own objects, so a test can look at progress and prompter
  // after the scan. The warnings are different: they are left in the context's last_scan, so a
  // test that checks them must keep the context.
  Scan_Context Context() {
    return Scan_Context{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
  }

  // A complete record for a disk in group 1. Disk_Size is the size of the volume, not of the files
  // found, so tests can tell the stored PreSize from Used_Size.
  T_Disk_Params Params(const std::string& root, const std::string& name = "Disk") {
    T_Disk_Params p;
    p.Path = root;
    p.Name = name;
    p.Heading_ID = 1;
    p.Volume_Label = "LABEL";
    p.File_System = "FAT32";
    p.Disk_Size = 1'000'000;
    p.CDType = 3;
    p.Loading_Date = clock.Now();
    return p;
  }

  // Registers the tree as a drive under its root and scans it at once. The tree is passed on by
  // address and must live as long as that drive is read. The context ends with this call and takes
  // the warnings with it; tests of warnings call Add_Scanned_Disk themselves. The result is the
  // new disk's id, or -1 after a cancel.
  std::int32_t Scan(Memory_Tree& tree, T_Disk_Params p, Scan_Options o = {}) {
    volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "LABEL", 0x1234, "FAT32",
                      1'000'000, 0, &tree);
    auto c = Context();
    return Add_Scanned_Disk(c, p, o);
  }

  // "name/" for folders, "name" for files: the listing of one folder in order.
  std::vector<std::string> Entries(TDm_Disk& l, std::int32_t folder) {
    std::vector<std::string> out;
    // Two half-open row ranges, one in the folder table and one in the file table. Folders are put
    // first, each range in its stored order, so the tests pin the order of the rows as well as the
    // names.
    const auto rows = l.List_Folder(folder);
    for (auto r = rows.folders_begin; r < rows.folders_end; ++r) {
      out.push_back(std::string(l.Folders_T.Text(l.fo.Folder_Name, r)) + "/");
    }
    for (auto r = rows.files_begin; r < rows.files_end; ++r) {
      out.push_back(std::string(l.Files_T.Text(l.fi.Name, r)));
    }
    return out;
  }

  // Searches the whole listing, not one folder, and takes the first row of that name, so folders
  // looked up this way need names that are unique in their tree. It gives -1 when there is none,
  // which some tests use to show that a folder has no row.
  std::int32_t Folder_Id(TDm_Disk& l, const std::string& name) {
    for (std::size_t r = 0; r < l.Folders_T.Row_Count(); ++r) {
      if (l.Folders_T.Text(l.fo.Folder_Name, r) == name)
        return static_cast<std::int32_t>(l.Folders_T.Int(l.fo.ID, r));
    }
    return -1;
  }

  // Subtree totals of the first folder with this name. Folder_Info must succeed, otherwise the
  // test fails with the name in its message.
  catalogue::Folder_Info_Result Totals(TDm_Disk& l, const std::string& name) {
    catalogue::Folder_Info_Result info;
    EXPECT_TRUE(l.Folder_Info(Folder_Id(l, name), info)) << name;
    return info;
  }

  // Locate_Disk makes the disk's row the current one, and the field is read from the current row.
  // The table is therefore left standing on this disk.
  std::int64_t Disk_Column(std::int32_t id, const char* column) {
    EXPECT_TRUE(dm->Locate_Disk(id));
    return dm->CD_T.FieldByName(column).AsInteger();
  }

  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Faulty_File_System fs;
  platform::Fixed_Clock clock;
  testing::Fake_Volumes volumes;
  testing::Counting_Progress progress;
  // Declared after the objects it is built from, and cache after dm. Members are destroyed in
  // reverse order, so the cache goes before the catalogue it works on, and the catalogue before
  // the file system, the texts and the clock.
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
};

TEST_F(Scanner_Test, Empty_Drive_Gives_An_Empty_Disk) {
  Memory_Tree tree;
  const auto id = Scan(tree, Params(tree.root()));
  ASSERT_GT(id, 0);
  EXPECT_EQ(Disk_Column(id, "FoldersCount"), 0);
  EXPECT_EQ(Disk_Column(id, "Used_Size"), 0);
  // The volume's size comes from the record, while Used_Size adds up the files found, here none.
  EXPECT_EQ(Disk_Column(id, "PreSize"), 1'000'000);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  // The root has no row of its own: a disk with nothing on it has two empty tables.
  EXPECT_EQ(l->Files_T.Row_Count() + l->Folders_T.Row_Count(), 0u);
  // Even a scan with nothing to read starts and finishes its progress, once each.
  EXPECT_EQ(progress.starts, 1);
  EXPECT_EQ(progress.finishes, 1);
}

TEST_F(Scanner_Test, Rows_Order_Totals_And_Entry_Details) {
  Memory_Tree tree;
  tree.Add_File("a", "1").Add_File("b", "22").Add_File("c", "333");
  tree.Add_File("A/x", "4444").Add_File("A/B/y", "55555").Add_Folder("A/B/C");
  tree.Add_File(".hidden", "666666", Memory_Tree::kTime, platform::kAttr_Hidden);
  // 5 GiB is 5,368,709,120 bytes, more than 32 bits hold, so a size cut to 32 bits on its way to
  // the row or the totals would show.
  tree.Add_Sized_File("big.iso", std::int64_t{5} << 30);
  tree.Add_File("old.txt", "7", /*time=*/0);  // not a valid DOS date
  const auto id = Scan(tree, Params(tree.root()));
  ASSERT_GT(id, 0);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);

  // Root rows have parent 0; rows met a, b, c stand c, b, a.
  EXPECT_EQ(Entries(*l, 0),
            (std::vector<std::string>{"A/", "old.txt", "big.iso", ".hidden", "c", "b", "a"}));
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "A")), (std::vector<std::string>{"B/", "x"}));
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "B")), (std::vector<std::string>{"C/", "y"}));

  // Subtree totals: A holds x, B, y and C.
  const auto a = Totals(*l, "A");
  // 4 bytes of x and 5 of y make 9. The folder's own row is not counted: its two subfolders are B
  // and C, at both levels below it.
  EXPECT_EQ(a.Size, 9);
  EXPECT_EQ(a.Sub_Files, 2);
  EXPECT_EQ(a.Sub_Folders, 2);
  const auto b = Totals(*l, "B");
  EXPECT_EQ(b.Size, 5);
  EXPECT_EQ(b.Sub_Folders, 1);
  EXPECT_EQ(Totals(*l, "C").Sub_Files, 0);

  // In order: a, b, c, A/x, A/B/y, .hidden, big.iso and old.txt. The same sum must arrive in three
  // places: the disk's row, the progress and the totals of the group.
  const std::int64_t total = 1 + 2 + 3 + 4 + 5 + 6 + (std::int64_t{5} << 30) + 1;
  EXPECT_EQ(Disk_Column(id, "Used_Size"), total);
  EXPECT_EQ(Disk_Column(id, "FoldersCount"), 3);
  EXPECT_EQ(progress.total, total);

  // Details of single rows.
  for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
    const std::string name(l->Files_T.Text(l->fi.Name, r));
    const Stamp date = l->Files_T.Int(l->fi.File_Date, r);
    if (name == "big.iso") {
      EXPECT_EQ(l->Files_T.Int(l->fi.Size, r), std::int64_t{5} << 30);
    } else if (name == ".hidden") {
      EXPECT_NE(l->Files_T.Int(l->fi.Attr, r) & platform::kAttr_Hidden, 0);
    } else if (name == "old.txt") {
      // DOS dates begin on 1 January 1980, and a time that cannot be written as one is stored as
      // that day.
      EXPECT_EQ(date, Stamp_From_Civil({1980, 1, 1}));
    } else if (name == "a") {
      EXPECT_EQ(date, Stamp_From_Civil({2024, 5, 6, 7, 8, 10}));
    }
    EXPECT_EQ(l->Files_T.Int(l->fi.CRC32, r), 0);  // not asked for
  }
  // The group counts the disk.
  catalogue::THeading_Info g;
  ASSERT_TRUE(dm->Get_Heading_Info(1, g));
  EXPECT_EQ(g.Disk_Count, 1);
  EXPECT_EQ(g.Disks_Size, total);
}

TEST_F(Scanner_Test, Scan_Only_Folders_And_Selected_Folder) {
  struct Case {
    const char* what;
    Scan_Options options;
    std::string selected;  // under the root
    std::vector<std::string> root_entries;
    std::vector<std::string> a_entries;
    std::int64_t used_size;
    std::int64_t a_size;  // A's subtree size
  };
  // The whole tree holds 1 + 10 + 20 bytes. With folders only, no bytes are counted as used, but A
  // still reports 10 + 20 = 30 for its subtree. With A/B selected, only in_b.bin is counted, so
  // both sizes are 20; A keeps a row because it leads to B, while Z, root.bin and in_a.bin are
  // left out.
  const Case cases[] = {
      {"scan only folders", {true, false, false}, "", {"Z/", "A/"}, {"B/"}, 0, 30},
      {"selected folder A/B", {}, "A/B", {"A/"}, {"B/"}, 20, 20},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The tree ends with each turn of the loop but volumes does not, so each case has its own root
    // and never shares one with a tree that is gone.
    Memory_Tree tree("/fake/case" + std::to_string(n++) + "/");
    tree.Add_Sized_File("root.bin", 1)
        .Add_Sized_File("A/in_a.bin", 10)
        .Add_Sized_File("A/B/in_b.bin", 20);
    tree.Add_Folder("A/B/Deep").Add_Folder("Z");
    auto p = Params(tree.root());
    if (!c.selected.empty()) p.Selected_Folder = tree.root() + c.selected;
    // The counts would otherwise add up over the cases.
    progress = {};
    const auto id = Scan(tree, p, c.options);
    ASSERT_GT(id, 0);
    TDm_Disk* l = cache->Get_Listing(id).get();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(Entries(*l, 0), c.root_entries);
    EXPECT_EQ(Entries(*l, Folder_Id(*l, "A")), c.a_entries);
    EXPECT_EQ(Totals(*l, "A").Size, c.a_size);
    EXPECT_EQ(Disk_Column(id, "Used_Size"), c.used_size);
    EXPECT_EQ(progress.total, c.used_size);
    if (c.options.scan_only_folders) {
      EXPECT_EQ(l->Files_T.Row_Count(), 0u);
      // The file has no row, yet it is counted in its folder's totals.
      EXPECT_EQ(Totals(*l, "B").Sub_Files, 1);
    } else {
      EXPECT_EQ(Entries(*l, Folder_Id(*l, "B")), (std::vector<std::string>{"Deep/", "in_b.bin"}));
    }
  }
}

TEST_F(Scanner_Test, Crc_Unreadable_Folders_And_Special_Entries) {
  Memory_Tree tree;
  tree.Add_File("check.txt", "123456789").Add_File("empty", "").Add_File("gone.txt", "x");
  tree.Add_File("Locked/secret", "s").Add_File("Half/one", "1").Add_File("Half/two", "2");
  // A special entry keeps its row but is not opened. Its checksum stays 0 and, unlike gone.txt, it
  // gives no warning: there was nothing to read.
  platform::Directory_Entry fifo;
  fifo.name = "pipe";
  fifo.is_special = true;
  fifo.attr = platform::kAttr_Archive;
  tree.Add_Entry("", fifo);
  // A link to a folder is listed as a folder and not entered. It has a row with no entries below
  // it, and a link back to its own parent cannot lead the walk round in a circle.
  platform::Directory_Entry link;
  link.name = "loop";
  link.is_folder = true;
  link.is_link = true;
  link.attr = platform::kAttr_Folder | platform::kAttr_Reparse_Point;
  tree.Add_Entry("", link);
  testing::Fault_Injecting_Walker faulty(tree);
  // Three different failures: a folder that cannot be opened, a folder whose listing breaks off
  // after one entry, and a file that is listed but cannot be read. The scan must finish in spite
  // of them and keep what it did get.
  faulty.Fail_Folder(tree.root() + "Locked");
  faulty.Cut_Folder(tree.root() + "Half", 1);
  faulty.Fail_Read(tree.root() + "gone.txt");
  volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "L", 1, "FAT32", 1000, 0,
                    &faulty);
  auto c = Context();
  auto p = Params(tree.root());
  const auto id = Add_Scanned_Disk(c, p, {false, false, true});
  ASSERT_GT(id, 0);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  // Looking a name up with square brackets adds it with 0 when it is missing, so the checks that a
  // file has no row use count instead.
  std::map<std::string, std::int64_t> crc;
  for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
    crc[std::string(l->Files_T.Text(l->fi.Name, r))] = l->Files_T.Int(l->fi.CRC32, r);
  }
  // The standard check value of CRC-32 for the nine digits 123456789.
  EXPECT_EQ(static_cast<std::uint32_t>(crc["check.txt"]), 0xCBF43926u);
  // The CRC-32 of no bytes is 0, the same value a file gets when it could not be read. The two are
  // told apart only by the warning, which is why the warnings are compared below.
  EXPECT_EQ(crc["empty"], 0);
  EXPECT_EQ(crc["gone.txt"], 0);  // unreadable: 0, the scan goes on
  EXPECT_EQ(crc["pipe"], 0);      // never opened
  EXPECT_EQ(crc.count("secret"), 0u);
  // Exactly one of the two entries survives the cut; the test does not depend on which.
  EXPECT_EQ(crc.count("one") + crc.count("two"), 1u);  // the listing stopped part way
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "loop")), std::vector<std::string>{});
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "Locked")), std::vector<std::string>{});

  // Nothing of it is silent: each thing not read is named, in the order met.
  EXPECT_EQ(Warning_Lines(c.last_scan.warnings),
            (std::vector<std::string>{
                "/fake/gone.txt: cannot be read for its checksum: Input/output error",
                "/fake/Locked: cannot open the folder: Permission denied",
                "/fake/Half: the listing stopped part way: Input/output error",
            }));
}

TEST_F(Scanner_Test, Selected_Folder_Names_Are_Compared_Exactly) {
  Memory_Tree tree;
  // Three folders whose names differ only in case. A comparison that ignored case would take in
  // the other two, and Used_Size would be 1 + 2 + 3 = 6 and not 2.
  tree.Add_File("MUSIC/upper.mp3", "1")
      .Add_File("music/lower.mp3", "22")
      .Add_File("Music/mixed.mp3", "333");
  auto p = Params(tree.root());
  p.Selected_Folder = tree.root() + "music";
  const auto id = Scan(tree, p);
  ASSERT_GT(id, 0);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Entries(*l, 0), std::vector<std::string>{"music/"});
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "music")), std::vector<std::string>{"lower.mp3"});
  EXPECT_EQ(Disk_Column(id, "Used_Size"), 2);
}

TEST_F(Scanner_Test, Totals_Too_Large_Are_Held_At_The_Largest_Value_And_Said) {
  Memory_Tree tree;
  const std::int64_t quarter = std::int64_t{1} << 61;  // four of them pass 2^63 - 1
  for (int i = 0; i < 4; ++i) tree.Add_Sized_File("A/part" + std::to_string(i), quarter);
  tree.Add_Sized_File("small", 7);
  auto c = Context();
  volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "L", 1, "FAT32", 1000, 0, &tree);
  auto p = Params(tree.root());
  const auto id = Add_Scanned_Disk(c, p, {});
  ASSERT_GT(id, 0);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  // Four times 2^61 is 2^63, one more than a signed 64-bit number holds. The sum stops at 2^63 - 1
  // and does not wrap round to a negative size, and the 7 bytes of the file beside it leave the
  // disk's total there too. The count of files is not affected, and one warning covers both
  // totals.
  EXPECT_EQ(Totals(*l, "A").Size, largest);
  EXPECT_EQ(Totals(*l, "A").Sub_Files, 4);
  EXPECT_EQ(Disk_Column(id, "Used_Size"), largest);
  EXPECT_EQ(Warning_Lines(c.last_scan.warnings),
            std::vector<std::string>{
                "/fake/: some totals are too large to store; they are held at the largest value"});
}

TEST_F(Scanner_Test, Archives_That_Cannot_Be_Read_And_Entries_Left_Out_Are_Warnings) {
  namespace arc = testing::archives;
  Memory_Tree tree;
  tree.Add_File("good.zip",
                arc::Zip_File({{"ok.txt", "fine"}, {"../evil.txt", "x"}, {"dir/", ""}}));
  tree.Add_File("bad.zip", arc::Zip_File({{"a", "1"}}));
  testing::Fault_Injecting_Walker faulty(tree);
  // The archive is still listed as a file by the walk; only opening it to read its contents fails.
  faulty.Fail_Read(tree.root() + "bad.zip");
  volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "L", 1, "FAT32", 1000, 0,
                    &faulty);
  auto c = Context();
  auto p = Params(tree.root());
  const auto id = Add_Scanned_Disk(c, p, {});
  ASSERT_GT(id, 0);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  // Only the entry with a usable name gets a row. The one that climbs out with ".." is left out
  // with a warning, and the empty folder "dir/" gives neither a row nor a warning.
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "good.zip")), std::vector<std::string>{"ok.txt"});
  EXPECT_EQ(Folder_Id(*l, "bad.zip"), -1);  // no virtual folder for what was not read
  EXPECT_EQ(Warning_Lines(c.last_scan.warnings),
            (std::vector<std::string>{
                "/fake/good.zip: entry \"../evil.txt\" left out: it has no usable name",
                "/fake/bad.zip: cannot open the archive: Input/output error",
            }));
}

// Real folders: the machine's own walker.
class Real_Tree_Scan : public Scanner_Test {
 protected:
  // Scans a real folder with rules that import every file whole. The rules matter only when the
  // second option asks for imports; the third asks for checksums. The context ends here, so its
  // warnings are copied into the member for the test to compare.
  std::int32_t Scan_Real(const std::string& root, Scan_Options o = {}) {
    volumes.Add_Drive(root, platform::Drive_Kind::Fixed, "L", 9, "ext4", 1000, 0, nullptr);
    auto c = Context();
    c.import_rules = [](std::string_view, std::int64_t) {
      TParsed_Action_Data a;
      a.Kind = TParsed_Action_Data::kCopy_Whole;
      return std::optional<TParsed_Action_Data>(a);
    };
    auto p = Params(root);
    const auto id = Add_Scanned_Disk(c, p, o);
    warnings = Warning_Lines(c.last_scan.warnings);
    return id;
  }
  testing::Temp_Dir disk;
  std::vector<std::string> warnings;
};

TEST_F(Real_Tree_Scan, A_Tree_Deeper_Than_A_Path_Can_Be_Is_Listed_Whole) {
  // Each level adds a name and a slash, so the full path of the leaf is longer than the system
  // accepts in one call. It can be reached only by opening each folder from the one above it, and
  // the checksum and the import have to go the same way.
  constexpr int kDepth = 2000;
  testing::Deep_Tree deep(disk.path(), kDepth, "leaf.txt", "the leaf");
  const auto id = Scan_Real(disk.path() + "/", {false, true, true});
  ASSERT_GT(id, 0);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_EQ(Disk_Column(id, "FoldersCount"), kDepth);
  EXPECT_EQ(Disk_Column(id, "Used_Size"), 8);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->Files_T.Row_Count(), 1u);
  EXPECT_EQ(l->Files_T.Text(l->fi.Name, 0), "leaf.txt");
  // The one file must hang from the deepest folder, which shows that no level was lost or joined
  // with another.
  EXPECT_EQ(l->Files_T.Int(l->fi.Folder_ID, 0), Folder_Id(*l, testing::Deep_Tree::Name(kDepth)));
  EXPECT_EQ(static_cast<std::uint32_t>(l->Files_T.Int(l->fi.CRC32, 0)),
            platform::Crc32("the leaf"));
  EXPECT_GT(l->Files_T.Int(l->fi.Id_in_FS, 0), 0);  // imported through the open folder
  // The first folder holds all the others, 2000 - 1 = 1999, and the 8 bytes of the leaf have been
  // added up through every level.
  EXPECT_EQ(Totals(*l, testing::Deep_Tree::Name(1)).Sub_Folders, kDepth - 1);
  EXPECT_EQ(Totals(*l, testing::Deep_Tree::Name(1)).Size, 8);
}

TEST_F(Real_Tree_Scan, A_Folder_That_Cannot_Be_Read_Keeps_Its_Row_And_Is_Named) {
  std::filesystem::create_directories(disk.File("open"));
  testing::Write_All(disk.File("open/a.txt"), "abc");
  std::filesystem::create_directories(disk.File("locked"));
  testing::Write_All(disk.File("locked/secret.txt"), "s");
  ASSERT_EQ(::chmod(disk.File("locked").c_str(), 0), 0);
  // A privileged user could read the folder in spite of its mode, and the scan would then meet no
  // error. The guard gives up that override while it lives; where it cannot, the test is skipped.
  testing::Without_File_Access_Override guard;
  if (!guard.Enforced()) GTEST_SKIP() << "file permissions cannot be enforced for this user";
  // The mode is given back straight after the scan and before the first assertion, so a failed
  // check cannot leave a locked folder behind.
  const auto id = Scan_Real(disk.path());
  ::chmod(disk.File("locked").c_str(), 0755);
  ASSERT_GT(id, 0);
  EXPECT_EQ(warnings, std::vector<std::string>{disk.File("locked") +
                                               ": cannot open the folder: Permission denied"});
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "locked")), std::vector<std::string>{});
  EXPECT_EQ(Entries(*l, Folder_Id(*l, "open")), std::vector<std::string>{"a.txt"});
}

// Lists the real folder, then puts a FIFO where a listed archive was: the
// scan must neither block on it nor read it, and must say so.
class Fifo_Swapping_Walker : public platform::Directory_Walker {
 public:
  Fifo_Swapping_Walker(std::string folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}
  platform::Folder_Open Open_Root(const std::string& path) override {
    return real_.Open_Root(path);
  }
  platform::Folder_Open Open_Folder(platform::Folder& parent, const std::string& name) override {
    return real_.Open_Folder(parent, name);
  }
  // The swap comes after the real listing: the entries still describe a regular file, while the
  // name already leads to a FIFO when the scan opens it. The other calls are passed on unchanged,
  // so it is the real walker that has to notice the difference.
  platform::List_Status Read_Folder(platform::Folder& folder,
                                    std::vector<platform::Directory_Entry>& entries) override {
    const auto status = real_.Read_Folder(folder, entries);
    const std::string path = folder_ + "/" + name_;
    ::unlink(path.c_str());
    ::mkfifo(path.c_str(), 0644);
    return status;
  }
  platform::Crc_Result File_CRC32(platform::Folder& folder, const std::string& name) override {
    return real_.File_CRC32(folder, name);
  }
  platform::Opened_File Open_File(platform::Folder& folder, const std::string& name) override {
    return real_.Open_File(folder, name);
  }
  std::string Open_Path(platform::Folder& folder, const std::string& name) override {
    return real_.Open_Path(folder, name);
  }

 private:
  platform::Posix_Directory_Walker real_;
  std::string folder_, name_;
};

TEST_F(Real_Tree_Scan, An_Archive_Swapped_For_A_Fifo_Never_Blocks_The_Scan) {
  namespace arc = testing::archives;
  testing::Write_All(disk.File("x.zip"), arc::Zip_File({{"a.txt", "hello"}}));
  // Only a second file with an archive's extension; it is not swapped, and whatever is said about
  // it is filtered out below.
  testing::Write_All(disk.File("y.rar"), "not yet a fifo");
  Fifo_Swapping_Walker swapping(disk.path(), "x.zip");
  const std::string root = disk.path() + "/";
  volumes.Add_Drive(root, platform::Drive_Kind::Fixed, "L", 9, "ext4", 1000, 0, &swapping);
  std::vector<std::string> seen;
  // Opening a FIFO for reading waits until someone opens it for writing, which nobody does here. A
  // scan that made this mistake would hang and not fail, so it runs under a limit of 60 seconds
  // and reports its result as true or false.
  EXPECT_TRUE(testing::Finishes_Within(60, [&] {
    auto c = Context();
    c.import_rules = [](std::string_view, std::int64_t) {
      TParsed_Action_Data a;
      a.Kind = TParsed_Action_Data::kCopy_Whole;
      return std::optional<TParsed_Action_Data>(a);
    };
    auto p = Params(root);
    const auto id = Add_Scanned_Disk(c, p, {false, true, true});
    const std::string x = disk.File("x.zip");
    // The file is opened for three separate purposes, and each has to refuse it by itself: import
    // first, then checksum, then the archive's contents.
    const std::vector<std::string> wanted = {
        x + ": cannot be read for import: not a regular file",
        x + ": cannot be read for its checksum: not a regular file",
        x + ": cannot open the archive: not a regular file",
    };
    std::vector<std::string> got = Warning_Lines(c.last_scan.warnings);
    // Keeps the warnings that begin with the path of x.zip, in their order.
    got.erase(std::remove_if(got.begin(), got.end(),
                             [&](const std::string& w) { return w.rfind(x, 0) != 0; }),
              got.end());
    if (id <= 0 || got != wanted) {
      for (const auto& w : Warning_Lines(c.last_scan.warnings))
        std::fprintf(stderr, "%s\n", w.c_str());
      return false;
    }
    return true;
  }));
}

TEST_F(Scanner_Test, Cancel_Leaves_Nothing_Behind) {
  // Real files: the import copies them into the body store.
  testing::Temp_Dir disk;
  for (int i = 0; i < 10; ++i)
    testing::Write_All(disk.File("f" + std::to_string(i) + ".txt"), "text " + std::to_string(i));
  const std::string root = disk.path() + "/";
  volumes.Add_Drive(root, platform::Drive_Kind::Removable, "L", 1, "FAT32", 1000, 0, nullptr);
  auto c = Context();
  // Every text file is imported: the body store exists when the cancel comes.
  c.import_rules = [](std::string_view, std::int64_t) {
    TParsed_Action_Data a;
    a.Kind = TParsed_Action_Data::kCopy_Whole;
    return std::optional<TParsed_Action_Data>(a);
  };
  // The cancel comes part way through the ten files, after some imports and before the last, so
  // there is something to clean up.
  progress.cancel_after_steps = 4;
  auto p = Params(root);
  const auto rows_before = dm->CD_T.Row_Count();
  // The options ask for imports and no checksums. A cancelled scan returns -1 in place of an id.
  EXPECT_EQ(Add_Scanned_Disk(c, p, {false, true, false}), -1);
  EXPECT_EQ(dm->CD_T.Row_Count(), rows_before);
  // The first disk of a new catalogue gets id 1, so this is the listing the cancelled scan would
  // have left in the cache.
  EXPECT_EQ(cache->Cached(1), nullptr);
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    // The body store and both listing files are known by how their names begin, whatever id
    // follows.
    EXPECT_TRUE(name.rfind("fs_", 0) != 0 && name.rfind("files_", 0) != 0 &&
                name.rfind("folders_", 0) != 0)
        << name;
  }
  EXPECT_EQ(progress.finishes, 1);

  // Without a cancel the same scan stores the bodies.
  progress = {};
  const auto id = Add_Scanned_Disk(c, p, {false, true, false});
  ASSERT_GT(id, 0);
  EXPECT_EQ(Disk_Column(id, "HaveBodies"), 1);
  TDm_Disk* l = cache->Get_Listing(id).get();
  auto* store = cache->Bodies_For_Reading(*l);
  ASSERT_NE(store, nullptr);
  // One body for each file: the cancelled scan has added none to the store of this one.
  EXPECT_EQ(store->Count(), 10);
}

TEST_F(Scanner_Test, Labels_And_File_Systems_Are_Cut) {
  Memory_Tree tree;
  volumes.Add_Drive(tree.root(), platform::Drive_Kind::Fixed, "A_VERY_LONG_VOLUME_LABEL_1",
                    0xABCD1234, "btrfsx", 5000, 100, &tree);
  const Drive_Reading r = Read_Drive(*dm, volumes, tree.root());
  EXPECT_EQ(r.state, Drive_State::New_Disk);
  T_Disk_Params p;
  Fill_From_Reading(p, r, tree.root(), clock.Now());
  // The label of 26 characters is cut to its first 20 and the file system's name of 6 to its first
  // 5. The cut is made when the record is filled, so the same short texts reach the table.
  EXPECT_EQ(p.Volume_Label, "A_VERY_LONG_VOLUME_L");
  EXPECT_EQ(p.File_System, "btrfs");
  // The serial number is kept in a signed field, where 0xABCD1234 is negative. Cast back to
  // unsigned, it has the same 32 bits.
  EXPECT_EQ(static_cast<std::uint32_t>(p.CD_SN), 0xABCD1234u);
  EXPECT_EQ(p.Disk_Size, 5000);
  EXPECT_EQ(p.Free_Space, 100);
  p.Name = "x";
  p.Heading_ID = 1;
  auto c = Context();
  const auto id = Add_Scanned_Disk(c, p, {});
  ASSERT_TRUE(dm->Locate_Disk(id));
  EXPECT_EQ(dm->CD_T.FieldByName("Volume_Label").AsString(), "A_VERY_LONG_VOLUME_L");
  EXPECT_EQ(dm->CD_T.FieldByName("File_System").AsString(), "btrfs");
  // The same volume read again is recognised.
  EXPECT_EQ(Read_Drive(*dm, volumes, tree.root()).state, Drive_State::Catalogued_Disk);
  // The id is found again although the stored label was cut and the serial is signed. An empty
  // path means no drive was named, while a path with no volume behind it means no disk.
  EXPECT_EQ(Read_Drive(*dm, volumes, tree.root()).disk_id, id);
  EXPECT_EQ(Read_Drive(*dm, volumes, "").state, Drive_State::No_Drive);
  EXPECT_EQ(Read_Drive(*dm, volumes, "/nowhere/").state, Drive_State::No_Disk);
}

TEST_F(Scanner_Test, A_Folder_Is_Weighed_By_What_It_Holds) {
  // A 2-byte folder on a file system of 100 GiB with 40 GiB free.
  Memory_Tree tree("/data/b/");
  tree.Add_File("x", "1").Add_File("sub/y", "2");
  const std::int64_t gib = std::int64_t{1} << 30;
  // A reference to the registered drive: the test changes its is_folder below, and the next
  // Read_Drive sees the change.
  auto& drive = volumes.Add_Drive(tree.root(), platform::Drive_Kind::Fixed, "data", 0x55, "ext4",
                                  100 * gib, 40 * gib, &tree);
  drive.info->is_folder = true;
  Drive_Reading r = Read_Drive(*dm, volumes, tree.root());
  ASSERT_EQ(r.state, Drive_State::New_Disk);
  EXPECT_FALSE(r.folder_size);  // measured only when asked for
  // The label, file system and space stay the file system's.
  EXPECT_EQ(r.space.total, 100 * gib);
  EXPECT_EQ(r.space.free, 40 * gib);
  // Until the folder is measured, the estimate is the space in use on its file system: 100 - 40 =
  // 60 GiB.
  EXPECT_EQ(Bytes_To_Read(r), 60 * gib);
  // Walks the folder and stores the sum of its files, 1 + 1 = 2 bytes, which Bytes_To_Read then
  // prefers to the space in use.
  Measure_Folder(volumes, r, tree.root());
  EXPECT_EQ(r.folder_size, 2);
  EXPECT_EQ(Bytes_To_Read(r), 2);

  T_Disk_Params p;
  Fill_From_Reading(p, r, tree.root(), clock.Now());
  p.Name = "b";
  prompter.records.clear();
  std::string failed;
  // The group, import and checksums both asked for, and the measured size. That last value is
  // weighed in place of the 100 GiB in the record; without it the same record brings up the
  // question about large volumes.
  Confirm_Checks checks{"Common", true, true, r.folder_size};
  EXPECT_TRUE(Check_Add_Confirm(*dm, p, checks, failed)) << failed;
  EXPECT_TRUE(prompter.records.empty());  // no large-volume question for 2 bytes
  // The same record read as a whole drive of that size asks.
  checks.folder_size.reset();
  prompter.answers = {Answer::No};
  // No to the first question ends the check, and failed holds the key of that question.
  EXPECT_FALSE(Check_Add_Confirm(*dm, p, checks, failed));
  EXPECT_EQ(failed, "msg_Confirm_Import_Big_Disk");

  // The progress expects the folder's bytes.
  auto c = Context();
  c.expected_bytes = Bytes_To_Read(r);
  progress = {};
  ASSERT_GT(Add_Scanned_Disk(c, p, {}), 0);
  EXPECT_EQ(progress.expected, 2);
  // A drive's own size is its bytes in use: it is not walked beforehand.
  drive.info->is_folder = false;
  Drive_Reading whole = Read_Drive(*dm, volumes, tree.root());
  Measure_Folder(volumes, whole, tree.root());
  EXPECT_FALSE(whole.folder_size);
  EXPECT_EQ(Bytes_To_Read(whole), 60 * gib);
}

TEST_F(Scanner_Test, Catalogued_Cds_And_Media_Estimates) {
  auto add = [&](std::uint32_t serial, std::int64_t presize) {
    dm->CD_T.Append();
    // The field is signed, so the serial is stored as the signed number with the same bits.
    dm->CD_T.FieldByName("CD_SN").SetInteger(static_cast<std::int32_t>(serial));
    dm->CD_T.FieldByName("PreSize").SetInteger(presize);
    dm->CD_T.Post();
    return static_cast<std::int32_t>(dm->CD_T.FieldByName("Id").AsInteger());
  };
  const auto cd = add(0x11, 650'000'000);
  const auto unknown_size = add(0x22, 0);
  const auto flash = add(0x33, 8'000'000'000);
  struct Case {
    std::uint32_t serial;
    const char* fs;
    int kind;
    std::int64_t size;
    std::int32_t expected;
  };
  // The serial must match in every case. For kind 2 with CDFS or UDF the size must match too:
  // 650,000,000 finds the disk and 700,000,000 does not. A recorded size of 0 says nothing, so
  // serial 0x22 is found with any size. For kind 3 the size is not compared, so 0x33 is found even
  // with a size of 1.
  const Case cases[] = {
      {0x11, "CDFS", 2, 650'000'000, cd},
      {0x11, "CDFS", 2, 700'000'000, -1},
      {0x11, "UDF", 2, 700'000'000, -1},
      {0x11, "FAT32", 3, 700'000'000, cd},
      {0x22, "CDFS", 2, 123, unknown_size},
      {0x33, "FAT32", 3, 1, flash},
      {0x44, "FAT32", 3, 1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find_Catalogued_Disk(*dm, c.serial, c.fs, c.kind, c.size), c.expected)
        << c.serial << c.fs << c.size;
  }
  // For kind 2, UDF gives 516 whatever the size, and so does CDFS with 900,000,000 bytes. The
  // label Audio CD gives 513 only with a very small size: 50,000 bytes do, 500,000 leave the kind
  // at 2. Kind 3 comes back as it is, even with UDF.
  EXPECT_EQ(Estimate_Media_Type(2, "X", "UDF", 1000), 516);
  EXPECT_EQ(Estimate_Media_Type(2, "X", "CDFS", 900'000'000), 516);
  EXPECT_EQ(Estimate_Media_Type(2, "Audio CD", "CDFS", 50'000), 513);
  EXPECT_EQ(Estimate_Media_Type(2, "Audio CD", "CDFS", 500'000), 2);
  EXPECT_EQ(Estimate_Media_Type(3, "X", "UDF", 900'000'000), 3);
}

// A front end that answers the dialog from a list of readings.
class Scripted_Front_End : public Add_Disk_Front_End {
 public:
  std::vector<T_Disk_Params> disks;
  bool continuous = true;
  int dialogs = 0, ejects = 0;

  // Hands out the prepared records one by one. With none left it returns false, as a closed dialog
  // does, and that ends the loop in Add_Disks.
  bool Run_Add_Disk_Dialog(T_Disk_Params& p, std::int32_t, Scan_Options&, bool& cont) override {
    ++dialogs;
    if (disks.empty()) return false;
    p = disks.front();
    disks.erase(disks.begin());
    cont = continuous;
    return true;
  }
  void Eject_And_Wait(const T_Disk_Params&) override { ++ejects; }
  void Refresh() override {}
};

TEST_F(Scanner_Test, Continuous_Adding_Loops_On_Real_Media_Only) {
  Memory_Tree tree;
  volumes.Add_Drive(tree.root(), platform::Drive_Kind::Fixed, "L", 5, "ext4", 100, 0, &tree);
  struct Case {
    std::int32_t media;
    int added;
  };
  // The front end asks to go on each time, so the media type alone decides. Types 4 and 1281 use
  // up all three records; type 0 stops after the first, with two left.
  for (const Case c : {Case{4, 3}, Case{1281, 3}, Case{0, 1}}) {
    SCOPED_TRACE(c.media);
    Scripted_Front_End fe;
    for (int i = 0; i < 3; ++i) {
      auto p = Params(tree.root(), "d" + std::to_string(i));
      p.CDType = c.media;
      fe.disks.push_back(p);
    }
    auto ctx = Context();
    EXPECT_EQ(static_cast<int>(Add_Disks(ctx, fe, -1).size()), c.added);
    // Each disk added in the loop is followed by an eject, the third as well, since only the next
    // dialog tells that there are no more. A single addition ejects nothing.
    EXPECT_EQ(fe.ejects, c.added == 3 ? 3 : 0);
  }
  EXPECT_TRUE(Continue_Adding(true, 4));
  EXPECT_FALSE(Continue_Adding(false, 4));
  EXPECT_FALSE(Continue_Adding(true, 0));
}

TEST_F(Scanner_Test, Reading_A_Disk_Again_Keeps_Its_Loans_And_A_Cancel_Keeps_The_Old_Disk) {
  Memory_Tree tree;
  tree.Add_File("one", "1");
  const auto old_id = Scan(tree, Params(tree.root(), "Old"));
  dm->Loans_T.Append();
  dm->Loans_T.FieldByName("CD_ID").SetInteger(old_id);
  dm->Loans_T.Post();
  dm->Save_Loans();

  // A cancelled reading: the old disk and its loan stay as they were.
  auto p = Params(tree.root(), "New");
  // Names the disk that this reading is to replace.
  p.Disk_ID = old_id;
  // The tree has one file, so the first step is already the cancel. The old disk must not be
  // removed before the new reading is complete.
  progress.cancel_after_steps = 1;
  auto c = Context();
  EXPECT_EQ(Add_Disk(c, p, {}), -1);
  EXPECT_TRUE(dm->Locate_Disk(old_id));
  EXPECT_NE(cache->Get_Listing(old_id).get(), nullptr);
  dm->Loans_T.First();
  EXPECT_EQ(dm->Loans_T.FieldByName("CD_ID").AsInteger(), old_id);

  // A completed one replaces the disk and moves the loan.
  progress = {};
  // Set again, so that the second reading does not depend on what the cancelled one left in the
  // record.
  p.Disk_ID = old_id;
  const auto new_id = Add_Disk(c, p, {});
  // The new reading gets a new id and does not take over the old one, so the loan has to be moved
  // to it.
  ASSERT_GT(new_id, old_id);
  EXPECT_FALSE(dm->Locate_Disk(old_id));
  dm->Loans_T.First();
  EXPECT_EQ(dm->Loans_T.FieldByName("CD_ID").AsInteger(), new_id);
  catalogue::THeading_Info g;
  dm->Get_Heading_Info(1, g);
  // The group counted the new disk and dropped the old one, so the count is 1 again.
  EXPECT_EQ(g.Disk_Count, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.File("files_" + std::to_string(old_id) + ".dat")));
}

// The dialog as the add command runs it for a catalogued disk: No to the
// update question ends the command before anything is read.
class Update_Asking_Front_End : public Add_Disk_Front_End {
 public:
  Update_Asking_Front_End(catalogue::TDM& dm, platform::Volumes& volumes, std::string root)
      : dm_(dm), volumes_(volumes), root_(std::move(root)) {}
  bool Run_Add_Disk_Dialog(T_Disk_Params& p, std::int32_t, Scan_Options&, bool&) override {
    const Drive_Reading r = Read_Drive(dm_, volumes_, root_);
    // The question is asked only for a disk already in the catalogue. No returns false before the
    // record is filled, just as if the dialog had been closed, so there is nothing to scan.
    if (r.state == Drive_State::Catalogued_Disk && !Ask_Update_Disk(dm_, r.disk_id)) return false;
    Fill_From_Reading(p, r, root_, 0);
    p.Name = "again";
    p.Heading_ID = 1;
    return true;
  }
  void Eject_And_Wait(const T_Disk_Params&) override {}
  void Refresh() override {}

 private:
  catalogue::TDM& dm_;
  platform::Volumes& volumes_;
  std::string root_;
};

TEST_F(Scanner_Test, No_To_The_Update_Question_Ends_Without_A_Scan) {
  Memory_Tree tree;
  tree.Add_File("one", "1");
  const auto id = Scan(tree, Params(tree.root(), "Catalogued"));
  dm->Locate_Disk(id);
  dm->CD_T.Edit();
  // Params leaves the serial unset, so the stored row would not be recognised. Giving it the
  // serial that Scan registered for the drive makes Read_Drive report a catalogued disk.
  dm->CD_T.FieldByName("CD_SN").SetInteger(0x1234);  // the drive's serial
  dm->CD_T.Post();
  // The first scan has counted a start; cleared, a 0 below proves that the answer No came before
  // any reading.
  progress = {};
  prompter.answers = {Answer::No};
  Update_Asking_Front_End fe(*dm, volumes, tree.root());
  auto c = Context();
  EXPECT_TRUE(Add_Disks(c, fe, -1).empty());
  EXPECT_EQ(progress.starts, 0);
  ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"msg_Warning_Update_Disk"});
  // (The fixture's texts are the keys themselves.)
  EXPECT_EQ(prompter.records[0].prompt.text,
            "msg_Warning_Update_Disk\r\nmsg_Now_Disk_Group\r\nmsg_Update_Or_Choose_Another_Drive");
  // The question must not offer Yes as its default, because Yes reads the disk again.
  EXPECT_FALSE(prompter.records[0].prompt.default_yes);
  // Yes reads it again as a new disk.
  prompter.answers = {Answer::Yes};
  EXPECT_EQ(Add_Disks(c, fe, -1).size(), 1u);
}

TEST_F(Scanner_Test, Confirm_Checks_And_Empty_Disks) {
  T_Disk_Params p;
  p.Name = "";
  std::string failed;
  // The checks run in a fixed order: the name, the group, the size for import, the size for
  // checksums. The first that fails stops the rest and leaves its key in failed.
  EXPECT_FALSE(Check_Add_Confirm(*dm, p, {"Common", false, false}, failed));
  EXPECT_EQ(failed, "msg_Disk_Name_Required");
  p.Name = "Disk";
  EXPECT_FALSE(Check_Add_Confirm(*dm, p, {"", false, false}, failed));
  EXPECT_EQ(failed, "group");
  // One byte over the limit is enough to bring up the question.
  p.Disk_Size = kBig_Disk_For_Import + 1;
  prompter.answers = {Answer::No};
  EXPECT_FALSE(Check_Add_Confirm(*dm, p, {"Common", true, false}, failed));
  EXPECT_EQ(failed, "msg_Confirm_Import_Big_Disk");
  // The answers are used in order: Yes lets the import pass, and No then stops at the separate
  // question about checksums.
  prompter.answers = {Answer::Yes, Answer::No};
  EXPECT_FALSE(Check_Add_Confirm(*dm, p, {"Common", true, true}, failed));
  EXPECT_EQ(failed, "msg_Confirm_CRC32_Big_Disk");
  // With neither import nor checksums the size does not matter and nothing is asked. Only this
  // successful check is followed by a look at the group's id, found from its name.
  EXPECT_TRUE(Check_Add_Confirm(*dm, p, {"Common", false, false}, failed));
  EXPECT_EQ(p.Heading_ID, 1);

  prompter.records.clear();
  // One disk for each line that holds more than white space. The empty line and the line of two
  // spaces are passed over, and the carriage return after Second makes no extra disk, which leaves
  // 2.
  EXPECT_EQ(Create_Empty_Disks(*dm, *cache, 1, "First\n\n  \nSecond\r\n"), 2);
  EXPECT_EQ(prompter.records.front().prompt.text, "Create 2 new empty disk(s)?");
  EXPECT_EQ(prompter.records.back().prompt.text, "2 of new empty disk(s) created!");
  // With blank lines alone there is no name to use, and nothing is created.
  EXPECT_EQ(Create_Empty_Disks(*dm, *cache, 1, "\n \n"), 0);
}

}  // namespace
}  // namespace tessary::scanning
