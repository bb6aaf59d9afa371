// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A walk of the machine's folders on several threads. The caller walks as
// it would with Posix_Directory_Walker, on its own thread and in its own
// order; meanwhile worker threads open and list, ahead of it, the folders
// it is about to enter: each folder's sub-folders are handed to the workers
// when the folder's listing is taken, the sub-folders of the deepest folder
// first, each folder's in the order of its listing. A folder the caller
// opens is then usually listed already, and it gets exactly the entries,
// errors and identities a walk on one thread would get; one that no worker
// has started yet the caller opens and lists itself, so the caller never
// waits for a folder that nobody reads. What the caller does with the
// entries (rows, ids, order, checksums, imports) stays on its thread and in
// its order.
//
// Read ahead are at most kRead_Ahead folders, of the kGroups deepest open
// folders, so memory and descriptors stay bounded whatever the tree. The
// workers take a folder's sub-folders from the far end of the next kSpread,
// the walking thread from the near end.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/directory_walker.h"

namespace tessary::platform {

class Parallel_Directory_Walker final : public Directory_Walker {
 public:
  static constexpr int kRead_Ahead = 128;
  static constexpr std::size_t kGroups = 32;
  static constexpr std::size_t kSpread = 64;

  // `workers` threads read ahead (at least one); they start with the first
  // listing that has sub-folders and end with the walker.
  explicit Parallel_Directory_Walker(int workers);
  ~Parallel_Directory_Walker() override;

  Folder_Open Open_Root(const std::string& path) override;
  Folder_Open Open_Folder(Folder& parent, const std::string& name) override;
  List_Status Read_Folder(Folder& folder, std::vector<Directory_Entry>& entries) override;
  Crc_Result File_CRC32(Folder& folder, const std::string& name) override;
  Opened_File Open_File(Folder& folder, const std::string& name) override;
  std::string Open_Path(Folder& folder, const std::string& name) override;

  // Folders the workers listed ahead so far, and folders the caller took
  // listed (tests).
  std::int64_t Folders_Read_Ahead() const;
  std::int64_t Folders_Taken_Ready() const;

 private:
  struct Job;
  struct Group;
  struct Shared;
  class Ahead_Folder;

  Folder_Open Wrap(Folder_Open opened);
  void Start_Group(Ahead_Folder& folder, const std::vector<Directory_Entry>& entries);
  void Close_Group(std::shared_ptr<Group>& group);
  void Work();

  Posix_Directory_Walker posix_;
  int workers_;
  std::unique_ptr<Shared> shared_;
};

// The threads a walk of the folder `root` uses: one per core this process
// may run on, at most four; one when the folder lies on a rotating disk (its
// device's queue/rotational) or on a CD or DVD, where reading folders out of
// order makes the head seek.
int Walk_Threads_For(const std::string& root);

// The walker for the machine's folder `root`, with the threads above: the
// walking thread and as many workers less one.
std::unique_ptr<Directory_Walker> Make_Directory_Walker(const std::string& root);

}  // namespace tessary::platform
