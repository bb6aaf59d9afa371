// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli index status|rebuild and search with and without the disks'
// name indexes, run as the real binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cli_runner.h"
#include "support/test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

class Cli_Index_Test : public ::testing::Test {
 protected:
  Cli_Index_Test() {
    std::filesystem::create_directories(disk.File("Fotos/Ёлка"));
    for (const char* name : {"Ёлка-01.jpg", "ёлка-02.JPG", "holiday.jpg", "Notes.txt", "a?b.txt",
                             "TıTLE.doc"}) {
      Write_All(disk.File(std::string("Fotos/Ёлка/") + name), "x");
    }
    Write_All(disk.File("readme.txt"), "y");
  }
  testing::Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(home.path() + "/db") + " " + args);
  }
  std::string Index_File() const { return home.path() + "/db/ni_1.idx"; }

  Temp_Dir home;
  Temp_Dir disk;
};

TEST_F(Cli_Index_Test, AddWritesTheIndexAndSearchFindsTheSameWithAndWithoutIt) {
  ASSERT_EQ(Cli("--yes add --name Photos " + Quote(disk.path())).status, 0);
  EXPECT_TRUE(std::filesystem::exists(Index_File()));
  EXPECT_EQ(Cli("index status").out, "1\tPhotos\tcurrent\n");
  // The add encodes the index while its change commits; a rebuild from the
  // committed listing gives the same bytes.
  const std::string written = Read_All(Index_File());
  ASSERT_EQ(Cli("index rebuild --force").status, 0);
  EXPECT_EQ(Read_All(Index_File()), written);

  for (const char* masks : {"ЁЛКА", "*.jpg", "title", "a?b", "\"notes.TXT\"", "lka-0", "ab"}) {
    for (const char* kind : {"", "--folders "}) {
      const auto indexed = Cli(std::string("search ") + kind + Quote(masks));
      const auto scanned = Cli(std::string("search --no-index ") + kind + Quote(masks));
      EXPECT_EQ(indexed.status, 0) << indexed.err;
      EXPECT_EQ(indexed.out, scanned.out) << kind << masks;
    }
  }
  // Folder names are in the index: the folder "Ёлка" is found through it.
  EXPECT_NE(Cli("search --folders ЁЛК").out.find("Ёлка"), std::string::npos);
  EXPECT_EQ(Cli("search ЁЛКА").out.find("holiday"), std::string::npos);
  EXPECT_NE(Cli("search ЁЛКА").out.find("ёлка-02.JPG"), std::string::npos);
  const auto query = Cli("search --query " + Quote("+ёлка -02"));
  EXPECT_EQ(query.out, Cli("search --no-index --query " + Quote("+ёлка -02")).out);
  EXPECT_NE(query.out.find("Ёлка-01.jpg"), std::string::npos);
}

TEST_F(Cli_Index_Test, StatusAndRebuild) {
  ASSERT_EQ(Cli("--yes add --name Photos " + Quote(disk.path())).status, 0);
  const std::string good = Read_All(Index_File());
  std::string bad = good;
  bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 1);
  Write_All(Index_File(), bad);
  EXPECT_EQ(Cli("index status").out, "1\tPhotos\tdamaged\n");
  // A damaged index is not used: the search reads the listing.
  EXPECT_NE(Cli("search holiday").out.find("holiday.jpg"), std::string::npos);

  const auto rebuilt = Cli("index rebuild");
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_EQ(rebuilt.out, "1\tPhotos\tbuilt\n");
  EXPECT_EQ(Cli("index status 1").out, "1\tPhotos\tcurrent\n");
  // Nothing to do, unless forced.
  EXPECT_EQ(Cli("index rebuild").out, "");
  EXPECT_EQ(Cli("index rebuild --force 1").out, "1\tPhotos\tbuilt\n");

  std::filesystem::remove(Index_File());
  EXPECT_EQ(Cli("index status").out, "1\tPhotos\tmissing\n");

  EXPECT_EQ(Cli("index").status, 2);
  EXPECT_EQ(Cli("index status --force").status, 2);
  EXPECT_EQ(Cli("index status 9").status, 1);

  // Deleting the disk deletes its index.
  ASSERT_EQ(Cli("index rebuild").status, 0);
  ASSERT_EQ(Cli("--yes rm 1").status, 0);
  EXPECT_FALSE(std::filesystem::exists(Index_File()));
}

// The name summary: built by index rebuild, out of date after any change,
// and built again by a search over a catalogue of many disks once the
// results are out; searches find the same with it, without it and with the
// scan.
TEST_F(Cli_Index_Test, TheNameSummaryIsKeptByRebuildAndBySearches) {
  ASSERT_EQ(Cli("--yes add --name Photos " + Quote(disk.path())).status, 0);
  const std::string summary = home.path() + "/db/ni_all.idx";
  EXPECT_NE(Cli("index status").err.find("name summary: missing"), std::string::npos);
  ASSERT_EQ(Cli("index rebuild").status, 0);
  EXPECT_NE(Cli("index status").err.find("name summary: current"), std::string::npos);

  // Another disk: out of date, and a search over few disks leaves it so.
  Temp_Dir other;
  Write_All(other.File("zebra-stripes.txt"), "z");
  ASSERT_EQ(Cli("--yes add --name Zoo " + Quote(other.path())).status, 0);
  EXPECT_NE(Cli("index status").err.find("name summary: out of date"), std::string::npos);
  EXPECT_NE(Cli("search zebra").out.find("zebra-stripes.txt"), std::string::npos);
  EXPECT_NE(Cli("index status").err.find("name summary: out of date"), std::string::npos);

  // Over many disks the search builds it after its results.
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(Cli("--yes add --new --name Copy" + std::to_string(i) + " " + Quote(disk.path())).status, 0);
  const auto first = Cli("search zebra");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("zebra-stripes.txt"), std::string::npos);
  EXPECT_NE(Cli("index status").err.find("name summary: current"), std::string::npos);
  for (const char* masks : {"zebra", "ЁЛКА", "*.jpg", "title", "qqqzzz", "\"notes.TXT\""}) {
    const auto indexed = Cli(std::string("search ") + Quote(masks));
    EXPECT_EQ(indexed.status, 0) << indexed.err;
    EXPECT_EQ(indexed.out, Cli(std::string("search --no-index ") + Quote(masks)).out) << masks;
  }
  EXPECT_TRUE(std::filesystem::exists(summary));
}

TEST_F(Cli_Index_Test, ExchangeLeavesTheIndexOutAndTheImportBuildsOne) {
  ASSERT_EQ(Cli("--yes add --name Photos " + Quote(disk.path())).status, 0);
  Temp_Dir folder;
  ASSERT_EQ(Cli("--yes exchange export " + Quote(folder.path()) + " 1").status, 0);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_NE(entry.path().filename().string().rfind("ni_", 0), 0u) << entry.path();
  const auto other = "--db " + Quote(home.path() + "/other") + " ";
  ASSERT_EQ(testing::Run_Cli(home.path(), other + "--yes exchange import " + Quote(folder.path()))
                .status,
            0);
  EXPECT_EQ(testing::Run_Cli(home.path(), other + "index status").out, "1\tPhotos\tcurrent\n");
}

}  // namespace
}  // namespace tessary
