// SPDX-License-Identifier: GPL-3.0-or-later
// A restore from an archive killed, or failing, at every change it makes to
// the file system, with and without the one-step swap of two folders. The
// catalogue is then opened as the program opens it, and must hold exactly
// the files it held before or exactly the archive's, with no work folder
// left beside it; a restore stopped between its two renames is finished by
// that open, which says so. Also on the crashing file system: an archive
// larger than the free space is refused before anything is written.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/archive/catalogue_archive.h"
#include "core/base/error.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/database_lock.h"
#include "memory_file_system.h"
#include "test_support.h"

namespace tessary::archive {
namespace {

using catalogue::TDM;

constexpr const char* kParent = "/cat";
constexpr const char* kDb = "/cat/DB/";
constexpr const char* kArchive = "/backup.tsa";

class Restore_Crash_Test : public ::testing::Test {
 protected:
  Restore_Crash_Test() : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
    texts.texts = {
        {"cap_New_Folder_Name", "Common"},
        {"err_Cant_Write_On_Disk", "Can't write on disk!"},
        {"err_BAD_Archive", "File \"%s\" is not Tessary archive, or file is corrupted!"}};
    std::string error;
    EXPECT_TRUE(lock.Acquire(lock_dir.path(), error)) << error;
  }

  struct Session {
    std::unique_ptr<TDM> dm;
    std::unique_ptr<catalogue::Listing_Cache> cache;
  };

  Session Open() {
    Session s;
    s.dm = std::make_unique<TDM>(kDb, texts, prompter, fs, clock);
    EXPECT_TRUE(s.dm->Prepare_Database_Folder());
    EXPECT_TRUE(s.dm->Ensure_Version_Mark());
    EXPECT_EQ(s.dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    s.cache = std::make_unique<catalogue::Listing_Cache>(*s.dm);
    return s;
  }

  static void Add_Disk(Session& s, const std::string& name, std::int32_t group, int files) {
    const std::int32_t id = catalogue::Add_Empty_Disk(*s.dm, *s.cache, name, group);
    catalogue::TDm_Disk* l = s.cache->Get_Listing(id).get();
    const auto folder = l->Append_Folder_Row(0);
    l->Folders_T.Put_Text(l->fo.Folder_Name, folder, "Docs of " + name);
    const auto folder_id = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, folder));
    for (int i = 0; i < files; ++i) {
      const auto r = l->Append_File_Row(folder_id);
      l->Files_T.Put_Text(l->fi.Name, r, name + "_" + std::to_string(i) + ".txt");
      l->Files_T.Put_Int(l->fi.Size, r, 100 + i);
    }
    s.cache->Save_Listing(id);
    s.cache->Release_Listing(id);
  }

  std::map<std::string, std::string> Catalogue_Files() const {
    std::map<std::string, std::string> out;
    for (const auto& [path, data] : fs.files) {
      if (path.rfind(kDb, 0) == 0) out.emplace(path.substr(std::string(kDb).size()), data);
    }
    return out;
  }

  // Folders beside the catalogue folder, and files anywhere but in it and
  // the archive: what a restore may not leave behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const std::string& f : fs.folders) {
      if (f.rfind(std::string(kParent) + "/", 0) == 0 && f != "/cat/DB" &&
          f.rfind("/cat/DB/", 0) != 0) {
        out.push_back(f);
      }
    }
    for (const auto& [path, data] : fs.files) {
      if (path.rfind(kDb, 0) != 0 && path != kArchive) out.push_back(path);
    }
    return out;
  }

  // The archive holds one catalogue; the catalogue then becomes another.
  void Build() {
    {
      Session s = Open();
      const std::int32_t music = catalogue::Create_Group(*s.dm, "Music", 0);
      Add_Disk(s, "Kept", music, 3);
      Add_Disk(s, "Archived", 1, 2);
      Silent_Progress progress;
      Create_Archive(*s.dm, kArchive, progress);
      archived = Catalogue_Files();
      Add_Disk(s, "Later", music, 4);
      catalogue::Rename_Group(*s.dm, music, "Songs");
    }
    current = Catalogue_Files();
    ASSERT_NE(current, archived);
    base_files = fs.files;
    base_folders = fs.folders;
  }

  void Reset() {
    fs.files = base_files;
    fs.folders = base_folders;
    fs.crash_after = -1;
    fs.fail_at = -1;
    fs.changes = 0;
    prompter.records.clear();
  }

  // Runs the restore with the catalogue opened as the program has it.
  bool Restore() {
    // A restore hands the caller the lock of the restored folder, which on
    // this file system is none: the stand-in is taken again.
    std::string error;
    if (!lock.Held()) {
      EXPECT_TRUE(lock.Acquire(lock_dir.path(), error)) << error;
    }
    Session s = Open();
    fs.changes = 0;
    try {
      Silent_Progress progress;
      Restore_Archive(*s.dm, s.cache.get(), kArchive, lock, progress);
      return true;
    } catch (const Error& e) {
      last_error = e.what();
      return false;
    }
  }

  void Check_Reopened(const std::string& what) {
    SCOPED_TRACE(what);
    fs.crash_after = -1;
    fs.fail_at = -1;
    const bool folder_missing = !fs.Is_Directory(kDb);
    prompter.records.clear();
    Session s = Open();
    EXPECT_FALSE(s.dm->Read_Only()) << s.dm->Read_Only_Reason();
    const auto now = Catalogue_Files();
    EXPECT_TRUE(now == current || now == archived) << "the catalogue holds a mix";
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    if (folder_missing) {
      // Stopped between the renames, after the archive was checked: the
      // restore is finished, and the user is told.
      EXPECT_EQ(now, archived);
      EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"restore_finished"});
      bool noted = false;
      for (const std::string& note : s.dm->Open_Notes())
        noted |= note.find("the restore was finished") != std::string::npos;
      EXPECT_TRUE(noted);
    }
  }

  testing::Crashing_File_System fs;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  platform::Fixed_Clock clock;
  testing::Temp_Dir lock_dir;
  platform::Database_Lock lock;
  std::map<std::string, std::string> archived, current, base_files;
  std::set<std::string> base_folders;
  std::string last_error;
};

TEST_F(Restore_Crash_Test, A_Kill_Or_A_Failure_At_Any_Change_Leaves_One_Whole_Catalogue) {
  Build();
  int points = 0;
  for (const bool no_exchange : {false, true}) {
    fs.no_exchange = no_exchange;
    Reset();
    ASSERT_TRUE(Restore()) << last_error;
    ASSERT_EQ(Catalogue_Files(), archived);
    ASSERT_EQ(Leftovers(), std::vector<std::string>{});
    const long long total = fs.changes;
    ASSERT_GT(total, 10);
    for (const bool crash : {true, false}) {
      for (long long n = crash ? 0 : 1; n <= total; ++n) {
        const std::string what = std::string(no_exchange ? "renames" : "swap") +
                                 (crash ? ", killed after change " : ", change fails: ") +
                                 std::to_string(n) + " of " + std::to_string(total);
        Reset();
        (crash ? fs.crash_after : fs.fail_at) = n;
        const bool restored = Restore();
        if (!crash) {
          // A failed change: the restore says what happened, and the files
          // are exactly one of the two with nothing left beside them (a
          // failure only in deleting the previous catalogue leaves it for
          // the next open).
          fs.fail_at = -1;
          SCOPED_TRACE(what);
          EXPECT_EQ(Catalogue_Files(), restored ? archived : current);
          if (!restored) {
            EXPECT_EQ(Leftovers(), std::vector<std::string>{});
          }
        }
        Check_Reopened(what);
        ++points;
      }
    }
  }
  std::printf("restore fault points checked: %d\n", points);
}

TEST_F(Restore_Crash_Test, An_Archive_Larger_Than_The_Free_Space_Is_Refused_Before_Unpacking) {
  Build();
  Reset();
  fs.free_bytes = 100;
  Session s = Open();
  fs.changes = 0;
  Silent_Progress progress;
  try {
    Restore_Archive(*s.dm, s.cache.get(), kArchive, lock, progress);
    ADD_FAILURE() << "restored";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("but only 100 bytes are free"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Catalogue_Files(), current);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tessary::archive
