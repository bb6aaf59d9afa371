// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli report, -o on ls and search, codify, export-tables and
// disk set, run as the real binary on a catalogued fixture folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "report/readers.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Read_All;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// Keeps the order and the empty lines, since the tests check rows by position. The writers end
// lines with CR LF, and getline removes only the LF, so one trailing CR is taken off here.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The database lives under home, the catalogued files under disk, and reports go to out. Nothing
// is written to out during set-up, which the check for leftover files after refused commands
// relies on.
class Cli_Report_Test : public ::testing::Test {
 protected:
  // The comma in the first name forces the CSV writer to quote it, and its size of 2048 bytes
  // gives the tests a known number to look for.
  Cli_Report_Test() {
    db = home.path() + "/db";
    Write_All(disk.File("a,b.txt"), std::string(2048, 'a'));
    Write_All(disk.File("song.mp3"), "x");
  }

  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }

  // Some tests catalogue the same folder twice and count on two separate disks, with ids 1 and 2
  // in the order of the calls; --new is there for that.
  void Catalogue(const std::string& name) {
    const auto added = Cli("--yes add --new --name " + Quote(name) + " " + Quote(disk.path()));
    ASSERT_EQ(added.status, 0) << added.err;
  }

  Temp_Dir home;
  Temp_Dir disk;
  Temp_Dir out;
  std::string db;
};

TEST_F(Cli_Report_Test, Report_Disks_And_Space_In_Csv) {
  Catalogue("First");
  Catalogue("Second");
  const auto group = Cli("--yes group add Music");
  ASSERT_EQ(group.status, 0) << group.err;
  // The group has to exist before a disk can be moved into it. Disk 1 stays where it was, so the
  // report has two groups to order.
  const auto moved = Cli("disk set 2 --group Music");
  ASSERT_EQ(moved.status, 0) << moved.err;

  const std::string csv = out.File("disks.csv");
  const auto r = Cli("report disks --columns group,disk,volume-label -o " + Quote(csv));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(Read_All(csv));
  // Title, empty line, captions and one row for each of the two disks. Every non-empty line of the
  // CSV ends with a comma, which the expected texts include.
  ASSERT_EQ(lines.size(), 5u) << Read_All(csv);
  // The title holds the time of the run, so only its start and its last 12 characters, the length
  // of " by Tessary,", are compared.
  EXPECT_EQ(lines[0].rfind("Report by disks. Report generated at ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 12), " by Tessary,");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Group,Disk name,Volume label,");
  // Groups in tree order (by name): the catalogue's own group, then Music;
  // the volume label of a folder read as a disk is the folder's name.
  const std::string label = std::filesystem::path(disk.path()).filename().string();
  // The group's own name is cut off at the first comma, and the rest of the row is compared from
  // there.
  EXPECT_EQ(lines[3].substr(lines[3].find(',')), ",First," + label + ",");
  EXPECT_EQ(lines[4], "Music,Second," + label + ",");

  // "-o -" writes the text layout to standard output. Without title and captions just the one row
  // of the Music group is left, so the output can be compared whole, padding and CR LF included.
  const auto only = Cli("report disks --group Music --columns disk --no-title --no-headers -o -");
  ASSERT_EQ(only.status, 0) << only.err;
  EXPECT_EQ(only.out, "    Second   \r\n");

  const std::string space = out.File("space.txt");
  const auto s = Cli("report space -o " + Quote(space));
  ASSERT_EQ(s.status, 0) << s.err;
  const auto text = Read_All(space);
  EXPECT_NE(text.find("    Disk              First    "), std::string::npos) << text;
  EXPECT_NE(text.find("    Sum    "), std::string::npos) << text;
}

TEST_F(Cli_Report_Test, Ls_And_Search_Write_Their_Rows_Through_The_Writers) {
  Catalogue("First");
  const std::string csv = out.File("ls.csv");
  const auto ls = Cli("ls 1 --sort name -o " + Quote(csv));
  ASSERT_EQ(ls.status, 0) << ls.err;
  // With -o the rows go to the file alone, leaving standard output empty.
  EXPECT_EQ(ls.out, "");
  const auto lines = Lines(Read_All(csv));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("Export file list. Report generated at ", 0), 0u);
  EXPECT_EQ(lines[2], "kind,id,name,size,date,attr,crc32,alt_name,body,");
  // The 22 characters reach through the size and stop before the date, which depends on when the
  // fixture was written.
  EXPECT_EQ(lines[3].substr(0, 22), "file,1,\"a,b.txt\",2048,");
  EXPECT_EQ(lines[4].rfind("file,", 0), 0u);

  const std::string htm = out.File("found.htm");
  const auto found = Cli("search '*.mp3' -o " + Quote(htm));
  ASSERT_EQ(found.status, 0) << found.err;
  const auto page = Read_All(htm);
  EXPECT_NE(page.find("<H1>Search results. Report generated at "), std::string::npos);
  EXPECT_NE(page.find("    <td>song.mp3</td>\r\n"), std::string::npos) << page;
  // The page must hold the matches only, so the other file of the disk is absent.
  EXPECT_EQ(page.find("a,b.txt"), std::string::npos);
  // Upper-case .HTM is not the HTML writer's extension: text.
  const auto upper = Cli("search '*.mp3' -o " + Quote(out.File("found.HTM")));
  ASSERT_EQ(upper.status, 0) << upper.err;
  EXPECT_EQ(Read_All(out.File("found.HTM")).find("<html>"), std::string::npos);
}

TEST_F(Cli_Report_Test, Hostile_File_Names_In_Csv_And_Text_Output) {
  // Names as files on a disk: a formula, quotes, a line break, a leading
  // minus; the sizes beside them are numbers and stay as they are.
  Temp_Dir hostile;
  Write_All(hostile.File("=1+1"), "x");
  Write_All(hostile.File("\"quoted\" start.txt"), std::string(2048, 'q'));
  Write_All(hostile.File("line\nbreak.txt"), "");
  Write_All(hostile.File("-rf"), "yz");
  // This test adds its own folder in place of Catalogue(), so the hostile names are on disk 1 and
  // no other files mix with them.
  const auto added = Cli("--yes add --new --name Hostile " + Quote(hostile.path()));
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string csv = out.File("ls.csv");
  const auto ls = Cli("ls 1 --sort name -o " + Quote(csv));
  ASSERT_EQ(ls.status, 0) << ls.err;
  // Read back by a CSV reader instead of Lines(), because a quoted name contains a line break and
  // would be split into two rows.
  const auto read = report::testing::Read_Report("csv", csv);
  ASSERT_EQ(read.status, 0) << read.out;
  using report::testing::Json;
  // Rows and columns count from 0: the title is row 0, the empty line row 1 and the captions row
  // 2, so the files start at row 3.
  EXPECT_EQ(read.At(2, 2), Json("name"));
  EXPECT_EQ(read.At(2, 3), Json("size"));
  // Sorted by name: the quote, the minus, the equals sign, then "line".
  const std::pair<std::string, std::string> rows[] = {{"\"quoted\" start.txt", "2048"},
                                                      {"'-rf", "2"},
                                                      {"'=1+1", "1"},
                                                      {"line\nbreak.txt", "0"}};
  // The names starting with a minus or an equals sign are expected with an apostrophe in front,
  // which keeps a spreadsheet from reading them as formulas. Quotes and line breaks come back
  // unchanged.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const int row = static_cast<int>(i) + 3;
    EXPECT_EQ(read.At(row, 2), Json(rows[i].first)) << read.out;
    EXPECT_EQ(read.At(row, 3), Json(rows[i].second)) << read.out;
  }
  // The text layout on standard output shows the line break as the
  // tab-separated output does, on one line.
  const auto text = Cli("ls 1 --sort name -o -");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("    line\\nbreak.txt "), std::string::npos) << text.out;
  EXPECT_EQ(Lines(text.out).size(), 7u) << text.out;  // title, empty line, captions, four files
}

// Arguments refused as written give status 2, an unknown media type among them. A disk, group,
// location or folder that does not exist gives status 1.
TEST_F(Cli_Report_Test, Bad_Input_Gives_A_Clear_Message_And_No_File) {
  Catalogue("First");
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"report disks -o " + Quote(out.File("noext")), 2, "has no extension"},
      {"report disks", 2, "-o FILE"},
      {"report disks --group 999 -o " + Quote(out.File("r.csv")), 1, "no group with id 999"},
      {"report disks --columns disk,colour -o " + Quote(out.File("r.csv")), 2,
       "unknown column \"colour\""},
      {"report disks -o " + Quote(out.File("missing/r.csv")), 1, out.File("missing/r.csv")},
      {"ls 1 -o " + Quote(out.File("noext")), 2, "has no extension"},
      {"disk set 1 --price 12,5,3", 2, "--price \"12,5,3\" is not a price"},
      {"disk set 1 --barcode 12a", 2, "holds characters other than 0-9"},
      {"disk set 1 --location Nowhere", 1, "no location named \"Nowhere\""},
      {"disk set 1 --media Floppy9", 2, "no media type named"},
      {"disk set 1 7 --price 1", 1, "no disk with id 7"},
      {"disk set 1", 2, "at least one value"},
      {"export-tables " + Quote(out.File("missing")), 1, "no folder"},
  };
  // EXPECT lets the remaining cases run after one fails, and the printed arguments tell which one
  // it was.
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  // Nothing was written: no report, no temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
  // Reading 12,5,3 only as far as it makes sense would store a price starting with 12, so that
  // beginning must not appear.
  const auto info = Cli("--json info 1");
  EXPECT_EQ(info.out.find("\"price\":\"12"), std::string::npos) << info.out;
}

TEST_F(Cli_Report_Test, Disk_Set_Codify_And_Export_Tables) {
  Catalogue("First");
  Catalogue("Second");
  const auto set =
      Cli("disk set 1 2 --price 12.5 --barcode 4006381333931 --media ? --description 'two words'");
  ASSERT_EQ(set.status, 0) << set.err;
  // The command prints how many disks it changed.
  EXPECT_EQ(set.out, "2\n");
  for (const char* id : {"1", "2"}) {
    const auto info = Cli(std::string("--json info ") + id);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("4006381333931"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("two words"), std::string::npos) << info.out;
  }

  // Without --yes the question is not answered, so the command fails and assigns nothing; the next
  // call still finds both disks without a code.
  const auto refused = Cli("codify");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Do you want to assign the default CODE"), std::string::npos)
      << refused.err;
  const auto codify = Cli("--yes codify");
  ASSERT_EQ(codify.status, 0) << codify.err;
  // Both disks get a code on the first run. The second run prints 0 of the same 2, since disks
  // that already have one are left alone.
  EXPECT_EQ(codify.out, "2\t2\n");
  EXPECT_EQ(Cli("--yes codify").out, "0\t2\n");

  const auto exported = Cli("export-tables " + Quote(out.path()));
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto files = Lines(exported.out);
  // Guards the access to files[6] below. Lines() keeps the printed order, so the first and last
  // table can be checked by index.
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[0], out.File("Heading_T.xls"));
  EXPECT_EQ(files[6], out.File("AG_T.xls"));
  for (const auto& f : files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}

}  // namespace
}  // namespace tessary
