// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/name_text.h"

#include <utf8proc.h>

namespace tessary::search {

// Replaces the contents of `out`, walking `s` from front to back: ASCII bytes are copied directly
// and longer sequences go through utf8proc.
void Decode_Units(std::string_view s, std::u32string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    utf8proc_int32_t cp;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                         static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      // Lies above U+10FFFF, so it equals no real character: a stray FF gives 0x1100FF. Stepping
      // one byte lets decoding resume right after it.
      out.push_back(0x110000 + c);
      ++i;
    } else {
      out.push_back(static_cast<char32_t>(cp));
      i += static_cast<std::size_t>(n);
    }
  }
}

}  // namespace tessary::search
