// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/properties.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../../plugins/common/property_text.h"
#include "core/base/text.h"
#include "core/catalogue/body_store.h"

namespace tessary::columns {

std::optional<std::string> Property_Text_Of(std::string_view bytes, std::string_view extension) {
  if (extension.empty() || extension == "txt") return std::string(bytes);
  if (extension == "jpg") {
    std::string text;
    if (plugin::Jpeg_Properties(bytes, text)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> Read_Property_Text(const catalogue::Body_Store& store,
                                              std::int32_t body, std::size_t max_text_bytes) {
  auto header = store.Header(body);
  if (!header) return std::nullopt;
  if (catalogue::Body_Store::Is_Text(*header)) {
    std::string text;
    if (!store.Read_Body_Prefix(body, max_text_bytes, text)) return std::nullopt;
    return text;
  }
  if (header->extension != "jpg") return std::nullopt;
  // The converters put the property segment first, right after the start
  // marker: its head tells how much of the picture to read, so a search over
  // many pictures reads a few hundred bytes of each instead of the whole.
  std::string bytes;
  constexpr std::size_t kHead = 1024;
  if (!store.Read_Body_Prefix(body, kHead, bytes)) return std::nullopt;
  if (bytes.size() == kHead && static_cast<unsigned char>(bytes[2]) == 0xFF &&
      static_cast<unsigned char>(bytes[3]) == 0xFE) {
    const std::size_t needed =
        4 + (static_cast<std::size_t>(static_cast<unsigned char>(bytes[4])) << 8 |
             static_cast<unsigned char>(bytes[5]));
    if (needed > bytes.size() && !store.Read_Body_Prefix(body, needed, bytes)) return std::nullopt;
  }
  std::string text;
  if (plugin::Jpeg_Properties(bytes, text)) return text;
  // Properties further in (or none): the whole picture.
  if (bytes.size() == kHead && !store.Read_Body(body, bytes)) return std::nullopt;
  return Property_Text_Of(bytes, "jpg");
}

std::vector<Property> Parse_Properties(std::string_view text) {
  std::vector<Property> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) {
      if (!out.empty()) break;
      continue;
    }
    std::size_t colon = line.find(" : ");
    if (colon == std::string_view::npos) continue;
    std::string_view name = Trim(line.substr(0, colon));
    if (name.empty()) continue;
    out.push_back({std::string(name), std::string(Trim(line.substr(colon + 3)))});
  }
  return out;
}

std::string_view Text_After_Properties(std::string_view text) {
  // The same walk as Parse_Properties: the properties end at the first
  // empty line after one of them.
  bool found = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) {
      if (found) break;
      continue;
    }
    const std::size_t colon = line.find(" : ");
    if (colon != std::string_view::npos && !Trim(line.substr(0, colon)).empty()) found = true;
  }
  if (!found || Trim(text).empty()) return {};
  return text;
}

std::vector<Property> Main_Properties(std::string_view text, std::size_t max) {
  static constexpr std::string_view kMain[] = {"Date taken", "Camera",     "Dimensions",  "Artist",
                                               "Title",      "Album",      "Duration",    "Resolution",
                                               "Video codec", "Pages",     "Author"};
  const std::vector<Property> all = Parse_Properties(text);
  std::vector<Property> out;
  for (std::string_view name : kMain) {
    if (out.size() >= max) break;
    for (const Property& p : all) {
      if (p.name != name || p.value.empty()) continue;
      out.push_back(p);
      break;
    }
  }
  return out;
}

std::string Shown_Value(std::string_view value) {
  // Texts the new converters stored are escaped already; escaping again
  // leaves them alone but for their backslashes, which stay as they are.
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    std::size_t next = i;
    while (next < value.size() && value[next] != '\\') ++next;
    out += plugin::Escape_Text(value.substr(i, next - i));
    if (next < value.size()) out += '\\';
    i = next + 1;
  }
  return out;
}

namespace {

// Reads a decimal number at the start of `s` (after blanks); advances `s`.
std::optional<double> Leading_Number(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  std::size_t n = 0;
  if (n < s.size() && (s[n] == '-' || s[n] == '+')) ++n;
  bool digits = false;
  while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n, digits = true;
  if (n < s.size() && s[n] == '.') {
    ++n;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n, digits = true;
  }
  if (!digits) return std::nullopt;
  double v = std::strtod(std::string(s.substr(0, n)).c_str(), nullptr);
  s.remove_prefix(n);
  return v;
}

}  // namespace

std::optional<double> Property_Number(std::string_view value) {
  value = Trim(value);
  // A duration: the whole seconds in brackets, or h:mm:ss alone.
  if (std::size_t open = value.find(" ("); open != std::string_view::npos &&
                                           value.find(" seconds)", open) != std::string_view::npos) {
    std::string_view inside = value.substr(open + 2);
    return Leading_Number(inside);
  }
  if (value.substr(0, 2) == "f/") value.remove_prefix(2);
  std::string_view rest = value;
  std::optional<double> first = Leading_Number(rest);
  if (!first) return std::nullopt;
  if (!rest.empty() && rest.front() == ':') {
    double total = *first;
    while (!rest.empty() && rest.front() == ':') {
      rest.remove_prefix(1);
      auto part = Leading_Number(rest);
      if (!part) return std::nullopt;
      total = total * 60 + *part;
    }
    return total;
  }
  if (rest.substr(0, 3) == " x ") {
    rest.remove_prefix(3);
    if (auto second = Leading_Number(rest)) return *first * *second;
  }
  // "1/250 s" is an exposure time; "5/12" a track or disc of a set.
  if (!rest.empty() && rest.front() == '/') {
    std::string_view after = rest.substr(1);
    auto below = Leading_Number(after);
    if (below && *below != 0 && after.substr(0, 2) == " s") return *first / *below;
  }
  return first;
}

std::optional<std::int64_t> Property_Date(std::string_view value) {
  value = Trim(value);
  int parts[6] = {0, 1, 1, 0, 0, 0};
  std::size_t at = 0;
  static constexpr int kWidth[6] = {4, 2, 2, 2, 2, 2};
  static constexpr char kSeparators[6][3] = {"", "-:", "-:", " T", ":", ":"};
  int found = 0;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (at >= value.size()) break;
      if (std::string_view(kSeparators[i]).find(value[at]) == std::string_view::npos) {
        if (found < 1) return std::nullopt;
        break;
      }
      ++at;
    }
    if (at + kWidth[i] > value.size()) return std::nullopt;
    int v = 0;
    auto [p, ec] = std::from_chars(value.data() + at, value.data() + at + kWidth[i], v);
    if (ec != std::errc() || p != value.data() + at + kWidth[i]) return std::nullopt;
    parts[i] = v;
    at += kWidth[i];
    ++found;
  }
  if (found == 0 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 ||
      parts[3] > 23 || parts[4] > 59 || parts[5] > 60)
    return std::nullopt;
  std::int64_t n = 0;
  for (int i = 0; i < 6; ++i) n = n * (i == 0 ? 1 : 100) + parts[i];
  return n;
}

std::string Property_Sort_Text(std::string_view value, bool numbers) {
  char key[24];
  if (!numbers) {
    auto d = Property_Date(value);
    if (!d) return {};
    std::snprintf(key, sizeof key, "1%014lld", static_cast<long long>(*d));
    return key;
  }
  auto n = Property_Number(value);
  if (!n) return {};
  // The bits of a double, flipped so that their unsigned order is the
  // numbers' order.
  std::uint64_t bits;
  std::memcpy(&bits, &*n, sizeof bits);
  bits = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
  std::snprintf(key, sizeof key, "1%016llX", static_cast<unsigned long long>(bits));
  return key;
}

std::string Find_Property(std::string_view body, std::string_view name) {
  if (name.empty()) return {};
  std::string key(name);
  key += ' ';
  auto value_of = [](std::string_view rest) {
    std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) line = line.substr(colon + 1);
    return std::string(Trim(line));
  };
  // First a line of this property: the name at the start of a line, then
  // blanks up to the ":" (or no ":" at all). A longer name that begins
  // with this one ("Album artist" for "Album"), and the name inside another
  // property's value, are not it.
  for (std::size_t at = 0; at < body.size();) {
    if (body.compare(at, key.size(), key) == 0) {
      std::string_view rest = body.substr(at + key.size());
      std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos ||
          line.substr(0, colon).find_first_not_of(' ') == std::string_view::npos)
        return value_of(rest);
    }
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // Otherwise the name followed by a blank anywhere else in a line.
  for (std::size_t at = body.find(key); at != std::string_view::npos; at = body.find(key, at + 1)) {
    if (at == 0 || body[at - 1] == '\n') continue;
    return value_of(body.substr(at + key.size()));
  }
  return {};
}

}  // namespace tessary::columns
