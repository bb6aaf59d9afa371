// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Entries a scan leaves out: masks with the search's rules ("*.tmp",
// "Thumbs.db" as a fragment, "\"cache\"" as an exact name, "a;b" as a list),
// each tested against an entry's name and against its path relative to the
// scanned root ("photos/raw/x.nef", "/" between names, no leading "/"). An
// excluded folder is not entered and an excluded file is not read; neither
// is counted in any total.

#include <string>
#include <string_view>
#include <vector>

#include "core/search/mask.h"

namespace tessary::settings {
class Settings;
}

namespace tessary::scanning {

class Exclude_Masks {
 public:
  Exclude_Masks() = default;
  explicit Exclude_Masks(const std::vector<std::string>& masks);

  bool Empty() const { return lists_.empty(); }
  // Whether the entry `name`, at `relative_path` below the root, is left out.
  bool Excludes(std::string_view name, std::string_view relative_path) const;

 private:
  std::vector<search::Mask_List> lists_;
};

// A mask that cannot be used: empty, or blank (it would match every name).
// Returns the reason, or an empty text when the mask is usable.
std::string Exclude_Mask_Problem(std::string_view mask);

// The exclude masks remembered with the other adding options, in order.
std::vector<std::string> Remembered_Exclude_Masks(const settings::Settings& settings);
// Stores `masks` as the remembered list (an empty list clears it).
void Remember_Exclude_Masks(settings::Settings& settings, const std::vector<std::string>& masks);

// At most this many masks are remembered.
inline constexpr int kMax_Remembered_Exclude_Masks = 100;

}  // namespace tessary::scanning
