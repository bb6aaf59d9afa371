// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "core/platform/directory_walker.h"
#include "core/platform/file_crc32.h"
#include "core/platform/folder_listing.h"

namespace tessary::platform {
namespace {

// Walks folders by descriptor, relative to their parents, while keeping the number of open
// descriptors down. Each folder remembers its parent, its name there and its device and inode;
// Close_Shallowest may close folders high in the chain, and Ensure_Open brings them back, checking
// that identity. So methods call Ensure_Open before they use a descriptor, and opening a child can
// close its parent. Folders point to their parent and the walker, which must outlive them.
constexpr int kFolder_Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

}  // namespace

// A folder held by its descriptor, or by its name in its parent and its
// identity while the descriptor is closed to keep the count down.
class Posix_Directory_Walker::Posix_Folder final : public Folder {
 public:
  Posix_Folder(std::string path, Posix_Directory_Walker& owner, Posix_Folder* parent,
               std::string name, int fd, const struct stat& st)
      : Folder(std::move(path)),
        owner(owner),
        parent(parent),
        name(std::move(name)),
        fd(fd),
        dev(st.st_dev),
        ino(st.st_ino) {
    ++owner.open_count_;
  }
  ~Posix_Folder() override { Close(); }

  void Close() {
    // Lets the destructor follow an earlier Close without lowering open_count_ twice.
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
    --owner.open_count_;
  }

  Posix_Directory_Walker& owner;
  Posix_Folder* const parent;  // null for the root, which is never closed early
  const std::string name;      // in the parent
  int fd;
  const dev_t dev;
  const ino_t ino;
  bool listed = false;  // read before: a new listing starts from the top again
};

Posix_Directory_Walker::Posix_Directory_Walker() = default;
Posix_Directory_Walker::~Posix_Directory_Walker() = default;

// Returns 0 with the folder's descriptor open, or an errno. With the root open and a, a/b and
// a/b/c closed, a call for c collects c, b, a and reopens them in reverse: a from the root, b from
// a, c from b.
int Posix_Directory_Walker::Ensure_Open(Posix_Folder& folder) {
  if (folder.fd >= 0) return 0;
  // Open again, by name from the nearest open ancestor down, every folder on
  // the way; each must still be the folder that was listed.
  std::vector<Posix_Folder*> closed;
  Posix_Folder* open = &folder;
  while (open != nullptr && open->fd < 0) {
    closed.push_back(open);
    open = open->parent;
  }
  if (open == nullptr) return EBADF;
  for (auto it = closed.rbegin(); it != closed.rend(); ++it) {
    Posix_Folder& f = **it;
    const int fd = ::openat(f.parent->fd, f.name.c_str(), kFolder_Flags);
    // A name that is gone, or is now a link or no folder, counts as changed, like a different
    // inode below; other errors, such as EMFILE, are passed on.
    if (fd < 0) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? ESTALE : errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != f.dev || st.st_ino != f.ino) {
      ::close(fd);
      return ESTALE;
    }
    f.fd = fd;
    ++open_count_;
  }
  // Trimming waits until the chain is complete, since each openat above needs its parent's
  // descriptor.
  Close_Shallowest(folder);
  return 0;
}

void Posix_Directory_Walker::Close_Shallowest(Posix_Folder& deepest) {
  if (open_count_ <= kMax_Open_Folders) return;
  // The open folders above `deepest`, nearest the root first; the walk comes
  // back to those last.
  std::vector<Posix_Folder*> above;
  // Starts at the parent and stops before the root, so neither `deepest` nor the root is closed;
  // Ensure_Open needs an open ancestor to start from.
  for (Posix_Folder* f = deepest.parent; f != nullptr && f->parent != nullptr; f = f->parent) {
    if (f->fd >= 0) above.push_back(f);
  }
  for (auto it = above.rbegin(); it != above.rend() && open_count_ > kMax_Open_Folders; ++it) {
    (*it)->Close();
  }
}

Folder_Open Posix_Directory_Walker::Open_Root(const std::string& path) {
  const int fd =
      ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return {nullptr, error};
  }
  return {std::make_unique<Posix_Folder>(path, *this, nullptr, std::string(), fd, st), 0};
}

Folder_Open Posix_Directory_Walker::Open_Folder(Folder& parent_folder, const std::string& name) {
  auto& parent = static_cast<Posix_Folder&>(parent_folder);
  if (const int error = Ensure_Open(parent)) return {nullptr, error};
  const listing::Child_Open child = listing::Open_Child(parent.fd, parent.dev, name.c_str());
  if (child.fd < 0) return {nullptr, child.error};
  return Adopt_Folder(parent_folder, name, child.fd, child.st);
}

// Takes over `fd`, which the new folder closes. `listed` says the descriptor has been read
// already, so that Read_Folder rewinds it.
Folder_Open Posix_Directory_Walker::Adopt_Folder(Folder& parent_folder, const std::string& name,
                                                 int fd, const struct stat& st, bool listed) {
  auto& parent = static_cast<Posix_Folder&>(parent_folder);
  auto child =
      std::make_unique<Posix_Folder>(Join_Path(parent.Path(), name), *this, &parent, name, fd, st);
  child->listed = listed;
  Close_Shallowest(*child);
  return {std::move(child), 0};
}

// The caller owns the duplicate, which open_count_ leaves out; it shares its read position with
// the folder's descriptor.
int Posix_Directory_Walker::Duplicate_Descriptor(Folder& folder_base, dev_t& dev) {
  auto& folder = static_cast<Posix_Folder&>(folder_base);
  if (Ensure_Open(folder) != 0) return -1;
  dev = folder.dev;
  return ::fcntl(folder.fd, F_DUPFD_CLOEXEC, 0);
}

List_Status Posix_Directory_Walker::Read_Folder(Folder& folder_base,
                                                std::vector<Directory_Entry>& entries) {
  auto& folder = static_cast<Posix_Folder&>(folder_base);
  entries.clear();
  if (const int error = Ensure_Open(folder)) return {List_Result::Unreadable, error};
  if (folder.listed && ::lseek(folder.fd, 0, SEEK_SET) < 0) return {List_Result::Unreadable, errno};
  // Set before the listing, so that one that fails part way is also restarted from the top.
  folder.listed = true;
  return listing::List_Into(folder.fd, folder.dev, buffer_, nullptr,
                            [&entries](const char* name, const listing::Entry_Facts& facts) {
                              listing::Fill_Entry(entries.emplace_back(), name, facts);
                            });
}

Opened_File Posix_Directory_Walker::Open_File(Folder& folder_base, const std::string& name) {
  auto& folder = static_cast<Posix_Folder&>(folder_base);
  if (const int error = Ensure_Open(folder)) return {-1, error};
  return Open_Regular_File_At(folder.fd, name.c_str());
}

Crc_Result Posix_Directory_Walker::File_CRC32(Folder& folder, const std::string& name) {
  const Opened_File file = Open_File(folder, name);
  if (!file.Ok()) return {std::nullopt, file.error};
  Crc_Result result;
  result.crc = Crc32_Of_Descriptor(file.fd, result.error);
  ::close(file.fd);
  return result;
}

std::string Posix_Directory_Walker::Open_Path(Folder& folder_base, const std::string& name) {
  std::string path = Join_Path(folder_base.Path(), name);
  // PATH_MAX counts the closing null: where it is 4096, a path of 4095 characters still fits.
  if (path.size() < PATH_MAX) return path;
  // Too long for the system: reach the file through the open folder.
  auto& folder = static_cast<Posix_Folder&>(folder_base);
  if (Ensure_Open(folder) != 0) return path;
  // Valid only while the folder's descriptor stays open; opening further folders may close it.
  return "/proc/self/fd/" + std::to_string(folder.fd) + "/" + name;
}

Directory_Walker& Real_Directory_Walker() {
  // One walker per thread, because buffer_ and open_count_ are used here without a lock.
  static thread_local Posix_Directory_Walker walker;
  return walker;
}

}  // namespace tessary::platform
