// SPDX-License-Identifier: GPL-3.0-or-later
// A disk taken out of its drive while it is read: the reading adds nothing,
// says so with the catalogue's message, and a former reading of the disk
// stays; a disk that stays in its drive is added with what could not be read
// listed; a disk read again gets an index of its own.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "core/base/error.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/scanning/add_disk.h"
#include "core/search/name_index.h"
#include "fake_platform.h"
#include "test_support.h"

namespace tessary::scanning {
namespace {

using catalogue::T_Disk_Params;
using testing::Memory_Tree;

// A walker over a memory tree that, once `after` folders have been opened,
// does what a drive emptied under it does: the volume is gone from the
// fake drive (or another one is in it) and every further folder fails.
class Pulled_Out_Walker final : public platform::Directory_Walker {
 public:
  Pulled_Out_Walker(Memory_Tree& tree, testing::Fake_Drive& drive, int after,
                    std::optional<std::uint32_t> new_serial)
      : tree_(tree), drive_(drive), after_(after), new_serial_(new_serial) {}

  platform::Folder_Open Open_Root(const std::string& path) override {
    return tree_.Open_Root(path);
  }
  platform::Folder_Open Open_Folder(platform::Folder& parent, const std::string& name) override {
    if (opened_++ == after_) {
      if (new_serial_) {
        drive_.info->serial = *new_serial_;
      } else {
        drive_.info.reset();
      }
    }
    if (opened_ > after_) return {nullptr, ENODEV};
    return tree_.Open_Folder(parent, name);
  }
  platform::List_Status Read_Folder(platform::Folder& folder,
                                    std::vector<platform::Directory_Entry>& entries) override {
    return tree_.Read_Folder(folder, entries);
  }
  platform::Crc_Result File_CRC32(platform::Folder& folder, const std::string& name) override {
    return tree_.File_CRC32(folder, name);
  }
  platform::Opened_File Open_File(platform::Folder& folder, const std::string& name) override {
    return tree_.Open_File(folder, name);
  }

 private:
  Memory_Tree& tree_;
  testing::Fake_Drive& drive_;
  int after_;
  std::optional<std::uint32_t> new_serial_;
  int opened_ = 0;
};

// Every file of the catalogue folder with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.is_regular_file())
      out[e.path().filename().string()] = testing::Read_All(e.path().string());
  }
  return out;
}

class Add_Disk_Removed_Test : public ::testing::Test {
 protected:
  Add_Disk_Removed_Test() : clock(Stamp_From_Civil({2026, 12, 15, 9, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"},
                   {"msg_Disk_no_exists_anymore", "Disk no exists anymore!"}};
    dm = std::make_unique<catalogue::TDM>(dir.path(), texts, prompter, fs, clock);
    dm->Ensure_Version_Mark();
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    tree.Add_File("top.txt", "1")
        .Add_File("A/a.txt", "22")
        .Add_File("B/b.txt", "333")
        .Add_File("C/c.txt", "4444");
  }

  Scan_Context Context() {
    return Scan_Context{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
  }

  T_Disk_Params Params(const std::string& name, std::int32_t replaces = -1) {
    T_Disk_Params p;
    p.Disk_ID = replaces;
    p.Path = tree.root();
    p.Name = name;
    p.Heading_ID = 1;
    p.Volume_Label = "STICK";
    p.File_System = "FAT32";
    p.CD_SN = 0x5151;
    p.CDType = 3;
    p.Loading_Date = clock.Now();
    return p;
  }

  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  platform::Posix_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  testing::Counting_Progress progress;
  testing::Fake_Volumes volumes;
  Memory_Tree tree{"/media/stick/"};
};

TEST_F(Add_Disk_Removed_Test, A_Disk_Taken_Out_While_It_Is_Read_Adds_Nothing) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> serial_after;  // nothing: the drive is empty
    bool catalogued_before;
  };
  const Case cases[] = {
      {"taken out, a new disk", std::nullopt, false},
      {"taken out, read again", std::nullopt, true},
      {"swapped for another disk", 0x7777, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    volumes.drives.clear();
    auto& drive = volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "STICK", 0x5151,
                                    "FAT32", 1000, 0, &tree);
    std::int32_t old_id = -1;
    if (c.catalogued_before) {
      auto ctx = Context();
      T_Disk_Params first = Params("First reading");
      old_id = Add_Disk(ctx, first, {});
      ASSERT_GT(old_id, 0);
    }
    const std::size_t disks_before = dm->CD_T.Row_Count();
    const auto before = Snapshot(dir.path());
    Pulled_Out_Walker pulled(tree, drive, 1, c.serial_after);
    drive.tree = &pulled;
    auto ctx = Context();
    T_Disk_Params p = Params("Second reading", old_id);
    try {
      Add_Disk(ctx, p, {});
      ADD_FAILURE() << "the reading was kept";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), Error::Kind::Not_Found);
      EXPECT_STREQ(e.what(), "Disk no exists anymore!");
    }
    EXPECT_EQ(dm->CD_T.Row_Count(), disks_before);
    EXPECT_EQ(Snapshot(dir.path()), before);
    if (old_id > 0) {
      ASSERT_TRUE(dm->Locate_Disk(old_id));
      EXPECT_EQ(dm->Get_Disk_Name(old_id), "First reading");
      ASSERT_NE(cache->Get_Listing(old_id).get(), nullptr);
      EXPECT_EQ(cache->Get_Listing(old_id).get()->Files_T.Row_Count(), std::size_t{4});
      // The next case starts from an empty catalogue again.
      catalogue::Delete_Disk(*dm, *cache, old_id, false);
    }
  }
}

TEST_F(Add_Disk_Removed_Test, A_Disk_That_Stays_Is_Added_With_What_Could_Not_Be_Read) {
  auto& drive = volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "STICK", 0x5151,
                                  "FAT32", 1000, 0, &tree);
  testing::Fault_Injecting_Walker faulty(tree);
  faulty.Fail_Folder("/media/stick/B");
  drive.tree = &faulty;
  auto ctx = Context();
  T_Disk_Params p = Params("Scratched");
  const std::int32_t id = Add_Disk(ctx, p, {});
  ASSERT_GT(id, 0);
  ASSERT_EQ(ctx.last_scan.warnings.size(), std::size_t{1});
  EXPECT_EQ(ctx.last_scan.warnings[0].path, "/media/stick/B");
  ASSERT_NE(cache->Get_Listing(id).get(), nullptr);
  EXPECT_EQ(cache->Get_Listing(id).get()->Files_T.Row_Count(), std::size_t{3});
}

// A disk read again replaces the former reading: the new listing gets its
// own index, started from its bytes while they are written, and the former
// reading's index goes with it. The scan context is handed back as it was.
TEST_F(Add_Disk_Removed_Test, A_Disk_Read_Again_Gets_Its_Own_Index) {
  volumes.Add_Drive(tree.root(), platform::Drive_Kind::Removable, "STICK", 0x5151, "FAT32", 1000,
                    0, &tree);
  auto ctx = Context();
  T_Disk_Params first = Params("First reading");
  const std::int32_t old_id = Add_Disk(ctx, first, {});
  ASSERT_GT(old_id, 0);
  EXPECT_EQ(search::Check_Name_Index(*dm, old_id), search::Name_Index_State::Current);

  tree.Add_File("D/late-qqzz.txt", "55555");
  T_Disk_Params again = Params("Second reading", old_id);
  const std::int32_t id = Add_Disk(ctx, again, {});
  ASSERT_GT(id, 0);
  EXPECT_FALSE(ctx.listing_bytes);
  EXPECT_FALSE(std::filesystem::exists(search::Name_Index_File(*dm, old_id)));
  EXPECT_EQ(search::Check_Name_Index(*dm, id), search::Name_Index_State::Current);
  const std::string written = testing::Read_All(search::Name_Index_File(*dm, id));
  ASSERT_TRUE(search::Build_Name_Index(*dm, id));
  EXPECT_TRUE(testing::Read_All(search::Name_Index_File(*dm, id)) == written);
  const auto index = search::Name_Index::Load(*dm, id);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->Row_Count(), 5u);
}

}  // namespace
}  // namespace tessary::scanning
