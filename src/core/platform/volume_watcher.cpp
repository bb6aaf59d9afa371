// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/volume_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/platform/udev_library.h"

namespace tessary::platform {
namespace {

// Device and mount point together make the key, so the same device mounted elsewhere counts as
// another drive: "/dev/sr0|" turns into "/dev/sr0|/media/x/" once its disc is mounted.
std::string Key_Of(const Drive& d) {
  return d.device + "|" + d.root;
}

}  // namespace

Volume_Watcher::Volume_Watcher(Volumes& volumes, bool open_descriptors) : volumes_(volumes) {
  if (open_descriptors) {
    udev_ = Udev_Library().udev_new();
    if (udev_) {
      monitor_ = Udev_Library().udev_monitor_new_from_netlink(udev_, "udev");
      // The filter goes in before receiving starts, so no other subsystem's events get queued. If
      // either call fails the monitor is dropped and Udev_Descriptor gives -1, while the mount
      // table is still opened.
      if (monitor_ &&
          (Udev_Library().udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
           Udev_Library().udev_monitor_enable_receiving(monitor_) < 0)) {
        Udev_Library().udev_monitor_unref(monitor_);
        monitor_ = nullptr;
      }
    }
    mountinfo_fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  }
  // Taken after the descriptors are open: a disk that arrives during this first look still leaves
  // a notice to poll.
  known_ = Readable_Now(nullptr);
}

Volume_Watcher::~Volume_Watcher() {
  if (monitor_) Udev_Library().udev_monitor_unref(monitor_);
  if (udev_) Udev_Library().udev_unref(udev_);
  if (mountinfo_fd_ >= 0) ::close(mountinfo_fd_);
}

int Volume_Watcher::Udev_Descriptor() const {
  return monitor_ ? Udev_Library().udev_monitor_get_fd(monitor_) : -1;
}

void Volume_Watcher::Drain() {
  if (monitor_) {
    // The monitor's socket is non-blocking: read until nothing is pending.
    while (udev_device* d = Udev_Library().udev_monitor_receive_device(monitor_)) Udev_Library().udev_device_unref(d);
  }
  if (mountinfo_fd_ >= 0) {
    // POLLPRI stays raised until the file is read again from the start.
    char buffer[4096];
    ::lseek(mountinfo_fd_, 0, SEEK_SET);
    while (::read(mountinfo_fd_, buffer, sizeof buffer) > 0) {
    }
  }
}

std::set<std::string> Volume_Watcher::Readable_Now(std::vector<Drive>* drives) {
  std::set<std::string> readable;
  for (const Drive& d : volumes_.List_Drives(false)) {
    if (d.kind != Drive_Kind::Cd_Rom && d.kind != Drive_Kind::Removable) continue;
    const std::string root = d.Scan_Root();
    // An empty tray has a path but no volume, so it gets no key until a disc can be read.
    if (root.empty() || !volumes_.Read_Volume_Info(root)) continue;
    readable.insert(Key_Of(d));
    if (drives) drives->push_back(d);
  }
  return readable;
}

std::vector<Drive> Volume_Watcher::Take_New_Drives() {
  // Draining comes before the look at the drives, so a change during that look raises a descriptor
  // again instead of being swallowed.
  Drain();
  std::vector<Drive> now;
  std::set<std::string> readable = Readable_Now(&now);
  std::vector<Drive> fresh;
  for (const Drive& d : now) {
    if (!known_.count(Key_Of(d))) fresh.push_back(d);
  }
  // Replaced, not merged, so a drive that left is forgotten and counts as new on its return: with
  // A and B known and B and C readable now, C is returned and A is dropped.
  known_ = std::move(readable);
  return fresh;
}

}  // namespace tessary::platform
