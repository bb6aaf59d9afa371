// SPDX-License-Identifier: GPL-3.0-or-later
// Kills at every write of an export and of an import (a file system that
// drops every change after the Nth). An export killed part-way leaves the
// folder's earlier export whole, its own whole, or a folder an import
// refuses, and the next export mends it; an import killed part-way leaves the
// catalogue as it was or imported, and `check` finds it sound.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "core/base/error.h"
#include "core/catalogue/check.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/exchange/exchange.h"
#include "core/platform/clock.h"
#include "exchange_fixture.h"
#include "memory_file_system.h"
#include "test_support.h"

namespace tessary::exchange_tests {
namespace {

using Files = std::map<std::string, std::string>;

constexpr const char* kFolder = "/x/";

class Exchange_Crash_Test : public ::testing::Test {
 protected:
  struct Session {
    std::unique_ptr<catalogue::TDM> dm;
    std::unique_ptr<catalogue::Listing_Cache> cache;
  };

  Exchange_Crash_Test() : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
    prompter.default_answer = Answer::Yes;
    fs.Create_Directories(kFolder);
    // "Other 1" and "Other 2" of one catalogue have the numbers of "Alpha"
    // and "Beta" of another; a third catalogue holds an older "Alpha".
    Session other = Open("/other/");
    Add_Listed_Disk(*other.dm, *other.cache, "Other 1", 1, 401, 3);
    Add_Extras(other, Add_Listed_Disk(*other.dm, *other.cache, "Other 2", 1, 402, 4));
    Session home = Open("/home/");
    Add_Listed_Disk(*home.dm, *home.cache, "Alpha at home", 1, 201);
    clock.Advance_Ms(60'000);
    Session work = Open("/work/");
    Add_Extras(work, Add_Listed_Disk(*work.dm, *work.cache, "Alpha", 1, 201, 3));
    Add_Listed_Disk(*work.dm, *work.cache, "Beta", 1, 202);
    clock.Advance_Ms(60'000);
    EXPECT_TRUE(exchange::Export_Disks(*other.dm, kFolder, {1, 2}));
    base = fs.files;
    base_folders = fs.folders;
  }

  Session Open(const std::string& folder) {
    Session s;
    s.dm = std::make_unique<catalogue::TDM>(folder, texts, prompter, fs, clock);
    EXPECT_TRUE(s.dm->Prepare_Database_Folder());
    EXPECT_TRUE(s.dm->Ensure_Version_Mark());
    EXPECT_EQ(s.dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    s.cache = std::make_unique<catalogue::Listing_Cache>(*s.dm);
    return s;
  }

  // A tag file and a cover (body stores are read through the machine's own
  // file system, which this one is not).
  void Add_Extras(Session& s, std::int32_t id) {
    ASSERT_TRUE(s.cache->Set_Tag({id, 1, 0, catalogue::kTag_Alt_Name, "alternative name"}).Ok());
    s.cache->Release_Listing(id);
    fs.Put(s.dm->Database_File("ci_" + std::to_string(id) + ".png"), "cover " + std::to_string(id));
    ASSERT_TRUE(s.dm->Locate_Disk(id));
    s.dm->CD_T.Edit();
    s.dm->CD_T.FieldByName("Cover_Image_FN").SetString(".png");
    s.dm->CD_T.Post();
    s.dm->Save_Disks();
  }

  // The home catalogue as it was at the start; everything else as it is.
  void Reset_Home() {
    std::erase_if(fs.files, [](const auto& f) { return f.first.rfind("/home/", 0) == 0; });
    for (const auto& [path, data] : base) {
      if (path.rfind("/home/", 0) == 0) fs.files[path] = data;
    }
  }

  void Restore(const Files& files) {
    fs.files = files;
    fs.folders = base_folders;
    fs.crash_after = -1;
    fs.changes = 0;
  }

  // The files under `prefix`, by name; the temporary files of a killed
  // write (which nothing reads) and derived name indexes left out.
  Files Under(const std::string& prefix) const {
    Files out;
    for (const auto& [path, data] : fs.files) {
      if (path.rfind(prefix, 0) != 0) continue;
      const std::string name = path.substr(prefix.size());
      if (name.ends_with(".tmp") || name.rfind("ni_", 0) == 0) continue;
      out.emplace(name, data);
    }
    return out;
  }

  std::vector<std::string> Check(const std::string& folder) {
    catalogue::Check_Options o{folder, &fs, &clock, &texts, nullptr, {}, {}};
    std::vector<std::string> lines;
    for (const auto& p : catalogue::Check_Catalogue(o).problems) lines.push_back(p.Line());
    return lines;
  }

  // Imports the folder into the home catalogue as it was. Returns the names
  // of the disks imported (empty when refused), each checked to carry the
  // listing of the catalogue it came from, byte for byte.
  std::vector<std::string> Import_Into_Home(const Files& home_before) {
    Session home = Open("/home/");
    std::vector<std::string> names;
    try {
      const auto result = exchange::Import_Exchange(*home.dm, *home.cache, kFolder, 0);
      for (const auto& row : result.list.rows) {
        names.push_back(row.name);
        const std::string from = row.name.rfind("Other", 0) == 0 ? "/other/" : "/work/";
        std::int32_t id = 0;
        const catalogue::MemTable& cd = home.dm->CD_T;
        for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
          if (cd.Text(cd.Field_Index("Name"), r) == row.name)
            id = static_cast<std::int32_t>(cd.Int(cd.Field_Index("Id"), r));
        }
        for (const char* prefix : {"folders_", "files_", "tags_"}) {
          const std::string suffix = std::to_string(row.exchange_id) + ".dat";
          EXPECT_EQ(Under("/home/")[prefix + std::to_string(id) + ".dat"], Under(from)[prefix + suffix])
              << row.name << " " << prefix;
        }
      }
      EXPECT_EQ(Check("/home/"), std::vector<std::string>{});
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("stopped part-way"), std::string::npos) << e.what();
      EXPECT_EQ(Under("/home/"), home_before);
    }
    return names;
  }

  testing::Crashing_File_System fs;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  platform::Fixed_Clock clock;
  Files base;
  std::set<std::string> base_folders;
};

TEST_F(Exchange_Crash_Test, A_Kill_At_Any_Write_Of_An_Export_Leaves_A_Whole_Export_Or_A_Refused_Folder) {
  const Files first = Under(kFolder);
  const Files home = Under("/home/");
  {
    Session work = Open("/work/");
    fs.changes = 0;
    ASSERT_TRUE(exchange::Export_Disks(*work.dm, kFolder, {1, 2}));
  }
  const long long total = fs.changes;
  const Files second = Under(kFolder);
  const std::vector<std::string> others = {"Other 1", "Other 2"}, ours = {"Alpha", "Beta"};
  int refused = 0, kept = 0;
  for (long long n = 0; n <= total; ++n) {
    SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(total));
    Restore(base);
    {
      Session work = Open("/work/");
      fs.changes = 0;
      fs.crash_after = n;
      try {
        exchange::Export_Disks(*work.dm, kFolder, {1, 2});
      } catch (const Error&) {
      }
      fs.crash_after = -1;
    }
    const Files left = Under(kFolder);
    const std::vector<std::string> imported = Import_Into_Home(home);
    if (imported.empty()) {
      ++refused;
    } else if (imported == others) {
      EXPECT_EQ(left, first);
      ++kept;
    } else {
      EXPECT_EQ(imported, ours);
      Files as_recorded = left;
      if (as_recorded.count("ecd.pending")) {
        as_recorded["ecd.sum"] = as_recorded["ecd.pending"];
        as_recorded.erase("ecd.pending");
      }
      EXPECT_EQ(as_recorded, second);
    }
    // Exporting again mends the folder and leaves nothing behind.
    Reset_Home();
    {
      Session work = Open("/work/");
      ASSERT_TRUE(exchange::Export_Disks(*work.dm, kFolder, {1, 2}));
    }
    for (const auto& [path, data] : fs.files) {
      EXPECT_FALSE(path.rfind(kFolder, 0) == 0 && path.ends_with(".tmp")) << path;
    }
    EXPECT_EQ(Under(kFolder), second);
    EXPECT_EQ(Import_Into_Home(home), ours);
  }
  EXPECT_GT(kept, 3);
  EXPECT_GT(refused, 3);
  std::printf("export kill points checked: %lld\n", total + 1);
}

TEST_F(Exchange_Crash_Test, A_Kill_At_Any_Write_Of_An_Import_Leaves_The_Catalogue_As_It_Was_Or_Imported) {
  {
    Session work = Open("/work/");
    ASSERT_TRUE(exchange::Export_Disks(*work.dm, kFolder, {1, 2}));
  }
  const Files with_export = fs.files;
  const Files before = Under("/home/");
  long long total = 0;
  {
    Session home = Open("/home/");
    fs.changes = 0;
    EXPECT_EQ(exchange::Import_Exchange(*home.dm, *home.cache, kFolder, 0).imported, 2);
    total = fs.changes;
  }
  const Files after = Under("/home/");
  ASSERT_NE(before, after);
  int old_state = 0;
  for (long long n = 0; n <= total; ++n) {
    SCOPED_TRACE("killed after write " + std::to_string(n) + " of " + std::to_string(total));
    Restore(with_export);
    {
      Session home = Open("/home/");
      fs.changes = 0;
      fs.crash_after = n;
      try {
        exchange::Import_Exchange(*home.dm, *home.cache, kFolder, 0);
      } catch (const Error&) {
      }
      fs.crash_after = -1;
    }
    Session home = Open("/home/");
    for (const std::string& note : home.dm->Open_Notes()) {
      EXPECT_TRUE(note.rfind("finished an interrupted change", 0) == 0 ||
                  (note.rfind("removed ", 0) == 0 && note.ends_with(", left by an interrupted write")))
          << note;
    }
    const Files now = Under("/home/");
    EXPECT_TRUE(now == before || now == after) << "the catalogue holds a mix of before and after";
    old_state += now == before ? 1 : 0;
    EXPECT_EQ(Check("/home/"), std::vector<std::string>{});
  }
  EXPECT_GT(old_state, 3);
  std::printf("import kill points checked: %lld\n", total + 1);
}

}  // namespace
}  // namespace tessary::exchange_tests
