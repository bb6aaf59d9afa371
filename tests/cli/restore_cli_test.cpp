// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli backup and restore against what a catalogue or an archive may
// carry: damage check finds (refused, or with --damaged carried and said),
// files no catalogue holds, a cover stored under a name an archive cannot
// hold, and the leftovers of a killed write that check would report for ever.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "core/base/coding.h"
#include "core/catalogue/dm.h"
#include "core/platform/clock.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

struct Entry {
  std::string name;
  std::string bytes;
};

// The container of an archive, taken apart and put together again with zlib
// alone.
std::vector<Entry> Unpack(const std::string& tsa) {
  std::string c(64 << 20, '\0');
  uLongf size = c.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(c.data()), &size,
                       reinterpret_cast<const Bytef*>(tsa.data()), static_cast<uLong>(tsa.size())),
            Z_OK);
  c.resize(size);
  std::int32_t n = 0;
  std::memcpy(&n, c.data() + 36, 4);
  std::vector<Entry> out;
  std::size_t at = 40 + static_cast<std::size_t>(n) * 28;
  for (std::int32_t i = 0; i < n; ++i) {
    const char* e = c.data() + 40 + i * 28;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, e + 24, 4);
    out.push_back({std::string(e + 1, static_cast<unsigned char>(e[0])), c.substr(at, bytes)});
    at += bytes;
  }
  return out;
}

std::string Pack(const std::vector<Entry>& entries) {
  std::string c(1, '\x23');
  c += "TSA This file is a tessary archive.";
  c.resize(36, '\0');
  Put_I32(c, static_cast<std::int32_t>(entries.size()));
  for (const Entry& e : entries) {
    std::string entry(1, static_cast<char>(e.name.size()));
    entry += e.name;
    entry.resize(24, '\0');
    Put_U32(entry, static_cast<std::uint32_t>(e.bytes.size()));
    c += entry;
  }
  for (const Entry& e : entries) c += e.bytes;
  uLongf size = compressBound(static_cast<uLong>(c.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(c.data()), static_cast<uLong>(c.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

class Cli_Restore_Test : public ::testing::Test {
 protected:
  Cli_Restore_Test() {
    db = home.path() + "/db";
    for (const char* d : {"One", "Two"}) {
      std::filesystem::create_directories(disks.File(d) + "/docs");
      Write_All(disks.File(d) + "/docs/readme.txt", std::string("the disk ") + d);
    }
  }

  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }
  void Add(const std::string& name) {
    const auto r = Cli("--yes add --name " + name + " " + Quote(disks.File(name)));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Every file of the home folder but the catalogue's and the archives.
  std::vector<std::string> Strays() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path())) {
      const std::string p = e.path().string();
      if (e.is_regular_file() && p.rfind(db + "/", 0) != 0 && !p.ends_with(".tsa") &&
          !p.ends_with("/cli-out.txt") && !p.ends_with("/cli-err.txt") &&
          p.find("/.local/") == std::string::npos && p.find("/.config/") == std::string::npos) {
        out.push_back(p);
      }
    }
    return out;
  }

  Temp_Dir home;
  Temp_Dir disks;
  std::string db;
};

TEST_F(Cli_Restore_Test, ArchivesThatAreDamagedOrCarryStrayFilesAreRefusedAndTheCatalogueKept) {
  Add("One");
  Add("Two");
  const std::string good = home.path() + "/good.tsa";
  ASSERT_EQ(Cli("backup " + Quote(good)).status, 0);
  const std::string disks_before = Cli("disks").out;

  // A file no catalogue holds: refused before it is unpacked, the archive named.
  auto entries = Unpack(testing::Read_All(good));
  entries.push_back({"bomb.dat", std::string(4 << 20, '\0')});
  const std::string bomb = home.path() + "/bomb.tsa";
  Write_All(bomb, Pack(entries));
  auto r = Cli("--yes restore " + Quote(bomb));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File \"" + bomb + "\" is not Tessary archive"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bomb.dat"), std::string::npos) << r.err;
  EXPECT_EQ(Cli("disks").out, disks_before);
  EXPECT_EQ(Strays(), std::vector<std::string>{});

  // A cut disk table inside a well-framed archive.
  entries = Unpack(testing::Read_All(good));
  for (Entry& e : entries) {
    if (e.name == "cd.dat") e.bytes.resize(e.bytes.size() / 2);
  }
  const std::string cut = home.path() + "/cut.tsa";
  Write_All(cut, Pack(entries));
  r = Cli("--yes restore " + Quote(cut));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cd.dat"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("restore it as it is with --damaged"), std::string::npos) << r.err;
  EXPECT_EQ(Cli("disks").out, disks_before);
  EXPECT_EQ(Cli("check").status, 0);
  EXPECT_EQ(Strays(), std::vector<std::string>{});

  // Asked for by name, it is restored, and said what it carries.
  r = Cli("--yes restore --damaged " + Quote(cut));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("note: the restored catalogue has a problem: cd.dat"), std::string::npos)
      << r.err;
  EXPECT_EQ(Cli("check").status, 1);
}

TEST_F(Cli_Restore_Test, BackupOfACatalogueWithProblemsIsRefusedOrSaysWhatItCarries) {
  Add("One");
  const std::string listing = db + "/files_1.dat";
  const std::string whole = testing::Read_All(listing);
  Write_All(listing, whole.substr(0, whole.size() - 5));
  const std::string tsa = home.path() + "/backup.tsa";
  auto r = Cli("backup " + Quote(tsa));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err.rfind(
          "tessary-cli: Archive of your Tessary catalog created fail! check finds 1 problem", 0),
      0u)
      << r.err;
  EXPECT_NE(r.err.find("files_1.dat"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--damaged"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(tsa));

  r = Cli("backup --damaged " + Quote(tsa));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("note: the archive carries a problem: files_1.dat"), std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(tsa));
}

// A cover an earlier version stored under a name longer than an archive
// entry holds: the backup fails with its own message, and a writing open
// gives the cover a name that fits.
TEST_F(Cli_Restore_Test, ACoverNamedTooLongForAnArchiveIsRenamedByTheNextWritingOpen) {
  Add("One");
  {
    testing::Fake_Texts texts;
    testing::Scripted_Prompter prompter;
    platform::Fixed_Clock clock(0);
    catalogue::TDM dm(db + "/", texts, prompter, platform::Real_File_System(), clock);
    ASSERT_EQ(dm.Open_Catalogue(), catalogue::Open_Status::Opened);
    ASSERT_TRUE(dm.Locate_Disk(1));
    dm.CD_T.Edit();
    dm.CD_T.FieldByName("Cover_Image_FN").SetString(".original_size_jpeg");
    dm.CD_T.Post();
    dm.Save_Disks();
    Write_All(db + "/ci_1.original_size_jpeg", "a picture");
  }
  const std::string tsa = home.path() + "/backup.tsa";
  auto r = Cli("backup " + Quote(tsa));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("tessary-cli: Archive of your Tessary catalog created fail! ", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("ci_1.original_size_jpeg"), std::string::npos) << r.err;

  ASSERT_EQ(Cli("--yes group add Shelf").status, 0);
  r = Cli("backup " + Quote(tsa));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::Read_All(db + "/ci_1.original_size_j"), "a picture");
}

// A killed index rebuild's temporary file: check reports it until the next
// writing open removes it.
TEST_F(Cli_Restore_Test, TheTemporaryFileOfAKilledIndexWriteGoesAtTheNextWritingOpen) {
  Add("One");
  Write_All(db + "/ni_1.idx.0123456789abcdef.tmp", "half an index");
  auto r = Cli("check");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ni_1.idx.0123456789abcdef.tmp"), std::string::npos) << r.out;
  ASSERT_EQ(Cli("--yes group add Shelf").status, 0);
  r = Cli("check");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(std::filesystem::exists(db + "/ni_1.idx.0123456789abcdef.tmp"));
}

}  // namespace
}  // namespace tessary
