// SPDX-License-Identifier: GPL-3.0-or-later
// Backup and restore of a large catalogue against tar and gzip on the same
// folder: Create_Archive against "tar -c DB | gzip -9", Restore_Archive
// against "gunzip | tar -x". Both sides compress the same bytes with the
// same deflate level, so the figures show what the archive code adds.
//
//   bench_archive_bench
//
// The catalogue is the search benchmark's (1,000 disks of 10,000 files;
// bench_search_bench writes it on its first run, TESSARY_SEARCH_BENCH_DISKS
// sets its size), or the folder TESSARY_ARCHIVE_BENCH_DB names. Work files go
// to TESSARY_ARCHIVE_BENCH_DIR (default <tmp>/tessary-archive-bench),
// removed at the end. Each figure is the wall-clock time and the processor
// time (user + system) of the step; on a shared machine the processor time
// is the steadier of the two.

#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "core/archive/catalogue_archive.h"
#include "core/base/error.h"
#include "core/base/progress.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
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

double Cpu_Seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figure {
  double wall = 0;
  double cpu = 0;
};

// Times `step`; the processor time counts this process and its children.
template <typename Step>
Figure Time(Step&& step) {
  const double cpu0 = Cpu_Seconds(RUSAGE_SELF) + Cpu_Seconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  step();
  const auto t1 = std::chrono::steady_clock::now();
  const double cpu1 = Cpu_Seconds(RUSAGE_SELF) + Cpu_Seconds(RUSAGE_CHILDREN);
  return {std::chrono::duration<double>(t1 - t0).count(), cpu1 - cpu0};
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "archive bench: \"%s\" failed\n", command.c_str());
    std::exit(1);
  }
}

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

std::uintmax_t Folder_Bytes(const std::string& folder) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

void Print(const char* what, const Figure& ours, const Figure& theirs) {
  std::printf(
      "%-8s tessary %7.1f s (cpu %7.1f s)   tar+gzip %7.1f s (cpu %7.1f s)   ratio wall %.2f, cpu "
      "%.2f\n",
      what, ours.wall, ours.cpu, theirs.wall, theirs.cpu, ours.wall / theirs.wall,
      ours.cpu / theirs.cpu);
}

}  // namespace

int main() {
  const std::string search_dir = Env_Or(
      "TESSARY_SEARCH_BENCH_DIR", (fs::temp_directory_path() / "tessary-search-bench").string());
  const std::string source = Env_Or("TESSARY_ARCHIVE_BENCH_DB", search_dir + "/DB");
  const std::string work = Env_Or("TESSARY_ARCHIVE_BENCH_DIR",
                                  (fs::temp_directory_path() / "tessary-archive-bench").string());
  if (!fs::exists(source + "/cd.dat")) {
    std::fprintf(stderr,
                 "archive bench: no catalogue in %s; run bench_search_bench once to write it\n",
                 source.c_str());
    return 1;
  }
  fs::remove_all(work);
  fs::create_directories(work);
  const std::string tsa = work + "/backup.tsa";
  const std::string tgz = work + "/backup.tar.gz";

  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock(0);
  Silent_Progress progress;
  std::size_t disks = 0;
  Figure backup;
  {
    catalogue::TDM dm(source, texts, prompter, platform::Real_File_System(), clock);
    if (dm.Open_Catalogue(catalogue::Open_Intent::Read) != catalogue::Open_Status::Opened) {
      std::fprintf(stderr, "archive bench: the catalogue in %s does not open\n", source.c_str());
      return 1;
    }
    disks = dm.CD_T.RecordCount();
    backup = Time([&] { archive::Create_Archive(dm, tsa, progress); });
  }
  const fs::path parent = fs::path(source).parent_path();
  const std::string name = fs::path(source).filename().string();
  const Figure tar_backup = Time([&] {
    Shell("tar -c -C " + Quote(parent.string()) + " " + Quote(name) + " | gzip -9 > " + Quote(tgz));
  });

  // Restore into a copy of the catalogue (the copy is not timed).
  const std::string copy = work + "/DB";
  Shell("cp -a " + Quote(source) + " " + Quote(copy));
  Figure restore;
  {
    catalogue::TDM dm(copy, texts, prompter, platform::Real_File_System(), clock);
    platform::Database_Lock lock;
    std::string error;
    if (!lock.Acquire(copy + "/", error)) {
      std::fprintf(stderr, "archive bench: %s\n", error.c_str());
      return 1;
    }
    try {
      restore = Time([&] { archive::Restore_Archive(dm, nullptr, tsa, lock, progress); });
    } catch (const Error& e) {
      std::fprintf(stderr, "archive bench: %s\n", e.what());
      return 1;
    }
  }
  const std::string untar = work + "/untar";
  fs::create_directories(untar);
  const Figure tar_restore =
      Time([&] { Shell("gunzip -c " + Quote(tgz) + " | tar -x -C " + Quote(untar)); });

  std::printf("catalogue: %zu disks, %.1f MB in %s\n", disks,
              static_cast<double>(Folder_Bytes(source)) / 1e6, source.c_str());
  std::printf("archive %.1f MB, tar.gz %.1f MB\n", static_cast<double>(fs::file_size(tsa)) / 1e6,
              static_cast<double>(fs::file_size(tgz)) / 1e6);
  Print("backup", backup, tar_backup);
  Print("restore", restore, tar_restore);
  fs::remove_all(work);
  return 0;
}
