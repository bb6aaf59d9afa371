// SPDX-License-Identifier: GPL-3.0-or-later
// Restoring the search benchmark's catalogue (1,000 disks of 10,000 files)
// from its archive: the whole restore as a user runs it, unpacking, the
// checks and the swap of the folders included.
//
//   bench_restore_bench [RUNS]
//
// The first run writes the archive of the search benchmark's catalogue
// (bench_search_bench writes that on its first run; TESSARY_SEARCH_BENCH_DIR
// names its folder) and a copy of the catalogue into
// TESSARY_RESTORE_BENCH_DIR (default <tmp>/tessary-restore-bench); both are
// kept for later runs and not timed. Each run then restores the archive over
// the copy, which leaves the same catalogue, so runs can follow each other,
// and prints its wall-clock and processor time. Two builds are compared by
// running each one's program in turn on the same folder, the older first
// (the archive format is the same).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/archive/catalogue_archive.h"
#include "core/base/error.h"
#include "core/base/progress.h"
#include "core/catalogue/dm.h"
#include "core/platform/clock.h"
#include "core/platform/database_lock.h"
#include "core/platform/file_system.h"

namespace {

using namespace tessary;
namespace fs = std::filesystem;

std::string Env_Or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

double Cpu_Seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::string search_dir = Env_Or(
      "TESSARY_SEARCH_BENCH_DIR", (fs::temp_directory_path() / "tessary-search-bench").string());
  const std::string source = search_dir + "/DB";
  const std::string work = Env_Or("TESSARY_RESTORE_BENCH_DIR",
                                  (fs::temp_directory_path() / "tessary-restore-bench").string());
  const std::string tsa = work + "/catalogue.tsa";
  const std::string db = work + "/DB/";
  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock(0);
  Silent_Progress progress;

  if (!fs::exists(tsa) || !fs::exists(db + "cd.dat")) {
    if (!fs::exists(source + "/cd.dat")) {
      std::fprintf(stderr,
                   "restore bench: no catalogue in %s; run bench_search_bench once to write it\n",
                   source.c_str());
      return 1;
    }
    std::printf("writing the archive of %s and a copy of it (once) ...\n", source.c_str());
    std::fflush(stdout);
    fs::remove_all(work);
    fs::create_directories(work);
    catalogue::TDM dm(source, texts, prompter, platform::Real_File_System(), clock);
    if (dm.Open_Catalogue(catalogue::Open_Intent::Read) != catalogue::Open_Status::Opened) {
      std::fprintf(stderr, "restore bench: the catalogue in %s does not open\n", source.c_str());
      return 1;
    }
    try {
      archive::Create_Archive(dm, tsa, progress);
    } catch (const Error& e) {
      std::fprintf(stderr, "restore bench: %s\n", e.what());
      return 1;
    }
    fs::copy(source, db, fs::copy_options::recursive);
  }

  for (int run = 0; run < runs; ++run) {
    catalogue::TDM dm(db, texts, prompter, platform::Real_File_System(), clock);
    platform::Database_Lock lock;
    std::string error;
    if (!lock.Acquire(db, error)) {
      std::fprintf(stderr, "restore bench: %s\n", error.c_str());
      return 1;
    }
    const double cpu0 = Cpu_Seconds();
    const auto t0 = std::chrono::steady_clock::now();
    try {
      archive::Restore_Archive(dm, nullptr, tsa, lock, progress);
    } catch (const Error& e) {
      std::fprintf(stderr, "restore bench: %s\n", e.what());
      return 1;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("restore %.2f s (cpu %.2f s)\n", wall, Cpu_Seconds() - cpu0);
    std::fflush(stdout);
  }
  return 0;
}
