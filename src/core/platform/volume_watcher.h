// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Notices disks that arrive: a removable volume that becomes mounted or a
// disc put into an optical drive. The front end polls the two descriptors
// (a udev monitor on block devices, readable; /proc/self/mountinfo, POLLPRI
// when the mounts change) in its event loop and, when one is ready, calls
// Take_New_Drives. The decision what counts as new is here, over the
// Volumes interface, so it is tested on fake drives.

#include <set>
#include <string>
#include <vector>

#include "core/platform/volumes.h"

struct udev;
struct udev_monitor;

namespace tessary::platform {

class Volume_Watcher {
 public:
  // Remembers the drives that hold a readable volume now; they are not new.
  // With `open_descriptors` the udev monitor and the mount table are opened.
  explicit Volume_Watcher(Volumes& volumes, bool open_descriptors = true);
  ~Volume_Watcher();
  Volume_Watcher(const Volume_Watcher&) = delete;
  Volume_Watcher& operator=(const Volume_Watcher&) = delete;

  // -1 when not available (no udev, no /proc).
  int Udev_Descriptor() const;
  int Mount_Table_Descriptor() const { return mountinfo_fd_; }

  // Removable and optical drives that hold a readable volume and did not at
  // the last call; pending notices are consumed.
  std::vector<Drive> Take_New_Drives();

 private:
  std::set<std::string> Readable_Now(std::vector<Drive>* drives);
  void Drain();

  Volumes& volumes_;
  std::set<std::string> known_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int mountinfo_fd_ = -1;
};

}  // namespace tessary::platform
