// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli locate, run as the real binary: a catalogued folder is looked
// for again on this computer after some of its files were copied, changed
// and renamed.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// Sorts the lines, so a test compares which paths were printed without depending on the order
// locate walks the folders. Expected lists must therefore be written in byte order too.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Each test gets three fresh folders: home holds the database, disk is the folder that gets
// catalogued, and computer is the place searched. The last one starts empty, so every hit comes
// from files the test itself wrote there.
class Cli_Locate_Test : public ::testing::Test {
 protected:
  // Only prepares files. Cataloguing is left to each test because it has to choose whether CRC-32s
  // are read.
  Cli_Locate_Test() {
    db = home.path() + "/db";
    std::filesystem::create_directories(disk.File("Docs"));
    Write_All(disk.File("Docs/notes.txt"), "the catalogued notes\n");
    Write_All(disk.File("song.mp3"), std::string(2048, 's'));
  }

  // Passes args on as written after the database option, so callers quote paths themselves.
  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }

  // Must be called before the first locate. The database is new in each test, so the fixture
  // becomes disk 1, the id used in the commands. A failed ASSERT leaves only this helper, not the
  // calling test.
  void Catalogue(bool crc) {
    const auto added = Cli(std::string("--yes add ") + (crc ? "--crc " : "") + "--name Fixture " +
                           Quote(disk.path()));
    ASSERT_EQ(added.status, 0) << added.err;
  }

  Temp_Dir home;
  Temp_Dir disk;
  Temp_Dir computer;
  std::string db;
};

TEST_F(Cli_Locate_Test, Lists_Copies_By_Name_And_Size_And_Checks_Their_Crc) {
  Catalogue(true);
  // An exact copy, a changed copy of the same size, one of another size, and
  // one whose name differs only in case.
  std::filesystem::create_directories(computer.File("a/b"));
  Write_All(computer.File("notes.txt"), "the catalogued notes\n");
  Write_All(computer.File("a/notes.txt"), "the CATALOGUED notes\n");
  Write_All(computer.File("a/b/NOTES.TXT"), "shorter\n");
  // The same content under another name must stay out of all the lists below, since locate picks
  // candidates by name even when it also compares size and CRC-32.
  Write_All(computer.File("a/other.txt"), "the catalogued notes\n");

  const auto by_name = Cli("locate 1 /Docs/notes.txt " + Quote(computer.path()));
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(Lines(by_name.out),
            (std::vector<std::string>{computer.File("a/b/NOTES.TXT"), computer.File("a/notes.txt"),
                                      computer.File("notes.txt")}));

  // The catalogued file has 21 bytes and so has the changed copy, while NOTES.TXT has 8 and drops
  // out.
  const auto by_size = Cli("locate 1 /Docs/notes.txt " + Quote(computer.path()) + " --size");
  ASSERT_EQ(by_size.status, 0) << by_size.err;
  EXPECT_EQ(Lines(by_size.out),
            (std::vector<std::string>{computer.File("a/notes.txt"), computer.File("notes.txt")}));

  // The changed copy differs: exit 1, and each line says which is which
  // with the file's own CRC-32.
  const auto crc = Cli("locate 1 /Docs/notes.txt " + Quote(computer.path()) + " --size --crc");
  EXPECT_EQ(crc.status, 1);
  // Each line begins with the path, so sorting puts a/notes.txt, the changed copy, at index 0 and
  // notes.txt at index 1.
  const auto lines = Lines(crc.out);
  ASSERT_EQ(lines.size(), 2u) << crc.out;
  // Splits one result line at its tabs into path, verdict and CRC-32.
  const auto fields = [](const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) out.push_back(field);
    return out;
  };
  const auto differs = fields(lines[0]);
  const auto match = fields(lines[1]);
  ASSERT_EQ(differs.size(), 3u);
  ASSERT_EQ(match.size(), 3u);
  EXPECT_EQ(differs[0], computer.File("a/notes.txt"));
  EXPECT_EQ(differs[1], "differs");
  EXPECT_EQ(match[0], computer.File("notes.txt"));
  EXPECT_EQ(match[1], "match");
  // 32 bits written in hexadecimal take eight digits.
  EXPECT_EQ(match[2].size(), 8u);
  EXPECT_NE(differs[2], match[2]);

  // Only the exact copy left: exit 0.
  std::filesystem::remove(computer.File("a/notes.txt"));
  const auto all_match =
      Cli("locate 1 /Docs/notes.txt " + Quote(computer.path()) + " --size --crc");
  EXPECT_EQ(all_match.status, 0) << all_match.err;
  EXPECT_EQ(Lines(all_match.out).size(), 1u);
}

// The catalogued name is Docs, yet the lower-case docs is a hit as well, while the folder x
// between the two is not listed. The raw output is compared instead of Lines(), because sorting
// would hide the order being tested.
TEST_F(Cli_Locate_Test, A_Folder_Is_Found_At_Any_Depth) {
  Catalogue(false);
  std::filesystem::create_directories(computer.File("docs/x/Docs"));
  const auto found = Cli("locate 1 /Docs " + Quote(computer.path()));
  ASSERT_EQ(found.status, 0) << found.err;
  // The nested hit comes first: a folder is listed after its contents.
  EXPECT_EQ(found.out, computer.File("docs/x/Docs") + "\n" + computer.File("docs") + "\n");
}

// Status 2 goes with arguments that cannot be used as written, status 1 with well-formed requests
// that cannot be carried out.
TEST_F(Cli_Locate_Test, Refusals_Name_What_Is_Wrong) {
  // No CRC-32s may be stored here, or the "holds no CRC-32" case would not be refused for that
  // reason.
  Catalogue(false);
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"locate 1 /Docs/notes.txt", 2, "Usage"},
      {"locate x /Docs/notes.txt /tmp", 2, "disk"},
      {"locate 9 /Docs/notes.txt /tmp", 1, "no disk with id 9"},
      {"locate 1 /Docs/missing.txt /tmp", 1, "no file or folder \"/Docs/missing.txt\""},
      {"locate 1 /Docs/notes.txt ''", 2, "ROOT is empty"},
      {"locate 1 /Docs/notes.txt " + Quote(computer.File("nowhere")), 1, "cannot be opened"},
      // Read without CRC-32s: nothing to compare with.
      {"locate 1 /Docs/notes.txt " + Quote(computer.path()) + " --crc", 1, "holds no CRC-32"},
      {"locate 1 /Docs " + Quote(computer.path()) + " --crc", 1, "folders have no CRC-32"},
  };
  for (const Case& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

TEST_F(Cli_Locate_Test, Nothing_Found_To_Check_Is_A_Failure_Only_With_Crc) {
  // CRC-32s are stored so that the failure with --crc comes from finding no copy, not from having
  // nothing to compare with.
  Catalogue(true);
  const auto plain = Cli("locate 1 /song.mp3 " + Quote(computer.path()));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "");
  const auto crc = Cli("locate 1 /song.mp3 " + Quote(computer.path()) + " --crc");
  EXPECT_EQ(crc.status, 1);
  EXPECT_NE(crc.err.find("no copy"), std::string::npos) << crc.err;
}

}  // namespace
}  // namespace tessary
