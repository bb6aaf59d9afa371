// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the walkers of the machine's folders list one open folder: getdents64
// into a reused buffer and one fstatat per entry, each entry handed to a
// sink as its name and its facts. Posix_Directory_Walker makes Directory_Entry
// values of them; Parallel_Directory_Walker's workers pack them into a
// listing of their own that the walking thread unpacks.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/platform/directory_walker.h"

namespace tessary::platform::listing {

constexpr std::size_t kDirents_Buffer = 64 * 1024;

// What the walk records of an entry besides its name.
struct Entry_Facts {
  std::int64_t size = 0;
  std::uint32_t attr = 0;
  Dos_Date_Time dos_time = 0;
  bool is_folder = false;
  bool is_link = false;
  bool is_special = false;
  bool is_mount_point = false;
};

inline bool Is_Dot_Or_Dot_Dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Lists the open folder `fd` on device `dev`, calling sink(name, facts) for
// each entry in directory order ("." and ".." skipped). Once `stop` is set
// the listing ends cut short with EINTR.
template <class Sink>
List_Status List_Into(int fd, dev_t dev, std::vector<char>& buffer, const std::atomic<bool>* stop,
                      Sink&& sink) {
  if (buffer.empty()) buffer.resize(kDirents_Buffer);
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return {List_Result::Cut_Short, errno};
    }
    if (got == 0) break;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return {List_Result::Cut_Short, EINTR};
    for (ssize_t pos = 0; pos < got;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (Is_Dot_Or_Dot_Dot(name)) continue;

      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // The entry vanished between the listing and the stat: it is no
        // longer there.
        if (errno == ENOENT) continue;
        return {List_Result::Cut_Short, errno};
      }

      Entry_Facts facts;
      facts.is_link = S_ISLNK(st.st_mode);
      facts.dos_time = Dos_Date_Time_From_Unix(st.st_mtime);
      std::uint32_t attr = 0;
      if (facts.is_link) {
        // The kind of a link is that of its target (looked up, not entered);
        // a broken or looping link is a file.
        struct stat target {};
        facts.is_folder = ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        attr |= kAttr_Reparse_Point;
      } else if (S_ISDIR(st.st_mode)) {
        facts.is_folder = true;
        facts.is_mount_point = st.st_dev != dev;
      } else {
        facts.is_special = !S_ISREG(st.st_mode);
        facts.size = facts.is_special ? 0 : static_cast<std::int64_t>(st.st_size);
      }
      attr |= facts.is_folder ? kAttr_Folder : kAttr_Archive;
      if ((st.st_mode & S_IWUSR) == 0) attr |= kAttr_Read_Only;
      if (name[0] == '.') attr |= kAttr_Hidden;
      facts.attr = attr;
      sink(name, facts);
    }
  }
  return {};
}

// The folder `name` of the open folder `parent_fd` (on `parent_dev`), opened
// as a walk opens folders: never through a link, and EXDEV for a folder of
// another file system put there since the listing.
struct Child_Open {
  int fd = -1;
  int error = 0;
  struct stat st {};
};
inline Child_Open Open_Child(int parent_fd, dev_t parent_dev, const char* name) {
  Child_Open out;
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  if (::fstat(fd, &out.st) != 0) {
    out.error = errno;
    ::close(fd);
    return out;
  }
  if (out.st.st_dev != parent_dev) {
    ::close(fd);
    out.error = EXDEV;
    return out;
  }
  out.fd = fd;
  return out;
}

inline void Fill_Entry(Directory_Entry& entry, const char* name, const Entry_Facts& f) {
  entry.name.assign(name);
  entry.is_folder = f.is_folder;
  entry.size = f.size;
  entry.attr = f.attr;
  entry.dos_time = f.dos_time;
  entry.is_link = f.is_link;
  entry.is_special = f.is_special;
  entry.is_mount_point = f.is_mount_point;
}

}  // namespace tessary::platform::listing
