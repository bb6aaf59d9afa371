#pragma once

// Byte-level helpers for the name tests of the search: the ASCII fast path
// and the decoding of upper-cased names into code points.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessary::search {

inline char Ascii_Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// True when every byte is below 0x80; eight bytes at a time.
inline bool Ascii_Only(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t acc = 0;
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    acc |= w;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    acc |= static_cast<unsigned char>(*p++);
    --n;
  }
  return (acc & 0x8080808080808080ULL) == 0;
}

// Whether `name` (ASCII, any case) contains `upper` (ASCII, upper case).
inline bool Ascii_Contains_Folded(std::string_view name, std::string_view upper) {
  const std::size_t k = upper.size();
  if (k == 0) return true;
  if (k > name.size()) return false;
  const char first = upper[0];
  const char first_lower = (first >= 'A' && first <= 'Z') ? static_cast<char>(first + 32) : first;
  const std::size_t last = name.size() - k;
  for (std::size_t i = 0; i <= last; ++i) {
    const char c = name[i];
    if (c != first && c != first_lower) continue;
    std::size_t x = 1;
    while (x < k && Ascii_Upper(name[i + x]) == upper[x]) ++x;
    if (x == k) return true;
  }
  return false;
}

// Decodes UTF-8 into code points; a byte that does not start a valid
// sequence becomes a unit of its own (0x110000 + byte), so that invalid names
// still compare byte by byte.
void Decode_Units(std::string_view s, std::u32string& out);

}  // namespace tessary::search
