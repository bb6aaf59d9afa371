// SPDX-License-Identifier: GPL-3.0-or-later
// Exchange of disks between two catalogues through a folder: what the export
// writes, the states the list gives, what the import adds and replaces, and
// damaged exchange folders refused with the catalogue untouched.

#include "core/exchange/exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "core/base/error.h"
#include "exchange_fixture.h"

namespace tessary::exchange_tests {
namespace {

using exchange::Exchange_State;

class Exchange_Test : public Catalogue_Fixture {
 protected:
  Exchange_Test() {
    work = Open(dir.path() + "/Work/");
    work_cache = std::make_unique<catalogue::Listing_Cache>(*work);
    folder = dir.path() + "/X";
    std::filesystem::create_directories(folder);
  }

  // The work catalogue: "Alpha" with tags, bodies, a cover and a location,
  // "Beta" and "Gamma" in a sub-group.
  void Fill_Work() {
    const auto sub = catalogue::Create_Group(*work, "Sub", 1);
    alpha = Add_Disk(*work, *work_cache, "Alpha", 1, 201);
    beta = Add_Disk(*work, *work_cache, "Beta", 1, 202);
    gamma = Add_Disk(*work, *work_cache, "Gamma", sub, 203, 3);
    Add_Extras(*work, *work_cache, alpha);
    work->Location_T.Append();
    work->Location_T.FieldByName("Name").SetString("Shelf");
    work->Location_T.Post();
    work->Save_Locations();
    ASSERT_TRUE(work->Locate_Disk(alpha));
    work->CD_T.Edit();
    work->CD_T.FieldByName("Location_ID").SetInteger(1);
    work->CD_T.Post();
    work->Save_Disks();
  }

  std::map<std::string, Exchange_State> States(std::int32_t group = 0) {
    std::map<std::string, Exchange_State> out;
    for (const auto& row : exchange::List_Exchange(*dm, folder, group).rows)
      out[row.name] = row.state;
    return out;
  }

  std::string Column_Text(catalogue::TDM& d, std::int32_t id, const char* column) {
    EXPECT_TRUE(d.Locate_Disk(id));
    return d.CD_T.FieldByName(column).AsString();
  }
  std::int64_t Column_Int(catalogue::TDM& d, std::int32_t id, const char* column) {
    EXPECT_TRUE(d.Locate_Disk(id));
    return d.CD_T.FieldByName(column).AsInteger();
  }
  std::int32_t Home_Id(const std::string& name) {
    for (std::size_t r = 0; r < dm->CD_T.Row_Count(); ++r) {
      if (dm->CD_T.Text(dm->CD_T.Field_Index("Name"), r) == name) {
        return static_cast<std::int32_t>(dm->CD_T.Int(dm->CD_T.Field_Index("Id"), r));
      }
    }
    return 0;
  }
  std::int64_t Group_Count(std::int32_t g) {
    EXPECT_TRUE(dm->Locate_Group(g));
    return dm->Heading_T.FieldByName("Disk_Count").AsInteger();
  }

  std::unique_ptr<catalogue::TDM> work;
  std::unique_ptr<catalogue::Listing_Cache> work_cache;
  std::string folder;
  std::int32_t alpha = 0, beta = 0, gamma = 0;
};

TEST_F(Exchange_Test, ExportWritesTheDisksRowsAndTheirFiles) {
  Fill_Work();
  const auto result = exchange::Export_Disks(*work, folder, {gamma, alpha, 999});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->disks, 3);
  EXPECT_EQ(result->files, 1 + 5 + 2);

  std::vector<catalogue::Field_Def> defs;
  for (int c = 0; c < work->CD_T.Field_Count(); ++c) defs.push_back(work->CD_T.Field_Definition(c));
  defs[0].name = "ID";
  catalogue::MemTable table("Exchange_CD_T", defs);
  table.Open();
  catalogue::Load_Report report;
  ASSERT_TRUE(table.Load_Table_File(folder + "/ecd.dat", fs, {}, &report));
  ASSERT_TRUE(report.Whole());
  ASSERT_EQ(table.Row_Count(), 2u);
  const int id = table.Field_Index("ID");
  EXPECT_EQ(table.Int(id, 0), alpha) << "rows in the disk table's order";
  EXPECT_EQ(table.Int(id, 1), gamma);
  for (std::size_t r = 0; r < 2; ++r) {
    const auto disk = static_cast<std::int32_t>(table.Int(id, r));
    EXPECT_EQ(table.Int(table.Field_Index("Heading_ID"), r), -1);
    EXPECT_EQ(table.Int(table.Field_Index("Location_ID"), r), 0);
    EXPECT_EQ(std::string(table.Text(table.Field_Index("GID"), r)),
              Column_Text(*work, disk, "GID"));
    EXPECT_EQ(table.Int(table.Field_Index("Last_Modify"), r),
              Column_Int(*work, disk, "Last_Modify"));
    EXPECT_EQ(std::string(table.Text(table.Field_Index("Name"), r)),
              Column_Text(*work, disk, "Name"));
  }
  const std::string a = std::to_string(alpha), g = std::to_string(gamma);
  std::vector<std::string> names;
  fs.List_Folder(folder, names);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"ci_" + a + ".jpg",      "ecd.dat",
                                       "files_" + a + ".dat",   "files_" + g + ".dat",
                                       "folders_" + a + ".dat", "folders_" + g + ".dat",
                                       "fs_" + a + ".dat",      "tags_" + a + ".dat"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  for (const std::string& n : names) {
    if (n == "ecd.dat") continue;
    EXPECT_EQ(testing::Read_All(folder + "/" + n), testing::Read_All(work->Database_File(n))) << n;
  }
}

TEST_F(Exchange_Test, ExportOverAnEarlierOneAsksAndReplacesTheTable) {
  Fill_Work();
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta, gamma}));
  prompter.answers = {Answer::No};
  EXPECT_FALSE(exchange::Export_Disks(*work, folder, {alpha}));
  EXPECT_EQ(States().size(), 3u);
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"msg_Overwrite"});

  prompter.answers = {Answer::Yes};
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, gamma}));
  EXPECT_EQ(States(), (std::map<std::string, Exchange_State>{{"Alpha", Exchange_State::New},
                                                             {"Gamma", Exchange_State::New}}));

  EXPECT_THROW(exchange::Export_Disks(*work, dir.path() + "/missing", {alpha}), Error);
  EXPECT_FALSE(exchange::Export_Disks(*work, "", {alpha}).has_value());
}

TEST_F(Exchange_Test, ImportAddsNewDisksToOneGroupAndASecondImportChangesNothing) {
  Fill_Work();
  Add_Disk(*dm, *cache, "Home disk", 1, 301);
  const auto target = catalogue::Create_Group(*dm, "Imported", 1);
  clock.Advance_Ms(60'000);
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta, gamma}));
  clock.Advance_Ms(60'000);

  const auto result = exchange::Import_Exchange(*dm, *cache, folder, target);
  EXPECT_EQ(result.imported, 3);
  EXPECT_EQ(result.group_name, "Imported");
  EXPECT_EQ(Group_Count(target), 3);
  for (const auto& [name, from] : {std::pair{"Alpha", alpha}, {"Beta", beta}, {"Gamma", gamma}}) {
    SCOPED_TRACE(name);
    const auto id = Home_Id(name);
    ASSERT_GT(id, 0);
    EXPECT_EQ(Column_Int(*dm, id, "Heading_ID"), target);
    EXPECT_EQ(Column_Int(*dm, id, "Location_ID"), 0);
    EXPECT_EQ(Column_Text(*dm, id, "GID"), Column_Text(*work, from, "GID"));
    EXPECT_EQ(Column_Int(*dm, id, "Last_Modify"), clock.Now());
    EXPECT_EQ(testing::Read_All(dm->Listing_File("files_", id)),
              testing::Read_All(work->Listing_File("files_", from)));
  }
  const auto a = Home_Id("Alpha");
  EXPECT_EQ(testing::Read_All(dm->Listing_File("fs_", a)),
            testing::Read_All(work->Listing_File("fs_", alpha)));
  EXPECT_EQ(testing::Read_All(dm->Database_File("ci_" + std::to_string(a) + ".jpg")),
            testing::Read_All(work->Database_File("ci_" + std::to_string(alpha) + ".jpg")));
  ASSERT_NE(cache->Get_Listing(a), nullptr);

  // What was imported reads back from the files.
  auto reopened = Open();
  EXPECT_EQ(reopened->CD_T.RecordCount(), 4u);

  const Snapshot after_first = Take_Snapshot(db());
  clock.Advance_Ms(60'000);
  EXPECT_EQ(States(target),
            (std::map<std::string, Exchange_State>{{"Alpha", Exchange_State::Older},
                                                   {"Beta", Exchange_State::Older},
                                                   {"Gamma", Exchange_State::Older}}));
  EXPECT_EQ(exchange::Import_Exchange(*dm, *cache, folder, target).imported, 0);
  EXPECT_EQ(Take_Snapshot(db()), after_first);
}

TEST_F(Exchange_Test, NewerCopiesReplaceTheirMatchAndOlderOnesAreKept) {
  Fill_Work();
  const auto other = catalogue::Create_Group(*dm, "Other", 0);
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));
  clock.Advance_Ms(60'000);
  ASSERT_EQ(exchange::Import_Exchange(*dm, *cache, folder, 0).imported, 2);
  const auto home_alpha = Home_Id("Alpha"), home_beta = Home_Id("Beta");
  EXPECT_EQ(Column_Int(*dm, home_alpha, "Heading_ID"), 1) << "no group given: the first group";

  // Edited at home after the import: the exchange copy is older.
  clock.Advance_Ms(60'000);
  Edit_Disk(*dm, home_beta, "Descript", "edited at home");
  // Edited at work later still, its extras gone: the exchange copy is newer.
  clock.Advance_Ms(60'000);
  Edit_Disk(*work, alpha, "Name", "Alpha v2");
  ASSERT_TRUE(work->Locate_Disk(alpha));
  work->CD_T.Edit();
  work->CD_T.FieldByName("HaveBodies").SetInteger(0);
  work->CD_T.FieldByName("Cover_Image_FN").SetString("");
  work->CD_T.Post();
  work->Save_Disks();
  std::filesystem::remove(work->Listing_File("fs_", alpha));
  std::filesystem::remove(work->Database_File("ci_" + std::to_string(alpha) + ".jpg"));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));

  clock.Advance_Ms(60'000);
  EXPECT_EQ(States(other),
            (std::map<std::string, Exchange_State>{{"Alpha v2", Exchange_State::Newer},
                                                   {"Beta", Exchange_State::Older}}));
  const auto count_before = Group_Count(1);
  const auto result = exchange::Import_Exchange(*dm, *cache, folder, other);
  EXPECT_EQ(result.imported, 1);
  EXPECT_EQ(Home_Id("Alpha v2"), home_alpha) << "replaced in place";
  EXPECT_EQ(Column_Int(*dm, home_alpha, "Heading_ID"), other);
  EXPECT_EQ(Group_Count(other), 1);
  EXPECT_EQ(Group_Count(1), count_before - 1) << "counted once, in its new group";
  EXPECT_EQ(Column_Text(*dm, home_beta, "Descript"), "edited at home");
  EXPECT_EQ(Column_Text(*dm, home_alpha, "GID"), Column_Text(*work, alpha, "GID"));
  // The body store and cover of the replaced copy are gone with it; its
  // tags came along again.
  EXPECT_FALSE(std::filesystem::exists(dm->Listing_File("fs_", home_alpha)));
  EXPECT_FALSE(
      std::filesystem::exists(dm->Database_File("ci_" + std::to_string(home_alpha) + ".jpg")));
  EXPECT_TRUE(std::filesystem::exists(dm->Listing_File("tags_", home_alpha)));
}

TEST_F(Exchange_Test, DamagedExchangeFoldersAreRefusedAndTheCatalogueIsUntouched) {
  Fill_Work();
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));
  const std::string ecd = testing::Read_All(folder + "/ecd.dat");
  const std::string files = folder + "/files_" + std::to_string(beta) + ".dat";
  const std::string listing = testing::Read_All(files);
  const Snapshot before = Take_Snapshot(db());

  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* detail;
  };
  const Case cases[] = {
      {"ecd.dat cut short",
       [&] { testing::Write_All(folder + "/ecd.dat", ecd.substr(0, ecd.size() - 7)); }, "ecd.dat"},
      {"ecd.dat of another kind",
       [&] { testing::Write_All(folder + "/ecd.dat", "not a table at all"); }, "ecd.dat"},
      {"a file list missing", [&] { std::filesystem::remove(files); }, "is missing"},
      {"a file list cut short",
       [&] { testing::Write_All(files, listing.substr(0, listing.size() - 3)); }, "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    try {
      exchange::Import_Exchange(*dm, *cache, folder, 0);
      ADD_FAILURE() << "imported";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
    }
    EXPECT_EQ(Take_Snapshot(db()), before);
    EXPECT_EQ(dm->CD_T.RecordCount(), 0u);
    testing::Write_All(folder + "/ecd.dat", ecd);
    testing::Write_All(files, listing);
  }
  try {
    exchange::List_Exchange(*dm, dir.path() + "/nowhere", 0);
    ADD_FAILURE() << "listed";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Not_Found);
    EXPECT_NE(std::string(e.what()).find("Path doesn't exist"), std::string::npos);
  }
  std::filesystem::remove(folder + "/ecd.dat");
  EXPECT_FALSE(exchange::List_Exchange(*dm, folder, 0).table_found);
}

// A write refused at any step of an import (a full disk) leaves the
// catalogue as it was, or, past the change's commit point, imported once
// the interrupted change is finished at the next open; memory agrees.
TEST_F(Exchange_Test, FailedImportLeavesTheCatalogueAsItWasOrImported) {
  Fill_Work();
  Add_Disk(*dm, *cache, "Home disk", 1, 301);
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));
  const Snapshot before = Take_Snapshot(db());
  fs.changes = 0;
  exchange::Import_Exchange(*dm, *cache, folder, 0);
  const long long steps = fs.changes;
  int refused = 0;
  for (long long n = 1; n <= steps; ++n) {
    SCOPED_TRACE(n);
    Put_Snapshot(db(), before);
    dm = Open();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    fs.changes = 0;
    fs.fail_at = n;
    bool thrown = false;
    try {
      exchange::Import_Exchange(*dm, *cache, folder, 0);
    } catch (const Error&) {
      thrown = true;
    }
    fs.fail_at = -1;
    const std::size_t in_memory = dm->CD_T.RecordCount();
    const std::size_t on_disk = Open()->CD_T.RecordCount();
    EXPECT_EQ(in_memory, on_disk);
    if (on_disk == 1) {
      ++refused;
      EXPECT_TRUE(thrown);
      EXPECT_TRUE(Take_Snapshot(db()) == before) << "the catalogue's files changed";
    } else {
      EXPECT_EQ(on_disk, 3u);
    }
  }
  EXPECT_GT(refused, 5);
}

TEST_F(Exchange_Test, CdsOfOnePressingAreToldApartBySize) {
  // Two CDs with one serial: only the one of the same size (or none
  // recorded) is the same disk.
  for (const auto& [home_size, expected] :
       {std::pair<std::int64_t, Exchange_State>{700, Exchange_State::Older},
        {0, Exchange_State::Older},
        {650, Exchange_State::New}}) {
    SCOPED_TRACE(home_size);
    std::filesystem::remove_all(db());
    dm = Open();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    std::filesystem::remove_all(dir.path() + "/Work");
    work = Open(dir.path() + "/Work/");
    work_cache = std::make_unique<catalogue::Listing_Cache>(*work);
    const auto cd = Add_Disk(*work, *work_cache, "Pressing", 1, 77);
    ASSERT_TRUE(work->Locate_Disk(cd));
    work->CD_T.Edit();
    work->CD_T.FieldByName("CDType").SetInteger(2);
    work->CD_T.FieldByName("File_System").SetString("CDFS");
    work->CD_T.FieldByName("PreSize").SetInteger(700);
    work->CD_T.Post();
    work->Save_Disks();
    prompter.default_answer = Answer::Yes;
    ASSERT_TRUE(exchange::Export_Disks(*work, folder, {cd}));
    clock.Advance_Ms(1000);
    const auto home = Add_Disk(*dm, *cache, "Pressing at home", 1, 77);
    ASSERT_TRUE(dm->Locate_Disk(home));
    dm->CD_T.Edit();
    dm->CD_T.FieldByName("CDType").SetInteger(2);
    dm->CD_T.FieldByName("PreSize").SetInteger(home_size);
    dm->CD_T.Post();
    dm->Save_Disks();
    EXPECT_EQ(States().at("Pressing"), expected);
  }
}

}  // namespace
}  // namespace tessary::exchange_tests
