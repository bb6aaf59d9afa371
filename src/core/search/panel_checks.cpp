// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/panel_checks.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/search/engine.h"

namespace tessary::search {
namespace {

bool Is_Wildcard(std::string_view token) {
  return token.find_first_of("*?") != std::string_view::npos;
}

// *.a.b: the extension shortcut with a dot in the extension.
bool Extension_Mask_With_Dots(std::string_view token) {
  if (token.size() <= 2 || token.substr(0, 2) != "*.") return false;
  const std::string_view ext = token.substr(1);
  return !Is_Wildcard(ext) && ext.find('.', 1) != std::string_view::npos;
}

// The first mask of `text` (split at `separators`) that can match no name.
std::optional<Name_Check> Dotted_Extension_Warning(std::string_view text,
                                                   std::string_view separators) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    if (Extension_Mask_With_Dots(token)) {
      return Name_Check{Name_Problem::Extension_Mask_With_Dots, false, std::string(token)};
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Name_Check> Check_Name_Text(std::string_view text, bool is_query) {
  if (is_query) {
    // The fully quoted form is one exact phrase, whatever it holds.
    if (text.size() > 2 && text.front() == '"' && text.back() == '"') return std::nullopt;
    if (std::count(text.begin(), text.end(), '"') % 2 != 0) {
      return Name_Check{Name_Problem::Unbalanced_Quote, true, std::string(text)};
    }
    // The words of a query are mask lists of their own.
    return Dotted_Extension_Warning(text, " ;+-\"");
  }
  std::optional<Name_Check> warning;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    if (!token.empty() && !Is_Wildcard(token)) {
      const bool opens = token.front() == '"';
      const bool closes = token.size() > 1 && token.back() == '"';
      if (opens != closes || (token.size() == 1 && opens)) {
        return Name_Check{Name_Problem::Unbalanced_Quote, true, std::string(token)};
      }
    }
    if (!warning) warning = Dotted_Extension_Warning(token, ";");
    start = end + 1;
  }
  return warning;
}

std::optional<std::int64_t> Parse_Size_Value(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.size() > kMax_Size_Digits) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string Damage_Text(const Damaged_Listing& d) {
  const auto slash = d.file.rfind('/');
  const std::string file = slash == std::string::npos ? d.file : d.file.substr(slash + 1);
  // The readers name the file in their errors; an error that does not gets
  // it in front.
  const std::string error = d.error.rfind(file, 0) == 0 ? d.error : file + ": " + d.error;
  return std::string(d.skipped ? "skipped" : "damaged") + " disk " + std::to_string(d.disk_id) +
         " \"" + d.disk_name + "\": " + error;
}

}  // namespace tessary::search
