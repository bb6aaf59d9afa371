// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The audio CD commands: the CD drive table, a drive's table of contents
// with its disc id, and the CDDB lookup of a catalogued audio CD.

#include <string>
#include <vector>

#include "cli/session.h"

namespace tessary::cli {

int Command_Cd(Session& s, const std::vector<std::string>& args);
int Command_Cddb(Session& s, const std::vector<std::string>& args);

}  // namespace tessary::cli
