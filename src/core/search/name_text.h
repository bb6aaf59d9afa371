// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Byte-level helpers for the name tests of the search: the ASCII fast path
// and the decoding of upper-cased names into code points.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessary::search {

inline char Ascii_Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// True when every byte is below 0x80; eight bytes at a time.
inline bool Ascii_Only(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n < 8) {
    unsigned acc = 0;
    for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
    return acc < 0x80;
  }
  std::uint64_t acc = 0;
  std::uint64_t w;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  std::memcpy(&w, p + n - 8, 8);  // the tail, overlapping the last full word
  acc |= w;
  return (acc & 0x8080808080808080ULL) == 0;
}

// Whether `name` contains `upper` (ASCII, upper case) when the name's ASCII
// letters are folded to upper case; bytes of 0x80 and above match nothing.
// Candidate positions for the first character are found eight bytes at a
// time: OR-ing 0x20 into a byte folds both cases of a letter into one value.
inline bool Ascii_Contains_Folded(std::string_view name, std::string_view upper) {
  const std::size_t k = upper.size();
  if (k == 0) return true;
  if (k > name.size()) return false;
  const unsigned char first = static_cast<unsigned char>(upper[0]);
  const bool letter = first >= 'A' && first <= 'Z';
  const std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t fold = letter ? 0x20 * kOnes : 0;
  const std::uint64_t pattern = (letter ? (first | 0x20) : first) * kOnes;
  const std::size_t last = name.size() - k;  // last possible start
  const char* p = name.data();
  auto verify = [&](std::size_t i) {
    for (std::size_t x = 1; x < k; ++x) {
      if (Ascii_Upper(p[i + x]) != upper[x]) return false;
    }
    return true;
  };
  const std::size_t n = name.size();
  const unsigned char folded_first = letter ? (first | 0x20) : first;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixteen candidate positions per step; the same folding as below.
    const __m128i fold16 = _mm_set1_epi8(static_cast<char>(letter ? 0x20 : 0));
    const __m128i pattern16 = _mm_set1_epi8(static_cast<char>(folded_first));
    while (i <= last) {
      const std::size_t base = i + 16 <= n ? i : n - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base));
      unsigned hits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(v, fold16), pattern16)));
      hits &= ~0u << (i - base);
      while (hits != 0) {
        const std::size_t at = base + static_cast<std::size_t>(__builtin_ctz(hits));
        if (at > last) return false;
        if (verify(at)) return true;
        hits &= hits - 1;
      }
      i = base + 16;
    }
    return false;
  }
#endif
  while (i <= last) {
    if (n < 8) {
      for (; i <= last; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if ((letter ? (c | 0x20) : c) == folded_first && verify(i)) return true;
      }
      return false;
    }
    // The next eight bytes, or the last eight of the name (overlapping
    // positions already seen, which are masked off).
    const std::size_t base = i + 8 <= n ? i : n - 8;
    std::uint64_t w;
    std::memcpy(&w, p + base, 8);
    const std::uint64_t x = (w | fold) ^ pattern;
    // Marks the zero bytes of x: every one of them, plus possibly some false
    // marks above a true one, which the check below rejects.
    std::uint64_t hits = (x - kOnes) & ~x & kHighs;
    hits &= ~std::uint64_t{0} << ((i - base) * 8);
    while (hits != 0) {
      const std::size_t at = base + (static_cast<std::size_t>(__builtin_ctzll(hits)) >> 3);
      if (at > last) return false;
      const unsigned char c = static_cast<unsigned char>(p[at]);
      if ((letter ? (c | 0x20) : c) == folded_first && verify(at)) return true;
      hits &= hits - 1;
    }
    i = base + 8;
  }
  return false;
}

// Upper-casing keeps every non-ASCII character outside ASCII except two:
// dotless i (U+0131, C4 B1) becomes "I" and long s (U+017F, C5 BF) becomes
// "S". A name without them can be tested against ASCII patterns byte by byte.
inline bool Has_Ascii_Upper_Special(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xC4 && d == 0xB1) || (c == 0xC5 && d == 0xBF)) return true;
  }
  return false;
}

// Whether the name holds dotless i or long s; sixteen bytes at a time look
// for their lead bytes C4 and C5 first.
inline bool Has_Upper_Special_Fast(std::string_view s) {
#if defined(__SSE2__)
  const std::size_t n = s.size();
  if (n >= 16) {
    const __m128i mask = _mm_set1_epi8(static_cast<char>(0xFE));
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC4));
    unsigned any = 0;
    for (std::size_t i = 0; i < n; i += 16) {
      const std::size_t base = i + 16 <= n ? i : n - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + base));
      any |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, mask), lead)));
    }
    if (any == 0) return false;
  }
#endif
  return Has_Ascii_Upper_Special(s);
}

enum class Name_Kind { Ascii, Other, Upper_Special };

// One pass over a name: pure ASCII, other characters, or one of the two
// characters that upper-case into ASCII. Eight bytes at a time; a word with
// a lead byte C4 or C5 (bits 1100010x) is looked at byte by byte.
inline Name_Kind Classify_Name(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n < 8) {
    if (Ascii_Only(s)) return Name_Kind::Ascii;
    return Has_Ascii_Upper_Special(s) ? Name_Kind::Upper_Special : Name_Kind::Other;
  }
  const std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t kHighs = 0x8080808080808080ULL;
  bool ascii = true;
  for (std::size_t i = 0; i < n; i += 8) {
    const std::size_t base = i + 8 <= n ? i : n - 8;
    std::uint64_t w;
    std::memcpy(&w, p + base, 8);
    if ((w & kHighs) == 0) continue;
    ascii = false;
    const std::uint64_t x = (w & (0xFE * kOnes)) ^ (0xC4 * kOnes);
    if (((x - kOnes) & ~x & kHighs) != 0) {
      // A possible lead byte: check this stretch and the byte after it.
      const std::size_t end = std::min(n, base + 9);
      if (Has_Ascii_Upper_Special(s.substr(base, end - base))) return Name_Kind::Upper_Special;
    }
  }
  return ascii ? Name_Kind::Ascii : Name_Kind::Other;
}

// Whether `upper` (ASCII, upper case, not empty) occurs anywhere in `bytes`
// with ASCII letters folded: a quick test of a whole table file before its
// rows are looked at. Candidates must agree on the first and the last
// character, sixteen positions at a time.
inline bool Ascii_Occurs_Folded(std::string_view bytes, std::string_view upper) {
  const std::size_t k = upper.size();
  const std::size_t n = bytes.size();
  if (k == 0) return true;
  if (k > n) return false;
  const char* p = bytes.data();
  auto fold_of = [](unsigned char c) -> unsigned char {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
  };
  auto is_letter = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
  const unsigned char first = static_cast<unsigned char>(upper[0]);
  const unsigned char last = static_cast<unsigned char>(upper[k - 1]);
  auto verify = [&](std::size_t at) {
    for (std::size_t x = 0; x < k; ++x) {
      if (Ascii_Upper(p[at + x]) != upper[x]) return false;
    }
    return true;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i fold_first = _mm_set1_epi8(static_cast<char>(is_letter(first) ? 0x20 : 0));
  const __m128i fold_last = _mm_set1_epi8(static_cast<char>(is_letter(last) ? 0x20 : 0));
  const __m128i want_first = _mm_set1_epi8(static_cast<char>(fold_of(first)));
  const __m128i want_last = _mm_set1_epi8(static_cast<char>(fold_of(last)));
  for (; i + k - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k - 1));
    const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold_first), want_first),
                                     _mm_cmpeq_epi8(_mm_or_si128(b, fold_last), want_last));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(eq));
    while (hits != 0) {
      if (verify(i + static_cast<std::size_t>(__builtin_ctz(hits)))) return true;
      hits &= hits - 1;
    }
  }
#endif
  for (; i + k <= n; ++i) {
    if (fold_of(static_cast<unsigned char>(p[i])) == fold_of(first) && verify(i)) return true;
  }
  return false;
}

// Decodes UTF-8 into code points; a byte that does not start a valid
// sequence becomes a unit of its own (0x110000 + byte), so that invalid names
// still compare byte by byte.
void Decode_Units(std::string_view s, std::u32string& out);

}  // namespace tessary::search
