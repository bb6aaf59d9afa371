// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli search, run as the real binary on a catalogued fixture folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

using testing::Quote;
using testing::Run_Result;

// The first four fields of each line ("kind disk_id path name"), sorted.
std::vector<std::string> Found(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t end = 0;
    // Walks to the fourth tab: the first find starts at 0, the later ones one past the tab just
    // found. For song.mp3 that is the tab before the size 2048, so size and date are cut off. A
    // line with fewer tabs gives npos, which ends the loop and keeps the whole line.
    for (int i = 0; i < 4 && end != std::string::npos; ++i)
      end = line.find('\t', end + (i ? 1 : 0));
    found.push_back(line.substr(0, end));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Gives each test its own folder of five small files with fixed sizes and times, and a separate
// home for the database. The constructor writes the files but catalogues nothing: a test must call
// Catalogue before it searches, and then reaches the program through Cli, so what is checked is
// exit status and printed text.
class Cli_Search_Test : public ::testing::Test {
 protected:
  Cli_Search_Test() {
    db = home.path() + "/db";
    std::filesystem::create_directories(disk.File("Docs/Music"));
    Write_All(disk.File("readme.txt"), "Hello from the catalogue\n");  // 25 bytes
    Write_All(disk.File("song.mp3"), std::string(2048, 's'));
    Write_All(disk.File("photo.JPG"), std::string(3000, 'p'));
    Write_All(disk.File("Docs/notes.txt"), "ten bytes!");
    Write_All(disk.File("Docs/Music/track.ogg"), std::string(1024, 't'));
    // Set once the contents are written, since writing changes the time. photo.JPG and track.ogg
    // lie just outside 2020-06-15, at the midnight that ends it and the second before it starts,
    // where a slip in the day bounds would show.
    Touch("2021-03-10 08:00:00", disk.File("readme.txt"));
    Touch("2020-06-15 12:00:00", disk.File("song.mp3"));
    Touch("2020-06-16 00:00:00", disk.File("photo.JPG"));
    Touch("2019-01-01 10:00:00", disk.File("Docs/notes.txt"));
    Touch("2020-06-14 23:59:59", disk.File("Docs/Music/track.ogg"));
  }

  // A void function because gtest's ASSERT macros return from the function they stand in and
  // cannot be used directly in a constructor.
  static void Touch(const std::string& when, const std::string& file) {
    ASSERT_EQ(std::system(("touch -d " + Quote(when) + " " + Quote(file)).c_str()), 0);
  }

  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }

  // Disk 1 "Fixture" in the group Media\Audio, disk 2 "Backup" (the same
  // folder) in Common.
  void Catalogue() {
    // The order of the two adds matters: it gives the ids 1 and 2 that the tests use. --crc is
    // given for the first disk alone, the one whose crc32 field is tested.
    const auto first = Cli("--yes add --crc --name Fixture --group " + Quote("Media\\Audio") + " " +
                           Quote(disk.path()));
    ASSERT_EQ(first.status, 0) << first.err;
    const auto second = Cli("add --new --name Backup " + Quote(disk.path()));
    ASSERT_EQ(second.status, 0) << second.err;
  }

  // The database stays out of the folder being catalogued, so its own files do not turn up as
  // results.
  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Search_Test, Conditions_Find_What_The_Engine_Finds) {
  Catalogue();
  // A file's path ends at the folder that holds it, while a folder's result, as in the Music cases
  // below, has the folder itself in the path and again as the name.
  const std::string readme = "file\t1\tFixture:\treadme.txt", song = "file\t1\tFixture:\tsong.mp3",
                    photo = "file\t1\tFixture:\tphoto.JPG",
                    notes = "file\t1\tFixture:/Docs\tnotes.txt",
                    track = "file\t1\tFixture:/Docs/Music\ttrack.ogg";
  struct Case {
    std::string args;
    std::vector<std::string> found;  // sorted
  };
  // The sizes sit on the bounds: 2K is 2048, so --size-min 2K takes song.mp3 at exactly 2048 and
  // photo.JPG at 3000, and --size-max 25 takes readme.txt at exactly 25. --in-group Media also
  // reaches a disk in its subgroup Audio.
  const Case cases[] = {
      {"search --in-disk 1 '*.txt'", {readme, notes}},
      {"search --in-disk 1 '*.mp3' '*.ogg'", {song, track}},  // words joined into one list
      {"search --in-disk 1 '*.MP3;*.ogg'", {song, track}},
      {"search --in-disk 1 note", {notes}},  // a fragment
      {"search --in-disk 1 --query '+*.txt -readme'", {notes}},
      {"search --in-disk 1 --folders 'mu*'", {"folder\t1\tFixture:/Docs/Music\tMusic"}},
      {"search --in-disk 1 --files --folders 'mu*;*.ogg'",
       {"folder\t1\tFixture:/Docs/Music\tMusic", track}},
      {"search --disks --disk-name BACK", {"disk\t2\tBackup:\tBackup"}},
      {"search --disks", {"disk\t1\tFixture:\tFixture", "disk\t2\tBackup:\tBackup"}},
      {"search --in-disk 1 --size-min 2K", {photo, song}},
      {"search --in-disk 1 --size 1k", {track}},
      {"search --in-disk 1 --size-max 25", {notes, readme}},
      // Whole days, both bounds inclusive.
      {"search --in-disk 1 --after 2020-06-15 --before 2020-06-15", {song}},
      {"search --in-disk 1 --after 2020-06-15", {photo, readme, song}},
      {"search --in-disk 1 --before 2020-06-14", {notes, track}},
      {"search --in-disk 1 --type pictures", {photo}},
      {"search --in-disk 1 --type 0 --type 'Texts'", {notes, readme, song, track}},
      // A file-only condition switches the folders off, as on the panel.
      {"search --in-disk 1 --files --folders --type texts", {notes, readme}},
      {"search --in-group Media '*.mp3'", {song}},
      {"search --in-group " + Quote("media\\audio") + " --size 2K", {song}},
      {"search --in-group Common '*.mp3'", {"file\t2\tBackup:\tsong.mp3"}},
      {"search --in-disk 1 --alt", {}},
      {"search --in-disk 2 nothing-like-this", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = Cli(c.args);
    // A search that finds nothing also ends with status 0, as the last two cases show.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected = c.found;
    // Found sorts by byte, and a tab comes before '/', so readme.txt at the top of the disk
    // precedes notes.txt in Docs; some cases list them the other way round.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Found(r.out), expected);
  }
  // Without a scope both disks are searched, in catalogue order.
  EXPECT_EQ(Cli("search song.mp3").out,
            "file\t1\tFixture:\tsong.mp3\t2048\t2020-06-15 12:00:00\n"
            "file\t2\tBackup:\tsong.mp3\t2048\t2020-06-15 12:00:00\n");
}

TEST_F(Cli_Search_Test, Json_Carries_Every_Field_Of_The_Result) {
  Catalogue();
  const auto plain = Cli("--json search --in-disk 1 readme.txt");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string& line = plain.out;
  // Looked for as text, not parsed. The comma after 25 keeps 250 from passing; keys without a
  // value here, such as group_id, just have to be present.
  for (const char* field : {"\"kind\":\"file\"",     "\"disk_id\":1,",
                            "\"path\":\"Fixture:\"", "\"name\":\"readme.txt\"",
                            "\"size\":25,",          "\"date\":\"2021-03-10 08:00:00\"",
                            "\"group_id\":",         "\"alt_name\":\"\"",
                            "\"sub_folders\":0",     "\"sub_files\":0",
                            "\"location\":\"\"",     "\"specimens\":",
                            "\"barcode\":",          "\"price\":\"\"",
                            "\"loans\":\"\"",        "\"disk_type\":",
                            "\"disk_code\":",        "\"body\":0",
                            "\"properties\":\"\"",   "\"crc32\":\""}) {
    EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
  }
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // The CRC-32 read by "add --crc": 8 hex digits.
  const auto crc = line.find("\"crc32\":\"");
  ASSERT_NE(crc, std::string::npos);
  // The key with its colon and opening quote is 9 characters long, and the closing quote must
  // stand 8 characters after that.
  EXPECT_EQ(line.substr(crc + 9 + 8, 1), "\"");
  // Docs holds the folder Music, notes.txt and, one level down, track.ogg: one folder and two
  // files.
  const auto folder = Cli("--json search --in-disk 1 --folders Docs");
  EXPECT_NE(folder.out.find("\"kind\":\"folder\""), std::string::npos);
  // Counts of the whole subtree.
  EXPECT_NE(folder.out.find("\"sub_folders\":1,\"sub_files\":2"), std::string::npos) << folder.out;
}

TEST_F(Cli_Search_Test, Bad_Values_Are_Usage_Errors) {
  Catalogue();
  struct Case {
    std::string args;
    int status;
    std::string message;  // part of standard error
  };
  // Status 2 is for arguments that cannot be read or combined, status 1 for a well-formed id or
  // name the catalogue does not have. 2021 is no leap year, so its February 29 is refused, and
  // 99999999999999999M is far beyond what 64 bits hold. Reversed dates are an error, though the
  // same day twice is a valid period.
  const Case cases[] = {
      {"search --after 2020-13-01", 2, "YYYY-MM-DD"},
      {"search --before 2021-02-29", 2, "YYYY-MM-DD"},
      {"search --after 15.06.2020", 2, "YYYY-MM-DD"},
      {"search --after 2020-06-16 --before 2020-06-15", 2, "Wrong period"},
      {"search --size-min 12Q", 2, "--size-min needs a size"},
      {"search --size -5", 2, "--size needs a size"},
      {"search --size-max 99999999999999999M", 2, "--size-max needs a size"},
      {"search --size 1 --size-min 2", 2, "only one of"},
      {"search --type bogus", 2, "unknown file category"},
      {"search --type 8", 2, "unknown file category"},
      {"search --disks --files", 2, "--disks cannot"},
      {"search --disks --after 2020-01-01", 2, "not to --disks"},
      {"search --folders --type 1", 2, "add --files"},
      {"search --folders --alt", 2, "add --files"},
      {"search '*.txt' --query readme", 2, "not both"},
      {"search --in-group 1 --in-disk 1", 2, "not both"},
      {"search --in-disk x", 2, "not a disk id"},
      {"search --location abc", 2, "not a location id"},
      {"search --query", 2, "needs a value"},
      {"search --bogus", 2, "unknown option --bogus"},
      {"search --in-disk 99", 1, "no disk with id 99"},
      {"search --in-group Nowhere", 1, "no group"},
      {"search --location 7", 1, "no location with id 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Cli("search --help").status, 0);
}

// The first column descriptor of a table file claims a name of 300 bytes
// (at most 255 exist): the header cannot be read. The length is at 0x15,
// after "Ver", the version, the column count, the data size and type code.
void Break_Header(const std::string& path) {
  std::string bytes = Read_All(path);
  // Guards the writes below, the last of which goes to index 22.
  ASSERT_GT(bytes.size(), 23u);
  // Low byte first: 300 is 1 * 256 + 44, so 44 goes to index 21, which is 0x15, and 1 to index 22.
  // The file keeps its length.
  bytes[21] = static_cast<char>(300 & 0xff);
  bytes[22] = static_cast<char>(300 >> 8);
  Write_All(path, bytes);
}

TEST_F(Cli_Search_Test, Damaged_Listings_Are_Named_And_Do_Not_Stop_The_Search) {
  Catalogue();
  const std::string files1 = db + "/files_1.dat", files2 = db + "/files_2.dat";
  // Has to be read before the header is broken, as the last part of the test builds its cut file
  // from it.
  const std::string whole1 = Read_All(files1);
  const std::string backup_song = "file\t2\tBackup:\tsong.mp3\t2048\t2020-06-15 12:00:00\n";

  // A header that cannot be read: the disk is skipped, the others searched.
  Break_Header(files1);
  const auto one = Cli("search song.mp3");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, backup_song);
  EXPECT_EQ(one.err,
            "tessary-cli: skipped disk 1 \"Fixture\": files_1.dat @ 0x15: the data is incorrect\n");

  // Every listing damaged: nothing could be searched.
  Break_Header(files2);
  // Status 1 now, where one readable disk was enough for 0 above.
  const auto both = Cli("search song.mp3");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.out, "");
  EXPECT_NE(both.err.find("skipped disk 1 \"Fixture\": files_1.dat @ 0x15"), std::string::npos)
      << both.err;
  EXPECT_NE(both.err.find("skipped disk 2 \"Backup\": files_2.dat @ 0x15"), std::string::npos)
      << both.err;
  // A search that needs no listing is not hindered.
  const auto disks = Cli("search --disks");
  EXPECT_EQ(disks.status, 0) << disks.err;
  EXPECT_EQ(disks.err, "");

  // A table cut inside its last row: searched up to the row before, and
  // named as damaged.
  Write_All(files1, whole1.substr(0, whole1.size() - 3));
  // The cut file was made from whole1, so its header can be read again and just the last row is
  // incomplete. Disk 2 is still broken, and --in-disk 1 keeps it out of this search.
  const auto cut = Cli("--json search --in-disk 1");
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(std::count(cut.out.begin(), cut.out.end(), '\n'), 4) << cut.out;  // of 5 files
  EXPECT_NE(cut.err.find("tessary-cli: damaged disk 1 \"Fixture\": files_1.dat: cut short: "),
            std::string::npos)
      << cut.err;
  EXPECT_NE(cut.err.find(" bytes after row 4 dropped"), std::string::npos) << cut.err;
}

}  // namespace
}  // namespace tessary
