// SPDX-License-Identifier: GPL-3.0-or-later
// Whole folders: what a path names without following a link, links resolved,
// a new folder no one else can have made, a tree deleted without following
// links, the free space, and the catalogue lock of a folder. A restore of
// the catalogue replaces one folder by another and deletes the old one:
// whatever links or other file systems a user has put inside, nothing
// outside the folder may be touched.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "core/base/error.h"
#include "core/platform/database_lock.h"
#include "core/platform/file_system.h"

namespace tessary::platform {
namespace {

std::string Without_Slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// ---- Deleting a tree through folder descriptors ----

int Remove_Below(int folder_fd, dev_t device);

// Deletes the entry `name` of the open folder `parent`: a folder of the same
// file system with everything in it; anything else (a file, a symbolic link,
// a device, a FIFO) as it is, by its name.
int Remove_Entry(int parent, const char* name, dev_t device) {
  // O_NOFOLLOW with O_DIRECTORY: a link, even one to a folder, is not
  // opened, and a FIFO or device is refused before it is opened.
  const int fd =
      ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOTDIR || err == ELOOP) return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
    if (err == ENOENT) return 0;
    return err;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  if (st.st_dev != device) {
    // A file system mounted inside: left whole.
    ::close(fd);
    return EXDEV;
  }
  int err = Remove_Below(fd, device);
  ::close(fd);
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && err == 0) err = errno;
  return err;
}

// Deletes everything in the open folder `folder_fd`; the first error met.
int Remove_Below(int folder_fd, dev_t device) {
  // The names are read first and the listing closed, so that only one
  // descriptor per level stays open while the entries go.
  std::vector<std::string> names;
  const int copy = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    const int err = errno;
    ::close(copy);
    return err;
  }
  int first = 0;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      first = errno;
      break;
    }
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    names.emplace_back(n);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const int err = Remove_Entry(folder_fd, name.c_str(), device);
    if (first == 0) first = err;
  }
  return first;
}

}  // namespace

// ---- Defaults, for file systems without links ----

File_System::Node_Kind File_System::Kind_Of(const std::string& path) {
  if (Is_Directory(path)) return Node_Kind::Folder;
  return Exists(path) ? Node_Kind::File : Node_Kind::Missing;
}

std::string File_System::Resolved_Path(const std::string& path) {
  return Without_Slash(path);
}

Status File_System::Create_Unique_Folder(const std::string& prefix, std::string& made) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name.push_back(kChars[rd() % (sizeof kChars - 1)]);
    if (Exists(name)) continue;
    try {
      Create_Directories(name);
    } catch (const Error&) {
      return {EIO};
    }
    made = name;
    return {};
  }
  return {EEXIST};
}

Status File_System::Remove_Tree(const std::string& folder) {
  const std::string base = Without_Slash(folder);
  if (Kind_Of(base) == Node_Kind::Missing) return {};
  if (Kind_Of(base) != Node_Kind::Folder) return {ENOTDIR};
  std::vector<std::string> names;
  if (const Status s = List_Folder(base, names); !s.Ok()) return s;
  Status first;
  for (const std::string& name : names) {
    const std::string path = base + "/" + name;
    const Status s = Kind_Of(path) == Node_Kind::Folder ? Remove_Tree(path) : Delete_File(path);
    if (first.Ok()) first = s;
  }
  const Status s = Remove_Folder(base);
  return first.Ok() ? s : first;
}

std::int64_t File_System::Free_Bytes(const std::string&) {
  return -1;
}

bool File_System::Lock_Folder(const std::string& folder, Database_Lock& lock, std::string& error) {
  return lock.Acquire(folder, error);
}

bool File_System::Folder_In_Use(const std::string&) {
  return false;
}

bool File_System::Is_Own_Folder(const std::string& path, bool) {
  return Kind_Of(path) == Node_Kind::Folder;
}

// ---- The machine's file system ----

File_System::Node_Kind Posix_File_System::Kind_Of(const std::string& path) {
  struct stat st {};
  if (::lstat(Without_Slash(path).c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? Node_Kind::Missing : Node_Kind::Other;
  }
  if (S_ISLNK(st.st_mode)) return Node_Kind::Link;
  if (S_ISDIR(st.st_mode)) return Node_Kind::Folder;
  if (S_ISREG(st.st_mode)) return Node_Kind::File;
  return Node_Kind::Other;
}

std::string Posix_File_System::Resolved_Path(const std::string& path) {
  std::string p = Without_Slash(path);
  if (char* whole = ::realpath(p.c_str(), nullptr)) {
    std::string out(whole);
    std::free(whole);
    return out;
  }
  // A link that points at nothing (yet): followed by hand, so that the
  // folder it names can be found and made again where it belongs.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return Without_Slash(path);
    const std::string t(target, static_cast<std::size_t>(n));
    p = Without_Slash(t[0] == '/' ? t : Folder_Of(p) + "/" + t);
  }
  const std::string name = Name_Of(p);
  char* parent = ::realpath(Folder_Of(p).c_str(), nullptr);
  if (!parent || name.empty() || name == "." || name == "..") {
    std::free(parent);
    return p;
  }
  std::string out(parent);
  std::free(parent);
  return (out == "/" ? "" : out) + "/" + name;
}

Status Posix_File_System::Create_Unique_Folder(const std::string& prefix, std::string& made) {
  // mkdtemp makes the folder with mode 0700 and fails rather than take a
  // name that exists, whatever it is.
  std::string name = prefix + "XXXXXX";
  if (!::mkdtemp(name.data())) return {errno};
  made = name;
  return {};
}

Status Posix_File_System::Remove_Tree(const std::string& folder) {
  const std::string path = Without_Slash(folder);
  const std::string parent_path = Folder_Of(path);
  const std::string name = Name_Of(path);
  if (name.empty() || name == "." || name == "..") return {EINVAL};
  const int parent = ::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return {errno == ENOENT ? 0 : errno};
  const int fd =
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    ::close(parent);
    if (err == ENOENT) return {};
    return {err == ELOOP ? ENOTDIR : err};
  }
  struct stat st {};
  int err = ::fstat(fd, &st) == 0 ? Remove_Below(fd, st.st_dev) : errno;
  ::close(fd);
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && err == 0) err = errno;
  ::close(parent);
  return {err};
}

std::int64_t Posix_File_System::Free_Bytes(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

bool Posix_File_System::Folder_In_Use(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock is a flock on the folder (Database_Lock): another holder, in
  // this process or another, makes a try fail at once.
  const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

bool Posix_File_System::Is_Own_Folder(const std::string& path, bool private_too) {
  struct stat st {};
  if (::lstat(Without_Slash(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (!private_too || (st.st_mode & 077) == 0);
}

}  // namespace tessary::platform
