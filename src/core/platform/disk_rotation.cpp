// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/disk_rotation.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tessary::platform {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs file without the blanks around it (SCSI
// vendors and models are padded); "" when it cannot be read.
std::string First_Line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return {};
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.back())) line.pop_back();
  const auto first = std::find_if_not(line.begin(), line.end(), blank);
  return std::string(first, line.end());
}

// Drivers of paravirtual disks, and the SCSI vendors of disks a hypervisor
// emulates.
constexpr std::array<std::string_view, 2> kVirtual_Drivers = {"virtio_blk", "vbd"};
constexpr std::array<std::string_view, 4> kVirtual_Vendors = {"Msft", "QEMU", "VMware", "Google"};

bool Virtual_Disk(const fs::path& disk) {
  std::error_code ec;
  const fs::path driver = fs::read_symlink(disk / "device" / "driver", ec);
  if (!ec && std::find(kVirtual_Drivers.begin(), kVirtual_Drivers.end(), driver.filename().string()) !=
                 kVirtual_Drivers.end()) {
    return true;
  }
  const std::string vendor = First_Line(disk / "device" / "vendor");
  if (std::find(kVirtual_Vendors.begin(), kVirtual_Vendors.end(), vendor) != kVirtual_Vendors.end()) {
    return true;
  }
  return First_Line(disk / "device" / "model").rfind("VBOX", 0) == 0;
}

// The whole disk of a block device's folder: a partition's is its parent.
fs::path Whole_Disk(const fs::path& device) {
  std::error_code ec;
  return fs::exists(device / "partition", ec) ? device.parent_path() : device;
}

Disk_Motion Motion_Of_Device(const fs::path& sysfs, unsigned major, unsigned minor, int depth);

// Stacked devices and loop devices are followed this deep at most.
constexpr int kMax_Depth = 8;

Disk_Motion Motion_Of_Disk(const fs::path& sysfs, const fs::path& disk, int depth) {
  constexpr std::string_view kScsi_Type_Rom = "5";
  if (First_Line(disk / "device" / "type") == kScsi_Type_Rom) return Disk_Motion::Optical;
  std::error_code ec;
  // A loop device (a disk image) is as the disk its file lies on: the
  // kernel copies the flag from that disk only when it says it does not
  // turn, and a file in memory has no disk at all.
  if (const std::string backing = First_Line(disk / "loop" / "backing_file");
      !backing.empty() && depth < kMax_Depth) {
    struct stat st {};
    if (::stat(backing.c_str(), &st) == 0) {
      if (major(st.st_dev) == 0) return Disk_Motion::Not_Known_To_Rotate;
      return Motion_Of_Device(sysfs, major(st.st_dev), minor(st.st_dev), depth + 1);
    }
  }
  // A stacked device is as its disks are.
  if (depth < kMax_Depth && fs::is_directory(disk / "slaves", ec)) {
    bool any = false;
    Disk_Motion motion = Disk_Motion::Not_Known_To_Rotate;
    for (fs::directory_iterator it(disk / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code resolve_error;
      const fs::path below = fs::canonical(it->path(), resolve_error);
      if (resolve_error) continue;
      any = true;
      const Disk_Motion m = Motion_Of_Disk(sysfs, Whole_Disk(below), depth + 1);
      if (m == Disk_Motion::Rotating || (m == Disk_Motion::Optical && motion != Disk_Motion::Rotating)) {
        motion = m;
      }
    }
    if (any) return motion;
  }
  if (First_Line(disk / "queue" / "rotational") != "1") return Disk_Motion::Not_Known_To_Rotate;
  return Virtual_Disk(disk) ? Disk_Motion::Not_Known_To_Rotate : Disk_Motion::Rotating;
}

Disk_Motion Motion_Of_Device(const fs::path& sysfs, unsigned major, unsigned minor, int depth) {
  constexpr unsigned kMajor_Scsi_Cd_Rom = 11;
  if (major == kMajor_Scsi_Cd_Rom) return Disk_Motion::Optical;
  std::error_code ec;
  const fs::path device =
      fs::canonical(sysfs / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
  if (ec) return Disk_Motion::Not_Known_To_Rotate;
  return Motion_Of_Disk(sysfs, Whole_Disk(device), depth);
}

}  // namespace

Disk_Motion Disk_Motion_Of(const std::string& sysfs, unsigned major, unsigned minor) {
  return Motion_Of_Device(sysfs, major, minor, 0);
}

}  // namespace tessary::platform
