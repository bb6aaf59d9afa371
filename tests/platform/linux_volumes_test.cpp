// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux volume layer on what this machine has: its own mounts, a folder
// in the temporary folder, and (where mounting is permitted) a loop-mounted
// FAT image.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>

#include "core/platform/mount_table.h"
#include "core/platform/volume_probe.h"
#include "core/platform/volumes.h"
#include "support/test_support.h"

namespace tessary::platform {
namespace {

using testing::Temp_Dir;
using testing::Write_All;

TEST(Linux_Volumes, A_Folder_Is_Read_As_The_Volume_Holding_It) {
  Temp_Dir dir;
  const std::string folder = dir.File("My Disk");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  Linux_Volumes volumes;
  const auto info = volumes.Read_Volume_Info(folder + "/");
  ASSERT_TRUE(info);
  const auto mount = Mount_Holding(Read_Mount_Table(), folder);
  ASSERT_TRUE(mount);
  // The file system name is the mount's (mapped), whatever holds the folder.
  if (mount->fs_type != "iso9660" && mount->fs_type != "udf" && mount->fs_type != "vfat") {
    EXPECT_EQ(info->file_system, Windows_File_System_Name(mount->fs_type, ""));
  }
  EXPECT_NE(info->media_kind, 0);
  // A folder is a disk of its own: the same folder read again gives the
  // same serial, another folder of the same volume another one, both
  // derived from the volume's serial and the folder's path in it.
  EXPECT_TRUE(info->is_folder);
  EXPECT_EQ(volumes.Read_Volume_Info(folder)->serial, info->serial);
  const auto parent = volumes.Read_Volume_Info(dir.path());
  ASSERT_TRUE(parent);
  EXPECT_NE(parent->serial, info->serial);
  EXPECT_EQ(parent->file_system, info->file_system);
  EXPECT_EQ(info->path_inside, Path_Inside_File_System(*mount, folder));
  EXPECT_EQ(info->path_inside.substr(info->path_inside.size() - 8), "/My Disk");
  if (mount->root == "/") {
    // The mount point is the file system's root: it keeps the file
    // system's serial, from which the folder's is derived.
    const auto at_root = volumes.Read_Volume_Info(mount->mount_point);
    ASSERT_TRUE(at_root);
    EXPECT_FALSE(at_root->is_folder);
    EXPECT_EQ(info->serial, Folder_Serial(at_root->serial, info->path_inside));
  }

  EXPECT_FALSE(volumes.Read_Volume_Info(dir.File("missing")));
  Write_All(dir.File("file"), "x");
  EXPECT_FALSE(volumes.Read_Volume_Info(dir.File("file")));
  EXPECT_FALSE(volumes.Read_Volume_Info("/dev/null"));
  // A block device node that is no optical drive with an audio CD is no root.
  struct stat loop {};
  if (::stat("/dev/loop0", &loop) == 0 && S_ISBLK(loop.st_mode)) {
    EXPECT_FALSE(volumes.Read_Volume_Info("/dev/loop0/"));
  }
}

TEST(Linux_Volumes, Disk_Space_Is_That_Of_Statvfs) {
  Temp_Dir dir;
  Linux_Volumes volumes;
  const auto space = volumes.Read_Disk_Space(dir.path());
  ASSERT_TRUE(space);
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
  EXPECT_EQ(space->total, static_cast<std::int64_t>(vfs.f_blocks * vfs.f_frsize));
  EXPECT_GT(space->total, 0);
  EXPECT_LE(space->free, space->total);
  EXPECT_FALSE(volumes.Read_Disk_Space(dir.File("missing")));
}

TEST(Linux_Volumes, Drive_List_Leaves_Out_Pseudo_File_Systems) {
  Linux_Volumes volumes;
  const auto with_hard = volumes.List_Drives(true);
  const auto without = volumes.List_Drives(false);
  const auto mounts = Read_Mount_Table();
  for (const Drive& d : with_hard) {
    ASSERT_FALSE(d.Scan_Root().empty()) << d.display;
    if (d.kind == Drive_Kind::Cd_Rom) continue;
    EXPECT_TRUE(d.root.ends_with('/')) << d.root;
    const auto m = Mount_Holding(mounts, d.root == "/" ? "/" : d.root.substr(0, d.root.size() - 1));
    ASSERT_TRUE(m) << d.root;
    EXPECT_FALSE(Is_Pseudo_File_System(m->fs_type)) << d.root << " " << m->fs_type;
    EXPECT_NE(d.display.find(d.root), std::string::npos);
  }
  for (const Drive& d : without) {
    EXPECT_TRUE(d.kind == Drive_Kind::Cd_Rom || d.kind == Drive_Kind::Removable) << d.display;
  }
  // Optical drives first, the rest ordered by mount point.
  const auto first_other = std::find_if(with_hard.begin(), with_hard.end(), [](const Drive& d) {
    return d.kind != Drive_Kind::Cd_Rom;
  });
  EXPECT_TRUE(std::none_of(first_other, with_hard.end(),
                           [](const Drive& d) { return d.kind == Drive_Kind::Cd_Rom; }));
  EXPECT_TRUE(std::is_sorted(first_other, with_hard.end(),
                             [](const Drive& a, const Drive& b) { return a.root < b.root; }));
  // The root file system is a fixed drive when it stands on a block device.
  struct stat root {};
  ASSERT_EQ(::stat("/", &root), 0);
  const auto root_mount = Mount_Holding(mounts, "/");
  if (root_mount && major(root.st_dev) != 0 && !Is_Pseudo_File_System(root_mount->fs_type)) {
    EXPECT_TRUE(std::any_of(with_hard.begin(), with_hard.end(),
                            [](const Drive& d) { return d.root == "/"; }));
  }
}

TEST(Linux_Volumes, Drive_Record) {
  Drive cd{"", "/dev/sr0", Drive_Kind::Cd_Rom, ""};
  EXPECT_EQ(cd.Device_Name(), "sr0");
  EXPECT_EQ(cd.Scan_Root(), "/dev/sr0/");
  Drive folder{"/home/anna/photos/", "", Drive_Kind::Fixed, ""};
  EXPECT_EQ(folder.Device_Name(), "-");
  EXPECT_EQ(folder.Scan_Root(), "/home/anna/photos/");
  EXPECT_EQ(Media_Kind_Of(Drive_Kind::Cd_Rom), 2);
  EXPECT_EQ(Media_Kind_Of(Drive_Kind::Removable), 3);
  EXPECT_EQ(Media_Kind_Of(Drive_Kind::Fixed), 4);
  EXPECT_EQ(Media_Kind_Of(Drive_Kind::Network), 4);
}

TEST(Linux_Volumes, Loop_Mounted_Fat_Image) {
  if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mkfs.vfat";
  Temp_Dir dir;
  const std::string image = dir.File("fat.img");
  const std::string mount_point = dir.File("mnt");
  ASSERT_EQ(::mkdir(mount_point.c_str(), 0755), 0);
  ASSERT_EQ(std::system(("truncate -s 4M " + image + " && mkfs.vfat -n LOOPDISK -i 5EED1234 " +
                         image + " >/dev/null")
                            .c_str()),
            0);
  if (std::system(("mount -o loop,ro " + image + " " + mount_point + " 2>/dev/null").c_str()) !=
      0) {
    GTEST_SKIP() << "mounting a loop image is not permitted on this machine (needs root and a "
                    "kernel with vfat); the image readers are tested without mounting";
  }
  Linux_Volumes volumes;
  const auto info = volumes.Read_Volume_Info(mount_point + "/");
  const auto space = volumes.Read_Disk_Space(mount_point + "/");
  ::umount(mount_point.c_str());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->label, "LOOPDISK");
  EXPECT_EQ(info->file_system, "FAT");
  EXPECT_EQ(info->serial, 0x5EED1234u);
  ASSERT_TRUE(space);
  EXPECT_GT(space->total, 3'000'000);
}

}  // namespace
}  // namespace tessary::platform

namespace tessary::platform {
namespace {

TEST(Folder_Serial, Derived_From_The_File_System_Serial_And_The_Path_Inside) {
  struct Case {
    std::uint32_t fs_serial;
    const char* path_inside;
    std::uint32_t serial;
  } cases[] = {
      // CRC-32 over 78 56 34 12 and the path's bytes (docs/formats/folder_serial.md).
      {0x12345678, "data/a", 0x444CA948},
      {0x12345678, "data/b", 0xDD45F8F2},
      {0x12345678, "", 0x12345678},  // the file system's root keeps its serial
      {0, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Folder_Serial(c.fs_serial, c.path_inside), c.serial) << c.path_inside;
  }
}

}  // namespace
}  // namespace tessary::platform
