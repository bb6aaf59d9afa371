// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/archive_contents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "archive_fixtures.h"
#include "core/scanning/zip_file.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using testing::Scripted_Prompter;
using testing::Temp_Dir;
using testing::Write_All;
namespace arc = testing::archives;

// Lists ZIP and RAR archives built in memory and checks which rows and messages come out.
// Recorded_Rows takes the place of the catalogue: it hands out a folder id for the archive,
// collects the files that carry this id, and fills in the folder's totals when they are reported.
// Archive_Test writes the bytes to a temporary folder and passes them through List_Archive, with a
// scripted prompter that records whatever the user would be shown. Rows and prompts pile up over
// several calls, so tests that list more than once clear them in between. The reader of ZIP
// entries and the listing of RAR volumes are also tested directly, without rows.
struct Recorded_Rows : Virtual_Row_Sink {
  struct Folder {
    std::int32_t id, parent;
    std::string name;
    Stamp date;
    // The -1 here and in files means that no totals were reported, which keeps that case apart
    // from an archive with totals of 0.
    std::int64_t size = -1;
    std::int32_t files = -1;
  };
  struct File {
    std::int32_t folder;
    std::string name;
    std::uint32_t attributes;
    std::int64_t size;
    Stamp date;
  };
  std::int32_t Add_Virtual_Folder(std::int32_t parent, const std::string& name,
                                  Stamp date) override {
    // Size and file count are left out, so they keep their -1 until the totals arrive.
    folders.push_back({next_id, parent, name, date});
    return next_id++;
  }
  void Add_Virtual_File(std::int32_t folder, const std::string& name, std::uint32_t attributes,
                        std::int64_t size, Stamp date) override {
    files.push_back({folder, name, attributes, size, date});
  }
  void Set_Virtual_Folder_Totals(std::int32_t folder, std::int64_t size,
                                 std::int32_t count) override {
    // The folder is found by its id; an id that was never handed out changes nothing.
    for (Folder& f : folders)
      if (f.id == folder) {
        f.size = size;
        f.files = count;
      }
  }
  // Gives the names in the order the rows arrived, so comparing them checks the order as well.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const File& f : files) out.push_back(f.name);
    return out;
  }
  std::vector<Folder> folders;
  std::vector<File> files;
  // Starts away from 0 and from the parent id 5 used by List, so an index or a parent passed by
  // mistake does not look like a folder id.
  std::int32_t next_id = 41;
};

class Archive_Test : public ::testing::Test {
 protected:
  // The name decides the kind of archive, so it needs a known extension. The date 777 and the
  // parent 5 are fixed values that the tests look for in the folder row.
  List_Archive_Result List(const std::string& name, const std::string& bytes) {
    Write_All(temp_.File(name), bytes);
    auto kind = Archive_Kind_Of(name);
    EXPECT_TRUE(kind);
    return List_Archive(temp_.path() + "/", name, *kind, 777, 5, rows_, prompter_);
  }
  Temp_Dir temp_;
  Recorded_Rows rows_;
  Scripted_Prompter prompter_;
};

// Two files of 5 and 1000 bytes and one folder entry. The totals expected below, 1005 bytes in 2
// files, follow from this, so a change here changes them too.
const std::vector<arc::Member> kMembers = {
    {"a.txt", "hello"}, {"sub/", ""}, {"sub/b.txt", std::string(1000, 'b')}};

TEST_F(Archive_Test, ZipEntriesBecomeVirtualFiles) {
  auto r = List("Data.ZIP", arc::Zip_File(kMembers));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(rows_.folders.size(), 1u);
  const auto& folder = rows_.folders[0];
  EXPECT_EQ(folder.parent, 5);
  EXPECT_EQ(folder.name, "Data.ZIP");
  EXPECT_EQ(folder.date, 777);
  EXPECT_EQ(folder.size, 1005);
  EXPECT_EQ(folder.files, 2);
  // The folder entry sub/ gives no row, and sub/b.txt appears under its last part only.
  EXPECT_EQ(rows_.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  for (const auto& f : rows_.files) {
    EXPECT_EQ(f.folder, folder.id);
    EXPECT_EQ(f.attributes, 32u);
    // ZIP keeps times in steps of two seconds, so an even second such as 08 comes back exactly.
    EXPECT_EQ(Format_Stamp_Iso(f.date), "2024-03-15 10:30:08");
  }
  EXPECT_EQ(rows_.files[1].size, 1000);
}

TEST_F(Archive_Test, ZipVariantsListTrueSizes) {
  struct Case {
    const char* what;
    // The options are, in order, data descriptors, zip64 and bytes put in front of the archive.
    arc::Zip_Options options;
  } cases[] = {
      {"data descriptors", {true, false, ""}},
      {"zip64", {false, true, ""}},
      {"zip64 with data descriptors", {true, true, ""}},
      {"self-extractor prefix", {false, false, std::string(3000, 'M')}},
  };
  for (const Case& c : cases) {
    TZipFile zip;
    std::string bytes = arc::Zip_File(kMembers, c.options);
    zip.Read(
        [&](std::uint64_t at, void* buffer, std::size_t n) {
          // At or past the end nothing is read, and a read that crosses the end is cut short: with
          // 100 bytes, asking for 20 at 90 gives 10.
          std::size_t take = at >= bytes.size() ? 0 : std::min<std::size_t>(n, bytes.size() - at);
          std::memcpy(buffer, bytes.data() + at, take);
          return take;
        },
        bytes.size());
    // Shows that the entries came from the central directory. A walk over the local headers could
    // give the same names and hide a directory that was not found, for example behind the 3000
    // bytes of prefix.
    EXPECT_TRUE(zip.From_Central_Directory()) << c.what;
    // The reader counts the folder entry too, so there are three entries here where the rows have
    // two. The test stops on another count, because entries are then taken by index.
    ASSERT_EQ(zip.Count(), 3u) << c.what;
    EXPECT_EQ(zip.Entry(0).uncompressed_size, 5u) << c.what;
    EXPECT_EQ(zip.Entry(2).name, "sub/b.txt") << c.what;
    EXPECT_EQ(zip.Entry(2).uncompressed_size, 1000u) << c.what;
    EXPECT_TRUE(zip.Entry(1).Is_Folder());
  }
}

TEST_F(Archive_Test, TruncatedZipKeepsTheEntriesRead) {
  // Cut inside the third member's data: no central directory, the local
  // headers give the entries up to the cut.
  for (bool descriptor : {false, true}) {
    std::string zip = arc::Zip_File(kMembers, {descriptor, false, ""});
    // The first run of b's is the data of sub/b.txt. Ten of its 1000 bytes stay, so its header is
    // whole but its data is not.
    std::string cut = zip.substr(0, zip.find("bbbb") + 10);
    rows_ = {};
    auto r = List("cut.zip", cut);
    ASSERT_TRUE(r.ok);
    // The last file is listed although its data is cut, since its name stands in the header before
    // the data.
    EXPECT_EQ(rows_.Names(), (std::vector<std::string>{"a.txt", "b.txt"})) << descriptor;
    // With a descriptor the first member's size comes from the descriptor.
    EXPECT_EQ(rows_.files[0].size, 5) << descriptor;
  }
}

TEST_F(Archive_Test, BrokenOrForeignZipFiles) {
  // Not a ZIP file at all: a virtual folder without entries.
  auto r = List("data.zip", std::string(10000, 'x'));
  // Foreign bytes under a .zip name are no failure, unlike a file that cannot be opened: the
  // folder row is made, with totals of 0.
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(rows_.folders.at(0).files, 0);
  EXPECT_EQ(rows_.folders.at(0).size, 0);
  // An empty but valid archive.
  rows_ = {};
  r = List("empty.zip", arc::Zip_File({}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(rows_.folders.at(0).files, 0);
  // A local header with a name longer than 256 bytes ends the walk.
  rows_ = {};
  std::string zip = arc::Zip_File({{"ok.txt", "1"}, {std::string(300, 'n'), "2"}});
  // Cut at the first central directory record, which leaves only local headers to read. The walk
  // takes ok.txt and stops at the name of 300 bytes.
  r = List("long.zip", zip.substr(0, zip.find("PK\x01\x02")));
  EXPECT_EQ(rows_.Names(), std::vector<std::string>{"ok.txt"});
  // A file that cannot be opened: failure and no rows.
  rows_ = {};
  // Called directly, because List would write the file first.
  r = List_Archive(temp_.path(), "missing.zip", Archive_Kind::Zip, 0, 0, rows_, prompter_);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(rows_.folders.empty());
}

TEST_F(Archive_Test, RarListsFilesButNotFolders) {
  auto r = List("pack.rar", arc::Rar4_File(kMembers));
  ASSERT_TRUE(r.ok) << (prompter_.records.empty() ? "" : prompter_.records[0].prompt.text);
  // Same rows as for the ZIP with these members: the folder entry is left out and the path is cut
  // to the last part.
  EXPECT_EQ(rows_.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(rows_.folders.at(0).size, 1005);
  EXPECT_EQ(rows_.folders.at(0).files, 2);
  EXPECT_EQ(rows_.files.at(0).attributes, 32u);
  EXPECT_EQ(Format_Stamp_Iso(rows_.files.at(0).date), "2024-03-15 10:30:08");
  EXPECT_TRUE(prompter_.records.empty());
}

TEST_F(Archive_Test, RarErrorsAreShown) {
  auto r = List("fake.rar", std::string(5000, 'z'));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(rows_.folders.empty());
  ASSERT_EQ(prompter_.records.size(), 1u);
  // List passes the folder with a slash at its end, the next call passes it without one. Both
  // messages must show exactly one slash before the file name.
  EXPECT_EQ(prompter_.records[0].prompt.text, temp_.path() + "/fake.rar is not RAR archive");

  prompter_.records.clear();
  r = List_Archive(temp_.path(), "gone.rar", Archive_Kind::Rar, 0, 0, rows_, prompter_);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(prompter_.records.size(), 1u);
  EXPECT_EQ(prompter_.records[0].prompt.text, "Cannot open " + temp_.path() + "/gone.rar");

  // A header cut short after the first entry: the entries read are kept and
  // the broken header is reported.
  prompter_.records.clear();
  rows_ = {};
  std::string rar = arc::Rar4_File(kMembers);
  // The 1020 bytes taken off the end cover the 1000 data bytes of sub/b.txt and reach into its
  // header, while a.txt stays whole.
  r = List("cut.rar", rar.substr(0, rar.size() - 1020));
  // One entry was read, so the listing counts as done even though the prompter was told about the
  // broken header.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(rows_.Names(), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(prompter_.records.empty());
}

// A zip64 file of Zip_File whose central directory claims `size` bytes as
// the uncompressed size of every member.
std::string Claim_Sizes(std::string zip, std::uint64_t size) {
  const std::string signature("PK\x01\x02", 4);
  // Goes from one directory record to the next; the step of 4 moves past the signature just found,
  // which would otherwise be found again without end.
  for (std::size_t at = zip.find(signature); at != std::string::npos;
       at = zip.find(signature, at + 4)) {
    std::uint16_t name_length = 0;
    // The name length stands 28 bytes into the record and the name itself starts at 46. For the
    // name "a" the size is therefore written at 46 + 1 + 4 = 51 bytes from the signature. The copy
    // goes through memcpy because these fields are not aligned.
    std::memcpy(&name_length, zip.data() + at + 28, 2);
    // The zip64 extra field follows the name: id, length, then the size.
    std::memcpy(zip.data() + at + 46 + name_length + 4, &size, 8);
  }
  // The archive came in by value, so the caller's bytes are unchanged.
  return zip;
}

TEST_F(Archive_Test, EntriesWithoutUsableNamesOrSizesAreLeftOutAndSaid) {
  const std::string path = temp_.File("odd.zip");
  auto r = List("odd.zip", arc::Zip_File({{"ok.txt", "1"},
                                          {"../up.txt", "2"},
                                          {"a/../b.txt", "3"},
                                          {"a/./c.txt", "4"},
                                          {".", "5"},
                                          {"sub/", ""}}));
  ASSERT_TRUE(r.ok);
  // A single dot inside a path does no harm, so a/./c.txt is kept. Any part made of two dots rules
  // an entry out, even where the last name looks usable, as in a/../b.txt.
  EXPECT_EQ(rows_.Names(), (std::vector<std::string>{"ok.txt", "c.txt"}));
  EXPECT_EQ(rows_.folders.at(0).files, 2);
  std::vector<std::string> said;
  for (const auto& w : r.warnings) said.push_back(w.path + ": " + w.reason);
  // The folder entry sub/ is left out without a warning, because it is no file that got lost.
  EXPECT_EQ(said, (std::vector<std::string>{
                      path + ": entry \"../up.txt\" left out: it has no usable name",
                      path + ": entry \"a/../b.txt\" left out: it has no usable name",
                      path + ": entry \".\" left out: it has no usable name",
                  }));

  // Sizes: up to 2^62 is taken; more is left out; sums that pass 2^63 - 1
  // are held at the largest value, and said.
  struct Case {
    // Two members of 2^62 bytes add up to 2^63, one more than the largest signed 64-bit value, so
    // the total is held while both files stay listed. With one byte more per member neither is
    // listed, and the total is 0.
    std::uint64_t claimed;
    std::int32_t files;
    std::int64_t total;
    std::string warning;
  } cases[] = {
      {kMax_Entry_Size, 2, std::numeric_limits<std::int64_t>::max(),
       ": the archive's totals are too large to store; they are held at the largest value"},
      {kMax_Entry_Size + 1, 0, 0,
       ": entry \"a\" left out: its size 4611686018427387905 does not fit"},
      {~std::uint64_t{0}, 0, 0,
       ": entry \"a\" left out: its size 18446744073709551615 does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.claimed);
    rows_ = {};
    r = List("huge.zip",
             Claim_Sizes(arc::Zip_File({{"a", "1"}, {"b", "2"}}, {false, true, ""}), c.claimed));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(rows_.folders.at(0).files, c.files);
    EXPECT_EQ(rows_.folders.at(0).size, c.total);
    ASSERT_FALSE(r.warnings.empty());
    // Only the first warning is compared; where both members are refused, it is the one about "a".
    EXPECT_EQ(r.warnings[0].path + ": " + r.warnings[0].reason, temp_.File("huge.zip") + c.warning);
  }
}

TEST_F(Archive_Test, AnArchiveThatCannotBeOpenedIsSaid) {
  // Both kinds must report a missing file in the same words, with the full path and the system's
  // reason.
  for (const char* name : {"missing.zip", "missing.rar"}) {
    rows_ = {};
    auto kind = Archive_Kind_Of(name);
    auto r = List_Archive(temp_.path(), name, *kind, 0, 0, rows_, prompter_);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.warnings.size(), 1u) << name;
    EXPECT_EQ(r.warnings[0].path, temp_.File(name));
    EXPECT_EQ(r.warnings[0].reason, "cannot open the archive: No such file or directory");
  }
}

TEST(Archive_Names, EntryNamesAndDosTimes) {
  struct Case {
    const char* path;
    bool unusable;
  } cases[] = {
      {"a.txt", false}, {"dir/a.txt", false}, {"./a.txt", false}, {"a/./b", false}, {"..a", false},
      {"", true},       {".", true},          {"..", true},       {"dir/", true},   {"../a", true},
      {"a/../b", true}, {"a\\..\\b", true},   {"a/..", true},     {"c:..", true},
  };
  // A path is unusable if a part is two dots or if nothing but an empty name or a dot is left at
  // its end. Slash, backslash and colon all separate parts, so c:.. is refused, while ..a is an
  // ordinary name.
  for (const Case& c : cases) EXPECT_EQ(Is_Unusable_Entry_Path(c.path), c.unusable) << c.path;
  EXPECT_EQ(Entry_Name("dir/sub\\x.txt"), "x.txt");
  EXPECT_EQ(Entry_Name("c:x.txt"), "x.txt");
  EXPECT_EQ(Entry_Name("dir/"), "");
  // Zero is no valid DOS date, as month and day start at 1, so the first day of 1980 is used.
  EXPECT_EQ(Format_Stamp_Iso(Stamp_From_Dos(0, 0)), "1980-01-01 00:00:00");
  // The year is counted from 1980 in the upper bits: 44 gives 2024, with month 2 and day 30. A day
  // the month does not have falls back in the same way as zero.
  EXPECT_EQ(Format_Stamp_Iso(Stamp_From_Dos((44 << 9) | (2 << 5) | 30, 0)),
            "1980-01-01 00:00:00");  // 30 February
  // Only the last extension counts, and its case does not matter.
  EXPECT_FALSE(Archive_Kind_Of("a.zip.txt"));
  EXPECT_EQ(Archive_Kind_Of("A.RAR"), Archive_Kind::Rar);
}

}  // namespace
}  // namespace tessary::scanning

namespace tessary::scanning {
namespace {

// Writes the second volume when it is asked for, as a user would insert the
// disk holding it.
struct Volume_Prompter : Scripted_Prompter {
  // Where the next volume is to appear and what it holds; both must be set before the listing
  // starts.
  std::string path, bytes;
  std::optional<std::string> Ask_Text(const Prompt& prompt, const std::string& initial) override {
    auto answer = Scripted_Prompter::Ask_Text(prompt, initial);
    // An empty answer stands for pressing Enter and makes the file appear before the caller looks
    // for it again. With Q, or with no answer at all, it stays missing.
    if (answer && *answer != "Q") Write_All(path, bytes);
    return answer;
  }
};

TEST(Rar_Volumes, NextVolumeIsAskedForAndQStops) {
  Temp_Dir temp;
  arc::Member split_a{"big.bin", std::string(300, 'x')};
  arc::Member split_b{"big.bin", std::string(200, 'y')};
  // big.bin is split over the volumes: its first part is marked as going on in the next volume,
  // its second part as continued from the one before.
  std::string first = arc::Rar4_Volume({{{"a.txt", "hello"}}, {split_a, false, true}}, true, true);
  std::string second = arc::Rar4_Volume({{split_b, true, false}, {{"c.txt", "cc"}}}, false, false);
  Write_All(temp.File("set.part1.rar"), first);

  for (bool insert : {false, true}) {
    Volume_Prompter prompter;
    prompter.path = temp.File("set.part2.rar");
    prompter.bytes = second;
    prompter.text_answers.push_back(insert ? std::optional<std::string>("") : "Q");
    // The volume must be missing at the start of each round, or nothing would be asked. In the
    // first round there is no file yet, and the failed removal does not matter.
    std::remove(prompter.path.c_str());
    Archive_Listing listing =
        List_Archive_Entries(temp.File("set.part1.rar"), Archive_Kind::Rar, prompter);
    ASSERT_EQ(prompter.records.size(), 1u);
    EXPECT_EQ(prompter.records[0].prompt.text,
              "Insert disk with set.part2.rar and press 'Enter' or enter 'Q' to exit ");
    std::vector<std::string> names;
    for (const auto& e : listing.entries) names.push_back(e.path);
    if (insert) {
      // Both volumes hold a part of big.bin, but it is listed once.
      EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "big.bin", "c.txt"}));
    } else {
      // Stopping keeps what the first volume gave, including the file whose rest was never read.
      EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "big.bin"}));
    }
  }
  // With every volume present nothing is asked.
  Scripted_Prompter quiet;
  // Relies on the round with the inserted disk being the last one, since that leaves the second
  // volume in the folder.
  Archive_Listing listing =
      List_Archive_Entries(temp.File("set.part1.rar"), Archive_Kind::Rar, quiet);
  EXPECT_EQ(listing.entries.size(), 3u);
  EXPECT_TRUE(quiet.records.empty());
}

}  // namespace
}  // namespace tessary::scanning
