// SPDX-License-Identifier: GPL-3.0-or-later
// A catalogue damaged in the ways a crash, a full disk or a careless hand
// damages one, read by the real tessary-cli: reading commands go on and say
// where the damage is, writing commands are refused, check names every
// problem, and check --repair brings back what can be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "cli_runner.h"
#include "core/catalogue/listing.h"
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
  // The whole file is read, patched in memory and written back, so its length stays the same as
  // long as offset plus bytes.size() ends within the file. std::string::replace throws
  // std::out_of_range when the position lies past the end.
  std::string data = Read_All(path);
  // An offset of -36 in a file of 500 bytes gives 500 - 36 = 464. The distance from the end must
  // not exceed the file size, because the subtraction is unsigned.
  const std::size_t at = offset < 0 ? data.size() - static_cast<std::size_t>(-offset) : static_cast<std::size_t>(offset);
  data.replace(at, bytes.size(), bytes);
  Write_All(path, data);
}

// Drops bytes from the end of the file. drop must be at most the file size: a larger value wraps
// the unsigned difference, and substr then keeps the whole text.
void Cut(const std::string& path, std::size_t drop) {
  const std::string data = Read_All(path);
  Write_All(path, data.substr(0, data.size() - drop));
}

// Counts newline characters, so a last line without one is not counted and empty output gives 0.
int Count_Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The third field of each line: the names "ls" prints.
std::vector<std::string> Listed_Names(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // For a line with the fields folder, 7, Docs and 1048 the tabs are at 6, 8 and 13, so
    // substr(9, 4) gives Docs. Without a third tab the length becomes huge and substr takes the
    // rest of the line.
    const auto a = line.find('\t');
    const auto b = line.find('\t', a + 1);
    names.push_back(line.substr(b + 1, line.find('\t', b + 1) - b - 1));
  }
  return names;
}

// A disk's listing files with the rows given, in the order given, as no
// scan writes them.
struct Folder_Row {
  // A parent of 0 puts the folder at the root of the disk. Parents are written unchecked, which
  // lets a test store loops and parents that do not exist.
  std::int32_t id, parent;
  std::string name;
};
struct File_Row {
  // The id of the folder holding the file, or 0 for the root.
  std::int32_t folder;
  std::string name;
};
// Fills the two tables of a TDm_Disk in memory and writes their bytes over the listing files of
// that disk. cd.dat is not touched, so the tests pass a disk that the fixture has already added.
void Write_Listing(const std::string& db, std::int32_t disk, const std::vector<Folder_Row>& folders,
                   const std::vector<File_Row>& files) {
  catalogue::TDm_Disk l(disk);
  l.Folders_T.Open();
  l.Files_T.Open();
  for (const Folder_Row& f : folders) {
    l.Folders_T.Append();
    // The Put calls need a row index, which is known once Append has made the new row current.
    const auto r = static_cast<std::size_t>(l.Folders_T.Current_Row());
    l.Folders_T.Put_Int(l.fo.ID, r, f.id);
    l.Folders_T.Put_Int(l.fo.Parent_ID, r, f.parent);
    l.Folders_T.Put_Text(l.fo.Folder_Name, r, f.name);
    l.Folders_T.Post();
  }
  for (const File_Row& f : files) {
    const auto r = l.Append_File_Row(f.folder);
    l.Files_T.Put_Text(l.fi.Name, r, f.name);
  }
  Write_All(db + "folders_" + std::to_string(disk) + ".dat", l.Folders_T.Save_To_Bytes());
  Write_All(db + "files_" + std::to_string(disk) + ".dat", l.Files_T.Save_To_Bytes());
}

// The folders table of a disk as the files hold it.
std::unique_ptr<catalogue::TDm_Disk> Read_Folders(const std::string& db, std::int32_t disk) {
  // Loads the file without going through tessary-cli, so a test can look at stored row order and
  // parent ids. Files_T is not opened here; callers use Folders_T alone.
  auto l = std::make_unique<catalogue::TDm_Disk>(disk);
  l->Folders_T.Open();
  l->Folders_T.Load_From_Bytes(Read_All(db + "folders_" + std::to_string(disk) + ".dat"), {}, "folders");
  return l;
}

// Starts each test with a sound catalogue of three scanned disks: D0 and D1 in Common, D2 in
// Music\Rock. Names count from 0 but disk ids from 1, so D1 is disk 2 and its listing is in
// files_2.dat and folders_2.dat.
class Check_Test : public ::testing::Test {
 protected:
  Check_Test() {
    // The trailing slash is needed: file paths are built as db + "cd.dat", with no separator
    // added.
    db = home.path() + "/db/";
    for (int i = 0; i < 3; ++i) {
      const std::string folder = disks.path() + "/disk" + std::to_string(i);
      std::filesystem::create_directories(folder + "/Sub");
      Write_All(folder + "/a" + std::to_string(i) + ".txt", "text " + std::to_string(i));
      Write_All(folder + "/Sub/b.bin", std::string(100 * (i + 1), 'b'));
      const auto r = Cli("--yes " + Db() + " add --new --group " + Quote(i == 2 ? "Music\\Rock" : "Common") +
                         " --name D" + std::to_string(i) + " " + Quote(folder));
      // A fatal ASSERT cannot be used in a constructor, so a failed add is recorded here and the
      // test body still runs.
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }

  Run_Result Cli(const std::string& args) { return testing::Run_Cli(home.path(), args); }
  std::string Db() { return "--db " + Quote(db); }
  // Counts standard output alone, so notes about damage on standard error do not change the
  // number.
  int Disks() { return Count_Lines(Cli(Db() + " disks").out); }

  // The catalogue and the scanned folders live in separate temporary folders, so changing one
  // leaves the other as it was.
  Temp_Dir home;
  Temp_Dir disks;
  std::string db;
};

TEST_F(Check_Test, A_Sound_Catalogue_Has_No_Problem) {
  const auto r = Cli(Db() + " check");
  // A clean result is both exit status 0 and no output at all; a catalogue with problems gives
  // status 1 and lines starting with "problem".
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

// Takes each kind of damage through the same round: restore a sound copy, damage it, check, read,
// repair, check again, add a disk. The two disk counts tell what reading still shows before the
// repair from what is there after it.
TEST_F(Check_Test, Damage_Is_Named_Writes_Are_Refused_And_Repair_Brings_Back_What_Can_Be_Read) {
  struct Case {
    const char* what;
    // Captures the fixture by reference and runs later, inside the loop, so it acts on the freshly
    // restored files and not on those present when the table is built.
    std::function<void()> damage;
    const char* problem;     // part of check's output
    int disks_while_damaged;  // what reading commands still show
    int disks_repaired;
  };
  // Offset 21 is the 0x15 in the expected messages. The byte strings are built with an explicit
  // length because their zero bytes would otherwise end them early.
  const Case cases[] = {
      // One descriptor field of group.dat changed: its name length.
      {"group.dat descriptor damaged", [&] { Corrupt(db + "group.dat", 21, std::string("\x00\x7f", 2)); },
       "group.dat\tgroup.dat @ 0x15: the data is incorrect", 3, 3},
      {"cd.dat cut inside its last row", [&] { Cut(db + "cd.dat", 20); }, "cd.dat\tcut short: ", 2, 3},
      {"cd.dat cut exactly after a row", [&] {
         // The row of disk 3 gone with nothing cut inside a row: cd.dat
         // itself cannot tell, but the listing files still name the disk.
         const std::string files = Read_All(db + "files_3.dat"), folders = Read_All(db + "folders_3.dat");
         // The listing files are read before rm and written back after it, so they exist without a
         // row in cd.dat whatever rm does to them. A failing ASSERT here leaves the lambda, not
         // the test.
         ASSERT_EQ(Cli("--yes " + Db() + " rm 3").status, 0);
         Write_All(db + "files_3.dat", files);
         Write_All(db + "folders_3.dat", folders);
       }, "files_3.dat\tbelongs to no disk of cd.dat (disk 3)", 2, 3},
      {"loans.dat malformed", [&] {
         // 3 + 8 + 12 bytes make a file of 23. Its last two bytes, at offsets 21 and 22, have the
         // same values that Corrupt writes there in the other cases, hence the same 0x15 in the
         // message.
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
         // Disk 77 has files but no row, so reading still shows 3 disks; the repair takes it in as
         // a fourth.
         std::filesystem::copy_file(db + "files_1.dat", db + "files_77.dat");
         std::filesystem::copy_file(db + "folders_1.dat", db + "folders_77.dat");
       }, "files_77.dat\tbelongs to no disk of cd.dat (disk 77)", 3, 4},
  };
  // The copy lies beside the database folder, not in it, so remove_all(db) in the loop leaves it
  // alone.
  const std::string pristine = home.path() + "/pristine";
  std::filesystem::copy(db, pristine, std::filesystem::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round ends with a repaired catalogue and one more disk, Later. Without this reset that
    // disk would shift the counts of the next case.
    std::filesystem::remove_all(db);
    std::filesystem::copy(pristine, db, std::filesystem::copy_options::recursive);
    c.damage();
    const auto check = Cli(Db() + " check");
    if (*c.problem) {
      EXPECT_EQ(check.status, 1) << check.out << check.err;
      EXPECT_NE(check.out.find(c.problem), std::string::npos) << check.out;
    }
    // This must run before the repair, as it measures what a damaged catalogue still shows.
    EXPECT_EQ(Disks(), c.disks_while_damaged);
    const auto repair = Cli(Db() + " check --repair");
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    // A separate run reads the files again, so the repair is judged by what it stored and not by
    // its own report.
    const auto after = Cli(Db() + " check");
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    EXPECT_EQ(Disks(), c.disks_repaired) << repair.out;
    // The catalogue takes new disks again.
    const auto add = Cli(Db() + " add --new --name Later " + Quote(disks.path() + "/disk0"));
    EXPECT_EQ(add.status, 0) << add.err;
  }
}

// A bad v.dat is treated more mildly than other damage: disks can still be listed and added, and
// the fault shows as a note and a problem line until the repair.
TEST_F(Check_Test, A_Damaged_Version_Mark_Locks_Nobody_Out_And_Repair_Writes_It_Again) {
  const std::string pristine = home.path() + "/pristine";
  std::filesystem::copy(db, pristine, std::filesystem::copy_options::recursive);
  // The sound bytes serve twice: to derive the damaged variants and to compare with what the
  // repair writes.
  const std::string mark = Read_All(db + "v.dat");
  // The last case overwrites the byte before the last one and keeps the length, unlike the cut, so
  // the size of the file gives nothing away.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"cut inside its row", mark.substr(0, mark.size() - 1)},
      {"not a table file", "\x01\x02 not a table"},
      {"a row without a mark", std::string(mark).replace(mark.size() - 2, 1, "\xff")},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    std::filesystem::remove_all(db);
    std::filesystem::copy(pristine, db, std::filesystem::copy_options::recursive);
    Write_All(db + "v.dat", bytes);
    // Read and written as before, with a note on the mark.
    const auto listed = Cli(Db() + " disks");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Count_Lines(listed.out), 3);
    // The note goes to standard error, which keeps standard output at exactly one line per disk.
    EXPECT_NE(listed.err.find("v.dat"), std::string::npos) << listed.err;
    const auto add = Cli(Db() + " add --new --name Later " + Quote(disks.path() + "/disk0"));
    EXPECT_EQ(add.status, 0) << add.err;
    // Runs after the add on purpose of order: the problem must still be reported, so adding a disk
    // has not rewritten the mark.
    const auto check = Cli(Db() + " check");
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("problem\tv.dat\t"), std::string::npos) << check.out;
    const auto repair = Cli(Db() + " check --repair");
    EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("v.dat: wrote the version mark again"), std::string::npos) << repair.out;
    // The mark must come back byte for byte, while the bytes it replaces are kept under the
    // .damaged name, even when they are an empty file.
    EXPECT_EQ(Read_All(db + "v.dat"), mark);
    EXPECT_EQ(Read_All(db + "v.dat.damaged"), bytes);
    const auto after = Cli(Db() + " check");
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    // The three disks of the fixture and Later, which was added while the mark was damaged.
    EXPECT_EQ(Disks(), 4);
  }
}

TEST_F(Check_Test, A_Deep_Folder_Tree_Is_Checked_And_Repaired_In_One_Pass) {
  // 200,000 folders each inside the one before, then two broken chains: a
  // loop of three folders with one below it, and a folder whose parent is
  // missing with one below it.
  constexpr std::int32_t kDepth = 200'000;
  std::vector<Folder_Row> folders;
  // Folder 1 gets parent 0, the root, and folder 200,000 lies at the bottom.
  for (std::int32_t id = 1; id <= kDepth; ++id) folders.push_back({id, id - 1, "d" + std::to_string(id)});
  // L1 to L4 get the ids 200,001 to 200,004, M is 200,005 and M2 is 200,006. Going up from L1
  // leads to L3, then L2, then L1 again.
  const std::int32_t loop = kDepth + 1, lost = kDepth + 5;
  folders.push_back({loop, loop + 2, "L1"});
  folders.push_back({loop + 1, loop, "L2"});
  folders.push_back({loop + 2, loop + 1, "L3"});
  folders.push_back({loop + 3, loop, "L4"});
  folders.push_back({lost, 999'999'999, "M"});
  folders.push_back({lost + 1, lost, "M2"});
  Write_Listing(db, 2, folders, {{kDepth, "deep.txt"}, {loop + 3, "in_loop.txt"}});

  const auto check = Cli(Db() + " check");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("problem\tfolders_2.dat\tdisk 2: 6 folders do not lead to the root"), std::string::npos)
      << check.out;
  // The expected 2 moved folders are L2 and M. L2 brings L3, L1 and L4 along and M brings M2,
  // which makes the 6 that check reported.
  const auto repair = Cli(Db() + " check --repair");
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("disk 2: moved 2 folders (6 with those below them)"), std::string::npos) << repair.out;
  const auto after = Cli(Db() + " check");
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  // Only the folders that broke a chain moved; the deep tree is as it was.
  const auto l = Read_Folders(db, 2);
  std::map<std::int32_t, std::int32_t> parent_of;
  // Parents are gathered by id, because a repair may store the rows in another order.
  for (std::size_t r = 0; r < l->Folders_T.Row_Count(); ++r) {
    parent_of[static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r))] =
        static_cast<std::int32_t>(l->Folders_T.Int(l->fo.Parent_ID, r));
  }
  ASSERT_EQ(parent_of.size(), folders.size());
  // ASSERT stops at the first wrong parent instead of printing up to 200,000 failures.
  for (std::int32_t id = 1; id <= kDepth; ++id) ASSERT_EQ(parent_of[id], id - 1) << id;
  // The loop is opened at the one folder whose parent closed it (the walk
  // up from L1 met L1 again from L2).
  EXPECT_EQ(parent_of[loop], loop + 2);
  // With L2 at the root the chain below it reads L3, L1, L4, the path that ls follows further down
  // to reach in_loop.txt.
  EXPECT_EQ(parent_of[loop + 1], 0);
  EXPECT_EQ(parent_of[loop + 2], loop + 1);
  EXPECT_EQ(parent_of[loop + 3], loop);
  EXPECT_EQ(parent_of[lost], 0);
  EXPECT_EQ(parent_of[lost + 1], lost);
  EXPECT_EQ(Listed_Names(Cli(Db() + " ls 2 /L2/L3/L1/L4").out), std::vector<std::string>{"in_loop.txt"});
  EXPECT_EQ(Listed_Names(Cli(Db() + " ls 2 /M").out), std::vector<std::string>{"M2"});
}

TEST_F(Check_Test, Rows_Of_A_Folder_Stored_Apart_Are_Listed_Found_And_Repaired) {
  // The root's folders and files each in two runs; no scan writes that.
  Write_Listing(db, 1, {{1, 0, "X"}, {2, 1, "Y"}, {3, 0, "Z"}},
                {{0, "a.txt"}, {1, "in_x.txt"}, {0, "c.txt"}, {3, "in_z.txt"}});
  // Folders come before files, each kind in stored order, although in_x.txt and Y lie between rows
  // of the root.
  const std::vector<std::string> root = {"X", "Z", "a.txt", "c.txt"};
  EXPECT_EQ(Listed_Names(Cli(Db() + " ls 1").out), root);
  EXPECT_EQ(Listed_Names(Cli(Db() + " ls 1 /Z").out), std::vector<std::string>{"in_z.txt"});
  const auto found = Cli(Db() + " search c.txt");
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_NE(found.out.find("c.txt"), std::string::npos) << found.out;

  const auto check = Cli(Db() + " check");
  EXPECT_EQ(check.status, 1);
  // The parents run 0, 1, 0 and the files' folders 0, 1, 0, 3. The root is interrupted in both
  // tables, so both files are named.
  for (const char* file : {"folders_1.dat", "files_1.dat"}) {
    EXPECT_NE(check.out.find(std::string("problem\t") + file + "\tdisk 1: rows of one folder are stored apart"),
              std::string::npos)
        << check.out;
  }
  const auto repair = Cli(Db() + " check --repair");
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_NE(repair.out.find("disk 1: the rows of each folder written together in folders_1.dat and files_1.dat"),
            std::string::npos)
      << repair.out;
  const auto after = Cli(Db() + " check");
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  EXPECT_EQ(Listed_Names(Cli(Db() + " ls 1").out), root);
  // ls gives the same answer before and after, so the new order is checked in the stored rows: X
  // and Z of the root first, then Y, which lies in X.
  const auto l = Read_Folders(db, 1);
  ASSERT_EQ(l->Folders_T.Row_Count(), 3u);
  EXPECT_EQ(l->Folders_T.Text(l->fo.Folder_Name, 0), "X");
  EXPECT_EQ(l->Folders_T.Text(l->fo.Folder_Name, 1), "Z");
  EXPECT_EQ(l->Folders_T.Text(l->fo.Folder_Name, 2), "Y");
}

TEST_F(Check_Test, A_Listing_That_Cannot_Be_Read_Is_Named_With_Why) {
  Corrupt(db + "files_2.dat", 21, std::string("\x00\x7f", 2));
  const std::string why = "disk 2 \"D1\": files_2.dat @ 0x15: the data is incorrect";
  // Both commands need the listing of disk 2, and both must give the disk's id, its name and the
  // place of the damage.
  for (const std::string& command : {std::string(" ls 2"), " locate 2 /a1.txt " + Quote(disks.path() + "/disk1")}) {
    SCOPED_TRACE(command);
    const auto r = Cli(Db() + command);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  }
  // Listing files that are not there at all: the disk has no contents left.
  std::filesystem::remove(db + "files_2.dat");
  std::filesystem::remove(db + "folders_2.dat");
  // With both files gone there is no offset to report, so ls gives a different message, matched
  // here letter for letter.
  const auto gone = Cli(Db() + " ls 2");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.err.find("Disk no exists anymore!"), std::string::npos) << gone.err;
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
    // --yes is given so that a refusal cannot come from an unanswered question; the message must
    // speak of damage.
    const auto r = Cli("--yes " + Db() + write);
    EXPECT_EQ(r.status, 1) << write;
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  }
  // rm 1 would have changed cd.dat, so equal bytes show that the refusal came before any write to
  // it. Nor may the refused commands set group.dat aside under another name.
  EXPECT_EQ(Read_All(db + "cd.dat"), before);
  EXPECT_FALSE(std::filesystem::exists(db + "group.dat.unreadable"));
}

// Needs no scanned disks, so it runs without the fixture. Status 2 stands for arguments that are
// refused, before a catalogue is made.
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
  // The folder refused above is accepted with the same command once --yes is given, and the file
  // already in it must survive.
  EXPECT_EQ(testing::Run_Cli(home.path(), "--yes --db " + Quote(other.path()) + " groups").status, 0);
  EXPECT_TRUE(std::filesystem::exists(other.File("v.dat")));
  EXPECT_EQ(Read_All(other.File("holiday.jpg")), "not a catalogue");
}

}  // namespace
}  // namespace tessary
