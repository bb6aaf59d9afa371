// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/file_crc32.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/platform/regular_file.h"

namespace tessary::platform {
namespace {

// 1 MiB blocks: large enough that the system call cost vanishes next to the
// checksum (libdeflate's carry-less-multiply path runs at several GB/s), small
// enough to stay in the cache.
constexpr std::size_t kBlock = 1 << 20;

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

std::optional<std::uint32_t> Crc32_Of_Descriptor(int fd, int& error) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  static thread_local std::unique_ptr<char[]> buffer(new char[kBlock]);
  std::uint32_t crc = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    if (got == 0) break;
    crc = libdeflate_crc32(crc, buffer.get(), static_cast<std::size_t>(got));
  }
  error = 0;
  return crc;
}

std::optional<std::uint32_t> File_CRC32(const std::string& path) {
  const Opened_File file = Open_Regular_File(path);
  if (!file.Ok()) return std::nullopt;
  int error = 0;
  const auto crc = Crc32_Of_Descriptor(file.fd, error);
  ::close(file.fd);
  return crc;
}

}  // namespace tessary::platform
