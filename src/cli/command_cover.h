// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// `cover-info DISK_ID... [-o DIR]`: the description files cover designers
// read, written for scripts.

#include <string>
#include <vector>

#include "cli/session.h"

namespace tessary::cli {

int Command_Cover_Info(Session& s, const std::vector<std::string>& args);

}  // namespace tessary::cli
