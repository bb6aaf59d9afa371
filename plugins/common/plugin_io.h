// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading and writing helpers shared by the converter plug-ins. The readers
// of the plug-ins work on a Source so that the same code runs on a file
// descriptor (inside the plug-in) and on a memory buffer (in fuzz targets).

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessary::plugin {

class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads up to n bytes at offset; returns how many were read (short at the
  // end of the data or on an error).
  virtual std::size_t Read_At(std::uint64_t offset, void* buffer, std::size_t n) const = 0;

  // Reads exactly n bytes or reports false.
  bool Read_Exact(std::uint64_t offset, void* buffer, std::size_t n) const {
    return Read_At(offset, buffer, n) == n;
  }
  // Reads up to n bytes into `out` (resized to what was read).
  void Read_Into(std::uint64_t offset, std::size_t n, std::string& out) const {
    // Never take more memory than the data can fill (a hostile length field
    // may ask for far more than the file holds).
    std::uint64_t size = Size();
    if (offset >= size)
      n = 0;
    else if (n > size - offset)
      n = static_cast<std::size_t>(size - offset);
    out.resize(n);
    out.resize(Read_At(offset, out.data(), n));
  }
};

class Memory_Source : public Source {
 public:
  explicit Memory_Source(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t Read_At(std::uint64_t offset, void* buffer, std::size_t n) const override {
    if (offset >= bytes_.size()) return 0;
    std::size_t take = std::min<std::uint64_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, take);
    return take;
  }

 private:
  std::string_view bytes_;
};

class Fd_Source : public Source {
 public:
  explicit Fd_Source(int fd) : fd_(fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  std::uint64_t Size() const override { return size_; }
  std::size_t Read_At(std::uint64_t offset, void* buffer, std::size_t n) const override {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
      ssize_t got = pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

inline bool Write_All(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Writes "txt" into the host's type buffer and sets the flag.
inline void Set_Text_Type(char* file_type, std::uint8_t* has_type) {
  if (file_type != nullptr) std::memcpy(file_type, "txt", 4);
  if (has_type != nullptr) *has_type = 1;
}

}  // namespace tessary::plugin
