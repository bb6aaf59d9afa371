// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a disk from the desktop program, offscreen: a folder tree of
// 200,000 files (400 folders of 500) is read as a disk by `tessary-cli add`
// and by the desktop program's path (the scan on a worker thread under the
// progress dialog, with the walk observed for its counters), each into a
// catalogue of its own, alternately, three times each; the best times are
// compared, without and with CRC-32 of every file. While the desktop
// program scans, a timer due every 10 ms records how late the event loop ran
// it at worst; then Cancel is pressed during a scan and the time until the
// scan has stopped is taken.
//
//   bench_gui_scan_bench [--quick]      (--quick: 20,000 files)

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/platform/volumes.h"
#include "core/scanning/add_disk.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "gui/disks/scan_progress_dialog.h"
#include "gui/support/gui_context.h"

using namespace tessary;
using namespace tessary::gui;

namespace {

namespace fs = std::filesystem;

void Make_Tree(const fs::path& root, int folders, int files_per_folder) {
  fs::create_directories(root);
  for (int f = 0; f < folders; ++f) {
    const fs::path folder =
        root / ("folder" + std::to_string(f / 20)) / ("sub" + std::to_string(f));
    fs::create_directories(folder);
    for (int i = 0; i < files_per_folder; ++i) {
      std::ofstream(folder / ("file" + std::to_string(i) + ".dat")) << i;
    }
  }
}

struct Catalogue {
  explicit Catalogue(const std::string& folder, settings::Message_Catalogue& messages,
                     Prompter& prompter)
      : dm(folder, messages, prompter, platform::Real_File_System(), platform::Real_Clock()) {
    dm.Prepare_Database_Folder();
    dm.Ensure_Version_Mark();
    dm.Open_Catalogue();
    cache = std::make_unique<catalogue::Listing_Cache>(dm);
  }
  catalogue::TDM dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
};

// One reading by the command-line tool; its wall time in milliseconds.
double Cli_Add(const QString& cli, const std::string& db, const std::string& root, bool crc) {
  fs::remove_all(db);
  QElapsedTimer t;
  t.start();
  QProcess p;
  QStringList args = {QStringLiteral("--yes"), QStringLiteral("--db"), QString::fromStdString(db),
                      QStringLiteral("add"), QString::fromStdString(root)};
  if (crc) args << QStringLiteral("--crc");
  p.start(cli, args);
  p.waitForFinished(-1);
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (p.exitCode() != 0) {
    std::fprintf(stderr, "tessary-cli add failed: %s\n", p.readAllStandardError().constData());
    std::exit(1);
  }
  return ms;
}

struct Gui_Result {
  double ms = 0;
  qint64 worst_stall_ms = 0;
  qint64 dialog_stall_ms = 0;
  double cancel_ms = -1;  // from Cancel to the scan's end, when cancelled
  bool added = false;
};

// One reading the way the desktop program does it; with `cancel_after_ms`
// at 0 or more, Cancel is pressed that long after the scan started.
Gui_Result Gui_Add(Gui_Context& context, const std::string& db, const std::string& root,
                   settings::Message_Catalogue& messages, Prompter& prompter, bool crc,
                   int cancel_after_ms = -1) {
  fs::remove_all(db);
  Gui_Result r;
  QElapsedTimer t;
  t.start();
  Catalogue c(db, messages, prompter);
  context.dm = &c.dm;
  context.cache = c.cache.get();
  platform::Volumes& volumes = platform::Real_Volumes();
  scanning::Drive_Reading reading = scanning::Read_Drive(c.dm, volumes, root);
  catalogue::T_Disk_Params p;
  scanning::Fill_From_Reading(p, reading, root, c.dm.Now());
  p.Disk_ID = -1;
  p.Name = "bench";
  p.Heading_ID = static_cast<std::int32_t>(c.dm.Heading_T.Int(c.dm.Heading_T.Field_Index("Id"), 0));

  // The stall probe: a timer due every 10 ms, and its worst lateness.
  QElapsedTimer probe_clock;
  probe_clock.start();
  qint64 last = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = probe_clock.elapsed();
    if (last > 0) r.worst_stall_ms = std::max(r.worst_stall_ms, now - last - 10);
    last = now;
  });
  probe.start(10);
  Scan_Progress_Dialog dialog(context, nullptr);
  QElapsedTimer since_cancel;
  if (cancel_after_ms >= 0) {
    dialog.on_running = [&] {
      QTimer::singleShot(cancel_after_ms, &dialog, [&] {
        since_cancel.start();
        dialog.Cancel_Button()->click();  // the prompter says Yes
      });
    };
  }
  std::int32_t id = -1;
  dialog.Run([&](Progress& progress, Scan_Counters& counters) {
    Observed_Volumes observed(volumes, counters);
    scanning::Scan_Context sc{c.dm, *c.cache, observed, progress, prompter, {}, nullptr, {}, {}};
    if (reading.volume.is_folder) sc.expected_bytes = 0;  // as the program does
    scanning::Scan_Options options;
    options.calculate_crc = crc;
    id = scanning::Add_Disk(sc, p, options);
  });
  if (since_cancel.isValid()) r.cancel_ms = static_cast<double>(since_cancel.nsecsElapsed()) / 1e6;
  r.added = id > 0;
  probe.stop();
  r.dialog_stall_ms = dialog.Worst_Stall_Ms();
  c.cache->Release_All();
  context.dm = nullptr;
  context.cache = nullptr;
  r.ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path work =
      fs::temp_directory_path() / ("tessary-scan-bench-" + std::to_string(::getpid()));
  fs::create_directories(work / "home");
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    qputenv(var, QByteArray::fromStdString((work / "home").string()));
  }
  QApplication app(argc, argv);
  const int folders = 400;
  const int per_folder = quick ? 50 : 500;
  const std::string root = (work / "tree").string() + "/";
  std::printf("making %d files in %d folders...\n", folders * per_folder, folders);
  Make_Tree(work / "tree", folders, per_folder);

  settings::Message_Catalogue messages;
  bench::No_Prompter prompter;
  settings::Settings s((work / "tessary.ini").string());
  platform::Fixed_Clock clock(0);
  Gui_Context context;
  context.settings = &s;
  context.messages = &messages;
  context.prompter = &prompter;
  context.clock = &platform::Real_Clock();

  const QString cli = QCoreApplication::applicationDirPath() + QStringLiteral("/tessary-cli");
  Cli_Add(cli, (work / "warm").string(), root, true);  // the tree in the page cache
  std::printf("files: %d\n", folders * per_folder);
  for (const bool crc : {false, true}) {
    const char* mode = crc ? "with CRC-32" : "plain";
    double best_cli = 1e300;
    Gui_Result best_gui{1e300, 0, 0};
    qint64 worst_stall = 0;
    for (int round = 0; round < 3; ++round) {
      best_cli = std::min(best_cli, Cli_Add(cli, (work / "cli").string(), root, crc));
      const Gui_Result g = Gui_Add(context, (work / "gui").string(), root, messages, prompter, crc);
      if (g.ms < best_gui.ms) best_gui = g;
      worst_stall = std::max({worst_stall, g.worst_stall_ms, g.dialog_stall_ms});
    }
    std::printf("%s:\n", mode);
    std::printf("  tessary-cli add:        %8.1f ms (best of 3)\n", best_cli);
    std::printf("  desktop program scan:   %8.1f ms (best of 3)  ratio %.3f\n", best_gui.ms,
                best_gui.ms / best_cli);
    std::printf("  worst event-loop stall: %8lld ms (a 10 ms timer's lateness, all rounds)\n",
                static_cast<long long>(worst_stall));
    // Cancel pressed a fifth of the way into a scan (at least 50 ms in).
    double worst_cancel = 0;
    for (int round = 0; round < 3; ++round) {
      const int after = std::max(50, static_cast<int>(best_gui.ms / 5));
      const Gui_Result g =
          Gui_Add(context, (work / "gui").string(), root, messages, prompter, crc, after);
      if (g.added || g.cancel_ms < 0) {
        std::fprintf(stderr, "the cancelled scan added its disk\n");
        return 1;
      }
      worst_cancel = std::max(worst_cancel, g.cancel_ms);
    }
    std::printf("  cancel to scan's end:   %8.1f ms (worst of 3; nothing added)\n", worst_cancel);
  }
  fs::remove_all(work);
  return 0;
}
