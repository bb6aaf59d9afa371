// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real tessary-cli binary on fixture folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "core/catalogue/dm.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "cli_runner.h"
#include "test_support.h"
#include "walk_fixtures.h"

namespace tessary {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

using testing::Quote;
using testing::Run_Result;

// Splits output into one record per line and one field per tab, so a line with two adjacent tabs
// keeps an empty field between them. Empty output gives no records. Doubled backslashes are left
// doubled.
std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const auto tab = line.find('\t', start);
      // A count of npos takes the rest of the line, so the last field needs no tab after it.
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines.push_back(fields);
  }
  return lines;
}

// Gives each test a small folder to scan and a path for a catalogue that does not exist yet; the
// first command that needs the catalogue makes it. The files hold 25, 48 and 1000 bytes, and the
// expected sizes are built from these.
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

  // The catalogue is kept outside the scanned folder, so its own files do not turn up in the
  // listings or sizes.
  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Test, Add_List_And_Show_A_Folder) {
  const auto added = Cli("--yes " + Db() + " add --name Fixture --crc " + Quote(disk.path()));
  ASSERT_EQ(added.status, 0) << added.err;
  const auto add_line = Lines(added.out);
  ASSERT_EQ(add_line.size(), 1u);
  // The fields are the disk id, the name, 2 folders (Docs and Docs/Deep), 3 files and 1073 bytes
  // in total.
  EXPECT_EQ(add_line[0], (std::vector<std::string>{"1", "Fixture", "2", "3", std::to_string(25 + 48 + 1000)}));

  const auto disks = Lines(Cli(Db() + " disks").out);
  ASSERT_EQ(disks.size(), 1u);
  // Asserted before the fields are indexed, as a shorter record would be read out of range.
  ASSERT_EQ(disks[0].size(), 11u);
  EXPECT_EQ(disks[0][1], "Fixture");
  EXPECT_EQ(disks[0][2], "Common");
  EXPECT_EQ(disks[0][4].size(), 8u);  // serial as 8 hex digits
  EXPECT_EQ(disks[0][7], "2");        // folders

  const auto root = Lines(Cli(Db() + " ls 1").out);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0][0], "folder");
  EXPECT_EQ(root[0][2], "Docs");
  // The size of Docs covers what lies below it at any depth: 48 for page.html and 1000 for
  // Deep/data.bin.
  EXPECT_EQ(root[0][3], "1048");  // subtree size
  EXPECT_EQ(root[1][0], "file");
  EXPECT_EQ(root[1][2], "readme.txt");
  EXPECT_EQ(root[1][6].size(), 8u);  // CRC-32
  const auto deep = Lines(Cli(Db() + " ls 1 /Docs/Deep").out);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0][2], "data.bin");
  // A path that is well formed but not in the listing gives status 1, not the 2 of a usage error.
  const auto missing = Cli(Db() + " ls 1 /Nope");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("tessary-cli: no folder"), std::string::npos);

  const auto info = Cli(Db() + " info 1");
  EXPECT_NE(info.out.find("Name\tFixture\n"), std::string::npos);
  EXPECT_NE(info.out.find("group_path\tCommon\n"), std::string::npos);
  EXPECT_NE(info.out.find("FoldersCount\t2\n"), std::string::npos);

  const auto json = Cli("--json " + Db() + " groups");
  // The whole line is compared, so the order of the keys and the newline after the object are part
  // of the expected format.
  EXPECT_EQ(json.out, "{\"id\":1,\"parent_id\":0,\"group_path\":\"Common\",\"disk_count\":1,\"disks_size\":1073}\n");
}

TEST_F(Cli_Test, Catalogued_Volume_Needs_Update_Or_New_And_Update_Keeps_Loans) {
  ASSERT_EQ(Cli(Db() + " add " + Quote(disk.path())).status, 0);
  // The same folder without --update or --new is ambiguous, so the command refuses and its message
  // mentions --update as a way on.
  const auto again = Cli(Db() + " add " + Quote(disk.path()));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already in base"), std::string::npos);
  EXPECT_NE(again.err.find("--update"), std::string::npos);

  // A loan of disk 1, written as the loans dialog would.
  {
    testing::Fake_Texts texts;
    testing::Scripted_Prompter prompter;
    platform::Fixed_Clock clock(0);
    // The catalogue is opened directly here, in a block of its own, so that dm is gone before
    // tessary-cli opens the same folder again.
    catalogue::TDM dm(db, texts, prompter, platform::Real_File_System(), clock);
    ASSERT_EQ(dm.Open_Catalogue(), catalogue::Open_Status::Opened);
    dm.Loans_T.Append();
    dm.Loans_T.FieldByName("CD_ID").SetInteger(1);
    dm.Loans_T.Post();
    // Post puts the row into the table in memory; the next run of tessary-cli can see it once
    // Save_Loans has written it.
    dm.Save_Loans();
  }
  const auto update = Cli("--yes " + Db() + " add --update " + Quote(disk.path()));
  ASSERT_EQ(update.status, 0) << update.err;
  // The update gives the disk a new id, 2, and the single row counted below shows that disk 1 was
  // replaced and not kept beside it.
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
    // The loan was made for disk 1, which is gone. It must have moved to id 2, or it would point
    // at no disk.
    EXPECT_EQ(dm.Loans_T.FieldByName("CD_ID").AsInteger(), 2);
  }
  // --new adds a second disk of the same volume.
  const auto second = Cli(Db() + " add --new --name Copy " + Quote(disk.path()));
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Lines(Cli(Db() + " disks").out).size(), 2u);

  // Deleting needs a yes.
  EXPECT_EQ(Cli(Db() + " rm 3").status, 1);
  // The refused rm before this must have left disk 3 in place, since the same command now finds it
  // and the count drops from 2 to 1.
  EXPECT_EQ(Cli("--yes " + Db() + " rm 3").status, 0);
  EXPECT_EQ(Lines(Cli(Db() + " disks").out).size(), 1u);
}

// Covers three outcomes of one import: plain text that comes back unchanged, a web page that comes
// back as text, and a binary file for which nothing is stored.
TEST_F(Cli_Test, Import_Stores_Bodies_That_Body_Prints) {
  const auto added = Cli("--yes " + Db() + " add --import default " + Quote(disk.path()));
  ASSERT_EQ(added.status, 0) << added.err;
  const auto text = Cli(Db() + " body 1 /readme.txt");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "Hello from the catalogue\n");
  const auto page = Cli(Db() + " body 1 /Docs/page.html");
  EXPECT_EQ(page.status, 0) << page.err;
  // The page holds the entity &amp;amp; in its source, so finding a bare ampersand shows that the
  // stored body is decoded text and not the HTML.
  EXPECT_NE(page.out.find("Some & text"), std::string::npos);
  const auto none = Cli(Db() + " body 1 /Docs/Deep/data.bin");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no stored body"), std::string::npos);
  // --new rules out the refusal for a folder already catalogued, which leaves the unknown scheme
  // as the reason for status 1.
  EXPECT_EQ(Cli(Db() + " add --new --import no_such_scheme " + Quote(disk.path())).status, 1);
}

// Separates two kinds of failure: status 2 when the command line itself is wrong, such as an
// unknown command or option, and status 1 when a well-formed request cannot be carried out, such
// as a disk id that does not exist.
TEST_F(Cli_Test, Errors_And_Usage) {
  struct Case {
    std::string args;
    int status;
    std::string message;  // part of standard error
  };
  // An ordinary file used below as the parent of the database folder, so that the folder cannot be
  // created.
  Write_All(home.File("plain"), "x");
  // The group path written with four backslashes reaches the program with two, which leaves an
  // empty name between A and B.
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
  // rfind with position 0 looks at the start of the text alone, so this tests for a prefix and
  // leaves the rest of the version open.
  EXPECT_EQ(Cli("--version").out.rfind("tessary-cli 2.", 0), 0u);
  EXPECT_EQ(Cli("--help").status, 0);
  EXPECT_EQ(Cli(Db() + " add --help").status, 0);
}

TEST_F(Cli_Test, Groups_Are_Created_After_Yes_And_Locked_Catalogues_Refused) {
  EXPECT_EQ(Cli(Db() + " group add " + Quote("Music\\Rock")).status, 1);  // needs a yes
  // Creating Music\Rock also creates its parent Music. Common has id 1 and Music takes 2, so the
  // new group is reported as 3.
  const auto made = Cli("--yes " + Db() + " group add " + Quote("Music\\Rock"));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "3\tMusic\\\\Rock\n");  // backslashes in fields are doubled
  // The path differs from the stored one in case and no --yes is given. It must find the existing
  // group, as the count of 3 groups below confirms.
  ASSERT_EQ(Cli(Db() + " add --group " + Quote("music\\rock") + " " + Quote(disk.path())).status, 0);
  const auto groups = Lines(Cli(Db() + " groups").out);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1][2], "Music");
  EXPECT_EQ(groups[1][3], "1");  // the disk counts in the parent too
  // Filtering by Music finds the disk although it sits in Music\Rock, so the filter takes in
  // subgroups.
  EXPECT_EQ(Lines(Cli(Db() + " disks --group Music").out).size(), 1u);
  EXPECT_EQ(Lines(Cli(Db() + " disks --group Common").out).size(), 0u);

  // A second process on the same catalogue is refused while the first holds
  // it: the lock is on the database folder itself.
  const std::string lock_holder = "flock " + Quote(db) + " sleep 3 &";
  // The trailing ampersand puts flock in the background, so system returns at once while the lock
  // is held for 3 seconds.
  ASSERT_EQ(std::system(lock_holder.c_str()), 0);
  // Gives flock time to take the lock. The command that follows then has about 2.5 seconds in
  // which it still meets it.
  ASSERT_EQ(std::system("sleep 0.5"), 0);
  // Even a command that just reads is refused while the lock is held.
  const auto locked = Cli(Db() + " disks");
  EXPECT_EQ(locked.status, 1);
  EXPECT_NE(locked.err.find("in use by another Tessary process"), std::string::npos);
}

// ---- add: honest scans, folders as disks, refused arguments ----

TEST_F(Cli_Test, Add_Names_What_It_Could_Not_Read_And_Keeps_The_Rest) {
  std::filesystem::create_directories(disk.File("Locked"));
  Write_All(disk.File("Locked/secret.txt"), "s");
  // Mode 0 keeps the folder from being opened. It is set back to 0755 right after the run and
  // before the next assertion, so that a failing test does not leave a folder that cannot be
  // cleaned up.
  ASSERT_EQ(::chmod(disk.File("Locked").c_str(), 0), 0);
  // Root may ignore permission bits, so an ordinary run could read the folder regardless and leave
  // nothing to report.
  const auto added = testing::Run_Cli_Without_File_Access_Override(
      home.path(), "--yes " + Db() + " add --name Partial " + Quote(disk.path()));
  ::chmod(disk.File("Locked").c_str(), 0755);
  // Success without a word on standard error means the folder was read in spite of its mode, so
  // the expectations below would have no meaning.
  if (added.status == 0 && added.err.empty()) GTEST_SKIP() << "file permissions are not enforced here";
  ASSERT_EQ(added.status, 0) << added.err;
  // The record, then the summary on standard error.
  EXPECT_EQ(Lines(added.out).at(0).at(1), "Partial");
  // An unreadable folder does not fail the add. The text is compared whole: a count first, then
  // the path, a tab and the reason.
  EXPECT_EQ(added.err, "tessary-cli: 1 entry could not be read; the disk is incomplete:\n" +
                           disk.File("Locked") + "\tcannot open the folder: Permission denied\n");
  // The folder keeps its row, empty; the rest is listed.
  const auto root = Lines(Cli(Db() + " ls 1").out);
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0][2], "Locked");
  // secret.txt holds one byte, but it was not seen, so the folder's size stays 0.
  EXPECT_EQ(root[0][3], "0");
  EXPECT_EQ(Lines(Cli(Db() + " ls 1 /Docs/Deep").out).size(), 1u);
}

TEST_F(Cli_Test, Add_Never_Blocks_On_A_Fifo_Named_Like_An_Archive) {
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // does here. The archive extensions together with --crc and --import give the scan several
  // reasons to look inside.
  ASSERT_EQ(::mkfifo(disk.File("x.zip").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(disk.File("Docs/y.rar").c_str(), 0644), 0);
  Run_Result added;
  const std::string home_path = home.path(), args = "--yes " + Db() + " add --crc --import default " + Quote(disk.path());
  // A scan that hangs becomes a failure after the limit instead of stopping the whole test run.
  // The result must also have an empty standard error, so the FIFOs are not reported as
  // unreadable.
  EXPECT_TRUE(testing::Finishes_Within(120, [&] {
    const Run_Result r = testing::Run_Cli(home_path, args);
    return r.status == 0 && r.err.empty();
  }));
}

TEST_F(Cli_Test, Two_Folders_Of_One_Drive_Are_Two_Disks) {
  std::filesystem::create_directories(disk.File("a"));
  std::filesystem::create_directories(disk.File("b"));
  Write_All(disk.File("a/one.txt"), "1");
  Write_All(disk.File("b/two.txt"), "22");
  ASSERT_EQ(Cli(Db() + " add --name A " + Quote(disk.File("a"))).status, 0);
  // No --new is given: a different folder of the same file system must pass as a disk of its own.
  const auto b = Cli(Db() + " add --name B " + Quote(disk.File("b")));
  ASSERT_EQ(b.status, 0) << b.err;
  // The same folder again is the disk read from it, and the refusal says which.
  const auto again = Cli(Db() + " add " + Quote(disk.File("a")));
  EXPECT_EQ(again.status, 1);
  // The message has to name the disk, its id and its group, so the user knows which one --update
  // would replace.
  EXPECT_NE(again.err.find("\"A\" (disk 1 in Common"), std::string::npos) << again.err;
  // --update replaces that disk, and only that one.
  const auto update = Cli("--yes " + Db() + " add --update " + Quote(disk.File("b")));
  ASSERT_EQ(update.status, 0) << update.err;
  const auto disks = Lines(Cli(Db() + " disks").out);
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0][1], "A");
  EXPECT_EQ(disks[1][1], "B");
  // two.txt holds the two characters 22, so this is the size in bytes of B alone; A's one byte is
  // not mixed in.
  EXPECT_EQ(disks[1][6], "2");  // B's own files
  // Both folders lie on one file system, so a serial taken from the volume alone would be the same
  // for both.
  EXPECT_NE(disks[0][4], disks[1][4]);  // serials
}

TEST_F(Cli_Test, A_Small_Folder_Of_A_Big_Drive_Raises_No_Large_Volume_Question) {
  // The fixture folder holds about 1 KB; the file system holding it is
  // larger than 1 GiB and 10 GiB wherever these tests run.
  const auto added = Cli(Db() + " add --crc --import default " + Quote(disk.path()));
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.err, "");
}

TEST_F(Cli_Test, Update_Keeps_The_Catalogued_Loading_Date) {
  ASSERT_EQ(Cli(Db() + " add --name Dated " + Quote(disk.path())).status, 0);
  {
    testing::Fake_Texts texts;
    testing::Scripted_Prompter prompter;
    platform::Fixed_Clock clock(0);
    catalogue::TDM dm(db, texts, prompter, platform::Real_File_System(), clock);
    ASSERT_EQ(dm.Open_Catalogue(), catalogue::Open_Status::Opened);
    ASSERT_TRUE(dm.Locate_Disk(1));
    dm.CD_T.Edit();
    // A date long before the scan, so that a date stamped afresh by the update could not be
    // mistaken for it.
    dm.CD_T.FieldByName("Loading_Date").SetDateTime(Stamp_From_Civil({2001, 2, 3}));
    dm.CD_T.Post();
    // Post changes the table in memory; the update below runs in another process and reads what
    // Save_Disks wrote.
    dm.Save_Disks();
  }
  const auto update = Cli("--yes " + Db() + " add --update " + Quote(disk.path()));
  ASSERT_EQ(update.status, 0) << update.err;
  const auto disks = Lines(Cli(Db() + " disks").out);
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0][0], "2");
  // The disk has its new id 2 but still the date set on disk 1, so the update carries the field
  // over from the replaced row.
  EXPECT_EQ(disks[0][8], "2001-02-03 00:00:00");
}

TEST_F(Cli_Test, Add_Refuses_Values_The_Rules_Would_Store_Wrongly) {
  std::filesystem::create_directories(disk.File("Docs/Inner"));
  // One link leads out of the disk and the other to a folder within it. Both look like plain names
  // below the disk, so the two can be told apart by following them and not by their spelling.
  ASSERT_EQ(::symlink(home.path().c_str(), disk.File("escape").c_str()), 0);
  ASSERT_EQ(::symlink("Docs", disk.File("inside").c_str()), 0);
  struct Case {
    std::string options;
    std::string message;
  };
  // Docs/../.. starts inside the disk but ends one level above it, so a check of the first part of
  // the path would not be enough. A value that is refused gives status 2, the same as a malformed
  // one.
  const Case refused[] = {
      {"--folder ..", "is not inside"},
      {"--folder Docs/../..", "is not inside"},
      {"--folder " + Quote(home.path()), "is not inside"},
      {"--folder escape", "is not inside"},
      {"--folder Missing", "no such folder"},
      {"--folder readme.txt", "is not a folder"},
      {"--media 999", "--media 999 is not a media type code"},
      {"--media 300", "is not a media type code"},
      {"--media -1", "is not a media type code"},
      {"--media x", "not a number for --media"},
      {"--location 5", "--location 5 is not a location of the catalogue"},
      {"--location -2", "is not a location"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.options);
    const auto r = Cli("--yes " + Db() + " add " + c.options + " " + Quote(disk.path()));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A refusal must come before anything is stored; the ids counted from 1 further down rely on
  // this too.
  EXPECT_EQ(Lines(Cli(Db() + " disks").out).size(), 0u);

  // What lies inside, by either spelling or through a link inside, is taken.
  struct Accepted {
    std::string options;
    std::string first_entry;  // of the disk's root
  };
  const Accepted accepted[] = {
      {"--folder Docs/Inner --media 516 --location 0", "Docs"},
      {"--folder " + Quote(disk.File("Docs")), "Docs"},
      {"--folder inside/Inner", "Docs"},
  };
  // Ids are handed out in order from 1, so the counter follows the disk each add creates.
  int id = 0;
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.options);
    // The same disk is added three times, which needs --new from the second time on.
    const auto r = Cli("--yes " + Db() + " add --new " + c.options + " " + Quote(disk.path()));
    ASSERT_EQ(r.status, 0) << r.err;
    ++id;
    const auto root = Lines(Cli(Db() + " ls " + std::to_string(id)).out);
    // The disk's root also holds readme.txt and the two links, so a single entry shows that the
    // scan was limited to the chosen folder while its path from the root was kept.
    ASSERT_EQ(root.size(), 1u);
    // For inside/Inner the entry is Docs, the folder the link points to, and not the name of the
    // link.
    EXPECT_EQ(root[0][2], c.first_entry);
  }
}

}  // namespace
}  // namespace tessary
