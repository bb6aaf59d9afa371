// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/mount_table.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

namespace tessary::platform {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash counts as an escape only with three octal digits after it; anything else is
    // copied as it stands. A first digit of at most 3 keeps the value within one byte: \040 gives
    // 0*64 + 4*8 + 0 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(
          static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Runs of blanks count as one separator, so no field is ever empty. The fields are views into
// `line` and hold only as long as its text does.
std::vector<std::string_view> Split_Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// True only when the whole of `s` is a decimal number that fits: empty text, "8x" and an
// overflowing value all fail.
bool Parse_Unsigned(std::string_view s, unsigned& v) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

dev_t Mount::Device_Number() const {
  // Packs the pair into the form that stat gives in st_dev, so the two can be compared.
  return makedev(major, minor);
}

std::vector<Mount> Parse_Mount_Info(std::string_view text) {
  // Each line: id parent major:minor root mount-point options [optional…] - type source
  // super-options
  std::vector<Mount> mounts;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    // A last line without a newline leaves `text` empty, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const auto f = Split_Fields(line);
    if (f.size() < 7) continue;
    // The size check above keeps `begin() + 6` in range. The search starts behind the six fixed
    // fields because the number of optional ones varies: in "30 25 8:2 / /home rw shared:1 - ext4
    // /dev/sda2 rw" the dash is f[7], the type f[8] and the source f[9].
    const auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
    if (dash == f.end() || f.end() - dash < 3) continue;
    Mount m;
    const std::string_view dev = f[2];
    const std::size_t colon = dev.find(':');
    if (colon == std::string_view::npos || !Parse_Unsigned(dev.substr(0, colon), m.major) ||
        !Parse_Unsigned(dev.substr(colon + 1), m.minor)) {
      continue;
    }
    // Unescaping comes after the split, or a blank within a name would cut it into two fields.
    m.root = Unescape(f[3]);
    m.mount_point = Unescape(f[4]);
    if (m.mount_point.size() > 1 && m.mount_point.back() == '/') m.mount_point.pop_back();
    m.fs_type = Unescape(dash[1]);
    m.source = Unescape(dash[2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<Mount> Read_Mount_Table() {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  // The temporary text lives until the call returns, and each Mount owns its strings, so no view
  // outlasts it.
  return Parse_Mount_Info(text.str());
}

std::optional<Mount> Mount_Holding(const std::vector<Mount>& mounts, const std::string& path) {
  // Later lines mount over earlier ones, so the last match of the longest
  // prefix is the one in force.
  const Mount* best = nullptr;
  for (const Mount& m : mounts) {
    const std::string& mp = m.mount_point;
    bool inside = false;
    if (mp == "/") {
      inside = !path.empty() && path[0] == '/';
    } else if (path.compare(0, mp.size(), mp) == 0) {
      // The match must end at a component: "/mnt/usb" holds "/mnt/usb/a" but not "/mnt/usb2",
      // where the next character is '2'.
      inside = path.size() == mp.size() || path[mp.size()] == '/';
    }
    if (inside && (!best || mp.size() >= best->mount_point.size())) best = &m;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string Path_Inside_File_System(const Mount& m, const std::string& path) {
  std::string_view below(path);
  // This compares characters only, so `m` must really hold `path`, as a result of Mount_Holding
  // does.
  if (m.mount_point != "/" && below.compare(0, m.mount_point.size(), m.mount_point) == 0) {
    below.remove_prefix(m.mount_point.size());
  }
  std::string out;
  // With root "/@home", mount point "/home" and path "/home/ann/x", the parts "/@home" and
  // "/ann/x" give "@home/ann/x".
  for (const std::string_view part : {std::string_view(m.root), below}) {
    std::size_t start = 0;
    while (start < part.size()) {
      std::size_t end = part.find('/', start);
      if (end == std::string_view::npos) end = part.size();
      // Leading, doubled and trailing slashes give empty names, which are dropped here.
      if (end > start) {
        if (!out.empty()) out += '/';
        out.append(part.substr(start, end - start));
      }
      start = end + 1;
    }
  }
  return out;
}

bool Is_Pseudo_File_System(std::string_view t) {
  static constexpr std::array<std::string_view, 36> kPseudo = {
      "proc",     "sysfs",           "tmpfs",       "devtmpfs",     "devpts",
      "overlay",  "squashfs",        "cgroup",      "cgroup2",      "securityfs",
      "debugfs",  "tracefs",         "configfs",    "fusectl",      "pstore",
      "bpf",      "mqueue",          "hugetlbfs",   "autofs",       "binfmt_misc",
      "efivarfs", "ramfs",           "rpc_pipefs",  "nsfs",         "selinuxfs",
      "nfsd",     "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs",   "rootfs",
      "sockfs",   "pipefs",          "aufs",        "zfs_snapshot", "fuse.snapfuse",
      "ramdisk"};
  // Whole names are compared, so a FUSE type counts as pseudo only if listed with its suffix.
  return std::find(kPseudo.begin(), kPseudo.end(), t) != kPseudo.end();
}

bool Is_Network_File_System(std::string_view t) {
  static constexpr std::array<std::string_view, 12> kNetwork = {
      "nfs", "nfs4", "cifs", "smb3",      "smbfs",      "ncpfs",
      "afs", "9p",   "ceph", "glusterfs", "fuse.sshfs", "davfs"};
  return std::find(kNetwork.begin(), kNetwork.end(), t) != kNetwork.end() ||
         t.starts_with("fuse.sshfs") || t == "fuse.glusterfs";
}

}  // namespace tessary::platform
