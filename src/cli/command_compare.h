// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What verify and add --update print of a change report.

#include "core/compare/change_report.h"

namespace tessary::cli {

// One line per entry that is not unchanged:
// change  kind  path  size  found_size  date  found_date  crc32  found_crc32
// (the catalogued side first; a side the entry lacks is empty).
void Print_Changes(const compare::Change_Report& report, bool json);

}  // namespace tessary::cli
