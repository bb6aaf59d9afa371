// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-32 of a cached file through File_CRC32 (1 MiB reads, libdeflate's
// carry-less-multiply code), next to the same bytes in memory: the file
// path should cost little more than the checksum itself. With
// TESSARY_KEEP_BENCH_FILE set the 256 MiB file is left in the temporary
// folder for a comparison with `cksum`.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/platform/file_crc32.h"

namespace {

const std::string& Data() {
  static const std::string data = [] {
    std::string d(std::size_t{256} << 20, '\0');
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i + 8 <= d.size(); i += 8) {
      const auto v = rng();
      std::memcpy(d.data() + i, &v, 8);
    }
    return d;
  }();
  return data;
}

bool file_made = false;

const std::string& File() {
  static const std::string path = [] {
    file_made = true;
    const std::string p =
        (std::filesystem::temp_directory_path() / ("tessary-crc-bench-" + std::to_string(getuid())))
            .string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(Data().data(), static_cast<std::streamsize>(Data().size()));
    return p;
  }();
  return path;
}

void BM_Crc32_Memory(benchmark::State& state) {
  const std::string& d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(tessary::platform::Crc32(d));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Crc32_Memory)->Unit(benchmark::kMillisecond);

void BM_File_CRC32_Cached(benchmark::State& state) {
  const std::string& path = File();
  benchmark::DoNotOptimize(tessary::platform::File_CRC32(path));  // warm the page cache
  for (auto _ : state) benchmark::DoNotOptimize(tessary::platform::File_CRC32(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Data().size()));
}
BENCHMARK(BM_File_CRC32_Cached)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (file_made && !std::getenv("TESSARY_KEEP_BENCH_FILE")) std::remove(File().c_str());
  return 0;
}
