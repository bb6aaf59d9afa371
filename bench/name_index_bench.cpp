// SPDX-License-Identifier: GPL-3.0-or-later
// The disks' name indexes against the scan, grep and plocate on the search
// benchmark's catalogue (1,000 disks x 10,000 files; bench_search_bench
// generates it), and the cost of the index when real folders are added.
//
//   bench_name_index_bench
//
// The catalogue's folder is linked file by file (hard links) into a folder of
// its own, <tmp>/tessary-name-index-bench/DB, and the indexes are built there,
// so the search benchmark's catalogue stays without them. The search
// benchmark's disks have 100 folders each; here every disk gets 900 more
// (about one folder per ten files, as in real trees), named as folders of
// photos, music, programs and documents are, a few holding the rare
// fragment, and its folders table is written anew (the link replaced).
// Printed, each part with the machine's load:
//   build   the time to build every index that is not current, and the
//           indexes' size against the listings'; the name summary's build
//           from nothing and from the one there before, and its size
//   search  each search with the indexes and with the scan (each in a child
//           process, after one warm-up run), the two result counts (which
//           must be equal), grep -c over the benchmark's text dump of the same
//           paths, and plocate (-c, and the listing) over a database built
//           from that dump, when plocate is installed; searches marked
//           "+folders" include folders (the dump lists files only)
//   stages  the rare fragment by stage: listing stamps, index loads,
//           candidates, over every disk in one process
//   cli     fresh tessary-cli searches with the catalogue's name summary,
//           without it (a copy of the catalogue, hard links, with no summary
//           and held with a shared lock so that no search builds one) and
//           plocate -i (its database built from the files' and the added
//           folders' paths), alternating, for file name fragments with no,
//           1, 10, 100, 1,000 and 10,000 hits and for folder names (with
//           --folders) with 1 to 10,000: best and median of 21 runs each;
//           then the scan alone (--no-index) against grep -F -c over the
//           file names' dump, with -i, and over the paths' dump
//   repeat  the rare fragment 100 times in one process (not by default)
//   encode  each add root's listing indexed 30 times in one process (not by
//           default)
//   add     real folders added to a fresh catalogue, several times each: the
//           add without any index; the add with it, split into the add's own
//           steps and the index's steps on its path (it is encoded beside
//           the listing's writing and the commit); the index built on its
//           own after the commit, its encoding alone (and without the folder
//           names), and tessary-cli add end to end
//
// Environment: TESSARY_SEARCH_BENCH_DIR as for bench_search_bench;
// TESSARY_NAME_INDEX_BENCH_PARTS (default "build,search,cli,stages,add");
// TESSARY_NAME_INDEX_BENCH_ROOTS (default "/usr/lib:/usr/share") for the
// encode and add parts and TESSARY_NAME_INDEX_BENCH_RUNS (default 3) for the
// add part.

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_support.h"
#include "core/base/progress.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/platform/volumes.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/scanner.h"
#include "core/search/engine.h"
#include "core/search/index_lookahead.h"
#include "core/search/name_index.h"
#include "core/search/name_summary.h"
#include "core/search/query.h"

namespace {

using namespace tessary;
using Clock_Type = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}
std::string Source_Dir() {
  return Env("TESSARY_SEARCH_BENCH_DIR",
             (fs::temp_directory_path() / "tessary-search-bench").string().c_str());
}
fs::path Work_Dir() { return fs::temp_directory_path() / "tessary-name-index-bench"; }
std::string Work_Db() { return (Work_Dir() / "DB").string() + "/"; }

std::string Load_Average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return "load " + one + " " + five + " " + fifteen;
}

double Seconds_Since(Clock_Type::time_point t0) {
  return std::chrono::duration<double>(Clock_Type::now() - t0).count();
}

struct Catalogue {
  bench::Null_Texts texts;
  bench::No_Prompter prompter;
  platform::Fixed_Clock clock{Stamp_From_Civil({2026, 12, 15, 12, 0})};
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  explicit Catalogue(const std::string& folder = Work_Db(), bool create = false) {
    dm = std::make_unique<catalogue::TDM>(folder, texts, prompter, platform::Real_File_System(),
                                          clock);
    if (create) {
      dm->Prepare_Database_Folder();
      dm->Ensure_Version_Mark();
    }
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
  double times[4] = {};  // what the work measured of its own
};

// Runs `work(Outcome&)` in a child process (a fresh heap, its own peak
// memory); the child's outcome, with its whole time in `seconds` unless the
// work set it.
template <class Work>
Outcome In_Child_With(Work work) {
  struct rusage usage {};
  Outcome o = bench::Run_In_Child<Outcome>(
      [&](Outcome& out) {
        const auto t0 = Clock_Type::now();
        work(out);
        if (out.seconds == 0) out.seconds = Seconds_Since(t0);
      },
      usage);
  o.peak_kb = usage.ru_maxrss;
  return o;
}
template <class Work>
Outcome In_Child(Work work) {
  return In_Child_With([&](Outcome& o) { o.count = work(); });
}

// One search in a fresh catalogue object; `search_seconds` gets the search's
// own time (the catalogue already open, as in the desktop program).
long long Run_Search(const std::string& name, bool query, bool use_index,
                     double* search_seconds = nullptr, bool folders = false) {
  Catalogue c;
  search::Search_Engine engine(*c.dm, *c.cache, c.clock);
  engine.Set_Use_Name_Index(use_index);
  search::T_Search_Params p;
  p.File_Name = name;
  p.File_Name_Query = query;
  p.Include_Folders = folders;
  search::Search_Events events;
  const auto t0 = Clock_Type::now();
  engine.Search_Catalogue(p, {}, events);
  if (search_seconds) *search_seconds = Seconds_Since(t0);
  return engine.Pages().Current().Count;
}

// A command's wall time and its output: the number on its first line, or
// (count_lines) the number of lines it printed.
Outcome Run_Command(const std::string& cmd, bool count_lines) {
  const auto t0 = Clock_Type::now();
  std::FILE* p = popen(cmd.c_str(), "r");
  Outcome o;
  if (!p) return o;
  char buffer[1 << 16];
  bool first = true;
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) {
    if (count_lines) {
      o.count += std::count(buffer, buffer + n, '\n');
    } else if (first) {
      o.count = std::atoll(std::string(buffer, n).c_str());
    }
    first = false;
  }
  o.seconds = pclose(p) == -1 ? -1 : Seconds_Since(t0);
  return o;
}

std::string Shell_Quote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

constexpr const char* kRare = "kwyjibo";  // as in the search benchmark's file names
constexpr int kAdded_Folders = 900;       // per disk

// Fragments held by an exact number of the added folders' names over the
// whole catalogue, spread evenly over them (so over as many disks as they
// can be): the folder searches the cli part compares with plocate. These
// folders hold nothing (no folder is added under them), so plocate, which
// matches whole paths, finds the same folders.
struct Counted_Fragment {
  const char* text;
  long long hits;
};
constexpr Counted_Fragment kCounted_Folders[] = {
    {"fqza", 1}, {"fqzb", 10}, {"fqzc", 100}, {"fqzd", 1000}, {"fqze", 10000}};
// The search benchmark's counted fragments of file names (bench_search_bench
// writes them).
constexpr Counted_Fragment kCounted_Files[] = {
    {"vqja", 1}, {"vqjb", 10}, {"vqjc", 100}, {"vqjd", 1000}, {"vqje", 10000}};

// A folder name as real trees have them.
std::string Folder_Name(bench::Rng& rng) {
  static const char* const kPlaces[] = {"Lake Garda", "Paris", "Wien", "Kraków", "Москва",
                                        "Lisboa",     "Oslo",  "Zürich", "Barcelona", "Praha"};
  static const char* const kArtists[] = {"The Beatles", "Miles Davis", "Björk", "Кино",
                                         "Daft Punk",   "Radiohead",   "Sigur Rós", "ABBA"};
  static const char* const kPlain[] = {"src",       "include", "lib",      "bin",       "doc",
                                       "tests",     "assets",  "images",   "icons",     "locale",
                                       "node_modules", "build", "Backup",  "Documents", "Downloads",
                                       "Scans",     "Invoices", "Letters", "Drivers",   "Setup",
                                       "Документы", "Фотографии", "Musik", "Rechnungen", "Programme"};
  char buf[128];
  switch (rng.Below(6)) {
    case 0:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %s", 1998 + rng.Below(28), 1 + rng.Below(12),
                    1 + rng.Below(28), kPlaces[rng.Below(10)]);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "%s - Album %d (%04d)", kArtists[rng.Below(8)],
                    1 + rng.Below(12), 1965 + rng.Below(60));
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "Season %02d", 1 + rng.Below(12));
      break;
    case 3:
      std::snprintf(buf, sizeof buf, "IMG_%04d", rng.Below(10000));
      break;
    case 4:
      std::snprintf(buf, sizeof buf, "%s_%d.%d", kPlain[rng.Below(25)], rng.Below(10),
                    rng.Below(20));
      break;
    default:
      std::snprintf(buf, sizeof buf, "%s", kPlain[rng.Below(25)]);
      break;
  }
  std::string name = buf;
  // A handful over the catalogue hold the rare fragment.
  if (rng.Below(100'000) == 0) name += std::string(" ") + kRare;
  return name;
}

std::string Folders_Dump() { return (Work_Dir() / "folders.txt").string(); }

// Every disk of the work folder gets kAdded_Folders more folders (no files
// in them), placed under its folders at random; its folders table is
// written anew (atomically: the link to the search benchmark's file is
// replaced, that file stays). The added folders' paths go to a dump, as the
// search benchmark's dump lists its files' paths.
void Add_Folders() {
  Catalogue c;
  bench::Rng rng{20261215};
  long long hits = 0;
  const std::vector<std::int32_t> disk_ids = c.Disk_Ids();
  const long long total = static_cast<long long>(disk_ids.size()) * kAdded_Folders;
  long long folder_number = 0;  // over the catalogue
  std::FILE* dump = std::fopen(Folders_Dump().c_str(), "w");
  if (!dump) std::exit(1);
  const int name_col = c.dm->CD_T.Field_Index("Name");
  for (std::size_t d = 0; d < disk_ids.size(); ++d) {
    const std::int32_t id = disk_ids[d];
    catalogue::TDm_Disk* l = c.cache->Get_Listing(id).get();
    if (l == nullptr) continue;
    const std::string disk_name(c.dm->CD_T.Text(name_col, d));
    std::vector<std::int32_t> parents = {0};
    std::unordered_map<std::int32_t, std::string> paths = {{0, ""}};
    for (std::size_t r = 0; r < l->Folders_T.Row_Count(); ++r) {
      const auto folder = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
      parents.push_back(folder);
      paths[folder] = l->Folder_Path(folder).Text;
    }
    for (int i = 0; i < kAdded_Folders; ++i) {
      const std::int32_t parent = parents[rng.Below(static_cast<int>(parents.size()))];
      const auto row = l->Append_Folder_Row(parent);
      std::string name = Folder_Name(rng);
      const char* counted = nullptr;
      for (const Counted_Fragment& f : kCounted_Folders) {
        const long long stride = total / f.hits;
        if (stride > 0 && folder_number % stride == stride / 2 && folder_number / stride < f.hits)
          counted = f.text;
      }
      ++folder_number;
      if (counted) name += std::string(" ") + counted;
      hits += name.find(kRare) != std::string::npos ? 1 : 0;
      l->Folders_T.Put_Text(l->fo.Folder_Name, row, name);
      l->Folders_T.Put_Int(l->fo.Folder_Date, row,
                           Stamp_Of_Ordinal(Ordinal_From_Civil(2000, 1, 1) + rng.Below(9000)));
      const auto folder = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, row));
      const std::string path = paths[parent] + "/" + name;
      std::fprintf(dump, "%s:%s\n", disk_name.c_str(), path.c_str());
      if (counted) continue;  // nothing goes under a counted folder
      parents.push_back(folder);
      paths[folder] = path;
    }
    l->Order_Rows_For_Saving();
    c.cache->Save_Folders(*l);
    c.cache->Release_Listing(id);
  }
  std::fclose(dump);
  std::printf("folders added: %d per disk, %lld holding \"%s\"\n", kAdded_Folders, hits, kRare);
}

// The benchmark's catalogue linked into the work folder (a fresh link set
// when the source changed: its disk table is newer), with the folders added.
bool Link_Catalogue() {
  const fs::path source = fs::path(Source_Dir()) / "DB";
  if (!fs::exists(source / "cd.dat")) return false;
  const fs::path work = Work_Db();
  // (v2: the counted folders and the folders' dump)
  const fs::path marker = Work_Dir() / "folders_added_v2";
  if (fs::exists(work / "cd.dat") &&
      fs::last_write_time(work / "cd.dat") == fs::last_write_time(source / "cd.dat") &&
      fs::exists(marker)) {
    return true;
  }
  fs::remove(marker);
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& entry : fs::directory_iterator(source)) {
    std::error_code ec;
    fs::create_hard_link(entry.path(), work / entry.path().filename(), ec);
    if (ec) fs::copy_file(entry.path(), work / entry.path().filename());
  }
  Add_Folders();
  std::ofstream{marker};
  return true;
}

bool Have_Program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// plocate's database of the dump's paths (built once per dump); empty when
// plocate is not installed or the build fails.
std::string Plocate_Db(double* build_seconds) {
  if (!Have_Program("plocate") || !Have_Program("plocate-build")) return {};
  const fs::path db = Work_Dir() / "plocate.db";
  const fs::path dump = fs::path(Source_Dir()) / "paths.txt";
  if (fs::exists(db) && fs::last_write_time(db) > fs::last_write_time(dump) &&
      fs::last_write_time(db) > fs::last_write_time(Folders_Dump())) {
    return db.string();
  }
  // The files' and the added folders' paths as plain text, one path a line;
  // visibility checks off, as the paths are not files of this machine.
  const auto t0 = Clock_Type::now();
  const std::string all = (Work_Dir() / "all-paths.txt").string();
  const std::string cmd = "cat " + Shell_Quote(dump.string()) + " " + Shell_Quote(Folders_Dump()) +
                          " > " + Shell_Quote(all) + " && plocate-build -p -l no " +
                          Shell_Quote(all) + " " + Shell_Quote(db.string() + ".tmp") +
                          " >/dev/null 2>&1";
  const int built = std::system(cmd.c_str());
  fs::remove(all);
  if (built != 0) return {};
  fs::rename(db.string() + ".tmp", db);
  if (build_seconds) *build_seconds = Seconds_Since(t0);
  return db.string();
}

void Build_Part() {
  std::printf("== build (%s)\n", Load_Average().c_str());
  // Build every index that is not current.
  const Outcome build = In_Child_With([](Outcome& o) {
    Catalogue c;
    platform::File_System& files = platform::Real_File_System();
    platform::File_Bytes bytes;
    const auto t0 = Clock_Type::now();
    for (const std::int32_t id : c.Disk_Ids()) {
      if (search::Check_Name_Index(*c.dm, id) == search::Name_Index_State::Current) continue;
      o.count += search::Build_Name_Index(*c.dm, id) ? 1 : 0;
    }
    o.times[2] = Seconds_Since(t0);
    // The encoding alone, every disk (the files and folders tables read
    // beforehand).
    platform::File_Bytes folder_bytes;
    for (const std::int32_t id : c.Disk_Ids()) {
      auto t0 = Clock_Type::now();
      files.Map_File(c.dm->Listing_File("files_", id), bytes);
      files.Map_File(c.dm->Listing_File("folders_", id), folder_bytes);
      o.times[1] += Seconds_Since(t0);
      t0 = Clock_Type::now();
      const auto encoded = search::Encode_Name_Index(bytes.View(), folder_bytes.View(), {});
      o.times[0] += Seconds_Since(t0);
    }
  });
  // The name summary from nothing, then again from the one just built.
  fs::remove(Work_Db() + "ni_all.idx");
  for (const char* how : {"from the indexes", "from the summary there before"}) {
    const Outcome o = In_Child_With([](Outcome& out) {
      Catalogue c;
      const auto t0 = Clock_Type::now();
      const search::Name_Summary_Build built = search::Build_Name_Summary(*c.dm, c.Disk_Ids());
      out.seconds = Seconds_Since(t0);
      out.count = built.stamped ? static_cast<long long>(built.disks) : -1;
      out.times[0] = static_cast<double>(built.reused);
    });
    std::printf("name summary %s: %.3f s, %lld disks (%.0f taken from the one before), "
                "peak %.1f MB\n",
                how, o.seconds, o.count, o.times[0], o.peak_kb / 1024.0);
  }
  std::printf("name summary size %.2f MB\n",
              static_cast<double>(fs::file_size(Work_Db() + "ni_all.idx")) / 1048576.0);
  std::uintmax_t index_bytes = 0, files_bytes = 0, listing_bytes = 0;
  for (const auto& entry : fs::directory_iterator(Work_Db())) {
    const std::string name = entry.path().filename().string();
    const auto size = entry.file_size();
    if (name.rfind("ni_", 0) == 0 && name != "ni_all.idx") index_bytes += size;
    if (name.rfind("files_", 0) == 0) files_bytes += size;
    if (name.rfind("files_", 0) == 0 || name.rfind("folders_", 0) == 0) listing_bytes += size;
  }
  std::printf("indexes built: %lld in %.2f s (checks of the current ones included; peak %.1f MB)\n"
              "every index encoded from its files table: %.2f s, the tables read: %.2f s\n",
              build.count, build.times[2], build.peak_kb / 1024.0, build.times[0], build.times[1]);
  std::printf("index size %.1f MB = %.1f%% of the files and folders tables it covers (%.1f MB); "
              "files tables alone %.1f MB\n",
              static_cast<double>(index_bytes) / 1048576.0,
              100.0 * static_cast<double>(index_bytes) / static_cast<double>(listing_bytes),
              static_cast<double>(listing_bytes) / 1048576.0,
              static_cast<double>(files_bytes) / 1048576.0);
}

void Search_Part() {
  std::printf("\n== search (%s)\n", Load_Average().c_str());
  double plocate_build = 0;
  const std::string plocate_db = Plocate_Db(&plocate_build);
  if (plocate_db.empty()) {
    std::printf("plocate not installed (apt-get install plocate): no plocate figures\n");
  } else {
    if (plocate_build > 0) std::printf("plocate-build of the dump: %.1f s\n", plocate_build);
    std::printf("plocate database %.1f MB (dump %.1f MB)\n",
                static_cast<double>(fs::file_size(plocate_db)) / 1048576.0,
                static_cast<double>(fs::file_size(fs::path(Source_Dir()) / "paths.txt")) /
                    1048576.0);
  }
  struct Case {
    const char* label;
    std::string name;
    bool query;
    const char* grep_options;
    std::string grep_pattern;
    const char* plocate_pattern;  // nullptr: no plocate equivalent
    bool folders = false;
  } cases[] = {
      {"rare fragment", "kwyjibo", false, "-F -i", "kwyjibo", "kwyjibo"},
      {"rare +folders", "kwyjibo", false, "-F -i", "kwyjibo", nullptr, true},
      {"common fragment", "photo", false, "-F -i", "photo", "photo"},
      {"common +folders", "photo", false, "-F -i", "photo", nullptr, true},
      {"extension mask *.mp3", "*.mp3", false, "-F", ".mp3", "*.mp3"},
      {"cyrillic fragment", "отч", false, "-F -i", "отч", "отч"},
      {"query +live -demo", "+live -demo", true, "-E", "live", nullptr},
      {"short fragment ab", "ab", false, "-F -i", "ab", "ab"},
  };
  std::printf("%-21s %8s %8s %8s %8s %7s | %7s %8s | %9s %9s %8s\n", "search", "index s", "results",
              "scan s", "results", "speedup", "grep s", "hits", "plocate-c", "listing", "hits");
  for (const auto& c : cases) {
    In_Child([&] { return Run_Search(c.name, c.query, true, nullptr, c.folders); });  // warm-up
    const Outcome with =
        In_Child([&] { return Run_Search(c.name, c.query, true, nullptr, c.folders); });
    const Outcome scan =
        In_Child([&] { return Run_Search(c.name, c.query, false, nullptr, c.folders); });
    const Outcome g = Run_Command("grep " + std::string(c.grep_options) + " -c -- " +
                                      Shell_Quote(c.grep_pattern) + " " +
                                      Shell_Quote(Source_Dir() + "/paths.txt"),
                                  false);
    Outcome pc, pl;
    if (!plocate_db.empty() && c.plocate_pattern) {
      const std::string base = "plocate -d " + Shell_Quote(plocate_db) + " -i ";
      Run_Command(base + "-c -- " + Shell_Quote(c.plocate_pattern), false);  // warm-up
      pc = Run_Command(base + "-c -- " + Shell_Quote(c.plocate_pattern), false);
      pl = Run_Command(base + "-- " + Shell_Quote(c.plocate_pattern), true);
    }
    std::printf("%-21s %8.3f %8lld %8.3f %8lld %6.1fx | %7.3f %8lld | ", c.label, with.seconds,
                with.count, scan.seconds, scan.count,
                with.seconds > 0 ? scan.seconds / with.seconds : 0, g.seconds, g.count);
    if (pc.seconds > 0) {
      std::printf("%9.3f %9.3f %8lld", pc.seconds, pl.seconds, pc.count);
    } else {
      std::printf("%9s %9s %8s", "-", "-", "-");
    }
    std::printf("%s\n", with.count == scan.count ? "" : "  RESULTS DIFFER");
  }
  std::printf("(grep and plocate match whole paths, folders included; the catalogue search "
              "matches file names)\n");
  const Outcome idle = In_Child([] {
    Catalogue c;
    return static_cast<long long>(c.dm->CD_T.Row_Count());
  });
  std::printf("catalogue open only: %.3f s\n", idle.seconds);
}

std::string Cli_Path();

// A program run with its standard output read and counted by lines; the
// wall time from its start to its end (no shell between).
Outcome Time_Program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  Outcome o;
  if (pipe(out) != 0) return o;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock_Type::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buffer[1 << 16];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) o.count += std::count(buffer, buffer + n, '\n');
  close(out[0]);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid) return Outcome{-1, -1};
  o.seconds = Seconds_Since(t0);
  return o;
}

void Cli_Part() {
  std::printf("\n== fresh tessary-cli searches, with and without the name summary (%s)\n",
              Load_Average().c_str());
  // The summary, current.
  In_Child([] {
    Catalogue c;
    if (search::Check_Name_Summary(*c.dm) == search::Name_Summary_State::Current) return 0LL;
    return search::Build_Name_Summary(*c.dm, c.Disk_Ids()).stamped ? 1LL : -1LL;
  });
  // The same catalogue without it: hard links, held with a shared lock so
  // that a search cannot take it alone to build one.
  const fs::path bare = Work_Dir() / "DB-no-summary";
  fs::remove_all(bare);
  fs::create_directories(bare);
  for (const auto& entry : fs::directory_iterator(Work_Db())) {
    if (entry.path().filename() == "ni_all.idx") continue;
    fs::create_hard_link(entry.path(), bare / entry.path().filename());
  }
  const int lock = open(bare.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || flock(lock, LOCK_SH) != 0) {
    std::printf("cannot lock %s\n", bare.c_str());
    return;
  }
  double plocate_build = 0;
  const std::string plocate_db = Plocate_Db(&plocate_build);
  const std::string cli = Cli_Path();
  struct Case {
    std::string label;
    std::string fragment;
    bool folders;
  };
  std::vector<Case> cases = {{"no hit", "qqqzzzxx", false}};
  for (const Counted_Fragment& f : kCounted_Files)
    cases.push_back({std::to_string(f.hits) + " hits", f.text, false});
  cases.push_back({"rare", kRare, false});
  for (const Counted_Fragment& f : kCounted_Folders)
    cases.push_back({std::to_string(f.hits) + " dirs", f.text, true});
  std::printf("%-10s %-9s | %9s %9s | %9s %9s | %9s %9s | %7s %7s %7s | %s\n", "hits",
              "fragment", "summary", "median", "without", "median", "plocate", "median",
              "results", "without", "plocate", "median ratio to plocate");
  for (const Case& c : cases) {
    std::vector<double> with, without, plocate;
    long long n_with = 0, n_without = 0, n_plocate = 0;
    std::vector<std::string> with_args = {cli, "--db", Work_Db(), "search"};
    std::vector<std::string> without_args = {cli, "--db", bare.string() + "/", "search"};
    if (c.folders) with_args.push_back("--folders"), without_args.push_back("--folders");
    with_args.push_back(c.fragment), without_args.push_back(c.fragment);
    const std::vector<std::string> plocate_args = {"plocate", "-d", plocate_db, "-i", c.fragment};
    for (int run = -1; run < 21; ++run) {  // the first round warms the caches
      const Outcome a = Time_Program(with_args);
      const Outcome b = Time_Program(without_args);
      Outcome p{0, 0};
      if (!plocate_db.empty()) p = Time_Program(plocate_args);
      if (run < 0) continue;
      with.push_back(a.seconds), without.push_back(b.seconds), plocate.push_back(p.seconds);
      n_with = a.count, n_without = b.count, n_plocate = p.count;
    }
    for (auto* v : {&with, &without, &plocate}) std::sort(v->begin(), v->end());
    auto ms = [](const std::vector<double>& v, bool median) {
      return 1000.0 * (median ? v[v.size() / 2] : v.front());
    };
    std::printf("%-10s %-9s | %7.2fms %7.2fms | %7.2fms %7.2fms | %7.2fms %7.2fms | %7lld %7lld "
                "%7lld | %.2fx%s\n",
                c.label.c_str(), c.fragment.c_str(), ms(with, false), ms(with, true),
                ms(without, false), ms(without, true), ms(plocate, false), ms(plocate, true),
                n_with, n_without, n_plocate,
                ms(plocate, true) > 0 ? ms(with, true) / ms(plocate, true) : 0.0,
                n_with == n_without ? "" : "  RESULTS DIFFER");
    std::fflush(stdout);
  }
  std::printf("(plocate lists paths whose whole path holds the fragment; here every hit is in a "
              "file or folder name, and \"dirs\" are folders searched with --folders)\n");
  close(lock);
  fs::remove_all(bare);

  // The scan alone (--no-index) against grep -F -c over the same names, and
  // over the paths the results show.
  std::printf("\n%-9s | %9s %9s | %9s %9s | %9s %9s | %9s %9s | %s\n", "scan", "--no-index",
              "median", "grep names", "median", "-i names", "median", "grep paths", "median",
              "median ratio to grep -F -c over the names");
  for (const char* fragment : {"vqja", "vqje"}) {
    std::vector<double> scan, names, names_i, paths;
    long long n_scan = 0, n_names = 0;
    const std::vector<std::string> scan_args = {cli,      "--db", Work_Db(), "search",
                                                "--no-index", fragment};
    const std::string names_file = Source_Dir() + "/names.txt";
    const std::string paths_file = Source_Dir() + "/paths.txt";
    for (int run = -1; run < 11; ++run) {
      const Outcome a = Time_Program(scan_args);
      const Outcome b = Time_Program({"grep", "-F", "-c", fragment, names_file});
      const Outcome c = Time_Program({"grep", "-F", "-i", "-c", fragment, names_file});
      const Outcome d = Time_Program({"grep", "-F", "-c", fragment, paths_file});
      if (run < 0) continue;
      scan.push_back(a.seconds), names.push_back(b.seconds), names_i.push_back(c.seconds);
      paths.push_back(d.seconds);
      n_scan = a.count, n_names = b.count;
    }
    for (auto* v : {&scan, &names, &names_i, &paths}) std::sort(v->begin(), v->end());
    auto ms = [](const std::vector<double>& v, bool median) {
      return 1000.0 * (median ? v[v.size() / 2] : v.front());
    };
    std::printf("%-9s | %7.1fms %7.1fms | %7.1fms %7.1fms | %7.1fms %7.1fms | %7.1fms %7.1fms | "
                "%.2fx (%lld results, grep counts %lld lines)\n",
                fragment, ms(scan, false), ms(scan, true), ms(names, false), ms(names, true),
                ms(names_i, false), ms(names_i, true), ms(paths, false), ms(paths, true),
                ms(scan, true) / ms(names, true), n_scan, n_names);
  }
}

void Stages_Part() {
  std::printf("\n== a fragment with a hit on every disk (\"%s\"), by stage, every disk in one "
              "process (%s)\n",
              kCounted_Files[3].text, Load_Average().c_str());
  const search::Name_Condition rare(kCounted_Files[3].text, false);
  auto stage = [&](const char* label, auto work) {
    In_Child([&] { return work(); });  // warm-up
    double best = 1e9;
    long long count = 0;
    for (int i = 0; i < 5; ++i) {
      const Outcome o = In_Child([&] { return work(); });
      best = std::min(best, o.seconds);
      count = o.count;
    }
    std::printf("  %-34s %8.4f s (%lld), best of 5\n", label, best, count);
  };
  stage("catalogue open", [] {
    Catalogue c;
    return static_cast<long long>(c.Disk_Ids().size());
  });
  stage("+ listing stamps", [] {
    Catalogue c;
    long long n = 0;
    for (const std::int32_t id : c.Disk_Ids())
      n += search::Current_Listing_Stamp(*c.dm, id).files_size > 0 ? 1 : 0;
    return n;
  });
  stage("+ index loads (no filter)", [] {
    Catalogue c;
    long long n = 0;
    for (const std::int32_t id : c.Disk_Ids())
      n += search::Name_Index::Load(*c.dm, id, nullptr, false) ? 1 : 0;
    return n;
  });
  stage("+ candidates", [&] {
    Catalogue c;
    long long n = 0;
    for (const std::int32_t id : c.Disk_Ids()) {
      if (auto index = search::Name_Index::Load(*c.dm, id, nullptr, false)) {
        if (auto rows = index->Candidates(rare)) n += static_cast<long long>(rows->size());
      }
    }
    return n;
  });
  stage("+ row offsets and paths", [&] {
    Catalogue c;
    long long n = 0;
    for (const std::int32_t id : c.Disk_Ids())
      n += search::Look_Up_Disk(*c.dm, id, rare, true, false, false) ? 1 : 0;
    return n;
  });
  stage("+ the candidates' rows read", [&] {
    Catalogue c;
    long long n = 0;
    for (const std::int32_t id : c.Disk_Ids()) {
      auto lookup = search::Look_Up_Disk(*c.dm, id, rare, true, false, false);
      if (!lookup) continue;
      search::Read_Ahead(*c.dm, id, true, false, *lookup);
      n += lookup->file_rows ? 1 : 0;
    }
    return n;
  });
  stage("whole search", [] { return Run_Search("kwyjibo", false, true); });
  // The search alone, the catalogue open: best and median of 9 runs.
  std::vector<double> alone;
  for (int i = 0; i < 9; ++i) {
    const Outcome o = In_Child_With([](Outcome& out) {
      out.count = Run_Search("kwyjibo", false, true, &out.times[0]);
    });
    alone.push_back(o.times[0]);
  }
  std::sort(alone.begin(), alone.end());
  std::printf("  %-34s %8.3f s best, %.3f s median of 9\n", "search alone (catalogue open)",
              alone.front(), alone[alone.size() / 2]);
  // The same with folders included, and the scan of both.
  for (const bool use_index : {true, false}) {
    alone.clear();
    for (int i = 0; i < (use_index ? 9 : 3); ++i) {
      const Outcome o = In_Child_With([&](Outcome& out) {
        out.count = Run_Search("kwyjibo", false, use_index, &out.times[0], true);
      });
      alone.push_back(o.times[0]);
    }
    std::sort(alone.begin(), alone.end());
    std::printf("  %-34s %8.3f s best, %.3f s median of %zu\n",
                use_index ? "+folders, index (catalogue open)" : "+folders, scan (catalogue open)",
                alone.front(), alone[alone.size() / 2], alone.size());
  }
}

// The rare fragment searched 100 times in this one process, each search on a
// catalogue opened anew (only the search timed): the figure with the least
// noise from process start-up, for comparing changes and for profiling.
void Repeat_Part() {
  std::printf("\n== rare fragment, 100 searches in one process (%s)\n", Load_Average().c_str());
  std::vector<double> times;
  long long count = 0;
  for (int i = 0; i < 101; ++i) {
    double seconds = 0;
    count = Run_Search("kwyjibo", false, true, &seconds);
    if (i > 0) times.push_back(seconds);  // the first warms the caches
  }
  std::sort(times.begin(), times.end());
  std::printf("  %-34s %8.4f s best, %.4f s median, %.4f s 90th (%lld)\n", "search alone",
              times.front(), times[times.size() / 2], times[times.size() * 9 / 10], count);
}

// The roots to add, from TESSARY_NAME_INDEX_BENCH_ROOTS.
std::vector<std::string> Bench_Roots() {
  std::vector<std::string> roots;
  const std::string list = Env("TESSARY_NAME_INDEX_BENCH_ROOTS", "/usr/lib:/usr/share");
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) roots.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return roots;
}

std::string Cli_Path() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return (fs::path(std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path() /
          "tessary-cli")
      .string();
}

// Each root added once with tessary-cli, then its listing's index encoded
// 30 times in this process: best and median, for changes to the encoding
// that the add's noise would hide.
void Encode_Part() {
  std::printf("\n== encoding one listing's index, 30 times (%s)\n", Load_Average().c_str());
  const fs::path db = Work_Dir() / "encode-db";
  for (const std::string& root : Bench_Roots()) {
    fs::remove_all(db);
    fs::create_directories(db);
    Run_Command(
        Shell_Quote(Cli_Path()) + " --db " + Shell_Quote(db.string()) + " --ini " +
            Shell_Quote((Work_Dir() / "add.ini").string()) + " --yes add --name bench " +
            Shell_Quote(root) + " >/dev/null 2>&1",
        false);
    platform::File_Bytes bytes, folder_bytes;
    if (!platform::Real_File_System().Map_File((db / "files_1.dat").string(), bytes).Ok() ||
        !platform::Real_File_System().Map_File((db / "folders_1.dat").string(), folder_bytes).Ok()) {
      std::printf("%-10s: not added\n", root.c_str());
      continue;
    }
    std::vector<double> times;
    std::size_t size = 0;
    for (int i = 0; i < 31; ++i) {
      const auto t0 = Clock_Type::now();
      const auto encoded = search::Encode_Name_Index(bytes.View(), folder_bytes.View(), {});
      if (i > 0) times.push_back(Seconds_Since(t0));
      size = encoded ? encoded->size() : 0;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-10s %8.4f s best, %.4f s median (%zu bytes)\n", root.c_str(), times.front(),
                times[times.size() / 2], size);
  }
  fs::remove_all(db);
}

// A real folder added to a fresh catalogue `runs` times (after one warm-up
// add), the steps timed as Add_Disk runs them for a new disk: the scan and
// the listing written, the index's encoding started on its worker from the
// listing's bytes as they are written, the change committed, the index
// finished (written); and the same add without any index. Then, on the same
// catalogue, the index step run on its own after the commit
// (Build_Name_Index_After_Write) and the encoding alone.
void Add_Part() {
  std::printf("\n== add of real folders (%s)\n", Load_Average().c_str());
  const int runs = std::max(1, std::atoi(Env("TESSARY_NAME_INDEX_BENCH_RUNS", "3").c_str()));
  const std::vector<std::string> roots = Bench_Roots();
  const fs::path cli = Cli_Path();
  const fs::path db = Work_Dir() / "add-db";
  std::printf("%-10s %3s %6s | %7s | %7s %7s | %7s %6s | %6s | %7s %7s %7s | %6s | %6s\n",
              "root", "run", "files", "plain s", "add s", "commit", "index", "%", "total%",
              "alone s", "encode", "no dirs", "idx/ls", "cli s");
  // times: [0] the add's own steps (the scan, the listing's writing and the
  // commit; with the index encoded beside them, or without any index), [1]
  // what the index's own steps take on the add's path (starting it,
  // checking the staged files, waiting for it and writing it), [2] the
  // commit, [3] the index step alone; [4] the encoding alone, [5] the
  // index's size against the listing's; [6] the encoding with no folder
  // names (what indexing the folders adds to it).
  struct Add_Times {
    double t[7] = {};
  };
  auto add = [&](const std::string& root, bool with_index) {
    fs::remove_all(db);
    Add_Times result;
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const Outcome o = In_Child_With([&](Outcome& out) {
      Add_Times r;
      Catalogue c(db.string() + "/", true);
      platform::Volumes& volumes = platform::Real_Volumes();
      const scanning::Drive_Reading reading = scanning::Read_Drive(*c.dm, volumes, root);
      catalogue::T_Disk_Params p;
      scanning::Fill_From_Reading(p, reading, root, c.dm->Now());
      p.Disk_ID = -1;
      p.Name = "bench";
      p.Heading_ID =
          static_cast<std::int32_t>(c.dm->Heading_T.Int(c.dm->Heading_T.Field_Index("Id"), 0));
      Silent_Progress progress;
      scanning::Scan_Context sc{*c.dm, *c.cache, volumes, progress, c.prompter,
                                {},    nullptr,  {},      {}};
      if (reading.volume.is_folder) sc.expected_bytes = 0;
      std::int32_t id = -1;
      {
        // As the add does it: the index is started from the listing's bytes
        // before they are written, and finished after the commit.
        std::optional<search::Name_Index_Writer> writer;
        double hook = 0;
        if (with_index) {
          sc.listing_bytes = [&](std::int32_t disk_id, std::shared_ptr<const std::string> files,
                                 std::shared_ptr<const std::string> folders) {
            const auto h0 = Clock_Type::now();
            writer.emplace(*c.dm, disk_id, std::move(files), std::move(folders));
            hook += Seconds_Since(h0);
          };
        }
        catalogue::Catalogue_Change change(*c.dm);
        auto t0 = Clock_Type::now();
        id = scanning::Add_Scanned_Disk(sc, p, scanning::Scan_Options{});
        const double scan = Seconds_Since(t0) - hook;
        t0 = Clock_Type::now();
        if (writer) writer->Staged();
        const double staged = Seconds_Since(t0);
        t0 = Clock_Type::now();
        change.Commit();
        r.t[2] = Seconds_Since(t0);
        t0 = Clock_Type::now();
        if (writer) writer->Finish();
        r.t[1] = hook + staged + Seconds_Since(t0);
        r.t[0] = scan + r.t[2];
      }
      out.count = sc.last_scan.file_rows;
      if (!with_index) {
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
        return;
      }
      out.count = sc.last_scan.file_rows;
      auto t0 = Clock_Type::now();
      search::Build_Name_Index_After_Write(*c.dm, id);
      r.t[3] = Seconds_Since(t0);
      platform::File_Bytes bytes, folder_bytes;
      platform::Real_File_System().Map_File(c.dm->Listing_File("files_", id), bytes);
      platform::Real_File_System().Map_File(c.dm->Listing_File("folders_", id), folder_bytes);
      t0 = Clock_Type::now();
      const auto encoded = search::Encode_Name_Index(bytes.View(), folder_bytes.View(), {});
      r.t[4] = Seconds_Since(t0);
      catalogue::MemTable no_folders("Folders_T", catalogue::Folders_T_Columns());
      no_folders.Open();
      const std::string no_folder_bytes = no_folders.Save_To_Bytes();
      t0 = Clock_Type::now();
      const auto files_only = search::Encode_Name_Index(bytes.View(), no_folder_bytes, {});
      r.t[6] = Seconds_Since(t0);
      r.t[5] = static_cast<double>(fs::file_size(search::Name_Index_File(*c.dm, id))) /
               static_cast<double>(fs::file_size(c.dm->Listing_File("files_", id)) +
                                   fs::file_size(c.dm->Listing_File("folders_", id)));
      if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    });
    close(fds[1]);
    if (read(fds[0], &result, sizeof result) != sizeof result) result = Add_Times{};
    close(fds[0]);
    return std::make_pair(o.count, result);
  };
  for (const std::string& root_arg : roots) {
    std::error_code ec;
    std::string root = fs::canonical(root_arg, ec).string();
    if (ec) {
      std::printf("%-10s: not found\n", root_arg.c_str());
      continue;
    }
    if (root.back() != '/') root += '/';
    add(root, true);  // warm-up: the tree's metadata in the caches
    std::vector<double> plains, adds, costs, totals, alone;
    for (int run = 1; run <= runs; ++run) {
      // Which of the two goes first alternates: each follows the clean-up
      // of the other's catalogue.
      double plain = 0;
      if (run % 2 == 1) plain = add(root, false).second.t[0];
      const auto [files, r] = add(root, true);
      if (run % 2 == 0) plain = add(root, false).second.t[0];
      fs::remove_all(db);
      fs::create_directories(db);
      const Outcome cli_add = Run_Command(
          Shell_Quote(cli.string()) + " --db " + Shell_Quote(db.string()) + " --ini " +
              Shell_Quote((Work_Dir() / "add.ini").string()) + " --yes add --name bench " +
              Shell_Quote(root) + " >/dev/null 2>&1",
          false);
      plains.push_back(plain);
      adds.push_back(r.t[0]);
      costs.push_back(r.t[1]);
      totals.push_back(r.t[0] + r.t[1] - plain);
      alone.push_back(r.t[3]);
      std::printf(
          "%-10s %3d %6lld | %7.3f | %7.3f %7.3f | %7.3f %5.1f%% | %5.1f%% | %7.3f %7.3f %7.3f | "
          "%5.1f%% | %6.3f\n",
          root_arg.c_str(), run, files, plain, r.t[0], r.t[2], r.t[1], 100.0 * r.t[1] / plain,
          100.0 * (r.t[0] + r.t[1] - plain) / plain, r.t[3], r.t[4], r.t[6], 100.0 * r.t[5],
          cli_add.seconds);
    }
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double mp = median(plains), ma = median(adds), mc = median(costs),
                 mt = median(totals), ms = median(alone);
    std::printf("%-10s medians: add without the index %.3f s; with it %.3f s on the add's own "
                "steps and %.3f s on the index's: those add %.3f s = %.1f%%; the whole add is "
                "%.3f s = %.1f%% longer (run on its own after the commit: %.3f s = %.1f%%)\n",
                root_arg.c_str(), mp, ma, mc, mc, 100.0 * mc / mp, mt, 100.0 * mt / mp, ms,
                100.0 * ms / mp);
  }
  fs::remove_all(db);
}

}  // namespace

int main() {
  const std::string parts = "," + Env("TESSARY_NAME_INDEX_BENCH_PARTS", "build,search,cli,stages,add") + ",";
  auto wanted = [&](const char* part) {
    return parts.find("," + std::string(part) + ",") != std::string::npos;
  };
  const bool need_catalogue =
      wanted("build") || wanted("search") || wanted("cli") || wanted("stages") || wanted("repeat");
  if (need_catalogue && !Link_Catalogue()) {
    std::fprintf(stderr, "no catalogue in %s/DB: run bench_search_bench first\n",
                 Source_Dir().c_str());
    return 1;
  }
  if (wanted("build")) Build_Part();
  if (wanted("search")) Search_Part();
  if (wanted("cli")) Cli_Part();
  if (wanted("stages")) Stages_Part();
  if (wanted("repeat")) Repeat_Part();
  if (wanted("encode")) Encode_Part();
  if (wanted("add")) Add_Part();
  return 0;
}
