// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping name indexes current in the background: the rebuild a background
// step runs writes what the rebuild after an add writes, leaves the
// catalogue object alone, refuses a damaged listing; the keeper looks at a
// disk closely only when its listing or index changed.

#include "core/search/index_upkeep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/search/name_index.h"
#include "search/catalogue_test_base.h"
#include "support/test_support.h"

namespace tessary::search {
namespace {

using catalogue::MemTable;
using catalogue::TDm_Disk;

class Index_Upkeep_Test : public Catalogue_Test_Base {
 protected:
  std::int32_t Add_Disk(const std::vector<std::string>& files) {
    MemTable& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString("Disk");
    t.FieldByName("Heading_ID").SetInteger(0);
    t.Post();
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    TDm_Disk* l = cache->Create_Listing(id);
    const auto folder = l->Append_Folder_Row(0);
    l->Folders_T.Put_Text(l->fo.Folder_Name, folder, "Folder with a long name");
    for (const std::string& name : files)
      l->Files_T.Put_Text(l->fi.Name, l->Append_File_Row(0), name);
    l->Order_Rows_For_Saving();
    EXPECT_TRUE(cache->Save_Listing(id));
    cache->Release_Listing(l);
    return id;
  }

  std::string Index_Bytes(std::int32_t id) {
    return testing::Read_All(Name_Index_File(*dm, id));
  }

};

TEST_F(Index_Upkeep_Test, RebuildWritesTheIndexAnAddWritesAndLeavesTheCatalogueAlone) {
  const std::int32_t id = Add_Disk({"song.mp3", "Report 2024.pdf", "café.txt"});
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  const std::string built = Index_Bytes(id);
  ASSERT_TRUE(Delete_Name_Index(*dm, id));
  // The catalogue's listing cache stays registered with the catalogue, and
  // the step makes no cache of its own (which would register itself from the
  // step's thread while the window's thread may use the catalogue).
  catalogue::Listing_Cache window_cache(*dm);
  ASSERT_TRUE(dm->Has_Listing_Cache());
  std::string error;
  ASSERT_TRUE(Rebuild_Name_Index(*dm, id, nullptr, &error)) << error;
  EXPECT_TRUE(dm->Has_Listing_Cache());
  EXPECT_EQ(Index_Bytes(id), built);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);
}

TEST_F(Index_Upkeep_Test, KeeperRebuildsWhatNeedsItAndTriesAFailureAgainOnlyAfterAChange) {
  const std::int32_t id = Add_Disk({"a.txt", "b.txt"});
  Name_Index_Keeper keeper;
  int rebuilds = 0;
  auto look = [&] { return keeper.Look_At(*dm, id, nullptr, [&] { ++rebuilds; }); };
  EXPECT_EQ(look(), Upkeep_Outcome::Rebuilt);
  EXPECT_EQ(look(), Upkeep_Outcome::Current);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);

  // The folders table loses its end: no index is built from the listing,
  // and the old one stays (stale, it is not used).
  const std::string folders = dm->Listing_File("folders_", id);
  const std::string before = Index_Bytes(id);
  const std::string whole = testing::Read_All(folders);
  std::filesystem::resize_file(folders, std::filesystem::file_size(folders) - 3);
  EXPECT_EQ(look(), Upkeep_Outcome::Not_Rebuilt);
  EXPECT_NE(keeper.Last_Error().find("folders table"), std::string::npos) << keeper.Last_Error();
  EXPECT_EQ(Index_Bytes(id), before);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Stale);
  EXPECT_EQ(look(), Upkeep_Outcome::Not_Rebuilt);
  EXPECT_EQ(rebuilds, 2);

  // Whole again, the listing gets its index.
  std::filesystem::remove(folders);
  testing::Write_All(folders, whole);
  EXPECT_EQ(look(), Upkeep_Outcome::Rebuilt);
  EXPECT_EQ(rebuilds, 3);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);

  // Without a listing there is nothing to index.
  EXPECT_EQ(keeper.Look_At(*dm, id + 100, nullptr), Upkeep_Outcome::No_Listing);
}

}  // namespace
}  // namespace tessary::search
