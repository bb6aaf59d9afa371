// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/web_escape.h"

#include "core/base/text.h"

namespace tessary::serve {
namespace {

// Turns text of unknown bytes into forms that fit HTML, URLs, JSON in a script and a response
// header. The HTML writers all run through Append_Escaped, which copies plain ASCII itself and
// hands every other unit, decoded from UTF-8, to Append_Unit; one flag decides whether tabs and
// line breaks survive. The URL, JSON and header writers go byte by byte, and the header's encoded
// file name is built with the URL encoder. No function keeps state between calls.
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

int Hex_Value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spelled-out ranges keep the answer independent of the locale; a byte of 0x80 or more is never
// unreserved.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Writes one character of a text; `lines` keeps tabs and line breaks.
void Append_Unit(std::string& out, std::string_view text, std::size_t i, const Utf8_Unit& u,
                 bool lines) {
  const std::int32_t cp = u.code_point;
  switch (cp) {
    case -1:
      out += kReplacement;
      return;
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
    case '\'':
      out += "&#39;";
      return;
    default:
      break;
  }
  if (lines && (cp == '\t' || cp == '\n')) {
    out += static_cast<char>(cp);
    return;
  }
  if (lines && cp == '\r') {
    // CR LF is one line break; a lone CR is one too.
    if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
    // Returning even when nothing was written keeps the CR from being drawn as a control picture;
    // in CR LF the LF is the next unit and writes the break.
    return;
  }
  if (cp < 0x20) {
    // The pictures follow the order of the controls: a line feed, 0x0A, becomes U+240A.
    Append_Utf8(out, 0x2400u + static_cast<std::uint32_t>(cp));
  } else if (cp == 0x7F) {
    Append_Utf8(out, 0x2421u);
  } else if (cp >= 0x80 && cp <= 0x9F) {
    out += kReplacement;
  } else {
    out.append(text.substr(i, u.length));
  }
}

void Append_Escaped(std::string& out, std::string_view text, bool lines) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Plain ASCII that needs nothing is copied as it stands.
    if (c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const Utf8_Unit u = Decode_Utf8(text, i);
    Append_Unit(out, text, i, u, lines);
    i += u.length;
  }
}

}  // namespace

void Append_Html(std::string& out, std::string_view text) {
  Append_Escaped(out, text, false);
}

std::string Html(std::string_view text) {
  std::string out;
  Append_Escaped(out, text, false);
  return out;
}

std::string Html_Lines(std::string_view text) {
  std::string out;
  Append_Escaped(out, text, true);
  return out;
}

std::string Url_Encode(std::string_view value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    // Where char is signed, a byte such as 0xC3 would be negative and the shift below would index
    // before the digits.
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

bool Url_Decode(std::string_view value, std::string& out) {
  out.clear();
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%41" passes with 2 < 3, "%4" fails. On failure
      // `out` keeps what was decoded so far.
      if (i + 2 >= value.size()) return false;
      const int hi = Hex_Value(value[i + 1]), lo = Hex_Value(value[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits; the loop's own step passes the "%".
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

std::string Json_For_Script(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Content_Disposition(std::string_view disposition, std::string_view file_name) {
  std::string plain;
  for (const char ch : file_name) {
    const auto c = static_cast<unsigned char>(ch);
    // Works per byte, so a two-byte letter such as "é" gives "__".
    plain += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '/') ? ch : '_';
  }
  if (plain.empty()) plain = "body";
  std::string valid;
  Append_Valid_Utf8(valid, file_name);
  std::string out(disposition);
  out += "; filename=\"" + plain + "\"";
  if (!valid.empty()) out += "; filename*=UTF-8''" + Url_Encode(valid);
  return out;
}

}  // namespace tessary::serve
