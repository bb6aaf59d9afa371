#include "core/platform/file_crc32.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tessary::platform {
namespace {

// 1 MiB blocks: large enough that the system call cost vanishes next to the
// checksum (libdeflate's carry-less-multiply path runs at several GB/s), small
// enough to stay in the cache.
constexpr std::size_t kBlock = 1 << 20;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

std::optional<std::uint32_t> File_CRC32(const std::string& path) {
  // Check the kind first without opening: opening a fifo for reading blocks
  // until a writer appears, and opening a device can have side effects.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Fd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (file.fd < 0) return std::nullopt;
  // The file may have been replaced between stat and open.
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  static thread_local std::unique_ptr<char[]> buffer(new char[kBlock]);
  std::uint32_t crc = 0;
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.get(), kBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    crc = libdeflate_crc32(crc, buffer.get(), static_cast<std::size_t>(got));
  }
  return crc;
}

}  // namespace tessary::platform
