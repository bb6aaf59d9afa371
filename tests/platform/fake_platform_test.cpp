// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/file_crc32.h"

namespace tessary::testing {
namespace {

using platform::Directory_Entry;
using platform::Drive_Kind;
using platform::List_Result;

std::vector<std::string> Names(platform::Directory_Walker& w, const std::string& folder,
                               List_Result* result = nullptr) {
  std::vector<std::string> names;
  const auto r = w.List_Directory(folder, [&](const Directory_Entry& e) {
    names.push_back(e.name);
    return true;
  });
  // The names gathered before a failure are returned as well, so a caller that cares whether the
  // list is complete has to ask for the result.
  if (result) *result = r.result;
  return names;
}

// ASSERT_TRUE can be used only in functions returning void, so a failed open is recorded and a
// null folder returned. Callers dereference it at once: path has to be one the walker can open.
std::unique_ptr<platform::Folder> Root(platform::Directory_Walker& w, const std::string& path) {
  auto opened = w.Open_Root(path);
  EXPECT_TRUE(opened.folder) << path;
  return std::move(opened.folder);
}

TEST(Fake_Platform, Memory_Tree_Lists_In_The_Order_Of_Adding) {
  Memory_Tree tree("/cd/");
  // Adding A/B/x creates the folders A and B on the way, and A takes its place in the order at
  // that moment, between c.txt and a.txt.
  tree.Add_File("c.txt", "ccc").Add_File("A/B/x", "x").Add_File("a.txt", "a");
  // The shift is done in 64 bits because 5 GiB does not fit a 32-bit int.
  tree.Add_Sized_File("big.iso", std::int64_t{5} << 30);
  // A exists already: this sets its attributes, but neither moves it, nor adds a second entry, nor
  // drops B.
  tree.Add_Folder("A", Memory_Tree::kTime, platform::kAttr_Hidden);
  EXPECT_EQ(Names(tree, "/cd/"), (std::vector<std::string>{"c.txt", "A", "a.txt", "big.iso"}));
  EXPECT_EQ(Names(tree, "/cd"), Names(tree, "/cd/"));
  EXPECT_EQ(Names(tree, "/cd/A"), (std::vector<std::string>{"B"}));
  List_Result r{};
  EXPECT_TRUE(Names(tree, "/cd/none", &r).empty());
  EXPECT_EQ(r, List_Result::Unreadable);
  auto root = Root(tree, "/cd/");
  EXPECT_EQ(tree.File_CRC32(*root, "c.txt").crc, platform::Crc32("ccc"));
  auto a = tree.Open_Folder(*root, "A");
  ASSERT_TRUE(a.folder);
  auto b = tree.Open_Folder(*a.folder, "B");
  ASSERT_TRUE(b.folder);
  EXPECT_EQ(b.folder->Path(), "/cd/A/B");
  EXPECT_EQ(tree.File_CRC32(*b.folder, "x").crc, platform::Crc32("x"));
  EXPECT_EQ(tree.Open_Folder(*root, "c.txt").error, ENOTDIR);
  EXPECT_EQ(tree.Open_Folder(*root, "none").error, ENOENT);
  // Contents open as anonymous files: a sized file reads as zeros.
  platform::Opened_File big = tree.Open_File(*root, "big.iso");
  ASSERT_TRUE(big.Ok());
  int error = 0;
  // Seeking to the end gives the size without reading 5 GiB of zeros. The descriptor belongs to
  // the caller, who has to close it.
  EXPECT_EQ(::lseek(big.fd, 0, SEEK_END), std::int64_t{5} << 30);
  ::close(big.fd);
  platform::Opened_File small = tree.Open_File(*root, "c.txt");
  ASSERT_TRUE(small.Ok());
  EXPECT_EQ(platform::Crc32_Of_Descriptor(small.fd, error), platform::Crc32("ccc"));
  ::close(small.fd);
  // The listing compared above has shown that both names occur, so the checks inside the ifs are
  // reached.
  tree.List_Directory("/cd", [](const Directory_Entry& e) {
    if (e.name == "big.iso") {
      EXPECT_EQ(e.size, std::int64_t{5} << 30);
    }
    if (e.name == "A") {
      EXPECT_EQ(e.attr, platform::kAttr_Folder | platform::kAttr_Hidden);
    }
    return true;
  });
}

TEST(Fake_Platform, Faults_Are_Injected_Per_Folder_And_File) {
  Memory_Tree tree;
  tree.Add_File("a", "1").Add_File("b", "2").Add_File("c", "3").Add_Folder("locked");
  // The wrapper works on the tree declared before it, which therefore outlives it.
  Fault_Injecting_Walker faulty(tree);
  // Two entries come through and then the listing ends as Cut_Short, so c and locked are not seen.
  // The folder is named with a final slash here and without one in the listing; both mean the
  // same.
  faulty.Cut_Folder("/fake/", 2);
  faulty.Fail_Folder("/fake/locked");
  faulty.Fail_Read("/fake/b");
  List_Result r{};
  EXPECT_EQ(Names(faulty, "/fake", &r), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r, List_Result::Cut_Short);
  Names(faulty, "/fake/locked", &r);
  EXPECT_EQ(r, List_Result::Unreadable);
  auto root = Root(faulty, "/fake");
  // The cut affects listing only: locked can still be asked for by name, and fails by its own
  // fault.
  EXPECT_EQ(faulty.Open_Folder(*root, "locked").error, EACCES);
  EXPECT_EQ(faulty.File_CRC32(*root, "b").error, EIO);
  EXPECT_EQ(faulty.Open_File(*root, "b").error, EIO);
  EXPECT_EQ(faulty.File_CRC32(*root, "a").crc, platform::Crc32("1"));
  // Counts the failed checksum of b and the good one of a; Open_File does not count.
  EXPECT_EQ(faulty.crc_calls, 2);
}

TEST(Fake_Platform, Fake_Drives) {
  Memory_Tree tree("/media/cd/");
  tree.Add_File("x", "x");
  Fake_Volumes volumes;
  volumes.Add_Drive("/media/cd", Drive_Kind::Cd_Rom, "MY_DISC", 0x1234ABCD, "CDFS", 650'000'000, 0,
                    &tree);
  volumes.Add_Drive("/home/anna/work", Drive_Kind::Fixed, "work", 42, "ext4");
  Fake_Drive& empty = volumes.Add_Drive("/media/usb", Drive_Kind::Removable, "", 0, "FAT");
  // The drive stays in the list, but without a record its volume info and disk space cannot be
  // read.
  empty.info.reset();  // no disk

  // Without hard disks the fixed drive drops out; the empty removable one still counts.
  EXPECT_EQ(volumes.List_Drives(false).size(), 2u);
  EXPECT_EQ(volumes.List_Drives(true).size(), 3u);
  const auto info = volumes.Read_Volume_Info("/media/cd/");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->label, "MY_DISC");
  EXPECT_EQ(info->media_kind, 2);
  // A path below a drive's root is answered by that drive.
  EXPECT_EQ(volumes.Read_Volume_Info("/home/anna/work/sub")->serial, 42u);
  EXPECT_FALSE(volumes.Read_Volume_Info("/media/usb/"));
  EXPECT_FALSE(volumes.Read_Disk_Space("/media/usb/"));
  EXPECT_FALSE(volumes.Read_Volume_Info("/elsewhere"));
  EXPECT_EQ(volumes.Read_Disk_Space("/media/cd")->total, 650'000'000);
  EXPECT_EQ(Names(*volumes.Open_Tree("/media/cd/"), "/media/cd/"), (std::vector<std::string>{"x"}));
  // The four calls of Read_Volume_Info, including the two that found nothing; reading the disk
  // space is not counted.
  EXPECT_EQ(volumes.volume_reads, 4);
}

}  // namespace
}  // namespace tessary::testing
