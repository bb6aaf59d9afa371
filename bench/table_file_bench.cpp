// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading a files table of a million rows with 20-byte names:
// the hot path of opening a disk for browsing or searching.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/catalogue/listing.h"
#include "core/catalogue/mem_table.h"

namespace {

using tessary::catalogue::Files_T_Columns;
using tessary::catalogue::MemTable;

// Fill numbers IDs from 1 to this count, so the 1% filter below keeps exactly 10,000 rows.
constexpr std::size_t kRows = 1'000'000;

// Opens the table itself, so callers pass one freshly constructed. Values depend only on the row
// number, so each run measures identical data.
void Fill(MemTable& t, std::size_t rows) {
  t.Open();
  t.Reserve(rows);
  // Columns are looked up by name once, here, so the loop's million rows use plain indexes.
  const int id = t.Field_Index("ID"), folder = t.Field_Index("Folder_ID"), name = t.Field_Index("Name"),
            size = t.Field_Index("Size"), date = t.Field_Index("File_Date"), attr = t.Field_Index("Attr"),
            crc = t.Field_Index("CRC32");
  char buf[32];
  for (std::size_t i = 0; i < rows; ++i) {
    t.Append();
    // Taken after Append, so the Put calls below write to the row just added.
    const auto r = static_cast<std::size_t>(t.Current_Row());
    std::snprintf(buf, sizeof buf, "file_%010zu.dat_x", i);  // 20 bytes
    t.Put_Int(id, r, static_cast<std::int64_t>(i + 1));
    // Twenty files share a folder: rows 0 to 19 get 0, rows 20 to 39 get 1.
    t.Put_Int(folder, r, static_cast<std::int64_t>(i / 20));
    // The explicit length fixes every name at 20 bytes, which bytes_per_row_excl_names relies on.
    // Row 0 stores "file_0000000000.dat_".
    t.Put_Text(name, r, std::string_view(buf, 20));
    t.Put_Int(size, r, static_cast<std::int64_t>(i * 37));
    t.Put_Int(date, r, 63'334'872'000'000 + static_cast<std::int64_t>(i) * 2000);
    t.Put_Int(attr, r, 0x20);
    t.Put_Int(crc, r, static_cast<std::int64_t>(i * 2654435761u));
    t.Post();
  }
}

// The bytes are built on the first call and shared by both load benchmarks, which call this before
// their timed loops.
const std::string& File_Bytes() {
  static const std::string bytes = [] {
    MemTable t("Files_T", Files_T_Columns());
    Fill(t, kRows);
    return t.Save_To_Bytes();
  }();
  return bytes;
}

void BM_Save_Files_Table(benchmark::State& state) {
  MemTable t("Files_T", Files_T_Columns());
  Fill(t, kRows);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Declared inside the loop, so allocating and freeing the output is timed too.
    std::string out = t.Save_To_Bytes();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Save_Files_Table)->Unit(benchmark::kMillisecond);

void BM_Load_Files_Table(benchmark::State& state) {
  const std::string& bytes = File_Bytes();
  std::size_t memory = 0, rows = 0;
  for (auto _ : state) {
    // A new table each time keeps rows from piling up, and its construction and destruction count
    // in the timing.
    MemTable t("Files_T", Files_T_Columns());
    t.Load_From_Bytes(bytes);
    memory = t.Memory_Bytes();
    rows = t.Row_Count();
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
  // Memory per row beyond the name bytes themselves.
  state.counters["bytes_per_row_excl_names"] = static_cast<double>(memory - rows * 20) / static_cast<double>(rows);
}
BENCHMARK(BM_Load_Files_Table)->Unit(benchmark::kMillisecond);

void BM_Load_Files_Table_Filtered_1pct(benchmark::State& state) {
  const std::string& bytes = File_Bytes();
  for (auto _ : state) {
    MemTable t("Files_T", Files_T_Columns());
    const int id = t.Field_Index("ID");
    // IDs 100, 200 and so on up to 1,000,000 pass.
    t.Load_From_Bytes(bytes, [id](const MemTable& m, std::size_t r) { return m.Int(id, r) % 100 == 0; });
    benchmark::DoNotOptimize(t.Row_Count());
  }
  // Throughput counts the whole input, including the rows the filter drops.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Load_Files_Table_Filtered_1pct)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
