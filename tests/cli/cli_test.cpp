// Runs the real tessary-cli binary on fixture folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/catalogue/dm.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

using testing::Quote;
using testing::Run_Result;

std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const auto tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines.push_back(fields);
  }
  return lines;
}

class Cli_Test : public ::testing::Test {
 protected:
  Cli_Test() {
    db = home.path() + "/db";
    // A disk: a folder with a subfolder, a text file and a web page.
    std::filesystem::create_directories(disk.File("Docs/Deep"));
    Write_All(disk.File("readme.txt"), "Hello from the catalogue\n");
    Write_All(disk.File("Docs/page.html"), "<html><body><p>Some &amp; text</p></body></html>");
    Write_All(disk.File("Docs/Deep/data.bin"), std::string(1000, 'x'));
  }

  Run_Result Cli(const std::string& args) { return testing::Run_Cli(home.path(), args); }

  std::string Db() { return "--db " + Quote(db); }

  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Test, Add_List_And_Show_A_Folder) {
  const auto added = Cli("--yes " + Db() + " add --name Fixture --crc " + Quote(disk.path()));
  ASSERT_EQ(added.status, 0) << added.err;
  const auto add_line = Lines(added.out);
  ASSERT_EQ(add_line.size(), 1u);
  EXPECT_EQ(add_line[0], (std::vector<std::string>{"1", "Fixture", "2", "3", std::to_string(25 + 48 + 1000)}));

  const auto disks = Lines(Cli(Db() + " disks").out);
  ASSERT_EQ(disks.size(), 1u);
  ASSERT_EQ(disks[0].size(), 11u);
  EXPECT_EQ(disks[0][1], "Fixture");
  EXPECT_EQ(disks[0][2], "Common");
  EXPECT_EQ(disks[0][4].size(), 8u);  // serial as 8 hex digits
  EXPECT_EQ(disks[0][7], "2");        // folders

  const auto root = Lines(Cli(Db() + " ls 1").out);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0][0], "folder");
  EXPECT_EQ(root[0][2], "Docs");
  EXPECT_EQ(root[0][3], "1048");  // subtree size
  EXPECT_EQ(root[1][0], "file");
  EXPECT_EQ(root[1][2], "readme.txt");
  EXPECT_EQ(root[1][6].size(), 8u);  // CRC-32
  const auto deep = Lines(Cli(Db() + " ls 1 /Docs/Deep").out);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0][2], "data.bin");
  const auto missing = Cli(Db() + " ls 1 /Nope");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("tessary-cli: no folder"), std::string::npos);

  const auto info = Cli(Db() + " info 1");
  EXPECT_NE(info.out.find("Name\tFixture\n"), std::string::npos);
  EXPECT_NE(info.out.find("group_path\tCommon\n"), std::string::npos);
  EXPECT_NE(info.out.find("FoldersCount\t2\n"), std::string::npos);

  const auto json = Cli("--json " + Db() + " groups");
  EXPECT_EQ(json.out, "{\"id\":1,\"parent_id\":0,\"group_path\":\"Common\",\"disk_count\":1,\"disks_size\":1073}\n");
}

TEST_F(Cli_Test, Catalogued_Volume_Needs_Update_Or_New_And_Update_Keeps_Loans) {
  ASSERT_EQ(Cli(Db() + " add " + Quote(disk.path())).status, 0);
  const auto again = Cli(Db() + " add " + Quote(disk.path()));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already in base"), std::string::npos);
  EXPECT_NE(again.err.find("--update"), std::string::npos);

  // A loan of disk 1, written as the loans dialog would.
  {
    testing::Fake_Texts texts;
    testing::Scripted_Prompter prompter;
    platform::Fixed_Clock clock(0);
    catalogue::TDM dm(db, texts, prompter, platform::Real_File_System(), clock);
    ASSERT_EQ(dm.Open_Catalogue(), catalogue::Open_Status::Opened);
    dm.Loans_T.Append();
    dm.Loans_T.FieldByName("CD_ID").SetInteger(1);
    dm.Loans_T.Post();
    dm.Save_Loans();
  }
  const auto update = Cli("--yes " + Db() + " add --update " + Quote(disk.path()));
  ASSERT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(Lines(update.out)[0][0], "2");
  const auto disks = Lines(Cli(Db() + " disks").out);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0][0], "2");
  {
    testing::Fake_Texts texts;
    testing::Scripted_Prompter prompter;
    platform::Fixed_Clock clock(0);
    catalogue::TDM dm(db, texts, prompter, platform::Real_File_System(), clock);
    ASSERT_EQ(dm.Open_Catalogue(), catalogue::Open_Status::Opened);
    ASSERT_EQ(dm.Loans_T.RecordCount(), 1u);
    dm.Loans_T.First();
    EXPECT_EQ(dm.Loans_T.FieldByName("CD_ID").AsInteger(), 2);
  }
  // --new adds a second disk of the same volume.
  const auto second = Cli(Db() + " add --new --name Copy " + Quote(disk.path()));
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Lines(Cli(Db() + " disks").out).size(), 2u);

  // Deleting needs a yes.
  EXPECT_EQ(Cli(Db() + " rm 3").status, 1);
  EXPECT_EQ(Cli("--yes " + Db() + " rm 3").status, 0);
  EXPECT_EQ(Lines(Cli(Db() + " disks").out).size(), 1u);
}

TEST_F(Cli_Test, Import_Stores_Bodies_That_Body_Prints) {
  const auto added = Cli("--yes " + Db() + " add --import default " + Quote(disk.path()));
  ASSERT_EQ(added.status, 0) << added.err;
  const auto text = Cli(Db() + " body 1 /readme.txt");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "Hello from the catalogue\n");
  const auto page = Cli(Db() + " body 1 /Docs/page.html");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_NE(page.out.find("Some & text"), std::string::npos);
  const auto none = Cli(Db() + " body 1 /Docs/Deep/data.bin");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no stored body"), std::string::npos);
  EXPECT_EQ(Cli(Db() + " add --new --import no_such_scheme " + Quote(disk.path())).status, 1);
}

TEST_F(Cli_Test, Errors_And_Usage) {
  struct Case {
    std::string args;
    int status;
    std::string message;  // part of standard error
  };
  Write_All(home.File("plain"), "x");
  const Case cases[] = {
      {"--db " + Quote(home.File("plain") + "/db") + " disks", 1, "tessary-cli: Can"},
      {Db() + " frobnicate", 2, "unknown command"},
      {Db() + " ls", 2, ""},
      {Db() + " ls abc", 2, "not a disk id"},
      {Db() + " info 99", 1, "no disk with id 99"},
      {Db() + " add /no/such/folder", 1, "not a folder"},
      {Db() + " add --bogus " + Quote(disk.path()), 2, "unknown option --bogus"},
      {Db() + " group add " + Quote("A\\\\B"), 1, "not a usable group path"},
      {Db() + " group rm 1", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(Cli("--version").out.rfind("tessary-cli 2.", 0), 0u);
  EXPECT_EQ(Cli("--help").status, 0);
  EXPECT_EQ(Cli(Db() + " add --help").status, 0);
}

TEST_F(Cli_Test, Groups_Are_Created_After_Yes_And_Locked_Catalogues_Refused) {
  EXPECT_EQ(Cli(Db() + " group add " + Quote("Music\\Rock")).status, 1);  // needs a yes
  const auto made = Cli("--yes " + Db() + " group add " + Quote("Music\\Rock"));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "3\tMusic\\\\Rock\n");  // backslashes in fields are doubled
  ASSERT_EQ(Cli(Db() + " add --group " + Quote("music\\rock") + " " + Quote(disk.path())).status, 0);
  const auto groups = Lines(Cli(Db() + " groups").out);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1][2], "Music");
  EXPECT_EQ(groups[1][3], "1");  // the disk counts in the parent too
  EXPECT_EQ(Lines(Cli(Db() + " disks --group Music").out).size(), 1u);
  EXPECT_EQ(Lines(Cli(Db() + " disks --group Common").out).size(), 0u);

  // A second process on the same catalogue is refused while the first holds
  // it: the lock is on the database folder itself.
  const std::string lock_holder = "flock " + Quote(db) + " sleep 3 &";
  ASSERT_EQ(std::system(lock_holder.c_str()), 0);
  std::system("sleep 0.5");
  const auto locked = Cli(Db() + " disks");
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(locked.err.find("in use by another Tessary process"), std::string::npos);
}

}  // namespace
}  // namespace tessary
