// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Decoding of texts written in the single-byte Windows code pages that old
// files (language files, archives, tags) may still carry. The program's own
// texts are UTF-8.

#include <string>
#include <string_view>

namespace tessary {

// Code page numbers understood by Decode_Code_Page.
inline constexpr int kCode_Page_Cyrillic = 1251;  // Windows-1251
inline constexpr int kCode_Page_Western = 1252;   // Windows-1252

// The UTF-8 text of `bytes` read in the given code page (1251 or 1252; any
// other number is taken as 1252). Bytes the code page leaves undefined become
// the C1 control character of the same number, as the platform's converter
// does, so nothing is dropped.
std::string Decode_Code_Page(std::string_view bytes, int code_page);

}  // namespace tessary
