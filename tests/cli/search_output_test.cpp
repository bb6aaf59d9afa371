// SPDX-License-Identifier: GPL-3.0-or-later
// The search command's streamed lines: each result printed as the engine
// finds it, through one reused buffer, is the same line, byte for byte, as
// the result's record (Search_Result_Record, formatted by Record) printed
// after the search, for both layouts, on a terminal and
// off it, over names with every kind of awkward byte, with and without the
// name indexes, under the conditions the name index is tested with.

#include "cli/search_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/records.h"
#include "core/base/date_time.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/search/engine.h"
#include "core/search/name_index.h"
#include "search/catalogue_test_base.h"

namespace tessary::search {
namespace {

using catalogue::MemTable;
using catalogue::TDm_Disk;

// Runs one search two ways on the same catalogue and compares the text. Collected lets the results
// gather on the engine's current page and formats them afterwards; Streamed has Streaming_Events
// hand each result to Search_Output from inside the search and then empty the page. Both use the
// fixture's one engine, so a search has to start from an empty page whatever the one before it
// left there. Add_Disk fills the disks with names glued from these pieces.
const std::vector<std::string> kPieces = {
    "a",  "ab",  "abc", "ABC", "song", "ёлка", "ЁЛКА", "café", "ß",     "*",  "?",    "\"",
    " ",  ".",   ".mp3", ".txt", "-",  "+",    ";",    "01",   "日本", "_",  "\t",   "\\",
    "\n", "\r",  "\x01", "\x7F", "\xC2\x85", "\xFF", "\xC4", "x.y", "{}", "\"q\"", "\xE2\x80\xAE"};

class Quiet_Events : public Search_Events {};

// Streams each result as it comes and drops it, as the command does.
class Streaming_Events : public Search_Events {
 public:
  // Keeps references, so the engine and the output must outlive this object; Streamed declares the
  // output first, which destroys it last.
  Streaming_Events(Search_Engine& engine, cli::Search_Output& out) : engine_(engine), out_(out) {}
  void Disk_Started(std::string_view) override { out_.Tick(); }
  void Item_Added(std::int32_t) override {
    Found_Page& page = engine_.Pages().Current();
    ASSERT_EQ(page.Count, 1);  // the one just added: nothing is kept
    out_.Put(page, page.Items.back());
    // Comes after Put, which is given a reference to an item of this page. Without it Count would
    // be 2 at the next result and the check above would fail.
    page.Drop_Items();
  }

 private:
  Search_Engine& engine_;
  cli::Search_Output& out_;
};

class Search_Output_Test : public Catalogue_Test_Base {
 protected:
  Search_Output_Test() { engine = std::make_unique<Search_Engine>(*dm, *cache, clock); }

  // Glues one to four pieces together, so "abc" and ".mp3" can make a name that "*.mp3" finds, and
  // the same name can turn up twice.
  std::string Random_Name() {
    std::uniform_int_distribution<int> parts(1, 4), pick(0, static_cast<int>(kPieces.size()) - 1);
    std::string name;
    for (int i = parts(rng); i > 0; --i) name += kPieces[static_cast<std::size_t>(pick(rng))];
    return name;
  }

  // A negative price leaves the Price field unset, while 0 is stored as a price.
  void Add_Disk(const std::string& name, int files, double price, const std::string& code) {
    MemTable& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(0);
    t.FieldByName("Loading_Date").SetDate(Ordinal_From_Civil(2026, 1, 20));
    t.FieldByName("Code").SetString(code);
    t.FieldByName("CodeFlag").SetInteger(code.empty() ? 0 : 1);
    if (price >= 0) t.FieldByName("Price").SetFloat(price);
    t.Post();
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    TDm_Disk* l = cache->Create_Listing(id);
    // Parent ids to choose from, starting with 0. Each new folder's id joins the list, so later
    // rows nest to random depths and a parent is there before its children.
    std::vector<std::int32_t> folders = {0};
    std::uniform_int_distribution<int> coin(0, 9);
    for (int i = 0; i < files; ++i) {
      const std::int32_t parent = folders[std::uniform_int_distribution<std::size_t>(0, folders.size() - 1)(rng)];
      // About two turns in ten add a folder; the file below is added on each turn, so the listing
      // gets exactly the asked number of files.
      if (coin(rng) < 2) {
        const auto r = l->Append_Folder_Row(parent);
        l->Folders_T.Put_Text(l->fo.Folder_Name, r, Random_Name());
        l->Folders_T.Put_Int(l->fo.Size, r, i * 13 % 1000);
        l->Folders_T.Put_Int(l->fo.Sub_Files, r, i % 17);
        l->Folders_T.Put_Int(l->fo.Sub_Folders, r, i % 5);
        l->Folders_T.Put_Int(l->fo.Folder_Date, r, Stamp_Of_Ordinal(Ordinal_From_Civil(2025, 1, 1) + i * 3 % 400));
        folders.push_back(static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r)));
      }
      const auto r = l->Append_File_Row(parent);
      l->Files_T.Put_Text(l->fi.Name, r, Random_Name());
      // Every eleventh file, from i = 0 on, gets 5 * 2^32 + i bytes, a size that needs more than
      // 32 bits. The others stay below 1000, on both sides of the 500 the test uses as a size
      // condition.
      l->Files_T.Put_Int(l->fi.Size, r, i % 11 == 0 ? (std::int64_t{5} << 32) + i : i * 7 % 1000);
      // Times of day to the second, days from 1980 to far beyond 9999.
      const Stamp day = Stamp_Of_Ordinal(Ordinal_From_Civil(1980, 1, 1) + i * 37 % 30000);
      // With 300 files the far date falls on i = 5, 102, 199 and 296. The other days reach at most
      // 299 * 37 = 11063 days past the start of 1980, into 2010, so the test's date range from
      // 1990 splits them.
      l->Files_T.Put_Int(l->fi.File_Date, r, i % 97 == 5 ? Stamp_Of_Ordinal(Ordinal_From_Civil(9999, 12, 31)) * 3 : day + i * 1013 % 86'400'000);
      l->Files_T.Put_Int(l->fi.CRC32, r, i % 3 == 0 ? 0 : static_cast<std::int32_t>(rng()));
      l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
    }
    l->Order_Rows_For_Saving();
    ASSERT_TRUE(cache->Save_Listing(id));
    cache->Release_Listing(l);
    std::string error;
    ASSERT_TRUE(Build_Name_Index(*dm, id, &error)) << error;
  }

  // Today's lines: the results collected on the page, then their records.
  std::string Collected(const T_Search_Params& p, bool json, bool terminal) {
    Quiet_Events events;
    engine->Search_Catalogue(p, {}, events);
    const Found_Page& page = engine->Pages().Current();
    std::string out;
    for (std::int32_t r = 0; r < page.Count; ++r) {
      out += cli::Search_Result_Record(page.Found_Item(r), json).Format(json, terminal);
      out += '\n';
    }
    return out;
  }

  std::string Streamed(const T_Search_Params& p, bool json, bool terminal, int* writes) {
    char* data = nullptr;
    std::size_t size = 0;
    // The stream sets data and size reliably only after a flush or close, so they are read after
    // fclose. The buffer comes from malloc and is the caller's to free.
    std::FILE* to = open_memstream(&data, &size);
    {
      cli::Search_Output out(json, terminal, to, [writes] { ++*writes; });
      Streaming_Events events(*engine, out);
      engine->Search_Catalogue(p, {}, events);
      out.Flush();
    }
    std::fclose(to);
    std::string text(data, size);
    std::free(data);
    return text;
  }

  std::unique_ptr<Search_Engine> engine;
  std::mt19937 rng{20270103};
};

TEST_F(Search_Output_Test, StreamedLinesAreTheRecordsPrintedAfterTheSearch) {
  Add_Disk("Disk\tone", 300, 12.5, "C-1");
  Add_Disk("Диск \xFF", 300, -1, "");
  Add_Disk("Plain", 300, 0, "X\\Y");

  const std::vector<std::pair<std::string, bool>> names = {
      {"", false},         {"*", false},       {"abc", false},        {"ЁЛКА", false},
      {"*.mp3", false},    {"a?c", false},     {"\"abc\"", false},    {"ab;ёлка", false},
      {"*\t*", false},     {"\xFF", false},    {"+abc -song", true},  {"abc song", true},
      {"no such name", false}};
  // 13 names, 8 variants, 2 layouts and terminal or not make 416 comparisons. For example, i = 30
  // gives name 30 % 13 = 4, "*.mp3", in variant 30 / 13 = 2.
  for (std::size_t i = 0; i < names.size() * 8; ++i) {
    T_Search_Params p;
    p.File_Name = names[i % names.size()].first;
    p.File_Name_Query = names[i % names.size()].second;
    const std::size_t v = i / names.size();
    // Variants 0 and 4 look for folders and files, 1 and 5 for folders alone, the rest for files,
    // joined by disks in 7. The size and date conditions below fall on variants without folders.
    p.Include_Folders = v % 4 < 2;
    p.Include_Files = v % 4 != 1;
    p.Include_Disks = v == 7;
    if (v == 2 || v == 6) p.File_Size = 500, p.File_Size_Condition = 2;
    if (v == 3) {
      p.Date_Min = Ordinal_From_Civil(1990, 3, 1);
      p.Date_Max = Ordinal_From_Civil(2020, 9, 1);
    }
    engine->Set_Use_Name_Index(v % 2 == 0);
    for (const bool json : {false, true}) {
      for (const bool terminal : {false, true}) {
        const std::string today = Collected(p, json, terminal);
        int writes = 0;
        const std::string streamed = Streamed(p, json, terminal, &writes);
        ASSERT_EQ(streamed, today) << "\"" << p.File_Name << "\" variant " << v << " json " << json
                                   << " terminal " << terminal;
        // The first line goes out as soon as it is found.
        if (!today.empty()) {
          EXPECT_GE(writes, 1);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessary::search
