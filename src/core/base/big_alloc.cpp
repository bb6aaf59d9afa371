// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/big_alloc.h"

#include <sys/mman.h>

#include <fstream>
#include <string>

namespace tessary {
namespace {

constexpr std::size_t kHuge_Page = std::size_t{2} << 20;
constexpr std::size_t kBig_Threshold = std::size_t{1} << 20;

// Whether marking a block for huge pages costs no wait. Under the usual
// defrag setting ("madvise", also "defer+madvise" and "always") a first
// touch of a marked block compacts memory on the spot when no huge page is
// free, which on a machine whose memory is in pieces stalled the load of a
// listing of a million files from 0.1 s to more than 1 s. Only where the
// kernel defers that work (or never does it) are blocks marked; elsewhere
// they get huge pages when the kernel hands them out by itself.
bool Marking_Costs_No_Wait() {
  static const bool no_wait = [] {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/defrag");
    std::string line;
    std::getline(in, line);
    return line.find("[defer]") != std::string::npos || line.find("[never]") != std::string::npos;
  }();
  return no_wait;
}

}  // namespace

void* Big_Allocate(std::size_t bytes) {
  if (bytes < kBig_Threshold) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  const std::size_t rounded = (bytes + kHuge_Page - 1) / kHuge_Page * kHuge_Page;
  void* p = std::aligned_alloc(kHuge_Page, rounded);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (Marking_Costs_No_Wait()) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void Big_Free(void* p, std::size_t) noexcept { std::free(p); }

}  // namespace tessary
