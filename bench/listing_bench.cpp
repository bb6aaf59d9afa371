// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a big disk: a listing of 1,000,000 files in 50,000 folders read
// from its files, every folder listed, and the search's filtered load.

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"

namespace {

using namespace tessary;
using namespace tessary::catalogue;

using bench::Null_Texts;
using bench::No_Prompter;

constexpr int kFolders = 50'000;
constexpr int kFiles = 1'000'000;
constexpr int kBig_Folder = 7;  // holds 1,000 entries

// Members are destroyed in reverse order of declaration, so cache goes before the dm it was built
// from, and dm before the texts, prompter and clock passed to it.
struct World {
  std::string folder;
  Null_Texts texts;
  No_Prompter prompter;
  platform::Fixed_Clock clock{0};
  std::unique_ptr<TDM> dm;
  std::unique_ptr<Listing_Cache> cache;

  World() {
    folder = (std::filesystem::temp_directory_path() / "tessary-listing-bench").string();
    // Clears what an interrupted run may have left, so that the catalogue starts from an empty
    // folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    dm = std::make_unique<TDM>(folder, texts, prompter, platform::Real_File_System(), clock);
    dm->Ensure_Version_Mark();
    dm->Open_Catalogue();
    cache = std::make_unique<Listing_Cache>(*dm);
    TDm_Disk* l = cache->Create_Listing(1);
    char name[64];
    // Folders: a tree 3 levels deep; files spread over all folders, with
    // kBig_Folder holding 1,000 of them.
    for (int i = 1; i <= kFolders; ++i) {
      // The parent's number is always below i, so its row is already there: folders 1 to 50 hang
      // from 0, folder 51 from 1, folder 2,551 from 51 and folder 50,000 from 999.
      const auto r = l->Append_Folder_Row(i <= 50 ? 0 : (i - 1) / 50);
      std::snprintf(name, sizeof name, "folder_%06d", i);
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
    }
    for (int i = 0; i < kFiles; ++i) {
      // The first 1,000 files go to folder 7 and the rest go round all folders. Folder 7 gets 19
      // more from that round (i = 50,006, 100,006 up to 950,006), so it ends with 1,019 files.
      const int parent = i < 1000 ? kBig_Folder : 1 + (i % kFolders);
      const auto r = l->Append_File_Row(parent);
      std::snprintf(name, sizeof name, "file_%010d.dat_x", i);
      l->Files_T.Put_Text(l->fi.Name, r, name);
      l->Files_T.Put_Int(l->fi.Size, r, i * 31);
      l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
    }
    l->Order_Rows_For_Saving();
    cache->Save_Listing(1);
    // Drops the listing just built, so that the benchmarks begin with one fetched anew through the
    // cache.
    cache->Release_All();
  }
  ~World() { std::filesystem::remove_all(folder); }
};

// Built on the first call and kept until the program ends. Each benchmark calls this before its
// loop, so making the million files is never part of a measured time.
World& The_World() {
  static World w;
  return w;
}

void BM_Get_Listing(benchmark::State& state) {
  World& w = The_World();
  for (auto _ : state) {
    TDm_Disk* l = w.cache->Get_Listing(1).get();
    benchmark::DoNotOptimize(l);
    // Releasing inside the loop makes each pass open the listing again; the release is therefore
    // timed too.
    w.cache->Release_All();
  }
}
BENCHMARK(BM_Get_Listing)->Unit(benchmark::kMillisecond);

void BM_List_Every_Folder(benchmark::State& state) {
  World& w = The_World();
  TDm_Disk* l = w.cache->Get_Listing(1).get();
  for (auto _ : state) {
    std::size_t entries = 0;
    // Starts at 0, the parent of the top 50 folders, so a pass makes 50,001 calls.
    for (int f = 0; f <= kFolders; ++f) {
      const Folder_Rows rows = l->List_Folder(f);
      entries += (rows.folders_end - rows.folders_begin) + (rows.files_end - rows.files_begin);
    }
    benchmark::DoNotOptimize(entries);
  }
  w.cache->Release_All();
}
BENCHMARK(BM_List_Every_Folder)->Unit(benchmark::kMillisecond);

void BM_List_Folder_Of_1000_Entries(benchmark::State& state) {
  World& w = The_World();
  TDm_Disk* l = w.cache->Get_Listing(1).get();
  l->List_Folder(0);  // indexes built once
  for (auto _ : state) {
    const Folder_Rows rows = l->List_Folder(kBig_Folder);
    std::size_t bytes = 0;
    // Adds up name lengths only; the characters themselves are not read here.
    for (auto r = rows.files_begin; r < rows.files_end; ++r) bytes += l->Files_T.Text(l->fi.Name, r).size();
    benchmark::DoNotOptimize(bytes);
  }
  w.cache->Release_All();
}
BENCHMARK(BM_List_Folder_Of_1000_Entries)->Unit(benchmark::kMicrosecond);

void BM_Open_Listing_For_Search_Filter_Rejects_99pct(benchmark::State& state) {
  World& w = The_World();
  for (auto _ : state) {
    // Keeps a row when its column 0 is a multiple of 100, so one in 100 for consecutive values.
    TDm_Disk* l = w.cache->Open_Listing_For_Search(1, true, [](const MemTable& t, std::size_t r) {
      return t.Int(0, r) % 100 == 0;
    }).get();
    benchmark::DoNotOptimize(l);
    w.cache->Release_All();
  }
}
BENCHMARK(BM_Open_Listing_For_Search_Filter_Rejects_99pct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
