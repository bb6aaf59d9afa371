// SPDX-License-Identifier: GPL-3.0-or-later
// Export and import of large disks through an exchange folder: every file
// copied, recorded and renamed by the export; every listing read, checked
// against the record, checked as `check` checks it and staged by the import.
//
//   bench_exchange_bench
//
// The catalogue is generated (TESSARY_EXCHANGE_BENCH_DISKS disks, default
// 10, of TESSARY_EXCHANGE_BENCH_FILES files, default 100,000, in 10 folders
// of 10 sub-folders each) under TESSARY_EXCHANGE_BENCH_DIR (default
// <tmp>/tessary-exchange-bench), removed at the end. Each step runs
// TESSARY_EXCHANGE_BENCH_RUNS times (default 5), each export into an empty
// folder and each import into an empty catalogue; the figures are the
// wall-clock time and the processor time (user + system) of the step.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/exchange/exchange.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"

namespace {

using namespace tessary;
namespace fs = std::filesystem;

int Env_Int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

double Cpu_Seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs `prepare` then times `step`, `runs` times; prints the median and
// the fastest run of each figure.
template <typename Prepare, typename Step>
void Time(const char* what, int runs, Prepare&& prepare, Step&& step) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const double cpu0 = Cpu_Seconds();
    const auto t0 = std::chrono::steady_clock::now();
    step();
    wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back(Cpu_Seconds() - cpu0);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("%-7s median %6.2f s (cpu %6.2f s), fastest %6.2f s (cpu %6.2f s), %d runs\n", what,
              wall[wall.size() / 2], cpu[cpu.size() / 2], wall.front(), cpu.front(), runs);
}

struct Catalogue {
  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock{Stamp_From_Civil({2026, 12, 15, 12, 0})};
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;

  explicit Catalogue(const std::string& folder) {
    dm = std::make_unique<catalogue::TDM>(folder, texts, prompter, platform::Real_File_System(),
                                          clock);
    dm->Prepare_Database_Folder();
    dm->Ensure_Version_Mark();
    dm->Open_Catalogue();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }
};

void Generate(Catalogue& c, int disks, int files) {
  bench::Rng rng{7};
  for (int d = 1; d <= disks; ++d) {
    c.dm->CD_T.Append();
    c.dm->CD_T.FieldByName("Name").SetString("Disk " + std::to_string(d));
    c.dm->CD_T.FieldByName("Heading_ID").SetInteger(1);
    c.dm->CD_T.FieldByName("CD_SN").SetInteger(1000 + d);
    c.dm->CD_T.FieldByName("CDType").SetInteger(4);
    c.dm->CD_T.Post();
    const auto id = static_cast<std::int32_t>(c.dm->CD_T.FieldByName("Id").AsInteger());
    catalogue::TDm_Disk* l = c.cache->Create_Listing(id);
    std::vector<std::int32_t> folders;
    for (int t = 0; t < 10; ++t) {
      const auto r = l->Append_Folder_Row(0);
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, "folder " + std::to_string(t));
      const auto top = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
      for (int s = 0; s < 10; ++s) {
        const auto sr = l->Append_Folder_Row(top);
        l->Folders_T.Put_Text(l->fo.Folder_Name, sr, "sub " + std::to_string(s));
        folders.push_back(static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, sr)));
      }
    }
    for (int f = 0; f < files; ++f) {
      const auto r = l->Append_File_Row(folders[static_cast<std::size_t>(f) % folders.size()]);
      l->Files_T.Put_Text(l->fi.Name, r, "file " + std::to_string(rng.Below(1'000'000)) + ".dat");
      l->Files_T.Put_Int(l->fi.Size, r, rng.Below(50'000'000));
      l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
    }
    l->Order_Rows_For_Saving();
    c.cache->Save_Listing(id);
    c.cache->Release_Listing(l);
  }
  c.dm->Save_Disks();
}

}  // namespace

int main() {
  const char* dir_env = std::getenv("TESSARY_EXCHANGE_BENCH_DIR");
  const std::string dir = dir_env && *dir_env
                              ? std::string(dir_env)
                              : (fs::temp_directory_path() / "tessary-exchange-bench").string();
  const int disks = Env_Int("TESSARY_EXCHANGE_BENCH_DISKS", 10);
  const int files = Env_Int("TESSARY_EXCHANGE_BENCH_FILES", 100'000);
  const int runs = std::max(1, Env_Int("TESSARY_EXCHANGE_BENCH_RUNS", 5));
  fs::remove_all(dir);
  std::printf("%d disks of %d files\n", disks, files);
  std::vector<std::int32_t> ids;
  {
    Catalogue work(dir + "/work/");
    Generate(work, disks, files);
    for (int d = 1; d <= disks; ++d) ids.push_back(d);
    Time(
        "export", runs,
        [&] {
          fs::remove_all(dir + "/x");
          fs::create_directories(dir + "/x");
        },
        [&] { exchange::Export_Disks(*work.dm, dir + "/x", ids); });
  }
  std::unique_ptr<Catalogue> home;
  int imported = 0;
  Time(
      "import", runs,
      [&] {
        home.reset();
        fs::remove_all(dir + "/home");
        home = std::make_unique<Catalogue>(dir + "/home/");
      },
      [&] { imported = exchange::Import_Exchange(*home->dm, *home->cache, dir + "/x", 0).imported; });
  home.reset();
  fs::remove_all(dir);
  if (imported != disks) {
    std::fprintf(stderr, "exchange bench: %d of %d disks imported\n", imported, disks);
    return 1;
  }
  return 0;
}
