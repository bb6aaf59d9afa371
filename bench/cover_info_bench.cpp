// SPDX-License-Identifier: GPL-3.0-or-later
// The cover designer's description file of a disk of 1,000,000 files in
// 50,000 folders (a tenth of them with an alternative name), with the
// listing already read and with the listing read first; the memory the
// writing needs above the listing itself, measured in a child process as
// the peak resident size after the listing was read minus the resident size
// then. And the start-up scans of the extension folders with 100 add-on
// descriptions, 100 cover designers and 100 macros against empty folders.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/extensions/addon_host.h"
#include "core/extensions/cover_info.h"
#include "core/extensions/macro_scripts.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"

namespace {

using namespace tessary;
using namespace tessary::catalogue;

constexpr int kFolders = 50'000;
// Files are dealt out to the folders in turn, so each folder ends up with 1,000,000 / 50,000 = 20
// files.
constexpr int kFiles = 1'000'000;
constexpr std::int64_t kDay0 = 738'000;  // a day in 2021

// Builds the big catalogue on disk in its constructor and removes it again in its destructor. The
// cache is declared after dm, which it is built on, so it is destroyed first; dm in turn goes
// before the texts, prompter and clock it was given.
struct World {
  std::string folder, out;
  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock{0};
  std::unique_ptr<TDM> dm;
  std::unique_ptr<Listing_Cache> cache;

  World() {
    const auto base = std::filesystem::temp_directory_path() / "tessary-cover-bench";
    std::filesystem::remove_all(base);
    folder = (base / "DB").string() + "/";
    out = (base / "out").string() + "/";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(out);
    dm = std::make_unique<TDM>(folder, texts, prompter, platform::Real_File_System(), clock);
    dm->Ensure_Version_Mark();
    dm->Open_Catalogue();
    cache = std::make_unique<Listing_Cache>(*dm);
    dm->CD_T.Append();
    dm->CD_T.FieldByName("Name").SetString("Big disk");
    dm->CD_T.FieldByName("Heading_ID").SetInteger(1);
    // The file sizes below are 31 * i, which add up to about 31 * n * n / 2, here 15.5 * 10^12
    // bytes. The LL keeps the product from overflowing an int.
    dm->CD_T.FieldByName("Used_Size").SetInteger(31LL * kFiles * kFiles / 2);
    dm->CD_T.Post();
    dm->Save_Disks();
    const auto id = static_cast<std::int32_t>(dm->CD_T.FieldByName("Id").AsInteger());
    TDm_Disk* l = cache->Create_Listing(id);
    char name[64];
    for (int i = 1; i <= kFolders; ++i) {
      // Folders 1 to 50 lie at the top; after that every 50 share a parent: 51 to 100 go under 1,
      // 101 to 150 under 2, and 50,000 under 999. This gives a tree three levels deep, and relies
      // on the ids of a new listing running from 1 in the order of appending.
      const auto r = l->Append_Folder_Row(i <= 50 ? 0 : (i - 1) / 50);
      std::snprintf(name, sizeof name, "folder [%06d]", i);
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
      l->Folders_T.Put_Int(l->fo.Size, r, i * 1000LL);
    }
    const char* extensions[] = {"jpg", "mp3", "txt", "cpp", "dat", "zip", "html", "avi"};
    for (int i = 0; i < kFiles; ++i) {
      const auto r = l->Append_File_Row(1 + (i % kFolders));
      std::snprintf(name, sizeof name, "file_%010d.%s", i, extensions[i % 8]);
      l->Files_T.Put_Text(l->fi.Name, r, name);
      l->Files_T.Put_Int(l->fi.Size, r, i * 31LL);
      // Milliseconds: a whole day plus a minute of that day. File 1501 gets day 738,001 and minute
      // 61, which is 01:01.
      l->Files_T.Put_Int(l->fi.File_Date, r, (kDay0 + i % 1500) * 86'400'000LL + (i % 1440) * 60'000LL);
      l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
      if (i % 10 == 0) {
        // The tag refers to its file by id, not by row, so the id is read back from the row just
        // appended.
        const auto id_of = static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
        l->Tags_T.Append();
        l->Tags_T.FieldByName("Id_Parent").SetInteger(id_of);
        l->Tags_T.FieldByName("Folder").SetInteger(0);
        l->Tags_T.FieldByName("TagType").SetInteger(kTag_Alt_Name);
        l->Tags_T.FieldByName("Value_Str").SetString("alternative name " + std::to_string(i));
        l->Tags_T.Post();
        l->Files_T.Put_Int(l->fi.UF, r, 1);
      }
    }
    // The files were appended round the folders, not folder by folder, so the rows are put in
    // order before they are saved. Tags are saved by a call of their own, and l must not be used
    // once the cache has released the listing.
    l->Order_Rows_For_Saving();
    cache->Save_Listing(id);
    cache->Save_Tags(*l);
    cache->Release_All();
    disk = id;
  }
  // The folder ends in a slash, so the first parent_path only drops that slash and the second
  // drops DB, which leaves the base folder holding both DB and out.
  ~World() { std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path()); }
  std::int32_t disk = 0;
};

// Built on the first call and shared by the benchmarks that need it, so a run of the folder scans
// alone does not pay for the million files.
World& The_World() {
  static World w;
  return w;
}

void BM_Cover_Info_Million_Files(benchmark::State& state) {
  World& w = The_World();
  (void)w.cache->Get_Listing(w.disk);  // read into the cache
  std::string path;
  for (auto _ : state) {
    path = extensions::Write_Cover_Info(*w.dm, *w.cache, w.disk, settings::Date_Format{}, w.out);
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Leaves no listing in memory for the benchmarks that follow.
  w.cache->Release_All();
}
BENCHMARK(BM_Cover_Info_Million_Files)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cover_Info_Million_Files_Listing_Read_First(benchmark::State& state) {
  World& w = The_World();
  for (auto _ : state) {
    extensions::Write_Cover_Info(*w.dm, *w.cache, w.disk, settings::Date_Format{}, w.out);
    // Without this the next round would find the listing in the cache and not read it. The release
    // is part of the measured time.
    w.cache->Release_All();
  }
}
BENCHMARK(BM_Cover_Info_Million_Files_Listing_Read_First)->Unit(benchmark::kMillisecond)->Iterations(3);

// kB of a line "VmRSS:" / "VmHWM:" of /proc/self/status.
long Status_Kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // Matches at the start of the line only; stol then skips the blanks and stops before the unit.
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

void BM_Cover_Info_Memory_Above_The_Listing(benchmark::State& state) {
  World& w = The_World();
  struct Result {
    long listing_kb, above_kb;
  };
  for (auto _ : state) {
    struct rusage usage;
    // The world is built before the fork, so the child finds the catalogue ready. The child leaves
    // through _exit, which skips static destructors, so it does not delete the files the parent
    // still uses.
    const Result r = bench::Run_In_Child<Result>(
        [&](Result& out) {
          (void)w.cache->Get_Listing(w.disk);  // read into the cache
          // The order matters: resident size first, then the peak reset to it, then the writing,
          // then the new peak. With 900,000 kB before and a peak of 950,000 kB, above_kb is
          // 50,000, shown as 48.8 MB.
          out.listing_kb = Status_Kb("VmRSS:");
          // Forget the peak of reading the listing: only the writing counts.
          std::ofstream("/proc/self/clear_refs") << "5";
          extensions::Write_Cover_Info(*w.dm, *w.cache, w.disk, settings::Date_Format{}, w.out);
          out.above_kb = Status_Kb("VmHWM:") - out.listing_kb;
        },
        usage);
    state.counters["rss_with_listing_MB"] = static_cast<double>(r.listing_kb) / 1024.0;
    state.counters["peak_above_listing_MB"] = static_cast<double>(r.above_kb) / 1024.0;
  }
}
BENCHMARK(BM_Cover_Info_Memory_Above_The_Listing)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Start-up scans ----

struct Folders {
  std::string root;
  explicit Folders(int n) {
    // The count is part of the name, so runs with different counts use separate folders.
    root = (std::filesystem::temp_directory_path() / ("tessary-extension-folders-" + std::to_string(n))).string();
    std::filesystem::remove_all(root);
    for (const char* f : {"/Plugins", "/CDCovers", "/Macros"}) std::filesystem::create_directories(root + f);
    for (int i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      std::ofstream(root + "/Plugins/addon" + k + ".so") << "library " << k;
      std::ofstream(root + "/Plugins/addon" + k + ".ini")
          << "[Plugin_Info]\nTSY_Version=2\nName=Add-on " << k << "\nType=AddOn-Orvanel\nPath=addon" << k
          << ".so\n";
      const std::string designer = root + "/CDCovers/designer" + k;
      // The temporary stream is closed at the end of this statement, so the script is complete
      // before chmod makes it executable.
      std::ofstream(designer) << "#!/bin/sh\n";
      ::chmod(designer.c_str(), 0755);
      std::ofstream(root + "/Macros/macro" + k + ".tsy_macro")
          << "[Info]\nVer=Tessary Macro Script\nCondition=Main\n[Macro]\nSearch_A\nSearch_Name_E=*.jpg\n"
             "Search_Start_B\n";
    }
  }
  ~Folders() { std::filesystem::remove_all(root); }
};

void BM_Scan_Extension_Folders(benchmark::State& state) {
  // Made before the loop, so writing the files is not timed.
  const Folders f(static_cast<int>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    // With 100 of each kind the sum is 300 if the scans accept them all, and 0 for the empty
    // folders; the counter shows whether entries were passed over.
    found = extensions::Scan_Add_Ons({{f.root + "/Plugins/", false}}).list.Items.size() +
            extensions::Scan_Cover_Designers({{f.root + "/CDCovers/", false}}).size() +
            extensions::Scan_Macros({{f.root + "/Macros/", false}}).Items.size();
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Scan_Extension_Folders)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
