// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A fake platform for tests: drives with chosen labels, serials and file
// systems over fixture folders or trees held in memory, a walker that
// injects faults, a fixed clock and a fixed user and computer.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/directory_walker.h"
#include "core/platform/host_identity.h"
#include "core/platform/volumes.h"

namespace tessary::testing {

// A folder tree held in memory under `root` ("/fake/" by default). Entries
// are listed in the order they were added. Folders on the way to an added
// entry are created.
class Memory_Tree : public platform::Directory_Walker {
 public:
  explicit Memory_Tree(std::string root = "/fake/");

  const std::string& root() const { return root_; }
  // `path` is relative to the root, "/" between names: "A/B/c.txt".
  Memory_Tree& Add_Folder(const std::string& path, platform::Dos_Date_Time time = kTime,
                          std::uint32_t extra_attr = 0);
  // A file whose contents are `content`.
  Memory_Tree& Add_File(const std::string& path, const std::string& content,
                        platform::Dos_Date_Time time = kTime, std::uint32_t extra_attr = 0);
  // A file of `size` zero bytes (the contents are never stored).
  Memory_Tree& Add_Sized_File(const std::string& path, std::int64_t size,
                              platform::Dos_Date_Time time = kTime);
  // Any entry as it stands (links, special files, mount points).
  Memory_Tree& Add_Entry(const std::string& folder, const platform::Directory_Entry& entry);

  platform::Folder_Open Open_Root(const std::string& path) override;
  platform::Folder_Open Open_Folder(platform::Folder& parent, const std::string& name) override;
  platform::List_Status Read_Folder(platform::Folder& folder,
                                    std::vector<platform::Directory_Entry>& entries) override;
  platform::Crc_Result File_CRC32(platform::Folder& folder, const std::string& name) override;
  // A file's contents as an anonymous file (sized files read as zeros).
  platform::Opened_File Open_File(platform::Folder& folder, const std::string& name) override;

  // 2024-05-06 07:08:10.
  static constexpr platform::Dos_Date_Time kTime =
      ((44u << 9 | 5u << 5 | 6u) << 16) | (7u << 11 | 8u << 5 | 5u);

 private:
  struct Node {
    platform::Directory_Entry entry;
    std::optional<std::string> content;
    std::vector<std::string> children;  // names, in order
  };
  std::string Key(const std::string& absolute_or_relative) const;
  Node& Ensure_Folder(const std::string& relative);
  Node& Add(const std::string& relative, const platform::Directory_Entry& entry);
  const Node* Find(const std::string& path) const;

  std::string root_;
  std::map<std::string, Node> nodes_;  // by relative path; "" is the root
};

// Wraps a walker and makes chosen folders and files fail, with the errno a
// real file system would give.
class Fault_Injecting_Walker : public platform::Directory_Walker {
 public:
  explicit Fault_Injecting_Walker(platform::Directory_Walker& inner) : inner_(inner) {}

  // The folder cannot be opened at all (EACCES).
  void Fail_Folder(const std::string& folder) { unreadable_.insert(Strip(folder)); }
  // The listing stops with an error (EIO) after `entries` entries.
  void Cut_Folder(const std::string& folder, int entries) { cut_[Strip(folder)] = entries; }
  // Reading the file fails (EIO: it vanished or a sector is bad).
  void Fail_Read(const std::string& path) { unreadable_files_.insert(path); }

  platform::Folder_Open Open_Root(const std::string& path) override;
  platform::Folder_Open Open_Folder(platform::Folder& parent, const std::string& name) override;
  platform::List_Status Read_Folder(platform::Folder& folder,
                                    std::vector<platform::Directory_Entry>& entries) override;
  platform::Crc_Result File_CRC32(platform::Folder& folder, const std::string& name) override;
  platform::Opened_File Open_File(platform::Folder& folder, const std::string& name) override;
  std::string Open_Path(platform::Folder& folder, const std::string& name) override;

  int crc_calls = 0;

 private:
  static std::string Strip(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  platform::Folder_Open Checked(platform::Folder_Open opened);
  platform::Directory_Walker& inner_;
  std::set<std::string> unreadable_;
  std::map<std::string, int> cut_;
  std::set<std::string> unreadable_files_;
};

// One fake drive. `info` empty means "no disk in the drive".
struct Fake_Drive {
  platform::Drive drive;
  std::optional<platform::Volume_Info> info;
  platform::Disk_Space space;
  platform::Directory_Walker* tree = nullptr;  // not owned; null: the real folders under the root
};

class Fake_Volumes : public platform::Volumes {
 public:
  // A drive over `root` (a fixture folder or a Memory_Tree's root).
  Fake_Drive& Add_Drive(const std::string& root, platform::Drive_Kind kind,
                        const std::string& label, std::uint32_t serial,
                        const std::string& file_system, std::int64_t total = 700'000'000,
                        std::int64_t free = 0, platform::Directory_Walker* tree = nullptr);

  std::vector<platform::Drive> List_Drives(bool scan_hard_drives) override;
  std::optional<platform::Volume_Info> Read_Volume_Info(const std::string& path) override;
  std::optional<platform::Disk_Space> Read_Disk_Space(const std::string& path) override;
  std::unique_ptr<platform::Directory_Walker> Open_Tree(const std::string& path) override;

  std::vector<Fake_Drive> drives;  // in list order
  int volume_reads = 0;

 private:
  Fake_Drive* Drive_Of(const std::string& path);
};

// Everything a rule needs from the machine, faked.
struct Fake_Platform {
  Fake_Volumes volumes;
  platform::Fixed_Clock clock{0};
  platform::Fixed_Host_Identity identity{"anna", "studio"};
};

}  // namespace tessary::testing
