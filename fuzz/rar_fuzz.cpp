// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the RAR block header reader (RAR 1.5-4.x and RAR 5),
// one volume. Inputs whose last byte is odd are given the password
// "password", so that encrypted headers are decrypted and walked. Beyond
// not crashing, the reader must keep its promises on any bytes:
//   - every header takes at least 7 bytes, so there are at most size / 7
//     entries;
//   - the password is asked for at most once;
//   - an entry's name fits in the input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "core/scanning/rar_reader.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace scanning = tessary::scanning;
  int asked = 0;
  const bool give_password = size > 0 && (data[size - 1] & 1) != 0;
  scanning::Rar_Password password([&]() -> std::optional<std::string> {
    ++asked;
    if (give_password) return std::string("password");
    return std::nullopt;
  });
  const scanning::Rar_Read read = [&](std::uint64_t at, void* buffer,
                                      std::size_t n) -> std::int64_t {
    if (at >= size) return 0;
    const std::size_t take = n < size - at ? n : static_cast<std::size_t>(size - at);
    std::memcpy(buffer, data + at, take);
    return static_cast<std::int64_t>(take);
  };
  const scanning::Rar_Volume_Listing listing = scanning::Read_Rar_Volume(read, size, password);
  Check(asked <= 1);
  Check(listing.entries.size() <= size / 7);
  for (const scanning::Rar_Entry& e : listing.entries) {
    // A UTF-16 name turns each of its bytes into at most 3 bytes of UTF-8.
    Check(e.path.size() <= 3 * size);
    Check(!e.is_folder || e.size == 0);
  }
  return 0;
}
