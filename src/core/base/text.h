// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Text helpers shared by every subsystem. Texts are UTF-8 byte strings; bytes
// that are not valid UTF-8 are kept as they are and compared byte-wise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessary {

// Unicode simple upper-case mapping, with an ASCII fast path. Invalid UTF-8
// bytes are copied unchanged.
std::string Upper_Case(std::string_view s);
std::string Lower_Case(std::string_view s);
void Append_Upper_Case(std::string& out, std::string_view s);

// Appends one code point as UTF-8; values above U+10FFFF append nothing.
void Append_Utf8(std::string& out, std::uint32_t code_point);

bool Is_Ascii(std::string_view s);
bool Is_Valid_Utf8(std::string_view s);

// One character of a UTF-8 text, as utf8proc decodes it: its code point and
// its length in bytes. A byte that does not start a well-formed sequence (a
// stray continuation byte, a cut sequence, an overlong form, a surrogate, a
// value above U+10FFFF) is one unit of one byte with code point -1, so a
// text always decodes to the same units, whatever it holds.
struct Utf8_Unit {
  std::int32_t code_point;
  std::size_t length;
};
// The unit that starts at s[i] (i < s.size()).
Utf8_Unit Decode_Utf8(std::string_view s, std::size_t i);
// Appends the text with every byte that is not part of a well-formed
// sequence written as U+FFFD.
void Append_Valid_Utf8(std::string& out, std::string_view s);

// The longest prefix of at most `max_bytes` bytes that does not end inside a
// UTF-8 sequence.
std::string_view Cut_Utf8(std::string_view s, std::size_t max_bytes);

// The ordering used for sorted tables and lists: letters compare by their
// upper-case form first; when `case_insensitive` is false, a tie is broken
// with lower case before upper case ("a" < "A" < "b"), then byte-wise.
// Returns <0, 0 or >0.
int Compare_Text(std::string_view a, std::string_view b, bool case_insensitive);

bool Equals_Ignore_Case(std::string_view a, std::string_view b);

// ASCII-only case-insensitive equality, for names of columns, keys and sections.
bool Ascii_Equals_Ignore_Case(std::string_view a, std::string_view b);

std::string_view Trim(std::string_view s);

}  // namespace tessary
