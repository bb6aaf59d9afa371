// SPDX-License-Identifier: GPL-3.0-or-later
// A disk whose listing cannot be read: every command that needs it names
// the file and the reason the operating system gave, the same way, and says
// "Disk no exists anymore!" only when its listing files are really gone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

class Listing_Reasons_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(disk.File("Docs"));
    Write_All(disk.File("readme.txt"), "hello\n");
    Write_All(disk.File("Docs/page.txt"), "page\n");
    db = home.path() + "/db";
    const Run_Result added = Cli("--yes " + Db() + " add --name Fixture " + Quote(disk.path()));
    ASSERT_EQ(added.status, 0) << added.err;
  }

  Run_Result Cli(const std::string& args) { return testing::Run_Cli(home.path(), args); }
  std::string Db() const { return "--db " + Quote(db); }
  std::string Listing(const std::string& prefix) const { return db + "/" + prefix + "_1.dat"; }

  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Listing_Reasons_Test, Ls_Locate_And_Search_Name_Why_The_Listing_Cannot_Be_Read) {
  const std::string files = Listing("files");
  const struct {
    const char* what;
    std::function<void()> spoil;
    std::string reason;  // what follows "disk 1 "Fixture": "
    std::string search_reason;  // the search reads the files table itself
  } cases[] = {
      // Not there as a file, yet not missing either: once taken for a
      // disk that no longer exists.
      {"a link that leads to itself",
       [&] {
         std::filesystem::remove(files);
         ASSERT_EQ(::symlink("files_1.dat", files.c_str()), 0);
       },
       "files_1.dat: cannot be read (Too many levels of symbolic links)",
       "files_1.dat: cannot be read (Too many levels of symbolic links)"},
      {"a folder in its place",
       [&] {
         std::filesystem::remove(files);
         std::filesystem::create_directory(files);
       },
       "\"" + files + "\" is a folder, not a regular file: it is not read",
       "files_1.dat: cannot be read: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept = home.File("kept.dat");
    std::filesystem::copy_file(files, kept, std::filesystem::copy_options::overwrite_existing);
    c.spoil();

    const Run_Result ls = Cli(Db() + " ls 1");
    EXPECT_EQ(ls.status, 1);
    EXPECT_EQ(ls.err, "tessary-cli: disk 1 \"Fixture\": " + c.reason + "\n");
    const Run_Result locate = Cli(Db() + " locate 1 /readme.txt " + Quote(disk.path()));
    EXPECT_EQ(locate.status, 1);
    EXPECT_EQ(locate.err, ls.err);
    const Run_Result search = Cli(Db() + " search '*'");
    EXPECT_EQ(search.status, 1);
    EXPECT_NE(search.err.find("tessary-cli: skipped disk 1 \"Fixture\": " + c.search_reason + "\n"),
              std::string::npos)
        << search.err;

    std::filesystem::remove_all(files);
    std::filesystem::rename(kept, files);
    ASSERT_EQ(Cli(Db() + " ls 1").status, 0);
  }

  // Gone for real: the disk no longer exists.
  std::filesystem::remove(files);
  const Run_Result gone = Cli(Db() + " ls 1");
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "tessary-cli: Disk no exists anymore!\n");
}

TEST_F(Listing_Reasons_Test, An_Unreadable_Listing_File_Is_Access_Denied) {
  ASSERT_EQ(::chmod(Listing("folders").c_str(), 0), 0);
  const Run_Result ls = testing::Run_Cli_Without_File_Access_Override(home.path(), Db() + " ls 1");
  if (ls.status == 0) GTEST_SKIP() << "file permissions are not enforced here";
  EXPECT_EQ(ls.status, 1);
  EXPECT_EQ(ls.err, "tessary-cli: disk 1 \"Fixture\": folders_1.dat: access denied\n");
}

}  // namespace
}  // namespace tessary
