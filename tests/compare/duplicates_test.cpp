// SPDX-License-Identifier: GPL-3.0-or-later
// Duplicates across disks over a catalogue written row by row, with known
// groups: files alike by size and CRC-32, files without a CRC-32, an empty
// file, and an archive's entry listed on two disks.

#include "core/compare/duplicates.h"

#include <gtest/gtest.h>

#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "fake_platform.h"
#include "test_support.h"

namespace tessary::compare {
namespace {

using catalogue::TDm_Disk;

struct Row {
  const char* folder;  // "" for the root; "pack.zip" folders are an archive's
  const char* name;
  std::int64_t size;
  std::uint32_t crc;
};

class Duplicates_Test : public ::testing::Test {
 protected:
  Duplicates_Test() : clock(Stamp_From_Civil({2026, 12, 15, 9, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(db.path(), texts, prompter, files, clock);
    dm->Ensure_Version_Mark();
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }

  // A disk in `group` holding `rows`, each folder directly in the root.
  std::int32_t Disk(std::int32_t group, const std::vector<Row>& rows) {
    dm->CD_T.Append();
    dm->CD_T.FieldByName("Name").SetString("Disk");
    dm->CD_T.FieldByName("Heading_ID").SetInteger(group);
    dm->CD_T.Post();
    const auto id = static_cast<std::int32_t>(dm->CD_T.FieldByName("Id").AsInteger());
    TDm_Disk* l = cache->Create_Listing(id);
    std::map<std::string, std::int32_t> folders;
    for (const Row& r : rows) {
      std::int32_t folder = 0;
      const std::string name = r.folder;
      const bool archive = name.size() > 4 && name.substr(name.size() - 4) == ".zip";
      if (!name.empty()) {
        auto it = folders.find(name);
        if (it == folders.end()) {
          const auto fr = l->Append_Folder_Row(0);
          l->Folders_T.Put_Text(l->fo.Folder_Name, fr, name);
          if (archive) l->Folders_T.Put_Int(l->fo.Virt, fr, catalogue::kVirt_Archive_Folder);
          it = folders.emplace(name, static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, fr))).first;
        }
        folder = it->second;
      }
      const auto row = l->Append_File_Row(folder);
      l->Files_T.Put_Text(l->fi.Name, row, r.name);
      l->Files_T.Put_Int(l->fi.Size, row, r.size);
      l->Files_T.Put_Int(l->fi.CRC32, row, static_cast<std::int32_t>(r.crc));
      if (archive) l->Files_T.Put_Int(l->fi.Virt, row, catalogue::kVirt_Archive_File);
    }
    l->Order_Rows_For_Saving();
    cache->Save_Listing(id);
    cache->Release_Listing(l);
    dm->Save_Disks();
    return id;
  }

  // Three disks: x.bin on two, y.bin alike by content, z.bin of the same
  // size without a CRC-32, an empty file twice, big.iso on two, and the
  // archive entry note.txt (no CRC-32) on two.
  void Fill() {
    d1 = Disk(1, {{"a", "x.bin", 1000, 0xAAAA0001},
                  {"b", "y.bin", 1000, 0xAAAA0001},
                  {"", "z.bin", 1000, 0},
                  {"", "empty.txt", 0, 0}});
    d2 = Disk(1, {{"c", "x.bin", 1000, 0xAAAA0001},
                  {"", "big.iso", 5000, 0xBBBB0002},
                  {"", "empty.txt", 0, 0},
                  {"pack.zip", "note.txt", 50, 0}});
    const auto g = catalogue::Resolve_Group_Path(*dm, "Shelf");
    shelf = g.group_id;
    d3 = Disk(shelf, {{"d", "big.iso", 5000, 0xBBBB0002}, {"pack.zip", "note.txt", 50, 0}});
  }

  // "disk:path/name" of each file, one text per group, groups in order.
  std::vector<std::string> Groups(const Duplicate_Options& o) {
    const Duplicates_Result r = Find_Duplicates(*dm, *cache, o, progress);
    std::vector<std::string> out;
    for (const Duplicate_Group& g : r.groups) {
      std::string text;
      for (const Duplicate_File& f : g.files) {
        if (!text.empty()) text += " ";
        text += std::to_string(f.disk_id) + ":" + f.path + (f.path == "/" ? "" : "/") + f.name;
      }
      out.push_back(text);
    }
    last = r;
    return out;
  }

  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Counting_Progress progress;
  platform::Posix_File_System files;
  platform::Fixed_Clock clock;
  testing::Temp_Dir db;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  std::int32_t d1 = 0, d2 = 0, d3 = 0, shelf = 0;
  Duplicates_Result last;
};

TEST_F(Duplicates_Test, Groups_By_Each_Key_Largest_Waste_First) {
  Fill();
  const std::string a = std::to_string(d1), b = std::to_string(d2), c = std::to_string(d3);
  struct Case {
    Duplicate_Key by;
    std::int64_t min_size;
    std::vector<std::string> groups;
    std::int64_t wasted;
  } cases[] = {
      // Files without a CRC-32 and empty files are never grouped by CRC.
      {Duplicate_Key::Crc, 1,
       {b + ":/big.iso " + c + ":/d/big.iso", a + ":/a/x.bin " + a + ":/b/y.bin " + b + ":/c/x.bin"},
       5000 + 2000},
      // By name: y.bin and z.bin stand alone; the archive entry is on two disks.
      {Duplicate_Key::Name, 1,
       {b + ":/big.iso " + c + ":/d/big.iso", a + ":/a/x.bin " + b + ":/c/x.bin",
        b + ":/pack.zip/note.txt " + c + ":/pack.zip/note.txt"},
       5000 + 1000 + 50},
      {Duplicate_Key::Size, 1,
       {b + ":/big.iso " + c + ":/d/big.iso",
        a + ":/z.bin " + a + ":/a/x.bin " + a + ":/b/y.bin " + b + ":/c/x.bin",
        b + ":/pack.zip/note.txt " + c + ":/pack.zip/note.txt"},
       5000 + 3000 + 50},
      {Duplicate_Key::Size, 1001, {b + ":/big.iso " + c + ":/d/big.iso"}, 5000},
      // min-size 0 still leaves empty files out: they waste nothing.
      {Duplicate_Key::Name, 0,
       {b + ":/big.iso " + c + ":/d/big.iso", a + ":/a/x.bin " + b + ":/c/x.bin",
        b + ":/pack.zip/note.txt " + c + ":/pack.zip/note.txt"},
       6050},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.by));
    Duplicate_Options o;
    o.by = k.by;
    o.min_size = k.min_size;
    EXPECT_EQ(Groups(o), k.groups);
    EXPECT_EQ(last.wasted_bytes, k.wasted);
    EXPECT_EQ(last.files_read, 10);
    EXPECT_TRUE(last.complete);
  }
}

TEST_F(Duplicates_Test, Scope_Limits_The_Disks_Read) {
  Fill();
  const std::string a = std::to_string(d1), b = std::to_string(d2), c = std::to_string(d3);
  Duplicate_Options one;
  one.disks = {d1};
  EXPECT_EQ(Groups(one), (std::vector<std::string>{a + ":/a/x.bin " + a + ":/b/y.bin"}));

  // The group holds d3; with d2 named too, big.iso is found on both.
  Duplicate_Options group;
  group.groups = {shelf};
  EXPECT_TRUE(Groups(group).empty());
  group.disks = {d2};
  EXPECT_EQ(Groups(group), (std::vector<std::string>{b + ":/big.iso " + c + ":/d/big.iso"}));

  // A disk placed in the group as an additional group counts as in it.
  catalogue::Set_Additional_Groups(*dm, d1, {shelf});
  group.disks.clear();
  EXPECT_EQ(Groups(group), (std::vector<std::string>{a + ":/a/x.bin " + a + ":/b/y.bin"}));
}

TEST_F(Duplicates_Test, The_Groups_As_Result_Rows) {
  Fill();
  Groups({});
  std::vector<std::int32_t> group_of;
  const search::Found_Page rows = Duplicate_Rows(*dm, *cache, last, &group_of);
  const std::string a = std::to_string(d1), b = std::to_string(d2), c = std::to_string(d3);
  std::vector<std::string> seen;
  for (std::int32_t r = 0; r < rows.Count; ++r) {
    const search::TFileFound_Item_Record item = rows.Found_Item(r);
    seen.push_back(std::to_string(group_of[static_cast<std::size_t>(r)]) + " " + item.Path() + "|" +
                   item.Name + "|" + std::to_string(item.Size) + "|" + std::to_string(item.Disk_ID) +
                   "|" + std::to_string(item.Group_ID));
  }
  // The folder's path after "disk:", the root's empty; each disk's group.
  const std::string one = std::to_string(dm->Get_Disk_Group(d1));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "0 Disk:|big.iso|5000|" + b + "|" + one,
                      "0 Disk:/d|big.iso|5000|" + c + "|" + std::to_string(shelf),
                      "1 Disk:/a|x.bin|1000|" + a + "|" + one,
                      "1 Disk:/b|y.bin|1000|" + a + "|" + one,
                      "1 Disk:/c|x.bin|1000|" + b + "|" + one,
                  }));
}

TEST_F(Duplicates_Test, An_Empty_Catalogue_Has_No_Groups) {
  EXPECT_TRUE(Groups({}).empty());
  EXPECT_EQ(last.wasted_bytes, 0);
  EXPECT_TRUE(last.complete);
}

TEST_F(Duplicates_Test, A_Damaged_Files_Table_Is_Named_And_Skipped) {
  Fill();
  testing::Write_All(db.path() + "/files_" + std::to_string(d3) + ".dat", "garbage");
  Duplicate_Options o;
  o.by = Duplicate_Key::Size;
  o.min_size = 1001;
  EXPECT_TRUE(Groups(o).empty());
  ASSERT_EQ(last.damaged.size(), 1u);
  EXPECT_EQ(last.damaged[0].disk_id, d3);
}

}  // namespace
}  // namespace tessary::compare
