// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/base/coding.h"
#include "core/platform/audio_cd.h"
#include "core/platform/file_crc32.h"
#include "core/platform/mount_table.h"
#include "core/platform/parallel_directory_walker.h"
#include "core/platform/udev_library.h"
#include "core/platform/volume_probe.h"
#include "core/platform/volumes.h"

namespace tessary::platform {

int Media_Kind_Of(Drive_Kind kind) {
  switch (kind) {
    case Drive_Kind::Cd_Rom:
      return kMedia_Kind_Cd;
    case Drive_Kind::Removable:
      return kMedia_Kind_Removable;
    case Drive_Kind::Fixed:
    case Drive_Kind::Network:
      return kMedia_Kind_Fixed;
  }
  return 0;
}

std::string Drive::Device_Name() const {
  if (device.empty()) return "-";
  const auto slash = device.find_last_of('/');
  return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::string Drive::Scan_Root() const {
  if (!root.empty()) return root;
  return device.empty() ? std::string() : device + "/";
}

namespace {

// ---- udev ------------------------------------------------------------------

struct Udev {
  udev* u = Udev_Library().udev_new();
  ~Udev() {
    if (u) Udev_Library().udev_unref(u);
  }
};

struct Udev_Device {
  udev_device* d = nullptr;
  ~Udev_Device() {
    if (d) Udev_Library().udev_device_unref(d);
  }
};

std::string Property(udev_device* d, const char* key) {
  const char* v = d ? Udev_Library().udev_device_get_property_value(d, key) : nullptr;
  return v ? v : "";
}

// udev writes unsafe label bytes as \xNN in ID_FS_LABEL_ENC.
std::string Decode_Udev_Escapes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// What udev and sysfs tell about one block device.
struct Device_Facts {
  bool known = false;
  std::string devnode;
  bool optical = false;
  bool removable = false;
  bool has_fs = false;  // udev's database has file system properties
  std::string fs_type, fs_version, label, uuid;
};

Device_Facts Facts_Of(dev_t devnum) {
  Device_Facts f;
  if (major(devnum) == 0) return f;  // anonymous device (network, fuse, tmpfs)
  Udev udev;
  if (!udev.u) return f;
  Udev_Device dev;
  dev.d = Udev_Library().udev_device_new_from_devnum(udev.u, 'b', devnum);
  if (!dev.d) return f;
  f.known = true;
  if (const char* node = Udev_Library().udev_device_get_devnode(dev.d)) f.devnode = node;
  const char* sysname = Udev_Library().udev_device_get_sysname(dev.d);
  f.optical =
      (sysname && std::strncmp(sysname, "sr", 2) == 0) || Property(dev.d, "ID_CDROM") == "1";
  // Removable: the disk (the partition's parent) says so, or it sits on USB.
  udev_device* disk = dev.d;
  const char* devtype = Udev_Library().udev_device_get_devtype(dev.d);
  if (devtype && std::strcmp(devtype, "partition") == 0) {
    if (udev_device* parent =
            Udev_Library().udev_device_get_parent_with_subsystem_devtype(dev.d, "block", "disk")) {
      disk = parent;
    }
  }
  const char* removable = Udev_Library().udev_device_get_sysattr_value(disk, "removable");
  f.removable =
      (removable && std::strcmp(removable, "1") == 0) || Property(dev.d, "ID_BUS") == "usb" ||
      Udev_Library().udev_device_get_parent_with_subsystem_devtype(dev.d, "usb", "usb_device") != nullptr;
  f.fs_type = Property(dev.d, "ID_FS_TYPE");
  f.has_fs = !f.fs_type.empty();
  f.fs_version = Property(dev.d, "ID_FS_VERSION");
  const std::string enc = Property(dev.d, "ID_FS_LABEL_ENC");
  f.label = enc.empty() ? Property(dev.d, "ID_FS_LABEL") : Decode_Udev_Escapes(enc);
  f.uuid = Property(dev.d, "ID_FS_UUID");
  return f;
}

Drive_Kind Kind_Of(const Device_Facts& f, const std::string& fs_type) {
  if (f.optical) return Drive_Kind::Cd_Rom;
  if (Is_Network_File_System(fs_type)) return Drive_Kind::Network;
  if (f.removable) return Drive_Kind::Removable;
  return Drive_Kind::Fixed;
}

// The device number a mount stands on: the source's node when it is one
// (fuse mounts of a block device show an anonymous number), else its own.
dev_t Block_Device_Of(const Mount& m) {
  if (m.source.starts_with("/dev/")) {
    struct stat st {};
    if (::stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return st.st_rdev;
  }
  return m.Device_Number();
}

std::string Strip_Trailing_Slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string With_Slash(const std::string& s) {
  return s.ends_with('/') ? s : s + "/";
}

bool Is_Block_Device(const std::string& path, dev_t& rdev) {
  struct stat st {};
  if (::stat(Strip_Trailing_Slashes(path).c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  rdev = st.st_rdev;
  return true;
}

std::string Name_Of_Folder(const std::string& resolved) {
  const auto slash = resolved.find_last_of('/');
  return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

// A serial that stays the same for the same volume when nothing better is known.
std::uint32_t Fallback_Serial(dev_t devnum, const std::string& mount_point) {
  std::string key;
  Put_Fixed<std::uint64_t>(key, static_cast<std::uint64_t>(devnum));
  key += mount_point;
  return Crc32(key);
}

// The table of contents of an audio CD in the optical drive at `path` (its
// device node); nothing for any other device or disc.
std::optional<Cd_Toc> Audio_Toc_Of(const std::string& path) {
  dev_t rdev{};
  if (!Is_Block_Device(path, rdev)) return std::nullopt;
  if (!Facts_Of(rdev).optical) return std::nullopt;
  const std::string node = Strip_Trailing_Slashes(path);
  auto toc = Read_Cd_Toc(node);
  // A disc with a file system (CD-Extra included) is a data disc.
  if (!toc || !Is_Audio_Cd(*toc) || Probe_Volume(node)) return std::nullopt;
  return toc;
}

// Label, serial, file system name and media kind of the file system
// mounted at `mount` (nothing known about the mount: `resolved` and its
// device number `dev` stand in).
Volume_Info File_System_Info(const std::optional<Mount>& mount, dev_t dev,
                             const std::string& resolved) {
  const std::string fs_type = mount ? mount->fs_type : std::string();
  const dev_t devnum = mount ? Block_Device_Of(*mount) : dev;
  const Device_Facts facts = Facts_Of(devnum);

  Volume_Info info;
  info.media_kind = Media_Kind_Of(Kind_Of(facts, fs_type));
  info.device = !facts.devnode.empty()
                    ? facts.devnode
                    : (mount && mount->source.starts_with("/dev/") ? mount->source : std::string());

  // Optical volumes get their serial from the volume descriptor, which only
  // the device itself holds; anything without udev data is probed too.
  const bool optical_fs = facts.fs_type == "iso9660" || facts.fs_type == "udf" ||
                          fs_type == "iso9660" || fs_type == "udf";
  if (!info.device.empty() && (optical_fs || !facts.has_fs)) {
    if (auto probed = Probe_Volume(info.device)) {
      info.label = probed->label;
      info.serial = probed->serial;
      info.file_system = Windows_File_System_Name(probed->fs_type, probed->fs_version);
      return info;
    }
  }
  if (facts.has_fs) {
    info.label = facts.label;
    info.file_system = Windows_File_System_Name(facts.fs_type, facts.fs_version);
    info.serial = Serial_From_Uuid(facts.fs_type, facts.uuid)
                      .value_or(Fallback_Serial(devnum, mount ? mount->mount_point : resolved));
    return info;
  }
  info.label = Name_Of_Folder(resolved);
  info.file_system = Windows_File_System_Name(fs_type, "");
  info.serial = Fallback_Serial(devnum, mount ? mount->mount_point : resolved);
  return info;
}

}  // namespace

std::uint32_t Folder_Serial(std::uint32_t file_system_serial, const std::string& path_inside) {
  if (path_inside.empty()) return file_system_serial;
  std::string key;
  Put_Fixed<std::uint32_t>(key, file_system_serial);
  key += path_inside;
  return Crc32(key);
}

std::vector<Drive> Linux_Volumes::List_Drives(bool scan_hard_drives) {
  const std::vector<Mount> mounts = Read_Mount_Table();
  std::vector<Drive> optical, others;
  std::vector<dev_t> listed;

  Udev udev;
  if (udev.u) {
    udev_enumerate* e = Udev_Library().udev_enumerate_new(udev.u);
    Udev_Library().udev_enumerate_add_match_subsystem(e, "block");
    Udev_Library().udev_enumerate_scan_devices(e);
    for (udev_list_entry* item = Udev_Library().udev_enumerate_get_list_entry(e); item;
         item = Udev_Library().udev_list_entry_get_next(item)) {
      Udev_Device dev;
      dev.d = Udev_Library().udev_device_new_from_syspath(udev.u, Udev_Library().udev_list_entry_get_name(item));
      if (!dev.d) continue;
      const char* sysname = Udev_Library().udev_device_get_sysname(dev.d);
      const char* node = Udev_Library().udev_device_get_devnode(dev.d);
      if (!node || !sysname) continue;
      if (std::strncmp(sysname, "sr", 2) != 0 && Property(dev.d, "ID_CDROM") != "1") continue;
      Drive d;
      d.kind = Drive_Kind::Cd_Rom;
      d.device = node;
      const dev_t devnum = Udev_Library().udev_device_get_devnum(dev.d);
      for (const Mount& m : mounts) {
        if (Block_Device_Of(m) == devnum) {
          d.root = With_Slash(m.mount_point);
          break;
        }
      }
      listed.push_back(devnum);
      optical.push_back(std::move(d));
    }
    Udev_Library().udev_enumerate_unref(e);
  }

  for (const Mount& m : mounts) {
    if (Is_Pseudo_File_System(m.fs_type) || m.root != "/") continue;
    const dev_t devnum = Block_Device_Of(m);
    if (std::find(listed.begin(), listed.end(), devnum) != listed.end()) continue;
    const bool network = Is_Network_File_System(m.fs_type);
    if (major(devnum) == 0 && !network) continue;  // no device behind it
    const Device_Facts facts = Facts_Of(devnum);
    const Drive_Kind kind = Kind_Of(facts, m.fs_type);
    if (kind == Drive_Kind::Cd_Rom) continue;  // listed above
    if (kind != Drive_Kind::Removable && !scan_hard_drives) continue;
    Drive d;
    d.kind = kind;
    d.root = With_Slash(m.mount_point);
    d.device = !facts.devnode.empty() ? facts.devnode
                                      : (m.source.starts_with("/dev/") ? m.source : std::string());
    listed.push_back(devnum);
    others.push_back(std::move(d));
  }

  auto by_number = [](const Drive& a, const Drive& b) {
    return a.device.size() != b.device.size() ? a.device.size() < b.device.size()
                                              : a.device < b.device;
  };
  std::sort(optical.begin(), optical.end(), by_number);
  std::sort(others.begin(), others.end(),
            [](const Drive& a, const Drive& b) { return a.root < b.root; });
  optical.insert(optical.end(), others.begin(), others.end());
  for (Drive& d : optical) {
    d.display = d.root.empty() ? d.device : d.root;
    if (!d.device.empty()) d.display += "  (" + d.Device_Name() + ")";
  }
  return optical;
}

std::optional<Volume_Info> Linux_Volumes::Read_Volume_Info(const std::string& path) {
  dev_t rdev{};
  if (Is_Block_Device(path, rdev)) {
    // A device node is the root of an optical drive with nothing mounted:
    // only an audio CD can be read there. A data disc is read (and walked)
    // where it is mounted, so an unmounted one reads as no disk rather than
    // as an empty one.
    const auto toc = Audio_Toc_Of(path);
    if (!toc) return std::nullopt;
    Volume_Info info;
    info.device = Strip_Trailing_Slashes(path);
    info.media_kind = kMedia_Kind_Cd;
    info.label = kAudio_Cd_Label;
    info.file_system = "CDFS";
    info.serial = Audio_Cd_Serial(*toc);
    return info;
  }

  char resolved_buffer[PATH_MAX];
  if (!::realpath(path.c_str(), resolved_buffer)) return std::nullopt;
  const std::string resolved = resolved_buffer;
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;

  const std::vector<Mount> mounts = Read_Mount_Table();
  const std::optional<Mount> mount = Mount_Holding(mounts, resolved);
  Volume_Info info = File_System_Info(mount, st.st_dev, resolved);
  // A folder inside the file system is a disk of its own.
  info.path_inside = mount ? Path_Inside_File_System(*mount, resolved)
                           : Path_Inside_File_System(Mount{0, 0, "/", "/", "", ""}, resolved);
  if (!info.path_inside.empty()) {
    info.is_folder = true;
    info.serial = Folder_Serial(info.serial, info.path_inside);
  }
  return info;
}

std::optional<Disk_Space> Linux_Volumes::Read_Disk_Space(const std::string& path) {
  if (auto toc = Audio_Toc_Of(path)) {
    // The track files are all an audio CD holds; nothing on it is free.
    return Disk_Space{kCda_File_Size * static_cast<std::int64_t>(toc->tracks.size()), 0};
  }
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  Disk_Space space;
  space.total = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
  space.free = static_cast<std::int64_t>(vfs.f_bfree) * static_cast<std::int64_t>(vfs.f_frsize);
  return space;
}

std::unique_ptr<Directory_Walker> Linux_Volumes::Open_Tree(const std::string& path) {
  if (auto toc = Audio_Toc_Of(path)) return std::make_unique<Audio_Cd_Walker>(path, *toc);
  return Make_Directory_Walker(path);
}

Volumes& Real_Volumes() {
  static Linux_Volumes volumes;
  return volumes;
}

}  // namespace tessary::platform
