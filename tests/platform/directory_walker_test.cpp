#include "core/platform/directory_walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "support/privileges.h"
#include "support/test_support.h"

namespace tessary::platform {
namespace {

using testing::Temp_Dir;
using testing::Write_All;

std::map<std::string, Directory_Entry> List(const std::string& folder,
                                            List_Result* result = nullptr) {
  std::map<std::string, Directory_Entry> entries;
  Posix_Directory_Walker walker;
  const List_Result r = walker.List_Directory(folder, [&](const Directory_Entry& e) {
    EXPECT_FALSE(entries.count(e.name)) << e.name;
    entries[e.name] = e;
    return true;
  });
  if (result) *result = r;
  return entries;
}

void Set_Mtime(const std::string& path, std::int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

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
    ASSERT_EQ(::ftruncate(fd, std::int64_t{5} << 30), 0);
    ::close(fd);
  }
  void TearDown() override { ::chmod(dir.File("locked").c_str(), 0755); }

  Temp_Dir dir;
};

TEST_F(Walker_Tree, Records_Every_Entry_With_Its_Attribute_Word) {
  List_Result result{};
  const auto e = List(dir.path(), &result);
  EXPECT_EQ(result, List_Result::Ok);
  EXPECT_EQ(e.size(), 10u);
  EXPECT_FALSE(e.count(".") || e.count(".."));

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
  EXPECT_EQ(e.at("a.txt").dos_time, Dos_Date_Time_From_Unix(t));
  EXPECT_TRUE(Is_Valid_Dos_Date_Time(e.at("a.txt").dos_time));
  EXPECT_EQ(Stamp_From_Dos_Date_Time(e.at("sub").dos_time), Dos_Epoch_Stamp());
  EXPECT_EQ(Stamp_From_Dos_Date_Time(e.at("ro.txt").dos_time), Dos_Epoch_Stamp());
}

TEST_F(Walker_Tree, Unreadable_Folder_Gives_No_Entries) {
  List_Result result{};
  EXPECT_TRUE(List(dir.File("missing"), &result).empty());
  EXPECT_EQ(result, List_Result::Unreadable);
  EXPECT_TRUE(List(dir.File("a.txt"), &result).empty());  // not a folder
  EXPECT_EQ(result, List_Result::Unreadable);

  testing::Without_File_Access_Override guard;
  if (!guard.Enforced()) GTEST_SKIP() << "file permissions cannot be enforced for this user";
  EXPECT_TRUE(List(dir.File("locked"), &result).empty());
  EXPECT_EQ(result, List_Result::Unreadable);
}

TEST_F(Walker_Tree, A_Walk_Over_Links_Ends) {
  // Walking everything that Descend() allows visits each real folder once,
  // although "sub/up" and "link_dir" lead back into the tree.
  Posix_Directory_Walker walker;
  int folders = 0;
  std::function<void(const std::string&, int)> walk = [&](const std::string& path, int depth) {
    ASSERT_LT(depth, 10);
    ++folders;
    walker.List_Directory(path, [&](const Directory_Entry& e) {
      if (e.Descend()) walk(Join_Path(path, e.name), depth + 1);
      return true;
    });
  };
  walk(dir.path(), 0);
  EXPECT_EQ(folders, 3);  // root, sub, locked
}

TEST_F(Walker_Tree, Callback_Can_Stop_The_Listing) {
  Posix_Directory_Walker walker;
  int seen = 0;
  EXPECT_EQ(walker.List_Directory(dir.path(), [&](const Directory_Entry&) { return ++seen < 3; }),
            List_Result::Ok);
  EXPECT_EQ(seen, 3);
}

TEST(Directory_Walker, Folder_On_Another_File_System_Is_A_Mount_Point) {
  struct stat root {
  }, proc{};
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
  EXPECT_EQ(e.at("usr").is_mount_point, usr.st_dev != root.st_dev);
}

TEST(Directory_Walker, Join_Path) {
  EXPECT_EQ(Join_Path("/media/x/", "a"), "/media/x/a");
  EXPECT_EQ(Join_Path("/media/x", "a"), "/media/x/a");
  EXPECT_EQ(Join_Path("/", "a"), "/a");
}

}  // namespace
}  // namespace tessary::platform
