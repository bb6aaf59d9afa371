// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/database_path_rule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/test_support.h"

namespace tessary::settings {
namespace {

using platform::Drive_Kind;
using platform::Folder_Storage;
using testing::Temp_Dir;
using V = Database_Path_Verdict;

// The rule gets its reader as an argument, so each verdict is checked without real mounts or
// discs. Each row gives the nearest existing folder, whether the path itself exists, a flag that
// is true in both rows expecting Read_Only, and the drive kind.
TEST(Database_Path_Rule, Verdicts) {
  // What holds each folder, as a fake reader tells it.
  const std::map<std::string, Folder_Storage> storage = {
      {"/home/anna/Catalog", {"/home/anna/Catalog", true, false, Drive_Kind::Fixed}},
      {"/home/anna/new/DB", {"/home/anna", false, false, Drive_Kind::Fixed}},
      {"/media/anna/STICK/DB", {"/media/anna/STICK", false, false, Drive_Kind::Removable}},
      {"/media/anna/DVD", {"/media/anna/DVD", true, true, Drive_Kind::Cd_Rom}},
      {"/net/share/DB", {"/net/share/DB", true, false, Drive_Kind::Network}},
      {"/usr/local/ro", {"/usr/local/ro", true, true, Drive_Kind::Fixed}},
      {"/link-to-root", {"/", true, false, Drive_Kind::Fixed}},
      {"/nothing-above", {"/", false, false, Drive_Kind::Fixed}},
  };
  // A path not listed yields nullopt, which is what the "/gone/away" case turns into Unreadable.
  const platform::Folder_Storage_Reader reader =
      [&](const std::string& path) -> std::optional<Folder_Storage> {
    const auto it = storage.find(path);
    if (it == storage.end()) return std::nullopt;
    return it->second;
  };
  // "/link-to-root" and "/nothing-above" both report "/" as their existing folder; the path_exists
  // flag decides, true giving Bare_Root and false a folder still to be created. The bare roots and
  // the relative paths are not in the map, yet they get their own verdicts, so those checks take
  // precedence over Unreadable. The DVD shows Read_Only winning over the drive kind.
  const std::pair<std::string, V> cases[] = {
      {"/home/anna/Catalog", V::Accepted},
      {"/home/anna/new/DB", V::Accepted},  // created at first use
      {"/media/anna/STICK/DB", V::Removable},
      {"/media/anna/DVD", V::Read_Only},
      {"/net/share/DB", V::Network},
      {"/usr/local/ro", V::Read_Only},
      {"/", V::Bare_Root},
      {"//", V::Bare_Root},
      {"/home/..", V::Bare_Root},
      {"/link-to-root", V::Bare_Root},
      {"/nothing-above", V::Accepted},  // a new folder directly under "/"
      {"DB", V::Not_Absolute},
      {"~/DB", V::Not_Absolute},
      {"/gone/away", V::Unreadable},
  };
  for (const auto& [path, verdict] : cases)
    EXPECT_EQ(Check_Database_Path(path, reader), verdict) << path;
}

TEST(Folder_Storage, Reads_The_Nearest_Existing_Folder) {
  Temp_Dir dir;
  // The reader reports a resolved path, so the expected one is made canonical too; otherwise a
  // temporary directory reached through a symlink would not match.
  const std::string real = std::filesystem::canonical(dir.path()).string();
  const auto here = platform::Read_Folder_Storage(dir.path());
  ASSERT_TRUE(here);
  EXPECT_EQ(here->existing_folder, real);
  EXPECT_TRUE(here->path_exists);

  // Three missing levels and a trailing slash still lead up to the temporary folder.
  const auto below = platform::Read_Folder_Storage(dir.path() + "/not/yet/DB/");
  ASSERT_TRUE(below);
  EXPECT_EQ(below->existing_folder, real);
  EXPECT_FALSE(below->path_exists);

  // Relative and empty paths give no result; they are not resolved against the working directory.
  EXPECT_FALSE(platform::Read_Folder_Storage("relative/DB"));
  EXPECT_FALSE(platform::Read_Folder_Storage(""));

  // The real rule takes a writable temporary folder and refuses "/".
  EXPECT_EQ(Check_Database_Path(dir.path() + "/DB"), V::Accepted);
  EXPECT_EQ(Check_Database_Path("/"), V::Bare_Root);
}

TEST(Folder_Storage, Empty_Folder_Deletes_Inside_Only) {
  Temp_Dir dir;
  const std::string tmp = dir.File("tmp");
  const std::string outside = dir.File("keep.txt");
  std::filesystem::create_directories(tmp + "/sub/deeper");
  testing::Write_All(tmp + "/a.txt", "a");
  testing::Write_All(tmp + "/sub/deeper/b.bin", "b");
  testing::Write_All(outside, "keep");
  // Both links lead out of tmp: one to the kept file, the other to tmp's own parent. Following
  // either instead of removing the link itself could destroy keep.txt.
  std::filesystem::create_symlink(outside, tmp + "/link");
  std::filesystem::create_directory_symlink(dir.path(), tmp + "/folder-link");

  EXPECT_EQ(platform::Empty_Folder(tmp), 0);
  EXPECT_TRUE(std::filesystem::is_directory(tmp));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  EXPECT_EQ(testing::Read_All(outside), "keep");
  // A missing folder returns 1, so it can be told apart from one emptied successfully.
  EXPECT_EQ(platform::Empty_Folder(dir.File("missing")), 1);
}

}  // namespace
}  // namespace tessary::settings
