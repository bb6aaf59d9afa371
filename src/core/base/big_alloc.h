// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An allocator for the large arrays of tables (a column of a million rows).
// Large blocks are aligned to 2 MiB and, where the kernel will not stall to
// find one, marked for transparent huge pages: a first touch of fresh memory
// then costs one fault per 2 MiB instead of one per 4 KiB, which on virtual
// machines is most of the time spent loading a big listing. Small blocks
// come from the ordinary heap.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace tessary {

void* Big_Allocate(std::size_t bytes);
void Big_Free(void* p, std::size_t bytes) noexcept;

template <typename T>
struct Big_Allocator {
  using value_type = T;
  Big_Allocator() noexcept = default;
  template <typename U>
  Big_Allocator(const Big_Allocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(Big_Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { Big_Free(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const Big_Allocator<U>&) const noexcept { return true; }
};

template <typename T>
using Big_Vector = std::vector<T, Big_Allocator<T>>;
using Big_String = std::basic_string<char, std::char_traits<char>, Big_Allocator<char>>;

}  // namespace tessary
