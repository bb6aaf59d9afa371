// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file where it is no plain file: kept as a link into a
// dotfiles folder (a write goes to the managed copy, the link stays), or a
// FIFO (never read, never waited on, never written over).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base/error.h"
#include "core/settings/settings.h"
#include "support/test_support.h"
#include "support/walk_fixtures.h"

namespace tessary::settings {
namespace {

namespace fs = std::filesystem;
using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

// Opens Settings on a path that is a symbolic link or a FIFO and checks both the values it returns
// and what is left in the folders afterwards. The first test reads and writes through a link and
// then inspects the file behind it. The second shows that reading falls back to defaults and that
// a write ends in an Error naming the path.
TEST(Settings_File_Kind, A_Link_Into_A_Dotfiles_Folder_Stays_A_Link) {
  Temp_Dir dir;
  fs::create_directories(dir.File("dotfiles"));
  fs::create_directories(dir.File("config/tessary"));
  Write_All(dir.File("dotfiles/tessary.ini"), "; managed by hand\n[Options]\nLanguage=English\n");
  ::chmod(dir.File("dotfiles/tessary.ini").c_str(), 0600);
  const std::string link = dir.File("config/tessary/tessary.ini");
  // The target is relative to the link's own folder, config/tessary, so two steps up reach the
  // temporary folder.
  fs::create_symlink("../../dotfiles/tessary.ini", link);

  Settings settings(link);
  EXPECT_EQ(settings.Get_String(Key::Language), "English");
  settings.Set_String(Key::Database_Path, "/srv/catalogue");

  EXPECT_TRUE(fs::is_symlink(link));
  const std::string managed = Read_All(dir.File("dotfiles/tessary.ini"));
  EXPECT_NE(managed.find("; managed by hand"), std::string::npos) << managed;
  EXPECT_NE(managed.find("Database_Path=/srv/catalogue"), std::string::npos) << managed;
  // The mode set above must survive the write, even if the write swaps in a new file.
  EXPECT_EQ(fs::status(dir.File("dotfiles/tessary.ini")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // One entry in either folder means that no temporary file was left beside the link or the
  // managed copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("dotfiles")), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("config/tessary")), {}), 1);
}

TEST(Settings_File_Kind, A_Fifo_Is_Neither_Read_Nor_Written) {
  Temp_Dir dir;
  const std::string fifo = dir.File("tessary.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, so the first attempt runs
  // under a time limit instead of hanging the test.
  ASSERT_TRUE(testing::Finishes_Within(20, [&] {
    Settings settings(fifo);
    return settings.Ini().Unreadable();
  }));
  Settings settings(fifo);
  EXPECT_NE(settings.Ini().Unreadable_Reason().find("FIFO"), std::string::npos);
  EXPECT_EQ(settings.Get_String(Key::Language), "English") << "the defaults serve";
  try {
    settings.Set_String(Key::Database_Path, "/srv/catalogue");
    ADD_FAILURE() << "a settings write went to the FIFO";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(fifo), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
  }
  // A write that renamed a new file over the path would have turned it into a regular file.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
}  // namespace tessary::settings
