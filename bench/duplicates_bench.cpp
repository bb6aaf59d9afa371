// SPDX-License-Identifier: GPL-3.0-or-later
// Duplicates across a synthetic catalogue: 1,000 disks of 10,000 files each
// (10,000,000 files), generated straight into table files. About 2 % of the
// files are copies of earlier ones (same size and CRC-32, most with the same
// name), some on the same disk, most on others; every tenth file has no
// CRC-32. The search runs by CRC-32, by name and by size, each in a child
// process, so that its time and peak memory are its own.
//
//   bench_duplicates_bench
//
// Environment: TESSARY_DUPLICATES_BENCH_DIR (default:
// <tmp>/tessary-duplicates-bench, kept between runs),
// TESSARY_DUPLICATES_BENCH_DISKS (default 1000).
//
// Printed per run: wall seconds, CPU seconds of the child, groups, files
// read, candidates, peak resident memory, and the memory above that of a
// child that only opens the catalogue, per candidate. The load average of
// the machine is printed before and after, as the figures of a shared
// machine grow with its load.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/base/progress.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/compare/duplicates.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"

namespace {

using namespace tessary;
using namespace tessary::catalogue;
using Clock_Type = std::chrono::steady_clock;

constexpr int kFiles_Per_Disk = 10'000;
constexpr int kFolders_Per_Disk = 100;

const char* const kWords[] = {"track", "holiday", "photo", "report", "draft", "final",
                              "setup", "readme",  "image", "scan",   "music", "live",
                              "demo",  "backup",  "notes", "summer", "travel", "invoice"};
constexpr int kWord_Count = sizeof kWords / sizeof kWords[0];
const char* const kExtensions[] = {".mp3", ".jpg", ".txt", ".doc", ".zip",
                                   ".exe", ".png", ".avi", ".pdf", ".iso"};

using bench::Rng;

std::string Bench_Dir() {
  if (const char* d = std::getenv("TESSARY_DUPLICATES_BENCH_DIR"); d && *d) return d;
  return (std::filesystem::temp_directory_path() / "tessary-duplicates-bench").string();
}

int Disk_Count() {
  if (const char* d = std::getenv("TESSARY_DUPLICATES_BENCH_DISKS"); d && *d) return std::atoi(d);
  return 1000;
}

std::string Db_Folder() { return Bench_Dir() + "/DB/"; }
std::string Marker_Path(int disks) { return Bench_Dir() + "/ready_" + std::to_string(disks); }

struct Catalogue {
  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock{Stamp_From_Civil({2026, 12, 15, 12, 0})};
  std::unique_ptr<TDM> dm;
  std::unique_ptr<Listing_Cache> cache;

  Catalogue() {
    dm = std::make_unique<TDM>(Db_Folder(), texts, prompter, platform::Real_File_System(), clock);
    dm->Prepare_Database_Folder();
    dm->Ensure_Version_Mark();
    dm->Open_Catalogue();
    cache = std::make_unique<Listing_Cache>(*dm);
  }
};

struct Original {
  std::string name;
  std::int64_t size;
  std::int32_t crc;
};

void Generate(int disks) {
  std::filesystem::remove_all(Bench_Dir());
  std::filesystem::create_directories(Bench_Dir());
  Catalogue c;
  Rng rng{7};
  // Recent files that later files copy.
  std::vector<Original> pool(50'000);
  std::size_t pool_used = 0;
  char buf[256];
  for (int d = 1; d <= disks; ++d) {
    c.dm->CD_T.Append();
    std::snprintf(buf, sizeof buf, "Disk %04d", d);
    c.dm->CD_T.FieldByName("Name").SetString(buf);
    c.dm->CD_T.FieldByName("Heading_ID").SetInteger(1);
    c.dm->CD_T.FieldByName("CDType").SetInteger(4);
    c.dm->CD_T.Post();
    const auto disk_id = static_cast<std::int32_t>(c.dm->CD_T.FieldByName("Id").AsInteger());
    TDm_Disk* l = c.cache->Create_Listing(disk_id);
    std::vector<std::int32_t> folders;
    for (int f = 0; f < kFolders_Per_Disk; ++f) {
      std::snprintf(buf, sizeof buf, "%s %02d", kWords[rng.Below(kWord_Count)], f);
      const auto r = l->Append_Folder_Row(0);
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, buf);
      folders.push_back(static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r)));
    }
    for (int i = 0; i < kFiles_Per_Disk; ++i) {
      Original o;
      if (pool_used > 0 && rng.Below(100) < 2) {
        o = pool[static_cast<std::size_t>(rng.Below(static_cast<int>(pool_used)))];
        if (rng.Below(4) == 0) o.name = "copy of " + o.name;
      } else {
        std::snprintf(buf, sizeof buf, "%s_%s %05d%s", kWords[rng.Below(kWord_Count)],
                      kWords[rng.Below(kWord_Count)], rng.Below(100'000), kExtensions[rng.Below(10)]);
        o.name = buf;
        // Sizes from a few bytes to a few GB, most of them small.
        const int shift = rng.Below(32);
        o.size = 1 + static_cast<std::int64_t>(rng.Next() % (std::uint64_t{1} << shift));
        o.crc = rng.Below(10) == 0 ? 0 : static_cast<std::int32_t>(rng.Next() | 1);
        pool[pool_used < pool.size() ? pool_used++ : static_cast<std::size_t>(rng.Below(
                                                          static_cast<int>(pool.size())))] = o;
      }
      const auto r = l->Append_File_Row(folders[static_cast<std::size_t>(rng.Below(kFolders_Per_Disk))]);
      l->Files_T.Put_Text(l->fi.Name, r, o.name);
      l->Files_T.Put_Int(l->fi.Size, r, o.size);
      l->Files_T.Put_Int(l->fi.File_Date, r, Stamp_From_Civil({2020, 1, 1, 12, 0}));
      l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
      l->Files_T.Put_Int(l->fi.CRC32, r, o.crc);
    }
    l->Order_Rows_For_Saving();
    c.cache->Save_Listing(disk_id);
    c.cache->Release_Listing(l);
  }
  c.dm->Save_Disks();
  std::FILE* marker = std::fopen(Marker_Path(disks).c_str(), "w");
  if (marker) std::fclose(marker);
}

struct Outcome {
  double seconds = 0;  // the work alone
  double cpu_seconds = 0;  // the child's user and system time, the opening included
  long long groups = 0;
  long long files_read = 0;
  long long candidates = 0;
  long peak_kb = 0;
};

double Cpu_Seconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Opens the catalogue, then runs `work` in a child process.
template <class Work>
Outcome In_Child(Work work) {
  struct rusage usage {};
  Outcome o = bench::Run_In_Child<Outcome>(
      [&](Outcome& out) {
        Catalogue c;
        const auto t0 = Clock_Type::now();
        work(c, out);
        out.seconds = std::chrono::duration<double>(Clock_Type::now() - t0).count();
      },
      usage);
  o.peak_kb = usage.ru_maxrss;
  o.cpu_seconds = Cpu_Seconds(usage);
  return o;
}

void Print_Load(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %s: %.2f %.2f %.2f (%ld cores)\n", when, load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
  }
}

}  // namespace

int main() {
  const int disks = Disk_Count();
  if (!std::filesystem::exists(Marker_Path(disks))) {
    std::printf("generating %d disks x %d files in %s ...\n", disks, kFiles_Per_Disk,
                Bench_Dir().c_str());
    std::fflush(stdout);
    const auto t0 = Clock_Type::now();
    const pid_t pid = fork();
    if (pid == 0) {
      Generate(disks);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("generated in %.1f s\n", std::chrono::duration<double>(Clock_Type::now() - t0).count());
  }
  Print_Load("before");

  const Outcome open_only = In_Child([](Catalogue& c, Outcome& o) {
    o.files_read = static_cast<long long>(c.dm->CD_T.Row_Count());
  });
  std::printf("catalogue open only: %lld disks, peak %.1f MB\n", open_only.files_read,
              open_only.peak_kb / 1024.0);

  // A first run to warm the page cache.
  In_Child([](Catalogue& c, Outcome& o) {
    Silent_Progress p;
    o.groups = static_cast<long long>(compare::Find_Duplicates(*c.dm, *c.cache, {}, p).groups.size());
  });

  struct Case {
    const char* label;
    compare::Duplicate_Key by;
  } cases[] = {{"by size and CRC-32", compare::Duplicate_Key::Crc},
               {"by name and size", compare::Duplicate_Key::Name},
               {"by size", compare::Duplicate_Key::Size}};
  std::printf("\n%-20s %8s %8s %10s %12s %12s %9s %12s\n", "duplicates", "wall s", "cpu s",
              "groups", "files read", "candidates", "peak MB", "B/candidate");
  for (const Case& k : cases) {
    const Outcome o = In_Child([&](Catalogue& c, Outcome& out) {
      Silent_Progress p;
      compare::Duplicate_Options options;
      options.by = k.by;
      const compare::Duplicates_Result r = compare::Find_Duplicates(*c.dm, *c.cache, options, p);
      out.groups = static_cast<long long>(r.groups.size());
      out.files_read = r.files_read;
      out.candidates = r.candidates;
    });
    const double per_candidate =
        o.candidates > 0 ? static_cast<double>(o.peak_kb - open_only.peak_kb) * 1024.0 /
                               static_cast<double>(o.candidates)
                         : 0;
    std::printf("%-20s %8.3f %8.3f %10lld %12lld %12lld %9.1f %12.1f\n", k.label, o.seconds,
                o.cpu_seconds, o.groups, o.files_read, o.candidates, o.peak_kb / 1024.0,
                per_candidate);
    std::fflush(stdout);
  }
  Print_Load("after");
  return 0;
}
