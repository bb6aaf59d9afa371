// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/folder_storage.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

#include "core/platform/mount_table.h"

namespace tessary::platform {
namespace {

// The resolved path of `path` or of the nearest existing folder above it.
std::optional<std::string> Nearest_Existing_Folder(const std::string& path, bool& is_path) {
  std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  is_path = true;
  while (true) {
    char resolved[PATH_MAX];
    struct stat st {};
    if (::realpath(p.c_str(), resolved) != nullptr && ::stat(resolved, &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      return std::string(resolved);
    }
    if (!p.has_relative_path()) return std::nullopt;  // the root itself cannot be read
    is_path = false;
    p = p.has_filename() ? p.parent_path() : p.parent_path().parent_path();
  }
}

}  // namespace

std::optional<Folder_Storage> Read_Folder_Storage(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  bool is_path = false;
  const auto existing = Nearest_Existing_Folder(path, is_path);
  if (!existing) return std::nullopt;

  Folder_Storage storage;
  storage.existing_folder = *existing;
  storage.path_exists = is_path;
  struct statvfs vfs {};
  if (::statvfs(existing->c_str(), &vfs) == 0) storage.read_only = (vfs.f_flag & ST_RDONLY) != 0;

  const std::vector<Mount> mounts = Read_Mount_Table();
  const std::optional<Mount> mount = Mount_Holding(mounts, *existing);
  if (mount && Is_Network_File_System(mount->fs_type)) {
    storage.kind = Drive_Kind::Network;
    return storage;
  }
  // Removable and optical media are told by the device under the folder.
  if (const auto info = Real_Volumes().Read_Volume_Info(*existing)) {
    if (info->media_kind == kMedia_Kind_Cd) storage.kind = Drive_Kind::Cd_Rom;
    if (info->media_kind == kMedia_Kind_Removable) storage.kind = Drive_Kind::Removable;
  }
  return storage;
}

int Empty_Folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 1;
  int failures = 0;
  for (const auto& entry : it) {
    std::error_code remove_error;
    // remove_all deletes a link itself, never what it points to.
    std::filesystem::remove_all(entry.path(), remove_error);
    if (remove_error) ++failures;
  }
  return failures;
}

}  // namespace tessary::platform
