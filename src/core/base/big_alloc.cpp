// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/big_alloc.h"

#include <sys/mman.h>

namespace tessary {
namespace {

constexpr std::size_t kHuge_Page = std::size_t{2} << 20;
constexpr std::size_t kBig_Threshold = std::size_t{1} << 20;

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
  madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void Big_Free(void* p, std::size_t) noexcept { std::free(p); }

}  // namespace tessary
