// SPDX-License-Identifier: GPL-3.0-or-later
// "Copy to" onto names in the target folder that are no plain files: a
// file that is a symbolic link gets the copy through the link (the link
// stays), a FIFO gets it while a program reads it, a socket is refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/shell/copy_files.h"
#include "special_files.h"
#include "test_support.h"

namespace tessary::shell {
namespace {

namespace fs = std::filesystem;
using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

TEST(Copy_Target_Kinds, A_Link_Stays_A_Link_And_A_Fifo_Gets_The_Bytes) {
  Temp_Dir disk, target, elsewhere;
  Write_All(disk.File("notes.txt"), "the disk's notes");
  Write_All(disk.File("song.mp3"), std::string(200000, 's'));
  Write_All(disk.File("plan.txt"), "plan");
  Write_All(elsewhere.File("notes.txt"), "old notes");
  fs::create_symlink(elsewhere.File("notes.txt"), target.File("notes.txt"));
  ASSERT_EQ(::mkfifo(target.File("song.mp3").c_str(), 0644), 0);
  const int socket = testing::Make_Socket(target.File("plan.txt"));
  ASSERT_GE(socket, 0);

  Copy_Run run;
  run.ask_overwrite = [](const std::string&) { return Overwrite_Answer::Overwrite_All; };
  testing::Counting_Progress progress;
  {
    testing::Fifo_Reader reader(target.File("song.mp3"));
    run.Copy({disk.File("notes.txt"), disk.File("song.mp3"), disk.File("plan.txt")}, target.path(),
             progress);
    EXPECT_EQ(reader.Bytes(), std::string(200000, 's'));
  }
  ::close(socket);
  EXPECT_TRUE(fs::is_symlink(target.File("notes.txt")));
  EXPECT_EQ(Read_All(elsewhere.File("notes.txt")), "the disk's notes");
  EXPECT_TRUE(fs::is_fifo(target.File("song.mp3")));
  EXPECT_TRUE(fs::is_socket(target.File("plan.txt")));
  EXPECT_EQ(run.Report().files_copied, 2);
  ASSERT_EQ(run.Report().errors.size(), 1u);
  EXPECT_EQ(run.Report().errors[0].path, target.File("plan.txt"));
  EXPECT_NE(run.Report().errors[0].message.find("socket"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(target.path()), {}), 3) << "no temporary file is left";
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), {}), 1);
}

}  // namespace
}  // namespace tessary::shell
