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
#include "core/catalogue/check.h"
#include "core/exchange/exchange_format.h"
#include "core/platform/file_crc32.h"
#include "exchange_fixture.h"

namespace tessary::exchange_tests {
namespace {

using exchange::Exchange_State;

class Exchange_Test : public Catalogue_Fixture {
 protected:
  // The exchange folder has to exist before the first export, because an export to a missing
  // folder throws instead of creating it.
  Exchange_Test() {
    work = Open(dir.path() + "/Work/");
    work_cache = std::make_unique<catalogue::Listing_Cache>(*work);
    folder = dir.path() + "/X";
    std::filesystem::create_directories(folder);
  }

  // The work catalogue: "Alpha" with tags, bodies, a cover and a location,
  // "Beta" and "Gamma" in a sub-group.
  void Fill_Work() {
    // Group 1 takes Alpha and Beta; Gamma alone goes into the new sub-group, with three files
    // instead of the default two.
    const auto sub = catalogue::Create_Group(*work, "Sub", 1);
    alpha = Add_Disk(*work, *work_cache, "Alpha", 1, 201);
    beta = Add_Disk(*work, *work_cache, "Beta", 1, 202);
    gamma = Add_Disk(*work, *work_cache, "Gamma", sub, 203, 3);
    Add_Extras(*work, *work_cache, alpha);
    work->Location_T.Append();
    work->Location_T.FieldByName("Name").SetString("Shelf");
    work->Location_T.Post();
    work->Save_Locations();
    // A failed ASSERT leaves this helper but not the test that called it. The three ids are set by
    // then, so the test would run on with Alpha lacking its location.
    ASSERT_TRUE(work->Locate_Disk(alpha));
    work->CD_T.Edit();
    // Alpha needs a location other than 0 here, or the export test could not tell a cleared
    // Location_ID from one that was never set.
    work->CD_T.FieldByName("Location_ID").SetInteger(1);
    work->CD_T.Post();
    work->Save_Disks();
  }

  // Lists the exchange folder as seen from the home catalogue. Rows are keyed by name, so two
  // disks of one name would collapse into the later one.
  std::map<std::string, Exchange_State> States(std::int32_t group = 0) {
    std::map<std::string, Exchange_State> out;
    for (const auto& row : exchange::List_Exchange(*dm, folder, group).rows)
      out[row.name] = row.state;
    return out;
  }

  // EXPECT is used because ASSERT cannot stand in a function that returns a value. If the disk is
  // not found, the failure is recorded and the read still goes ahead, so the text returned then
  // means nothing. Locating the disk also moves the table's current row.
  std::string Column_Text(catalogue::TDM& d, std::int32_t id, const char* column) {
    EXPECT_TRUE(d.Locate_Disk(id));
    return d.CD_T.FieldByName(column).AsString();
  }
  std::int64_t Column_Int(catalogue::TDM& d, std::int32_t id, const char* column) {
    EXPECT_TRUE(d.Locate_Disk(id));
    return d.CD_T.FieldByName(column).AsInteger();
  }
  // Walks the rows by index and returns the id of the first disk with this name, or 0 if there is
  // none. Callers that need a real disk check for an id above 0.
  std::int32_t Home_Id(const std::string& name) {
    for (std::size_t r = 0; r < dm->CD_T.Row_Count(); ++r) {
      if (dm->CD_T.Text(dm->CD_T.Field_Index("Name"), r) == name) {
        return static_cast<std::int32_t>(dm->CD_T.Int(dm->CD_T.Field_Index("Id"), r));
      }
    }
    return 0;
  }
  // Reads the total stored in the group's row instead of counting disks, so a forgotten update of
  // that total shows up.
  std::int64_t Group_Count(std::int32_t g) {
    EXPECT_TRUE(dm->Locate_Group(g));
    return dm->Heading_T.FieldByName("Disk_Count").AsInteger();
  }

  // A third catalogue whose disk numbers are those of the work catalogue:
  // "Other 1" (as alpha's) and "Other 2" (as beta's) with a tag file, a body
  // store and a cover.
  void Fill_Other() {
    other = Open(dir.path() + "/Other/");
    other_cache = std::make_unique<catalogue::Listing_Cache>(*other);
    const auto one = Add_Disk(*other, *other_cache, "Other 1", 1, 401, 4);
    const auto two = Add_Disk(*other, *other_cache, "Other 2", 1, 402, 5);
    ASSERT_EQ(one, alpha);
    ASSERT_EQ(two, beta);
    Add_Extras(*other, *other_cache, two);
  }

  // The problems `check` finds in the home catalogue.
  std::vector<std::string> Check_Home() {
    catalogue::Check_Options o{db(), &fs, &clock, &texts, nullptr, {}, {}};
    std::vector<std::string> lines;
    for (const auto& p : catalogue::Check_Catalogue(o).problems) lines.push_back(p.Line());
    return lines;
  }

  // Rewrites the folder's record so that it describes the files there now
  // (as an export that wrote them would have).
  void Record_Folder() {
    std::vector<exchange::Manifest_File> files;
    std::vector<std::string> names;
    fs.List_Folder(folder, names);
    for (const std::string& name : names) {
      const std::string bytes = testing::Read_All(folder + "/" + name);
      std::int32_t disk = 0;
      for (std::int32_t id = 1; id < 10 && name != exchange::kExchange_Table; ++id) {
        if (exchange::Is_Disk_File_Name(name, id)) disk = id;
      }
      if (disk == 0 && name != exchange::kExchange_Table) continue;
      files.push_back({disk, name, static_cast<std::int64_t>(bytes.size()), platform::Crc32(bytes)});
    }
    testing::Write_All(folder + "/" + exchange::kManifest_Name, exchange::Encode_Manifest(files));
  }

  // Loads a table file of the folder, lets `edit` change it and writes it back.
  void Edit_Table(const std::string& name, std::vector<catalogue::Field_Def> columns,
                  const std::function<void(catalogue::MemTable&)>& edit) {
    catalogue::MemTable t("edited", std::move(columns));
    t.Open();
    ASSERT_TRUE(t.Load_Table_File(folder + "/" + name, fs).Ok());
    edit(t);
    testing::Write_All(folder + "/" + name, t.Save_To_Bytes());
  }
  std::vector<catalogue::Field_Def> Ecd_Columns() {
    std::vector<catalogue::Field_Def> defs;
    for (int c = 0; c < work->CD_T.Field_Count(); ++c) defs.push_back(work->CD_T.Field_Definition(c));
    defs[0].name = "ID";
    return defs;
  }

  std::unique_ptr<catalogue::TDM> work, other;
  std::unique_ptr<catalogue::Listing_Cache> work_cache, other_cache;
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
  ASSERT_TRUE(table.Load_Table_File(folder + "/ecd.dat", fs, {}, &report).Ok());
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
                                       "ecd.sum",               "files_" + a + ".dat",
                                       "files_" + g + ".dat",   "folders_" + a + ".dat",
                                       "folders_" + g + ".dat", "fs_" + a + ".dat",
                                       "tags_" + a + ".dat"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  for (const std::string& n : names) {
    if (n.rfind("ecd.", 0) == 0) continue;
    EXPECT_EQ(testing::Read_All(folder + "/" + n), testing::Read_All(work->Database_File(n))) << n;
  }
  // The record names every other file once, with its disk, size and CRC.
  std::vector<exchange::Manifest_File> record;
  std::string error;
  ASSERT_TRUE(exchange::Decode_Manifest(testing::Read_All(folder + "/ecd.sum"), record, error))
      << error;
  ASSERT_EQ(record.size(), names.size() - 1);
  for (const auto& f : record) {
    SCOPED_TRACE(f.name);
    const std::string bytes = testing::Read_All(folder + "/" + f.name);
    EXPECT_EQ(f.size, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(f.crc, platform::Crc32(bytes));
    EXPECT_EQ(f.disk_id, f.name == "ecd.dat" ? 0 : f.name.find("_" + a) != std::string::npos ? alpha : gamma);
  }
}

TEST_F(Exchange_Test, ExportOverAnEarlierOneAsksAndReplacesTheTable) {
  Fill_Work();
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta, gamma}));
  // Answering No returns an empty result and leaves the earlier table with its three rows.
  prompter.answers = {Answer::No};
  EXPECT_FALSE(exchange::Export_Disks(*work, folder, {alpha}));
  EXPECT_EQ(States().size(), 3u);
  // A single question in the list also shows that the first export, into an empty folder, asked
  // nothing.
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"msg_Overwrite"});

  prompter.answers = {Answer::Yes};
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, gamma}));
  // Beta is gone, so the new table replaced the old one and was not merged with it. Both disks
  // count as New because the home catalogue holds no disks here.
  EXPECT_EQ(States(), (std::map<std::string, Exchange_State>{{"Alpha", Exchange_State::New},
                                                             {"Gamma", Exchange_State::New}}));

  // A folder that does not exist is an error, but an empty path gives an empty result without
  // throwing.
  EXPECT_THROW(exchange::Export_Disks(*work, dir.path() + "/missing", {alpha}), Error);
  EXPECT_FALSE(exchange::Export_Disks(*work, "", {alpha}).has_value());
}

// Files another catalogue exported for disks that have the numbers of the
// disks to export are replaced only after a question of their own; an
// earlier export of the same disks (the same GID) is replaced after the
// question about "ecd.dat" alone.
TEST_F(Exchange_Test, ExportAsksBeforeReplacingFilesOfAnotherCataloguesDisks) {
  Fill_Work();
  Fill_Other();
  ASSERT_TRUE(exchange::Export_Disks(*other, folder, {alpha, beta}));
  const Snapshot others_export = Take_Snapshot(folder);

  prompter.answers = {Answer::Yes, Answer::No};
  EXPECT_FALSE(exchange::Export_Disks(*work, folder, {beta}));
  ASSERT_EQ(prompter.Keys(), (std::vector<std::string>{"msg_Overwrite", "exchange_replace_other_disks"}));
  const std::string question = prompter.records.back().prompt.text;
  EXPECT_NE(question.find("\"Other 2\" (disk 2)"), std::string::npos) << question;
  EXPECT_FALSE(prompter.records.back().prompt.default_yes);
  EXPECT_EQ(Take_Snapshot(folder), others_export) << "nothing written after a no";

  prompter.records.clear();
  prompter.answers = {Answer::Yes, Answer::Yes};
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {beta}));
  EXPECT_EQ(prompter.Keys().size(), 2u);
  EXPECT_EQ(testing::Read_All(folder + "/files_2.dat"), testing::Read_All(work->Listing_File("files_", beta)));

  // The same disk again: only the table is asked about.
  prompter.records.clear();
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {beta}));
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"msg_Overwrite"});

  // Files no table names any more (the other catalogue's disk 1 of the first
  // export) have no known owner: asked about too, even with no table there.
  std::filesystem::remove(folder + "/ecd.dat");
  prompter.records.clear();
  prompter.answers = {Answer::No};
  EXPECT_FALSE(exchange::Export_Disks(*work, folder, {alpha, gamma}));
  ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"exchange_replace_other_disks"});
  EXPECT_NE(prompter.records.back().prompt.text.find("disk 1 (left by an earlier export)"), std::string::npos);
  EXPECT_EQ(prompter.records.back().prompt.text.find("disk 3"), std::string::npos)
      << "gamma has no files there";
}

// The road: a second catalogue's export into a folder holding a
// first one's, with a write refused at any step (a full disk). The folder
// then holds the first export whole, the second whole, or a state an import
// refuses; an import never takes a mix of the two.
TEST_F(Exchange_Test, ExportThatFailsPartWayNeverLeavesAMixThatImports) {
  Fill_Work();
  Fill_Other();
  ASSERT_TRUE(exchange::Export_Disks(*other, folder, {alpha, beta}));
  const Snapshot first = Take_Snapshot(folder);
  const Snapshot home = Take_Snapshot(db());
  // Which catalogue's files each imported disk must carry, whole.
  auto source_of = [&](const std::string& name) -> catalogue::TDM* {
    if (name.rfind("Other", 0) == 0) return other.get();
    if (name == "Alpha" || name == "Beta") return work.get();
    return nullptr;
  };
  prompter.default_answer = Answer::Yes;
  fs.changes = 0;
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));
  const long long steps = fs.changes;
  const Snapshot second = Take_Snapshot(folder);
  int refused = 0, kept = 0;
  for (long long n = 1; n <= steps + 1; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(steps) + " fails");
    Put_Snapshot(folder, first);
    fs.changes = 0;
    fs.fail_at = n;
    bool failed = false;
    try {
      exchange::Export_Disks(*work, folder, {alpha, beta});
    } catch (const Error&) {
      failed = true;
    }
    fs.fail_at = -1;
    EXPECT_EQ(failed, n < steps) << "only the rename of the record may fail unreported";
    Snapshot left = Take_Snapshot(folder);
    if (left.count("ecd.pending") && !failed) {
      // The record left under its pending name describes the folder.
      left["ecd.sum"] = left["ecd.pending"];
      left.erase("ecd.pending");
    }
    for (const auto& [name, bytes] : left) {
      EXPECT_TRUE(name.find(".tmp") == std::string::npos) << name << " left behind";
    }
    if (left == first) ++kept;
    Put_Snapshot(db(), home);
    dm = Open();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    try {
      const auto result = exchange::Import_Exchange(*dm, *cache, folder, 0);
      EXPECT_TRUE(left == first || left == second) << "a folder in between imported";
      EXPECT_EQ(result.imported, 2);
      for (const auto& row : result.list.rows) {
        catalogue::TDM* from = source_of(row.name);
        ASSERT_NE(from, nullptr) << row.name;
        const auto id = Home_Id(row.name);
        for (const char* prefix : {"folders_", "files_"}) {
          EXPECT_EQ(testing::Read_All(dm->Listing_File(prefix, id)),
                    testing::Read_All(from->Listing_File(prefix, row.exchange_id)))
              << row.name << " " << prefix;
        }
      }
      EXPECT_EQ(Check_Home(), std::vector<std::string>{});
    } catch (const Error& e) {
      ++refused;
      EXPECT_NE(std::string(e.what()).find("stopped part-way"), std::string::npos) << e.what();
      EXPECT_EQ(Take_Snapshot(db()), home);
    }
  }
  EXPECT_GT(kept, 3) << "failures before the commit leave the first export";
  EXPECT_GT(refused, 3) << "failures during the commit leave a folder the import refuses";

  // Exporting again mends the folder.
  Put_Snapshot(db(), home);
  dm = Open();
  cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));
  EXPECT_EQ(exchange::Import_Exchange(*dm, *cache, folder, 0).imported, 2);
  EXPECT_GT(Home_Id("Alpha"), 0);
}

// A disk takes only the files the export wrote for it and its row claims:
// a tag file, body store or cover left by an earlier export of another
// disk with its number stays in the folder. So too without a record (an
// export made before the record existed, or a folder whose "ecd.dat" a
// program that keeps none wrote later).
TEST_F(Exchange_Test, ImportTakesOnlyTheFilesTheExportWroteForTheDisk) {
  Fill_Work();
  Fill_Other();
  const std::string two = std::to_string(beta);
  for (const char* variant : {"recorded", "no record", "table rewritten since"}) {
    SCOPED_TRACE(variant);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::remove_all(db());
    dm = Open();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    // "Other 2" brings a tag file, a body store and a cover; "Beta", exported
    // over it, brings none.
    ASSERT_TRUE(exchange::Export_Disks(*other, folder, {beta}));
    prompter.default_answer = Answer::Yes;
    ASSERT_TRUE(exchange::Export_Disks(*work, folder, {beta}));
    for (const std::string& left : {"tags_" + two + ".dat", "fs_" + two + ".dat", "ci_" + two + ".jpg"}) {
      ASSERT_TRUE(std::filesystem::exists(folder + "/" + left)) << left;
    }
    if (std::string(variant) == "no record") std::filesystem::remove(folder + "/ecd.sum");
    if (std::string(variant) == "table rewritten since") {
      Edit_Table("ecd.dat", Ecd_Columns(), [](catalogue::MemTable& t) {
        t.Go_To_Row(0);
        t.Edit();
        t.FieldByName("Descript").SetString("written by another program");
        t.Post();
      });
    }
    ASSERT_EQ(exchange::Import_Exchange(*dm, *cache, folder, 0).imported, 1);
    const auto id = Home_Id("Beta");
    ASSERT_GT(id, 0);
    EXPECT_EQ(testing::Read_All(dm->Listing_File("files_", id)),
              testing::Read_All(work->Listing_File("files_", beta)));
    for (const std::string& name :
         {dm->Listing_File("tags_", id), dm->Listing_File("fs_", id),
          dm->Database_File("ci_" + std::to_string(id) + ".jpg")}) {
      EXPECT_FALSE(std::filesystem::exists(name)) << name << " taken from another disk's export";
    }
    EXPECT_EQ(Column_Int(*dm, id, "HaveBodies"), 0);
    EXPECT_EQ(Column_Int(*dm, id, "HaveTags"), 0);
    EXPECT_EQ(Check_Home(), std::vector<std::string>{});
  }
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
  ASSERT_NE(cache->Get_Listing(a).get(), nullptr);

  // What was imported reads back from the files.
  auto reopened = Open();
  EXPECT_EQ(reopened->CD_T.RecordCount(), 4u);
  EXPECT_EQ(Check_Home(), std::vector<std::string>{});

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
  // The exchange copy of Alpha is now dated three minutes after the start, against one minute for
  // the copy imported at home, so it is Newer. Beta is the reverse: unchanged at work since the
  // start, edited at home at two minutes. The new name also shows that a match does not depend on
  // the name.
  Edit_Disk(*work, alpha, "Name", "Alpha v2");
  ASSERT_TRUE(work->Locate_Disk(alpha));
  work->CD_T.Edit();
  // The row and the files have to agree: the columns that announce bodies and a cover are cleared
  // here, and the files themselves are deleted below. The tag file stays.
  work->CD_T.FieldByName("HaveBodies").SetInteger(0);
  work->CD_T.FieldByName("Cover_Image_FN").SetString("");
  work->CD_T.Post();
  work->Save_Disks();
  std::filesystem::remove(work->Listing_File("fs_", alpha));
  std::filesystem::remove(work->Database_File("ci_" + std::to_string(alpha) + ".jpg"));
  // Emptying the folder removes the earlier table, so the export has nothing to ask about, and
  // also Alpha's earlier body store and cover.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));

  clock.Advance_Ms(60'000);
  EXPECT_EQ(States(other),
            (std::map<std::string, Exchange_State>{{"Alpha v2", Exchange_State::Newer},
                                                   {"Beta", Exchange_State::Older}}));
  // Group 1 holds Alpha and Beta, so the total should fall from 2 to 1 while the other group rises
  // from 0 to 1.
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

// Every file an import takes must be the one the export recorded, and what
// it brings must pass the checks of `check`: anything else refuses the
// whole import, naming the disk and the fault, with the catalogue untouched.
TEST_F(Exchange_Test, DamagedOrInconsistentFoldersAreRefusedAndTheCatalogueIsUntouched) {
  Fill_Work();
  ASSERT_TRUE(exchange::Export_Disks(*work, folder, {alpha, beta}));
  const Snapshot exported = Take_Snapshot(folder);
  const Snapshot before = Take_Snapshot(db());
  const std::string a = std::to_string(alpha), b = std::to_string(beta);
  const auto folders = catalogue::Folders_T_Columns();
  const auto files = catalogue::Files_T_Columns();
  auto append_folder = [](std::int64_t id, std::int64_t parent) {
    return [=](catalogue::MemTable& t) {
      t.Append();
      t.FieldByName("ID").SetInteger(id);
      t.FieldByName("Parent_ID").SetInteger(parent);
      t.FieldByName("Folder_Name").SetString("crafted");
      t.Post();
    };
  };
  auto edit_first = [](const char* column, std::int64_t value) {
    return [=](catalogue::MemTable& t) { t.Put_Int(t.Field_Index(column), 0, value); };
  };
  auto set_text = [](std::size_t row, const char* column, const char* value) {
    return [=](catalogue::MemTable& t) {
      t.Go_To_Row(row);
      t.Edit();
      t.FieldByName(column).SetString(value);
      t.Post();
    };
  };
  auto cut = [&](const std::string& name, std::size_t bytes) {
    const std::string data = testing::Read_All(folder + "/" + name);
    testing::Write_All(folder + "/" + name, data.substr(0, data.size() - bytes));
  };

  struct Case {
    const char* what;
    std::function<void()> damage;
    // After the damage the record describes the files as they are (as a
    // careless or hostile writer's would), or the folder keeps no record.
    enum { Keep, Rerecord, No_Record } record;
    const char* detail;
  };
  const Case cases[] = {
      {"ecd.dat cut short", [&] { cut("ecd.dat", 7); }, Case::Keep, "ecd.dat\" is damaged"},
      {"ecd.dat of another kind",
       [&] { testing::Write_All(folder + "/ecd.dat", "not a table at all"); }, Case::Keep,
       "ecd.dat @ 0xa: the data is incorrect"},
      {"a disk id used twice in ecd.dat",
       [&] {
         Edit_Table("ecd.dat", Ecd_Columns(),
                    [&](catalogue::MemTable& t) { t.Put_Int(t.Field_Index("ID"), 1, alpha); });
       },
       Case::Rerecord, "disk id 1 is used twice"},
      {"a file list missing", [&] { std::filesystem::remove(folder + "/files_" + b + ".dat"); },
       Case::Keep, "files_2.dat is missing"},
      {"a file list cut short, no record", [&] { cut("files_" + b + ".dat", 3); }, Case::No_Record,
       "files_2.dat is damaged: cut short"},
      {"another disk's file list in its place",
       [&] {
         testing::Write_All(folder + "/files_" + b + ".dat",
                            testing::Read_All(folder + "/files_" + a + ".dat"));
       },
       Case::Keep, "files_2.dat is not the file the export wrote"},
      {"a folder id used twice", [&] { Edit_Table("folders_" + b + ".dat", folders, append_folder(1, 0)); },
       Case::Rerecord, "folder id 1 is used twice"},
      {"a folder whose parent is missing",
       [&] { Edit_Table("folders_" + b + ".dat", folders, append_folder(5, 9)); }, Case::Rerecord,
       "do not lead to the root"},
      {"a file in a folder the listing lacks",
       [&] { Edit_Table("files_" + b + ".dat", files, edit_first("Folder_ID", 42)); }, Case::Rerecord,
       "files are in folders the listing does not have"},
      {"a body the body store lacks",
       [&] { Edit_Table("files_" + a + ".dat", files, edit_first("Id_in_FS", 7)); }, Case::Rerecord,
       "names body 7, which the body store does not hold"},
      {"a body store that is none",
       [&] { testing::Write_All(folder + "/fs_" + a + ".dat", "xy"); }, Case::Rerecord,
       "body store is missing or unreadable"},
      {"a tag file cut short", [&] { cut("tags_" + a + ".dat", 2); }, Case::Rerecord,
       "tags_1.dat is damaged"},
      {"a cover name that leaves the folder",
       [&] { Edit_Table("ecd.dat", Ecd_Columns(), set_text(0, "Cover_Image_FN", "/../../x")); },
       Case::Rerecord, "is not a file name extension"},
      {"a disk of a negative size",
       [&] { Edit_Table("ecd.dat", Ecd_Columns(), edit_first("Used_Size", -5)); }, Case::Rerecord,
       "is not a disk's"},
      {"a damaged record", [&] { cut("ecd.sum", 1); }, Case::Keep, "ecd.sum\" is damaged"},
      {"an export that stopped part-way",
       [&] {
         std::filesystem::rename(folder + "/ecd.sum", folder + "/ecd.pending");
         std::filesystem::remove(folder + "/ecd.dat");
       },
       Case::Keep, "stopped part-way"},
      {"a pending record that ecd.dat does not match yet",
       [&] {
         std::filesystem::copy_file(folder + "/ecd.sum", folder + "/ecd.pending");
         Edit_Table("ecd.dat", Ecd_Columns(), set_text(1, "Descript", "older table"));
       },
       Case::Keep, "stopped part-way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    if (c.record == Case::Rerecord) Record_Folder();
    if (c.record == Case::No_Record) std::filesystem::remove(folder + "/ecd.sum");
    try {
      exchange::Import_Exchange(*dm, *cache, folder, 0);
      ADD_FAILURE() << "imported";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
    }
    EXPECT_EQ(Take_Snapshot(db()), before);
    EXPECT_EQ(dm->CD_T.RecordCount(), 0u);
    Put_Snapshot(folder, exported);
    Put_Snapshot(db(), before);
    dm = Open();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }
  try {
    exchange::List_Exchange(*dm, dir.path() + "/nowhere", 0);
    ADD_FAILURE() << "listed";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Not_Found);
    EXPECT_NE(std::string(e.what()).find("Path doesn't exist"), std::string::npos);
  }

  // The folder as exported imports, into a catalogue `check` finds sound.
  EXPECT_EQ(exchange::Import_Exchange(*dm, *cache, folder, 0).imported, 2);
  EXPECT_EQ(Check_Home(), std::vector<std::string>{});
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
  // A trial run with no failure set counts the changing calls of one import. That number is the
  // limit of the loop.
  exchange::Import_Exchange(*dm, *cache, folder, 0);
  const long long steps = fs.changes;
  int refused = 0;
  for (long long n = 1; n <= steps; ++n) {
    SCOPED_TRACE(n);
    // The files are restored before the catalogue is opened, so that memory and disk start each
    // round alike. The counter is reset after opening, which makes n = 1 the first change made by
    // the import itself.
    Put_Snapshot(db(), before);
    dm = Open();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    fs.changes = 0;
    // Exactly one call fails per round, because the counter is compared for equality. Later calls
    // go through again, including those that tidy up after the failure.
    fs.fail_at = n;
    bool thrown = false;
    try {
      exchange::Import_Exchange(*dm, *cache, folder, 0);
    } catch (const Error&) {
      thrown = true;
    }
    // The failure is switched off before the catalogue is reopened, since finishing an interrupted
    // change at that point needs to write.
    fs.fail_at = -1;
    const std::size_t in_memory = dm->CD_T.RecordCount();
    const std::size_t on_disk = Open()->CD_T.RecordCount();
    EXPECT_EQ(in_memory, on_disk);
    // One disk means the import was undone and Home disk is alone; three means both disks came in.
    // Two would be a half import and fails the check below. In the finished case an exception is
    // allowed but not required.
    if (on_disk == 1) {
      ++refused;
      EXPECT_TRUE(thrown);
      // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of whole files.
      EXPECT_TRUE(Take_Snapshot(db()) == before) << "the catalogue's files changed";
    } else {
      EXPECT_EQ(on_disk, 3u);
    }
  }
  // Guards against a hollow pass: if the counter saw no changes, the loop would not run and
  // nothing would have been tested.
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
    // Each round starts with two empty catalogues, so the disk of the previous size cannot match.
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
    // The exchange folder is not emptied between rounds, so from the second one on the export asks
    // whether to overwrite.
    prompter.default_answer = Answer::Yes;
    ASSERT_TRUE(exchange::Export_Disks(*work, folder, {cd}));
    // The home disk is made a second later, so a match gives Older; New therefore means that no
    // match was found. The serial 77 is the same in all three rounds and the size decides: 700
    // against 700 and 0 against 700 match, 650 against 700 does not.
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
