// SPDX-License-Identifier: GPL-3.0-or-later
// The directory walk alone (no rows, no listing): a depth-first walk of a
// tree, every entry listed and stat'ed, with the one-thread walker and with
// the walk on several threads (1 to 3 workers besides the walking thread).
//
//   bench_directory_walk_bench [--benchmark_...]
//
// Environment: TESSARY_WALK_BENCH_ROOT (default /usr).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/platform/directory_walker.h"
#include "core/platform/parallel_directory_walker.h"

namespace {

using namespace tessary::platform;

std::string Root() {
  if (const char* r = std::getenv("TESSARY_WALK_BENCH_ROOT"); r && *r) return r;
  return "/usr";
}

void Walk_One_Thread(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Posix_Directory_Walker walker;
    bytes = Sum_File_Sizes(walker, Root()).value_or(-1);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(Walk_One_Thread)->Unit(benchmark::kMillisecond)->UseRealTime();

void Walk_Several_Threads(benchmark::State& state) {
  std::int64_t bytes = 0;
  std::int64_t ahead = 0, taken = 0;
  for (auto _ : state) {
    Parallel_Directory_Walker walker(static_cast<int>(state.range(0)));
    bytes = Sum_File_Sizes(walker, Root()).value_or(-1);
    ahead = walker.Folders_Read_Ahead();
    taken = walker.Folders_Taken_Ready();
  }
  benchmark::DoNotOptimize(bytes);
  // Folders the workers listed, and those the walking thread took listed.
  state.counters["read_ahead"] = static_cast<double>(ahead);
  state.counters["taken_listed"] = static_cast<double>(taken);
}
BENCHMARK(Walk_Several_Threads)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
