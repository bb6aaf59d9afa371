// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/catalogue/commit_journal.h"
#include "core/platform/file_crc32.h"
#include "memory_file_system.h"

namespace tessary::catalogue::journal {
namespace {

// Tests the commit journal, which lets a change to several catalogue files be finished after an
// interruption. New contents are staged as "<name>.new", and commit.jrn lists what to replace or
// delete. The tests build such folders in memory, run Recover on them and compare the files left.
// With a journal the change is finished, unless a staged file does not match; without one the
// staged files are dropped. The predicate passed to Recover says which names belong to the
// catalogue, and this one accepts them all.
const auto kAll = [](std::string_view) { return true; };

Entry Replace(const std::string& name, const std::string& data) {
  // The entry carries only the size and checksum of the data, which is what a staged file is
  // compared with.
  return {Entry::Kind::Replace, name, static_cast<std::int64_t>(data.size()), platform::Crc32(data)};
}

TEST(Commit_Journal, Round_Trips_And_Refuses_What_Is_Not_Whole_Or_Names_Another_Folder) {
  const std::vector<Entry> entries = {Replace("cd.dat", "new cd"), {Entry::Kind::Delete, "files_3.dat", 0, 0}};
  const std::string bytes = Encode(entries);
  std::vector<Entry> back;
  std::string error;
  ASSERT_TRUE(Decode(bytes, back, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "cd.dat");
  EXPECT_EQ(back[1].kind, Entry::Kind::Delete);

  // Every cut and every flipped byte is refused.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(Decode(bytes.substr(0, n), back, error)) << n;
    std::string flipped = bytes;
    // Flipping one bit makes the byte differ whatever its value was, so no round of the loop tests
    // an unchanged journal.
    flipped[n] ^= 0x20;
    EXPECT_FALSE(Decode(flipped, back, error)) << n;
  }
  // These journals are encoded whole, so only the name itself can be the reason for refusal. An
  // entry must name a file directly in the catalogue's folder.
  for (const char* name : {"../cd.dat", "/etc/passwd", "..", ".", ""}) {
    EXPECT_FALSE(Decode(Encode({{Entry::Kind::Delete, name, 0, 0}}), back, error)) << name;
  }
}

TEST(Commit_Journal, Replay_Finishes_A_Change_And_Is_Safe_To_Repeat) {
  testing::Memory_File_System fs;
  fs.Put("/db/cd.dat", "old cd");
  fs.Put("/db/group.dat", "old groups");
  fs.Put("/db/files_3.dat", "listing");
  fs.Put("/db/cd.dat.new", "new cd");
  // group.dat.new was renamed before the interruption.
  fs.Put("/db/group.dat", "new groups");
  // group.dat is listed although its staged file is gone: replay has to accept a target that
  // already holds the committed data.
  fs.Put("/db/commit.jrn", Encode({Replace("cd.dat", "new cd"), Replace("group.dat", "new groups"),
                                    {Entry::Kind::Delete, "files_3.dat", 0, 0}}));
  fs.Put("/db/unrelated.new", "a user's file");

  // Reading only: nothing changes, but the committed files are named.
  Recovery r = Recover(fs, "/db/", false, kAll);
  EXPECT_TRUE(r.error.empty()) << r.error;
  // group.dat is not listed, because it already holds its new contents under its own name.
  EXPECT_EQ(r.read_instead, (std::vector<std::pair<std::string, std::string>>{{"cd.dat", "cd.dat.new"}}));
  EXPECT_EQ(r.read_as_deleted, std::vector<std::string>{"files_3.dat"});
  EXPECT_TRUE(fs.Exists("/db/commit.jrn"));

  // The predicate is asked about the name without ".new", hence "unrelated" here.
  r = Recover(fs, "/db/", true, [](std::string_view n) { return n != "unrelated"; });
  EXPECT_TRUE(r.replayed);
  EXPECT_EQ(fs.files.at("/db/cd.dat"), "new cd");
  EXPECT_EQ(fs.files.at("/db/group.dat"), "new groups");
  EXPECT_FALSE(fs.Exists("/db/files_3.dat"));
  EXPECT_FALSE(fs.Exists("/db/commit.jrn"));
  EXPECT_FALSE(fs.Exists("/db/cd.dat.new"));
  EXPECT_TRUE(fs.Exists("/db/unrelated.new"));  // not a file of the catalogue
  // The finished replay removed the journal, so a second run finds nothing to do.
  r = Recover(fs, "/db/", true, kAll);
  EXPECT_FALSE(r.journal_found);
}

TEST(Commit_Journal, A_Staged_File_That_Does_Not_Match_Stops_The_Replay) {
  testing::Memory_File_System fs;
  fs.Put("/db/cd.dat", "old cd");
  fs.Put("/db/cd.dat.new", "new cd, but damaged");
  // The journal describes the 6 bytes of "new cd", while the staged file holds 19 others.
  fs.Put("/db/commit.jrn", Encode({Replace("cd.dat", "new cd")}));
  const Recovery r = Recover(fs, "/db/", true, kAll);
  EXPECT_NE(r.error.find("cd.dat.new does not hold what was committed"), std::string::npos) << r.error;
  // The old file and the journal both stay, so nothing is lost by the refusal.
  EXPECT_EQ(fs.files.at("/db/cd.dat"), "old cd");
  EXPECT_TRUE(fs.Exists("/db/commit.jrn"));
}

TEST(Commit_Journal, Leftovers_Of_An_Uncommitted_Change_Are_Removed) {
  testing::Memory_File_System fs;
  fs.Put("/db/cd.dat", "cd");
  // There is no commit.jrn in this folder, so the staged file counts as never committed and is
  // removed, not renamed into place.
  fs.Put("/db/files_9.dat.new", "staged");
  fs.Put("/db/cd.dat.0123456789abcdef.tmp", "half");
  fs.Put("/db/notes.txt.0123456789abcdef.tmp", "not ours");
  const Recovery r = Recover(fs, "/db/", true, [](std::string_view n) { return n != "notes.txt"; });
  EXPECT_EQ(fs.Names_In("/db"), (std::vector<std::string>{"cd.dat", "notes.txt.0123456789abcdef.tmp"}));
  // One note for each file removed; the kept notes.txt leftover adds none.
  EXPECT_EQ(r.notes.size(), 2u);
}

}  // namespace
}  // namespace tessary::catalogue::journal
