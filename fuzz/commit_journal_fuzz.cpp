// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the commit journal decoder. A journal ends with the
// CRC-32 of everything before it, which random bytes almost never match, so
// each input is decoded twice: as it is, and with its last four bytes
// replaced by the right checksum, which lets mutations reach the entries.
// Whatever decodes must hold only plain file names and known kinds, carry a
// reason when refused, and encode back to exactly the bytes it came from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/coding.h"
#include "core/catalogue/commit_journal.h"
#include "core/platform/file_crc32.h"

namespace journal = tessary::catalogue::journal;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Decode_And_Check(std::string_view bytes) {
  std::vector<journal::Entry> entries;
  std::string error;
  if (!journal::Decode(bytes, entries, error)) {
    Check(!error.empty());
    return;
  }
  for (const journal::Entry& e : entries) {
    Check(e.kind == journal::Entry::Kind::Replace || e.kind == journal::Entry::Kind::Delete);
    Check(journal::Is_Plain_Name(e.name));
  }
  Check(journal::Encode(entries) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Decode_And_Check(bytes);
  if (size >= 4) {
    std::string sealed(bytes.substr(0, size - 4));
    tessary::Put_U32(sealed, tessary::platform::Crc32(sealed));
    Decode_And_Check(sealed);
  }
  return 0;
}
