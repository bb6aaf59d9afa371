// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/mount_table.h"

#include <gtest/gtest.h>

namespace tessary::platform {
namespace {

// Checks the parsing of the kernel's mountinfo text, the search for the mount that holds a path,
// the path inside a file system and the sorting of file system types. Most of it works on this
// fixed sample, which is parsed anew in each test that needs it, so results do not depend on the
// machine; only the last test reads the real table. Tests pick mounts by their index in the parsed
// list, so adding or moving a line here shifts those indices.
constexpr char kSample[] =
    "22 1 0:21 / /sys rw,nosuid - sysfs sysfs rw\n"
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "40 27 8:17 / /media/anna/MY\\040PHOTOS rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 27 11:0 / /media/anna/CD rw - iso9660 /dev/sr0 ro\n"
    "42 27 8:17 /sub /srv/bound rw - vfat /dev/sdb1 rw\n"
    "garbage line\n"
    "43 27 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
    "44 27 254:0 / /media/anna/CD/inner rw - ext4 /dev/vda rw\n";

TEST(Mount_Table, Parses_Mountinfo_Lines) {
  const auto mounts = Parse_Mount_Info(kSample);
  // Eight lines give seven mounts: the garbage line is skipped without ending the parse, so the
  // nfs4 line after it is at index 5.
  ASSERT_EQ(mounts.size(), 7u);
  // This line has two optional fields before the lone dash, others one or none, so the type and
  // source have to be found from the dash and not by counting fields from the start.
  const Mount& usb = mounts[2];
  EXPECT_EQ(usb.mount_point, "/media/anna/MY PHOTOS");  // \040 unescaped
  EXPECT_EQ(usb.fs_type, "vfat");
  EXPECT_EQ(usb.source, "/dev/sdb1");
  EXPECT_EQ(usb.major, 8u);
  EXPECT_EQ(usb.minor, 17u);
  EXPECT_EQ(usb.root, "/");
  EXPECT_EQ(mounts[4].root, "/sub");  // a bind mount of a folder
  EXPECT_EQ(mounts[5].fs_type, "nfs4");
  EXPECT_EQ(mounts[5].source, "server:/export");
}

TEST(Mount_Table, Mount_Holding_A_Path) {
  const auto mounts = Parse_Mount_Info(kSample);
  struct Case {
    const char* path;
    const char* mount_point;
  } cases[] = {
      {"/", "/"},
      {"/home/anna", "/"},
      {"/media/anna/MY PHOTOS", "/media/anna/MY PHOTOS"},
      {"/media/anna/MY PHOTOS/2024/a.jpg", "/media/anna/MY PHOTOS"},
      {"/media/anna/MY PHOTOSX", "/"},  // whole components only
      {"/media/anna/CD/inner/x", "/media/anna/CD/inner"},
      {"/media/anna/CD/x", "/media/anna/CD"},
  };
  // Several mounts can hold one path: /media/anna/CD/inner/x lies under /, /media/anna/CD and
  // /media/anna/CD/inner, and the deepest wins.
  for (const Case& c : cases) {
    const auto m = Mount_Holding(mounts, c.path);
    ASSERT_TRUE(m) << c.path;
    EXPECT_EQ(m->mount_point, c.mount_point) << c.path;
  }
  // With no mounts there is not even a root to fall back on, so the result is empty.
  EXPECT_FALSE(Mount_Holding({}, "/x"));
}

TEST(Mount_Table, Path_Inside_The_File_System) {
  const auto mounts = Parse_Mount_Info(kSample);
  const Mount& root = mounts[1];   // ext4 at /
  const Mount& usb = mounts[2];    // vfat at "/media/anna/MY PHOTOS"
  const Mount& bound = mounts[4];  // /sub of the same vfat at /srv/bound
  // The cases point into the mounts vector, which must not change while they are in use.
  struct Case {
    const Mount* mount;
    const char* path;
    const char* inside;
  } cases[] = {
      {&root, "/", ""},
      {&root, "/data/b", "data/b"},
      {&usb, "/media/anna/MY PHOTOS", ""},
      {&usb, "/media/anna/MY PHOTOS/2024/May", "2024/May"},
      // A bind mount's root is a folder of its file system: the same folder
      // through either mount has the same path inside.
      {&bound, "/srv/bound", "sub"},
      {&bound, "/srv/bound/x", "sub/x"},
      {&usb, "/media/anna/MY PHOTOS/sub/x", "sub/x"},
  };
  // The mount point is cut off and the rest put after the mount's root, without a leading slash:
  // /srv/bound/x leaves x, and root /sub makes it sub/x.
  for (const Case& c : cases)
    EXPECT_EQ(Path_Inside_File_System(*c.mount, c.path), c.inside) << c.path;
}

TEST(Mount_Table, Kinds_Of_File_Systems) {
  for (const char* t : {"proc", "sysfs", "tmpfs", "overlay", "squashfs", "cgroup2", "devpts"}) {
    EXPECT_TRUE(Is_Pseudo_File_System(t)) << t;
  }
  // nfs4 is in this list and the next: a network file system holds real files and is not a pseudo
  // one.
  for (const char* t : {"ext4", "vfat", "iso9660", "nfs4", "btrfs", "fuseblk"}) {
    EXPECT_FALSE(Is_Pseudo_File_System(t)) << t;
  }
  for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"}) {
    EXPECT_TRUE(Is_Network_File_System(t)) << t;
  }
  EXPECT_FALSE(Is_Network_File_System("ext4"));
}

TEST(Mount_Table, This_Process_Has_A_Root_Mount) {
  const auto mounts = Read_Mount_Table();
  // An empty table means that the process cannot see its mounts, which says nothing about the
  // parser, so the test is skipped.
  if (mounts.empty()) GTEST_SKIP() << "/proc/self/mountinfo is not available";
  const auto root = Mount_Holding(mounts, "/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->mount_point, "/");
}

}  // namespace
}  // namespace tessary::platform
