// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/database_path_rule.h"

#include <filesystem>

namespace tessary::settings {

using platform::Drive_Kind;

// Judges the path by its text first, then by what read_storage reports, and the first check that
// fails gives the verdict. The root is looked for in both halves: "/a/.." normalizes to "/"
// without a look at the disk, while a link to "/" shows only in the report.
Database_Path_Verdict Check_Database_Path(std::string_view path,
                                          const platform::Folder_Storage_Reader& read_storage) {
  if (path.empty() || path.front() != '/') return Database_Path_Verdict::Not_Absolute;
  const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
  if (!normal.has_relative_path()) return Database_Path_Verdict::Bare_Root;

  const auto storage = read_storage(std::string(path));
  if (!storage) return Database_Path_Verdict::Unreadable;
  // A link to "/" (or "/a/..") is the root as well.
  if (storage->path_exists && storage->existing_folder == "/")
    return Database_Path_Verdict::Bare_Root;
  // Tested before the drive kind, so a network share mounted read-only gives Read_Only, not
  // Network.
  if (storage->read_only) return Database_Path_Verdict::Read_Only;
  switch (storage->kind) {
    case Drive_Kind::Cd_Rom:
    case Drive_Kind::Removable:
      return Database_Path_Verdict::Removable;
    case Drive_Kind::Network:
      return Database_Path_Verdict::Network;
    case Drive_Kind::Fixed:
      break;
  }
  return Database_Path_Verdict::Accepted;
}

}  // namespace tessary::settings
