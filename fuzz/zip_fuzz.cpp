// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the ZIP entry reader (central directory and local walk).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/scanning/zip_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessary::scanning::TZipFile zip;
  zip.Read(
      [&](std::uint64_t at, void* buffer, std::size_t n) -> std::size_t {
        // An offset at or past the end must return first, because size - at is unsigned and would
        // wrap. With 10 bytes, a read of 4 at 8 copies 2.
        if (at >= size) return 0;
        std::size_t take = n < size - at ? n : static_cast<std::size_t>(size - at);
        std::memcpy(buffer, data + at, take);
        return take;
      },
      size);
  for (std::size_t i = 0; i < zip.Count(); ++i) (void)zip.Entry(i).Is_Folder();
  return 0;
}
