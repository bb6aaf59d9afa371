// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which folders the options dialog accepts as the database folder: one on a
// fixed local drive that is written to, and not the bare root of the file
// system tree. A changed path takes effect at the next start.

#include <string>
#include <string_view>

#include "core/platform/folder_storage.h"

namespace tessary::settings {

enum class Database_Path_Verdict {
  Accepted,
  Not_Absolute,  // a relative path names no fixed place
  Bare_Root,     // "/" itself
  Unreadable,    // no folder on its way can be looked at
  Read_Only,     // on a file system mounted read-only
  Removable,     // on a removable medium or an optical disc
  Network,       // on a network share
};

// The check of a non-empty `path`. `read_storage` tells what holds the
// folder (the real one by default; tests pass their own).
Database_Path_Verdict Check_Database_Path(
    std::string_view path,
    const platform::Folder_Storage_Reader& read_storage = platform::Read_Folder_Storage);

}  // namespace tessary::settings
