// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What kind of storage holds a folder (a read-only file system, a removable
// or optical medium, a network share), for the rule that keeps the catalogue
// database on a fixed local drive; and emptying a folder the program owns
// (its temporary folder).

#include <functional>
#include <optional>
#include <string>

#include "core/platform/volumes.h"

namespace tessary::platform {

struct Folder_Storage {
  // The folder looked at: `path` itself when it exists, else the nearest
  // existing folder on its way (a database folder is created at first use),
  // resolved (no links, no "." or "..").
  std::string existing_folder;
  bool path_exists = false;  // `existing_folder` is the path itself
  bool read_only = false;    // the file system is mounted read-only
  Drive_Kind kind = Drive_Kind::Fixed;
};

// Nothing when `path` is not absolute or no folder on its way can be read.
std::optional<Folder_Storage> Read_Folder_Storage(const std::string& path);

using Folder_Storage_Reader = std::function<std::optional<Folder_Storage>(const std::string&)>;

// Deletes everything inside `folder` (files, links and whole sub-folders,
// never following a link out of it); the folder itself stays. Returns the
// number of entries that could not be deleted.
int Empty_Folder(const std::string& folder);

}  // namespace tessary::platform
