// SPDX-License-Identifier: GPL-3.0-or-later
// The walk on several threads hands its caller exactly what the walk on one
// thread hands it: the same entries in the same order, the same listing
// results and the same failures to open, folder by folder, over trees that
// are wide, deep, empty, unreadable in places and named in many scripts;
// whether the caller enters every folder, leaves some out or goes out of
// order; and with one to four threads reading ahead.

#include "core/platform/parallel_directory_walker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/privileges.h"
#include "support/test_support.h"
#include "support/walk_fixtures.h"

namespace tessary::platform {
namespace {

using testing::Temp_Dir;
using testing::Write_All;

enum class Order { Every_Folder, Leave_Some_Out, Backwards };

// One line per step of a depth-first walk: each listing with its result and
// entries, each folder that could not be opened with its error.
std::vector<std::string> Transcript(Directory_Walker& walker, const std::string& root, Order order) {
  std::vector<std::string> out;
  std::vector<Directory_Entry> entries;
  std::function<void(Folder&)> walk = [&](Folder& folder) {
    const List_Status status = walker.Read_Folder(folder, entries);
    out.push_back("list " + folder.Path() + " " + std::to_string(static_cast<int>(status.result)) +
                  " " + std::to_string(status.error));
    std::vector<std::string> subfolders;
    for (const Directory_Entry& e : entries) {
      out.push_back("  " + e.name + " " + std::to_string(e.attr) + " " + std::to_string(e.size) +
                    " " + std::to_string(e.dos_time) + " " + std::to_string(e.is_folder) +
                    std::to_string(e.is_link) + std::to_string(e.is_special) +
                    std::to_string(e.is_mount_point));
      if (e.Descend()) subfolders.push_back(e.name);
    }
    if (order == Order::Backwards) std::reverse(subfolders.begin(), subfolders.end());
    for (std::size_t i = 0; i < subfolders.size(); ++i) {
      if (order == Order::Leave_Some_Out && i % 3 == 1) continue;
      Folder_Open child = walker.Open_Folder(folder, subfolders[i]);
      if (!child.folder) {
        out.push_back("cannot open " + Join_Path(folder.Path(), subfolders[i]) + " " +
                      std::to_string(child.error));
        continue;
      }
      walk(*child.folder);
    }
  };
  Folder_Open opened = walker.Open_Root(root);
  if (!opened.folder) return {"cannot open the root"};
  walk(*opened.folder);
  return out;
}

void Expect_Same_Walks(const std::string& root, Order order = Order::Every_Folder) {
  Posix_Directory_Walker one;
  const std::vector<std::string> expected = Transcript(one, root, order);
  for (const int workers : {1, 2, 4}) {
    Parallel_Directory_Walker several(workers);
    EXPECT_EQ(Transcript(several, root, order), expected)
        << workers << " workers, order " << static_cast<int>(order);
  }
}

void Make_Folder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

TEST(Parallel_Walker, A_Wide_Tree_With_Empty_Folders_And_Names_In_Many_Scripts) {
  Temp_Dir dir;
  const std::vector<std::string> names = {
      "plain",     "Ünïcödé",  "Ελληνικά",  "Кириллица", "עברית",     "العربية",
      "中文目录",   "日本語",    "한국어",     "हिन्दी",       "emoji 😀",   "bad \xFF\xFE bytes",
      ".hidden",   "tab\there", "new\nline", "back\\slash", "very long name " + std::string(200, 'x')};
  for (int i = 0; i < 600; ++i) {
    const std::string folder = dir.File(names[static_cast<std::size_t>(i) % names.size()] + " " + std::to_string(i));
    Make_Folder(folder);
    // A third of the folders stay empty; the rest hold files and a
    // sub-folder of their own, some of which hold more.
    if (i % 3 == 0) continue;
    for (int f = 0; f < i % 7; ++f) Write_All(folder + "/file " + std::to_string(f) + ".dat", std::string(f * 10, 'a'));
    Make_Folder(folder + "/" + names[static_cast<std::size_t>(i + 3) % names.size()]);
    if (i % 5 == 0) Write_All(folder + "/" + names[static_cast<std::size_t>(i + 3) % names.size()] + "/deep", "d");
  }
  ASSERT_EQ(::symlink(".", dir.File("loop").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0644), 0);
  for (const Order order : {Order::Every_Folder, Order::Leave_Some_Out, Order::Backwards}) {
    Expect_Same_Walks(dir.path(), order);
  }
}

TEST(Parallel_Walker, Deep_Trees_More_Levels_Than_Folders_It_Reads_Ahead_Of) {
  Temp_Dir dir;
  // A comb: every level has a side folder with files beside the way down,
  // so each level keeps sub-folders waiting while the walk goes deeper.
  std::string path = dir.path();
  for (int level = 0; level < 3 * static_cast<int>(Parallel_Directory_Walker::kGroups); ++level) {
    Make_Folder(path + "/side");
    Write_All(path + "/side/f", std::to_string(level));
    Make_Folder(path + "/down");
    Make_Folder(path + "/zz after");
    path += "/down";
  }
  Write_All(path + "/leaf", "leaf");
  Expect_Same_Walks(dir.path());
  Expect_Same_Walks(dir.path(), Order::Backwards);

  // Deeper than a path may be long, and than the one-thread walker keeps
  // descriptors open.
  Temp_Dir chain_dir;
  testing::Deep_Tree chain(chain_dir.path(), 1500, "leaf.txt", "at the bottom");
  Expect_Same_Walks(chain_dir.path());
}

TEST(Parallel_Walker, Unreadable_Folders_Fail_Alike) {
  Temp_Dir dir;
  for (int i = 0; i < 40; ++i) {
    const std::string folder = dir.File("f" + std::to_string(i));
    Make_Folder(folder);
    Write_All(folder + "/inside", "x");
    Make_Folder(folder + "/sub");
  }
  // Some may not be read, some neither read nor entered.
  for (int i = 0; i < 40; i += 4) ASSERT_EQ(::chmod(dir.File("f" + std::to_string(i)).c_str(), 0), 0);
  for (int i = 2; i < 40; i += 4) ASSERT_EQ(::chmod(dir.File("f" + std::to_string(i)).c_str(), 0111), 0);
  {
    testing::Without_File_Access_Override guard;
    if (!guard.Enforced()) {
      for (int i = 0; i < 40; ++i) ::chmod(dir.File("f" + std::to_string(i)).c_str(), 0755);
      GTEST_SKIP() << "file permissions cannot be enforced for this user";
    }
    Posix_Directory_Walker one;
    const std::vector<std::string> expected = Transcript(one, dir.path(), Order::Every_Folder);
    // The failures are there to compare.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "cannot open " + dir.File("f0") + " 13"),
              expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), "cannot open " + dir.File("f2") + " 13"),
              expected.end());
    for (const int workers : {1, 3}) {
      Parallel_Directory_Walker several(workers);
      EXPECT_EQ(Transcript(several, dir.path(), Order::Every_Folder), expected) << workers;
    }
  }
  for (int i = 0; i < 40; ++i) ::chmod(dir.File("f" + std::to_string(i)).c_str(), 0755);
}

TEST(Parallel_Walker, Folders_Closed_Early_Give_Back_What_Was_Read_Ahead) {
  Temp_Dir dir;
  for (int i = 0; i < 300; ++i) {
    Make_Folder(dir.File("f" + std::to_string(i)));
    Write_All(dir.File("f" + std::to_string(i) + "/x"), "x");
  }
  Parallel_Directory_Walker walker(2);
  for (int round = 0; round < 20; ++round) {
    Folder_Open root = walker.Open_Root(dir.path());
    ASSERT_TRUE(root.folder);
    std::vector<Directory_Entry> entries;
    ASSERT_EQ(walker.Read_Folder(*root.folder, entries).result, List_Result::Ok);
    // One sub-folder entered, the rest left to the workers, then the root
    // closed while they may still be reading.
    Folder_Open child = walker.Open_Folder(*root.folder, entries[static_cast<std::size_t>(round)].name);
    ASSERT_TRUE(child.folder);
    std::vector<Directory_Entry> inside;
    ASSERT_EQ(walker.Read_Folder(*child.folder, inside).result, List_Result::Ok);
    ASSERT_EQ(inside.size(), 1u);
  }
}

TEST(Parallel_Walker, A_Folder_Read_Ahead_Is_Handed_Over_Listed) {
  Temp_Dir dir;
  for (int i = 0; i < 50; ++i) {
    Make_Folder(dir.File("f" + std::to_string(i)));
    Write_All(dir.File("f" + std::to_string(i) + "/x"), std::string(static_cast<std::size_t>(i), 'x'));
  }
  Parallel_Directory_Walker walker(2);
  Folder_Open root = walker.Open_Root(dir.path());
  std::vector<Directory_Entry> entries;
  ASSERT_EQ(walker.Read_Folder(*root.folder, entries).result, List_Result::Ok);
  // The workers start from the far end of the sub-folders the caller has
  // not reached: once one is read, the last is read or being read.
  for (int i = 0; i < 10000 && walker.Folders_Read_Ahead() == 0; ++i) ::usleep(1000);
  ASSERT_GT(walker.Folders_Read_Ahead(), 0);
  const Directory_Entry& last = entries.back();
  Folder_Open ahead = walker.Open_Folder(*root.folder, last.name);
  ASSERT_TRUE(ahead.folder);
  EXPECT_EQ(walker.Folders_Taken_Ready(), 1);
  std::vector<Directory_Entry> inside;
  ASSERT_EQ(walker.Read_Folder(*ahead.folder, inside).result, List_Result::Ok);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, "x");
  EXPECT_EQ(inside[0].size, std::stoi(last.name.substr(1)));
  // Listed again, it is listed from the top, not from where the worker
  // stopped reading it.
  ASSERT_EQ(walker.Read_Folder(*ahead.folder, inside).result, List_Result::Ok);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, "x");
}

TEST(Parallel_Walker, No_Descriptor_Is_Left_Open) {
  auto open_descriptors = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  Temp_Dir dir;
  for (int i = 0; i < 200; ++i) {
    Make_Folder(dir.File("f" + std::to_string(i)));
    Make_Folder(dir.File("f" + std::to_string(i) + "/g"));
  }
  const int before = open_descriptors();
  {
    Parallel_Directory_Walker walker(3);
    Transcript(walker, dir.path(), Order::Leave_Some_Out);
    Folder_Open root = walker.Open_Root(dir.path());
    std::vector<Directory_Entry> entries;
    walker.Read_Folder(*root.folder, entries);  // sub-folders handed out, none entered
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(Parallel_Walker, Threads_Follow_The_Cores_And_The_Disk) {
  ::unsetenv("TESSARY_WALK_THREADS");
  const int threads = Walk_Threads_For("/proc");  // no block device under it
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(threads, std::min(CPU_COUNT(&set), 4));
  ::setenv("TESSARY_WALK_THREADS", "1", 1);
  EXPECT_EQ(Walk_Threads_For("/proc"), 1);
  EXPECT_NE(dynamic_cast<Posix_Directory_Walker*>(Make_Directory_Walker("/proc").get()), nullptr);
  ::setenv("TESSARY_WALK_THREADS", "3", 1);
  EXPECT_EQ(Walk_Threads_For("/"), 3);
  EXPECT_NE(dynamic_cast<Parallel_Directory_Walker*>(Make_Directory_Walker("/").get()), nullptr);
  ::unsetenv("TESSARY_WALK_THREADS");
}

}  // namespace
}  // namespace tessary::platform
