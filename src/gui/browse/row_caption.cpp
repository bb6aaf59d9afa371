// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/browse/row_caption.h"

#include <vector>

namespace tessary::gui {

// Builds the text of a file-list row out of strings alone, with no shared state. Row_Caption
// chooses between the plain name and the user's format; for the format, Format_Alt_Caption splits
// the text into pieces around each placeholder and joins them at the end. Track_Number_Text is
// asked only when the format holds <tn>.
std::string Track_Number_Text(std::string_view file_name) {
  if (file_name.find("Track") != std::string_view::npos && file_name.size() >= 7) {
    // The two characters come from a fixed place, not from behind the word found: "Track1.cda"
    // yields "1.", which is no number, so the whole name is returned.
    const std::string_view two = file_name.substr(5, 2);
    std::size_t i = 0;
    // A leading sign counts as part of the number, so "+5" passes and is returned with its sign.
    if (two[0] == '+' || two[0] == '-') i = 1;
    bool digits = true;
    for (std::size_t k = i; k < two.size(); ++k) {
      if (two[k] < '0' || two[k] > '9') digits = false;
    }
    if (digits) return std::string(two);
  }
  return std::string(file_name);
}

std::string Format_Alt_Caption(std::string_view format, std::string_view alt_name,
                               std::string_view file_name, std::string_view media_info) {
  // Pieces of the result; only pieces still from the format are searched.
  struct Piece {
    std::string text;
    bool from_format;
  };
  std::vector<Piece> pieces{{std::string(format), true}};
  const bool has_track = format.find("<tn>") != std::string_view::npos;
  // The table below holds only a view of this string, so it must stay alive until the loop is
  // done.
  const std::string track = has_track ? Track_Number_Text(file_name) : std::string();
  const std::pair<std::string_view, std::string_view> placeholders[] = {
      {"<an>", alt_name}, {"<fn>", file_name}, {"<tn>", track}, {"<tlen>", media_info}};
  for (const auto& [mark, value] : placeholders) {
    if (mark == "<tn>" && !has_track) continue;
    if (mark == "<tlen>" && !has_track) continue;
    std::vector<Piece> next;
    for (Piece& p : pieces) {
      if (!p.from_format) {
        next.push_back(std::move(p));
        continue;
      }
      std::size_t start = 0;
      for (std::size_t at = p.text.find(mark); at != std::string::npos; at = p.text.find(mark, start)) {
        next.push_back({p.text.substr(start, at - start), true});
        next.push_back({std::string(value), false});
        start = at + mark.size();
      }
      // The rest goes in even when empty. With "<an> (<fn>)", "Song" and "a.mp3", the first pass
      // leaves "", "Song", " (<fn>)", and the second turns the last into " (", "a.mp3", ")".
      next.push_back({p.text.substr(start), true});
    }
    pieces = std::move(next);
  }
  std::string out;
  for (const Piece& p : pieces) out += p.text;
  return out;
}

std::string Row_Caption(std::string_view file_name, std::string_view alt_name,
                        std::string_view media_info, bool display_alt_names,
                        std::string_view format) {
  if (!display_alt_names || alt_name.empty()) return std::string(file_name);
  return Format_Alt_Caption(format, alt_name, file_name, media_info);
}

}  // namespace tessary::gui
