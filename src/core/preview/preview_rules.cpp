// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/preview/preview_rules.h"

#include <cmath>

#include "core/base/text.h"
#include "core/search/mask.h"

namespace tessary::preview {
namespace {

// The "Pictures" row of the file-type categories.
constexpr int kPictures_Category = 1;
static_assert(search::kFile_Categories[kPictures_Category].name == "Pictures");

// The text split into lines; "\r\n" ends a line like "\n", and a last empty
// line (after a final line break) is not a line.
std::vector<std::string_view> Lines_Of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

// Byte offsets of each code point of a UTF-8 line, plus its end. Bytes that
// are not valid UTF-8 count as one character each.
std::vector<std::size_t> Character_Offsets(std::string_view s) {
  std::vector<std::size_t> offsets;
  std::size_t i = 0;
  while (i < s.size()) {
    offsets.push_back(i);
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 1;
    if (i + n > s.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    }
    i += n;
  }
  offsets.push_back(s.size());
  return offsets;
}

// `count` characters from the 1-based character position `from`; a start
// before the first character counts from the first, a start after the last
// or a count below one gives nothing.
std::string Slice(std::string_view s, long from, long count) {
  if (from < 1) from = 1;
  if (count <= 0) return {};
  const std::vector<std::size_t> offsets = Character_Offsets(s);
  const long characters = static_cast<long>(offsets.size()) - 1;
  if (from > characters) return {};
  const long last = std::min(characters, from - 1 + count);
  const std::size_t begin = offsets[static_cast<std::size_t>(from - 1)];
  const std::size_t end = offsets[static_cast<std::size_t>(last)];
  return std::string(s.substr(begin, end - begin));
}

// The 1-based character position of `word` in `line`; 0 when absent.
long Position_Of(std::string_view line, std::string_view word) {
  const std::size_t at = line.find(word);
  if (at == std::string_view::npos) return 0;
  const std::vector<std::size_t> offsets = Character_Offsets(line.substr(0, at));
  return static_cast<long>(offsets.size());  // characters before + 1
}

Archive_Row Split_Row(std::string_view line) {
  std::vector<std::string> fields;
  if (!line.empty() && line.front() == '|') line.remove_prefix(1);
  if (!line.empty() && line.back() == '|') line.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    fields.emplace_back(
        line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  Archive_Row row;
  for (std::size_t c = 0; c < row.size(); ++c)
    row[c] = c < fields.size() ? fields[c] : fields.back();
  return row;
}

}  // namespace

Archive_Listing Parse_Archive_Listing(std::string_view body) {
  Archive_Listing out;
  const std::vector<std::string_view> lines = Lines_Of(body);
  if (lines.empty()) return out;
  const std::string_view header = lines.front();
  out.is_listing = header.find("Date") != std::string_view::npos &&
                   header.find("Time") != std::string_view::npos;
  if (header.find('|') != std::string_view::npos) {
    for (std::string_view line : lines) out.rows.push_back(Split_Row(line));
    return out;
  }
  const long d = Position_Of(header, "Date");
  const long t = Position_Of(header, "Time");
  // "Uncompressed size" holds "compressed size" in lower case only, so the
  // capitalised title is found on its own.
  const long c = Position_Of(header, "Compressed size");
  const long u = Position_Of(header, "Uncompressed size");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // A column whose title the header lacks stays empty.
    auto column = [line](long word, long from, long count) {
      return word > 0 ? Slice(line, from, count) : std::string();
    };
    out.rows.push_back({column(d, 1, d - 8), column(d, d - 4, 8), column(t, t - 4, 8),
                        column(c, c, static_cast<long>(kArchive_Titles[3].size())),
                        column(u, u, static_cast<long>(kArchive_Titles[4].size()))});
  }
  return out;
}

double Zoom_Factor(int position, int middle) {
  return std::pow(2.0, static_cast<double>(position - middle) / 5.0);
}

Pixel_Size Zoomed_Size(int width, int height, double factor) {
  return {static_cast<int>(std::lround(width * factor)),
          static_cast<int>(std::lround(height * factor))};
}

Body_View View_Of(std::string_view written_name, std::string_view catalogued_name) {
  if (search::File_Category_Of(written_name) == kPictures_Category) return Body_View::Picture;
  const std::string lower = Lower_Case(catalogued_name);
  auto ends_with = [&lower](std::string_view tail) {
    return lower.size() >= tail.size() &&
           lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends_with(".zip") || ends_with(".rar")) return Body_View::Archive;
  return Body_View::Text;
}

}  // namespace tessary::preview
