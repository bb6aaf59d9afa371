// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli backup, restore and exchange, run as the real binary: a round
// trip through an archive, the refusals (no --yes, the catalogue in use, a
// damaged archive), and disks carried from one catalogue to another.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "core/platform/database_lock.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// Splits on newlines. A newline at the end adds no empty entry and empty output gives an empty
// vector, so the size is the number of rows printed.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The first tab-separated field of each line.
std::vector<std::string> Names(const std::string& out, std::size_t column) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(out)) {
    std::istringstream in(line);
    std::string field;
    // Reads column + 1 fields into the same string and keeps the last, so the column counts from
    // 0: for "1\tOne\tnew", column 1 reads "1", then "One". On a line with too few fields the
    // later reads fail and leave the string alone, so its last field is returned, not an empty
    // one.
    for (std::size_t i = 0; i <= column; ++i) std::getline(in, field, '\t');
    names.push_back(field);
  }
  return names;
}

// Gives each test two catalogue paths under one temporary home and three source folders that
// differ in the text of their readme. Commands go to db unless a test names other_db, which plays
// the other catalogue in the exchange tests.
class Cli_Archive_Test : public ::testing::Test {
 protected:
  Cli_Archive_Test() {
    db = home.path() + "/db";
    other_db = home.path() + "/other";
    for (const char* d : {"One", "Two", "Three"}) {
      std::filesystem::create_directories(disks.File(d) + "/docs");
      Write_All(disks.File(d) + "/docs/readme.txt", std::string("the disk ") + d);
    }
  }

  // The arguments join the command line as they stand, so callers must quote paths themselves.
  // They follow --db, which lets a test put options such as --yes or --ini before the command.
  Run_Result Cli(const std::string& args, const std::string& on = {}) {
    return testing::Run_Cli(home.path(), "--db " + Quote(on.empty() ? db : on) + " " + args);
  }
  // The name serves both as the disk's name and as its source folder. It goes in unquoted, so it
  // must hold no blanks. A failed ASSERT here leaves only this helper; the calling test runs on.
  void Add(const std::string& name, const std::string& on = {}) {
    const auto r = Cli("--yes add --name " + name + " " + Quote(disks.File(name)), on);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  Temp_Dir home;
  Temp_Dir disks;
  std::string db;
  std::string other_db;
};

TEST_F(Cli_Archive_Test, BackupAndRestoreGiveBackTheCatalogue) {
  Add("One");
  Add("Two");
  const std::string tsa = home.path() + "/backup.tsa";
  const auto backup = Cli("backup " + Quote(tsa));
  ASSERT_EQ(backup.status, 0) << backup.err;
  ASSERT_EQ(Names(backup.out, 0), std::vector<std::string>{tsa});
  EXPECT_EQ(Names(backup.out, 1), std::vector<std::string>{"8"})
      << "4 tables and the 2 listing files of 2 disks";
  // Kept as the whole text, so the comparison after the restore covers every column and the order
  // of the rows.
  const auto disks_before = Cli("disks").out;

  // Makes the catalogue differ from the archive. Without this, a refused restore and a completed
  // one would list the same disks.
  ASSERT_EQ(Cli("--yes rm 1").status, 0);
  const auto refused = Cli("restore " + Quote(tsa));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
  EXPECT_EQ(Lines(Cli("disks").out).size(), 1u) << "nothing restored without --yes";

  const auto restored = Cli("--yes restore " + Quote(tsa));
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(Names(restored.out, 0), std::vector<std::string>{"2"});
  EXPECT_EQ(Cli("disks").out, disks_before);
  // The disk list alone would not show that the listings came back; this reads inside disk 1, the
  // one removed above.
  EXPECT_EQ(Cli("ls 1 /docs").status, 0);
}

TEST_F(Cli_Archive_Test, RefusalsLeaveTheCatalogueAlone) {
  Add("One");
  const std::string tsa = home.path() + "/backup.tsa";
  ASSERT_EQ(Cli("backup " + Quote(tsa)).status, 0);
  const auto disks_before = Cli("disks").out;

  // A damaged archive.
  std::string bytes = testing::Read_All(tsa);
  const std::string bad = home.path() + "/bad.tsa";
  // Only the last 9 bytes are dropped, so the archive still begins as a valid one does and the
  // damage lies at its end.
  Write_All(bad, bytes.substr(0, bytes.size() - 9));
  auto r = Cli("--yes restore " + Quote(bad));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not Tessary archive, or file is corrupted"), std::string::npos) << r.err;

  // Another process holds the catalogue: neither a restore nor an import.
  {
    // The test process itself is the other holder, as each command runs in a process of its own.
    // The lock lives only in this block, because the commands after it use the same catalogue.
    platform::Database_Lock held;
    std::string error;
    ASSERT_TRUE(held.Acquire(db + "/", error)) << error;
    r = Cli("--yes restore " + Quote(tsa));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    // The folder exists but is empty, so the expected "in use" message shows that the lock is
    // reported ahead of anything wrong with the folder.
    std::filesystem::create_directories(home.path() + "/x");
    r = Cli("exchange import " + Quote(home.path() + "/x"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
  }
  // An archive inside the catalogue folder: named so, or reached through a
  // link from outside (to the folder, or to a file in it).
  r = Cli("backup " + Quote(db + "/inside.tsa"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(db + "/inside.tsa"));
  const std::string outside = home.path() + "/outside";
  std::filesystem::create_directories(outside);
  // The relative target is resolved from the folder that holds the link, so outside/../db is the
  // catalogue. Neither path built from these links shows the catalogue folder in its text.
  std::filesystem::create_directory_symlink("../db", outside + "/to_db");
  std::filesystem::create_symlink(db + "/cd.dat", outside + "/to_table.tsa");
  // Read before the attempts: a backup that followed the second link would overwrite this table,
  // which the comparison at the end would show.
  const std::string table = testing::Read_All(db + "/cd.dat");
  for (const std::string& target : {outside + "/to_db/inside.tsa", outside + "/to_table.tsa"}) {
    SCOPED_TRACE(target);
    r = Cli("backup " + Quote(target));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("inside the catalogue folder"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(db + "/inside.tsa"));
  EXPECT_EQ(testing::Read_All(db + "/cd.dat"), table);
  EXPECT_EQ(Cli("disks").out, disks_before);
}

TEST_F(Cli_Archive_Test, ExchangeCarriesDisksIntoAGroupOfAnotherCatalogue) {
  Add("One", other_db);
  Add("Two", other_db);
  // The receiving catalogue already has a disk of its own, so the import has to add to existing
  // rows and not just fill an empty catalogue.
  Add("Three");
  ASSERT_EQ(Cli("--yes group add Work").status, 0);
  const std::string folder = home.path() + "/exchange";
  std::filesystem::create_directories(folder);

  auto r = Cli("exchange export " + Quote(folder) + " 1 2", other_db);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), std::vector<std::string>{"2\t5"});

  r = Cli("exchange list " + Quote(folder));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"1\tOne\tnew", "2\tTwo\tnew"}));

  r = Cli("exchange import " + Quote(folder) + " --group Work");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"1\tOne\tnew", "2\tTwo\tnew"}));
  r = Cli("disks --group Work");
  EXPECT_EQ(Names(r.out, 1), (std::vector<std::string>{"One", "Two"}));
  // The same folder is judged against what the catalogue now holds, so the disks listed as new
  // before the import are listed as older after it.
  EXPECT_EQ(Cli("exchange list " + Quote(folder)).out, "1\tOne\tolder\n2\tTwo\tolder\n");

  // A second export into the folder needs a yes.
  r = Cli("exchange export " + Quote(folder) + " 1", other_db);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
  EXPECT_EQ(Cli("exchange list " + Quote(home.path() + "/nowhere")).status, 1);
}

// Files another catalogue left for a disk number are replaced only with
// --yes; a folder whose export stopped part-way, or whose files are not the
// ones its export wrote, is refused with the catalogue left as it was.
TEST_F(Cli_Archive_Test, ExchangeAsksAboutOtherDisksFilesAndRefusesWhatItCannotTrust) {
  // Both catalogues give their first disk number 1, so One and Three both export to files_1.dat.
  // The whole test rests on that clash.
  Add("One", other_db);
  Add("Three");
  const std::string folder = home.path() + "/exchange";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(Cli("exchange export " + Quote(folder) + " 1", other_db).status, 0);
  // With ecd.dat gone, files_1.dat stays behind as a leftover, and the refusal expected next is
  // about files of other disks.
  std::filesystem::remove(folder + "/ecd.dat");
  const std::string theirs = testing::Read_All(folder + "/files_1.dat");

  auto r = Cli("exchange export " + Quote(folder) + " 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("files of other disks"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
  // The question is the language file's, as the message table's are.
  Write_All(home.path() + "/german.ini", "[Options]\nLng_File=German.lng\nLanguage=Deutsch\n");
  r = Cli("--ini " + Quote(home.path() + "/german.ini") + " exchange export " + Quote(folder) + " 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Der Austauschordner enthält Dateien anderer Datenträger"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(von einem früheren Export übrig)"), std::string::npos) << r.err;
  EXPECT_EQ(testing::Read_All(folder + "/files_1.dat"), theirs);
  r = Cli("--yes exchange export " + Quote(folder) + " 1");
  ASSERT_EQ(r.status, 0) << r.err;
  // Different bytes show that the files of Three really replaced those of One, which a zero status
  // alone would not prove.
  EXPECT_NE(testing::Read_All(folder + "/files_1.dat"), theirs);

  const auto disks_before = Cli("disks", other_db).out;
  std::filesystem::rename(folder + "/ecd.sum", folder + "/ecd.pending");
  std::filesystem::remove(folder + "/ecd.dat");
  for (const char* action : {"list", "import"}) {
    r = Cli(std::string("exchange ") + action + " " + Quote(folder), other_db);
    EXPECT_EQ(r.status, 1) << action;
    EXPECT_NE(r.err.find("stopped part-way"), std::string::npos) << r.err;
  }
  // A complete export makes the folder usable again, so the refusal below can come only from the
  // one file swapped afterwards. That file is a whole listing written by an earlier export, so
  // what gives it away is that it differs from this export's file, not that it is damaged.
  ASSERT_EQ(Cli("--yes exchange export " + Quote(folder) + " 1").status, 0);
  Write_All(folder + "/files_1.dat", theirs);
  r = Cli("exchange import " + Quote(folder), other_db);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("files_1.dat is not the file the export wrote"), std::string::npos) << r.err;
  EXPECT_EQ(Cli("disks", other_db).out, disks_before);
  EXPECT_EQ(Cli("check", other_db).status, 0);
}

}  // namespace
}  // namespace tessary
