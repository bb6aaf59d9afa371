// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli verify, duplicates, add --exclude and the change summary of
// add --update, run as the real binary over folders read as disks.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// Exercises the verify, duplicates and add commands against a throwaway catalogue, checking the
// exit status, the rows on standard output and the summary on standard error. The fixture builds a
// small folder that becomes disk 1 once a test adds it; tests then edit that folder or make a
// second one and run further commands. Tests share nothing, since each gets a fresh fixture, but
// inside a test the order counts: disks are numbered as they are added, and verify compares with
// the listing taken at that moment. Lines splits output into rows to be counted and matched by
// their leading fields.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  // A closing newline yields no extra entry and empty output yields no entries, so size() is the
  // number of rows printed.
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class Cli_Verify_Test : public ::testing::Test {
 protected:
  Cli_Verify_Test() {
    // Only the path is set here. The folder is not created, so the first command of a test starts
    // without a catalogue.
    db = home.path() + "/db";
    fs::create_directories(disk.File("Docs"));
    Write_All(disk.File("Docs/notes.txt"), "the catalogued notes\n");
    Write_All(disk.File("song.mp3"), std::string(2048, 's'));
  }

  // The arguments are joined as command-line text, so paths must go through Quote. Options such as
  // --yes or --json come before the command name, right after --db.
  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }

  // Holds the catalogue and the settings, apart from the disk folder, so the program's own files
  // do not turn up among the entries being compared.
  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Verify_Test, Exit_Status_Says_Whether_Anything_Differs) {
  // The --crc here stores the checksums that the later verify --crc compares with; the 2 checked
  // are notes.txt and song.mp3.
  ASSERT_EQ(Cli("--yes add --crc --name Fixture " + Quote(disk.path())).status, 0);

  const auto same = Cli("verify 1 " + Quote(disk.path()) + " --crc");
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
  EXPECT_NE(same.err.find("0 added, 0 changed, 0 deleted (2 CRC-32 checked)"), std::string::npos)
      << same.err;

  // Same size and date, other bytes: found only by reading the files.
  const auto when = fs::last_write_time(disk.File("song.mp3"));
  // 2047 + 1 bytes keep the size at 2048. The date has to be put back after this write, or the
  // quick verify would have a changed date to go by.
  Write_All(disk.File("song.mp3"), std::string(2047, 's') + "t");
  fs::last_write_time(disk.File("song.mp3"), when);
  Write_All(disk.File("Docs/extra.txt"), "x");

  const auto quick = Cli("verify 1 " + Quote(disk.path()));
  EXPECT_EQ(quick.status, 1);
  ASSERT_EQ(Lines(quick.out).size(), 1u);
  // The empty field after the path is the catalogued size, which an added file lacks; the 1 after
  // it is the size found.
  EXPECT_EQ(Lines(quick.out)[0].rfind("added\tfile\t/Docs/extra.txt\t\t1\t", 0), 0u);

  const auto full = Cli("--json verify 1 " + Quote(disk.path()) + " --crc");
  EXPECT_EQ(full.status, 1);
  const auto lines = Lines(full.out);
  ASSERT_EQ(lines.size(), 2u) << full.out;
  EXPECT_EQ(lines[0].find("{\"change\":\"added\",\"kind\":\"file\",\"path\":\"/Docs/extra.txt\","
                          "\"found_size\":1,"),
            0u)
      << lines[0];
  EXPECT_NE(lines[1].find("\"change\":\"content changed\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"path\":\"/song.mp3\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"date\":\""), std::string::npos);  // both sides present
  EXPECT_NE(lines[1].find("\"found_date\":\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"found_crc32\":\""), std::string::npos);
}

TEST_F(Cli_Verify_Test, Another_Disk_At_Root_Is_Refused_Unless_Forced) {
  ASSERT_EQ(Cli("--yes add --name Fixture " + Quote(disk.path())).status, 0);
  Temp_Dir other;
  Write_All(other.File("song.mp3"), std::string(2048, 's'));
  const auto refused = Cli("verify 1 " + Quote(other.path()));
  // Status 1 also means that differences were found, so the message and the empty output are what
  // tell a refusal apart.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not disk 1"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_EQ(refused.out, "");

  const auto forced = Cli("verify 1 " + Quote(other.path()) + " --force");
  EXPECT_EQ(forced.status, 1);
  EXPECT_EQ(Lines(forced.out).size(), 2u) << forced.out;  // /Docs and /Docs/notes.txt deleted

  // An unknown disk number gives 1, while a missing argument or an empty mask is a usage error and
  // gives 2.
  EXPECT_EQ(Cli("verify 7 " + Quote(disk.path())).status, 1);
  EXPECT_EQ(Cli("verify").status, 2);
  EXPECT_EQ(Cli("verify 1 " + Quote(disk.path()) + " --exclude ''").status, 2);
}

TEST_F(Cli_Verify_Test, Update_Sums_Up_The_Changes_Before_Replacing) {
  ASSERT_EQ(Cli("--yes add --name Fixture " + Quote(disk.path())).status, 0);
  Write_All(disk.File("Docs/extra.txt"), "x");
  fs::remove(disk.File("song.mp3"));
  const auto updated = Cli("--yes add --update --changes " + Quote(disk.path()));
  ASSERT_EQ(updated.status, 0) << updated.err;
  const auto lines = Lines(updated.out);
  ASSERT_EQ(lines.size(), 3u) << updated.out;
  EXPECT_EQ(lines[0].rfind("added\tfile\t/Docs/extra.txt\t", 0), 0u);
  EXPECT_EQ(lines[1].rfind("deleted\tfile\t/song.mp3\t2048\t", 0), 0u);
  // The disk read again is listed under the new number 2, with one folder (Docs) and two files
  // (notes.txt and extra.txt).
  EXPECT_EQ(lines[2].rfind("2\tFixture\t1\t2\t", 0), 0u) << lines[2];
  EXPECT_NE(updated.err.find("disk 1 read again: 1 added, 0 changed, 1 deleted"),
            std::string::npos)
      << updated.err;
  EXPECT_EQ(Cli("verify 2 " + Quote(disk.path())).status, 0);
  EXPECT_EQ(Cli("add --changes " + Quote(disk.path())).status, 2);
}

TEST_F(Cli_Verify_Test, Excludes_Leave_Entries_Out_And_Are_Remembered) {
  Write_All(disk.File("Docs/draft.tmp"), std::string(500, 'd'));
  const auto added = Cli("--yes add --name Fixture --exclude '*.tmp' --exclude song.mp3 " +
                         Quote(disk.path()));
  ASSERT_EQ(added.status, 0) << added.err;
  // id, name, folders, files, used size: notes.txt alone.
  EXPECT_EQ(Lines(added.out)[0], "1\tFixture\t1\t1\t21");
  const std::string ini = testing::Read_All(home.path() + "/config/tessary/tessary.ini");
  // Masks are numbered from 0 in the order given on the command line.
  EXPECT_NE(ini.find("Exclude_Mask_0=*.tmp"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Exclude_Mask_1=song.mp3"), std::string::npos);
  // Verify with the same masks finds nothing new; without them it does.
  EXPECT_EQ(Cli("verify 1 " + Quote(disk.path()) + " --exclude '*.tmp' --exclude song.mp3").status,
            0);
  // The two rows are draft.tmp and song.mp3: verify does not apply the remembered masks by itself.
  EXPECT_EQ(Lines(Cli("verify 1 " + Quote(disk.path())).out).size(), 2u);
}

TEST_F(Cli_Verify_Test, Duplicates_Over_Two_Disks) {
  EXPECT_EQ(Cli("duplicates").status, 0);  // an empty catalogue: nothing, exit 0
  EXPECT_EQ(Cli("duplicates").out, "");
  Temp_Dir copy;
  Write_All(copy.File("song copy.mp3"), std::string(2048, 's'));
  Write_All(copy.File("notes.txt"), "other notes of the same name\n");
  ASSERT_EQ(Cli("--yes add --crc --name A " + Quote(disk.path())).status, 0);
  ASSERT_EQ(Cli("--yes add --crc --name B " + Quote(copy.path())).status, 0);

  const auto by_crc = Cli("duplicates");
  ASSERT_EQ(by_crc.status, 0) << by_crc.err;
  const auto lines = Lines(by_crc.out);
  ASSERT_EQ(lines.size(), 2u) << by_crc.out;
  EXPECT_EQ(lines[0].rfind("1\t1\t/\tsong.mp3\t2048\t", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("1\t2\t/\tsong copy.mp3\t2048\t", 0), 0u) << lines[1];
  // One copy counts as needed, so two files of 2048 bytes hold 2,048 bytes too many.
  EXPECT_NE(by_crc.err.find("1 groups, 2 files, 2,048 bytes held more than once"), std::string::npos)
      << by_crc.err;

  // By name the two notes.txt are not alike in size; by size nothing else.
  EXPECT_EQ(Cli("duplicates --by name").out, "");
  // Both copies have 2048 bytes, below the 3K limit, so the group found above disappears.
  EXPECT_EQ(Cli("duplicates --min-size 3K").out, "");
  EXPECT_EQ(Cli("duplicates --by colour").status, 2);
  EXPECT_EQ(Cli("duplicates --in-disk 9").status, 1);
}

}  // namespace
}  // namespace tessary
