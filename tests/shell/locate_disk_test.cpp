// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/locate_disk.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace tessary::shell {
namespace {

using platform::Drive_Kind;

// Checks how a disk is found again by its volume serial, how one volume is compared with a serial,
// and how runs of equal numbers are shortened. The drives come from a Fake_Volumes that each test
// fills itself, so their order and serials are known and no real disk is touched.
TEST(Locate_Disk, Checks_The_Known_Root_Then_The_Drives_From_The_Last) {
  testing::Fake_Volumes volumes;
  volumes.Add_Drive("/media/cd/", Drive_Kind::Cd_Rom, "CD", 0x1111, "CDFS");
  volumes.Add_Drive("/media/usb/", Drive_Kind::Removable, "USB", 0x2222, "FAT32");
  volumes.Add_Drive("/media/usb2/", Drive_Kind::Removable, "USB2", 0x2222, "FAT32");
  volumes.Add_Drive("/data/photos", Drive_Kind::Fixed, "photos", 0x3333, "ext4");
  // With false the Fixed drive is left out of this list, so serial 0x3333 can be found only
  // through its known root.
  const std::vector<platform::Drive> drives = volumes.List_Drives(false);
  struct Case {
    std::uint32_t serial;
    const char* known_root;
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {0x1111, "", "/media/cd/"},
      {0x2222, "", "/media/usb2/"},               // the last drive carrying it
      {0x3333, "/data/photos", "/data/photos/"},  // a folder read as a disk
      {0x2222, "/data/photos", "/media/usb2/"},   // moved to another drive
      {0x9999, "/data/photos", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(Locate_Disk(volumes, c.serial, c.known_root, drives), c.found);
  }
}

TEST(Locate_Disk, Check_Volume_Tells_No_Disk_From_Another_Disk) {
  testing::Fake_Volumes volumes;
  volumes.Add_Drive("/media/cd/", Drive_Kind::Cd_Rom, "CD", 0x1111, "CDFS");
  // This empties the drive added last, so it has to come before the next Add_Drive.
  volumes.drives.back().info.reset();  // the tray is empty
  volumes.Add_Drive("/media/usb/", Drive_Kind::Removable, "USB", 0x2222, "FAT32");
  EXPECT_EQ(Check_Volume(volumes, "/media/cd/", 0x1111), Volume_Check::No_Disk);
  EXPECT_EQ(Check_Volume(volumes, "/media/usb/", 0x1111), Volume_Check::Other_Disk);
  EXPECT_EQ(Check_Volume(volumes, "/media/usb/", 0x2222), Volume_Check::Match);
  // An empty path gives the same answer as an empty tray.
  EXPECT_EQ(Check_Volume(volumes, "", 0x2222), Volume_Check::No_Disk);
}

TEST(Locate_Disk, Disk_Sequence_Counts_Runs_Once) {
  EXPECT_EQ(Disk_Sequence({3, 3, 5, 9, 9, 9}), (std::vector<std::int32_t>{3, 5, 9}));
  // Only neighbours are merged: the second 3 follows a 5 and is kept.
  EXPECT_EQ(Disk_Sequence({3, 5, 3}), (std::vector<std::int32_t>{3, 5, 3}));
  EXPECT_TRUE(Disk_Sequence({}).empty());
}

}  // namespace
}  // namespace tessary::shell
