// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads the version resource of a PE executable or library (PE32 and PE32+)
// straight from the file's bytes: DOS header, PE header, section table,
// resource directory, VS_VERSIONINFO with its StringFileInfo and VarFileInfo.

#include <string>

#include "plugin_io.h"

namespace tessary::exeinfo {

// Appends the ten "%-20s : %s\r\n" lines of the version texts to `out`.
// Returns false, appending nothing, when the file is not a PE file or has no
// readable version resource. Never reads outside the file.
bool Exe_Version_Report(const plugin::Source& source, std::string& out);

}  // namespace tessary::exeinfo
