// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/base/error.h"
#include "core/platform/regular_file.h"
#include "core/platform/write_target.h"

namespace tessary::platform {
namespace {

[[noreturn]] void Throw_Write_Error(const std::string& path, int err) {
  throw Error(Status(err).At(path), "Cannot write \"" + path + "\": " + std::strerror(err));
}

// Opens a file read by its name: links followed, never a FIFO, device,
// socket or folder (Not_Regular), never blocking. `size` is its size at the
// open, which bounds every read of it.
int Open_For_Reading(const std::string& path, Status& result, std::size_t& size) {
  // The descriptor is this file's own: read and closed here, or by a
  // Range_Reader.
  const Opened_File file = Open_Named_File_To_Read(path);
  if (!file.Ok()) {
    result = file.error == EINVAL || file.error == ENXIO
                 ? Status(Status::Kind::Not_Regular, file.error, Not_Regular_Reason(path))
                 : Status(file.error);
    return -1;
  }
  result = {};
  size = static_cast<std::size_t>(file.size > 0 ? file.size : 0);
  return file.fd;
}

// Reads into `data` until `size` bytes are there or the file ends; the
// count read, or -1 with errno.
ssize_t Read_Fully(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Reads up to max_bytes (or the whole file when max_bytes is SIZE_MAX), and
// never more than the file held when it was opened.
Status Read_Up_To(const std::string& path, std::size_t max_bytes, std::string& out) {
  out.clear();
  Status result;
  std::size_t size = 0;
  const int fd = Open_For_Reading(path, result, size);
  if (fd < 0) return result;
  out.resize(std::min(size, max_bytes));
  const ssize_t got = Read_Fully(fd, out.data(), out.size());
  const int err = errno;
  ::close(fd);
  if (got < 0) {
    out.clear();
    return Status(err);
  }
  out.resize(static_cast<std::size_t>(got));
  return {};
}

// Writes all of `data` through `write_some`; 0 or the errno.
template <typename Write_Some_Fn>
int Write_Fully(int fd, std::string_view data, Write_Some_Fn&& write_some) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = write_some(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would repeat forever, so it is reported as a full disk.
    if (n == 0) return ENOSPC;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// `straight`: a FIFO or device, written as the bytes come (a write cut
// part-way says how much had gone out; syncing it is no error).
class Posix_Write_Stream final : public Write_Stream {
 public:
  Posix_Write_Stream(int fd, bool straight) : fd_(fd), straight_(straight) {}
  ~Posix_Write_Stream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Append(std::string_view data) override {
    if (!straight_) {
      return {Write_Fully(fd_, data, [](int fd, const char* p, std::size_t n) { return ::write(fd, p, n); })};
    }
    Sigpipe_Held held;
    std::size_t done = 0;
    const int err = Write_Fully(fd_, data, [&](int fd, const char* p, std::size_t n) {
      const ssize_t w = ::write(fd, p, n);
      if (w > 0) done += static_cast<std::size_t>(w);
      return w;
    });
    written_ += done;
    if (err == 0) return {};
    return {err, Part_Way_Text(err, written_)};
  }
  Status Truncate(std::int64_t size) override {
    if (::ftruncate(fd_, size) != 0 || ::lseek(fd_, size, SEEK_SET) < 0) return {errno};
    return {};
  }
  Status Sync() override {
    if (::fsync(fd_) == 0) return {};
    if (straight_ && (errno == EINVAL || errno == ENOTSUP || errno == EROFS)) return {};
    return {errno};
  }
  Status Close() override {
    if (fd_ < 0) return {};
    const int r = ::close(fd_);
    fd_ = -1;
    return {r == 0 ? 0 : errno};
  }

 private:
  int fd_;
  bool straight_;
  std::size_t written_ = 0;
};

// Reads a file up to the size it had when it was opened.
class Posix_Read_Stream final : public Read_Stream {
 public:
  Posix_Read_Stream(int fd, std::size_t size) : fd_(fd), left_(size) {}
  ~Posix_Read_Stream() override { ::close(fd_); }
  Status Read(char* data, std::size_t size, std::size_t& got) override {
    got = 0;
    if (left_ == 0) return {};
    for (;;) {
      const ssize_t n = ::read(fd_, data, std::min(size, left_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {errno};
      got = static_cast<std::size_t>(n);
      left_ = n == 0 ? 0 : left_ - got;
      return {};
    }
  }

 private:
  int fd_;
  std::size_t left_;
};

// Serves a file read whole, for file systems without streams of their own.
class Buffer_Read_Stream final : public Read_Stream {
 public:
  explicit Buffer_Read_Stream(std::string bytes) : bytes_(std::move(bytes)) {}
  Status Read(char* data, std::size_t size, std::size_t& got) override {
    got = std::min(size, bytes_.size() - pos_);
    std::memcpy(data, bytes_.data() + pos_, got);
    pos_ += got;
    return {};
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Read_Stream> File_System::Open_Stream(const std::string& path, Status& error) {
  std::string bytes;
  error = Read_File(path, bytes);
  if (!error.Ok()) return nullptr;
  return std::make_unique<Buffer_Read_Stream>(std::move(bytes));
}

Status File_System::Remove_Folder(const std::string&) { return {ENOTSUP}; }

Status File_System::Exchange_Folders(const std::string&, const std::string&) { return {ENOTSUP}; }

std::unique_ptr<Read_Stream> Posix_File_System::Open_Stream(const std::string& path, Status& error) {
  const Opened_File file = Open_Named_File(path);
  if (!file.Ok()) {
    error = file.error == EINVAL || file.error == ENXIO
                ? Status(Status::Kind::Not_Regular, file.error, Not_Regular_Reason(path))
                : Status(file.error);
    return nullptr;
  }
  error = {};
  return std::make_unique<Posix_Read_Stream>(file.fd,
                                             static_cast<std::size_t>(file.size > 0 ? file.size : 0));
}

Status Posix_File_System::Remove_Folder(const std::string& folder) {
  return {::rmdir(folder.c_str()) == 0 ? 0 : errno};
}

Status Posix_File_System::Exchange_Folders(const std::string& a, const std::string& b) {
  return {::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno};
}

// Cuts at the last slash: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result
// can be opened as a folder, as Write_File_Atomic does through Sync_Directory.
std::string Folder_Of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string Name_Of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The source must not point into this object's own buffer, because Prepare may free that buffer
// before the copy.
void File_Bytes::Set_Buffer(std::string_view bytes) {
  std::memcpy(Prepare(bytes.size()), bytes.data(), bytes.size());
  size_ = bytes.size();
}

// Returns room for size bytes and reuses the current block when it is large enough. Old contents
// are not carried over when the block is replaced, so a caller that needs them must copy them out
// first. A request for 101 bytes allocates 4096, and one for 80000 allocates 90000.
char* File_Bytes::Prepare(std::size_t size) {
  if (capacity_ < size || data_ == nullptr) {
    // A little room over the size: the next file is seldom the same size.
    const std::size_t capacity = std::max(size + size / 8, std::size_t{4096});
    char* data = static_cast<char*>(Big_Allocate(capacity));
    Big_Free(data_, capacity_);
    data_ = data;
    capacity_ = capacity;
  }
  size_ = size;
  return data_;
}

Status File_System::Map_File(const std::string& path, File_Bytes& out) {
  std::string bytes;
  const Status r = Read_File(path, bytes);
  if (r.Ok()) out.Set_Buffer(bytes);
  return r;
}

Status Posix_File_System::Map_File(const std::string& path, File_Bytes& out) {
  Status result;
  std::size_t size = 0;
  const int fd = Open_For_Reading(path, result, size);
  if (fd < 0) return result;
  char* data = out.Prepare(size);
  const ssize_t got = Read_Fully(fd, data, size);
  const int err = errno;
  ::close(fd);
  if (got < 0) {
    out.Reset();
    return Status(err);
  }
  out.Set_Size(static_cast<std::size_t>(got));
  return {};
}

Status Posix_File_System::Read_File(const std::string& path, std::string& out) {
  return Read_Up_To(path, SIZE_MAX, out);
}

Status Posix_File_System::Read_Prefix(const std::string& path, std::size_t max_bytes,
                                         std::string& out) {
  return Read_Up_To(path, max_bytes, out);
}

// Write_File_Atomic and Write_File_Synced write through this method and Sync, while the streams
// and Write_In_Place make the system calls directly.
ssize_t Posix_File_System::Write_Some(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}

int Posix_File_System::Sync(int fd) {
  return ::fsync(fd);
}

namespace {

// Opens a file written in place (a staged file of a change, a body store):
// links followed, never blocking on a FIFO; a FIFO or character device is
// written straight through; anything else that is no regular file is
// refused. Throws tessary::Error naming the path.
int Open_In_Place(const std::string& path, int flags, bool& straight) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      throw Error(Error::Kind::Invalid,
                  "Cannot write \"" + path + "\": it is a FIFO that no program is reading from");
    Throw_Write_Error(path, err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Throw_Write_Error(path, err);
  }
  straight = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
  if (!straight && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(Error::Kind::Invalid, "Cannot write \"" + path + "\": it is " +
                                          File_Kind_Text(st.st_mode) + ", not a file");
  }
  ::fcntl(fd, F_SETFL, 0);
  return fd;
}

}  // namespace

void Posix_File_System::Write_File_Synced(const std::string& path, std::string_view data) {
  // The staged file of a change is the program's own: a link there is not
  // followed (O_NOFOLLOW), and only a regular file is written.
  mode_t mode = 0644;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) Throw_Write_Error(path, errno);
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    Throw_Write_Error(path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error(Error::Kind::Invalid, "Cannot write \"" + path + "\": it is " +
                                          File_Kind_Text(st.st_mode) + ", not a file");
  }
  int err = Write_Fully(fd, data, [this](int f, const char* p, std::size_t n) { return Write_Some(f, p, n); });
  if (err == 0 && Sync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    Throw_Write_Error(path, err);
  }
}

std::unique_ptr<Write_Stream> Posix_File_System::Create_Stream(const std::string& path) {
  bool straight = false;
  const int fd = Open_In_Place(path, O_CREAT | O_TRUNC, straight);
  return std::make_unique<Posix_Write_Stream>(fd, straight);
}

Status Posix_File_System::Sync_Directory(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {errno};
  const int r = ::fsync(dir);
  // Some file systems cannot sync a folder; nothing more can be done there.
  const int err = r == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
  ::close(dir);
  return {err};
}

Status Posix_File_System::List_Folder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {errno};
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      const int err = errno;
      ::closedir(dir);
      return {err};
    }
    const char* n = d->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    names.emplace_back(n);
  }
}

// stat follows links, so a link whose target is gone counts as not existing. Any other stat
// failure, such as a parent folder that may not be searched, gives false too.
bool Posix_File_System::Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool Posix_File_System::Is_Directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns -1 for a missing file and for anything that is not a regular file, which keeps an empty
// file, with size 0, distinct.
std::int64_t Posix_File_System::File_Size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

Status File_System::Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                                   std::vector<std::string>& out) {
  std::string bytes;
  const Status r = Read_File(path, bytes);
  out.clear();
  if (!r.Ok()) return r;
  for (const Range& range : ranges) {
    out.push_back(range.offset >= bytes.size()
                      ? std::string()
                      : bytes.substr(static_cast<std::size_t>(range.offset), range.size));
  }
  return r;
}

namespace {

// The ranges of an open file, one string per range (fewer bytes past its
// end, which is where it ended when it was opened: `size`).
Status Read_Ranges_Of(int fd, std::uint64_t size, const std::vector<File_System::Range>& ranges,
                         std::vector<std::string>& out) {
  out.clear();
  for (const File_System::Range& range : ranges) {
    const std::size_t want =
        range.offset >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(range.size, size - range.offset));
    std::string& bytes = out.emplace_back(want, '\0');
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = ::pread(fd, bytes.data() + got, want - got,
                                static_cast<off_t>(range.offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        out.clear();
        return Status(err);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  return {};
}

class Path_Range_Reader final : public File_System::Range_Reader {
 public:
  Path_Range_Reader(File_System& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  Status Read(const std::vector<File_System::Range>& ranges,
                 std::vector<std::string>& out) override {
    return fs_.Read_Ranges(path_, ranges, out);
  }
  std::int64_t Size() override { return fs_.File_Size(path_); }

 private:
  File_System& fs_;
  std::string path_;
};

class Fd_Range_Reader final : public File_System::Range_Reader {
 public:
  Fd_Range_Reader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~Fd_Range_Reader() override { ::close(fd_); }
  Fd_Range_Reader(const Fd_Range_Reader&) = delete;
  Fd_Range_Reader& operator=(const Fd_Range_Reader&) = delete;
  Status Read(const std::vector<File_System::Range>& ranges,
                 std::vector<std::string>& out) override {
    return Read_Ranges_Of(fd_, size_, ranges, out);
  }
  std::int64_t Size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<File_System::Range_Reader> File_System::Open_Ranges(const std::string& path,
                                                                     Status& result) {
  if (!Exists(path) || Is_Directory(path)) {
    result = Exists(path) ? Status(EISDIR) : Status(ENOENT);
    return nullptr;
  }
  result = {};
  return std::make_unique<Path_Range_Reader>(*this, path);
}

Status Posix_File_System::Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                                         std::vector<std::string>& out) {
  out.clear();
  Status result;
  std::size_t size = 0;
  const int fd = Open_For_Reading(path, result, size);
  if (fd < 0) return result;
  const Status r = Read_Ranges_Of(fd, size, ranges, out);
  ::close(fd);
  return r;
}

std::unique_ptr<File_System::Range_Reader> Posix_File_System::Open_Ranges(const std::string& path,
                                                                           Status& result) {
  std::size_t size = 0;
  const int fd = Open_For_Reading(path, result, size);
  if (fd < 0) return nullptr;
  return std::make_unique<Fd_Range_Reader>(fd, size);
}

bool File_System::May_Read(const std::string& path) {
  Status result;
  return Open_Ranges(path, result) != nullptr;
}

bool Posix_File_System::May_Read(const std::string& path) {
  // The permission alone, by the effective ids, as an open would check it:
  // one system call instead of an open, a look and a close.
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

// Only the size can be learned through the general calls; the other fields keep their defaults.
File_System::File_Stamp File_System::Stamp_File(const std::string& path) {
  File_Stamp stamp;
  if (Exists(path) && !Is_Directory(path)) stamp.size = File_Size(path);
  return stamp;
}

File_System::Folder_Stamp File_System::Stamp_Folder(const std::string&) { return {}; }

Status File_System::Write_In_Place(const std::string&, std::uint64_t, std::string_view) {
  return {ENOTSUP};
}

// Tells whether a change made after this stamp would have to show a different time. If the clock
// still equals the last change, another change in the same tick would look the same, so the clock
// must be strictly later.
bool File_System::Folder_Stamp::Later_Changes_Show() const {
  if (!Known() || clock_ns < 0) return false;
  constexpr std::int64_t kSecond = 1000000000;
  const std::int64_t last = std::max(change_ns, status_ns);
  // Times of whole seconds: the file system may round a later change down
  // to the second of the last one, so that second must have passed (with a
  // second to spare for file systems that keep two).
  const bool coarse = change_ns % kSecond == 0 && status_ns % kSecond == 0;
  // With both times at exactly 10 s, the clock must have reached 12 s. With a last change at 10.5
  // s, any later clock reading will do.
  return coarse ? clock_ns >= (last / kSecond + 2) * kSecond : clock_ns > last;
}

File_System::Folder_Stamp Posix_File_System::Stamp_Folder(const std::string& folder) {
  Folder_Stamp stamp;
  // Read before the look: the file system stamps changes with this coarse
  // clock, so a change made after the look cannot get an earlier time.
  struct timespec now {};
  const bool have_clock = ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return stamp;
  // A network or user-space file system may show a folder's times from a
  // cache, or not change them for another machine's renames: its stamp
  // would not tell a change, so none is given.
  struct statfs sf {};
  if (::statfs(folder.c_str(), &sf) != 0) return stamp;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x00C36400:  // Ceph
      return stamp;
    default:
      break;
  }
  // Device and inode are mixed into one number, so a folder replaced by another under the same
  // name can be told apart even if the times match.
  stamp.identity = static_cast<std::int64_t>((static_cast<std::uint64_t>(st.st_dev) << 40) ^
                                             static_cast<std::uint64_t>(st.st_ino));
  stamp.change_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.status_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  if (have_clock) stamp.clock_ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return stamp;
}

Status Posix_File_System::Write_In_Place(const std::string& path, std::uint64_t offset,
                                            std::string_view data) {
  // Only into a regular file: a FIFO is not waited on, a device not written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {errno};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {EINVAL, "it is " + File_Kind_Text(st.st_mode) + ", not a file"};
  }
  int err = 0;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fdatasync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  return {err};
}

File_System::File_Stamp Posix_File_System::Stamp_File(const std::string& path) {
  File_Stamp stamp;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.time_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.identity = static_cast<std::int64_t>((static_cast<std::uint64_t>(st.st_dev) << 40) ^
                                             static_cast<std::uint64_t>(st.st_ino));
  return stamp;
}

Status Posix_File_System::Delete_File(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return {errno};
}

void Posix_File_System::Create_Directories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The second check covers a path that is still not a folder although no error was reported; the
  // message then has no system text to add.
  if (ec || !Is_Directory(path)) {
    throw Error(ec == std::errc::permission_denied ? Error::Kind::Access_Denied : Error::Kind::Io,
                "Cannot create folder \"" + path + "\"" + (ec ? ": " + ec.message() : ""));
  }
}

Status Posix_File_System::Rename(const std::string& from, const std::string& to) {
  return {::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno};
}

File_System& Real_File_System() {
  // Built on first use and shared by every caller for the rest of the program.
  static Posix_File_System fs;
  return fs;
}

}  // namespace tessary::platform
