// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's extension menus and macro runner, offscreen:
//
//   1. the extension menus built (the four folders read and the menus
//      filled) with 100 add-on descriptions, 100 cover designers and 100
//      macros in the user's folders, against the folders empty: medians of
//      21 builds, and the whole main window made (its start-up) 7 times
//      each way;
//   2. a macro of 50 steps over the main window, the reports dialog and the
//      list of loans: the time from its start to its end, median of 5 runs,
//      with the worst stall of the event loop meanwhile (a timer of 2 ms
//      that records how late it comes).
//
//   bench_gui_extensions_bench
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; everything it
// writes is in a temporary folder.

#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "gui/extensions/extension_commands.h"
#include "gui/extensions/macro_runner.h"
#include "gui/main/main_window.h"

using namespace tessary;
using namespace tessary::gui;

namespace {

// Times a real main window over a throwaway catalogue in a per-process temporary folder. The
// environment is set first so that the user's folders resolve inside it, then one catalogue and
// one context are built and shared by the windows made. The first part changes only what the
// extension folders hold between its two rounds; the second drives a single shown window through
// its macro runner. Questions get a fixed answer so that no prompt halts a run, and errors go to
// stderr, apart from the result table on stdout.
class Quiet_Prompter final : public Prompter {
 public:
  bool Ask_Yes_No(const Prompt&) override { return true; }
  Answer Ask_Yes_No_Cancel(const Prompt&) override { return Answer::Yes; }
  void Show_Error(const Prompt& p) override { std::fprintf(stderr, "error: %s\n", p.text.c_str()); }
  void Show_Warning(const Prompt& p) override { std::fprintf(stderr, "warning: %s\n", p.text.c_str()); }
  void Show_Info(const Prompt&) override {}
  std::optional<std::string> Ask_Text(const Prompt&, const std::string&) override { return std::nullopt; }
};

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Takes its own copy, so sorting leaves the caller's samples in order. With 7 samples it picks
// index 3, with 21 index 10; an even count would give the upper of the two middle values, and no
// samples give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Clears the three folders before filling them, so n = 0 leaves them present but empty and no
// round inherits files from the one before.
void Fill_Folders(const std::string& data, int n) {
  for (const char* f : {"Plugins", "CDCovers", "Macros"}) {
    std::filesystem::remove_all(data + "/tessary/" + f);
    std::filesystem::create_directories(data + "/tessary/" + f);
  }
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    std::ofstream(data + "/tessary/Plugins/addon" + k + ".so") << "library " << k;
    std::ofstream(data + "/tessary/Plugins/addon" + k + ".ini")
        << "[Plugin_Info]\nTSY_Version=2\nName=Add-on " << k << "\nType=AddOn-Orvanel\nPath=addon" << k << ".so\n";
    const std::string designer = data + "/tessary/CDCovers/designer" + k;
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before its mode is set. A file made this way has no execute permission of its own.
    std::ofstream(designer) << "#!/bin/sh\n";
    ::chmod(designer.c_str(), 0755);
    std::ofstream(data + "/tessary/Macros/macro" + k + ".tsy_macro")
        << "[Info]\nVer=Tessary Macro Script\nCondition=Main\n[Macro]\nSearch_A\nFileTypes_1\nStart_B\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which picks its platform when it is constructed.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string work =
      (std::filesystem::temp_directory_path() / ("tessary-gui-extensions-bench-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(work + "/run");
  // The XDG rules require the runtime folder to be accessible to its owner alone.
  std::filesystem::permissions(work + "/run", std::filesystem::perms::owner_all);
  // Must stay the same folder as `data` below, since Fill_Folders writes its files under it.
  setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  setenv("XDG_STATE_HOME", (work + "/state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (work + "/run").c_str(), 1);
  QApplication app(argc, argv);

  settings::Settings ini(work + "/tessary.ini");
  ini.Set_Bool(settings::Key::DontShowStartUp, true);
  settings::Message_Catalogue messages(settings::Program_Folder());
  messages.Open_From_Settings(ini);
  Quiet_Prompter prompter;
  platform::Fixed_Clock clock(Stamp_From_Civil({2026, 12, 15, 10, 30}));
  catalogue::TDM dm(work + "/DB/", messages, prompter, platform::Real_File_System(), clock);
  dm.Prepare_Database_Folder();
  dm.Ensure_Version_Mark();
  dm.Open_Catalogue();
  catalogue::Listing_Cache cache(dm);
  // Rows only: no listing is created for these twenty disks. They are saved together after the
  // loop.
  for (int d = 0; d < 20; ++d) {
    dm.CD_T.Append();
    dm.CD_T.FieldByName("Name").SetString("Disk " + std::to_string(d));
    dm.CD_T.FieldByName("Heading_ID").SetInteger(1);
    dm.CD_T.Post();
  }
  dm.Save_Disks();
  // Holds plain pointers to locals of main, which are declared before the windows and so outlive
  // them.
  Gui_Context context;
  context.settings = &ini;
  context.messages = &messages;
  context.prompter = &prompter;
  context.clock = &clock;
  context.program_folder = settings::Program_Folder();
  context.log_path = work + "/tessary_log.txt";
  context.dm = &dm;
  context.cache = &cache;

  // ---- 1. Menus ----
  const std::string data = work + "/data";
  std::printf("%-58s %10s %10s\n", "menus", "none", "100 each");
  // Index 0 is the round with empty folders, index 1 the one with 100 of each, matching the two
  // columns.
  double rebuild[2] = {}, window[2] = {};
  for (int round = 0; round < 2; ++round) {
    Fill_Folders(data, round == 0 ? 0 : 100);
    std::vector<double> builds, windows;
    for (int i = 0; i < 7; ++i) {
      QElapsedTimer t;
      t.start();
      TMainForm_CD w(context);
      // Taken straight after the constructor, so neither the menu rebuilds nor the window's
      // destruction at the end of the pass is counted.
      windows.push_back(Ms(t));
      // One window is enough for the 21 rebuilds; the other six only add to the construction
      // times.
      if (i == 0) {
        auto* x = w.findChild<Extension_Commands*>();
        for (int k = 0; k < 21; ++k) {
          QElapsedTimer r;
          r.start();
          x->Rebuild_Menus();
          builds.push_back(Ms(r));
        }
        // Checks that the filled folder was really read: 102 entries are expected. A mismatch is
        // reported but does not stop the run.
        if (round == 1 && x->Macros().Count != 100 + 2) std::fprintf(stderr, "unexpected macro count\n");
      }
    }
    rebuild[round] = Median(builds);
    window[round] = Median(windows);
  }
  std::printf("%-58s %8.2f ms %8.2f ms  (+%.2f ms)\n", "extension menus rebuilt (median of 21)", rebuild[0], rebuild[1],
              rebuild[1] - rebuild[0]);
  std::printf("%-58s %8.2f ms %8.2f ms  (+%.2f ms)\n", "main window made (median of 7)", window[0], window[1],
              window[1] - window[0]);

  // ---- 2. A macro of 50 steps ----
  Fill_Folders(data, 0);
  // 4 x 4, 2 x 7 and 5 x 4 lines make 16 + 14 + 20 = 50, the number that the printed label states
  // as fixed text.
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) {
    for (const char* l : {"Search_A", "FileTypes_1", "FileTypes_3", "Search_A"}) lines.push_back(l);
  }
  for (int i = 0; i < 2; ++i) {
    for (const char* l : {"Report_A", "Disk_TabSheet", "Do_B", "FileList_TabSheet", "Disk_space_usageTabSheet",
                          "Disk_TabSheet", "Close_B"}) {
      lines.push_back(l);
    }
  }
  for (int i = 0; i < 5; ++i) {
    for (const char* l : {"View_All_Loans_A", "Show_B", "Show_B", "Close_B"}) lines.push_back(l);
  }
  TMainForm_CD w(context);
  w.show_start_up_on_first_show = false;
  w.show();
  w.activateWindow();
  // Handles the events left by showing the window, so that they don't weigh on the first run.
  QApplication::processEvents();
  Macro_Runner& runner = w.findChild<Extension_Commands*>()->Runner();
  std::vector<double> runs, stalls;
  for (int run = 0; run < 5; ++run) {
    QElapsedTimer since_tick;
    double worst = 0;
    QTimer probe;
    // A coarse timer may shift its ticks, and that would be counted as a stall.
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      // The gap between two ticks less the 2 ms period: ticks 9.5 ms apart count as a stall of 7.5
      // ms.
      worst = std::max(worst, Ms(since_tick) - 2.0);
      since_tick.restart();
    });
    QEventLoop loop;
    QObject::connect(&runner, &Macro_Runner::Finished, &loop, &QEventLoop::quit);
    // Ends the wait after 20 s if the macro never finishes. The loop is the timer's context
    // object, so a shot left over from a finished run dies with that loop and can't cut a later
    // run short.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    // Started just before the probe, so the first tick has a valid moment to measure from.
    since_tick.start();
    probe.start(2);
    runner.Run_Macro(lines, work, "bench");
    loop.exec();
    runs.push_back(Ms(t));
    stalls.push_back(worst);
    // A run that hit the time limit still has its time among the samples; this message is what
    // tells it apart.
    if (runner.Running()) std::fprintf(stderr, "the macro did not end: it waits on line %d\n", runner.Position());
  }
  std::printf("%-58s %8.1f ms (steps: %zu, runs: 5)\n", "macro of 50 steps, median", Median(runs), lines.size());
  std::printf("%-58s %8.1f ms (worst of the runs: %.1f ms)\n", "worst event-loop stall, median of the runs",
              Median(stalls), *std::max_element(stalls.begin(), stalls.end()));
  std::filesystem::remove_all(work);
  return 0;
}
