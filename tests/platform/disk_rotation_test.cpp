// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a disk turns, from a tree laid out as the kernel lays out sysfs:
// dev/block/MAJOR:MINOR links to the device's folder under devices/, whose
// queue/rotational, device/driver, device/vendor, device/model,
// device/type, partition, slaves/ and loop/backing_file say what it is.

#include "core/platform/disk_rotation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tessary::platform {
namespace {

namespace fs = std::filesystem;
using testing::Temp_Dir;
using testing::Write_All;

// Checks Disk_Motion_Of against small folder trees built in the shape of sysfs. A Fake_Disk is a
// plain record of what one device shows; Fake_Sysfs turns such records into folders, files and
// links, and remembers under each device's name where its folder is. Later entries refer to
// earlier ones by name, so a disk has to be added before its partitions, and both before a volume
// that has them as slaves. The tests then pass the root of the tree with a device's numbers and
// compare the answer. For loop devices the answer also hangs on the real file system under the
// temporary folder.
struct Fake_Disk {
  std::string name;     // the kernel's name: sda, vda, xvda, sr0, dm-0
  std::string numbers;  // MAJOR:MINOR
  std::string rotational;  // "" : no queue file
  std::string driver;      // "" : no driver link
  std::string vendor;
  std::string model;
  std::string type;  // SCSI peripheral type; "" : none
  // This and the next member have defaults, so a record of a plain disk can end after its type.
  std::vector<std::string> slaves = {};  // names of partitions or disks below
  std::string backing_file = "";         // a loop device's; "" : not a loop device
};

class Fake_Sysfs {
 public:
  // dev/block has to be there before the first device is added, because Link creates its links in
  // it and reckons their relative targets from it.
  explicit Fake_Sysfs(const std::string& root) : root_(root) {
    fs::create_directories(root_ + "/dev/block");
  }

  // An empty field leaves its file or link out altogether instead of writing an empty one, so a
  // reader meets a missing path. The name is recorded last, so a device can list only those added
  // before it as slaves.
  void Add(const Fake_Disk& d) {
    const std::string host = root_ + "/devices/host_" + d.name;
    const std::string block = host + "/block/" + d.name;
    fs::create_directories(block);
    if (!d.rotational.empty()) {
      fs::create_directories(block + "/queue");
      Write_All(block + "/queue/rotational", d.rotational + "\n");
    }
    // One filled field of the four is enough for a device link. With all four empty, as for zram0
    // or dm-0, the block folder has no "device" at all.
    if (!d.driver.empty() || !d.vendor.empty() || !d.model.empty() || !d.type.empty()) {
      fs::create_directories(host + "/unit");
      // A relative link is resolved from the folder that holds it: from
      // devices/host_sda/block/sda, "../../unit" leads to devices/host_sda/unit.
      fs::create_directory_symlink("../../unit", block + "/device");
      if (!d.driver.empty()) {
        fs::create_directories(root_ + "/bus/drivers/" + d.driver);
        fs::create_directory_symlink("../../bus/drivers/" + d.driver, host + "/unit/driver");
      }
      if (!d.vendor.empty()) Write_All(host + "/unit/vendor", d.vendor + "\n");
      if (!d.model.empty()) Write_All(host + "/unit/model", d.model + "\n");
      if (!d.type.empty()) Write_All(host + "/unit/type", d.type + "\n");
    }
    if (!d.slaves.empty()) {
      fs::create_directories(block + "/slaves");
      // at() throws for a name not added yet, so a wrong order stops the test instead of leaving a
      // slave out.
      for (const std::string& s : d.slaves) fs::create_directory_symlink(blocks_.at(s), block + "/slaves/" + s);
    }
    if (!d.backing_file.empty()) {
      fs::create_directories(block + "/loop");
      Write_All(block + "/loop/backing_file", d.backing_file + "\n");
    }
    Link(d.numbers, block);
    blocks_[d.name] = block;
  }

  // A partition NAME of the disk DISK.
  void Add_Partition(const std::string& disk, const std::string& name, const std::string& numbers) {
    // A partition's folder lies inside its disk's folder and gets no queue or device of its own;
    // what tells whether it turns is found one level up.
    const std::string part = blocks_.at(disk) + "/" + name;
    fs::create_directories(part);
    Write_All(part + "/partition", "1\n");
    Link(numbers, part);
    blocks_[name] = part;
  }

 private:
  void Link(const std::string& numbers, const std::string& target) {
    // The target is written relative to dev/block: 8:17 becomes
    // ../../devices/host_sdb/block/sdb/sdb1. Creating a link that exists already throws, so each
    // MAJOR:MINOR can be used once per tree.
    fs::create_directory_symlink(fs::relative(target, root_ + "/dev/block"), root_ + "/dev/block/" + numbers);
  }

  std::string root_;
  // Device or partition name to its folder; it serves to find a partition's disk and the targets
  // of slaves.
  std::map<std::string, std::string> blocks_;
};

TEST(Disk_Motion, From_What_Sysfs_Shows) {
  Temp_Dir dir;
  Fake_Sysfs sysfs(dir.path());
  // clang-format off
  sysfs.Add({"sda",  "8:0",   "0", "sd",         "ATA     ", "Samsung SSD 870", "0"});
  sysfs.Add({"sdb",  "8:16",  "1", "sd",         "ATA     ", "WDC WD40EFRX-68", "0"});
  // The emulated disks sdc, sdd and sde set the flag and use the sd driver just as the turning sdb
  // does, so only vendor and model can tell them apart. The blanks that pad these strings are part
  // of the files' text.
  sysfs.Add({"sdc",  "8:32",  "1", "sd",         "Msft    ", "Virtual Disk    ", "0"});
  sysfs.Add({"sdd",  "8:48",  "1", "sd",         "QEMU    ", "QEMU HARDDISK   ", "0"});
  // The vendor is the same as that of sdb, so here the model alone has to give the emulation away.
  sysfs.Add({"sde",  "8:64",  "1", "sd",         "ATA     ", "VBOX HARDDISK   ", "0"});
  // It has the driver of a hard disk; type 5 is what makes the expected answer Optical.
  sysfs.Add({"sdf",  "8:80",  "1", "sd",         "HL-DT-ST", "BD-RE  WH16NS60 ", "5"});
  sysfs.Add({"vda",  "254:0", "1", "virtio_blk", "0x1af4", "", ""});
  sysfs.Add({"xvda", "202:0", "1", "vbd",        "", "", ""});
  sysfs.Add({"sr0",  "11:0",  "1", "sr",         "TSSTcorp", "DVD+-RW SH-216DB", "5"});
  sysfs.Add({"zram0", "253:0", "0", "", "", "", ""});
  sysfs.Add({"nvme0n1", "259:0", "0", "", "", "", ""});
  // clang-format on
  sysfs.Add_Partition("sdb", "sdb1", "8:17");
  sysfs.Add_Partition("vda", "vda1", "254:1");
  sysfs.Add_Partition("sda", "sda1", "8:1");
  // The volume's own flag is 1, yet its only slave is on a virtio disk, so the answer has to come
  // from below.
  sysfs.Add({"dm-0", "252:0", "1", "", "", "", "", {"vda1"}});
  // One turning disk among the slaves is enough for the whole volume to count as rotating.
  sysfs.Add({"dm-1", "252:1", "1", "", "", "", "", {"vda1", "sdb1"}});
  sysfs.Add({"md0", "9:0", "0", "", "", "", "", {"sda1"}});

  const struct {
    const char* what;
    // major and minor are also function-like macros of sys/sysmacros.h; they expand only before an
    // opening parenthesis, so they can serve as member names here.
    unsigned major, minor;
    Disk_Motion expected;
  } cases[] = {
      {"a solid-state disk", 8, 0, Disk_Motion::Not_Known_To_Rotate},
      {"a rotating disk", 8, 16, Disk_Motion::Rotating},
      {"a partition of a rotating disk", 8, 17, Disk_Motion::Rotating},
      {"a partition of a solid-state disk", 8, 1, Disk_Motion::Not_Known_To_Rotate},
      {"a Hyper-V disk", 8, 32, Disk_Motion::Not_Known_To_Rotate},
      {"a disk QEMU emulates", 8, 48, Disk_Motion::Not_Known_To_Rotate},
      {"a disk VirtualBox emulates", 8, 64, Disk_Motion::Not_Known_To_Rotate},
      {"an optical drive on USB (SCSI type 5)", 8, 80, Disk_Motion::Optical},
      {"a virtio disk", 254, 0, Disk_Motion::Not_Known_To_Rotate},
      {"a partition of a virtio disk", 254, 1, Disk_Motion::Not_Known_To_Rotate},
      {"a Xen disk", 202, 0, Disk_Motion::Not_Known_To_Rotate},
      {"a CD/DVD drive", 11, 0, Disk_Motion::Optical},
      {"a second CD/DVD drive, not in the tree", 11, 1, Disk_Motion::Optical},
      {"memory", 253, 0, Disk_Motion::Not_Known_To_Rotate},
      {"NVMe", 259, 0, Disk_Motion::Not_Known_To_Rotate},
      {"a volume on a virtio disk", 252, 0, Disk_Motion::Not_Known_To_Rotate},
      {"a volume over a virtio and a rotating disk", 252, 1, Disk_Motion::Rotating},
      {"a RAID set of solid-state disks", 9, 0, Disk_Motion::Not_Known_To_Rotate},
      {"a device sysfs does not show", 7, 9, Disk_Motion::Not_Known_To_Rotate},
  };
  for (const auto& c : cases) {
    // The temporary folder stands in for /sys. Device 11:1 has no link in it, so its Optical can
    // come only from the numbers, while the equally absent 7:9 gets the cautious answer.
    EXPECT_EQ(Disk_Motion_Of(dir.path(), c.major, c.minor), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tessary::platform

namespace tessary::platform {
namespace {

// A loop device is as the disk its file lies on, whatever its own flag says.
TEST(Disk_Motion, A_Loop_Device_Follows_The_Disk_Of_Its_File) {
  Temp_Dir dir;
  // The tree gets a subfolder of its own, so that the image file lies beside it and not in it.
  Fake_Sysfs sysfs(dir.File("sys"));
  const std::string image = dir.File("disk.iso");
  Write_All(image, "image");
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  // Linux gives file systems without a block device, such as tmpfs, major number 0. Then no disk
  // can be faked under the image, and the first case expects Not_Known_To_Rotate.
  const bool on_block_device = major(st.st_dev) != 0;
  if (on_block_device) {
    // The disk under the temporary folder, made to look like a turning one.
    sysfs.Add({"sdz", std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)), "1",
               "sd", "ATA", "WDC WD40EFRX-68", "0"});
  }
  // clang-format off
  sysfs.Add({"loop0", "7:0", "0", "", "", "", "", {}, image});
  // Files in /proc lie on no block device. The loop device's own flag is set, so the case fails if
  // that flag is used while the file can still be found.
  sysfs.Add({"loop1", "7:1", "1", "", "", "", "", {}, "/proc/version"});
  // With the backing file gone there is no disk to follow, and the device's own flag decides;
  // loop2 and loop3 differ in just that flag.
  sysfs.Add({"loop2", "7:2", "1", "", "", "", "", {}, dir.File("gone.iso")});
  sysfs.Add({"loop3", "7:3", "0", "", "", "", "", {}, dir.File("gone.iso")});
  // clang-format on
  const struct {
    const char* what;
    unsigned minor;
    Disk_Motion expected;
  } cases[] = {
      {"an image on a turning disk", 0,
       on_block_device ? Disk_Motion::Rotating : Disk_Motion::Not_Known_To_Rotate},
      {"an image in a file system without a disk", 1, Disk_Motion::Not_Known_To_Rotate},
      {"an image that is gone, flag set", 2, Disk_Motion::Rotating},
      {"an image that is gone, flag clear", 3, Disk_Motion::Not_Known_To_Rotate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Disk_Motion_Of(dir.File("sys"), 7, c.minor), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tessary::platform
