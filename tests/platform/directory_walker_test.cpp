// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/directory_walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>

#include "core/platform/file_crc32.h"
#include "support/privileges.h"
#include "support/test_support.h"
#include "support/walk_fixtures.h"

namespace tessary::platform {
namespace {

using testing::Temp_Dir;
using testing::Write_All;

// Exercises the directory walker on real trees in temporary folders: what it records for each kind
// of entry, how it reports failures, and how it copes with links, swapped entries and very deep
// chains. List collects one listing by name for the tests that need only the entries. The others
// open a root folder and go down through Folder objects, each opened from its parent by name. The
// deep tests rely on the walker closing folders to stay under a limit and opening them again when
// they are next used.
std::map<std::string, Directory_Entry> List(const std::string& folder,
                                            List_Result* result = nullptr) {
  std::map<std::string, Directory_Entry> entries;
  Posix_Directory_Walker walker;
  const List_Status r = walker.List_Directory(folder, [&](const Directory_Entry& e) {
    // The map would silently merge two entries of the same name, so a repeat is caught before it
    // is stored.
    EXPECT_FALSE(entries.count(e.name)) << e.name;
    entries[e.name] = e;
    return true;
  });
  if (result) *result = r.result;
  return entries;
}

// Sets the access and modification times alike. A link would get the times itself, not its target.
void Set_Mtime(const std::string& path, std::int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Gives each test a fresh tree with ten entries at the top: plain, hidden and read-only files,
// folders, links, a FIFO and a file over 4 GiB. Content is written before the modes are tightened,
// because an ordinary user could not write into "ro.txt" or "locked" afterwards.
class Walker_Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    Write_All(dir.File("a.txt"), "hello");
    Write_All(dir.File(".hidden"), "x");
    Write_All(dir.File("ro.txt"), "read only");
    ASSERT_EQ(::chmod(dir.File("ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
    Write_All(dir.File("sub/inner"), "in");
    ASSERT_EQ(::symlink("loop", dir.File("loop").c_str()), 0);  // points at itself
    ASSERT_EQ(::symlink("sub", dir.File("link_dir").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", dir.File("link_file").c_str()), 0);
    ASSERT_EQ(::symlink(".", dir.File("sub/up").c_str()), 0);  // a cycle through a link
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.File("locked").c_str(), 0755), 0);
    Write_All(dir.File("locked/inside"), "x");
    ASSERT_EQ(::chmod(dir.File("locked").c_str(), 0), 0);
    // 5 GiB without using the space: the size must stay 64-bit.
    const int fd = ::open(dir.File("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 5 << 30 is 5368709120. Cut to 32 bits it would become 1073741824, so a narrowed size fails
    // the comparison in the table.
    ASSERT_EQ(::ftruncate(fd, std::int64_t{5} << 30), 0);
    ::close(fd);
  }
  // Runs before dir is destroyed. An ordinary user cannot empty a folder of mode 000, so the owner
  // gets access back first.
  void TearDown() override { ::chmod(dir.File("locked").c_str(), 0755); }

  Temp_Dir dir;
};

TEST_F(Walker_Tree, Records_Every_Entry_With_Its_Attribute_Word) {
  List_Result result{};
  const auto e = List(dir.path(), &result);
  EXPECT_EQ(result, List_Result::Ok);
  // Only the top level counts: "inner", "up" and "inside" belong to subfolders.
  EXPECT_EQ(e.size(), 10u);
  EXPECT_FALSE(e.count(".") || e.count(".."));

  // The attribute word is a sum of bits: 0x20 file, 0x10 folder, 0x01 read-only, 0x02 hidden,
  // 0x400 link. So "ro.txt" is 0x20 + 0x01 = 0x21 and "link_dir" is 0x10 + 0x400 = 0x410. A link
  // to a folder counts as a folder but is not descended into, while "loop", which resolves to
  // nothing, is recorded as a file link.
  struct Case {
    const char* name;
    bool folder, link, special, descend, readable;
    std::uint32_t attr;
    std::int64_t size;
  } cases[] = {
      {"a.txt", false, false, false, false, true, 0x20, 5},
      {".hidden", false, false, false, false, true, 0x22, 1},
      {"ro.txt", false, false, false, false, true, 0x21, 9},
      {"sub", true, false, false, true, false, 0x10, 0},
      {"loop", false, true, false, false, false, 0x420, 0},
      {"link_dir", true, true, false, false, false, 0x410, 0},
      {"link_file", false, true, false, false, false, 0x420, 0},
      {"pipe", false, false, true, false, false, 0x20, 0},
      {"locked", true, false, false, true, false, 0x11, 0},  // mode 000: no owner write
      {"big", false, false, false, false, true, 0x20, std::int64_t{5368709120}},
  };
  for (const Case& c : cases) {
    // Stops here if the entry is absent, since at() below would throw.
    ASSERT_TRUE(e.count(c.name)) << c.name;
    const Directory_Entry& x = e.at(c.name);
    EXPECT_EQ(x.is_folder, c.folder) << c.name;
    EXPECT_EQ(x.is_link, c.link) << c.name;
    EXPECT_EQ(x.is_special, c.special) << c.name;
    EXPECT_EQ(x.Descend(), c.descend) << c.name;
    EXPECT_EQ(x.Readable_Content(), c.readable) << c.name;
    EXPECT_EQ(x.attr, c.attr) << c.name;
    EXPECT_EQ(x.size, c.size) << c.name;
    EXPECT_FALSE(x.is_mount_point) << c.name;
  }
}

TEST_F(Walker_Tree, File_Times_Become_Local_Dos_Times) {
  const std::int64_t t = 1615000001;  // March 2021, odd second
  Set_Mtime(dir.File("a.txt"), t);
  Set_Mtime(dir.File("sub"), 0);              // 1970: outside the DOS range
  Set_Mtime(dir.File("ro.txt"), 4500000000);  // 2112: outside too
  const auto e = List(dir.path());
  // The expected value goes through the same conversion, so the test holds in any time zone. DOS
  // times count in steps of two seconds, so the odd second cannot survive exactly.
  EXPECT_EQ(e.at("a.txt").dos_time, Dos_Date_Time_From_Unix(t));
  EXPECT_TRUE(Is_Valid_Dos_Date_Time(e.at("a.txt").dos_time));
  EXPECT_EQ(Stamp_From_Dos_Date_Time(e.at("sub").dos_time), Dos_Epoch_Stamp());
  // A date past the range falls back to the epoch as well, not to the latest date DOS can hold.
  EXPECT_EQ(Stamp_From_Dos_Date_Time(e.at("ro.txt").dos_time), Dos_Epoch_Stamp());
}

TEST_F(Walker_Tree, Unreadable_Folder_Gives_No_Entries) {
  List_Result result{};
  EXPECT_TRUE(List(dir.File("missing"), &result).empty());
  EXPECT_EQ(result, List_Result::Unreadable);
  EXPECT_TRUE(List(dir.File("a.txt"), &result).empty());  // not a folder
  EXPECT_EQ(result, List_Result::Unreadable);

  // A privileged user can read a folder of mode 000, so the rest makes sense only when permissions
  // are enforced. The checks above need no such condition and run for everyone.
  testing::Without_File_Access_Override guard;
  if (!guard.Enforced()) GTEST_SKIP() << "file permissions cannot be enforced for this user";
  EXPECT_TRUE(List(dir.File("locked"), &result).empty());
  EXPECT_EQ(result, List_Result::Unreadable);
  // Opened from its parent, the error says why.
  Posix_Directory_Walker walker;
  Folder_Open root = walker.Open_Root(dir.path());
  ASSERT_TRUE(root.folder);
  Folder_Open locked = walker.Open_Folder(*root.folder, "locked");
  EXPECT_FALSE(locked.folder);
  EXPECT_EQ(locked.error, EACCES);
  EXPECT_EQ(Walk_Error_Text(locked.error), "Permission denied");
}

TEST_F(Walker_Tree, Entries_Swapped_After_The_Listing_Are_Never_Followed_Or_Waited_On) {
  Posix_Directory_Walker walker;
  Folder_Open root = walker.Open_Root(dir.path());
  ASSERT_TRUE(root.folder);
  // Filled before the swaps, this listing is what a caller would still be acting on when the
  // entries have changed.
  std::vector<Directory_Entry> entries;
  ASSERT_EQ(walker.Read_Folder(*root.folder, entries).result, List_Result::Ok);
  // Between the listing and the reading: the folder becomes a link to
  // itself's parent, the file a FIFO with no writer, another file a link.
  ASSERT_EQ(::rename(dir.File("sub").c_str(), dir.File("sub_moved").c_str()), 0);
  // Following this link would succeed and lead back to the root, so a walker that follows it is
  // noticed.
  ASSERT_EQ(::symlink(".", dir.File("sub").c_str()), 0);
  ASSERT_EQ(::unlink(dir.File("a.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("a.txt").c_str(), 0644), 0);
  ASSERT_EQ(::unlink(dir.File("ro.txt").c_str()), 0);
  // The target is a real, readable file, so the open can fail only because the name is now a link.
  ASSERT_EQ(::symlink("sub_moved/inner", dir.File("ro.txt").c_str()), 0);

  Folder& folder = *root.folder;
  // Opening a FIFO for reading normally blocks until a writer appears. The time limit turns such a
  // hang into a failed test.
  EXPECT_TRUE(testing::Finishes_Within(20, [&] {
    const Folder_Open sub = walker.Open_Folder(folder, "sub");
    const Crc_Result fifo_crc = walker.File_CRC32(folder, "a.txt");
    const Opened_File fifo = walker.Open_File(folder, "a.txt");
    const Opened_File link = walker.Open_File(folder, "ro.txt");
    // The system may report a link opened as a folder with either code, so both are accepted. The
    // FIFO must be turned down as EINVAL by the checksum and the open alike.
    return !sub.folder && (sub.error == ELOOP || sub.error == ENOTDIR) && !fifo_crc.crc &&
           fifo_crc.error == EINVAL && !fifo.Ok() && fifo.error == EINVAL && !link.Ok() &&
           link.error == ELOOP;
  }));
  EXPECT_EQ(Walk_Error_Text(EINVAL), "not a regular file");
}

// Builds the chain in a fresh folder; the walk goes down to its leaf and
// back up, touching every level on the way back.
class Deep_Walk : public ::testing::Test {
 protected:
  static constexpr int kDepth = 2000;
  Temp_Dir dir;
};

TEST_F(Deep_Walk, A_Chain_Deeper_Than_A_Path_Can_Be_Is_Walked_Whole) {
  testing::Deep_Tree tree(dir.path(), kDepth, "leaf.txt", "at the bottom");
  ASSERT_GT(tree.Path(kDepth).size(), std::size_t{PATH_MAX});

  Posix_Directory_Walker walker;
  // chain[n] is the folder at level n, with the root at 0. The parents stay in the vector while
  // their children are in use.
  std::vector<std::unique_ptr<Folder>> chain;
  Folder_Open root = walker.Open_Root(dir.path());
  ASSERT_TRUE(root.folder);
  chain.push_back(std::move(root.folder));
  int most_open = 0;
  std::vector<Directory_Entry> entries;
  for (int level = 1; level <= kDepth; ++level) {
    Folder_Open child = walker.Open_Folder(*chain.back(), testing::Deep_Tree::Name(level));
    ASSERT_TRUE(child.folder) << level << ": " << Walk_Error_Text(child.error);
    chain.push_back(std::move(child.folder));
    most_open = std::max(most_open, walker.Open_Descriptors());
  }
  // Far more levels than this are held at once, so the limit is kept only by closing some of them
  // on the way down.
  EXPECT_LE(most_open, Posix_Directory_Walker::kMax_Open_Folders);
  EXPECT_EQ(chain.back()->Path(), tree.Path(kDepth));
  ASSERT_EQ(walker.Read_Folder(*chain.back(), entries).result, List_Result::Ok);
  ASSERT_EQ(entries.size(), 1u);
  // "at the bottom" is 13 bytes long.
  EXPECT_EQ(entries[0].size, 13);
  EXPECT_EQ(walker.File_CRC32(*chain.back(), "leaf.txt").crc, Crc32("at the bottom"));

  // The full path is too long to open; the path handed out still opens it.
  const std::string reachable = walker.Open_Path(*chain.back(), "leaf.txt");
  EXPECT_LT(reachable.size(), std::size_t{PATH_MAX});
  EXPECT_EQ(File_CRC32(reachable), Crc32("at the bottom"));

  // Back up: every level closed on the way down opens again and lists its
  // one child.
  while (chain.size() > 1) {
    chain.pop_back();
    ASSERT_EQ(walker.Read_Folder(*chain.back(), entries).result, List_Result::Ok) << chain.size();
    ASSERT_EQ(entries.size(), 1u);
    // After the pop, the last folder is level size - 1 and its child is level size. The first
    // round leaves 2000 folders, so level 1999 must list the name of level 2000.
    EXPECT_EQ(entries[0].name, testing::Deep_Tree::Name(static_cast<int>(chain.size())));
    EXPECT_LE(walker.Open_Descriptors(), Posix_Directory_Walker::kMax_Open_Folders);
  }
  chain.clear();
  EXPECT_EQ(walker.Open_Descriptors(), 0);
  // Folders add nothing to the sum, so only the 13 bytes of the leaf remain.
  EXPECT_EQ(Sum_File_Sizes(walker, dir.path()), 13);
}

TEST_F(Deep_Walk, A_Closed_Folder_Replaced_Meanwhile_Is_Not_Taken_For_It) {
  // Goes past the limit, so that the walker has to close folders near the top.
  const int depth = Posix_Directory_Walker::kMax_Open_Folders + 20;
  testing::Deep_Tree tree(dir.path(), depth, "leaf.txt", "x");
  Posix_Directory_Walker walker;
  std::vector<std::unique_ptr<Folder>> chain;
  chain.push_back(std::move(walker.Open_Root(dir.path()).folder));
  for (int level = 1; level <= depth; ++level) {
    chain.push_back(
        std::move(walker.Open_Folder(*chain.back(), testing::Deep_Tree::Name(level)).folder));
    // A failed open leaves a null pointer here, which the next round would dereference.
    ASSERT_TRUE(chain.back());
  }
  // Level 1 was closed to keep the count down. Put another folder in its
  // place: going back to it must not list the stranger.
  const std::string first = dir.File(testing::Deep_Tree::Name(1));
  // Moved, not deleted: the old folder keeps its inode number, so the new one cannot be given the
  // same identity by chance.
  ASSERT_EQ(::rename(first.c_str(), dir.File("moved").c_str()), 0);
  ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
  std::vector<Directory_Entry> entries;
  const List_Status status = walker.Read_Folder(*chain[1], entries);
  EXPECT_EQ(status.result, List_Result::Unreadable);
  EXPECT_EQ(status.error, ESTALE);
  EXPECT_EQ(Walk_Error_Text(status.error), "changed while it was read");
  // The new folder is empty, so a plain lookup in it would give ENOENT. ESTALE shows that the
  // folder itself was turned down first.
  EXPECT_EQ(walker.Open_File(*chain[1], "anything").error, ESTALE);
  // The deepest folders are open and still read.
  EXPECT_EQ(walker.File_CRC32(*chain.back(), "leaf.txt").crc, Crc32("x"));
  while (!chain.empty()) chain.pop_back();
  ::rmdir(first.c_str());
  // Puts the chain back at the paths where tree built it, before tree goes out of scope.
  ASSERT_EQ(::rename(dir.File("moved").c_str(), first.c_str()), 0);
}

TEST_F(Walker_Tree, A_Walk_Over_Links_Ends) {
  // Walking everything that Descend() allows visits each real folder once,
  // although "sub/up" and "link_dir" lead back into the tree.
  Posix_Directory_Walker walker;
  int folders = 0;
  // A std::function, because the lambda has to call itself through the captured variable.
  std::function<void(Folder&, int)> walk = [&](Folder& folder, int depth) {
    // The real folders lie at most one level below the root, so reaching 10 means that the walk is
    // going round a link.
    ASSERT_LT(depth, 10);
    ++folders;
    std::vector<Directory_Entry> entries;
    walker.Read_Folder(folder, entries);
    for (const Directory_Entry& e : entries) {
      if (!e.Descend()) continue;
      Folder_Open child = walker.Open_Folder(folder, e.name);
      if (child.folder) walk(*child.folder, depth + 1);
    }
  };
  Folder_Open root = walker.Open_Root(dir.path());
  ASSERT_TRUE(root.folder);
  walk(*root.folder, 0);
  EXPECT_EQ(folders, 3);  // root, sub, locked
}

TEST_F(Walker_Tree, Callback_Can_Stop_The_Listing) {
  Posix_Directory_Walker walker;
  int seen = 0;
  // The third call returns false and ends the listing. That call is counted too, and stopping
  // early is still reported as Ok.
  EXPECT_EQ(
      walker.List_Directory(dir.path(), [&](const Directory_Entry&) { return ++seen < 3; }).result,
      List_Result::Ok);
  EXPECT_EQ(seen, 3);
}

TEST(Directory_Walker, Folder_On_Another_File_System_Is_A_Mount_Point) {
  struct stat root {
  }, proc{};
  // A mount point is recognised here by a device number that differs from the one of "/", so
  // without a separate /proc there is nothing to test.
  if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev) {
    GTEST_SKIP() << "/proc is not a separate mount here";
  }
  const auto e = List("/");
  ASSERT_TRUE(e.count("proc"));
  EXPECT_TRUE(e.at("proc").is_mount_point);
  EXPECT_FALSE(e.at("proc").Descend());
  ASSERT_TRUE(e.count("usr"));
  struct stat usr {};
  ASSERT_EQ(::stat("/usr", &usr), 0);
  // Some systems keep /usr on a file system of its own, so the expectation comes from stat and is
  // not fixed.
  EXPECT_EQ(e.at("usr").is_mount_point, usr.st_dev != root.st_dev);
}

TEST(Directory_Walker, Join_Path) {
  EXPECT_EQ(Join_Path("/media/x/", "a"), "/media/x/a");
  EXPECT_EQ(Join_Path("/media/x", "a"), "/media/x/a");
  // The root already ends in a slash, so no second one is added.
  EXPECT_EQ(Join_Path("/", "a"), "/a");
}

}  // namespace
}  // namespace tessary::platform
