// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File systems for crash tests. Memory_File_System holds files in memory and
// treats every finished call as durable. Crashing_File_System counts the
// calls that change something and either drops every change after the Nth
// (a crash: the process goes on believing its writes happened, but nothing
// more reaches the disk) or fails the Nth one (a full disk, a refused
// rename). An atomic write is two changes: its temporary file, then the
// rename, so a crash between them leaves the temporary file behind.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/platform/file_system.h"

namespace tessary::testing {

class Memory_File_System : public platform::File_System {
 public:
  Status Read_File(const std::string& path, std::string& out) override;
  Status Read_Prefix(const std::string& path, std::size_t max_bytes,
                                  std::string& out) override;
  void Write_File_Atomic(const std::string& path, std::string_view data) override;
  void Write_File_Synced(const std::string& path, std::string_view data) override;
  std::unique_ptr<platform::Write_Stream> Create_Stream(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Is_Directory(const std::string& path) override;
  std::int64_t File_Size(const std::string& path) override;
  Status Delete_File(const std::string& path) override;
  void Create_Directories(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Sync_Directory(const std::string& folder) override;
  Status List_Folder(const std::string& folder, std::vector<std::string>& names) override;
  // Folders: removed when empty, renamed (over a missing or empty one) and
  // swapped with all they hold, each one change; swapping refused with
  // EINVAL when `no_exchange` is set.
  Status Remove_Folder(const std::string& folder) override;
  Status Exchange_Folders(const std::string& a, const std::string& b) override;
  Status Create_Unique_Folder(const std::string& prefix, std::string& made) override;
  std::int64_t Free_Bytes(const std::string& folder) override;
  // No lock is taken: the folders exist in memory only.
  bool Lock_Folder(const std::string& folder, platform::Database_Lock& lock,
                   std::string& error) override;
  bool no_exchange = false;
  // What Free_Bytes answers (-1: unknown).
  std::int64_t free_bytes = -1;

  // The state, copied and compared freely. Folder paths have no trailing "/".
  std::map<std::string, std::string> files;
  std::set<std::string> folders;

  // Writes a file directly (setting up a test), creating its folders.
  void Put(const std::string& path, std::string data);
  // Names of the files directly in `folder`, sorted.
  std::vector<std::string> Names_In(const std::string& folder) const;

 protected:
  enum class Fate { Apply, Drop, Fail };
  // Asked before each change; the default applies everything.
  virtual Fate Before_Change() { return Fate::Apply; }

 private:
  friend class Memory_Write_Stream;
  static std::string Strip(std::string path);
  std::vector<std::string> Names_Of_Folder(const std::string& folder);
  // Moves the folder `from` with everything below it to `to`.
  void Move_Tree(const std::string& from, const std::string& to);
  // 0 when applied or dropped; EIO when failed.
  int Change(const std::function<void()>& apply);
  std::uint64_t temp_counter_ = 0;
  std::uint64_t folder_counter_ = 0;
};

class Crashing_File_System : public Memory_File_System {
 public:
  // Every change after the first `n` is silently dropped (-1: never).
  long long crash_after = -1;
  // The change with this number (1-based) fails with EIO (-1: never).
  long long fail_at = -1;
  // Changes seen so far.
  long long changes = 0;
  bool Crashed() const { return crash_after >= 0 && changes > crash_after; }

 protected:
  Fate Before_Change() override;
};

}  // namespace tessary::testing
