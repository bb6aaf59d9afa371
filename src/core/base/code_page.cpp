// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/code_page.h"
#include "core/base/text.h"

namespace tessary {
namespace {

// Generated from the published code page tables.
#include "core/base/code_page_tables.inc"

}  // namespace

std::string Decode_Code_Page(std::string_view bytes, int code_page) {
  const char16_t* high = code_page == kCode_Page_Cyrillic ? kCp1251_High : kCp1252_High;
  std::string out;
  // Room for one and a half output bytes per input byte, a first guess that the string outgrows
  // when needed: ASCII takes one, Cyrillic letters take two.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // The upper-half tables start at byte 0x80, so 0xC0 reads entry 64.
      Append_Utf8(out, high[b - 0x80]);
    }
  }
  return out;
}

}  // namespace tessary
