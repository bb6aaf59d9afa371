// SPDX-License-Identifier: GPL-3.0-or-later
// A disk read with the walk on several threads is the disk read with the
// walk on one thread: the same listing files byte for byte (rows, ids,
// order, per-folder totals, checksums, imported bodies, archive contents),
// the same progress steps in the same order, the same warnings; a cancel
// stops it at the same step and leaves nothing; a file replaced while the
// disk is read is found once, as it was or as it became.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/parallel_directory_walker.h"
#include "core/scanning/scanner.h"
#include "fake_platform.h"
#include "privileges.h"
#include "test_support.h"

namespace tessary::scanning {
namespace {

using catalogue::TDm_Disk;

// Every step's bytes; cancels at a step, and may do something at one.
class Recording_Progress final : public Progress {
 public:
  void Progress_Start(Kind, bool, std::int64_t) override {}
  bool Progress_Step(std::int64_t done) override {
    steps.push_back(done);
    if (static_cast<int>(steps.size()) == act_at && act) act();
    return cancel_at < 0 || static_cast<int>(steps.size()) < cancel_at;
  }
  void Progress_Finish() override {}

  std::vector<std::int64_t> steps;
  int cancel_at = -1;
  int act_at = -1;
  std::function<void()> act;
};

struct Reading {
  std::int32_t id = -1;
  std::string folders, files;  // the listing files as saved
  std::vector<std::int64_t> steps;
  std::vector<std::string> warnings;
  std::int64_t used_size = 0;
};

class Parallel_Scan_Test : public ::testing::Test {
 protected:
  Parallel_Scan_Test() : clock(Stamp_From_Civil({2026, 12, 15, 9, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(db.path(), texts, prompter, fs, clock);
    dm->Ensure_Version_Mark();
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }

  // Reads `root` as a new disk through `walker`.
  Reading Read(const std::string& root, platform::Directory_Walker& walker, Scan_Options o,
               Recording_Progress& progress) {
    testing::Fake_Volumes volumes;
    volumes.Add_Drive(root, platform::Drive_Kind::Fixed, "L", 9, "ext4", 1'000'000, 0, &walker);
    Scan_Context c{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
    c.import_rules = [](std::string_view name, std::int64_t) {
      if (name.find(".txt") == std::string_view::npos) return std::optional<TParsed_Action_Data>();
      TParsed_Action_Data a;
      a.Kind = TParsed_Action_Data::kCopy_Whole;
      return std::optional<TParsed_Action_Data>(a);
    };
    catalogue::T_Disk_Params p;
    p.Path = root;
    p.Name = "Disk";
    p.Heading_ID = 1;
    p.Disk_Size = 1'000'000;
    p.CDType = 4;
    p.Loading_Date = clock.Now();
    Reading r;
    r.id = Add_Scanned_Disk(c, p, o);
    r.steps = progress.steps;
    for (const auto& w : c.last_scan.warnings) r.warnings.push_back(w.path + ": " + w.reason);
    if (r.id > 0) {
      fs.Read_File(dm->Listing_File("folders_", r.id), r.folders);
      fs.Read_File(dm->Listing_File("files_", r.id), r.files);
      EXPECT_TRUE(dm->Locate_Disk(r.id));
      r.used_size = dm->CD_T.FieldByName("Used_Size").AsInteger();
    }
    return r;
  }

  Reading Read_With_One_Thread(const std::string& root, Scan_Options o = {}) {
    platform::Posix_Directory_Walker walker;
    Recording_Progress progress;
    return Read(root, walker, o, progress);
  }

  // Reads with one thread, then with several, and expects the same.
  void Expect_Same_Reading(const std::string& root, Scan_Options o = {}) {
    const Reading one = Read_With_One_Thread(root, o);
    ASSERT_GT(one.id, 0);
    for (const int workers : {1, 3}) {
      platform::Parallel_Directory_Walker walker(workers);
      Recording_Progress progress;
      const Reading several = Read(root, walker, o, progress);
      ASSERT_GT(several.id, 0);
      EXPECT_TRUE(several.folders == one.folders) << workers << " workers: folders differ";
      EXPECT_TRUE(several.files == one.files) << workers << " workers: files differ";
      EXPECT_EQ(several.steps, one.steps) << workers;
      EXPECT_EQ(several.warnings, one.warnings) << workers;
      EXPECT_EQ(several.used_size, one.used_size) << workers;
    }
  }

  testing::Temp_Dir db;
  testing::Temp_Dir disk;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Faulty_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
};

// A tree that is wide in places and deep in others, with empty folders,
// names in several scripts, archives, links and a fifo.
void Make_Tree(const std::string& root) {
  namespace fs = std::filesystem;
  const std::vector<std::string> names = {"Музыка", "Φωτογραφίες", "文档", "مستندات", "plain",
                                          "emoji 🎵", "bad \xFF name", ".hidden"};
  for (int top = 0; top < 12; ++top) {
    const std::string t = root + "/" + names[static_cast<std::size_t>(top) % names.size()] + " " + std::to_string(top);
    fs::create_directories(t);
    for (int i = 0; i < (top == 3 ? 400 : 15); ++i) {
      const std::string f = t + "/" + std::to_string(i) + (i % 4 == 0 ? " empty" : "");
      fs::create_directories(f);
      if (i % 4 == 0) continue;
      for (int k = 0; k < i % 6; ++k) {
        testing::Write_All(f + "/" + names[static_cast<std::size_t>(k) % names.size()] + std::to_string(k) + ".txt",
                           std::string(static_cast<std::size_t>(k * 37 + i), 'a' + static_cast<char>(k)));
      }
    }
  }
  std::string deep = root + "/deep";
  for (int level = 0; level < 80; ++level) {
    deep += "/" + std::to_string(level);
    fs::create_directories(deep);
    testing::Write_All(deep + "/at.bin", std::string(static_cast<std::size_t>(level), 'd'));
    if (level % 9 == 0) fs::create_directories(deep + " side");
  }
  testing::Write_All(root + "/plain 4/1/songs.zip",
                     testing::archives::Zip_File({{"a.txt", "hello"}, {"sub/b.txt", "inside"}}));
  ASSERT_EQ(::symlink("..", (root + "/plain 4/up").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/plain 4/pipe").c_str(), 0644), 0);
}

TEST_F(Parallel_Scan_Test, The_Listing_Files_Progress_And_Warnings_Are_Those_Of_One_Thread) {
  Make_Tree(disk.path());
  Expect_Same_Reading(disk.path());
  // With checksums and imports, which read the files as the walk meets them.
  Expect_Same_Reading(disk.path(), {false, true, true});
  // Folders only, and masks that leave folders out.
  Expect_Same_Reading(disk.path(), {true, false, false});
  Scan_Options excluding;
  excluding.exclude_masks = {"*empty", "3"};
  Expect_Same_Reading(disk.path(), excluding);
}

TEST_F(Parallel_Scan_Test, Unreadable_Folders_Are_Named_Alike) {
  Make_Tree(disk.path());
  const std::vector<std::string> locked = {disk.File("plain 4/2"), disk.File("deep/0/1/2"),
                                           disk.File("Музыка 0")};
  for (const auto& f : locked) ASSERT_EQ(::chmod(f.c_str(), 0), 0);
  {
    testing::Without_File_Access_Override guard;
    if (guard.Enforced()) {
      Expect_Same_Reading(disk.path());
    }
  }
  for (const auto& f : locked) ::chmod(f.c_str(), 0755);
}

TEST_F(Parallel_Scan_Test, A_Cancel_Stops_At_The_Same_Step_And_Leaves_Nothing) {
  Make_Tree(disk.path());
  const Reading whole = Read_With_One_Thread(disk.path(), {false, true, true});
  ASSERT_GT(whole.steps.size(), 200u);
  for (const int at : {1, 50, static_cast<int>(whole.steps.size()) / 2, static_cast<int>(whole.steps.size())}) {
    platform::Parallel_Directory_Walker walker(2);
    Recording_Progress progress;
    progress.cancel_at = at;
    const Reading r = Read(disk.path(), walker, {false, true, true}, progress);
    EXPECT_EQ(r.id, -1) << at;
    // Not one step after the cancel, and the same steps before it.
    ASSERT_EQ(r.steps.size(), static_cast<std::size_t>(at));
    EXPECT_TRUE(std::equal(r.steps.begin(), r.steps.end(), whole.steps.begin())) << at;
  }
  // Only the disk read whole is left in the catalogue.
  EXPECT_EQ(dm->CD_T.Row_Count(), 1u);
  for (const auto& e : std::filesystem::directory_iterator(db.path())) {
    const std::string name = e.path().filename().string();
    if (name.find('_') != std::string::npos) {
      EXPECT_TRUE(name.find("_1.") != std::string::npos) << name;
    }
  }
}

TEST_F(Parallel_Scan_Test, A_File_Replaced_While_The_Disk_Is_Read_Is_Listed_Once) {
  Make_Tree(disk.path());
  // Replaced by a file of the same size and another time, once the walk is
  // well inside the first folders: the walk on several threads may have
  // listed its folder already, the walk on one thread lists it later.
  const std::string folder = disk.File("plain 4/5");
  const std::string target = folder + "/plain4.txt";
  testing::Temp_Dir elsewhere;  // on the same file system, outside the disk
  const std::string other = elsewhere.File("replacement");
  std::string before;
  ASSERT_TRUE(fs.Read_File(target, before).Ok());
  auto set_time = [](const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  auto replace = [&] {
    testing::Write_All(other, std::string(before.size(), 'Z'));
    set_time(other, 1'500'000'000);
    ::rename(other.c_str(), target.c_str());
    set_time(folder, 1'400'000'000);  // the folder's own date stays
  };
  auto reading = [&](platform::Directory_Walker& walker) {
    testing::Write_All(target, before);
    set_time(target, 1'300'000'000);
    set_time(folder, 1'400'000'000);
    Recording_Progress progress;
    progress.act_at = 30;
    progress.act = replace;
    return Read(disk.path(), walker, {false, false, true}, progress);
  };
  platform::Posix_Directory_Walker one_walker;
  const Reading one = reading(one_walker);
  for (const int workers : {1, 3}) {
    platform::Parallel_Directory_Walker walker(workers);
    const Reading several = reading(walker);
    ASSERT_GT(several.id, 0);
    EXPECT_EQ(several.steps, one.steps) << workers;
    EXPECT_EQ(several.used_size, one.used_size) << workers;
    // The rows are the same but for the date of that one file, which is
    // the old one or the new one, and the date of its folder: the rename
    // changes the folder's time until the test sets it back, and a thread
    // reading ahead may look at it in between.
    TDm_Disk* a = cache->Get_Listing(one.id).get();
    TDm_Disk* b = cache->Get_Listing(several.id).get();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->Folders_T.Row_Count(), b->Folders_T.Row_Count());
    for (std::size_t r = 0; r < a->Folders_T.Row_Count(); ++r) {
      for (const int column : {a->fo.ID, a->fo.Parent_ID, a->fo.Attr, a->fo.Size, a->fo.Sub_Folders,
                               a->fo.Sub_Files, a->fo.Virt}) {
        ASSERT_EQ(a->Folders_T.Int(column, r), b->Folders_T.Int(column, r)) << workers << " row " << r;
      }
      ASSERT_EQ(a->Folders_T.Text(a->fo.Folder_Name, r), b->Folders_T.Text(b->fo.Folder_Name, r));
      if (a->Folders_T.Text(a->fo.Folder_Name, r) != "5") {
        ASSERT_EQ(a->Folders_T.Int(a->fo.Folder_Date, r), b->Folders_T.Int(b->fo.Folder_Date, r));
      }
    }
    ASSERT_EQ(a->Files_T.Row_Count(), b->Files_T.Row_Count());
    int found = 0;
    for (std::size_t r = 0; r < a->Files_T.Row_Count(); ++r) {
      ASSERT_EQ(a->Files_T.Text(a->fi.Name, r), b->Files_T.Text(b->fi.Name, r));
      ASSERT_EQ(a->Files_T.Int(a->fi.ID, r), b->Files_T.Int(b->fi.ID, r));
      ASSERT_EQ(a->Files_T.Int(a->fi.Size, r), b->Files_T.Int(b->fi.Size, r));
      ASSERT_EQ(a->Files_T.Int(a->fi.CRC32, r), b->Files_T.Int(b->fi.CRC32, r));
      if (a->Files_T.Text(a->fi.Name, r) == "plain4.txt" &&
          a->Files_T.Int(a->fi.File_Date, r) != b->Files_T.Int(b->fi.File_Date, r)) {
        ++found;
      } else {
        ASSERT_EQ(a->Files_T.Int(a->fi.File_Date, r), b->Files_T.Int(b->fi.File_Date, r));
      }
    }
    EXPECT_LE(found, 1);
    cache->Release_Listing(a);
    cache->Release_Listing(b);
  }
}

TEST_F(Parallel_Scan_Test, Usr_Reads_The_Same) {
  if (!std::filesystem::is_directory("/usr/share")) GTEST_SKIP() << "no /usr here";
  // The machine's own folders: whatever they hold, the same listing files.
  const Reading one = Read_With_One_Thread("/usr");
  ASSERT_GT(one.id, 0);
  platform::Parallel_Directory_Walker walker(3);
  Recording_Progress progress;
  const Reading several = Read("/usr", walker, {}, progress);
  EXPECT_TRUE(several.folders == one.folders);
  EXPECT_TRUE(several.files == one.files);
  EXPECT_EQ(several.steps, one.steps);
  EXPECT_EQ(several.warnings, one.warnings);
  EXPECT_GT(walker.Folders_Read_Ahead(), 0);
}

}  // namespace
}  // namespace tessary::scanning
