// SPDX-License-Identifier: GPL-3.0-or-later
// The search over a small catalogue: disk tests, scope, folder and file
// passes, result fields, modes, stop.

#include "core/search/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue/body_store.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/search/conditions.h"
#include "search/catalogue_test_base.h"
#include "support/test_support.h"

namespace tessary::search {
namespace {

using catalogue::MemTable;
using catalogue::TDm_Disk;

// Runs the search engine over a small catalogue on disk, then blocks, breaks or cuts its listing
// files to see what is still found. The fixture opens the catalogue through its base class, builds
// the engine on the same dm, cache and clock, and saves and releases each listing. A search
// reports progress to an events object, leaves its hits in the engine's current page and its
// reading troubles in a report. Run turns that page into short strings. The last tests start from
// a search panel and go from a hit to its folder.
const Day_Ordinal kDay1 = Ordinal_From_Civil(2025, 5, 1);
const Day_Ordinal kDay2 = Ordinal_From_Civil(2026, 1, 20);

// Records the disks visited and the latest count. Given an engine, it also stops the search from
// inside the callback, while the search is still running; with a null engine it just listens.
class Stop_After : public Search_Events {
 public:
  Stop_After(Search_Engine* engine, int items) : engine_(engine), items_(items) {}
  void Disk_Started(std::string_view name) override { disks.emplace_back(name); }
  void Item_Added(std::int32_t count) override {
    last_count = count;
    if (engine_ && count >= items_) engine_->Stop();
  }
  std::vector<std::string> disks;
  std::int32_t last_count = 0;

 private:
  // Not owned; the engine has to outlive the events object.
  Search_Engine* engine_;
  int items_;
};

class Engine_Test : public Catalogue_Test_Base {
 protected:
  Engine_Test() {
    // dm and cache are members of the base class, so they are ready, and the catalogue is open,
    // before this line runs.
    engine = std::make_unique<Search_Engine>(*dm, *cache, clock);
    Build_Catalogue();
  }

  std::int32_t Add_Disk(const std::string& name, std::int32_t group) {
    MemTable& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(group);
    t.FieldByName("Loading_Date").SetDate(kDay2);
    // Ties the size to the group id, so that the disk test can check that the result's size comes
    // from this row.
    t.FieldByName("Used_Size").SetInteger(1000 * group);
    t.FieldByName("CDType").SetInteger(2);
    t.Post();
    // The id is read after Post, from the row just stored. Group ids, listings and scopes all
    // refer to disks by it.
    return static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
  }
  void Set_Disk(std::int32_t disk, const char* column, std::int64_t v) {
    // A failed ASSERT leaves this helper only, not the test that called it; it does keep the edit
    // from landing on another disk's row.
    ASSERT_TRUE(dm->Locate_Disk(disk));
    dm->CD_T.Edit();
    dm->CD_T.FieldByName(column).SetInteger(v);
    dm->CD_T.Post();
  }
  void Set_Disk(std::int32_t disk, const char* column, const std::string& v) {
    ASSERT_TRUE(dm->Locate_Disk(disk));
    dm->CD_T.Edit();
    dm->CD_T.FieldByName(column).SetString(v);
    dm->CD_T.Post();
  }

  // Listing builders.
  std::int32_t Folder(TDm_Disk* l, std::int32_t parent, const char* name, std::int64_t size,
                      Day_Ordinal day) {
    const auto r = l->Append_Folder_Row(parent);
    l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
    l->Folders_T.Put_Int(l->fo.Size, r, size);
    // One hour past midnight in milliseconds, so a folder's stamp differs from that of the bare
    // day, and also from that of a file.
    l->Folders_T.Put_Int(l->fo.Folder_Date, r, Stamp_Of_Ordinal(day) + 3600000);
    // The counts 1 and 2 are fixed and do not follow the real tree. Old has no subfolder, yet its
    // result must show 1 and 2, which proves they are copied from the row.
    l->Folders_T.Put_Int(l->fo.Sub_Folders, r, 1);
    l->Folders_T.Put_Int(l->fo.Sub_Files, r, 2);
    return static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
  }
  std::int32_t File(TDm_Disk* l, std::int32_t folder, const char* name, std::int64_t size,
                    Day_Ordinal day, std::int32_t crc = 0) {
    const auto r = l->Append_File_Row(folder);
    l->Files_T.Put_Text(l->fi.Name, r, name);
    l->Files_T.Put_Int(l->fi.Size, r, size);
    // Two hours past midnight. Day bounds must still include such a file, and its result must
    // carry the full stamp.
    l->Files_T.Put_Int(l->fi.File_Date, r, Stamp_Of_Ordinal(day) + 7200000);
    l->Files_T.Put_Int(l->fi.CRC32, r, crc);
    return static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
  }
  // An alternative name is stored in two places: a row in the tag table with the text, and a mask
  // in the file's own row. The two have to be written together.
  void Alt_Name(TDm_Disk* l, std::int32_t file, const char* value) {
    l->Tags_T.Append();
    l->Tags_T.FieldByName("Id_Parent").SetInteger(file);
    // 0 says that the parent id belongs to a file, as folders have ids of their own.
    l->Tags_T.FieldByName("Folder").SetInteger(0);
    l->Tags_T.FieldByName("TagType").SetInteger(catalogue::kTag_Alt_Name);
    l->Tags_T.FieldByName("Value_Str").SetString(value);
    l->Tags_T.Post();
    const auto row = static_cast<std::size_t>(l->File_Row(file));
    l->Files_T.Put_Int(l->fi.UF, row, catalogue::Tag_Mask(catalogue::kTag_Alt_Name));
  }
  void Save(TDm_Disk* l) {
    // Rows are put in order before the listing is written. Tags are saved by a separate call, and
    // the listing is released last, so l must not be used after Save.
    l->Order_Rows_For_Saving();
    ASSERT_TRUE(cache->Save_Listing(l->Disk_Id()));
    cache->Save_Tags(*l);
    cache->Release_Listing(l);
  }

  // Rock lies inside Music, Other stands alone. Alpha is in Music, Beta in Other and also in Rock,
  // Gamma in Rock. The tests count on these names, sizes and days, so a file added here changes
  // their expected lists.
  void Build_Catalogue() {
    music = catalogue::Create_Group(*dm, "Music", 0);
    rock = catalogue::Create_Group(*dm, "Rock", music);
    other = catalogue::Create_Group(*dm, "Other", 0);

    alpha = Add_Disk("Alpha", music);
    // Description, code, location and specimen are given to Alpha alone, so each disk condition
    // that matches must give just that disk.
    Set_Disk(alpha, "Descript", std::string("Holiday PHOTOS"));
    Set_Disk(alpha, "Code", std::string("AB-12"));
    Set_Disk(alpha, "CodeFlag", 1);
    // These two go with the tag and the stored body written further down. Disk searches for
    // alternative names or stored files expect Alpha for that reason.
    Set_Disk(alpha, "HaveTags", 1);
    Set_Disk(alpha, "HaveBodies", 1);
    dm->Location_T.Append();
    dm->Location_T.FieldByName("Name").SetString("Shelf 3");
    dm->Location_T.Post();
    shelf = static_cast<std::int32_t>(dm->Location_T.FieldByName("ID").AsInteger());
    Set_Disk(alpha, "Location_ID", shelf);
    dm->Specimen_T.Append();
    dm->Specimen_T.FieldByName("ID_Disk").SetInteger(alpha);
    dm->Specimen_T.FieldByName("Specimen_Code").SetString("SP-Red");
    dm->Specimen_T.Post();
    {
      TDm_Disk* l = cache->Create_Listing(alpha);
      // A parent folder comes first, since its id is needed for the folders and files placed in
      // it. The root has the id 0.
      docs = Folder(l, 0, "Docs", 2048, kDay1);
      old = Folder(l, docs, "Old", 0, kDay2);
      song = File(l, 0, "song.mp3", 1024, kDay1, 0x1234);
      File(l, 0, "Ёлка.MP3", 1024, kDay2);
      report = File(l, docs, "report.TXT", 2048, kDay1);
      // The only file of size 0; together with the empty folder Old it serves the "at most 0
      // bytes" search.
      File(l, old, "old report.doc", 0, kDay2);
      const auto track = File(l, 0, "track01.cda", 44, kDay1);
      Alt_Name(l, track, "Intro Song");
      const auto notes = File(l, docs, "notes.txt", 18, kDay2);
      // The body store is opened, filled and closed before the listing is saved, and the number it
      // returns is then entered in the row of notes.txt.
      l->Bodies.Open_For_Writing(dm->Listing_File("fs_", alpha));
      const auto body = l->Bodies.Add_Body_Bytes("Hello Needle World", 2, "");
      l->Bodies.Close_Writing();
      // The row is looked up by file id, because an id and a row position are not the same thing.
      l->Files_T.Put_Int(l->fi.Id_in_FS, static_cast<std::size_t>(l->File_Row(notes)), body);
      Save(l);
    }

    beta = Add_Disk("Beta", other);
    // A second placement besides Other: a search in either group has to reach Beta.
    ASSERT_TRUE(catalogue::Add_To_Group(*dm, beta, rock));
    {
      TDm_Disk* l = cache->Create_Listing(beta);
      // Same name and size as Alpha's song.mp3 but in capitals, so name searches must find both.
      File(l, 0, "SONG.mp3", 1024, kDay1);
      File(l, 0, "beta.zip", 5000, kDay2);
      File(l, 0, "TıTLE.txt", 7, kDay2);  // dotless i: "title" only after upper-casing
      Save(l);
    }

    gamma = Add_Disk("Gamma", rock);
    {
      TDm_Disk* l = cache->Create_Listing(gamma);
      const auto f = Folder(l, 0, "Music Folder", 4000, kDay1);
      File(l, f, "gamma.mp3", 4000, kDay1);
      Save(l);
    }

    missing = Add_Disk("Missing", music);  // no listing files
  }

  // Leaves the other parameters at their defaults, which search files but neither folders nor
  // disks.
  T_Search_Params Files(const std::string& name = {}, bool query = false) {
    T_Search_Params p;
    p.File_Name = name;
    p.File_Name_Query = query;
    return p;
  }

  // "kind path|name" of every result in display order.
  std::vector<std::string> Run(const T_Search_Params& p, TSelected scope = {}) {
    // Without an engine the events object never stops the search.
    Stop_After events(nullptr, 0);
    engine->Search_Catalogue(p, scope, events);
    return Results();
  }
  std::vector<std::string> Results() const {
    std::vector<std::string> out;
    const Found_Page& page = engine->Pages().Current();
    for (std::int32_t r = 0; r < page.Count; ++r) {
      // The disk flag is tested before the folder flag, and what is neither counts as a file.
      const auto& it = page.Found_Item(r);
      out.push_back(std::string(it.Is_Disk     ? "disk "
                                : it.Is_Folder ? "folder "
                                               : "file ") +
                    it.Path() + "|" + it.Name);
    }
    return out;
  }

  // Declared in the derived class, so it is destroyed before the dm and cache it was built on.
  std::unique_ptr<Search_Engine> engine;
  std::int32_t music = 0, rock = 0, other = 0, shelf = 0;
  std::int32_t alpha = 0, beta = 0, gamma = 0, missing = 0;
  std::int32_t docs = 0, old = 0, song = 0, report = 0;
};

using V = std::vector<std::string>;

TEST_F(Engine_Test, Name_Conditions_Over_The_Whole_Catalogue) {
  // Without the query flag, "*" makes a mask, quotes ask for the whole name, and a plain word may
  // stand anywhere in it. With the flag, "+" demands a word and "-" excludes one: "*.mp3 -song"
  // drops both song files and keeps two.
  const struct {
    const char* name;
    bool query;
    V expected;
  } cases[] = {
      {"*.mp3",
       false,
       {"file Alpha:|Ёлка.MP3", "file Alpha:|song.mp3", "file Beta:|SONG.mp3",
        "file Gamma:/Music Folder|gamma.mp3"}},
      {"report", false, {"file Alpha:/Docs|report.TXT", "file Alpha:/Docs/Old|old report.doc"}},
      {"\"song.mp3\"", false, {"file Alpha:|song.mp3", "file Beta:|SONG.mp3"}},
      {"ёлка", false, {"file Alpha:|Ёлка.MP3"}},
      {"*.mp3 -song", true, {"file Alpha:|Ёлка.MP3", "file Gamma:/Music Folder|gamma.mp3"}},
      {"+report +old", true, {"file Alpha:/Docs/Old|old report.doc"}},
      {"zzz", false, {}},
      {"title", false, {"file Beta:|TıTLE.txt"}},
      {"+tit +le", true, {"file Beta:|TıTLE.txt"}},
  };
  for (const auto& c : cases) {
    V got = Run(Files(c.name, c.query));
    // Both lists are sorted, since this test is about which files match and not about their order.
    std::sort(got.begin(), got.end());
    V want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
  }
  // An empty name matches everything: 6 + 3 + 1 files.
  EXPECT_EQ(Run(Files()).size(), 10u);
  EXPECT_EQ(Run(Files("", true)).size(), 10u);
}

TEST_F(Engine_Test, Scope_By_Group_Includes_Subgroups_And_Additional_Placement) {
  T_Search_Params p = Files("*.mp3");
  auto disks_of = [&](TSelected scope) {
    Run(p, scope);
    std::vector<std::int32_t> ids;
    for (const auto& it : engine->Pages().Current().Items) {
      // Keeps the first occurrence of each disk, so the ids come in the order the search visited
      // them, and the comparisons below check that order too.
      if (std::find(ids.begin(), ids.end(), it.Disk_ID) == ids.end()) ids.push_back(it.Disk_ID);
    }
    return ids;
  };
  EXPECT_EQ(disks_of({kScope_All, -1, ""}), (std::vector<std::int32_t>{alpha, beta, gamma}));
  // Gamma is in Rock below Music, and Beta reaches Music through its second placement in Rock.
  // Each appears once.
  EXPECT_EQ(disks_of({kScope_Group, music, ""}), (std::vector<std::int32_t>{alpha, beta, gamma}));
  EXPECT_EQ(disks_of({kScope_Group, rock, ""}), (std::vector<std::int32_t>{beta, gamma}));
  EXPECT_EQ(disks_of({kScope_Group, other, ""}), (std::vector<std::int32_t>{beta}));
  EXPECT_EQ(disks_of({kScope_Disk, gamma, ""}), (std::vector<std::int32_t>{gamma}));
  // An unknown group finds nothing; it does not widen to the whole catalogue.
  EXPECT_EQ(disks_of({kScope_Group, 999, ""}), (std::vector<std::int32_t>{}));
}

TEST_F(Engine_Test, Disk_Results_And_Disk_Conditions) {
  T_Search_Params p;
  p.Include_Disks = true;
  p.Include_Files = false;
  // Missing is found as well: a disk result comes from the disk's own row and needs no listing
  // files.
  EXPECT_EQ(Run(p), (V{"disk Alpha:|Alpha", "disk Beta:|Beta", "disk Gamma:|Gamma",
                       "disk Missing:|Missing"}));
  const auto& d = engine->Pages().Current().Found_Item(0);
  EXPECT_EQ(d.Date, Stamp_Of_Ordinal(kDay2));
  // A disk result takes its size from Used_Size, 1000 times the group id, and its date from
  // Loading_Date. Its ID is 0, as it stands for no folder or file.
  EXPECT_EQ(d.Size, 1000 * music);
  EXPECT_EQ(d.Group_ID, music);
  EXPECT_EQ(d.ID, 0);

  struct Case {
    // Plain function pointers cannot capture, so the location id, known only once the catalogue is
    // built, is handed in as an argument.
    void (*set)(T_Search_Params&, std::int32_t location);
    V expected;
  } cases[] = {
      {[](T_Search_Params& q, std::int32_t) { q.Disk_Name = "ph"; }, {"disk Alpha:|Alpha"}},
      {[](T_Search_Params& q, std::int32_t) { q.Disk_Name = "zz"; }, {}},
      {[](T_Search_Params& q, std::int32_t) { q.Disk_Name = "mm"; }, {"disk Gamma:|Gamma"}},
      {[](T_Search_Params& q, std::int32_t) { q.Disk_Descript = "photos"; }, {"disk Alpha:|Alpha"}},
      {[](T_Search_Params& q, std::int32_t) { q.Disk_Specimen = "sp-RED"; }, {"disk Alpha:|Alpha"}},
      {[](T_Search_Params& q, std::int32_t) { q.Disk_Specimen = "blue"; }, {}},
      {[](T_Search_Params& q, std::int32_t) { q.Disk_Code = "b-1"; }, {"disk Alpha:|Alpha"}},
      {[](T_Search_Params& q, std::int32_t l) { q.Location_ID = l; }, {"disk Alpha:|Alpha"}},
      {[](T_Search_Params& q, std::int32_t) { q.File_Storage = true; }, {"disk Alpha:|Alpha"}},
      {[](T_Search_Params& q, std::int32_t) { q.Alt_Name = true; }, {"disk Alpha:|Alpha"}},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so conditions do not pile up from one row to the next.
    T_Search_Params q = p;
    c.set(q, shelf);
    EXPECT_EQ(Run(q), c.expected);
  }
}

TEST_F(Engine_Test, Folder_Results_With_Their_Own_Path) {
  T_Search_Params p = Files("\"old\"");
  p.Include_Folders = true;
  p.Include_Files = false;
  // The quotes ask for the whole name, and a folder's path includes the folder itself, unlike that
  // of a file.
  ASSERT_EQ(Run(p), V{"folder Alpha:/Docs/Old|Old"});
  const auto& f = engine->Pages().Current().Found_Item(0);
  EXPECT_TRUE(f.Is_Folder);
  EXPECT_EQ(f.ID, old);
  EXPECT_EQ(f.Sub_Folders, 1);
  EXPECT_EQ(f.Sub_Files, 2);
  EXPECT_EQ(f.Location(), "Shelf 3");

  // Size 0 B "at most": empty folders and empty files only.
  p = Files();
  p.Include_Folders = true;
  // 0 is a real limit here. Docs with 2048 bytes and Music Folder with 4000 fall out, and so do
  // all files but the empty one.
  p.File_Size = 0;
  p.File_Size_Condition = kSize_At_Most;
  EXPECT_EQ(Run(p), (V{"folder Alpha:/Docs/Old|Old", "file Alpha:/Docs/Old|old report.doc"}));
}

TEST_F(Engine_Test, File_Result_Carries_Every_Field) {
  Run(Files("\"song.mp3\""), {kScope_Disk, alpha, ""});
  // Ends the test if there is no item, because the next line would then read past the page.
  ASSERT_EQ(engine->Pages().Current().Count, 1);
  // A reference into the engine's page. The second search below changes that page, so f is not
  // used after it.
  const auto& f = engine->Pages().Current().Found_Item(0);
  EXPECT_EQ(f.ID, song);
  EXPECT_FALSE(f.Is_Folder);
  EXPECT_FALSE(f.Is_Disk);
  EXPECT_EQ(f.Path(), "Alpha:");  // a file in the root
  EXPECT_EQ(f.Size, 1024);
  EXPECT_EQ(f.Date, Stamp_Of_Ordinal(kDay1) + 7200000);
  EXPECT_EQ(f.Disk_ID, alpha);
  EXPECT_EQ(f.Group_ID, music);
  EXPECT_EQ(f.CRC32, 0x1234);
  EXPECT_EQ(f.Location(), "Shelf 3");
  // A space follows each specimen code, the last one too.
  EXPECT_EQ(f.Specimens(), "SP-Red ");
  EXPECT_EQ(f.Disk_Code(), "AB-12");
  EXPECT_FALSE(f.Disk_Type().empty());

  T_Search_Params p = Files("notes");
  Run(p);
  ASSERT_EQ(engine->Pages().Current().Count, 1);
  const auto& n = engine->Pages().Current().Found_Item(0);
  EXPECT_EQ(n.Id_in_FS, 1);
  // The text of the stored body is copied into the result, although the search asked only for a
  // file name.
  EXPECT_EQ(n.Properties, "Hello Needle World");
  EXPECT_EQ(n.Path(), "Alpha:/Docs");
}

TEST_F(Engine_Test, File_Conditions) {
  const struct {
    void (*set)(T_Search_Params&);
    V expected;
  } cases[] = {
      {[](T_Search_Params& q) {
         q.File_Size = 1024;
         q.File_Size_Condition = kSize_Equal;
       },
       {"file Alpha:|Ёлка.MP3", "file Alpha:|song.mp3", "file Beta:|SONG.mp3"}},
      {[](T_Search_Params& q) {
         // With both bounds on the same day, a file stamped at two in the morning still passes, as
         // whole days are compared.
         q.Date_Min = kDay2;
         q.Date_Max = kDay2;
         q.File_Name = "*.mp3";
       },
       {"file Alpha:|Ёлка.MP3"}},
      {[](T_Search_Params& q) { q.Date_Max = kDay1 - 1; }, {}},
      {[](T_Search_Params& q) { q.File_Types = ".zip;.cda"; },
       {"file Alpha:|track01.cda", "file Beta:|beta.zip"}},
      {[](T_Search_Params& q) { q.Alt_Name = true; }, {"file Alpha:|track01.cda"}},
      {[](T_Search_Params& q) {
         q.Alt_Name = true;
         // Found in "Intro Song" without regard to case; "outro" in the next case shows that the
         // text itself is tested and not just the presence of a name.
         q.Alt_Name_Fragment = "intro";
       },
       {"file Alpha:|track01.cda"}},
      {[](T_Search_Params& q) {
         q.Alt_Name = true;
         q.Alt_Name_Fragment = "outro";
       },
       {}},
      {[](T_Search_Params& q) { q.File_Storage = true; }, {"file Alpha:/Docs|notes.txt"}},
      {[](T_Search_Params& q) {
         q.File_Storage = true;
         // Looked for inside the stored text "Hello Needle World", again without regard to case.
         q.File_Storage_Text_Fragment = "needle";
       },
       {"file Alpha:/Docs|notes.txt"}},
      {[](T_Search_Params& q) {
         q.File_Storage = true;
         q.File_Storage_Text_Fragment = "haystack";
       },
       {}},
  };
  for (const auto& c : cases) {
    T_Search_Params p = Files();
    c.set(p);
    V got = Run(p);
    std::sort(got.begin(), got.end());
    V want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
  // The alternative name is copied into every file result that has one.
  Run(Files("track"));
  // The condition for alternative names is off here, and the name is filled in all the same.
  EXPECT_EQ(engine->Pages().Current().Found_Item(0).Alt_Name, "Intro Song");
}

TEST_F(Engine_Test, Search_In_Results_And_Add_To_Results) {
  // After a disk-only search, a mode-1 file search visits those disks but
  // finds nothing: the results held no files.
  T_Search_Params disks;
  disks.Include_Disks = true;
  disks.Include_Files = false;
  disks.Disk_Name = "alpha";
  Run(disks);
  T_Search_Params p = Files();
  p.Search_Mode = kMode_In_Results;
  Stop_After events(nullptr, 0);
  // Called directly instead of through Run, so that the visited disks can be read afterwards.
  engine->Search_Catalogue(p, {}, events);
  EXPECT_TRUE(Results().empty());
  // The former results decide which disks are visited: Beta, Gamma and Missing are not even
  // started.
  EXPECT_EQ(events.disks, V{"Alpha"});

  // A mode-1 search narrows the previous files.
  Run(Files("*.mp3"));
  p = Files("song");
  p.Search_Mode = kMode_In_Results;
  // Ёлка.MP3 and gamma.mp3 were in the former results and drop out under the new name.
  EXPECT_EQ(Run(p), (V{"file Alpha:|song.mp3", "file Beta:|SONG.mp3"}));

  // Mode 2 with the same conditions twice: every item twice.
  Run(Files("gamma"));
  p = Files("gamma");
  // Adding does not look for duplicates, so two equal searches leave two equal items.
  p.Search_Mode = kMode_Add;
  EXPECT_EQ(Run(p),
            (V{"file Gamma:/Music Folder|gamma.mp3", "file Gamma:/Music Folder|gamma.mp3"}));
}

TEST_F(Engine_Test, Stop_Keeps_What_Was_Found) {
  // Alpha alone has six files. Stop is called as the third is added, and exactly three may remain:
  // the request has to take effect before the next item.
  Stop_After events(engine.get(), 3);
  engine->Search_Catalogue(Files(), {}, events);
  EXPECT_FALSE(engine->Running());
  EXPECT_EQ(engine->Pages().Current().Count, 3);
  EXPECT_EQ(events.last_count, 3);
  EXPECT_EQ(events.disks, V{"Alpha"});  // the walk ended on the first disk
}

TEST_F(Engine_Test, Unreadable_Listing_Is_Skipped) {
  // The file is whole but may not be read. Nothing of Alpha is found, not even song.mp3, whose own
  // table is readable.
  fs.deny_read.push_back(dm->Listing_File("folders_", alpha));
  EXPECT_EQ(Run(Files("*.mp3")), (V{"file Beta:|SONG.mp3", "file Gamma:/Music Folder|gamma.mp3"}));
  const Search_Report& report = engine->Report();
  // A listing that fails still counts as tried; Alpha, Beta and Gamma make three.
  EXPECT_EQ(report.listings_tried, 3);  // the disk without listing files is not one
  ASSERT_EQ(report.damaged.size(), 1u);
  EXPECT_EQ(report.damaged[0].disk_id, alpha);
  EXPECT_EQ(report.damaged[0].file, dm->Listing_File("folders_", alpha));
  EXPECT_TRUE(report.damaged[0].skipped);
}

// The first column descriptor of a table file claims a name of 300 bytes
// (at most 255 exist): the header cannot be read.
void Break_Header(const std::string& path) {
  std::string bytes = testing::Read_All(path);
  // The bytes at 21 and 22 are changed below, so at least 23 must be there.
  ASSERT_GT(bytes.size(), 23u);
  ASSERT_EQ(bytes.substr(0, 3), "Ver");
  // "Ver", the version (8 bytes), the column count (4), then the first
  // descriptor: data size (4), type code (2), name length (2) at 0x15.
  bytes[21] = static_cast<char>(300 & 0xff);
  bytes[22] = static_cast<char>(300 >> 8);
  testing::Write_All(path, bytes);
}

TEST_F(Engine_Test, Damaged_Listings_Are_Skipped_And_Named_And_The_Walk_Goes_On) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string file;       // the listing file named
    std::string error;      // part of the error text
    bool names_beta_files;  // the folders table is intact: Beta's folders are searched
  };
  const std::string files = dm->Listing_File("files_", beta);
  const std::string folders = dm->Listing_File("folders_", beta);
  const Case cases[] = {
      {"files header", [&] { Break_Header(files); }, files,
       "files_" + std::to_string(beta) + ".dat @ 0x15", true},
      {"folders header", [&] { Break_Header(folders); }, folders, "", false},
      {"files unreadable", [&] { fs.deny_read.push_back(files); }, files, "access denied", true},
  };
  // Taken before the first damage, so that each case can start from whole files.
  const std::string saved_files = testing::Read_All(files),
                    saved_folders = testing::Read_All(folders);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Write_All(files, saved_files);
    testing::Write_All(folders, saved_folders);
    // A case leaves its damage behind. Without putting back both files and the read permission,
    // the next case would report the trouble of the one before.
    fs.deny_read.clear();
    c.damage();
    // Beta's file would match; Alpha's and Gamma's still do.
    V found = Run(Files("*.mp3"));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (V{"file Alpha:|song.mp3", "file Alpha:|Ёлка.MP3",
                        "file Gamma:/Music Folder|gamma.mp3"}));
    const Search_Report& report = engine->Report();
    EXPECT_EQ(report.listings_tried, 3);
    ASSERT_EQ(report.damaged.size(), 1u);
    const Damaged_Listing& d = report.damaged[0];
    EXPECT_EQ(d.disk_id, beta);
    EXPECT_EQ(d.disk_name, "Beta");
    EXPECT_EQ(d.file, c.file);
    // An empty expected text is found at position 0 and so accepts any message; the next check at
    // least demands that there is one.
    EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
    EXPECT_FALSE(d.error.empty());
    EXPECT_TRUE(d.skipped);
    EXPECT_EQ(report.Skipped_Count(), 1);
    // A disk that cannot be read adds nothing, its folders neither.
    T_Search_Params folders_too = Files();
    folders_too.Include_Folders = true;
    // In the cases where only the files table is damaged, the folders could be read, yet they must
    // not appear: a skipped disk gives no partial results.
    for (const auto& r : Run(folders_too)) EXPECT_EQ(r.find("Beta:"), std::string::npos) << r;
  }
}

TEST_F(Engine_Test, Every_Listing_Damaged_Is_Told_Apart_From_Nothing_Found) {
  Break_Header(dm->Listing_File("files_", alpha));
  Break_Header(dm->Listing_File("files_", beta));
  Break_Header(dm->Listing_File("folders_", gamma));
  // The result list looks the same as for a search without hits. Only the report, with three
  // listings tried and three skipped, tells them apart.
  EXPECT_EQ(Run(Files()), V{});
  EXPECT_EQ(engine->Report().listings_tried, 3);
  EXPECT_EQ(engine->Report().Skipped_Count(), 3);
  // A run that reads everything starts with an empty report.
  T_Search_Params disks;
  disks.Include_Disks = true;
  Run(disks);
  // The files are still damaged, but a search for disks tries no listing, so nothing of the former
  // run may remain in the report.
  EXPECT_EQ(engine->Report().listings_tried, 0);
  EXPECT_TRUE(engine->Report().damaged.empty());
}

TEST_F(Engine_Test, A_Files_Table_Cut_Inside_A_Row_Is_Searched_Up_To_Its_Last_Whole_Row) {
  const std::string files = dm->Listing_File("files_", beta);
  const std::string whole = testing::Read_All(files);
  // The list from the whole file serves as the measure for the cut one.
  const V all = Run(Files("", false), TSelected{kScope_Disk, beta, {}});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(engine->Report().damaged.empty());
  // Three bytes of the last row go.
  testing::Write_All(files, whole.substr(0, whole.size() - 3));
  const V cut = Run(Files("", false), TSelected{kScope_Disk, beta, {}});
  // The last of three rows lost its end and is dropped; the two before it are found in the same
  // order.
  EXPECT_EQ(cut, V(all.begin(), all.end() - 1));
  const Search_Report& report = engine->Report();
  ASSERT_EQ(report.damaged.size(), 1u);
  // Cut short is not the same as skipped: the disk is named in the report, yet its remaining rows
  // were searched.
  EXPECT_FALSE(report.damaged[0].skipped);
  EXPECT_EQ(report.damaged[0].file, files);
  EXPECT_NE(report.damaged[0].error.find("files_" + std::to_string(beta) + ".dat: cut short: "),
            std::string::npos)
      << report.damaged[0].error;
  EXPECT_NE(report.damaged[0].error.find("after row 2 dropped"), std::string::npos)
      << report.damaged[0].error;
  EXPECT_EQ(report.Skipped_Count(), 0);

  // A folders table cut short: the folders read are searched, the rest of
  // the disk too.
  testing::Write_All(files, whole);
  const std::string folders = dm->Listing_File("folders_", alpha);
  const std::string folders_whole = testing::Read_All(folders);
  // Takes the end off the last folder row. The files table of Alpha is whole, and both of its mp3
  // files must still be found.
  testing::Write_All(folders, folders_whole.substr(0, folders_whole.size() - 3));
  T_Search_Params folders_too = Files("*.mp3");
  folders_too.Include_Folders = true;
  V found = Run(folders_too);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (V{"file Alpha:|song.mp3", "file Alpha:|Ёлка.MP3", "file Beta:|SONG.mp3",
                      "file Gamma:/Music Folder|gamma.mp3"}));
  ASSERT_EQ(engine->Report().damaged.size(), 1u);
  const Damaged_Listing& d = engine->Report().damaged[0];
  EXPECT_EQ(d.disk_id, alpha);
  EXPECT_EQ(d.file, folders);
  // A folder that is lost counts as damage but does not take the disk out of the search.
  EXPECT_FALSE(d.skipped);
  EXPECT_NE(d.error.find("folders_" + std::to_string(alpha) + ".dat: cut short: "),
            std::string::npos)
      << d.error;
}

TEST_F(Engine_Test, Start_Refuses_A_Wrong_Period_And_Remembers_Histories) {
  Search_Panel_State panel;
  Search_Panel_Settings settings;
  // Brings the panel to its starting state, so the search below depends only on the file name set
  // after it.
  Clear_Search_Panel(panel, settings, kDay2, "All_Groups");
  panel.file_name = "*.zip";
  Start_Options options;
  options.last_search_file = dir.File("last_search.tsy_sq");
  Stop_After events(nullptr, 0);
  ASSERT_TRUE(Start_Search(*engine, panel, options, events, fs, prompter, texts));
  EXPECT_EQ(Results(), V{"file Beta:|beta.zip"});
  EXPECT_TRUE(engine->Pages().Any_Used());
  // The search entered its text in the history of the file name field and wrote its conditions to
  // the file named in the options.
  EXPECT_EQ(panel.histories[0], V{"*.zip"});
  EXPECT_TRUE(fs.Exists(options.last_search_file));

  Set_Specify_Date(panel, true);
  panel.date_min_check = panel.date_max_check = true;
  // The period runs backwards, from 20 January 2026 to 1 May 2025, and both ends are switched on.
  panel.date_min = kDay2;
  panel.date_max = kDay1;
  panel.file_name = "*.mp3";
  EXPECT_FALSE(Start_Search(*engine, panel, options, events, fs, prompter, texts));
  // The refusal comes before the results are touched, so the user keeps the former ones.
  EXPECT_EQ(Results(), V{"file Beta:|beta.zip"});  // unchanged
  // The newest entry stands first. The name is remembered although the search was refused.
  EXPECT_EQ(panel.histories[0], (V{"*.mp3", "*.zip"}));
}

TEST_F(Engine_Test, Go_To_Leads_To_The_Folder_Of_The_Item) {
  // A semicolon separates two names: the folder by its whole name and the file by a part of its
  // name. "old report.doc" fits neither.
  T_Search_Params p = Files("\"Old\";report.TXT");
  p.Include_Folders = true;
  Run(p, {kScope_Disk, alpha, ""});
  const Found_Page& page = engine->Pages().Current();
  ASSERT_EQ(page.Count, 2);
  // No selected row gives an empty answer.
  EXPECT_FALSE(Go_To_Found(page, std::nullopt, *cache, prompter, texts));
  const auto folder = Go_To_Found(page, 0, *cache, prompter, texts);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path.Text, "/Docs/Old");
  // The chain of ids runs from the folder up to the root: Old, Docs, then 0. Tag carries the id of
  // the disk's group.
  EXPECT_EQ(folder->path.Chain, (std::vector<std::int32_t>{old, docs, 0}));
  EXPECT_EQ(folder->path.Tag, music);
  EXPECT_EQ(folder->name, "Old");
  const auto file = Go_To_Found(page, 1, *cache, prompter, texts);
  ASSERT_TRUE(file);
  // For a file the path leads to the folder that holds it, and the name tells which item to point
  // at there.
  EXPECT_EQ(file->path.Text, "/Docs");
  EXPECT_EQ(file->name, "report.TXT");

  // Listing files that are there but cannot be read: the warning says why.
  const std::string id = std::to_string(alpha);
  const std::string files = dm->Listing_File("files_", alpha);
  const std::pair<std::function<void()>, std::string> unreadable[] = {
      {[&] { fs.deny_read.push_back(dm->Listing_File("folders_", alpha)); },
       "disk " + id + " \"Alpha\": folders_" + id + ".dat: access denied"},
      {[&] { Break_Header(files); }, "disk " + id + " \"Alpha\": files_" + id + ".dat @ 0x15"},
  };
  const std::string saved_files = testing::Read_All(files);
  for (const auto& [damage, text] : unreadable) {
    SCOPED_TRACE(text);
    // The calls above have loaded this listing. It must be released first, or the damage would go
    // unseen because the files are not read again.
    cache->Release_Listing(alpha);
    damage();
    prompter.records.clear();
    EXPECT_FALSE(Go_To_Found(page, 1, *cache, prompter, texts));
    ASSERT_EQ(prompter.records.size(), 1u);
    EXPECT_EQ(prompter.records[0].kind, "warning");
    // A search backwards from position 0 can succeed only at the very start, so this tests that
    // the warning begins with the text; more may follow.
    EXPECT_EQ(prompter.records[0].prompt.text.rfind(text, 0), 0u) << prompter.records[0].prompt.text;
    fs.deny_read.clear();
    // Undoes either kind of damage, so the next round fails for its own reason alone.
    testing::Write_All(files, saved_files);
  }
  prompter.records.clear();

  T_Search_Params d;
  d.Include_Disks = true;
  d.Include_Files = false;
  d.Disk_Name = "missing";
  Run(d);
  // The disk's row is there but it has no listing files, so there is no folder to go to. The user
  // gets a message of its own, not the warning about unreadable files.
  EXPECT_FALSE(Go_To_Found(engine->Pages().Current(), 0, *cache, prompter, texts));
  EXPECT_EQ(prompter.Keys(), std::vector<std::string>{"msg_Disk_no_exists_anymore"});
}

}  // namespace
}  // namespace tessary::search
