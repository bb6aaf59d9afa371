// SPDX-License-Identifier: GPL-3.0-or-later
// Searching a synthetic catalogue: 1,000 disks of 10,000 files each
// (10,000,000 files), generated straight into table files, searched for a
// rare fragment, a common extension mask and a query, and compared in the
// same run with grep over a text dump of the same paths (paths.txt; the
// names alone are in names.txt).
//
//   bench_search_bench [--benchmark_...]
//
// Environment: TESSARY_SEARCH_BENCH_DIR (default: <tmp>/tessary-search-bench,
// kept between runs), TESSARY_SEARCH_BENCH_DISKS (default 1000).
//
// Each search runs in a child process so that its peak memory (maximum
// resident set) is its own. grep writes into a pipe that this program reads:
// GNU grep stops at the first match when its output is /dev/null.
// The Google Benchmark part times the name test over one disk's files table.

#include <benchmark/benchmark.h>

#include "bench_support.h"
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

#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/search/engine.h"
#include "core/catalogue/file_rows.h"
#include "core/search/query.h"

namespace {

using namespace tessary;
using namespace tessary::catalogue;
using Clock_Type = std::chrono::steady_clock;

using bench::Null_Texts;
using bench::No_Prompter;

// Prepares a catalogue on disk, compares whole searches with grep, then times the name test alone.
// Generation and each catalogue search run in child processes, so the stages share only the files
// under the benchmark folder: the tables, the path dump and a marker. The marker decides whether
// generation is needed. The last stage reads the first disk's files table into memory and scans it
// there.
constexpr int kFiles_Per_Disk = 10'000;
constexpr int kTop_Folders = 10;
constexpr int kSub_Folders = 9;  // per top folder: 100 folders per disk with the tops
constexpr const char* kRare = "kwyjibo";

// Fragments held by an exact number of file names over the whole catalogue
// (each spread evenly over the files, so over as many disks as it can):
// what the name index benchmark's fresh searches compare with plocate at
// 1 to 10,000 hits. No other name holds their trigrams.
struct Counted_Fragment {
  const char* text;
  long long hits;
};
inline constexpr Counted_Fragment kCounted[] = {
    {"vqja", 1}, {"vqjb", 10}, {"vqjc", 100}, {"vqjd", 1000}, {"vqje", 10000}};

const char* const kWords[] = {"track",  "holiday", "photo", "report", "draft",  "final",
                              "setup",  "readme",  "image", "scan",   "music",  "live",
                              "demo",   "backup",  "notes", "summer", "travel", "invoice",
                              "летний", "отчёт",   "Фото",  "Straße", "café",   "concert"};
// Derived from the array, so words can be added without touching the draws in Generate. Some words
// are not ASCII, which puts multi-byte UTF-8 into file and folder names.
constexpr int kWord_Count = sizeof kWords / sizeof kWords[0];
// Generate draws from this list with a literal 10, so the number of entries and that literal have
// to change together.
const char* const kExtensions[] = {".mp3", ".jpg", ".txt", ".doc", ".zip",
                                   ".exe", ".png", ".avi", ".pdf", ".cpp"};

using bench::Rng;

// A variable that is set but empty counts as unset. Otherwise the paths built from it would start
// at the root, such as "/DB/".
std::string Bench_Dir() {
  if (const char* d = std::getenv("TESSARY_SEARCH_BENCH_DIR"); d && *d) return d;
  return (std::filesystem::temp_directory_path() / "tessary-search-bench").string();
}

int Disk_Count() {
  if (const char* d = std::getenv("TESSARY_SEARCH_BENCH_DISKS"); d && *d) return std::atoi(d);
  return 1000;
}

std::string Db_Folder() {
  return Bench_Dir() + "/DB/";
}
std::string Dump_Path() {
  return Bench_Dir() + "/paths.txt";
}
// The file names alone, one a line: what a scan of the catalogue's names
// compares with.
std::string Names_Dump_Path() {
  return Bench_Dir() + "/names.txt";
}
std::string Marker_Path(int disks) {
  // (v2: the counted fragments and the names dump)
  return Bench_Dir() + "/ready_v2_" + std::to_string(disks);
}

// Members are destroyed in reverse order: the cache goes before the table module it was made from,
// and that goes before the texts, prompter and clock passed to it. Keep the declarations in this
// order.
struct Catalogue {
  Null_Texts texts;
  No_Prompter prompter;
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

// Writes the catalogue (disk rows, each disk's folders and files tables) and
// the text dump of every file's path, as the results list shows it.
void Generate(int disks) {
  std::filesystem::remove_all(Bench_Dir());
  std::filesystem::create_directories(Bench_Dir());
  Catalogue c;
  std::FILE* dump = std::fopen(Dump_Path().c_str(), "w");
  std::FILE* names = std::fopen(Names_Dump_Path().c_str(), "w");
  if (!dump || !names) std::exit(1);
  Rng rng{42};
  char buf[256];
  const long long total_files = static_cast<long long>(disks) * kFiles_Per_Disk;
  long long file_number = 0;  // over the catalogue
  for (int d = 1; d <= disks; ++d) {
    std::snprintf(buf, sizeof buf, "Disk %04d", d);
    const std::string disk_name = buf;
    c.dm->CD_T.Append();
    c.dm->CD_T.FieldByName("Name").SetString(disk_name);
    c.dm->CD_T.FieldByName("Heading_ID").SetInteger(1);
    c.dm->CD_T.FieldByName("CDType").SetInteger(2);
    c.dm->CD_T.Post();
    const auto disk_id = static_cast<std::int32_t>(c.dm->CD_T.FieldByName("Id").AsInteger());

    TDm_Disk* l = c.cache->Create_Listing(disk_id);
    std::vector<std::pair<std::int32_t, std::string>> folders;  // id, path text
    for (int t = 0; t < kTop_Folders; ++t) {
      std::snprintf(buf, sizeof buf, "%s %02d", kWords[rng.Below(kWord_Count)], t);
      const auto r = l->Append_Folder_Row(0);
      l->Folders_T.Put_Text(l->fo.Folder_Name, r, buf);
      const auto top = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
      const std::string top_path = std::string("/") + buf;
      folders.emplace_back(top, top_path);
      for (int s = 0; s < kSub_Folders; ++s) {
        std::snprintf(buf, sizeof buf, "%s %d", kWords[rng.Below(kWord_Count)], s);
        const auto sr = l->Append_Folder_Row(top);
        l->Folders_T.Put_Text(l->fo.Folder_Name, sr, buf);
        folders.emplace_back(static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, sr)),
                             top_path + "/" + buf);
      }
    }
    const int per_folder = kFiles_Per_Disk / static_cast<int>(folders.size());
    for (const auto& [folder_id, path] : folders) {
      for (int f = 0; f < per_folder; ++f) {
        const bool rare = rng.Below(100'000) == 0;
        const char* counted = "";
        for (const Counted_Fragment& c : kCounted) {
          const long long stride = total_files / c.hits;
          if (stride > 0 && file_number % stride == stride / 2 && file_number / stride < c.hits)
            counted = c.text;
        }
        ++file_number;
        std::snprintf(buf, sizeof buf, "%s_%s%s%s %03d%s", kWords[rng.Below(kWord_Count)],
                      kWords[rng.Below(kWord_Count)], rare ? kRare : "", counted,
                      rng.Below(1000), kExtensions[rng.Below(10)]);
        const auto r = l->Append_File_Row(folder_id);
        l->Files_T.Put_Text(l->fi.Name, r, buf);
        l->Files_T.Put_Int(l->fi.Size, r, rng.Below(50'000'000));
        l->Files_T.Put_Int(l->fi.File_Date, r,
                           Stamp_Of_Ordinal(Ordinal_From_Civil(2000, 1, 1) + rng.Below(9000)));
        l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
        l->Files_T.Put_Int(l->fi.CRC32, r, static_cast<std::int32_t>(rng.Next()));
        std::fprintf(dump, "%s:%s/%s\n", disk_name.c_str(), path.c_str(), buf);
        std::fprintf(names, "%s\n", buf);
      }
    }
    l->Order_Rows_For_Saving();
    c.cache->Save_Listing(disk_id);
    c.cache->Release_Listing(l);
  }
  c.dm->Save_Disks();
  std::fclose(dump);
  std::fclose(names);
  std::FILE* marker = std::fopen(Marker_Path(disks).c_str(), "w");
  if (marker) std::fclose(marker);
}

// Filled in inside the child and returned to the parent, so it must hold plain values: a pointer
// from the child would mean nothing here.
struct Outcome {
  double seconds = 0;
  long long count = 0;
  long peak_kb = 0;
};

// Runs `work` (which returns a count) in a child process: elapsed time, count
// and the child's peak resident memory.
template <class Work>
Outcome In_Child(Work work) {
  struct rusage usage {};
  Outcome o = bench::Run_In_Child<Outcome>(
      [&](Outcome& out) {
        // The clock starts inside the child, so the cost of starting the process is not counted.
        const auto t0 = Clock_Type::now();
        out.count = work();
        out.seconds = std::chrono::duration<double>(Clock_Type::now() - t0).count();
      },
      usage);
  // Known only from the child's resource usage, not to the work itself. Linux gives it in
  // kilobytes, hence the division by 1024 where megabytes are printed.
  o.peak_kb = usage.ru_maxrss;
  return o;
}

struct Counting_Events : search::Search_Events {};

// Opens its own catalogue, so the measured time includes opening it. The "catalogue open only"
// line printed at the end shows how much of each search that is.
long long Run_Search(const std::string& name, bool query) {
  Catalogue c;
  search::Search_Engine engine(*c.dm, *c.cache, c.clock);
  search::T_Search_Params p;
  p.File_Name = name;
  p.File_Name_Query = query;
  Counting_Events events;
  engine.Search_Catalogue(p, {}, events);
  return engine.Pages().Current().Count;
}

// grep's own count, read through a pipe.
Outcome Run_Grep(const std::string& options, const std::string& pattern) {
  // The single quotes keep the shell from expanding the pattern, which therefore must not contain
  // one. The "--" ends the options, so a pattern may begin with a dash.
  const std::string cmd = "grep " + options + " -c -- '" + pattern + "' '" + Dump_Path() + "'";
  const auto t0 = Clock_Type::now();
  std::FILE* p = popen(cmd.c_str(), "r");
  Outcome o;
  if (!p) return o;
  char line[64] = {};
  if (std::fgets(line, sizeof line, p)) o.count = std::atoll(line);
  // Waits for grep to exit, so the time taken below covers its whole run.
  pclose(p);
  o.seconds = std::chrono::duration<double>(Clock_Type::now() - t0).count();
  return o;
}

void Compare_With_Grep() {
  // Warm the page cache for both sides.
  Run_Grep("-F", "warm-up");
  In_Child([] { return Run_Search(kRare, false); });

  // The grep side is a near equivalent, not the same test. It sees the whole line, folder names
  // included, and for the last case it looks for "live" without excluding "demo", so the two
  // counts can differ.
  struct Case {
    const char* label;
    std::string name;
    bool query;
    const char* grep_options;
    std::string grep_pattern;
  } cases[] = {
      {"rare fragment", kRare, false, "-F", kRare},
      {"rare fragment, -i", kRare, false, "-F -i", kRare},
      {"extension mask *.mp3", "*.mp3", false, "-F", ".mp3"},
      {"query +live -demo", "+live -demo", true, "-E", "live"},
  };
  std::printf("\n%-24s %10s %10s %9s | %10s %10s %7s\n", "search", "seconds", "results", "peak MB",
              "grep s", "grep hits", "ratio");
  for (const auto& c : cases) {
    const Outcome s = In_Child([&] { return Run_Search(c.name, c.query); });
    const Outcome g = Run_Grep(c.grep_options, c.grep_pattern);
    // The ratio is search time over grep time, so below 1 the search was faster. A grep that could
    // not be started has 0 seconds, and the ratio is then printed as 0.
    std::printf("%-24s %10.3f %10lld %9.1f | %10.3f %10lld %7.2f\n", c.label, s.seconds, s.count,
                s.peak_kb / 1024.0, g.seconds, g.count, g.seconds > 0 ? s.seconds / g.seconds : 0);
  }
  const Outcome idle = In_Child([] {
    Catalogue c;
    return static_cast<long long>(c.dm->CD_T.Row_Count());
  });
  std::printf("catalogue open only: %.3f s, %lld disks, peak %.1f MB\n\n", idle.seconds, idle.count,
              idle.peak_kb / 1024.0);
  std::fflush(stdout);
}

// ---- Google Benchmark: the name test over one disk's files table ----

const std::string& One_Files_Table() {
  static const std::string bytes = [] {
    std::string b;
    platform::Real_File_System().Read_File(Db_Folder() + "files_1.dat", b);
    return b;
  }();
  return bytes;
}

void Scan_One_Disk(benchmark::State& state, const char* text, bool query) {
  const std::string& bytes = One_Files_Table();
  const search::Name_Condition condition(text, query);
  long long hits = 0;
  for (auto _ : state) {
    const catalogue::Files_Table_Scanner scanner(bytes);
    scanner.Scan([&](std::string_view n) { return condition.Matches(n); },
                 [&](const catalogue::File_Row& r) {
                   hits += r.id > 0;
                   return true;
                 });
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kFiles_Per_Disk);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(Scan_One_Disk, rare_fragment, kRare, false);
BENCHMARK_CAPTURE(Scan_One_Disk, extension_mask, "*.mp3", false);
BENCHMARK_CAPTURE(Scan_One_Disk, query, "+live -demo", true);
BENCHMARK_CAPTURE(Scan_One_Disk, cyrillic_fragment, "отч", false);

}  // namespace

// The comparison runs before the benchmark flags are parsed, so it takes place on every start,
// whatever filter is given.
int main(int argc, char** argv) {
  const int disks = Disk_Count();
  if (!std::filesystem::exists(Marker_Path(disks))) {
    std::printf("generating %d disks x %d files in %s ...\n", disks, kFiles_Per_Disk,
                Bench_Dir().c_str());
    // Shows the message before the long wait instead of leaving it in the output buffer.
    std::fflush(stdout);
    const Outcome g = In_Child([disks] {
      Generate(disks);
      return static_cast<long long>(disks);
    });
    std::printf("generated in %.1f s\n", g.seconds);
  }
  Compare_With_Grep();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
