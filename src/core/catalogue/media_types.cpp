// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/media_types.h"

#include <array>

namespace tessary::catalogue {
namespace {

// Turns numeric media codes into names and into lists of choices, all from one constant table
// whose positions are the kind numbers. Media_Kind and Media_Subtype split a code,
// Compose_Media_Code joins one, and the name and choice functions use them to index the table.
// Reordering the kinds or their subtypes therefore changes the meaning of existing codes.
struct Kind_Names {
  const char* name;
  std::vector<const char*> subtypes;
};

const std::array<Kind_Names, 5>& Kinds() {
  static const std::array<Kind_Names, 5> kinds = {{
      {"-", {}},
      {"?", {}},
      {"CD",
       {"CD-DA Audio", "CD-R", "CD-RW", "DVD", "DVD-R", "DVD-RW", "DVD+R", "DVD+RW", "CD-XA"}},
      {"Removable", {"Flash disk", "Floppy disk"}},
      {"Hard", {"Mobile disk"}},
  }};
  return kinds;
}

}  // namespace

int Media_Kind(std::int32_t code) { return code < 256 ? code : code / 256; }

int Media_Subtype(std::int32_t code) { return code < 256 ? 0 : code % 256; }

std::int32_t Compose_Media_Code(int kind, int subtype) {
  kind %= 128;
  return subtype == 0 ? kind : kind * 256 + subtype;
}

std::string Media_Type_Name(std::int32_t code) {
  const auto& kinds = Kinds();
  if (code < 256) {
    if (code >= 0 && code < static_cast<std::int32_t>(kinds.size())) return kinds[static_cast<std::size_t>(code)].name;
    return {};
  }
  const int kind = Media_Kind(code);
  const int sub = Media_Subtype(code);
  if (kind < 2 || kind > 4) return {};
  const auto& subs = kinds[static_cast<std::size_t>(kind)].subtypes;
  if (sub < 1 || sub > static_cast<int>(subs.size())) return {};
  // Subtypes count from 1 but the array from 0: code 515 splits into kind 2 and subtype 3, which
  // is entry 2, "CD-RW". Code 512 has subtype 0 and was turned away above with an empty text.
  return subs[static_cast<std::size_t>(sub - 1)];
}

std::vector<Media_Choice> Media_Choices(int kind) {
  std::vector<Media_Choice> out;
  const auto& kinds = Kinds();
  if (kind < 0 || kind >= static_cast<int>(kinds.size())) return out;
  out.push_back({kind, kinds[static_cast<std::size_t>(kind)].name});
  const auto& subs = kinds[static_cast<std::size_t>(kind)].subtypes;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    out.push_back({Compose_Media_Code(kind, static_cast<int>(i + 1)), subs[i]});
  }
  return out;
}

}  // namespace tessary::catalogue
