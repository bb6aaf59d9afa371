// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>

namespace tessary {
namespace {

// In UTF-8 a byte below 0x80 is a whole character by itself, so the loops below can handle it
// without calling utf8proc.
inline bool Ascii_Byte(unsigned char c) { return c < 0x80; }

inline char Ascii_Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char Ascii_Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Decodes one code point at s[i]; returns its length, or -1 for an invalid byte.
inline utf8proc_ssize_t Decode(std::string_view s, std::size_t i, utf8proc_int32_t& cp) {
  return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                          static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
}

inline void Encode(std::string& out, utf8proc_int32_t cp) {
  // Four bytes hold the longest UTF-8 form; n tells how many were filled, and only those are
  // appended.
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Shared by the upper and lower case functions, with the direction fixed at compile time. It adds
// to what `out` already holds. The mapped text can differ in byte length from the source: U+0131
// takes two bytes, its upper case "I" one.
template <bool kUpper>
void Append_Mapped(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (Ascii_Byte(c)) {
      out.push_back(kUpper ? Ascii_Upper(static_cast<char>(c)) : Ascii_Lower(static_cast<char>(c)));
      ++i;
      continue;
    }
    utf8proc_int32_t cp;
    const utf8proc_ssize_t n = Decode(s, i, cp);
    if (n <= 0) {
      // Only this one byte is passed over, so a well-formed character right after it is still
      // decoded and mapped.
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    Encode(out, kUpper ? utf8proc_toupper(cp) : utf8proc_tolower(cp));
    // The step is the length read from the source, which may not be the length just written.
    i += static_cast<std::size_t>(n);
  }
}

// Next comparison unit: a code point, or a raw byte (as 0x110000 + byte) when invalid.
inline utf8proc_int32_t Next_Unit(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (Ascii_Byte(c)) {
    ++i;
    return c;
  }
  utf8proc_int32_t cp;
  const utf8proc_ssize_t n = Decode(s, i, cp);
  if (n <= 0) {
    ++i;
    // Code points end at 0x10FFFF, so these values equal none of them and sort after them all: a
    // stray 0xFF becomes 0x1100FF.
    return 0x110000 + c;
  }
  i += static_cast<std::size_t>(n);
  return cp;
}

inline utf8proc_int32_t Upper_Unit(utf8proc_int32_t u) {
  if (u < 0x80) return (u >= 'a' && u <= 'z') ? u - 32 : u;
  // Units made from invalid bytes have no case and must not reach utf8proc, which expects code
  // points.
  if (u >= 0x110000) return u;
  return utf8proc_toupper(u);
}

}  // namespace

std::string Upper_Case(std::string_view s) {
  std::string out;
  Append_Mapped<true>(out, s);
  return out;
}

std::string Lower_Case(std::string_view s) {
  std::string out;
  Append_Mapped<false>(out, s);
  return out;
}

void Append_Upper_Case(std::string& out, std::string_view s) { Append_Mapped<true>(out, s); }

void Append_Utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC splits into 0x2, 0x02 and 0x2C, which gives the bytes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x110000) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool Is_Ascii(std::string_view s) {
  for (char c : s) {
    if (!Ascii_Byte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool Is_Valid_Utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (Ascii_Byte(static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    utf8proc_int32_t cp;
    const utf8proc_ssize_t n = Decode(s, i, cp);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

Utf8_Unit Decode_Utf8(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (Ascii_Byte(c)) return {c, 1};
  utf8proc_int32_t cp;
  const utf8proc_ssize_t n = Decode(s, i, cp);
  // The length is 1 here too, so a caller that steps by `length` moves forward on bad input.
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<std::size_t>(n)};
}

// Well-formed bytes are copied in whole runs, and a run ends only at an invalid byte. For 61 FF 62
// it appends 61, then the replacement character, then 62.
void Append_Valid_Utf8(std::string& out, std::string_view s) {
  std::size_t run = 0;  // start of the well-formed bytes not yet appended
  std::size_t i = 0;
  while (i < s.size()) {
    const Utf8_Unit u = Decode_Utf8(s, i);
    if (u.code_point < 0) {
      out.append(s.substr(run, i - run));
      out.append("\xEF\xBF\xBD");
      run = i + 1;
    }
    i += u.length;
  }
  out.append(s.substr(run));
}

std::string_view Cut_Utf8(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // The text is longer than the limit here, so s[end], the first byte left out, can be read.
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the cut sequence; keep
  // the sequence only if it ends within the limit.
  std::size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) {
    --start;
  }
  const unsigned char lead = static_cast<unsigned char>(s[start]);
  // For 61 C3 A9 and a limit of 2, s[2] is a continuation byte; start steps back to the lead byte
  // C3 at 1, and only 61 is returned.
  if (start < end && lead >= 0xC0) {
    // s[start] begins a multi-byte sequence that the limit splits.
    return s.substr(0, start);
  }
  return s.substr(0, end);
}

// The texts are walked in units with an index each, because two forms of a letter may take
// different numbers of bytes.
int Compare_Text(std::string_view a, std::string_view b, bool case_insensitive) {
  // Pass 1: compare upper-case forms.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ua = Upper_Unit(Next_Unit(a, i));
    const auto ub = Upper_Unit(Next_Unit(b, j));
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  // One text ran out with no difference found, so the shorter one sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  if (case_insensitive) return 0;
  // Pass 2: equal apart from case; lower case sorts first.
  i = j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = Next_Unit(a, i);
    const auto cb = Next_Unit(b, j);
    if (ca != cb) {
      // A unit counts as lower case when the upper-case mapping changes it.
      const bool a_lower = Upper_Unit(ca) != ca;
      const bool b_lower = Upper_Unit(cb) != cb;
      if (a_lower != b_lower) return a_lower ? -1 : 1;
      // Both units have the same case status, as with "i" and U+0131, which share the upper case
      // "I"; the code point decides.
      return ca < cb ? -1 : 1;
    }
  }
  return 0;
}

bool Equals_Ignore_Case(std::string_view a, std::string_view b) {
  // Different sizes do not rule out equality outside ASCII, so those texts take the full
  // comparison.
  if (a.size() == b.size() && Is_Ascii(a) && Is_Ascii(b)) return Ascii_Equals_Ignore_Case(a, b);
  return Compare_Text(a, b, true) == 0;
}

bool Ascii_Equals_Ignore_Case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Ascii_Upper(a[i]) != Ascii_Upper(b[i])) return false;
  }
  return true;
}

// Strips spaces and all control bytes, tabs and line breaks included. The unsigned comparison
// keeps bytes of 0x80 and above. The result is a view into the caller's text.
std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace tessary
