// The disks' name indexes against the scan, on the search benchmark's
// catalogue (1,000 disks x 10,000 files; bench_search_bench generates it).
//
//   bench_name_index_bench
//
// The catalogue's folder is linked file by file (hard links) into a folder of
// its own, <tmp>/tessary-name-index-bench/DB, and the indexes are built there,
// so the search benchmark's catalogue stays without them. Printed: the time to
// build every index and their size against the listings', then each search
// with the indexes and with the scan (each in a child process, after one
// warm-up run), the two result counts (which must be equal) and grep -c over
// the benchmark's text dump of the same paths.
//
// Environment: TESSARY_SEARCH_BENCH_DIR as for bench_search_bench.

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
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/search/engine.h"
#include "core/search/name_index.h"

namespace {

using namespace tessary;
using Clock_Type = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string Source_Dir() {
  if (const char* d = std::getenv("TESSARY_SEARCH_BENCH_DIR"); d && *d) return d;
  return (fs::temp_directory_path() / "tessary-search-bench").string();
}
std::string Work_Db() {
  return (fs::temp_directory_path() / "tessary-name-index-bench" / "DB").string() + "/";
}

struct Catalogue {
  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock{Stamp_From_Civil({2026, 12, 15, 12, 0})};
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  Catalogue() {
    dm = std::make_unique<catalogue::TDM>(Work_Db(), texts, prompter, platform::Real_File_System(),
                                          clock);
    dm->Open_Catalogue();
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }
  std::vector<std::int32_t> Disk_Ids() const {
    std::vector<std::int32_t> ids;
    const int id = dm->CD_T.Field_Index("Id");
    for (std::size_t r = 0; r < dm->CD_T.Row_Count(); ++r)
      ids.push_back(static_cast<std::int32_t>(dm->CD_T.Int(id, r)));
    return ids;
  }
};

struct Outcome {
  double seconds = 0;
  long long count = 0;
  long peak_kb = 0;
};

template <class Work>
Outcome In_Child(Work work) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Outcome o;
    const auto t0 = Clock_Type::now();
    o.count = work();
    o.seconds = std::chrono::duration<double>(Clock_Type::now() - t0).count();
    if (write(fds[1], &o, sizeof o) != sizeof o) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Outcome o;
  if (read(fds[0], &o, sizeof o) != sizeof o) o = Outcome{};
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  o.peak_kb = usage.ru_maxrss;
  return o;
}

long long Run_Search(const std::string& name, bool query, bool use_index) {
  Catalogue c;
  search::Search_Engine engine(*c.dm, *c.cache, c.clock);
  engine.Set_Use_Name_Index(use_index);
  search::T_Search_Params p;
  p.File_Name = name;
  p.File_Name_Query = query;
  search::Search_Events events;
  engine.Search_Catalogue(p, {}, events);
  return engine.Pages().Current().Count;
}

Outcome Run_Grep(const std::string& options, const std::string& pattern) {
  const std::string cmd = "grep " + options + " -c -- '" + pattern + "' '" + Source_Dir() +
                          "/paths.txt'";
  const auto t0 = Clock_Type::now();
  std::FILE* p = popen(cmd.c_str(), "r");
  Outcome o;
  if (!p) return o;
  char line[64] = {};
  if (std::fgets(line, sizeof line, p)) o.count = std::atoll(line);
  pclose(p);
  o.seconds = std::chrono::duration<double>(Clock_Type::now() - t0).count();
  return o;
}

// The benchmark's catalogue linked into the work folder (a fresh link set
// when the source changed: its disk table is newer).
bool Link_Catalogue() {
  const fs::path source = fs::path(Source_Dir()) / "DB";
  if (!fs::exists(source / "cd.dat")) return false;
  const fs::path work = Work_Db();
  if (fs::exists(work / "cd.dat") &&
      fs::last_write_time(work / "cd.dat") == fs::last_write_time(source / "cd.dat")) {
    return true;
  }
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& entry : fs::directory_iterator(source)) {
    std::error_code ec;
    fs::create_hard_link(entry.path(), work / entry.path().filename(), ec);
    if (ec) fs::copy_file(entry.path(), work / entry.path().filename());
  }
  return true;
}

}  // namespace

int main() {
  if (!Link_Catalogue()) {
    std::fprintf(stderr, "no catalogue in %s/DB: run bench_search_bench first\n",
                 Source_Dir().c_str());
    return 1;
  }

  // Build every index that is not current.
  const Outcome build = In_Child([] {
    Catalogue c;
    long long built = 0;
    for (const std::int32_t id : c.Disk_Ids()) {
      if (search::Check_Name_Index(*c.dm, id) == search::Name_Index_State::Current) continue;
      built += search::Build_Name_Index(*c.dm, id) ? 1 : 0;
    }
    return built;
  });
  std::uintmax_t index_bytes = 0, files_bytes = 0, listing_bytes = 0;
  for (const auto& entry : fs::directory_iterator(Work_Db())) {
    const std::string name = entry.path().filename().string();
    const auto size = entry.file_size();
    if (name.rfind("ni_", 0) == 0) index_bytes += size;
    if (name.rfind("files_", 0) == 0) files_bytes += size;
    if (name.rfind("files_", 0) == 0 || name.rfind("folders_", 0) == 0) listing_bytes += size;
  }
  std::printf("indexes built: %lld in %.2f s (peak %.1f MB)\n", build.count, build.seconds,
              build.peak_kb / 1024.0);
  std::printf("index size %.1f MB = %.1f%% of the files tables (%.1f MB), %.1f%% of the listings\n",
              static_cast<double>(index_bytes) / 1048576.0,
              100.0 * static_cast<double>(index_bytes) / static_cast<double>(files_bytes),
              static_cast<double>(files_bytes) / 1048576.0,
              100.0 * static_cast<double>(index_bytes) / static_cast<double>(listing_bytes));
  // Reading every files table once, as an add of the same data writes it.
  const Outcome read_all = In_Child([] {
    Catalogue c;
    platform::File_System& files = platform::Real_File_System();
    platform::File_Bytes bytes;
    long long total = 0;
    for (const std::int32_t id : c.Disk_Ids()) {
      files.Map_File(c.dm->Listing_File("files_", id), bytes);
      total += static_cast<long long>(bytes.View().size());
    }
    return total;
  });
  std::printf("reading every files table once: %.2f s\n", read_all.seconds);

  struct Case {
    const char* label;
    std::string name;
    bool query;
    const char* grep_options;
    std::string grep_pattern;
  } cases[] = {
      {"rare fragment", "kwyjibo", false, "-F -i", "kwyjibo"},
      {"common fragment", "photo", false, "-F -i", "photo"},
      {"extension mask *.mp3", "*.mp3", false, "-F", ".mp3"},
      {"cyrillic fragment", "отч", false, "-F -i", "отч"},
      {"query +live -demo", "+live -demo", true, "-E", "live"},
      {"short fragment ab", "ab", false, "-F -i", "ab"},
  };
  std::printf("\n%-22s %9s %9s %9s %9s %8s | %8s %9s\n", "search", "index s", "results", "scan s",
              "results", "speed-up", "grep s", "grep hits");
  for (const auto& c : cases) {
    In_Child([&] { return Run_Search(c.name, c.query, true); });  // warm-up
    const Outcome with = In_Child([&] { return Run_Search(c.name, c.query, true); });
    const Outcome scan = In_Child([&] { return Run_Search(c.name, c.query, false); });
    const Outcome g = Run_Grep(c.grep_options, c.grep_pattern);
    std::printf("%-22s %9.3f %9lld %9.3f %9lld %7.1fx | %8.3f %9lld%s\n", c.label, with.seconds,
                with.count, scan.seconds, scan.count,
                with.seconds > 0 ? scan.seconds / with.seconds : 0, g.seconds, g.count,
                with.count == scan.count ? "" : "  RESULTS DIFFER");
  }
  const Outcome idle = In_Child([] {
    Catalogue c;
    return static_cast<long long>(c.dm->CD_T.Row_Count());
  });
  std::printf("catalogue open only: %.3f s\n", idle.seconds);
  return 0;
}
