// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/volume_watcher.h"

#include <gtest/gtest.h>

#include "core/platform/drive_tray.h"
#include "support/fake_platform.h"

namespace tessary::platform {
namespace {

using testing::Fake_Volumes;

std::vector<std::string> Roots(const std::vector<Drive>& drives) {
  std::vector<std::string> roots;
  for (const Drive& d : drives) roots.push_back(d.Scan_Root());
  return roots;
}

TEST(Volume_Watcher, Reports_Each_Arriving_Disk_Once) {
  Fake_Volumes volumes;
  volumes.Add_Drive("/media/cd", Drive_Kind::Cd_Rom, "OLD", 1, "CDFS");
  volumes.Add_Drive("/home/anna", Drive_Kind::Fixed, "home", 2, "ext4");
  volumes.Add_Drive("/media/usb", Drive_Kind::Removable, "STICK", 3, "FAT").info.reset();

  Volume_Watcher watcher(volumes, false);
  EXPECT_TRUE(watcher.Take_New_Drives().empty());  // what was there at the start is not new

  // A stick is plugged in; a hard disk mount appearing is not an arrival.
  volumes.drives[2].info = Volume_Info{"STICK", 3, "FAT", kMedia_Kind_Removable, "", false, ""};
  volumes.Add_Drive("/mnt/data", Drive_Kind::Fixed, "data", 4, "ext4");
  EXPECT_EQ(Roots(watcher.Take_New_Drives()), (std::vector<std::string>{"/media/usb/"}));
  EXPECT_TRUE(watcher.Take_New_Drives().empty());

  // The disc is taken out and another one put in.
  auto info = volumes.drives[0].info;
  volumes.drives[0].info.reset();
  EXPECT_TRUE(watcher.Take_New_Drives().empty());
  volumes.drives[0].info = info;
  EXPECT_EQ(Roots(watcher.Take_New_Drives()), (std::vector<std::string>{"/media/cd/"}));
}

TEST(Volume_Watcher, Opens_Its_Descriptors_On_This_Machine) {
  Linux_Volumes volumes;
  Volume_Watcher watcher(volumes);
  EXPECT_GE(watcher.Mount_Table_Descriptor(), 0);
  EXPECT_TRUE(watcher.Take_New_Drives().empty());  // nothing arrived meanwhile
}

TEST(Drive_Tray, Only_Cd_Rom_Drives_Have_A_Tray) {
  Linux_Drive_Tray tray;
  Drive stick{"/media/usb/", "/dev/sdb1", Drive_Kind::Removable, ""};
  Drive no_device{"/home/anna/", "", Drive_Kind::Cd_Rom, ""};
  Drive not_a_drive{"", "/nonexistent/sr7", Drive_Kind::Cd_Rom, ""};
  for (const Drive& d : {stick, no_device, not_a_drive}) {
    EXPECT_TRUE(tray.Eject_Drive(d)) << d.device;  // true: failed
    EXPECT_TRUE(tray.Close_Drive_Tray(d)) << d.device;
  }
}

}  // namespace
}  // namespace tessary::platform
