// SPDX-License-Identifier: GPL-3.0-or-later
// Per-file cost of running a converter through the helper process: the
// time one File_Importer::Import_File call takes for a small HTML page under
// an htmstrip rule (helper reused across files), and the cost when the
// helper has to be started for every file, for comparison.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/scanning/converter_host.h"
#include "core/scanning/file_import.h"

namespace {

using namespace tessary::scanning;

// Finds the folder of the running executable through the /proc/self/exe link, so the helper and
// the Is folder are looked up beside the benchmark whatever the current directory is; falls back
// to "." when the link can't be read.
std::string Program_Dir() {
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the zero stored at path[n].
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  return std::filesystem::path(path).parent_path().string();
}

struct Setup {
  std::filesystem::path dir;
  Converter_Host::Options options;
  Setup() {
    char tmpl[] = "/tmp/tessary-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    std::ofstream(dir / "page.html") << "<html><head><title>x</title></head><body><p>Some text "
                                        "&amp; more</p><ul><li>one<li>two</ul></body></html>";
    options.helper_path = Program_Dir() + "/" + kConverter_Helper_Name;
    options.scheme_folder = Program_Dir() + "/Is";
  }
  ~Setup() { std::filesystem::remove_all(dir); }
};

void Run(benchmark::State& state, const std::string& converter, bool restart_each) {
  // Declared before the host, so it is destroyed after it and the folders outlast the host that
  // uses them.
  Setup setup;
  Converter_Host host(setup.options, nullptr);
  Memory_Body_Sink sink;
  TParsed_Action_Data action;
  action.Kind = TParsed_Action_Data::kConverter;
  action.Converter = converter;
  // Every file gets the same converter action, whatever its name.
  File_Importer importer([&](std::string_view, std::int64_t) { return action; }, host, sink);
  std::int64_t size =
      static_cast<std::int64_t>(std::filesystem::file_size(setup.dir / "page.html"));
  for (auto _ : state) {
    // Stopping happens inside the timed loop, so its cost counts along with the new start.
    if (restart_each) host.Stop();
    std::int32_t id = importer.Import_File(setup.dir.string(), "page.html", size);
    if (id == 0) state.SkipWithError("conversion failed");
    // Emptied on each pass so that memory does not grow with the iteration count.
    sink.bodies.clear();
  }
  state.counters["helper_starts"] = host.Helper_Starts();
}

void BM_Htmstrip_Reused_Helper(benchmark::State& state) {
  Run(state, "htmstrip.dll", false);
}
void BM_Htmstrip_Helper_Per_File(benchmark::State& state) {
  Run(state, "htmstrip.dll", true);
}

BENCHMARK(BM_Htmstrip_Reused_Helper)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Htmstrip_Helper_Per_File)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
