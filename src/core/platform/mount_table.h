// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The mounted file systems, read from /proc/self/mountinfo.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::platform {

struct Mount {
  unsigned major = 0;
  unsigned minor = 0;
  std::string root;         // the folder of the file system mounted there ("/" unless a bind mount)
  std::string mount_point;  // unescaped, no trailing "/" except for "/" itself
  std::string fs_type;      // "ext4", "vfat", "fuse.sshfs" …
  std::string source;       // "/dev/sdb1", "server:/export", "tmpfs" …

  dev_t Device_Number() const;
};

// Parses the text of a mountinfo file. Lines that do not parse are skipped.
std::vector<Mount> Parse_Mount_Info(std::string_view text);

// The mounts of this process; empty when /proc is not there.
std::vector<Mount> Read_Mount_Table();

// The mount holding `path` (an absolute, resolved path): the last mounted
// entry whose mount point is a whole-component prefix of it.
std::optional<Mount> Mount_Holding(const std::vector<Mount>& mounts, const std::string& path);

// The path of `path` (absolute, resolved, inside the mount `m`) inside its
// file system: the mount's root joined with the part of `path` below the
// mount point, "/" between names, no leading or trailing "/". Empty for the
// file system's own root.
std::string Path_Inside_File_System(const Mount& m, const std::string& path);

// File systems that hold no user files: proc, sysfs, tmpfs, overlay,
// squashfs, cgroup and the like. They never appear in the drive list.
bool Is_Pseudo_File_System(std::string_view fs_type);

// File systems reached over a network (nfs, cifs, sshfs …).
bool Is_Network_File_System(std::string_view fs_type);

}  // namespace tessary::platform
