// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Drives and volumes: the drive list, a volume's label, serial, file system
// and media kind, its space, and the tree to walk for a disk root. The add-
// disk workflow and the scanner see the machine only through this interface,
// so their tests run on fake drives over fixture folders.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/directory_walker.h"

namespace tessary::platform {

enum class Drive_Kind { Cd_Rom, Removable, Fixed, Network };

// Media kinds as the disk table stores them (the kind part of `CDType`).
inline constexpr int kMedia_Kind_Cd = 2;
inline constexpr int kMedia_Kind_Removable = 3;
inline constexpr int kMedia_Kind_Fixed = 4;

int Media_Kind_Of(Drive_Kind kind);

// One entry of the drive list.
struct Drive {
  std::string
      root;  // mount point with a trailing "/"; empty for an optical drive with nothing mounted
  std::string device;  // "/dev/sr0", "/dev/sdb1"; empty for a plain folder or a network share
  Drive_Kind kind = Drive_Kind::Fixed;
  std::string display;  // "/media/anna/PHOTOS  (sr0)"

  // The kernel name of the device ("sr0", "sdb1"), or "-" when there is none.
  std::string Device_Name() const;
  // The path to read and walk: the root, or for an optical drive with nothing
  // mounted (an audio CD, an empty tray) its device node with a trailing "/".
  std::string Scan_Root() const;
};

struct Volume_Info {
  std::string label;
  std::uint32_t serial = 0;
  std::string file_system;  // as the catalogue names it: "CDFS", "UDF", "FAT32", "NTFS", "ext4" …
  int media_kind = 0;       // kMedia_Kind_*; 0 when unknown (the caller keeps its value)
  std::string device;       // the device node holding the volume, if any
  // Set when the path read is a folder inside a file system rather than its
  // root: the folder is a disk of its own (its serial is Folder_Serial of
  // the file system's and this path), and the sizes that rules compare are
  // the folder's own.
  bool is_folder = false;
  std::string path_inside;  // the folder's path inside the file system ("" for its root)
};

struct Disk_Space {
  std::int64_t total = 0;  // bytes
  std::int64_t free = 0;   // bytes free for all users
};

class Volumes {
 public:
  virtual ~Volumes() = default;

  // Optical drives first (mounted or not), then the mounted removable
  // volumes and, with `scan_hard_drives`, the mounted fixed and network file
  // systems, those by mount point.
  virtual std::vector<Drive> List_Drives(bool scan_hard_drives) = 0;

  // The volume holding `path`: a drive root, any folder (the file system
  // holding it) or an optical drive's Scan_Root(). Nothing when no volume
  // can be read there (an empty drive, a missing folder, a data disc that is
  // not mounted).
  virtual std::optional<Volume_Info> Read_Volume_Info(const std::string& path) = 0;

  virtual std::optional<Disk_Space> Read_Disk_Space(const std::string& path) = 0;

  // The tree to walk for the disk root `path` (an audio CD gives its track
  // files, anything else the folders under `path`).
  virtual std::unique_ptr<Directory_Walker> Open_Tree(const std::string& path) = 0;
};

// The Linux implementation: udev for devices, /proc/self/mountinfo for
// mounts, the superblock readers of volume_probe.h where udev has no serial.
class Linux_Volumes final : public Volumes {
 public:
  std::vector<Drive> List_Drives(bool scan_hard_drives) override;
  std::optional<Volume_Info> Read_Volume_Info(const std::string& path) override;
  std::optional<Disk_Space> Read_Disk_Space(const std::string& path) override;
  std::unique_ptr<Directory_Walker> Open_Tree(const std::string& path) override;
};

// A walker that forwards to another one it does not own.
class Forwarding_Walker final : public Directory_Walker {
 public:
  explicit Forwarding_Walker(Directory_Walker& inner) : inner_(inner) {}
  Folder_Open Open_Root(const std::string& path) override { return inner_.Open_Root(path); }
  Folder_Open Open_Folder(Folder& parent, const std::string& name) override {
    return inner_.Open_Folder(parent, name);
  }
  List_Status Read_Folder(Folder& folder, std::vector<Directory_Entry>& entries) override {
    return inner_.Read_Folder(folder, entries);
  }
  Crc_Result File_CRC32(Folder& folder, const std::string& name) override {
    return inner_.File_CRC32(folder, name);
  }
  Opened_File Open_File(Folder& folder, const std::string& name) override {
    return inner_.Open_File(folder, name);
  }
  std::string Open_Path(Folder& folder, const std::string& name) override {
    return inner_.Open_Path(folder, name);
  }

 private:
  Directory_Walker& inner_;
};

// The serial of a folder read as a disk of its own: CRC-32 over the file
// system's serial (4 bytes, little-endian) followed by the folder's path
// inside that file system ("data/b": relative to the file system's root,
// "/" between names, no leading or trailing "/"). An empty path is the file
// system's root, which keeps the file system's serial. See
// docs/formats/folder_serial.md.
std::uint32_t Folder_Serial(std::uint32_t file_system_serial, const std::string& path_inside);

Volumes& Real_Volumes();

}  // namespace tessary::platform
