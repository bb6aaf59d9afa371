// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/directory_walker.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace tessary::platform {

// The parts of a walk that do not depend on where the tree lives, along with descriptors for files
// held in memory. Listing and summing reach the tree only through the virtual Open_Root,
// Open_Folder and Read_Folder, so they work on any walker. The sum keeps its own stack of open
// folders instead of recursing.
std::string Join_Path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string Walk_Error_Text(int error) {
  if (error == ESTALE) return "changed while it was read";
  if (error == EXDEV) return "now on another file system";
  return Open_Error_Text(error);
}

Opened_File Memory_File(std::string_view bytes) {
  const int fd = ::memfd_create("tessary-entry", MFD_CLOEXEC);
  if (fd < 0) return {-1, errno};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that returns 0 sets no errno, so EIO is reported; either way the code is taken
      // before close can change it.
      const int error = put < 0 ? errno : EIO;
      ::close(fd);
      return {-1, error};
    }
    done += static_cast<std::size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);
  return {fd, 0};
}

std::string Directory_Walker::Open_Path(Folder& folder, const std::string& name) {
  return Join_Path(folder.Path(), name);
}

List_Status Directory_Walker::List_Directory(const std::string& path,
                                             const Entry_Callback& callback) {
  Folder_Open opened = Open_Root(path);
  if (!opened.folder) return {List_Result::Unreadable, opened.error};
  std::vector<Directory_Entry> entries;
  const List_Status status = Read_Folder(*opened.folder, entries);
  // The folder is read whole before the first callback, so stopping early changes neither the
  // reading nor the status. Entries read before an error are still handed over.
  for (const Directory_Entry& e : entries) {
    if (!callback(e)) break;
  }
  return status;
}

std::optional<std::int64_t> Sum_File_Sizes(Directory_Walker& tree, const std::string& root) {
  // A folder on the way down, with the index of its next entry. It stays open while its children
  // are walked, since they are opened from it and it must outlive them.
  struct Frame {
    std::unique_ptr<Folder> folder;
    std::vector<Directory_Entry> entries;
    std::size_t next = 0;
  };
  Folder_Open opened = tree.Open_Root(root);
  if (!opened.folder) return std::nullopt;
  std::vector<Frame> stack;
  stack.push_back({std::move(opened.folder), {}, 0});
  tree.Read_Folder(*stack.back().folder, stack.back().entries);

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t total = 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Directory_Entry& e = top.entries[top.next++];
    if (e.Descend()) {
      Folder_Open child = tree.Open_Folder(*top.folder, e.name);
      if (!child.folder) continue;
      Frame frame{std::move(child.folder), {}, 0};
      tree.Read_Folder(*frame.folder, frame.entries);
      // May move the frames in memory, so `top` and `e` must not be used after this; `next` was
      // already advanced.
      stack.push_back(std::move(frame));
    } else if (!e.is_folder && e.size > 0) {
      // Compares with the room left so the addition cannot overflow: with 10 left below kMax, a
      // size of 25 gives kMax.
      total = e.size > kMax - total ? kMax : total + e.size;
    }
  }
  return total;
}

}  // namespace tessary::platform
