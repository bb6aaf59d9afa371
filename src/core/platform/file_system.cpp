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

namespace tessary::platform {
namespace {

Io_Result Result_Of_Errno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Io_Result::Not_Found;
    case EACCES:
    case EPERM:
      return Io_Result::Access_Denied;
    default:
      return Io_Result::Failed;
  }
}

[[noreturn]] void Throw_Write_Error(const std::string& path, int err) {
  const Error::Kind kind = (err == EACCES || err == EPERM || err == EROFS)
                               ? Error::Kind::Access_Denied
                               : Error::Kind::Io;
  throw Error(kind, "Cannot write \"" + path + "\": " + std::strerror(err));
}

// Reads up to max_bytes (or the whole file when max_bytes is SIZE_MAX).
Io_Result Read_Up_To(const std::string& path, std::size_t max_bytes, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result_Of_Errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Io_Result::Failed;
  }
  std::size_t want = max_bytes;
  if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) < want) {
    want = static_cast<std::size_t>(st.st_size);
  }
  // Size the buffer once from the file size; a file that grew since the
  // stat is read on through a small buffer.
  out.resize(want == SIZE_MAX ? 65536 : want);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got >= max_bytes) break;
      char probe[65536];
      const std::size_t ask = std::min(sizeof probe, max_bytes - got);
      const ssize_t n = ::read(fd, probe, ask);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        out.clear();
        return Result_Of_Errno(err);
      }
      if (n == 0) break;
      out.append(probe, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
      continue;
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      out.clear();
      return Result_Of_Errno(err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return Io_Result::Ok;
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
    if (n == 0) return ENOSPC;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

class Posix_Write_Stream final : public Write_Stream {
 public:
  explicit Posix_Write_Stream(int fd) : fd_(fd) {}
  ~Posix_Write_Stream() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Fs_Status Append(std::string_view data) override {
    return {Write_Fully(fd_, data, [](int fd, const char* p, std::size_t n) { return ::write(fd, p, n); })};
  }
  Fs_Status Truncate(std::int64_t size) override {
    if (::ftruncate(fd_, size) != 0 || ::lseek(fd_, size, SEEK_SET) < 0) return {errno};
    return {};
  }
  Fs_Status Sync() override { return {::fsync(fd_) == 0 ? 0 : errno}; }
  Fs_Status Close() override {
    if (fd_ < 0) return {};
    const int r = ::close(fd_);
    fd_ = -1;
    return {r == 0 ? 0 : errno};
  }

 private:
  int fd_;
};

class Posix_Read_Stream final : public Read_Stream {
 public:
  explicit Posix_Read_Stream(int fd) : fd_(fd) {}
  ~Posix_Read_Stream() override { ::close(fd_); }
  Fs_Status Read(char* data, std::size_t size, std::size_t& got) override {
    got = 0;
    for (;;) {
      const ssize_t n = ::read(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {errno};
      got = static_cast<std::size_t>(n);
      return {};
    }
  }

 private:
  int fd_;
};

// Serves a file read whole, for file systems without streams of their own.
class Buffer_Read_Stream final : public Read_Stream {
 public:
  explicit Buffer_Read_Stream(std::string bytes) : bytes_(std::move(bytes)) {}
  Fs_Status Read(char* data, std::size_t size, std::size_t& got) override {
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

std::unique_ptr<Read_Stream> File_System::Open_Stream(const std::string& path, Fs_Status& error) {
  std::string bytes;
  switch (Read_File(path, bytes)) {
    case Io_Result::Ok:
      error = {};
      return std::make_unique<Buffer_Read_Stream>(std::move(bytes));
    case Io_Result::Not_Found:
      error = {ENOENT};
      return nullptr;
    case Io_Result::Access_Denied:
      error = {EACCES};
      return nullptr;
    case Io_Result::Failed:
      break;
  }
  error = {EIO};
  return nullptr;
}

Fs_Status File_System::Remove_Folder(const std::string&) { return {ENOTSUP}; }

Fs_Status File_System::Exchange_Folders(const std::string&, const std::string&) { return {ENOTSUP}; }

std::unique_ptr<Read_Stream> Posix_File_System::Open_Stream(const std::string& path, Fs_Status& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = {errno};
    return nullptr;
  }
  error = {};
  return std::make_unique<Posix_Read_Stream>(fd);
}

Fs_Status Posix_File_System::Remove_Folder(const std::string& folder) {
  return {::rmdir(folder.c_str()) == 0 ? 0 : errno};
}

Fs_Status Posix_File_System::Exchange_Folders(const std::string& a, const std::string& b) {
  return {::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno};
}

std::string Fs_Status::Text() const { return error == 0 ? std::string() : std::strerror(error); }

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

void File_Bytes::Set_Buffer(std::string_view bytes) {
  std::memcpy(Prepare(bytes.size()), bytes.data(), bytes.size());
  size_ = bytes.size();
}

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

Io_Result File_System::Map_File(const std::string& path, File_Bytes& out) {
  std::string bytes;
  const Io_Result r = Read_File(path, bytes);
  if (r == Io_Result::Ok) out.Set_Buffer(bytes);
  return r;
}

Io_Result Posix_File_System::Map_File(const std::string& path, File_Bytes& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result_Of_Errno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Io_Result::Failed;
  }
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  char* data = out.Prepare(capacity + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == capacity + 1) {
      // The file grew since the stat: make room and read on.
      capacity = capacity * 2 + 65536;
      std::string keep(data, got);
      data = out.Prepare(capacity + 1);
      std::memcpy(data, keep.data(), got);
    }
    const ssize_t n = ::read(fd, data + got, capacity + 1 - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      out.Reset();
      return Result_Of_Errno(err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.Set_Size(got);
  return Io_Result::Ok;
}

Io_Result Posix_File_System::Read_File(const std::string& path, std::string& out) {
  return Read_Up_To(path, SIZE_MAX, out);
}

Io_Result Posix_File_System::Read_Prefix(const std::string& path, std::size_t max_bytes,
                                         std::string& out) {
  return Read_Up_To(path, max_bytes, out);
}

ssize_t Posix_File_System::Write_Some(int fd, const char* data, std::size_t size) {
  return ::write(fd, data, size);
}

int Posix_File_System::Sync(int fd) {
  return ::fsync(fd);
}

void Posix_File_System::Write_File_Atomic(const std::string& path, std::string_view data) {
  // A unique temporary name in the same folder, so the rename is atomic and a
  // crash leaves at worst a stray ".tmp" file next to an intact original.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  const std::string temp = path + suffix;

  // Keep the permissions of the file being replaced.
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) Throw_Write_Error(path, errno);

  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    Throw_Write_Error(path, err);
  };

  const int err = Write_Fully(fd, data, [this](int f, const char* p, std::size_t n) { return Write_Some(f, p, n); });
  if (err != 0) fail(err);
  if (Sync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Throw_Write_Error(path, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Throw_Write_Error(path, err);
  }
  // Make the rename itself durable.
  Sync_Directory(Folder_Of(path));
}

void Posix_File_System::Write_File_Synced(const std::string& path, std::string_view data) {
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) Throw_Write_Error(path, errno);
  int err = Write_Fully(fd, data, [this](int f, const char* p, std::size_t n) { return Write_Some(f, p, n); });
  if (err == 0 && Sync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    Throw_Write_Error(path, err);
  }
}

std::unique_ptr<Write_Stream> Posix_File_System::Create_Stream(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Throw_Write_Error(path, errno);
  return std::make_unique<Posix_Write_Stream>(fd);
}

Fs_Status Posix_File_System::Sync_Directory(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return {errno};
  const int r = ::fsync(dir);
  // Some file systems cannot sync a folder; nothing more can be done there.
  const int err = r == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
  ::close(dir);
  return {err};
}

Fs_Status Posix_File_System::List_Folder(const std::string& folder, std::vector<std::string>& names) {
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

bool Posix_File_System::Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool Posix_File_System::Is_Directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t Posix_File_System::File_Size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

Io_Result File_System::Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                                   std::vector<std::string>& out) {
  std::string bytes;
  const Io_Result r = Read_File(path, bytes);
  out.clear();
  if (r != Io_Result::Ok) return r;
  for (const Range& range : ranges) {
    out.push_back(range.offset >= bytes.size()
                      ? std::string()
                      : bytes.substr(static_cast<std::size_t>(range.offset), range.size));
  }
  return r;
}

namespace {

// The ranges of an open file, one string per range (fewer bytes past its end).
Io_Result Read_Ranges_Of(int fd, const std::vector<File_System::Range>& ranges,
                         std::vector<std::string>& out) {
  out.clear();
  for (const File_System::Range& range : ranges) {
    std::string& bytes = out.emplace_back(range.size, '\0');
    std::size_t got = 0;
    while (got < range.size) {
      const ssize_t n = ::pread(fd, bytes.data() + got, range.size - got,
                                static_cast<off_t>(range.offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        out.clear();
        return Result_Of_Errno(err);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  return Io_Result::Ok;
}

class Path_Range_Reader final : public File_System::Range_Reader {
 public:
  Path_Range_Reader(File_System& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  Io_Result Read(const std::vector<File_System::Range>& ranges,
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
  explicit Fd_Range_Reader(int fd) : fd_(fd) {}
  ~Fd_Range_Reader() override { ::close(fd_); }
  Fd_Range_Reader(const Fd_Range_Reader&) = delete;
  Fd_Range_Reader& operator=(const Fd_Range_Reader&) = delete;
  Io_Result Read(const std::vector<File_System::Range>& ranges,
                 std::vector<std::string>& out) override {
    return Read_Ranges_Of(fd_, ranges, out);
  }
  std::int64_t Size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<File_System::Range_Reader> File_System::Open_Ranges(const std::string& path,
                                                                     Io_Result& result) {
  if (!Exists(path) || Is_Directory(path)) {
    result = Exists(path) ? Io_Result::Failed : Io_Result::Not_Found;
    return nullptr;
  }
  result = Io_Result::Ok;
  return std::make_unique<Path_Range_Reader>(*this, path);
}

Io_Result Posix_File_System::Read_Ranges(const std::string& path, const std::vector<Range>& ranges,
                                         std::vector<std::string>& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Result_Of_Errno(errno);
  const Io_Result r = Read_Ranges_Of(fd, ranges, out);
  ::close(fd);
  return r;
}

std::unique_ptr<File_System::Range_Reader> Posix_File_System::Open_Ranges(const std::string& path,
                                                                           Io_Result& result) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result = Result_Of_Errno(errno);
    return nullptr;
  }
  result = Io_Result::Ok;
  return std::make_unique<Fd_Range_Reader>(fd);
}

File_System::File_Stamp File_System::Stamp_File(const std::string& path) {
  File_Stamp stamp;
  if (Exists(path) && !Is_Directory(path)) stamp.size = File_Size(path);
  return stamp;
}

File_System::Folder_Stamp File_System::Stamp_Folder(const std::string&) { return {}; }

Fs_Status File_System::Write_In_Place(const std::string&, std::uint64_t, std::string_view) {
  return {ENOTSUP};
}

bool File_System::Folder_Stamp::Later_Changes_Show() const {
  if (!Known() || clock_ns < 0) return false;
  constexpr std::int64_t kSecond = 1000000000;
  const std::int64_t last = std::max(change_ns, status_ns);
  // Times of whole seconds: the file system may round a later change down
  // to the second of the last one, so that second must have passed (with a
  // second to spare for file systems that keep two).
  const bool coarse = change_ns % kSecond == 0 && status_ns % kSecond == 0;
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
  stamp.identity = static_cast<std::int64_t>((static_cast<std::uint64_t>(st.st_dev) << 40) ^
                                             static_cast<std::uint64_t>(st.st_ino));
  stamp.change_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.status_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  if (have_clock) stamp.clock_ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return stamp;
}

Fs_Status Posix_File_System::Write_In_Place(const std::string& path, std::uint64_t offset,
                                            std::string_view data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return {errno};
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

Fs_Status Posix_File_System::Delete_File(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return {errno};
}

void Posix_File_System::Create_Directories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec || !Is_Directory(path)) {
    throw Error(ec == std::errc::permission_denied ? Error::Kind::Access_Denied : Error::Kind::Io,
                "Cannot create folder \"" + path + "\"" + (ec ? ": " + ec.message() : ""));
  }
}

Fs_Status Posix_File_System::Rename(const std::string& from, const std::string& to) {
  return {::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno};
}

File_System& Real_File_System() {
  static Posix_File_System fs;
  return fs;
}

}  // namespace tessary::platform
