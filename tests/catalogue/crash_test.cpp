// SPDX-License-Identifier: GPL-3.0-or-later
// Crash and failure sweeps over every operation that writes more than one
// catalogue file. For each operation and each N, the catalogue starts from
// the same files; the N-th change the operation makes to the file system
// either fails (a full disk, a refused rename) or is the last one that
// reaches the disk (a kill). The catalogue is then opened afresh and must
// hold exactly the files it held before the operation or exactly those it
// holds after a run without faults: never a mix, never a leftover file,
// with every disk's listing present and the group totals equal to the sums.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/scanner.h"
#include "fake_platform.h"
#include "memory_file_system.h"
#include "test_support.h"

namespace tessary::catalogue {
namespace {

using testing::Crashing_File_System;

constexpr const char* kDb = "/db/";

class Crash_Test : public ::testing::Test {
 protected:
  Crash_Test() : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    prompter.default_answer = Answer::Yes;
    // A small real tree to read as a disk; its text files are stored whole.
    testing::Write_All(tree.File("a.txt"), "alpha");
    std::filesystem::create_directories(tree.path() + "/Sub/Deeper");
    testing::Write_All(tree.File("Sub/b.txt"), "bravo bravo");
    testing::Write_All(tree.File("Sub/Deeper/c.bin"), std::string(300, 'c'));
    volumes.Add_Drive(tree.path(), platform::Drive_Kind::Removable, "STICK", 0x5151, "FAT32",
                      1'000'000, 0, nullptr);
    Build_Base();
  }

  struct Session {
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Listing_Cache> cache;
  };

  Session Open() {
    Session s;
    s.dm = std::make_unique<TDM>(kDb, texts, prompter, fs, clock);
    EXPECT_TRUE(s.dm->Prepare_Database_Folder());
    EXPECT_TRUE(s.dm->Ensure_Version_Mark());
    EXPECT_EQ(s.dm->Open_Catalogue(), Open_Status::Opened);
    s.cache = std::make_unique<Listing_Cache>(*s.dm);
    return s;
  }

  scanning::Scan_Context Context(Session& s) {
    scanning::Scan_Context c{*s.dm, *s.cache, volumes, progress, prompter, {}, nullptr, {}, {}};
    c.import_rules = [](std::string_view name, std::int64_t) -> std::optional<scanning::TParsed_Action_Data> {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") return scanning::TParsed_Action_Data{};
      return std::nullopt;
    };
    return c;
  }

  std::int32_t Scan_New(Session& s, const std::string& name, std::int32_t group, std::int32_t replace = -1) {
    T_Disk_Params p;
    p.Path = tree.path() + "/";
    p.Name = name;
    p.Heading_ID = group;
    p.Volume_Label = "STICK";
    p.File_System = "FAT32";
    p.Disk_Size = 1'000'000;
    p.CDType = 3;
    p.Loading_Date = clock.Now();
    p.Disk_ID = replace;
    p.Specimens = {{0, "S-" + name}};
    p.Additional_Groups = {1};
    auto c = Context(s);
    scanning::Scan_Options o;
    o.import_files = true;
    o.calculate_crc = true;
    return scanning::Add_Disk(c, p, o);
  }

  // Groups Common(1), Music(2) > Rock(3), Empty(4); disks: one scanned into
  // Rock with bodies, a specimen and Common as an additional group, one
  // empty disk in Music, one scanned into Common.
  void Build_Base() {
    Session s = Open();
    music = Create_Group(*s.dm, "Music", 0);
    rock = Create_Group(*s.dm, "Rock", music);
    empty_group = Create_Group(*s.dm, "Empty", 0);
    scanned = Scan_New(s, "Scanned", rock);
    manual = Add_Empty_Disk(*s.dm, *s.cache, "Manual", music);
    other = Scan_New(s, "Other", 1);
    Add_To_Group(*s.dm, manual, empty_group);
    ASSERT_GT(scanned, 0);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(s.dm->Disk_Has_Bodies(scanned));
    base_files = fs.files;
    base_folders = fs.folders;
  }

  void Restore_Base() {
    fs.files = base_files;
    fs.folders = base_folders;
    fs.crash_after = -1;
    fs.fail_at = -1;
    fs.changes = 0;
  }

  // The catalogue's files, as compared between runs.
  std::map<std::string, std::string> Catalogue_Files() const {
    std::map<std::string, std::string> out;
    for (const auto& [path, data] : fs.files) {
      if (path.rfind(kDb, 0) == 0) out.emplace(path.substr(std::string(kDb).size()), data);
    }
    return out;
  }

  // Opens the catalogue after the operation and checks what must always hold.
  // A delete that fails after the commit leaves its file, which belongs to
  // no disk and is moved aside: allowed only when `deletes_may_fail`.
  void Check_Reopened(const std::string& what, bool deletes_may_fail) {
    SCOPED_TRACE(what);
    fs.crash_after = -1;
    fs.fail_at = -1;
    Session s = Open();
    EXPECT_FALSE(s.dm->Read_Only()) << s.dm->Read_Only_Reason();
    for (const std::string& note : s.dm->Open_Notes()) {
      // Finishing a committed change or removing what an uncommitted one
      // staged is expected; anything else (totals recounted, files moved
      // aside) means the files were left in a mix.
      EXPECT_TRUE(note.rfind("finished an interrupted change", 0) == 0 ||
                  (note.rfind("removed ", 0) == 0 && note.ends_with(", left by an interrupted write")) ||
                  (deletes_may_fail && note.ends_with("belongs to no disk of cd.dat: moved to orphaned/")))
          << note;
    }
    auto now = Catalogue_Files();
    for (auto it = now.begin(); it != now.end();) {
      const std::string& name = it->first;
      EXPECT_FALSE(name.ends_with(".new") || name.ends_with(".tmp") || name == "commit.jrn") << name << " left behind";
      if (name.rfind("orphaned/", 0) == 0) {
        // Kept whole, as it was before.
        EXPECT_TRUE(deletes_may_fail) << name << " moved aside";
        EXPECT_EQ(before.count(name.substr(9)) ? before.at(name.substr(9)) : "", it->second) << name;
        it = now.erase(it);
      } else {
        ++it;
      }
    }
    MemTable& cd = s.dm->CD_T;
    for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
      const auto id = static_cast<std::int32_t>(cd.Int(cd.Field_Index("Id"), r));
      EXPECT_TRUE(fs.Exists(s.dm->Listing_File("folders_", id))) << id;
      EXPECT_TRUE(fs.Exists(s.dm->Listing_File("files_", id))) << id;
      if (cd.Int(cd.Field_Index("HaveBodies"), r) == 1) {
        EXPECT_TRUE(fs.Exists(s.dm->Listing_File("fs_", id))) << id;
      }
      EXPECT_NE(s.cache->Get_Listing(id).get(), nullptr) << id;
    }
    for (MemTable* t : {&s.dm->AG_T, &s.dm->Specimen_T}) {
      const int disk = t->Field_Index(t == &s.dm->AG_T ? "Disk_Id" : "ID_Disk");
      for (std::size_t r = 0; r < t->Row_Count(); ++r) {
        EXPECT_TRUE(s.dm->Locate_Disk(static_cast<std::int32_t>(t->Int(disk, r))))
            << t->Name() << " names a missing disk";
      }
    }
    if (deletes_may_fail && now != before) {
      // A file the change deleted, left as it was by a failed delete.
      for (auto it = now.begin(); it != now.end();) {
        const auto old = before.find(it->first);
        it = !after.count(it->first) && old != before.end() && old->second == it->second ? now.erase(it) : ++it;
      }
    }
    EXPECT_TRUE(now == before || now == after) << "the catalogue holds a mix of before and after";
  }

  struct Operation {
    const char* name;
    std::function<void(Session&)> run;
  };

  std::vector<Operation> Operations() {
    return {
        {"add", [this](Session& s) { Scan_New(s, "New", rock); }},
        {"update", [this](Session& s) { Scan_New(s, "Again", rock, scanned); }},
        {"rm", [this](Session& s) { Delete_Disk(*s.dm, *s.cache, scanned, false); }},
        {"rm several", [this](Session& s) { Delete_Disks(*s.dm, *s.cache, {scanned, manual, other}, false); }},
        {"add empty disk", [this](Session& s) { Add_Empty_Disk(*s.dm, *s.cache, "Hand", rock); }},
        {"group add", [](Session& s) { Create_Group(*s.dm, "Jazz", 0); }},
        {"group add path", [](Session& s) { Resolve_Group_Path(*s.dm, "Music\\Pop\\Eighties"); }},
        {"group rename", [this](Session& s) { Rename_Group(*s.dm, rock, "Stone"); }},
        {"group move disk", [this](Session& s) { Move_Disk(*s.dm, {scanned}, rock, empty_group); }},
        // The group holds a disk as an additional member only: its row goes too.
        {"group delete", [this](Session& s) { Delete_Group(*s.dm, empty_group); }},
        {"edit disk",
         [this](Session& s) {
           T_Disk_Params p;
           s.dm->Get_Disk_Params(scanned, p);
           p.Heading_ID = 1;
           p.Name = "Edited";
           p.Specimens.push_back({0, "S-2"});
           p.Additional_Groups = {empty_group};
           Update_Disk(*s.dm, scanned, p, false);
         }},
        {"alternative name",
         [this](Session& s) {
           TTag_Info tag;
           tag.Disk_Id = other;
           tag.Entry_Id = 1;
           tag.Tag_Type = kTag_Alt_Name;
           tag.Value = "first file";
           s.cache->Set_Tag(tag);
         }},
        {"remove bodies", [this](Session& s) { s.cache->Remove_Bodies(scanned); }},
    };
  }

  // Runs every operation with every fault point of `mode`.
  void Sweep(bool crash) {
    for (const Operation& op : Operations()) {
      // The files after a run without faults, and how many changes it makes.
      Restore_Base();
      before = Catalogue_Files();
      {
        Session s = Open();
        fs.changes = 0;
        op.run(s);
      }
      after = Catalogue_Files();
      ASSERT_NE(before, after) << op.name << " changed nothing";
      const long long total = fs.changes;
      for (long long n = crash ? 0 : 1; n <= total; ++n) {
        Restore_Base();
        {
          Session s = Open();
          fs.changes = 0;
          (crash ? fs.crash_after : fs.fail_at) = n;
          try {
            op.run(s);
          } catch (const Error&) {
            // A failed save is reported to the caller; the files decide.
          }
        }
        Check_Reopened(std::string(op.name) + (crash ? ": crash after change " : ": change ") +
                           std::to_string(n) + (crash ? "" : " fails") + " of " + std::to_string(total),
                       !crash);
        ++points;
      }
    }
  }

  testing::Temp_Dir tree;
  Crashing_File_System fs;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Counting_Progress progress;
  testing::Fake_Volumes volumes;
  platform::Fixed_Clock clock;

  std::int32_t music = 0, rock = 0, empty_group = 0, scanned = 0, manual = 0, other = 0;
  std::map<std::string, std::string> base_files;
  std::set<std::string> base_folders;
  std::map<std::string, std::string> before, after;
  int points = 0;
};

TEST_F(Crash_Test, A_Kill_After_Any_Change_Leaves_The_Old_Or_The_New_Catalogue) {
  Sweep(/*crash=*/true);
  std::printf("crash points checked: %d\n", points);
}

TEST_F(Crash_Test, A_Failure_Of_Any_Change_Leaves_The_Old_Or_The_New_Catalogue) {
  Sweep(/*crash=*/false);
  std::printf("failure points checked: %d\n", points);
}

TEST_F(Crash_Test, A_Failed_Add_Gives_Its_Id_To_No_Later_Disk) {
  // The scan's staged files fail: the disk is abandoned, and the next disk
  // neither reuses its id nor inherits its specimen or group rows.
  Restore_Base();
  Session s = Open();
  const std::int32_t next = s.dm->CD_Counter + 1;
  fs.changes = 0;
  fs.fail_at = 3;
  EXPECT_THROW(Scan_New(s, "Lost", rock), Error);
  fs.fail_at = -1;
  EXPECT_FALSE(s.dm->Locate_Disk(next));
  const std::int32_t id = Scan_New(s, "Kept", rock);
  EXPECT_GT(id, next);
  EXPECT_EQ(s.dm->Get_Specimens(id).size(), 1u);
  EXPECT_EQ(s.dm->Get_Specimen_Codes(next), "");
}

}  // namespace
}  // namespace tessary::catalogue
