// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the benchmarks give the catalogue in place of a user: texts that are
// their keys, and a prompter that answers yes and shows nothing; the seeded
// generator the generated catalogues are made with; and a run of work in a
// child process.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/prompter.h"
#include "core/base/texts.h"

namespace tessary::bench {

class Null_Texts : public Texts {
 public:
  std::string Text(std::string_view key) const override { return std::string(key); }
};

class No_Prompter : public Prompter {
 public:
  bool Ask_Yes_No(const Prompt&) override { return true; }
  Answer Ask_Yes_No_Cancel(const Prompt&) override { return Answer::Yes; }
  void Show_Error(const Prompt&) override {}
  void Show_Warning(const Prompt&) override {}
  void Show_Info(const Prompt&) override {}
  std::optional<std::string> Ask_Text(const Prompt&, const std::string& s) override { return s; }
};

// splitmix64: the same seed gives the same catalogue on every machine.
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {
    s += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
};

// Runs `work(result)` in a child process (a fresh heap, its own peak
// memory) and returns the result it filled in, sent back through a pipe (a
// default one when the child failed); `usage` gets the child's resource use.
template <class Result, class Work>
Result Run_In_Child(Work work, struct rusage& usage) {
  static_assert(std::is_trivially_copyable_v<Result>);
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Result r{};
    work(r);
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Result r{};
  if (read(fds[0], &r, sizeof r) != sizeof r) r = Result{};
  close(fds[0]);
  int status = 0;
  usage = {};
  wait4(pid, &status, 0, &usage);
  return r;
}

}  // namespace tessary::bench
