// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/exclude_masks.h"

#include "core/base/text.h"
#include "core/settings/settings.h"

namespace tessary::scanning {

// Turns mask texts into Mask_List objects, tests entries against them, and keeps the masks in
// numbered settings items. Exclude_Mask_Problem is the shared gate: the constructor and
// Remember_Exclude_Masks both skip a mask it gives a reason for. Remembered items run from 0
// without a gap, because reading ends at the first empty one.
Exclude_Masks::Exclude_Masks(const std::vector<std::string>& masks) {
  for (const std::string& m : masks) {
    // An empty list would match every name: such a mask excludes nothing.
    if (!Exclude_Mask_Problem(m).empty()) continue;
    lists_.emplace_back(m);
  }
}

bool Exclude_Masks::Excludes(std::string_view name, std::string_view relative_path) const {
  for (const search::Mask_List& list : lists_) {
    if (list.Matches(name)) return true;
    // A path as long as the name is the name itself (an entry directly under the root), so testing
    // it again would change nothing.
    if (relative_path.size() != name.size() && list.Matches(relative_path)) return true;
  }
  return false;
}

std::string Exclude_Mask_Problem(std::string_view mask) {
  if (mask.empty()) return "an empty exclude mask would leave out everything";
  if (Trim(mask).empty()) return "a blank exclude mask is not a mask";
  return {};
}

std::vector<std::string> Remembered_Exclude_Masks(const settings::Settings& settings) {
  std::vector<std::string> masks;
  for (int i = 0; i < kMax_Remembered_Exclude_Masks; ++i) {
    std::string m = settings.Get_String(settings::Key::Exclude_Mask, i);
    if (m.empty()) break;
    masks.push_back(std::move(m));
  }
  return masks;
}

void Remember_Exclude_Masks(settings::Settings& settings, const std::vector<std::string>& masks) {
  int i = 0;
  for (const std::string& m : masks) {
    if (i == kMax_Remembered_Exclude_Masks) break;
    if (!Exclude_Mask_Problem(m).empty()) continue;
    // The index moves on only for a stored mask, so skipped ones leave no gap.
    settings.Set_String(settings::Key::Exclude_Mask, i++, m);
  }
  // Items past the new list's end are removed, so a shorter list reads back whole.
  for (; i < kMax_Remembered_Exclude_Masks; ++i) {
    if (settings.Get_String(settings::Key::Exclude_Mask, i).empty()) break;
    settings.Delete(settings::Key::Exclude_Mask, i);
  }
}

}  // namespace tessary::scanning
