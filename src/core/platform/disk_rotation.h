// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the disk under a folder turns, decided from what the kernel shows
// of its block device in sysfs. A walk reads folders on several threads
// only where reading them out of order costs no head movement.

#include <string>

namespace tessary::platform {

enum class Disk_Motion {
  Not_Known_To_Rotate,  // solid state, memory, a network or virtual disk
  Rotating,             // says it turns, and nothing says otherwise
  Optical,              // a CD, DVD or Blu-ray drive
};

// The block device major:minor as the kernel shows it under `sysfs`
// ("/sys", or a tree made to look like it).
//
// A device whose queue/rotational reads "0" does not turn. One that reads
// "1" turns, unless it is a paravirtual disk (virtio-blk, Xen's blkfront) or
// an emulated one of a hypervisor (SCSI vendor Msft, QEMU, VMware, Google;
// a VBOX model): those read "1" because the kernel's default is "1" and the
// guest cannot know what lies beneath. The host's own storage serves their
// reads, usually solid state or an array with its own cache and queue, and
// the head of a turning disk behind it, if any, is not driven by the order
// one guest asks in. A partition answers for its disk; a stacked device (a
// volume group, a RAID set) turns when any disk below it turns; a loop
// device is as the disk that holds its file. A SCSI
// CD-ROM (major 11) or a device of SCSI type 5 is optical.
Disk_Motion Disk_Motion_Of(const std::string& sysfs, unsigned major, unsigned minor);

}  // namespace tessary::platform
