// SPDX-License-Identifier: GPL-3.0-or-later
// The check of disks' listings in one pass over each listing file names
// exactly the problems that reading each listing whole into its tables
// names, listing by listing: sound listings, folder ids used twice, folders
// cut off from the root, files in folders the listing lacks or in no folder,
// rows of a folder stored apart, bodies the store lacks, a missing store,
// and tables cut short or damaged (which the one pass leaves to the whole
// reading).

#include "core/catalogue/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue/body_store.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "test_support.h"

namespace tessary::catalogue {
namespace {

using testing::Read_All;
using testing::Write_All;

struct Folder {
  std::int32_t id, parent;
};
struct File {
  std::int32_t id;
  std::int32_t folder;  // -1: no folder id at all (a null)
  std::int32_t body;
};

class Check_Listings_Test : public ::testing::Test {
 protected:
  Check_Listings_Test() : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    db = dir.path() + "/DB/";
    dm = std::make_unique<TDM>(db, texts, prompter, fs, clock);
    EXPECT_TRUE(dm->Prepare_Database_Folder());
    EXPECT_TRUE(dm->Ensure_Version_Mark());
    EXPECT_EQ(dm->Open_Catalogue(), Open_Status::Opened);
  }

  // A disk with the listing given, rows in the order given; with
  // `store_bodies`, a body store holding bodies 1 and 2.
  std::int32_t Add_Disk(const std::vector<Folder>& folders, const std::vector<File>& files,
                        bool has_bodies = false, bool store_bodies = false) {
    MemTable& cd = dm->CD_T;
    cd.Append();
    cd.FieldByName("Name").SetString("Disk");
    cd.FieldByName("Heading_ID").SetInteger(1);
    cd.FieldByName("HaveBodies").SetInteger(has_bodies ? 1 : 0);
    cd.Post();
    dm->Save_Disks();
    const auto id = static_cast<std::int32_t>(cd.FieldByName("Id").AsInteger());
    TDm_Disk l(id);
    l.Folders_T.Open();
    l.Files_T.Open();
    for (const Folder& f : folders) {
      l.Folders_T.Append();
      const auto r = static_cast<std::size_t>(l.Folders_T.Current_Row());
      l.Folders_T.Put_Int(l.fo.ID, r, f.id);
      l.Folders_T.Put_Int(l.fo.Parent_ID, r, f.parent);
      l.Folders_T.Put_Text(l.fo.Folder_Name, r, "f" + std::to_string(f.id));
      l.Folders_T.Post();
    }
    for (const File& f : files) {
      l.Files_T.Append();
      const auto r = static_cast<std::size_t>(l.Files_T.Current_Row());
      l.Files_T.Put_Int(l.fi.ID, r, f.id);
      if (f.folder >= 0) l.Files_T.Put_Int(l.fi.Folder_ID, r, f.folder);
      l.Files_T.Put_Text(l.fi.Name, r, "file " + std::to_string(f.id));
      if (f.body != 0) l.Files_T.Put_Int(l.fi.Id_in_FS, r, f.body);
      l.Files_T.Post();
    }
    Write_All(dm->Listing_File("folders_", id), l.Folders_T.Save_To_Bytes());
    Write_All(dm->Listing_File("files_", id), l.Files_T.Save_To_Bytes());
    if (store_bodies) {
      Body_Store store;
      store.Open_For_Writing(dm->Listing_File("fs_", id));
      store.Add_Body_Bytes("one", 0, "");
      store.Add_Body_Bytes("two", 0, "");
      store.Close_Writing();
    }
    return id;
  }

  std::vector<std::string> Check(bool whole_listings) {
    Check_Options o;
    o.folder = db;
    o.fs = &fs;
    o.clock = &clock;
    o.texts = &texts;
    o.prompter = &prompter;
    o.whole_listings = whole_listings;
    const Check_Result r = Check_Catalogue(o);
    // The problems of the listings (the group totals, which these disks do
    // not add to, are not what is compared).
    std::vector<std::string> lines;
    for (const Check_Problem& p : r.problems) {
      if (p.file.rfind("group", 0) != 0 && p.Line().rfind("group", 0) != 0) lines.push_back(p.Line());
    }
    return lines;
  }

  testing::Temp_Dir dir;
  std::string db;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Faulty_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<TDM> dm;
};

TEST_F(Check_Listings_Test, One_Pass_Names_What_Reading_Whole_Names) {
  const std::vector<Folder> tree = {{1, 0}, {4, 0}, {2, 1}, {3, 1}};
  std::vector<File> many;
  for (std::int32_t i = 1; i <= 3000; ++i) many.push_back({i, (i * 7) % 5, 0});
  std::sort(many.begin(), many.end(), [](const File& a, const File& b) { return a.folder < b.folder; });

  struct Case {
    const char* what;
    std::function<void()> make;
    const char* problem;  // a problem both must name; empty: none
  };
  const Case cases[] = {
      {"sound", [&] { Add_Disk(tree, {{1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 4, 0}}); }, ""},
      {"many files", [&] { Add_Disk(tree, many); }, ""},
      {"a folder id used twice", [&] { Add_Disk({{1, 0}, {2, 1}, {2, 0}}, {{1, 2, 0}}); },
       "folder id 2 is used twice"},
      {"folders cut off: a missing parent and a loop",
       [&] { Add_Disk({{1, 0}, {2, 9}, {3, 2}, {5, 6}, {6, 5}}, {{1, 3, 0}}); },
       "4 folders do not lead to the root"},
      {"files in folders the listing lacks",
       [&] { Add_Disk(tree, {{1, 1, 0}, {2, 8, 0}, {3, 8, 0}, {4, 9, 0}}); },
       "3 files are in folders the listing does not have"},
      {"files without a folder id", [&] { Add_Disk(tree, {{1, -1, 0}, {2, -1, 0}, {3, 0, 0}}); }, ""},
      {"a folder's files stored apart", [&] { Add_Disk(tree, {{1, 1, 0}, {2, 2, 0}, {3, 1, 0}}); },
       "rows of one folder are stored apart"},
      {"files without a folder id stored apart",
       [&] { Add_Disk(tree, {{1, -1, 0}, {2, 0, 0}, {3, -1, 0}}); }, "rows of one folder are stored apart"},
      {"a folder's sub-folders stored apart", [&] { Add_Disk({{1, 0}, {2, 1}, {3, 0}, {4, 1}}, {}); },
       "rows of one folder are stored apart"},
      {"bodies the store lacks",
       [&] { Add_Disk(tree, {{1, 1, 1}, {2, 1, 5}, {3, 2, 2}, {4, 2, 0}, {5, 2, 9}}, true, true); },
       "file 5 names body 9, which the body store does not hold"},
      {"no body store", [&] { Add_Disk(tree, {{1, 1, 1}}, true, false); }, "its body store is missing"},
      {"bodies named without the disk claiming any", [&] { Add_Disk(tree, {{1, 1, 7}}, false, false); }, ""},
      {"a files table cut inside a row", [&] {
         const auto id = Add_Disk(tree, many);
         const std::string path = dm->Listing_File("files_", id);
         const std::string bytes = Read_All(path);
         Write_All(path, bytes.substr(0, bytes.size() - 3));
       }, "cut short"},
      {"a files table's header damaged", [&] {
         const auto id = Add_Disk(tree, many);
         const std::string path = dm->Listing_File("files_", id);
         std::string bytes = Read_All(path);
         bytes.replace(21, 2, std::string("\x00\x7f", 2));
         Write_All(path, bytes);
       }, "the data is incorrect"},
      {"a damaged tags table", [&] {
         const auto id = Add_Disk(tree, {{1, 1, 0}});
         Write_All(dm->Listing_File("tags_", id), "Ver33333333 damaged");
       }, "tags_"},
      {"a folders table cut short", [&] {
         const auto id = Add_Disk(tree, {{1, 1, 0}});
         const std::string path = dm->Listing_File("folders_", id);
         const std::string bytes = Read_All(path);
         Write_All(path, bytes.substr(0, bytes.size() - 5));
       }, "cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One disk at a time, in a catalogue of its own.
    for (const auto& e : std::filesystem::directory_iterator(db)) {
      const std::string name = e.path().filename().string();
      if (name.find('_') != std::string::npos) std::filesystem::remove(e.path());
    }
    dm->CD_T.Empty_Table();
    dm->Save_Disks();
    c.make();
    const std::vector<std::string> one_pass = Check(false);
    EXPECT_EQ(one_pass, Check(true));
    const bool named = std::any_of(one_pass.begin(), one_pass.end(),
                                   [&](const std::string& line) { return line.find(c.problem) != std::string::npos; });
    if (*c.problem) {
      EXPECT_TRUE(named) << ::testing::PrintToString(one_pass);
    } else {
      EXPECT_EQ(one_pass, std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace tessary::catalogue
