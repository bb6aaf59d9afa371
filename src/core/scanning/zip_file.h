// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ZIP reader of the archive listing (TZipFile). It lists the entries of a
// ZIP file without unpacking anything. The central directory is used when the
// file has one, because the local headers of entries written with a data
// descriptor carry zero sizes; zip64 sizes and offsets are understood. A file
// without a readable central directory (cut short, or no ZIP at all) is
// walked through its local headers, keeping the entries read before the walk
// ran into something broken.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessary::scanning {

struct Zip_Entry {
  std::uint16_t version = 0;  // version needed to extract
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::string name;  // as stored, "/" separated

  bool Is_Folder() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

class TZipFile {
 public:
  // Reads `n` bytes at `offset` into `buffer`; returns how many were read.
  using Reader = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t n)>;

  // Reads the entry list of a file (opened as Open_Regular_File does). False
  // when the file cannot be opened.
  bool Open(const std::string& path);
  // Reads the entry list of the open file `fd` (not closed). Returns 0, or
  // the errno of a read that failed: the entries read before it stand.
  int Read_Descriptor(int fd);
  // The same over any byte source of `size` bytes (tests and fuzzing).
  void Read(const Reader& read, std::uint64_t size);

  std::size_t Count() const { return entries_.size(); }
  const Zip_Entry& Entry(std::size_t index) const { return entries_[index]; }
  const std::vector<Zip_Entry>& Entries() const { return entries_; }
  // True when the list came from the central directory.
  bool From_Central_Directory() const { return from_central_; }

 private:
  bool Read_Central_Directory(const Reader& read, std::uint64_t size);
  void Walk_Local_Headers(const Reader& read, std::uint64_t size);

  std::vector<Zip_Entry> entries_;
  bool from_central_ = false;
};

}  // namespace tessary::scanning
