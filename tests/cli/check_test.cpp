// SPDX-License-Identifier: GPL-3.0-or-later
// A catalogue damaged in the ways a crash, a full disk or a careless hand
// damages one, read by the real tessary-cli: reading commands go on and say
// where the damage is, writing commands are refused, check names every
// problem, and check --repair brings back what can be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <sstream>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Read_All;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// Overwrites `bytes.size()` bytes of the file at `offset` (from the end
// when negative).
void Corrupt(const std::string& path, long offset, const std::string& bytes) {
  std::string data = Read_All(path);
  const std::size_t at = offset < 0 ? data.size() - static_cast<std::size_t>(-offset) : static_cast<std::size_t>(offset);
  data.replace(at, bytes.size(), bytes);
  Write_All(path, data);
}

void Cut(const std::string& path, std::size_t drop) {
  const std::string data = Read_All(path);
  Write_All(path, data.substr(0, data.size() - drop));
}

int Count_Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class Check_Test : public ::testing::Test {
 protected:
  Check_Test() {
    db = home.path() + "/db/";
    for (int i = 0; i < 3; ++i) {
      const std::string folder = disks.path() + "/disk" + std::to_string(i);
      std::filesystem::create_directories(folder + "/Sub");
      Write_All(folder + "/a" + std::to_string(i) + ".txt", "text " + std::to_string(i));
      Write_All(folder + "/Sub/b.bin", std::string(100 * (i + 1), 'b'));
      const auto r = Cli("--yes " + Db() + " add --new --group " + Quote(i == 2 ? "Music\\Rock" : "Common") +
                         " --name D" + std::to_string(i) + " " + Quote(folder));
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }

  Run_Result Cli(const std::string& args) { return testing::Run_Cli(home.path(), args); }
  std::string Db() { return "--db " + Quote(db); }
  int Disks() { return Count_Lines(Cli(Db() + " disks").out); }

  Temp_Dir home;
  Temp_Dir disks;
  std::string db;
};

TEST_F(Check_Test, A_Sound_Catalogue_Has_No_Problem) {
  const auto r = Cli(Db() + " check");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(Check_Test, Damage_Is_Named_Writes_Are_Refused_And_Repair_Brings_Back_What_Can_Be_Read) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* problem;     // part of check's output
    int disks_while_damaged;  // what reading commands still show
    int disks_repaired;
  };
  const Case cases[] = {
      // One descriptor field of group.dat changed: its name length.
      {"group.dat descriptor damaged", [&] { Corrupt(db + "group.dat", 21, std::string("\x00\x7f", 2)); },
       "group.dat\tgroup.dat @ 0x15: the data is incorrect", 3, 3},
      {"cd.dat cut inside its last row", [&] { Cut(db + "cd.dat", 20); }, "cd.dat\tcut short: ", 2, 3},
      {"cd.dat cut exactly after a row", [&] {
         // The row of disk 3 gone with nothing cut inside a row: cd.dat
         // itself cannot tell, but the listing files still name the disk.
         const std::string files = Read_All(db + "files_3.dat"), folders = Read_All(db + "folders_3.dat");
         ASSERT_EQ(Cli("--yes " + Db() + " rm 3").status, 0);
         Write_All(db + "files_3.dat", files);
         Write_All(db + "folders_3.dat", folders);
       }, "files_3.dat\tbelongs to no disk of cd.dat (disk 3)", 2, 3},
      {"loans.dat malformed", [&] {
         Write_All(db + "loans.dat", std::string("Ver") + std::string(8, '\x33') +
                                         std::string("\x01\x00\x00\x00\x04\x00\x00\x00\x03\x00\x00\x7f", 12));
       }, "loans.dat\tloans.dat @ 0x15: the data is incorrect", 3, 3},
      {"files_2.dat header damaged", [&] { Corrupt(db + "files_2.dat", 21, std::string("\x00\x7f", 2)); },
       "files_2.dat\tdisk 2: files_2.dat @ 0x15: the data is incorrect", 3, 3},
      // The disk keeps its row and gets empty listing files.
      {"both listing files of a disk gone", [&] {
         std::filesystem::remove(db + "files_2.dat");
         std::filesystem::remove(db + "folders_2.dat");
       }, "folders_2.dat\tdisk 2: listing file missing\nproblem\tfiles_2.dat\tdisk 2: listing file missing", 3, 3},
      // The last group's Disk_Count, 36 bytes from the end of its row.
      {"group totals wrong", [&] { Corrupt(db + "group.dat", -36, std::string("\x07\x00\x00\x00", 4)); },
       "totals 7 disks", 3, 3},
      {"a listing of no disk", [&] {
         std::filesystem::copy_file(db + "files_1.dat", db + "files_77.dat");
         std::filesystem::copy_file(db + "folders_1.dat", db + "folders_77.dat");
       }, "files_77.dat\tbelongs to no disk of cd.dat (disk 77)", 3, 4},
  };
  const std::string pristine = home.path() + "/pristine";
  std::filesystem::copy(db, pristine, std::filesystem::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(db);
    std::filesystem::copy(pristine, db, std::filesystem::copy_options::recursive);
    c.damage();
    const auto check = Cli(Db() + " check");
    if (*c.problem) {
      EXPECT_EQ(check.status, 1) << check.out << check.err;
      EXPECT_NE(check.out.find(c.problem), std::string::npos) << check.out;
    }
    EXPECT_EQ(Disks(), c.disks_while_damaged);
    const auto repair = Cli(Db() + " check --repair");
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    const auto after = Cli(Db() + " check");
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    EXPECT_EQ(Disks(), c.disks_repaired) << repair.out;
    // The catalogue takes new disks again.
    const auto add = Cli(Db() + " add --new --name Later " + Quote(disks.path() + "/disk0"));
    EXPECT_EQ(add.status, 0) << add.err;
  }
}

TEST_F(Check_Test, A_Damaged_Catalogue_Is_Read_But_Never_Written) {
  const std::string before = Read_All(db + "cd.dat");
  Corrupt(db + "group.dat", 21, std::string("\x00\x7f", 2));
  const auto listed = Cli(Db() + " disks");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(Count_Lines(listed.out), 3);
  EXPECT_NE(listed.err.find("group.dat @ 0x15: the data is incorrect"), std::string::npos) << listed.err;
  EXPECT_NE(listed.err.find("check --repair"), std::string::npos) << listed.err;
  for (const std::string& write : {std::string(" rm 1"), std::string(" group add X"),
                                   " add --new " + Quote(disks.path() + "/disk0")}) {
    const auto r = Cli("--yes " + Db() + write);
    EXPECT_EQ(r.status, 1) << write;
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Read_All(db + "cd.dat"), before);
  EXPECT_FALSE(std::filesystem::exists(db + "group.dat.unreadable"));
}

TEST(Cli_Database_Folder, Folders_That_Would_Be_Used_Wrongly_Are_Refused) {
  Temp_Dir home;
  Temp_Dir other;
  Write_All(other.File("holiday.jpg"), "not a catalogue");
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"--db '' groups", 2, "--db needs a folder"},
      {"--db " + Quote(home.path() + "/a") + " --db " + Quote(home.path() + "/b") + " groups", 2,
       "--db is given more than once"},
      {"--db " + Quote(other.path()) + " groups", 2, "is not empty and holds no catalogue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = testing::Run_Cli(home.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nothing was made in the folder that was refused; --yes makes the catalogue.
  EXPECT_FALSE(std::filesystem::exists(other.File("v.dat")));
  EXPECT_EQ(testing::Run_Cli(home.path(), "--yes --db " + Quote(other.path()) + " groups").status, 0);
  EXPECT_TRUE(std::filesystem::exists(other.File("v.dat")));
  EXPECT_EQ(Read_All(other.File("holiday.jpg")), "not a catalogue");
}

}  // namespace
}  // namespace tessary
