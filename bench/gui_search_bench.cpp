// SPDX-License-Identifier: GPL-3.0-or-later
// Searching in the desktop program, offscreen, over the synthetic catalogue
// of bench_search_bench (1,000 disks of 10,000 files: 10,000,000 files):
//
//   1. a rare fragment searched by the search panel (worker thread, results
//      handed over in batches) against the same search by `tessary-cli
//      search` (a process of its own, its output read through a pipe), each
//      five times, medians; with the worst stall of the event loop meanwhile
//      and the time from Stop to the panel being idle again;
//   2. a search giving about 1,000,000 results (*.mp3), five times, medians:
//      its time, the worst stall of the event loop while it runs and the
//      stall at its end (the panel taking the last batch and selecting the
//      first row); then the result page's memory per result, each column
//      sorted (name, size, type, date, path) with the worst stall of the
//      event loop meanwhile (the sort runs on a thread of its own), "select
//      all" with its summary, the list scrolled from top to bottom one
//      screen at a time, and crop same with its worst stall.
//
//   bench_gui_search_bench [--large-only]
//
// --large-only runs part 2 alone (for a profiler).
//
// Environment as bench_search_bench: TESSARY_SEARCH_BENCH_DIR (default
// <tmp>/tessary-search-bench), TESSARY_SEARCH_BENCH_DISKS (default 1000). A
// missing catalogue is made by running bench_search_bench first.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/columns/column_sets.h"
#include "core/columns/column_types.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_panel.h"

using namespace tessary;
using namespace tessary::gui;

namespace {

class Yes_Prompter final : public Prompter {
 public:
  bool Ask_Yes_No(const Prompt&) override { return true; }
  Answer Ask_Yes_No_Cancel(const Prompt&) override { return Answer::Yes; }
  void Show_Error(const Prompt& p) override { std::fprintf(stderr, "error: %s\n", p.text.c_str()); }
  void Show_Warning(const Prompt& p) override {
    std::fprintf(stderr, "warning: %s\n", p.text.c_str());
  }
  void Show_Info(const Prompt&) override {}
  std::optional<std::string> Ask_Text(const Prompt&, const std::string&) override {
    return std::nullopt;
  }
};

std::string Bench_Dir() {
  if (const char* d = std::getenv("TESSARY_SEARCH_BENCH_DIR"); d && *d) return d;
  return (std::filesystem::temp_directory_path() / "tessary-search-bench").string();
}

int Disk_Count() {
  if (const char* d = std::getenv("TESSARY_SEARCH_BENCH_DISKS"); d && *d) return std::atoi(d);
  return 1000;
}

double Ms(const QElapsedTimer& t) {
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// CPU time of the calling thread: on a shared machine the wall time of a
// step grows with the load, its CPU time hardly.
double Thread_Cpu_Ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The load of the machine while measuring (it is shared with other work).
std::string Load() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  char buf[64] = {};
  if (f != nullptr) {
    if (std::fgets(buf, sizeof buf, f) == nullptr) buf[0] = 0;
    std::fclose(f);
  }
  std::string s(buf);
  return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// tessary-cli search, the whole process, its output read through a pipe.
double Cli_Search(const std::string& cli, const std::string& db, const std::string& ini,
                  const std::string& masks, long long& lines) {
  const std::string cmd =
      "'" + cli + "' --db '" + db + "' --ini '" + ini + "' search '" + masks + "'";
  QElapsedTimer t;
  t.start();
  std::FILE* p = popen(cmd.c_str(), "r");
  lines = 0;
  if (p == nullptr) return 0;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) lines += std::count(buf, buf + n, '\n');
  pclose(p);
  return Ms(t);
}

struct Gui_Run {
  double total_ms = 0;        // Start to the panel idle with every result on the page
  double first_rows_ms = -1;  // Start to the first results in the list
  double worst_stall_ms = 0;  // the event loop's worst lateness meanwhile, the end included
  double end_stall_ms = 0;    // its lateness over the end of the run
  double stop_ms = -1;        // Stop to idle, when stopped
  int rows = 0;
};

// Probe ticks still watched once the run has ended: the end's own work
// (Run_Finished comes at its close) and what it left queued.
constexpr int kTicks_After_End = 4;

// One search by the panel, timed through the event loop as a user sees it;
// with `stop_after_ms` >= 0 Stop is pressed that long after Start.
Gui_Run Gui_Search(Search_Panel& panel, const QString& masks, int stop_after_ms = -1) {
  Gui_Run run;
  panel.Conditions().Name_Box()->setEditText(masks);
  QEventLoop loop;
  QElapsedTimer t, stopped;
  auto first =
      QObject::connect(&panel.Results_Model(), &QAbstractItemModel::rowsInserted, &panel, [&] {
        if (run.first_rows_ms < 0) run.first_rows_ms = Ms(t);
      });
  // The end of the run is timed at Run_Finished; the loop goes on for a
  // few probe ticks, so that the stall over the end is seen too.
  int ticks_after_end = -1;
  auto done = QObject::connect(&panel, &Search_Panel::Run_Finished, &loop, [&] {
    run.total_ms = Ms(t);
    if (stopped.isValid()) run.stop_ms = Ms(stopped);
    ticks_after_end = 0;
  });
  // The stall probe: a timer every 5 ms notes how late it comes.
  QTimer probe;
  QElapsedTimer since;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double late = Ms(since) - 5.0;
    run.worst_stall_ms = std::max(run.worst_stall_ms, late);
    since.restart();
    if (ticks_after_end < 0) return;
    run.end_stall_ms = std::max(run.end_stall_ms, late);
    if (++ticks_after_end == kTicks_After_End) loop.quit();
  });
  QTimer stop;
  stop.setSingleShot(true);
  QObject::connect(&stop, &QTimer::timeout, [&] {
    stopped.start();
    panel.Stop();
  });
  t.start();
  since.start();
  probe.start();
  if (stop_after_ms >= 0) stop.start(stop_after_ms);
  if (!panel.Start()) return run;
  loop.exec();
  probe.stop();
  QObject::disconnect(first);
  QObject::disconnect(done);
  run.rows = panel.Results_Model().Rows();
  return run;
}

void Paint(QWidget* w) {
  w->repaint();
  QCoreApplication::processEvents();
}

struct Order_Run {
  double total_ms = 0;        // the click to the new order on the page, painted
  double worst_stall_ms = 0;  // the event loop's worst lateness meanwhile
};

// A sort or crop by the panel (`act` clicks), timed through the event loop
// as a user sees it: a large page is ordered on a thread of its own, and a
// probe every 5 ms notes how late the event loop answers meanwhile (the
// list painted at every probe, as while the user scrolls).
Order_Run Timed_Order(Search_Panel& panel, const std::function<void()>& act) {
  Order_Run run;
  QEventLoop loop;
  QElapsedTimer t, since;
  bool done = false;
  auto finished = QObject::connect(&panel, &Search_Panel::Order_Finished, &loop, [&] { done = true; });
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    run.worst_stall_ms = std::max(run.worst_stall_ms, Ms(since) - 5.0);
    since.restart();
    panel.Results_View()->viewport()->update();
    if (done || !panel.Ordering()) loop.quit();
  });
  t.start();
  since.start();
  probe.start();
  act();
  // The click's own work on the window's thread counts as a stall too.
  run.worst_stall_ms = std::max(run.worst_stall_ms, Ms(since) - 5.0);
  since.restart();
  if (panel.Ordering()) loop.exec();
  Paint(panel.Results_View()->viewport());
  run.total_ms = Ms(t);
  probe.stop();
  QObject::disconnect(finished);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const std::string bin = std::filesystem::path(argv[0]).parent_path().string();
  const std::string dir = Bench_Dir();
  const int disks = Disk_Count();
  if (!std::filesystem::exists(dir + "/ready_v2_" + std::to_string(disks))) {
    std::printf("no catalogue in %s: running bench_search_bench to make it\n", dir.c_str());
    std::fflush(stdout);
    if (std::system(("'" + bin + "/bench_search_bench' --benchmark_filter=NONE").c_str()) != 0)
      return 1;
  }
  const std::string db = dir + "/DB/";
  const std::string work =
      (std::filesystem::temp_directory_path() / "tessary-gui-search-bench").string() + "/";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string ini = work + "tessary.ini";

  settings::Settings settings(ini);
  {
    // The result list shows name, size, type, date and path.
    columns::Column_Sets sets = columns::Load_Column_Sets(settings);
    sets.search = {{200, columns::kCol_Name},
                   {80, columns::kCol_Size},
                   {120, columns::kCol_Type},
                   {120, columns::kCol_Date},
                   {300, columns::kCol_Path}};
    columns::Store_Column_Sets(settings, sets);
  }
  settings::Message_Catalogue messages(bin + "/");
  messages.Open_From_Settings(settings);
  Yes_Prompter prompter;
  platform::Fixed_Clock clock(Stamp_From_Civil({2026, 12, 15, 10, 0}));
  catalogue::TDM dm(db, messages, prompter, platform::Real_File_System(), clock);
  dm.Prepare_Database_Folder();
  dm.Ensure_Version_Mark();
  dm.Open_Catalogue();
  catalogue::Listing_Cache cache(dm);
  Gui_Context context;
  context.settings = &settings;
  context.messages = &messages;
  context.prompter = &prompter;
  context.clock = &clock;
  context.dm = &dm;
  context.cache = &cache;
  context.program_folder = bin + "/";
  Search_Panel panel(context);
  panel.resize(1280, 760);
  panel.show();
  QCoreApplication::processEvents();

  const bool large_only = argc > 1 && std::string(argv[1]) == "--large-only";
  if (!large_only) {
    // 1. A rare fragment: the panel against the command line.
    const std::string cli = bin + "/tessary-cli";
    long long cli_lines = 0;
    Cli_Search(cli, db, ini, "kwyjibo", cli_lines);  // warm the page cache
    Gui_Search(panel, QStringLiteral("kwyjibo"));
    std::vector<double> cli_ms, gui_ms, first_ms, stall_ms;
    int gui_rows = 0;
    std::printf("load before: %s\n", Load().c_str());
    for (int i = 0; i < 5; ++i) {
      cli_ms.push_back(Cli_Search(cli, db, ini, "kwyjibo", cli_lines));
      const Gui_Run r = Gui_Search(panel, QStringLiteral("kwyjibo"));
      gui_ms.push_back(r.total_ms);
      first_ms.push_back(r.first_rows_ms);
      stall_ms.push_back(r.worst_stall_ms);
      gui_rows = r.rows;
    }
    std::printf("load after: %s\n", Load().c_str());
    std::printf("\nrare fragment over %d files\n", disks * 10'000);
    std::printf("  tessary-cli search       %8.1f ms (median of 5)  %lld results\n", Median(cli_ms),
                cli_lines);
    std::printf("  search panel, all shown  %8.1f ms (median of 5)  %d results   ratio %.2f\n",
                Median(gui_ms), gui_rows, Median(cli_ms) > 0 ? Median(gui_ms) / Median(cli_ms) : 0);
    std::printf("  search panel, first rows %8.1f ms\n", Median(first_ms));
    std::printf("  worst event-loop stall   %8.1f ms (worst of 5 runs %.1f)\n", Median(stall_ms),
                *std::max_element(stall_ms.begin(), stall_ms.end()));

    // Stop: how long the panel takes to be idle after Stop.
    std::vector<double> stop_ms;
    for (int i = 0; i < 3; ++i)
      stop_ms.push_back(Gui_Search(panel, QStringLiteral("kwyjibo"), 100).stop_ms);
    std::printf("  Stop to idle             %8.1f ms (median of 3, Stop 100 ms after Start)\n",
                Median(stop_ms));
  }

  // 2. About a million results, five times.
  std::printf("\nload before: %s\n", Load().c_str());
  Gui_Run big;
  std::vector<double> big_ms, big_first_ms, big_stall_ms, big_end_ms;
  for (int i = 0; i < 5; ++i) {
    big = Gui_Search(panel, QStringLiteral("*.mp3"));
    big_ms.push_back(big.total_ms);
    big_first_ms.push_back(big.first_rows_ms);
    big_stall_ms.push_back(big.worst_stall_ms);
    big_end_ms.push_back(big.end_stall_ms);
    std::printf("  run %d: %.1f ms, worst stall %.1f ms, at the end %.1f ms\n", i + 1, big.total_ms,
                big.worst_stall_ms, big.end_stall_ms);
  }
  std::printf("load after: %s\n", Load().c_str());
  const search::Found_Page& page = panel.Current_Page();
  std::printf(
      "*.mp3: %d results in %.1f ms (first rows after %.1f ms; medians of 5)\n"
      "  worst event-loop stall   %8.1f ms (median of 5, worst %.1f)\n"
      "  stall at the end         %8.1f ms (median of 5, worst %.1f)\n",
      big.rows, Median(big_ms), Median(big_first_ms), Median(big_stall_ms),
      *std::max_element(big_stall_ms.begin(), big_stall_ms.end()), Median(big_end_ms),
      *std::max_element(big_end_ms.begin(), big_end_ms.end()));
  const double all = static_cast<double>(page.Memory_Bytes());
  const double names = static_cast<double>(page.Names.capacity());
  std::printf(
      "  memory: %.1f bytes per result (%.1f for the row and its place in the order, %.1f of name "
      "bytes)\n",
      all / page.Count, (all - names) / page.Count, names / page.Count);
  QTableView* view = panel.Results_View();
  const char* const columns[] = {"name", "size", "type", "date", "path"};
  double worst_sort_stall = 0;
  for (int c = 0; c < 5; ++c) {
    for (int pass = 0; pass < 2; ++pass) {  // ascending, then descending
      const double cpu = Thread_Cpu_Ms();
      const Order_Run r = Timed_Order(panel, [&] { panel.Sort_By(c); });
      worst_sort_stall = std::max(worst_sort_stall, r.worst_stall_ms);
      std::printf("  sort by %-5s %s %8.1f ms, worst stall %5.1f ms  (window's thread CPU %.1f ms)\n",
                  columns[c], pass == 0 ? "ascending " : "descending", r.total_ms,
                  r.worst_stall_ms, Thread_Cpu_Ms() - cpu);
    }
  }
  std::printf("  worst stall over the sorts %5.1f ms\n", worst_sort_stall);
  {
    QElapsedTimer t;
    t.start();
    const double cpu = Thread_Cpu_Ms();
    view->selectAll();
    const QString summary = panel.Selection_Text();
    Paint(view->viewport());
    std::printf("  select all and summary  %8.1f ms  (CPU %.1f ms; %s)\n", Ms(t),
                Thread_Cpu_Ms() - cpu, qPrintable(summary));
  }
  {
    // One screen at a time from the top to the bottom.
    const int rows_per_screen =
        std::max(1, view->viewport()->height() / std::max(1, view->rowHeight(0)));
    double worst = 0, sum = 0;
    int steps = 0;
    for (int row = 0; row < panel.Results_Model().Rows();
         row += std::max(rows_per_screen, big.rows / 400)) {
      QElapsedTimer t;
      t.start();
      view->scrollTo(panel.Results_Model().index(row, 0), QAbstractItemView::PositionAtTop);
      Paint(view->viewport());
      const double ms = Ms(t);
      worst = std::max(worst, ms);
      sum += ms;
      ++steps;
    }
    std::printf("  scrolling: %d screens, %.2f ms each on average, worst %.1f ms\n", steps,
                sum / std::max(1, steps), worst);
  }
  {
    const double cpu = Thread_Cpu_Ms();
    const Order_Run r = Timed_Order(panel, [&] { panel.Remove(search::kCrop_Same); });
    std::printf("  crop same               %8.1f ms, worst stall %5.1f ms  (window's thread CPU "
                "%.1f ms; %d left)\n",
                r.total_ms, r.worst_stall_ms, Thread_Cpu_Ms() - cpu, panel.Results_Model().Rows());
  }
  std::printf("load at the end: %s\n", Load().c_str());
  return 0;
}
