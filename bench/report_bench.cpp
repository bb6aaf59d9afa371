// SPDX-License-Identifier: GPL-3.0-or-later
// A files report of 1,000,000 rows (name, size, date, path columns as the
// file list shows them) built into the report model and saved in each
// format through the real file system. The spreadsheet holds at most 65,533
// report rows, so it is timed with that many; its figure per row scales.
// Also reports the model's memory against the rows' text size.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/platform/file_system.h"
#include "core/report/report_writers.h"

namespace {

using namespace tessary::report;

// Measures building a large report model and saving it in several formats. One builder makes rows
// from the row number alone, so each run gets the same data. The save benchmarks share reports
// that are built once, on first use, and pass through one common routine; the file name is all
// that tells it the format.
constexpr std::size_t kRows = 1'000'000;

struct Built {
  Report report;
  std::size_t text_bytes = 0;
};

Built Build_Files_Report(std::size_t rows) {
  Built b;
  Report& r = b.report;
  r.Reset(0);
  r.title = "Export file list. Report generated at 15.12.2026 by Tessary";
  const char* captions[] = {"Name", "Size", "Date", "Path"};
  // Each width starts at the caption's length, and Grow_Width is then given each cell of that
  // column.
  for (int c = 0; c < 4; ++c)
    r.headings[static_cast<std::size_t>(c)] = {
        static_cast<std::int32_t>(std::char_traits<char>::length(captions[c])), captions[c], true,
        false};
  char name[40], size[24], date[24], path[48];
  for (std::size_t i = 0; i < rows; ++i) {
    // The comma puts the usual CSV separator inside each name.
    std::snprintf(name, sizeof name, "track_%07zu, live.flac", i);
    // Sizes wrap below 90000: row 2432 gives 89984 KB and row 2433 gives 21 KB.
    std::snprintf(size, sizeof size, "%zu KB", (i * 37) % 90000);
    // Row 30 gives 2026-07-03 10:30; days stay within 1 to 28, valid in any month.
    std::snprintf(date, sizeof date, "2026-%02zu-%02zu 10:%02zu", i % 12 + 1, i % 28 + 1, i % 60);
    std::snprintf(path, sizeof path, "Music:\\Albums\\Disc %zu", i / 20);
    // These views point into buffers that the next row overwrites, so nothing may hold on to them
    // past this row.
    const std::string_view cells[] = {name, size, date, path};
    for (int c = 0; c < 4; ++c) {
      // Counts characters without terminators: row 0 adds 24 + 4 + 16 + 20 = 64.
      b.text_bytes += cells[c].size();
      r.Grow_Width(c, cells[c]);
    }
    r.data.Append_Cells(cells, 4);
  }
  return b;
}

const Built& Files_Report() {
  static const Built built = Build_Files_Report(kRows);
  return built;
}

const Built& Sheet_Report() {
  static const Built built = Build_Files_Report(kXls_Max_Report_Rows);
  return built;
}

void BM_Build_Files_Report(benchmark::State& state) {
  for (auto _ : state) {
    Built b = Build_Files_Report(kRows);
    benchmark::DoNotOptimize(b.report.data.Count());
    // The counters are set inside the loop because the report lives for one iteration.
    state.counters["model_bytes"] = static_cast<double>(b.report.data.Memory_Bytes());
    state.counters["text_bytes"] = static_cast<double>(b.text_bytes);
  }
}

void Save(benchmark::State& state, const Built& b, const char* name) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Save_Report(tessary::platform::Real_File_System(), path, b.report, Print_Options{});
    // Each iteration writes the same report to the same path, so the last size stands for all of
    // them in the bytes total.
    bytes = tessary::platform::Real_File_System().File_Size(path);
  }
  state.counters["rows"] = static_cast<double>(b.report.data.Count());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.SetBytesProcessed(state.iterations() * bytes);
  std::filesystem::remove(path);
}

void BM_Save_Html(benchmark::State& s) {
  Save(s, Files_Report(), "tessary_bench_report.htm");
}
void BM_Save_Text(benchmark::State& s) {
  Save(s, Files_Report(), "tessary_bench_report.txt");
}
void BM_Save_Csv(benchmark::State& s) {
  Save(s, Files_Report(), "tessary_bench_report.csv");
}
void BM_Save_Rtf(benchmark::State& s) {
  Save(s, Files_Report(), "tessary_bench_report.rtf");
}
// The row count in this name is typed by hand, while the report takes its own from
// kXls_Max_Report_Rows.
void BM_Save_Xls_65533_Rows(benchmark::State& s) {
  Save(s, Sheet_Report(), "tessary_bench_report.xls");
}

BENCHMARK(BM_Build_Files_Report)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Save_Html)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Save_Text)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Save_Csv)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Save_Rtf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Save_Xls_65533_Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
