// SPDX-License-Identifier: GPL-3.0-or-later
// Browsing speed of the desktop program, offscreen: a folder of 100,000
// files shown (model reset to first paint) and sorted by each fixed column;
// a disk of 1,000,000 files in 50,000 folders selected for the first time
// (listing read, root shown, tree expanded) and then folder after folder;
// the list's memory per row; and the worst stall of the event loop while
// folders are opened one per event.
//
//   bench_gui_browse_bench [--quick]     (--quick: a tenth of the sizes)

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <ctime>
#include <vector>

#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "gui/browse/browse_panel.h"

using namespace tessary;
using namespace tessary::gui;

namespace {

class No_Prompter final : public Prompter {
 public:
  bool Ask_Yes_No(const Prompt&) override { return true; }
  Answer Ask_Yes_No_Cancel(const Prompt&) override { return Answer::Yes; }
  void Show_Error(const Prompt&) override {}
  void Show_Warning(const Prompt&) override {}
  void Show_Info(const Prompt&) override {}
  std::optional<std::string> Ask_Text(const Prompt&, const std::string&) override { return std::nullopt; }
};

const char* const kExtensions[] = {"txt", "jpg", "mp3", "pdf", "cpp", "zip", "html", "png", "dat", "ogg"};

// A disk whose files are spread over `folders` folders three levels deep,
// with `big_folder` holding `big_files` of them.
std::int32_t Make_Disk(catalogue::TDM& dm, catalogue::Listing_Cache& cache, const char* name, int folders,
                       int files, int big_folder, int big_files) {
  catalogue::MemTable& t = dm.CD_T;
  t.Append();
  t.FieldByName("Name").SetString(name);
  t.FieldByName("Heading_ID").SetInteger(1);
  t.FieldByName("CodeFlag").SetInteger(0);
  t.FieldByName("FoldersCount").SetInteger(folders);
  t.Post();
  const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
  catalogue::TDm_Disk* l = cache.Create_Listing(id);
  char text[64];
  for (int i = 1; i <= folders; ++i) {
    const auto r = l->Append_Folder_Row(i <= 50 ? 0 : (i - 1) / 50);
    std::snprintf(text, sizeof text, "folder_%06d", i);
    l->Folders_T.Put_Text(l->fo.Folder_Name, r, text);
    l->Folders_T.Put_Int(l->fo.Sub_Folders, r, i <= folders / 50 ? 50 : 0);
  }
  std::mt19937 random(7);
  for (int i = 0; i < files; ++i) {
    const int parent = i < big_files ? big_folder : 1 + (i % folders);
    const auto r = l->Append_File_Row(parent);
    std::snprintf(text, sizeof text, "file_%08u.%s", static_cast<unsigned>(random()), kExtensions[i % 10]);
    l->Files_T.Put_Text(l->fi.Name, r, text);
    l->Files_T.Put_Int(l->fi.Size, r, static_cast<std::int64_t>(random() % 10'000'000));
    l->Files_T.Put_Int(l->fi.File_Date, r, Stamp_From_Civil({2020, 1 + i % 12, 1 + i % 28, 12, 0}));
    l->Files_T.Put_Int(l->fi.UF, r, 0);
  }
  l->Order_Rows_For_Saving();
  cache.Save_Listing(id);
  cache.Release_Listing(id);
  dm.Save_Disks();
  return id;
}

// Wall time and the CPU time of this thread: on a machine shared with other
// work the wall time grows with the load, the CPU time much less, so both
// are printed.
class Stopwatch {
 public:
  void start() { restart(); }
  void restart() {
    wall_.start();
    cpu_ = Cpu_Ns();
  }
  double Wall_Ms() const { return static_cast<double>(wall_.nsecsElapsed()) / 1e6; }
  double Cpu_Ms() const { return static_cast<double>(Cpu_Ns() - cpu_) / 1e6; }

 private:
  static std::int64_t Cpu_Ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
  QElapsedTimer wall_;
  std::int64_t cpu_ = 0;
};

double Ms(const Stopwatch& t) { return t.Wall_Ms(); }

void Paint(QWidget* w) {
  w->repaint();
  QCoreApplication::processEvents();
}

QModelIndex Disk_Node(Browse_Panel& panel, std::int32_t disk) { return panel.Tree_Model().Disk_Nodes(disk).front(); }

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int scale = quick ? 10 : 1;
  const std::string folder = (std::filesystem::temp_directory_path() / "tessary-gui-bench").string() + "/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  settings::Settings settings(folder + "tessary.ini");
  settings::Message_Catalogue messages;
  No_Prompter prompter;
  platform::Fixed_Clock clock(Stamp_From_Civil({2026, 12, 15, 10, 0}));
  catalogue::TDM dm(folder + "DB/", messages, prompter, platform::Real_File_System(), clock);
  dm.Prepare_Database_Folder();
  dm.Ensure_Version_Mark();
  dm.Open_Catalogue();
  catalogue::Listing_Cache cache(dm);
  std::printf("building the catalogue...\n");
  const int flat_files = 100'000 / scale;
  const std::int32_t flat = Make_Disk(dm, cache, "Flat", 1, flat_files, 1, flat_files);
  const int big_folders = 50'000 / scale, big_files = 1'000'000 / scale;
  const std::int32_t big = Make_Disk(dm, cache, "Big", big_folders, big_files, 7, 1000);

  Gui_Context context;
  context.settings = &settings;
  context.messages = &messages;
  context.prompter = &prompter;
  context.clock = &clock;
  context.dm = &dm;
  context.cache = &cache;
  Browse_Panel panel(context);
  panel.resize(1200, 800);
  panel.show();
  panel.Build_Tree(1);
  QCoreApplication::processEvents();

  // A folder of 100,000 files: reset to first paint, then each sort.
  panel.Select_Node(Disk_Node(panel, flat));  // reads the listing
  panel.Select_Node(panel.Tree_Model().Find_Group(1));
  Paint(panel.Details()->viewport());
  const QModelIndex folder_node = panel.Tree_Model().Folder_Child(Disk_Node(panel, flat), 1);
  Stopwatch t;
  t.start();
  panel.Select_Node(folder_node);
  Paint(panel.Details()->viewport());
  std::printf("show %d files (reset to first paint): %.1f ms (%.1f ms CPU)\n", panel.List_Model().Rows(), Ms(t),
              t.Cpu_Ms());
  const char* const names[] = {"name", "size", "type", "date"};
  for (int c = 0; c < 4; ++c) {
    for (bool desc : {false, true}) {
      t.restart();
      panel.Sort_List(c, desc);
      Paint(panel.Details()->viewport());
      std::printf("sort %d rows by %s%s: %.1f ms (%.1f ms CPU)\n", panel.List_Model().Rows(), names[c],
                  desc ? " (descending)" : "", Ms(t), t.Cpu_Ms());
    }
  }
  const File_List_Model& list = panel.List_Model();
  std::size_t name_bytes = 0;
  for (int r = 0; r < list.Rows(); ++r) name_bytes += list.Name(r).size();
  std::printf("list memory: %.1f bytes per row plus %.1f name bytes per row\n",
              static_cast<double>(list.Memory_Bytes() - name_bytes) / list.Rows(),
              static_cast<double>(name_bytes) / list.Rows());
  panel.Sort_List(0, false);

  // A disk of 1,000,000 files in 50,000 folders, selected the first time.
  cache.Release_All();
  panel.Select_Node(panel.Tree_Model().Find_Group(1));
  Paint(panel.Details()->viewport());
  t.restart();
  const QModelIndex big_node = Disk_Node(panel, big);
  panel.Select_Node(big_node);
  panel.Tree()->expand(big_node);
  Paint(panel.Tree()->viewport());
  Paint(panel.Details()->viewport());
  std::printf("first selection of a disk of %d files in %d folders: %.1f ms (%.1f ms CPU)\n", big_files, big_folders,
              Ms(t), t.Cpu_Ms());
  {
    // Of that, reading the listing (the catalogue's part), read again here
    // into a cache of its own.
    catalogue::Listing_Cache own(dm);
    Stopwatch r;
    r.start();
    (void)own.Get_Listing(big);
    std::printf("  of which reading the listing: %.1f ms (%.1f ms CPU)\n", Ms(r), r.Cpu_Ms());
  }

  // Then folders one after another: the worst and the mean.
  std::vector<QModelIndex> folders;
  for (int r = 0; r < panel.Tree_Model().rowCount(big_node); ++r) {
    const QModelIndex f = panel.Tree_Model().index(r, 0, big_node);
    folders.push_back(f);
    panel.Tree_Model().Fill(f);
    for (int k = 0; k < std::min(4, panel.Tree_Model().rowCount(f)); ++k) folders.push_back(panel.Tree_Model().index(k, 0, f));
  }
  folders.push_back(panel.Tree_Model().Folder_Child(big_node, 7));
  double worst = 0, total = 0, worst_cpu = 0;
  for (const QModelIndex& f : folders) {
    if (!f.isValid()) continue;
    t.restart();
    panel.Select_Node(f);
    Paint(panel.Details()->viewport());
    const double ms = Ms(t);
    worst = std::max(worst, ms);
    worst_cpu = std::max(worst_cpu, t.Cpu_Ms());
    total += ms;
  }
  std::printf("%zu folders shown: worst %.1f ms (%.1f ms CPU), mean %.2f ms\n", folders.size(), worst, worst_cpu,
              total / folders.size());

  // The event loop while browsing: folders opened one per event, a probe
  // timer every 5 ms noting how late it fires.
  double stall = 0;
  QElapsedTimer probe_clock;
  probe_clock.start();
  qint64 last = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = probe_clock.nsecsElapsed();
    if (last != 0) stall = std::max(stall, static_cast<double>(now - last) / 1e6 - 5.0);
    last = now;
  });
  probe.start(5);
  std::size_t next = 0;
  QTimer step;
  QObject::connect(&step, &QTimer::timeout, [&] {
    if (next >= folders.size()) {
      step.stop();
      app.quit();
      return;
    }
    if (folders[next].isValid()) panel.Select_Node(folders[next]);
    ++next;
    panel.Details()->viewport()->update();
  });
  step.start(15);
  app.exec();
  std::printf("event loop while browsing %zu folders: worst stall %.1f ms\n", folders.size(), stall);
  cache.Release_All();
  std::filesystem::remove_all(folder);
  return 0;
}
