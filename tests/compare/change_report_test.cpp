// SPDX-License-Identifier: GPL-3.0-or-later
// Change reports: a folder catalogued with CRC-32s, edited on disk, then
// read again and compared (verify without writing, and the report that an
// update shows before it replaces the old reading).

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/base/error.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/compare/change_report.h"
#include "core/compare/verify.h"
#include "core/scanning/add_disk.h"
#include "fake_platform.h"
#include "test_support.h"

namespace tessary::compare {
namespace {

namespace fs = std::filesystem;
using testing::Temp_Dir;
using testing::Write_All;

constexpr std::uint32_t kSerial = 0x5EED0001;

// "kind folder|file path" for each entry of a report, in its order.
std::vector<std::string> Lines(const Change_Report& r) {
  std::vector<std::string> out;
  for (const Change_Entry& e : r.entries) {
    out.push_back(std::string(Change_Kind_Text(e.kind)) + (e.is_folder ? " folder " : " file ") +
                  e.path);
  }
  return out;
}

class Change_Report_Test : public ::testing::Test {
 protected:
  Change_Report_Test() : clock(Stamp_From_Civil({2026, 12, 15, 9, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(db.path(), texts, prompter, files, clock);
    dm->Ensure_Version_Mark();
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    root = disk.path() + "/";
    volumes.Add_Drive(root, platform::Drive_Kind::Removable, "ARCHIVE", kSerial, "ext4", 1'000'000);

    fs::create_directories(disk.File("Photos/2019"));
    fs::create_directories(disk.File("Docs"));
    Write_All(disk.File("Photos/2019/a.jpg"), std::string(3000, 'a'));
    Write_All(disk.File("Photos/2019/b.jpg"), std::string(4000, 'b'));
    Write_All(disk.File("Docs/letter.txt"), "Dear Anna,\n");
    Write_All(disk.File("Docs/old.txt"), "to be deleted\n");
    Write_All(disk.File("readme.txt"), "read me\n");
  }

  scanning::Scan_Context Context() {
    return scanning::Scan_Context{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
  }

  // Reads the folder as a disk (with CRC-32s); replaces `replaces` when given.
  std::int32_t Add(std::int32_t replaces = -1, bool crc = true, bool folders_only = false) {
    catalogue::T_Disk_Params p;
    p.Path = root;
    p.Name = "Archive";
    p.Heading_ID = 1;
    p.CD_SN = static_cast<std::int32_t>(kSerial);
    p.Disk_Size = 1'000'000;
    p.Loading_Date = clock.Now();
    p.Disk_ID = replaces;
    p.Adding_Mode = folders_only ? 1 : 0;
    auto c = Context();
    c.before_replace = before_replace;
    scanning::Scan_Options o;
    o.calculate_crc = crc;
    o.scan_only_folders = folders_only;
    return scanning::Add_Disk(c, p, o);
  }

  Change_Report Verify(std::int32_t id, bool crc, testing::Counting_Progress* with = nullptr) {
    Progress& p = with ? static_cast<Progress&>(*with) : progress;
    Verify_Options o;
    o.check_contents = crc;
    return Verify_Disk({*dm, *cache, volumes, p, prompter}, id, root, o);
  }

  // Rewrites a file with other bytes of the same length, keeping its date.
  void Rot(const std::string& name) {
    const auto when = fs::last_write_time(disk.File(name));
    std::string bytes = testing::Read_All(disk.File(name));
    bytes[bytes.size() / 2] ^= 0x01;
    Write_All(disk.File(name), bytes);
    fs::last_write_time(disk.File(name), when);
  }

  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Counting_Progress progress;
  platform::Posix_File_System files;
  platform::Fixed_Clock clock;
  testing::Fake_Volumes volumes;
  Temp_Dir db;
  Temp_Dir disk;
  std::string root;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  std::function<bool(Expected<catalogue::TDm_Disk&>, catalogue::TDm_Disk&)> before_replace;
};

TEST_F(Change_Report_Test, An_Untouched_Disk_Differs_In_Nothing) {
  const std::int32_t id = Add();
  ASSERT_GT(id, 0);
  const Change_Report r = Verify(id, true);
  EXPECT_TRUE(r.entries.empty()) << ::testing::PrintToString(Lines(r));
  EXPECT_FALSE(r.Differs());
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.Count(Change_Kind::Unchanged), 8);  // 3 folders, 5 files
  EXPECT_EQ(r.crc_checked, 5);
  EXPECT_EQ(r.catalogued.files, 5);
  EXPECT_EQ(r.found.bytes, r.catalogued.bytes);
  EXPECT_EQ(Summary_Text(r), "0 added, 0 changed, 0 deleted");
  EXPECT_EQ(Totals_Text(r),
            "catalogued 3 folders, 5 files, 7,033 bytes; found 3 folders, 5 files, 7,033 bytes");
}

TEST_F(Change_Report_Test, Edits_Between_Two_Readings_Are_Named_Path_By_Path) {
  const std::int32_t id = Add();
  ASSERT_GT(id, 0);
  // Added (a file and a folder with a file), deleted, renamed, touched
  // (same bytes, another date), grown, and rotted (same size and date).
  Write_All(disk.File("Docs/new.txt"), "new\n");
  fs::create_directories(disk.File("Music"));
  Write_All(disk.File("Music/song.ogg"), "ogg");
  fs::remove(disk.File("Docs/old.txt"));
  fs::rename(disk.File("Photos/2019/b.jpg"), disk.File("Photos/2019/b2.jpg"));
  fs::last_write_time(disk.File("readme.txt"),
                      fs::last_write_time(disk.File("readme.txt")) + std::chrono::hours(24));
  Write_All(disk.File("Docs/letter.txt"), "Dear Anna, dear Ben,\n");
  Rot("Photos/2019/a.jpg");

  const Change_Report without_crc = Verify(id, false);
  const std::vector<std::string> expected = {
      "changed file /Docs/letter.txt", "added file /Docs/new.txt", "deleted file /Docs/old.txt",
      "added folder /Music",           "added file /Music/song.ogg",
      "deleted file /Photos/2019/b.jpg", "added file /Photos/2019/b2.jpg",
      "changed file /readme.txt",
  };
  EXPECT_EQ(Lines(without_crc), expected);
  EXPECT_EQ(Summary_Text(without_crc), "4 added, 2 changed, 2 deleted");
  for (const Change_Entry& e : without_crc.entries) {
    if (e.path == "/readme.txt") {
      EXPECT_EQ(e.differs, kDiffers_Date);
    }
    if (e.path == "/Docs/letter.txt") {
      EXPECT_TRUE(e.differs & kDiffers_Size);
    }
  }

  // Reading the files finds the rotted one; the others kept their bytes.
  const Change_Report with_crc = Verify(id, true);
  std::vector<std::string> rotted = expected;
  rotted.insert(rotted.begin() + 5, "content changed file /Photos/2019/a.jpg");
  EXPECT_EQ(Lines(with_crc), rotted);
  EXPECT_EQ(with_crc.crc_checked, 1);  // only a.jpg kept its size and date with a CRC-32
  EXPECT_EQ(Summary_Text(with_crc), "4 added, 2 changed, 2 deleted, 1 content changed");
  // Nothing of the catalogue was written: the disk still lists what it had.
  EXPECT_EQ(Lines(Verify(id, false)), expected);
}

TEST_F(Change_Report_Test, A_Disk_Read_For_Its_Folders_Is_Compared_By_Its_Folders) {
  const std::int32_t id = Add(-1, false, true);
  ASSERT_GT(id, 0);
  EXPECT_FALSE(Verify(id, false).Differs());
  Write_All(disk.File("Docs/new.txt"), "new\n");
  fs::create_directories(disk.File("Music"));
  EXPECT_EQ(Lines(Verify(id, true)), (std::vector<std::string>{"added folder /Music"}));
}

TEST_F(Change_Report_Test, A_Stopped_Reading_Reports_What_It_Reached_And_Deletes_Nothing) {
  const std::int32_t id = Add();
  ASSERT_GT(id, 0);
  Rot("Photos/2019/a.jpg");
  Rot("Photos/2019/b.jpg");
  fs::remove(disk.File("readme.txt"));
  // The walk takes 7 steps (one per folder and file); then each of the four
  // files to check takes one step to start and one per block. Stopping at
  // the 14th step ends inside b.jpg: a.jpg was read whole, b.jpg was not.
  testing::Counting_Progress stop;
  stop.cancel_after_steps = 14;
  Change_Report r = Verify(id, true, &stop);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(Lines(r), (std::vector<std::string>{"content changed file /Photos/2019/a.jpg",
                                                "deleted file /readme.txt"}));

  // Stopped inside the walk: what was not reached is not called deleted.
  testing::Counting_Progress early;
  early.cancel_after_steps = 3;
  r = Verify(id, true, &early);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.Count(Change_Kind::Deleted), 0);
  EXPECT_EQ(r.crc_checked, 0);
}

TEST_F(Change_Report_Test, A_Damaged_Listing_Is_Reported_Not_Compared) {
  const std::int32_t id = Add();
  ASSERT_GT(id, 0);
  const std::string files = db.path() + "/files_" + std::to_string(id) + ".dat";
  std::string bytes = testing::Read_All(files);
  Write_All(files, bytes.substr(0, 12));  // the header cut short
  cache->Release_All();
  try {
    Verify(id, false);
    FAIL() << "a damaged listing was compared";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Corruption);
    EXPECT_NE(std::string(e.what()).find("not compared"), std::string::npos) << e.what();
  }
}

TEST_F(Change_Report_Test, Another_Volume_At_The_Root_Is_Told_Apart) {
  const std::int32_t id = Add();
  ASSERT_GT(id, 0);
  EXPECT_EQ(Check_Root(*dm, volumes, id, root).check, Root_Check::Match);
  Temp_Dir other;
  volumes.Add_Drive(other.path() + "/", platform::Drive_Kind::Removable, "OTHER", 0x0BADF00D,
                    "ext4");
  const Root_Check_Result r = Check_Root(*dm, volumes, id, other.path() + "/");
  EXPECT_EQ(r.check, Root_Check::Other_Disk);
  EXPECT_EQ(r.found_serial, 0x0BADF00Du);
  EXPECT_EQ(Check_Root(*dm, volumes, id, "/no/such/place/").check, Root_Check::No_Disk);
  EXPECT_EQ(Find_Disk_Root(*dm, volumes, id), root);
}

TEST_F(Change_Report_Test, An_Update_Shows_The_Report_Before_The_Old_Disk_Goes) {
  const std::int32_t id = Add();
  ASSERT_GT(id, 0);
  Write_All(disk.File("Docs/new.txt"), "new\n");
  fs::remove(disk.File("readme.txt"));

  std::string seen;
  bool old_disk_there = false;
  before_replace = [&](Expected<catalogue::TDm_Disk&> old_listing, catalogue::TDm_Disk& fresh) {
    EXPECT_TRUE(old_listing) << old_listing.status().Message();
    if (!old_listing) return false;
    old_disk_there = dm->Locate_Disk(id);
    seen = Summary_Text(Compare_Listings(*old_listing, fresh));
    return false;  // keep the old reading
  };
  EXPECT_EQ(Add(id), -1);
  EXPECT_EQ(seen, "1 added, 0 changed, 1 deleted");
  EXPECT_TRUE(old_disk_there);
  // Declined: the old disk is as it was, and is the only disk.
  EXPECT_TRUE(dm->Locate_Disk(id));
  EXPECT_EQ(dm->CD_T.Row_Count(), 1u);
  EXPECT_EQ(Verify(id, false).Count(Change_Kind::Added), 1);

  before_replace = [&](Expected<catalogue::TDm_Disk&>, catalogue::TDm_Disk&) { return true; };
  const std::int32_t again = Add(id);
  ASSERT_GT(again, 0);
  EXPECT_FALSE(dm->Locate_Disk(id));
  EXPECT_FALSE(Verify(again, false).Differs());
}

}  // namespace
}  // namespace tessary::compare
