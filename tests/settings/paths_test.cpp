// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "core/base/error.h"
#include "support/test_support.h"

namespace tessary::settings {
namespace {

using testing::Temp_Dir;
using testing::Write_All;

// Checks how the settings folders are worked out from environment variables and from what lies on
// disk. Env turns a map into the lookup function that the path functions take, so a test names its
// own variables and the process environment stays out of it. The closure owns the map, and a name
// missing from it gives nullopt, which keeps an unset variable apart from an empty one. Most tests
// pair such a lookup with a temporary folder that plays HOME, then compare the path strings or
// call functions that touch the disk.
Environment Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Paths, Xdg_Folders_With_And_Without_Variables) {
  Temp_Dir dir;
  const auto bare = Env({{"HOME", dir.path()}});
  EXPECT_EQ(User_Config_Folder(bare), dir.path() + "/.config/tessary/");
  EXPECT_EQ(Default_Database_Folder(bare), dir.path() + "/.local/share/tessary/DB/");
  EXPECT_EQ(State_Folder(bare), dir.path() + "/.local/state/tessary/");
  EXPECT_EQ(Error_Log_Path(bare), dir.path() + "/.local/state/tessary/tessary_log.txt");
  EXPECT_EQ(Writable_Data_Folder("Search Queries", bare),
            dir.path() + "/.local/share/tessary/Search Queries/");
  EXPECT_EQ(Documents_Folder(bare), dir.path() + "/");
  EXPECT_EQ(Desktop_Folder(bare), dir.path() + "/Desktop/");

  // "/cfg/" and "/data" differ in the trailing slash but must both give exactly one slash before
  // "tessary". The relative state path must not be used: the result falls back to the folder under
  // HOME.
  const auto xdg = Env({{"HOME", dir.path()},
                        {"XDG_CONFIG_HOME", "/cfg/"},
                        {"XDG_DATA_HOME", "/data"},
                        {"XDG_STATE_HOME", "relative/ignored"}});
  EXPECT_EQ(User_Config_Folder(xdg), "/cfg/tessary/");
  EXPECT_EQ(Default_Database_Folder(xdg), "/data/tessary/DB/");
  EXPECT_EQ(State_Folder(xdg), dir.path() + "/.local/state/tessary/");
}

TEST(Paths, Documents_From_User_Dirs) {
  Temp_Dir dir;
  std::filesystem::create_directories(dir.File(".config"));
  // XDG_CONFIG_HOME is unset here, so the file is looked for in .config under HOME. $HOME inside
  // it must expand to the HOME of Env.
  Write_All(dir.File(".config/user-dirs.dirs"),
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  const auto env = Env({{"HOME", dir.path()}});
  EXPECT_EQ(Documents_Folder(env), dir.path() + "/Dokumente/");
  // "$HOME/" switches a folder off.
  EXPECT_EQ(Desktop_Folder(env), dir.path() + "/Desktop/");
}

TEST(Paths, Program_Folder_Detection) {
  Temp_Dir dir;
  std::filesystem::create_directories(dir.File("build/bin/Lng"));
  std::filesystem::create_directories(dir.File("usr/bin"));
  // A folder that holds Lng is itself the program folder. usr/bin has none, so the result moves to
  // usr/share/tessary/, although that folder does not exist here.
  EXPECT_EQ(Program_Folder(dir.File("build/bin")), dir.File("build/bin/"));
  EXPECT_EQ(Program_Folder(dir.File("usr/bin/")), dir.File("usr/share/tessary/"));
  // The test executable lives in the build's program folder, which holds Lng/.
  EXPECT_EQ(Program_Folder(), std::string(TESSARY_PROGRAM_DIR) + "/");
}

TEST(Paths, Temp_Folder_Is_Private) {
  Temp_Dir dir;
  const auto env = Env({{"HOME", dir.path()}, {"XDG_RUNTIME_DIR", dir.path()}});
  const std::string folder = Temp_Folder(env);
  EXPECT_EQ(folder, dir.File("tessary_tmp/"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Temp_Folder(env), folder);  // a second call finds it

  // Without a runtime folder: a per-user name under TMPDIR.
  const auto no_runtime = Env({{"HOME", dir.path()}, {"TMPDIR", dir.File("tmp")}});
  // The folder "tmp" was never created, so this checks the name alone.
  EXPECT_EQ(Temp_Folder_Path(no_runtime),
            dir.File("tmp/Tessary_tmp-" + std::to_string(::getuid()) + "/"));

  // A folder others can enter, or a link planted at the name, is refused.
  std::filesystem::create_directories(dir.File("open/tessary_tmp"));
  ::chmod(dir.File("open/tessary_tmp").c_str(), 0777);
  EXPECT_THROW(Temp_Folder(Env({{"XDG_RUNTIME_DIR", dir.File("open")}})), Error);
  std::filesystem::create_directories(dir.File("link"));
  // The link leads to the folder accepted above, with mode 0700, so the refusal must come from the
  // link itself.
  std::filesystem::create_directory_symlink(folder, dir.File("link/tessary_tmp"));
  EXPECT_THROW(Temp_Folder(Env({{"XDG_RUNTIME_DIR", dir.File("link")}})), Error);
}

TEST(Paths, Join_And_Split) {
  EXPECT_EQ(Join_Path("/a/", "/b"), "/a/b");
  EXPECT_EQ(Join_Path("/", "b"), "/b");
  EXPECT_EQ(Join_Path("", "b"), "b");
  EXPECT_EQ(Folder_Of("/a/b.ini"), "/a");
  // The root keeps its slash, since an empty result already means a name without a folder, as in
  // the next case.
  EXPECT_EQ(Folder_Of("/b.ini"), "/");
  EXPECT_EQ(Folder_Of("b.ini"), "");
  EXPECT_EQ(Name_Of("/a/b.ini"), "b.ini");
}

}  // namespace
}  // namespace tessary::settings
