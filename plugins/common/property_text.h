// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Property bodies of the media converters: lines of a name padded to a fixed
// width, " : ", the value and CR LF, the form the program's Find_Property
// reads. Values come from tags that anybody can write, so they are made safe
// for that form here: line breaks, tabs and other control characters and
// bytes that are not UTF-8 are written as escapes ("\n", "\r", "\t",
// "\xHH"), so one value stays on one line; a value is cut at kMax_Value
// bytes and a whole body at the scheme's limit, both on a character
// boundary. Header-only: the plug-ins link nothing of the core, and the core
// uses the same escaping to show texts that older converters stored raw.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tessary::plugin {

// The longest value kept of one property (a hostile tag may be megabytes).
inline constexpr std::size_t kMax_Value = 2048;
// The name column's width in the new converters' bodies.
inline constexpr int kProperty_Width = 13;

// Length of the UTF-8 sequence that starts at text[i], or 0 when the bytes
// there are no well-formed sequence (overlong forms, surrogates and code
// points above U+10FFFF count as malformed).
inline std::size_t Utf8_Sequence(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return n;
}

// The text with control characters and malformed UTF-8 escaped (see above).
// DEL and the C1 controls (U+0080..U+009F) are escaped too: they move or
// clear what a terminal shows.
inline std::string Escape_Text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char hex[8];
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (c == '\r') {
      out += "\\r";
      ++i;
    } else if (c == '\t') {
      out += "\\t";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      std::size_t n = Utf8_Sequence(text, i);
      if (n == 0) {
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
        ++i;
      } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
        std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
        out += hex;
        i += 2;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
    }
  }
  return out;
}

// The longest start of well-formed UTF-8 text `text` (as Escape_Text makes
// it) that has at most `limit` bytes: never half a character, never half an
// escape.
inline std::size_t Utf8_Cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // An escape is a backslash and 1 to 5 ASCII characters: do not end inside.
  for (std::size_t back = 1; back <= 5 && back <= cut; ++back) {
    const std::size_t start = cut - back;
    if (text[start] != '\\') continue;
    const char kind = start + 1 < text.size() ? text[start + 1] : 0;
    const std::size_t length = kind == 'x' ? 4 : kind == 'u' ? 6 : 2;
    if (start + length > cut) cut = start;
    break;
  }
  return cut;
}

// Trims blanks at both ends.
inline std::string_view Trim_Blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Appends "name : value\r\n" with the value made safe and cut; an empty
// value writes nothing.
inline void Append_Property(std::string& out, std::string_view name, std::string_view value,
                            int width = kProperty_Width) {
  std::string safe = Escape_Text(Trim_Blanks(value));
  safe.resize(Utf8_Cut(safe, kMax_Value));
  std::string_view shown = Trim_Blanks(safe);
  if (shown.empty()) return;
  out.append(name);
  for (int pad = static_cast<int>(name.size()); pad < width; ++pad) out.push_back(' ');
  out += " : ";
  out.append(shown);
  out += "\r\n";
}

// Cuts a whole body to the scheme's limit (0: none) after its last whole
// line that fits; a first line longer than the limit is cut on a character
// boundary.
inline void Cut_Body(std::string& body, std::uint32_t limit) {
  if (limit == 0 || body.size() <= limit) return;
  std::size_t end = body.rfind('\n', limit - 1);
  if (end != std::string::npos) {
    body.resize(end + 1);
  } else {
    body.resize(Utf8_Cut(body, limit));
  }
}

// "h:nn:ss (N seconds)", as the tagprobe converter writes a duration.
inline std::string Duration_Text(std::uint64_t seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu (%llu seconds)",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60),
                static_cast<unsigned long long>(seconds));
  return text;
}

// The upper-cased extension in the host's type buffer.
inline std::string Upper_Extension(const char* file_type, std::size_t buffer) {
  std::string type;
  for (std::size_t i = 0; i < buffer && file_type != nullptr && file_type[i] != 0; ++i) {
    char c = file_type[i];
    type.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  return type;
}

}  // namespace tessary::plugin

namespace tessary::plugin {

// A converter whose body is a picture (a film's frame) keeps its property
// lines in a JPEG comment segment that starts with this marker; the program
// reads them from there as it reads a text body's.
inline constexpr std::string_view kPicture_Properties_Marker = "TSY-PROPERTIES\r\n";
// The most property text one comment segment holds (its length is 16 bits
// and counts itself).
inline constexpr std::size_t kMax_Picture_Properties = 65533 - kPicture_Properties_Marker.size();

// The JPEG `jpeg` with a comment segment holding `properties` put right after
// its start marker; empty when `jpeg` does not start with one.
inline std::string Jpeg_With_Properties(std::string_view jpeg, std::string properties) {
  if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
      static_cast<unsigned char>(jpeg[1]) != 0xD8)
    return {};
  Cut_Body(properties, static_cast<std::uint32_t>(kMax_Picture_Properties));
  const std::size_t length = 2 + kPicture_Properties_Marker.size() + properties.size();
  std::string out;
  out.reserve(jpeg.size() + length + 2);
  out.append(jpeg.substr(0, 2));
  out.push_back(static_cast<char>(0xFF));
  out.push_back(static_cast<char>(0xFE));
  out.push_back(static_cast<char>(length >> 8));
  out.push_back(static_cast<char>(length & 0xFF));
  out.append(kPicture_Properties_Marker);
  out.append(properties);
  out.append(jpeg.substr(2));
  return out;
}

// The property text a JPEG made by Jpeg_With_Properties carries; nothing
// when its segments before the picture data hold none.
inline bool Jpeg_Properties(std::string_view jpeg, std::string& properties) {
  if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
      static_cast<unsigned char>(jpeg[1]) != 0xD8)
    return false;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const unsigned char kind = static_cast<unsigned char>(jpeg[at + 1]);
    const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                               static_cast<unsigned char>(jpeg[at + 3]);
    if (kind == 0xDA || kind == 0xD9 || length < 2 || at + 2 + length > jpeg.size()) break;
    std::string_view data = jpeg.substr(at + 4, length - 2);
    if (kind == 0xFE && data.substr(0, kPicture_Properties_Marker.size()) ==
                            kPicture_Properties_Marker) {
      properties.assign(data.substr(kPicture_Properties_Marker.size()));
      return true;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace tessary::plugin
