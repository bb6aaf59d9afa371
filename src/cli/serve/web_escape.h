// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How catalogue texts (names, descriptions, stored texts) are written into
// the web view's pages, headers, links and JSON, whatever bytes they hold:
// markup, quotes, control characters and bytes that are not UTF-8 come out
// as text a browser shows and never acts on.

#include <string>
#include <string_view>

namespace tessary::serve {

// A text for HTML content or a quoted attribute value: & < > " ' as
// character references; bytes that are not part of valid UTF-8 as U+FFFD;
// C0 controls and DEL as their control pictures (U+2400..U+2421: a line
// break in a name shows as "␊", the name stays on one line), C1 controls as
// U+FFFD.
std::string Html(std::string_view text);
void Append_Html(std::string& out, std::string_view text);

// The same for a text of several lines shown in a <pre>: tabs and line
// breaks are kept (CR LF and a lone CR become LF).
std::string Html_Lines(std::string_view text);

// A value in a URL's query or path: every byte but ASCII letters, digits
// and "-._~" percent-encoded.
std::string Url_Encode(std::string_view value);
// The inverse for a query value ("+" is a blank); nothing when a "%" is not
// followed by two hex digits.
bool Url_Decode(std::string_view value, std::string& out);

// Makes a JSON document (as the command line's records write it) safe for
// any place a script may put it: "<", ">", "&" and the line separators
// U+2028 and U+2029, which can appear only inside its strings, as \u escapes.
std::string Json_For_Script(std::string_view json);

// A file name for Content-Disposition: filename="..." with every byte that
// is not printable ASCII (and the quote and backslash) as "_", and
// filename*=UTF-8''<percent-encoded valid UTF-8>.
std::string Content_Disposition(std::string_view disposition, std::string_view file_name);

}  // namespace tessary::serve
