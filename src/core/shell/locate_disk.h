// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding a catalogued disk on this computer: a mounted volume (or, for a
// disk read from a folder, that folder) whose serial is the disk's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/volumes.h"

namespace tessary::shell {

enum class Volume_Check {
  No_Disk,     // nothing can be read there
  Other_Disk,  // a volume with another serial
  Match,
};

// Reads the volume at `path` and compares its serial with `serial`.
Volume_Check Check_Volume(platform::Volumes& volumes, const std::string& path,
                          std::uint32_t serial);

// The root holding the disk with `serial`: first `known_root` (where the
// disk was found before; a disk read from a folder has a serial of that
// folder's own, so only a root the user once pointed at can find it), then
// the drives from the last one backwards. The root is returned with a
// trailing "/"; nothing when no place carries the serial.
std::optional<std::string> Locate_Disk(platform::Volumes& volumes, std::uint32_t serial,
                                       const std::string& known_root,
                                       const std::vector<platform::Drive>& drives);

// The disks a selection asks for in turn: `disk_ids` in order with runs of
// the same id counted once.
std::vector<std::int32_t> Disk_Sequence(const std::vector<std::int32_t>& disk_ids);

}  // namespace tessary::shell
