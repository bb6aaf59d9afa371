// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/locate_disk.h"

namespace tessary::shell {
namespace {

// Finds where a catalogued disk is mounted by comparing volume serials. Locate_Disk tries the
// known root and then the drives through Check_Volume, and With_Slash gives the root found its
// closing slash. Disk_Sequence separately reduces a selection to the order in which its disks are
// needed.
std::string With_Slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

Volume_Check Check_Volume(platform::Volumes& volumes, const std::string& path,
                          std::uint32_t serial) {
  if (path.empty()) return Volume_Check::No_Disk;
  const std::optional<platform::Volume_Info> info = volumes.Read_Volume_Info(path);
  if (!info) return Volume_Check::No_Disk;
  return info->serial == serial ? Volume_Check::Match : Volume_Check::Other_Disk;
}

std::optional<std::string> Locate_Disk(platform::Volumes& volumes, std::uint32_t serial,
                                       const std::string& known_root,
                                       const std::vector<platform::Drive>& drives) {
  if (!known_root.empty() && Check_Volume(volumes, known_root, serial) == Volume_Check::Match) {
    return With_Slash(known_root);
  }
  for (auto d = drives.rbegin(); d != drives.rend(); ++d) {
    // An optical drive with nothing mounted holds no files to open or copy.
    if (d->root.empty()) continue;
    if (Check_Volume(volumes, d->root, serial) == Volume_Check::Match) return With_Slash(d->root);
  }
  return std::nullopt;
}

std::vector<std::int32_t> Disk_Sequence(const std::vector<std::int32_t>& disk_ids) {
  std::vector<std::int32_t> out;
  for (std::int32_t id : disk_ids) {
    // Compares with the last id kept, so only neighbours merge: {3, 3, 5, 3} gives {3, 5, 3}, and
    // disk 3 is asked for twice.
    if (out.empty() || out.back() != id) out.push_back(id);
  }
  return out;
}

}  // namespace tessary::shell
