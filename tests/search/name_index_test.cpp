// SPDX-License-Identifier: GPL-3.0-or-later
// The name index: a search that asks the disks' indexes for candidate rows
// (files and folders) finds exactly what the scan of the whole listing
// finds, row for row; an
// index that is missing, stale or damaged is not used; deleting a disk
// removes its index.

#include "core/search/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/search/engine.h"
#include "core/search/index_lookahead.h"
#include "core/search/name_summary.h"
#include "core/search/query.h"
#include "search/catalogue_test_base.h"
#include "support/test_support.h"

namespace tessary::search {
namespace {

using catalogue::MemTable;
using catalogue::TDm_Disk;

class Quiet_Events : public Search_Events {};

// Pieces the generated names are made of: ASCII in both cases, Cyrillic,
// accented Latin, dotless i and long s (which upper-case into ASCII), sharp
// s, wildcard characters and quotes, blanks, dots.
const std::vector<std::string> kPieces = {
    "a",    "b",    "ab",   "abc",   "Abc",  "ABC",  "song", "Song", "report", "x",
    "ёлка", "ЁЛКА", "Ёж",   "дом",   "ДОМ",  "é",    "É",    "café", "CAFÉ",   "ü",
    "ı",    "ſ",    "ß",    "title", "TıT",  "ſong", "*",    "?",    "\"",     " ",
    ".",    ".mp3", ".MP3", ".txt",  ".tar", ".gz",  "-",    "+",    ";",      "01",
    "zz",   "aaa",  "bbb",  "aab",   "ω",    "Ω",    "日本", "x.y",  "1",      "_"};

class Name_Index_Test : public Catalogue_Test_Base {
 protected:
  Name_Index_Test() {
    engine = std::make_unique<Search_Engine>(*dm, *cache, clock);
  }

  std::string Random_Name() {
    std::uniform_int_distribution<int> parts(1, 5), pick(0, static_cast<int>(kPieces.size()) - 1);
    std::string name;
    const int n = parts(rng);
    for (int i = 0; i < n; ++i) name += kPieces[static_cast<std::size_t>(pick(rng))];
    return name;
  }

  std::int32_t Add_Disk(const std::string& name, int files, bool odd_names = true) {
    MemTable& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(0);
    t.FieldByName("Loading_Date").SetDate(Ordinal_From_Civil(2026, 1, 20));
    t.Post();
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    TDm_Disk* l = cache->Create_Listing(id);
    std::vector<std::int32_t> folders = {0};
    std::uniform_int_distribution<int> coin(0, 9);
    for (int i = 0; i < files; ++i) {
      std::uniform_int_distribution<std::size_t> where(0, folders.size() - 1);
      const std::int32_t parent = folders[where(rng)];
      if (coin(rng) < 2) {
        const auto r = l->Append_Folder_Row(parent);
        l->Folders_T.Put_Text(l->fo.Folder_Name, r, names.emplace_back(Random_Name()));
        l->Folders_T.Put_Int(l->fo.Size, r, i * 13 % 1000);
        l->Folders_T.Put_Int(l->fo.Folder_Date, r,
                             Stamp_Of_Ordinal(Ordinal_From_Civil(2025, 1, 1) + i * 3 % 400));
        folders.push_back(static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r)));
      }
      const auto r = l->Append_File_Row(parent);
      l->Files_T.Put_Text(l->fi.Name, r, names.emplace_back(Random_Name()));
      l->Files_T.Put_Int(l->fi.Size, r, i * 7 % 1000);
      l->Files_T.Put_Int(l->fi.File_Date, r, Stamp_Of_Ordinal(Ordinal_From_Civil(2025, 1, 1) + i % 400));
    }
    // Names that are not valid UTF-8 and names that are empty.
    if (odd_names) {
      l->Files_T.Put_Text(l->fi.Name, l->Append_File_Row(0), std::string("bad\xFF" "abc.txt"));
      l->Files_T.Put_Text(l->fi.Name, l->Append_File_Row(0), std::string("\xC4" "ABCD"));
      l->Files_T.Put_Text(l->fi.Name, l->Append_File_Row(0), std::string());
      // Folders alike.
      l->Folders_T.Put_Text(l->fo.Folder_Name, l->Append_Folder_Row(folders.back()),
                            std::string("dir\xFE" "abc"));
      l->Folders_T.Put_Text(l->fo.Folder_Name, l->Append_Folder_Row(0), std::string());
    }
    l->Order_Rows_For_Saving();
    EXPECT_TRUE(cache->Save_Listing(id));
    cache->Release_Listing(l);
    return id;
  }

  // A disk whose folders table holds exactly `folders` (id, parent id,
  // name), in that order, and a file of `file_name` in each folder (and in
  // the root and in a folder id no folder has): what a damaged or foreign
  // listing may hold (ids twice, parents in a circle, unknown parents, ids
  // 0 and below).
  struct Folder_Spec {
    std::int32_t id;
    std::int32_t parent;
    std::string name;
  };
  std::int32_t Add_Crafted_Disk(const std::string& name, const std::vector<Folder_Spec>& folders,
                                const std::string& file_name) {
    MemTable& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(0);
    t.Post();
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    TDm_Disk* l = cache->Create_Listing(id);
    std::vector<std::int32_t> file_folders = {0, 987654};
    for (const Folder_Spec& f : folders) {
      const auto r = l->Append_Folder_Row(f.parent);
      l->Folders_T.Put_Int(l->fo.ID, r, f.id);
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, f.name);
      l->Folders_T.Put_Int(l->fo.Size, r, f.id * 3);
      file_folders.push_back(f.id);
    }
    std::int32_t file_id = 0;
    for (const std::int32_t folder : file_folders) {
      const auto r = l->Append_File_Row(folder);
      l->Files_T.Put_Int(l->fi.ID, r, ++file_id);
      l->Files_T.Put_Text(l->fi.Name, r, file_name + " " + std::to_string(file_id));
    }
    EXPECT_TRUE(cache->Save_Listing(id));
    cache->Release_Listing(l);
    return id;
  }

  // "kind id path|name size" of every result, in order.
  std::vector<std::string> Run(const T_Search_Params& p, bool use_index) {
    engine->Set_Use_Name_Index(use_index);
    Quiet_Events events;
    engine->Search_Catalogue(p, {}, events);
    std::vector<std::string> out;
    const Found_Page& page = engine->Pages().Current();
    for (std::int32_t r = 0; r < page.Count; ++r) {
      const auto& it = page.Found_Item(r);
      out.push_back(std::string(it.Is_Folder ? "folder " : "file ") + std::to_string(it.Disk_ID) +
                    ":" + std::to_string(it.ID) + " " + it.Path() + "|" + it.Name + " " +
                    std::to_string(it.Size));
    }
    // What the run could read is told the same way too.
    out.push_back("tried " + std::to_string(engine->Report().listings_tried) + ", damaged " +
                  std::to_string(engine->Report().damaged.size()));
    return out;
  }

  // Flips letters' case at random, as a user types.
  std::string Random_Case(const std::string& s) {
    std::string out = s;
    std::uniform_int_distribution<int> coin(0, 1);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z' && coin(rng)) c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z' && coin(rng)) c = static_cast<char>(c + 32);
    }
    return out;
  }
  // A piece of a generated name, cut at character boundaries.
  std::string Random_Fragment(std::size_t max_chars) {
    const std::string& name = names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(rng)];
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size(); ++i)
      if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(name.size());
    if (starts.size() < 2) return "a";
    std::uniform_int_distribution<std::size_t> from(0, starts.size() - 2);
    const std::size_t a = from(rng);
    const std::size_t b = std::min(starts.size() - 1,
                                   a + std::uniform_int_distribution<std::size_t>(1, max_chars)(rng));
    return Random_Case(name.substr(starts[a], starts[b] - starts[a]));
  }
  // A mask from a fragment: some characters become "?", stars around.
  std::string Random_Mask() {
    std::string f = Random_Fragment(8);
    std::uniform_int_distribution<int> die(0, 5);
    std::string mask;
    if (die(rng) < 4) mask += "*";
    for (char c : f) mask += (die(rng) == 0 && (static_cast<unsigned char>(c) < 0x80)) ? '?' : c;
    const int tail = die(rng);
    if (tail < 3) mask += "*";
    if (tail == 3) mask += "*" + Random_Fragment(4) + "*";
    return mask;
  }
  std::string Random_Token() {
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
      case 0:
        return Random_Fragment(2);  // often shorter than a trigram
      case 1:
      case 2:
        return Random_Fragment(6);
      case 3:
        return Random_Mask();
      case 4:
        return "\"" + Random_Case(names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(rng)]) + "\"";
      default:
        return "*" + Random_Case(std::vector<std::string>{".mp3", ".txt", ".gz", ".y", ".tar.gz", ".MP3"}
                                     [std::uniform_int_distribution<int>(0, 5)(rng)]);
    }
  }
  std::string Random_Query() {
    std::string q;
    const int words = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < words; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
      std::string w = Random_Fragment(5);
      if (kind == 3) w = Random_Mask();
      if (!q.empty()) q += ' ';
      q += (kind == 1 ? "+" : kind == 2 ? "-" : "") + w;
    }
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) q = "\"" + Random_Fragment(12) + "\"";
    return q;
  }

  std::unique_ptr<Search_Engine> engine;
  std::mt19937 rng{20261215};
  std::vector<std::string> names;
};

TEST_F(Name_Index_Test, IndexedSearchFindsWhatTheScanFinds) {
  std::vector<std::int32_t> disks;
  for (int d = 0; d < 4; ++d) disks.push_back(Add_Disk("Disk " + std::to_string(d), 400));
  for (const auto id : disks) {
    std::string error;
    ASSERT_TRUE(Build_Name_Index(*dm, id, &error)) << error;
    ASSERT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);
  }

  std::vector<std::pair<std::string, bool>> cases = {
      {"abc", false},        {"ABC", false},         {"ёлка", false},  {"ЁЛКА", false},
      {"Ёлка", false},       {"café", false},        {"CAFE", false},  {"title", false},
      {"TITLE", false},      {"song", false},        {"SONG", false},  {"ab", false},
      {"a", false},          {"*abc*", false},       {"*.mp3", false}, {"*.tar.gz", false},
      {"*.*", false},        {"*", false},           {"???", false},   {"a?c", false},
      {"*ab", false},        {"abc*", false},        {"\"abc\"", false}, {"*\"*", false},
      {"aaa;bbb", false},    {"ab;abc", false},      {"日本", false},  {"ΩΩ", false},
      {"SS", false},         {"ſong", false},        {"bad", false},   {"ABCD", false},
      {"+abc -song", true},  {"abc song", true},     {"+abc +aab", true}, {"-abc", true},
      {"\"abc\"", true},     {"\"a*\"", true},       {"my-file", true}, {"ab +ёлка", true},
      {"+ab abc", true},     {"*.mp3 +title", true}, {"x.y", false},   {"?ab", false}};
  for (int i = 0; i < 3000; ++i) {
    const int kind = i % 3;
    if (kind == 0) cases.emplace_back(Random_Token(), false);
    if (kind == 1) cases.emplace_back(Random_Token() + ";" + Random_Token(), false);
    if (kind == 2) cases.emplace_back(Random_Query(), true);
  }

  int narrowed = 0;
  const auto index = Name_Index::Load(*dm, disks[0]);
  ASSERT_TRUE(index);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [text, query] = cases[i];
    T_Search_Params p;
    p.File_Name = text;
    p.File_Name_Query = query;
    // Folders along with files, folders alone, files alone.
    p.Include_Folders = i % 4 < 2;
    p.Include_Files = i % 4 != 1;
    if (i % 5 == 1) p.File_Size = 500, p.File_Size_Condition = 2;  // at least 500 bytes
    if (i % 7 == 3) {
      p.Date_Min = Ordinal_From_Civil(2025, 3, 1);
      p.Date_Max = Ordinal_From_Civil(2025, 9, 1);
    }
    const auto scanned = Run(p, false);
    const auto indexed = Run(p, true);
    ASSERT_EQ(indexed, scanned) << "name condition \"" << text << "\" (query: " << query
                                << ", folders " << p.Include_Folders << ", files "
                                << p.Include_Files << ")";
    if (index->Candidates(Name_Condition(text, query))) ++narrowed;
  }
  // Many conditions are answered from the index, the rest by the scan.
  EXPECT_GT(narrowed, static_cast<int>(cases.size()) / 3);
  EXPECT_LT(narrowed, static_cast<int>(cases.size()));
}

// The paths an index holds are the listing's own: for every folder id of a
// listing (and ids no folder has), the path text the index gives is the one
// the listing's path walk gives, also for listings this program never
// writes: ids twice (the first row wins), parents in a circle (the walk
// stops after as many steps as there are folders, and one), unknown
// parents, ids 0 and below, ids far apart (not one slot per id), a chain
// hundreds of folders deep and a folder of hundreds. The search through the
// index finds what the scan finds on them, paths and all.
TEST_F(Name_Index_Test, PathsFromTheIndexAreTheListingsOwn) {
  std::vector<std::pair<std::string, std::vector<Folder_Spec>>> shapes;
  shapes.push_back({"odd ids",
                    {{1, 0, "top"},
                     {2, 1, "Ёлка"},
                     {2, 0, "second two"},  // the same id again: not reached
                     {3, 4, "loop a"},
                     {4, 3, "loop b"},      // a circle of two
                     {5, 5, "self"},        // its own parent
                     {6, 77, "orphan"},     // a parent no folder has
                     {0, 1, "zero"},        // id 0 stands for the root
                     {-3, 2, "minus"},      // below 0: ids by pairs
                     {7, -3, std::string("bad\xFF" "name")}}});
  std::vector<Folder_Spec> far;
  for (int i = 0; i < 100; ++i) far.push_back({1000000 + i * 7919, i == 0 ? 0 : 1000000 + (i - 1) * 7919, "far " + std::to_string(i)});
  shapes.push_back({"far ids", far});
  std::vector<Folder_Spec> deep;
  for (int i = 1; i <= 400; ++i) deep.push_back({i, i - 1, "d" + std::to_string(i)});
  shapes.push_back({"deep", deep});
  std::vector<Folder_Spec> wide = {{1, 0, "wide"}};
  for (int i = 2; i <= 700; ++i) wide.push_back({i, 1, "w" + std::to_string(i)});
  shapes.push_back({"wide", wide});
  for (const auto& [label, folders] : shapes) {
    SCOPED_TRACE(label);
    const auto id = Add_Crafted_Disk(label, folders, "needle");
    std::string error;
    ASSERT_TRUE(Build_Name_Index(*dm, id, &error)) << error;
    const auto index = Name_Index::Load(*dm, id);
    ASSERT_TRUE(index);
    Name_Index::Row_Parts parts;
    ASSERT_TRUE(index->Read_Row_Parts(parts));
    ASSERT_TRUE(parts.paths);
    TDm_Disk* l = cache->Open_Listing_For_Search(id, false, {}).get();
    ASSERT_NE(l, nullptr);
    std::vector<std::int32_t> ids = {0, -1, -3, 77, 987654, 2147483647, -2147483647 - 1};
    for (const Folder_Spec& f : folders) ids.push_back(f.id), ids.push_back(f.parent);
    for (const std::int32_t folder : ids) {
      std::string text;
      parts.paths->Append_Path(folder, text);
      EXPECT_EQ(text, l->Folder_Path(folder).Text) << folder;
    }
    cache->Release_Listing(l);
    for (const bool folders_too : {false, true}) {
      T_Search_Params p;
      p.File_Name = folders_too ? "o" : "needle";
      if (folders_too) p.File_Name = label == "deep" ? "d3" : label == "wide" ? "w6" : "loop;ёлка;far 9";
      p.Include_Folders = folders_too;
      const auto scanned = Run(p, false);
      EXPECT_EQ(Run(p, true), scanned) << p.File_Name;
      EXPECT_GT(scanned.size(), 1u);
    }
  }
}

// Damage written into any part the search reads through an index (the
// row offsets, the tables' headers, the paths, the entries holding short
// lists, the lists) makes it read that disk whole, with the same results;
// and the index is reported damaged.
TEST_F(Name_Index_Test, DamageInTheNewPartsFallsBackToTheScan) {
  const auto id = Add_Disk("One", 900);
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  const std::string path = Name_Index_File(*dm, id);
  const std::string good = testing::Read_All(path);
  // Where the parts start (header: the u64 offsets after the magic, the
  // stamps and twelve u32).
  auto at = [&](int field) {
    std::uint64_t v = 0;
    std::memcpy(&v, good.data() + 8 + 9 * 8 + 12 * 4 + 8 * field, 8);
    return static_cast<std::size_t>(v);
  };
  const std::size_t offsets = at(1), paths = at(2), filter = at(3), key_blocks = at(4),
                    postings = at(5);
  ASSERT_LT(offsets, paths);
  ASSERT_LT(paths, filter);
  ASSERT_LT(key_blocks, postings);
  std::vector<std::size_t> places;
  for (const auto& [from, to] : {std::pair{offsets, paths}, std::pair{paths, filter},
                                 std::pair{key_blocks, postings}, std::pair{postings, good.size()}}) {
    for (int i = 0; i < 9; ++i) places.push_back(from + (to - from) * static_cast<std::size_t>(i) / 9);
    places.push_back(to - 1);
  }
  for (const std::size_t place : places) {
    std::string bad = good;
    bad[place] = static_cast<char>(bad[place] ^ 0x21);
    testing::Write_All(path, bad);
    EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Damaged) << place;
    for (const char* fragment : {"abc", "song", "ёлка", "title", "*.mp3", "\"ab\""}) {
      for (int tables = 0; tables < 3; ++tables) {
        T_Search_Params p;
        p.File_Name = fragment;
        p.Include_Files = tables != 1;
        p.Include_Folders = tables != 0;
        EXPECT_EQ(Run(p, true), Run(p, false)) << fragment << " " << place << " " << tables;
      }
    }
  }
}

// A name in nearly every folder: the candidates of most blocks are read
// with the whole table, those of a few blocks block by block, and either
// way the paths come from the index; a folders table that cannot be read
// leaves the disk to the scan, which says so, as it does without the index.
TEST_F(Name_Index_Test, HitsInNearlyEveryFolderAndTablesThatCannotBeRead) {
  std::vector<Folder_Spec> folders;
  for (int i = 1; i <= 600; ++i) folders.push_back({i, i <= 30 ? 0 : (i - 1) / 20, "folder " + std::to_string(i) + (i % 50 == 0 ? " rare" : "")});
  const auto id = Add_Crafted_Disk("Many", folders, "needle");
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  for (const char* text : {"needle", "needle 5", "needle 123", "rare", "folder 1"}) {
    for (const bool with_folders : {false, true}) {
      T_Search_Params p;
      p.File_Name = text;
      p.Include_Folders = with_folders;
      const auto scanned = Run(p, false);
      EXPECT_EQ(Run(p, true), scanned) << text;
      // (only files are "needle", only folders "folder" or "rare")
      if (with_folders || std::string(text).starts_with("needle")) {
        EXPECT_GT(scanned.size(), 1u) << text << " " << with_folders;
      }
    }
  }
  // A handful of hits: no table of the disk is read whole, the folders
  // table not at all for files (their paths come from the index).
  fs.count_whole_reads = true;
  for (const bool with_folders : {false, true}) {
    T_Search_Params p;
    p.File_Name = with_folders ? "folder 123" : "needle 123";
    p.Include_Folders = with_folders;
    p.Include_Files = !with_folders;
    fs.whole_reads.clear();
    ASSERT_EQ(Run(p, true).size(), 2u);
    EXPECT_TRUE(fs.whole_reads.empty()) << fs.whole_reads.front();
  }
  fs.count_whole_reads = false;
  fs.deny_read.push_back(dm->Listing_File("folders_", id));
  for (const bool with_folders : {false, true}) {
    T_Search_Params p;
    p.File_Name = "needle 123";
    p.Include_Folders = with_folders;
    EXPECT_EQ(Run(p, true), std::vector<std::string>{"tried 1, damaged 1"});
    EXPECT_EQ(Run(p, false), std::vector<std::string>{"tried 1, damaged 1"});
  }
  fs.deny_read = {dm->Listing_File("files_", id)};
  T_Search_Params p;
  p.File_Name = "needle 123";
  EXPECT_EQ(Run(p, true), Run(p, false));
  EXPECT_EQ(Run(p, true), std::vector<std::string>{"tried 1, damaged 1"});
  fs.deny_read.clear();
}

TEST_F(Name_Index_Test, CandidatesAreFewForARareFragment) {
  const auto id = Add_Disk("One", 300);
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  const auto index = Name_Index::Load(*dm, id);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->Row_Count(), 303u);
  // Only the names that are not valid UTF-8 stand for every query.
  const auto rows = index->Candidates(Name_Condition("no such name anywhere", false));
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 2u);
  // Folders alike, numbered in their own table.
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(index->Folder_Count(), l->Folders_T.Row_Count());
  const auto both = index->Candidates_With_Folders(Name_Condition("no such name anywhere", false));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->files, *rows);
  ASSERT_EQ(both->folders.size(), 1u);
  EXPECT_EQ(l->Folders_T.Text(l->fo.Folder_Name, both->folders[0]), "dir\xFE" "abc");
  // A folder's own name: its row among the folder candidates.
  const std::string folder_name(l->Folders_T.Text(l->fo.Folder_Name, 5));
  const auto named = index->Candidates_With_Folders(Name_Condition("\"" + folder_name + "\"", false));
  ASSERT_TRUE(named) << folder_name;
  EXPECT_NE(std::find(named->folders.begin(), named->folders.end(), 5u), named->folders.end());
  cache->Release_Listing(id);
  // Too short for a trigram, a star alone, an exclusion alone: the scan.
  EXPECT_FALSE(index->Candidates(Name_Condition("ab", false)));
  EXPECT_FALSE(index->Candidates(Name_Condition("*.*", false)));
  EXPECT_FALSE(index->Candidates(Name_Condition("abc;*", false)));
  EXPECT_FALSE(index->Candidates(Name_Condition("-abc", true)));
  EXPECT_FALSE(index->Candidates(Name_Condition("a?c", false)));
}

TEST_F(Name_Index_Test, StaleDamagedAndMissingIndexesAreNotUsed) {
  const auto id = Add_Disk("One", 200);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Missing);
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);
  const std::string path = Name_Index_File(*dm, id);

  // Built the same way after a write of the listing (without reading the
  // folders back).
  const std::string good = testing::Read_All(path);
  ASSERT_TRUE(Build_Name_Index_After_Write(*dm, id));
  EXPECT_EQ(testing::Read_All(path), good);

  // Damaged: one byte changed in any part (header, filter, key directory,
  // key blocks, row offsets, posting lists), or the file cut short.
  std::vector<std::size_t> places = {9, good.size() - 1};
  for (std::size_t i = 1; i < 24; ++i) places.push_back(good.size() * i / 24);
  for (const std::size_t at : places) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x40);
    testing::Write_All(path, bad);
    EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Damaged) << at;
    // A search meeting the damage (in whichever part) scans instead.
    for (const char* fragment : {"abc", "song", "ёлка", "title", "*.mp3", "aab"}) {
      T_Search_Params p;
      p.File_Name = fragment;
      p.Include_Folders = fragment[0] == 'a' || fragment[0] == 't';
      p.Include_Files = fragment[0] != 't';
      EXPECT_EQ(Run(p, true), Run(p, false)) << fragment << " " << at;
    }
  }
  testing::Write_All(path, good.substr(0, good.size() - 7));
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Damaged);
  testing::Write_All(path, "");
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Damaged);
  testing::Write_All(path, good);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);

  // An index of an older format is stale: not used, and rebuilt.
  std::string older = good;
  older.replace(0, 8, "TSNI0003");
  testing::Write_All(path, older);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Stale);
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);

  // Stale: the listing was written again after the index (a file renamed);
  // the search then scans and finds the new name.
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  l->Files_T.Put_Text(l->fi.Name, 0, "renamed-zqx.txt");
  ASSERT_TRUE(cache->Save_Listing(id));
  cache->Release_Listing(id);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Stale);
  T_Search_Params p;
  p.File_Name = "zqx";
  EXPECT_EQ(Run(p, true).size(), 2u);
  EXPECT_EQ(Run(p, true), Run(p, false));
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);
  EXPECT_EQ(Run(p, true).size(), 2u);

  // A listing written again at once with the same size (a name changed for
  // one of the same length) is another file: stale, though its change time
  // may not have moved.
  l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  l->Files_T.Put_Text(l->fi.Name, 0, "renamed-zqy.txt");
  ASSERT_TRUE(cache->Save_Listing(id));
  cache->Release_Listing(id);
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Stale);
  p.File_Name = "zqy";
  EXPECT_EQ(Run(p, true).size(), 2u);
  ASSERT_TRUE(Build_Name_Index(*dm, id));

  // Deleting the disk deletes its index; a disk without listing has none.
  catalogue::Delete_Disk(*dm, *cache, id, /*keep_loans=*/false);
  EXPECT_FALSE(fs.Exists(path));
  EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::No_Listing);
  std::string error;
  EXPECT_FALSE(Build_Name_Index(*dm, id, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs.Exists(path));
}

// The lookups done ahead on other threads give what the search's thread
// finds by itself, disk by disk, whichever disks it skips and wherever it
// stops; and a search over enough disks to use them finds what the scan
// finds, with current, stale, damaged and missing indexes among the disks.
TEST_F(Name_Index_Test, LookupsDoneAheadAreTheSearchsOwn) {
  std::vector<std::int32_t> disks;
  for (int d = 0; d < 48; ++d) disks.push_back(Add_Disk("Disk " + std::to_string(d), 40));
  for (std::size_t d = 0; d < disks.size(); ++d) {
    if (d % 11 == 5) continue;  // missing
    ASSERT_TRUE(Build_Name_Index(*dm, disks[d]));
    const std::string path = Name_Index_File(*dm, disks[d]);
    if (d % 11 == 7) {  // damaged in its header
      std::string bad = testing::Read_All(path);
      bad[9] = static_cast<char>(bad[9] ^ 0x20);
      testing::Write_All(path, bad);
    }
    if (d % 11 == 9) {  // stale: the listing written again since
      TDm_Disk* l = cache->Get_Listing(disks[d]).get();
      ASSERT_NE(l, nullptr);
      l->Files_T.Put_Text(l->fi.Name, 0, "after-abc-song.txt");
      ASSERT_TRUE(cache->Save_Listing(disks[d]));
      cache->Release_Listing(disks[d]);
    }
  }
  auto same = [](const std::optional<Index_Lookup>& a, const std::optional<Index_Lookup>& b) {
    if (!a || !b) return !a && !b;
    return a->found.files == b->found.files && a->found.folders == b->found.folders &&
           a->block_offsets == b->block_offsets &&
           a->folder_block_offsets == b->folder_block_offsets && a->files_size == b->files_size &&
           a->folders_size == b->folders_size && a->folder_count == b->folder_count &&
           (a->paths == nullptr) == (b->paths == nullptr);
  };
  for (const char* text : {"abc", "song", "ёлка", "*.mp3", "zzz-none"}) {
    const Name_Condition name(text, false);
    for (const unsigned threads : {1u, 3u}) {
      for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{11}}) {
        // The listings of disks with candidates are read ahead too (but
        // not when the folders searched are not known), also when the
        // search skips disks (a condition on the disk).
        // With step 11 the search did the first four itself: the threads
        // start at the fifth.
        const std::size_t first = step == 11 ? 4 : 0;
        Index_Lookahead ahead(*dm, disks, name, true, threads,
                              step == 3 ? std::nullopt : std::optional<bool>(true), true, first);
        for (std::size_t at = first; at < disks.size(); at += step) {
          const auto by_itself = Look_Up_Disk(*dm, disks[at], name, true);
          EXPECT_EQ(by_itself.has_value(), at % 11 != 5 && at % 11 != 7 && at % 11 != 9)
              << text << " " << at;
          const auto taken = ahead.Take(at);
          EXPECT_TRUE(same(taken, by_itself)) << text << " " << at;
          // What was read ahead is what the search reads itself.
          if (taken && taken->file_rows) {
            EXPECT_FALSE(taken->found.files.empty());
            const auto own = Read_Row_Blocks(fs, dm->Listing_File("files_", disks[at]),
                                             static_cast<std::uint64_t>(taken->files_size),
                                             taken->block_offsets, taken->file_header,
                                             taken->found.files, Name_Index::kBlock_Shift);
            ASSERT_TRUE(own);
            EXPECT_EQ(own->bytes, taken->file_rows->bytes);
            EXPECT_EQ(own->block_at, taken->file_rows->block_at);
          }
          if (taken && taken->folder_rows) {
            EXPECT_FALSE(taken->found.folders.empty());
          }
        }
      }
      // Left early: the threads stop.
      Index_Lookahead left(*dm, disks, name, false, threads);
      EXPECT_TRUE(same(left.Take(0), Look_Up_Disk(*dm, disks[0], name, false)));
    }
  }
  for (int i = 0; i < 200; ++i) {
    T_Search_Params p;
    p.File_Name = i % 2 ? Random_Token() : Random_Query();
    p.File_Name_Query = i % 2 == 0;
    p.Include_Folders = i % 3 == 0;
    if (i % 4 == 3) p.Disk_Name = "Disk 4";  // the search passes most disks over
    // The threads start at once, after the search's thread looked up the
    // first disk itself (any time left is over a budget of 1 us), or not
    // at all (these disks are small: what is left stays under 3 ms).
    engine->Set_Lookahead_Budget(std::chrono::microseconds(i % 5 == 4 ? 3000 : i % 5 % 2));
    EXPECT_EQ(Run(p, true), Run(p, false)) << p.File_Name;
  }
}

// A search without the indexes reads the files tables of the disks ahead
// of it on another thread and passes over stretches of a table where the
// name text does not occur: it finds what the whole test of every name
// finds (names of dotless i and long s, Cyrillic and invalid UTF-8, long
// names included), and tells a table that cannot be read as it does
// without reading ahead, also when disk conditions pass disks over.
TEST_F(Name_Index_Test, TheScanReadsAheadAndFindsWhatTheWholeTestFinds) {
  std::vector<std::int32_t> disks;
  for (int d = 0; d < 40; ++d) disks.push_back(Add_Disk("Disk " + std::to_string(d), 150));
  std::vector<Folder_Spec> folders;
  for (int i = 1; i <= 40; ++i) folders.push_back({i, (i - 1) / 4, "f" + std::to_string(i)});
  disks.push_back(Add_Crafted_Disk("Long", folders, std::string(240, 'x') + "abc song"));
  // Every name of the files tables, as the scan reads them.
  std::vector<std::string> all;
  for (const auto id : disks) {
    TDm_Disk* l = cache->Get_Listing(id).get();
    ASSERT_NE(l, nullptr);
    if (id != disks[7] && id != disks[11]) {
      for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
        const std::string_view name = l->Files_T.Text(l->fi.Name, r);
        all.emplace_back(Cut_Utf8(name.substr(0, name.find('\0')), 255));
      }
    }
    cache->Release_Listing(id);
  }
  ASSERT_EQ(std::remove(dm->Listing_File("files_", disks[7]).c_str()), 0);
  fs.deny_read.push_back(dm->Listing_File("files_", disks[11]));
  Search_Engine alone(*dm, *cache, clock);
  alone.Set_Use_Name_Index(false);
  alone.Set_Lookahead(false);
  for (int i = 0; i < 400; ++i) {
    T_Search_Params p;
    p.File_Name = i % 2 ? Random_Token() : Random_Query();
    p.File_Name_Query = i % 2 == 0;
    p.Include_Folders = i % 5 == 0;
    if (i % 7 == 3) p.Disk_Name = "Disk 1";  // the search passes most disks over
    const auto ahead = Run(p, false);
    Quiet_Events events;
    alone.Search_Catalogue(p, {}, events);
    const Found_Page& page = alone.Pages().Current();
    std::vector<std::string> own;
    for (std::int32_t r = 0; r < page.Count; ++r) {
      const auto& it = page.Found_Item(r);
      own.push_back(std::string(it.Is_Folder ? "folder " : "file ") + std::to_string(it.Disk_ID) +
                    ":" + std::to_string(it.ID) + " " + it.Path() + "|" + it.Name + " " +
                    std::to_string(it.Size));
    }
    own.push_back("tried " + std::to_string(alone.Report().listings_tried) + ", damaged " +
                  std::to_string(alone.Report().damaged.size()));
    ASSERT_EQ(ahead, own) << p.File_Name;
    if (!p.Include_Folders && p.Disk_Name.empty()) {
      const Name_Condition name(p.File_Name, p.File_Name_Query);
      const auto files = std::count_if(all.begin(), all.end(),
                                       [&](const std::string& n) { return name.Matches(n); });
      EXPECT_EQ(static_cast<std::ptrdiff_t>(ahead.size()) - 1, files) << p.File_Name;
    }
  }
  fs.deny_read.clear();
}

// An engine that keeps disks' search listings and indexes from one run to
// the next finds what a fresh engine finds, run after run, also once
// listings were written again (by this process or another) and indexes
// went stale or missing; it keeps no more than its bound and no damaged
// listing.
TEST_F(Name_Index_Test, KeptDisksFindWhatAFreshReadingFinds) {
  std::vector<std::int32_t> disks;
  for (int d = 0; d < 12; ++d) disks.push_back(Add_Disk("Disk " + std::to_string(d), 60));
  for (std::size_t d = 0; d < disks.size(); ++d) {
    if (d % 5 != 4) {
      ASSERT_TRUE(Build_Name_Index(*dm, disks[d]));
    }
  }
  Search_Engine kept(*dm, *cache, clock);
  kept.Set_Use_Name_Index(true);
  kept.Set_Lookahead(false);
  kept.Set_Kept_Disks(16);
  auto run_kept = [&](const T_Search_Params& p) {
    Quiet_Events events;
    kept.Search_Catalogue(p, {}, events);
    std::vector<std::string> out;
    const Found_Page& page = kept.Pages().Current();
    for (std::int32_t r = 0; r < page.Count; ++r) {
      const auto& it = page.Found_Item(r);
      out.push_back(std::string(it.Is_Folder ? "folder " : "file ") + std::to_string(it.Disk_ID) +
                    ":" + std::to_string(it.ID) + " " + it.Path() + "|" + it.Name + " " +
                    std::to_string(it.Size));
    }
    out.push_back("tried " + std::to_string(kept.Report().listings_tried) + ", damaged " +
                  std::to_string(kept.Report().damaged.size()));
    return out;
  };
  auto check = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      T_Search_Params p;
      p.File_Name = i % 2 ? Random_Token() : Random_Query();
      p.File_Name_Query = i % 2 == 0;
      p.Include_Folders = i % 3 == 0;
      EXPECT_EQ(run_kept(p), Run(p, true)) << p.File_Name;
      EXPECT_LE(kept.Kept_Disks(), disks.size());
    }
  };
  check(60);
  // Written again: a file renamed (its index now stale), a folder renamed,
  // one index deleted, one listing damaged.
  auto rewrite = [&](std::int32_t disk, bool folder, const std::string& name) {
    TDm_Disk* l = cache->Get_Listing(disk).get();
    ASSERT_NE(l, nullptr);
    if (folder) {
      l->Folders_T.Put_Text(l->fo.Folder_Name, 0, name);
    } else {
      l->Files_T.Put_Text(l->fi.Name, 0, name);
    }
    ASSERT_TRUE(cache->Save_Listing(disk));
    cache->Release_Listing(disk);
  };
  rewrite(disks[0], false, "renamed-abc-song.txt");
  rewrite(disks[1], true, "renamed-abc-folder");
  ASSERT_TRUE(Build_Name_Index(*dm, disks[1]));
  ASSERT_EQ(std::remove(Name_Index_File(*dm, disks[2]).c_str()), 0);
  testing::Write_All(dm->Listing_File("folders_", disks[3]), "not a table");
  T_Search_Params renamed;
  renamed.File_Name = "renamed-abc";
  renamed.Include_Folders = true;
  EXPECT_EQ(run_kept(renamed), Run(renamed, true));
  EXPECT_EQ(run_kept(renamed).size(), 3u);  // the file, the folder, the report
  check(60);
  // Bounded: the disks used last stay.
  kept.Set_Kept_Disks(3);
  EXPECT_LE(kept.Kept_Disks(), 3u);
  check(10);
  EXPECT_LE(kept.Kept_Disks(), 3u);
}

TEST_F(Name_Index_Test, AFolderSearchSkipsDisksWithoutCandidates) {
  const auto id = Add_Disk("One", 300);
  TDm_Disk* l = cache->Get_Listing(id).get();
  ASSERT_NE(l, nullptr);
  const std::string folder_name = "Holidays 2024";
  l->Folders_T.Put_Text(l->fo.Folder_Name, 3, folder_name);
  // No name that is a candidate of every search.
  for (std::size_t r = 0; r < l->Folders_T.Row_Count(); ++r) {
    if (!Is_Valid_Utf8(l->Folders_T.Text(l->fo.Folder_Name, r)))
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, "dir");
  }
  for (std::size_t r = 0; r < l->Files_T.Row_Count(); ++r) {
    if (!Is_Valid_Utf8(l->Files_T.Text(l->fi.Name, r))) l->Files_T.Put_Text(l->fi.Name, r, "file");
  }
  ASSERT_TRUE(cache->Save_Listing(id));
  cache->Release_Listing(id);
  ASSERT_TRUE(Build_Name_Index(*dm, id));
  // The folders table cannot be read: a search that opens the listing
  // reports it, one the index answers does not open it.
  fs.deny_read.push_back(dm->Listing_File("folders_", id));
  T_Search_Params p;
  p.Include_Folders = true;
  for (const bool files : {true, false}) {
    p.Include_Files = files;
    p.File_Name = "no such name anywhere";
    EXPECT_EQ(Run(p, true), std::vector<std::string>{"tried 1, damaged 0"});
    EXPECT_EQ(Run(p, false), std::vector<std::string>{"tried 1, damaged 1"});
    p.File_Name = "idays";
    EXPECT_EQ(Run(p, true), std::vector<std::string>{"tried 1, damaged 1"});
  }
  fs.deny_read.clear();
  // Readable again: the folder is found, with its path.
  const auto found = Run(p, true);
  EXPECT_EQ(found, Run(p, false));
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found[0].rfind("folder ", 0), 0u) << found[0];
  EXPECT_NE(found[0].find("|" + folder_name + " "), std::string::npos) << found[0];
}

TEST_F(Name_Index_Test, RewritesOfAListingKeepItsIndexCurrent) {
  Keep_Name_Indexes_Current(*dm);
  const auto a = Add_Disk("A", 300);
  const auto b = Add_Disk("B", 100);
  ASSERT_TRUE(Build_Name_Index(*dm, a));  // B has no index
  auto first_file = [&](std::int32_t disk, std::size_t row) {
    TDm_Disk* l = cache->Get_Listing(disk).get();
    EXPECT_NE(l, nullptr);
    return l ? static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, row)) : 0;
  };
  auto set_alt_name = [&](std::int32_t disk, std::size_t row, const std::string& text) {
    ASSERT_TRUE(cache->Set_Tag({disk, first_file(disk, row), 0, catalogue::kTag_Alt_Name, text}).Ok());
  };

  // A tag set on a file of each disk writes their tags and files tables: A's
  // index is built again, B is left without one.
  set_alt_name(a, 0, "first");
  set_alt_name(b, 0, "first");
  EXPECT_EQ(Check_Name_Index(*dm, a), Name_Index_State::Current);
  EXPECT_EQ(Check_Name_Index(*dm, b), Name_Index_State::Missing);

  // Several writes in one change: the index is current once it commits.
  {
    catalogue::Catalogue_Change change(*dm);
    set_alt_name(a, 1, "second");
    set_alt_name(a, 2, "third");
    change.Commit();
  }
  EXPECT_EQ(Check_Name_Index(*dm, a), Name_Index_State::Current);
  for (const char* fragment : {"abc", "song", "ёлка", "*.mp3"}) {
    T_Search_Params p;
    p.File_Name = fragment;
    EXPECT_EQ(Run(p, true), Run(p, false)) << fragment;
  }

  // Without the hook the same write leaves the index stale.
  dm->Listings_Committed = nullptr;
  set_alt_name(a, 3, "fourth");
  EXPECT_EQ(Check_Name_Index(*dm, a), Name_Index_State::Stale);
}

// The add starts a disk's index from its listing's bytes before they are
// written, and uses it only when the staged tables turn out to be those
// bytes: Staged is called once they are written, or not at all, or the
// listing is saved again with one more file after the bytes were handed
// over. Each way ends with the committed listing's own index.
TEST_F(Name_Index_Test, AnIndexStartedFromTheListingsBytesIsUsedOnlyForThoseBytes) {
  const char* ways[] = {"staged", "never staged", "saved again"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    const auto id = Add_Disk("Disk", 300);
    {
      std::optional<Name_Index_Writer> writer;
      catalogue::Catalogue_Change change(*dm);
      TDm_Disk* l = cache->Get_Listing(id).get();
      ASSERT_NE(l, nullptr);
      ASSERT_TRUE(cache->Save_Listing(id, [&](std::shared_ptr<const std::string> files,
                                              std::shared_ptr<const std::string> folders) {
        writer.emplace(*dm, id, std::move(files), std::move(folders));
      }));
      ASSERT_TRUE(writer.has_value());
      if (std::string(way) == "saved again") {
        l->Files_T.Put_Text(l->fi.Name, l->Append_File_Row(0), "late qqzzxx.txt");
        l->Order_Rows_For_Saving();
        ASSERT_TRUE(cache->Save_Listing(id));
      }
      if (std::string(way) != "never staged") writer->Staged();
      change.Commit();
      cache->Release_Listing(l);
      std::string error;
      EXPECT_TRUE(writer->Finish(&error)) << error;
    }
    EXPECT_EQ(Check_Name_Index(*dm, id), Name_Index_State::Current);
    const std::string written = testing::Read_All(Name_Index_File(*dm, id));
    ASSERT_TRUE(Build_Name_Index(*dm, id));
    EXPECT_TRUE(testing::Read_All(Name_Index_File(*dm, id)) == written);
  }
  T_Search_Params p;
  p.File_Name = "qqzzxx";
  EXPECT_EQ(Run(p, true), Run(p, false));
  EXPECT_EQ(Run(p, true).size(), 2u);  // the late file, and the run's report
}


// The catalogue's name summary: the disks it rules out for a condition hold
// no candidate of their own index, so a search that skips them finds what
// the scan finds; disks whose index is missing, damaged or stale are not in
// it and are looked at one by one.
TEST_F(Name_Index_Test, TheSummaryRulesOutOnlyDisksWithoutCandidates) {
  std::vector<std::int32_t> disks;
  // Names that are not valid UTF-8 (candidates of every query) on a few.
  for (int d = 0; d < 40; ++d) disks.push_back(Add_Disk("Disk " + std::to_string(d), 12, d % 9 == 0));
  for (std::size_t d = 0; d < disks.size(); ++d) {
    if (d % 13 == 5) continue;  // missing
    ASSERT_TRUE(Build_Name_Index(*dm, disks[d]));
    if (d % 13 == 7) {  // damaged
      const std::string path = Name_Index_File(*dm, disks[d]);
      std::string bad = testing::Read_All(path);
      bad[9] = static_cast<char>(bad[9] ^ 0x20);
      testing::Write_All(path, bad);
    }
  }
  EXPECT_EQ(Check_Name_Summary(*dm), Name_Summary_State::Missing);
  const Name_Summary_Build built = Build_Name_Summary(*dm, disks);
  ASSERT_TRUE(built.stamped) << built.error;
  EXPECT_EQ(built.disks, disks.size() - 6);
  ASSERT_EQ(Check_Name_Summary(*dm), Name_Summary_State::Current);
  const auto summary = Name_Summary::Load(*dm);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->Place_Of(disks[5]), -1);
  EXPECT_EQ(summary->Place_Of(disks[7]), -1);
  ASSERT_GE(summary->Place_Of(disks[6]), 0);

  int ruled_out = 0;
  for (int i = 0; i < 1500; ++i) {
    const bool query = i % 3 == 2;
    const std::string text =
        query ? Random_Query() : i % 3 == 1 ? Random_Token() + ";" + Random_Token() : Random_Token();
    const Name_Condition name(text, query);
    const auto may_match = summary->Disks_That_May_Match(name);
    for (const std::int32_t id : summary->Disks()) {
      const auto index = Name_Index::Load(*dm, id);
      ASSERT_TRUE(index);
      const auto candidates = index->Candidates_With_Folders(name);
      // Both narrow the same conditions.
      ASSERT_EQ(may_match.has_value(), candidates.has_value()) << text;
      if (!candidates || (candidates->files.empty() && candidates->folders.empty())) continue;
      const auto place = static_cast<std::uint32_t>(summary->Place_Of(id));
      ASSERT_TRUE(std::binary_search(may_match->begin(), may_match->end(), place))
          << "\"" << text << "\" rules out disk " << id << ", which has candidates";
    }
    if (i % 5 == 0) {
      T_Search_Params p;
      p.File_Name = text;
      p.File_Name_Query = query;
      p.Include_Folders = i % 2 == 0;
      ASSERT_EQ(Run(p, true), Run(p, false)) << text;
      ruled_out += engine->Report().disks_ruled_out;
    }
  }
  EXPECT_GT(ruled_out, 0);  // the searches did use it
}

// Any change of the catalogue folder leaves the summary out of date, so a
// name that only a changed listing holds is still found; building it again
// takes the unchanged disks from the one there before and gives what a
// build from nothing gives. A damaged summary is not used.
TEST_F(Name_Index_Test, ASummaryIsUsedOnlyWhileTheCatalogueIsAsItWasSummarised) {
  std::vector<std::int32_t> disks;
  for (int d = 0; d < 6; ++d) {
    disks.push_back(Add_Disk("Disk " + std::to_string(d), 60, false));
    ASSERT_TRUE(Build_Name_Index(*dm, disks.back()));
  }
  ASSERT_TRUE(Build_Name_Summary(*dm, disks).stamped);
  T_Search_Params p;
  p.File_Name = "zqjxv";
  std::int32_t ruled_out = -1;  // by the last indexed run
  auto found = [&] {
    std::vector<std::string> rows = Run(p, true);
    ruled_out = engine->Report().disks_ruled_out;
    EXPECT_EQ(rows, Run(p, false));
    return rows.size() - 1;  // less the report line
  };
  EXPECT_EQ(found(), 0u);
  EXPECT_EQ(ruled_out, 6);

  // A file renamed on a covered disk: its listing and index are written
  // again, and the summary, which knows no "ZQJ", must not rule it out.
  TDm_Disk* l = cache->Get_Listing(disks[2]).get();
  ASSERT_NE(l, nullptr);
  l->Files_T.Put_Text(l->fi.Name, 0, "zqjxv.txt");
  ASSERT_TRUE(cache->Save_Listing(disks[2]));
  cache->Release_Listing(disks[2]);
  ASSERT_TRUE(Build_Name_Index(*dm, disks[2]));
  EXPECT_EQ(Check_Name_Summary(*dm), Name_Summary_State::Out_Of_Date);
  EXPECT_EQ(found(), 1u);
  EXPECT_EQ(ruled_out, 0);

  // Built again: the other disks from the summary there before, the same
  // bytes as a summary built from the indexes alone.
  const Name_Summary_Build again = Build_Name_Summary(*dm, disks);
  ASSERT_TRUE(again.stamped) << again.error;
  EXPECT_EQ(again.reused, disks.size() - 1);
  EXPECT_EQ(found(), 1u);
  EXPECT_EQ(ruled_out, 5);
  const std::string path = Name_Summary_File(*dm);
  const std::string reused = testing::Read_All(path);
  ASSERT_TRUE(Delete_Name_Summary(*dm));
  const Name_Summary_Build fresh = Build_Name_Summary(*dm, disks);
  ASSERT_TRUE(fresh.stamped);
  EXPECT_EQ(fresh.reused, 0u);
  const std::string whole = testing::Read_All(path);
  // Equal but for the stamp (the folder changed in between).
  EXPECT_EQ(whole.substr(0, 64), reused.substr(0, 64));
  EXPECT_EQ(whole.substr(128), reused.substr(128));

  // The disk table written over in place (a catalogue copied over this
  // one file by file), though the folder's names stay: out of date.
  const std::string disk_table = dm->Database_File("cd.dat");
  ASSERT_TRUE(fs.Exists(disk_table));
  EXPECT_EQ(Check_Name_Summary(*dm), Name_Summary_State::Current);
  testing::Write_All(disk_table, testing::Read_All(disk_table));
  EXPECT_EQ(Check_Name_Summary(*dm), Name_Summary_State::Out_Of_Date);
  ASSERT_TRUE(Build_Name_Summary(*dm, disks).stamped);

  // A disk deleted, or a change not finished yet (its journal there):
  // out of date.
  catalogue::Delete_Disk(*dm, *cache, disks[4], /*keep_loans=*/false);
  EXPECT_EQ(Check_Name_Summary(*dm), Name_Summary_State::Out_Of_Date);
  disks.erase(disks.begin() + 4);
  ASSERT_TRUE(Build_Name_Summary(*dm, disks).stamped);
  EXPECT_EQ(found(), 1u);
  const std::string journal = dm->Database_File("commit.jrn");
  testing::Write_All(journal, "x");
  EXPECT_EQ(Check_Name_Summary(*dm), Name_Summary_State::Out_Of_Date);
  EXPECT_FALSE(Build_Name_Summary(*dm, disks).written);
  ASSERT_TRUE(fs.Delete_File(journal).Ok());
  ASSERT_TRUE(Build_Name_Summary(*dm, disks).stamped);

  // Damage written in place (the folder unchanged): a search that meets
  // it looks at every disk instead, and finds what the scan finds.
  const std::string good = testing::Read_All(path);
  for (std::size_t i = 0; i < 32; ++i) {
    std::string bad = good;
    const std::size_t at = 8 + (good.size() - 8) * i / 32;
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    testing::Write_All(path, bad);
    for (const char* text : {"zqjxv", "abc", "ёлка", "*.mp3", "song;title"}) {
      p.File_Name = text;
      EXPECT_EQ(Run(p, true), Run(p, false)) << text << " " << at;
    }
  }
  testing::Write_All(path, good.substr(0, good.size() - 3));
  p.File_Name = "zqjxv";
  EXPECT_EQ(found(), 1u);
}

}  // namespace
}  // namespace tessary::search
