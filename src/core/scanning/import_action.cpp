// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/import_action.h"

#include <algorithm>

namespace tessary::scanning {

// Works out how many bytes a limit allows: 10 percent of 255 bytes gives 25, as the division
// rounds down.
std::int64_t Import_Size(const TParsed_Action_Data& action, std::int64_t size) {
  if (action.Limit_Mode == TParsed_Action_Data::kPercent) return size * action.Limit / 100;
  return std::min(size, action.Limit);
}

}  // namespace tessary::scanning
