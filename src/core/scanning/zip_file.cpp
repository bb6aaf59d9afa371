// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/zip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/coding.h"
#include "core/platform/regular_file.h"
#include "core/scanning/zip_format.h"

namespace tessary::scanning {
namespace {

using namespace zip_format;

// Reads through a window of the file so that a walk that looks at every
// 4 bytes does not make a system call each time.
class Window {
 public:
  // Keeps a reference to the reader, which must outlive the window. Nothing is read until the
  // first Get.
  Window(const TZipFile::Reader& read, std::uint64_t size) : read_(read), size_(size) {}

  // Copies n bytes at offset into out; false when fewer are available.
  bool Get(std::uint64_t offset, void* out, std::size_t n) {
    // Compares by subtraction, as offset + n could overflow; the first test keeps size_ - offset
    // from wrapping. With size 100 and offset 98, a request for 4 bytes fails because only 2 are
    // left.
    if (offset > size_ || n > size_ - offset) return false;
    // A request larger than the window goes straight to the reader and leaves the window's content
    // untouched.
    if (n > kWindow) return read_(offset, out, n) == n;
    // Reloads unless the whole request lies inside the window. With 65536 bytes loaded from 0, 4
    // bytes at 65534 would end at 65538, so a new window starts at 65534.
    if (offset < start_ || offset + n > start_ + data_.size()) {
      data_.resize(kWindow);
      // Shrinks the buffer to what was really read, so its size marks the end of valid bytes near
      // the end of the file or after a read error.
      data_.resize(read_(offset, data_.data(), kWindow));
      start_ = offset;
      if (data_.size() < n) return false;
    }
    std::memcpy(out, data_.data() + (offset - start_), n);
    return true;
  }

  // Returns 0 on failure, which could also be real data, so callers need to look at ok.
  std::uint32_t U32(std::uint64_t offset, bool& ok) {
    unsigned char b[4];
    ok = Get(offset, b, 4);
    return ok ? Load_Fixed<std::uint32_t>(b) : 0;
  }

 private:
  static constexpr std::size_t kWindow = 64 * 1024;
  const TZipFile::Reader& read_;
  std::uint64_t size_;
  std::uint64_t start_ = 0;
  std::string data_;
};

// Applies the zip64 extra field: each 64-bit value is present only when the
// 32-bit field it replaces holds the marker.
void Apply_Zip64_Extra(std::string_view extra, bool usize_marked, bool csize_marked,
                       bool offset_marked, Zip_Entry& entry, std::uint64_t* offset) {
  // The extra field is a chain of blocks, each with an id, a length and that many bytes. A block
  // that claims more than is left ends the search, and the entry keeps its 32-bit values.
  Byte_Reader r(extra);
  while (r.Remaining() >= 4) {
    std::uint16_t id = 0, length = 0;
    if (!r.Get_U16(id) || !r.Get_U16(length)) return;
    std::string_view data;
    if (!r.Get_Bytes(length, data)) return;
    if (id != kZip64_Extra_Id) continue;
    Byte_Reader z(data);
    std::uint64_t v;
    // The values stand in a fixed order without labels, and unmarked ones are left out. If only
    // the compressed size is marked, the first 8 bytes are that size, so reading an unmarked field
    // would shift the ones after it.
    if (usize_marked && z.Get_U64(v)) entry.uncompressed_size = v;
    if (csize_marked && z.Get_U64(v)) entry.compressed_size = v;
    if (offset_marked && z.Get_U64(v) && offset) *offset = v;
    return;
  }
}

}  // namespace

bool TZipFile::Open(const std::string& path) {
  // Cleared before opening, so a failed Open does not leave the entries of the previous file.
  entries_.clear();
  from_central_ = false;
  const platform::Opened_File file = platform::Open_Regular_File(path);
  if (!file.Ok()) return false;
  // The result tells only whether the file could be opened: one that is not a zip archive still
  // gives true, with no entries.
  Read_Descriptor(file.fd);
  close(file.fd);
  return true;
}

// Returns 0 or the first errno met. The descriptor stays open and belongs to the caller; pread
// does not move its file position.
int TZipFile::Read_Descriptor(int fd) {
  entries_.clear();
  from_central_ = false;
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  int error = 0;
  // Holds a reference to the local error, so this reader must not be kept beyond the call.
  Reader read = [fd, &error](std::uint64_t offset, void* buffer, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      // pread may deliver less than asked, so the loop goes on until n bytes are there, the file
      // ends or an error occurs. An interrupted call is simply repeated.
      ssize_t got =
          pread(fd, static_cast<char*>(buffer) + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && error == 0) error = errno;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  };
  Read(read, static_cast<std::uint64_t>(st.st_size));
  return error;
}

void TZipFile::Read(const Reader& read, std::uint64_t size) {
  entries_.clear();
  // The directory at the end of the archive is tried first; the local headers are walked only when
  // it cannot be used. from_central_ records which way the entries came.
  from_central_ = Read_Central_Directory(read, size);
  if (!from_central_) {
    entries_.clear();
    Walk_Local_Headers(read, size);
  }
}

bool TZipFile::Read_Central_Directory(const Reader& read, std::uint64_t size) {
  if (size < kEnd_Size) return false;
  // The end record sits in the last 22 bytes plus up to 64 KiB of comment.
  std::uint64_t tail_start = size > kEnd_Size + kMax_Comment ? size - kEnd_Size - kMax_Comment : 0;
  std::string tail(static_cast<std::size_t>(size - tail_start), '\0');
  if (read(tail_start, tail.data(), tail.size()) != tail.size()) return false;
  std::size_t end_at = std::string::npos;
  // Searches backwards from the last place where a whole end record fits. The decrement in the
  // condition makes up for the + 1: a tail of 100 bytes starts at 79 and tests 78 first, down to
  // 0.
  for (std::size_t i = tail.size() - kEnd_Size + 1; i-- > 0;) {
    if (Load_Fixed<std::uint32_t>(tail.data() + i) != kEnd_Signature) continue;
    std::uint16_t comment = Load_Fixed<std::uint16_t>(tail.data() + i + 20);
    // Signature bytes can also occur by chance, so a match counts only if its comment fits in the
    // tail. Bytes left over after the comment are accepted.
    if (i + kEnd_Size + comment <= tail.size()) {
      end_at = i;
      break;
    }
  }
  if (end_at == std::string::npos) return false;
  const char* end = tail.data() + end_at;
  std::uint64_t end_offset = tail_start + end_at;
  std::uint64_t count = Load_Fixed<std::uint16_t>(end + 10);
  std::uint64_t cd_size = Load_Fixed<std::uint32_t>(end + 12);
  std::uint64_t cd_offset = Load_Fixed<std::uint32_t>(end + 16);
  std::uint64_t records_end = end_offset;  // where the central directory should end

  // Zip64: a locator right before the end record points at the zip64 end
  // record, which holds the 64-bit count, size and offset.
  if (end_offset >= kZip64_Locator_Size) {
    unsigned char locator[kZip64_Locator_Size];
    if (read(end_offset - kZip64_Locator_Size, locator, sizeof locator) == sizeof locator &&
        Load_Fixed<std::uint32_t>(locator) == kZip64_Locator_Signature) {
      std::uint64_t z_offset = Load_Fixed<std::uint64_t>(locator + 8);
      std::uint64_t z_at = end_offset - kZip64_Locator_Size;  // where it should start, at most
      unsigned char z[kZip64_End_Size];
      // A prefix before the archive (a self-extractor) shifts every offset;
      // the record is found right before the locator either way.
      for (std::uint64_t candidate :
           {z_offset, z_at >= kZip64_End_Size ? z_at - kZip64_End_Size : z_offset}) {
        // Tries the stored offset first, then the place right before the locator. If neither holds
        // the signature, the values of the ordinary end record stay in force.
        if (read(candidate, z, sizeof z) == sizeof z &&
            Load_Fixed<std::uint32_t>(z) == kZip64_End_Signature) {
          count = Load_Fixed<std::uint64_t>(z + 32);
          cd_size = Load_Fixed<std::uint64_t>(z + 40);
          cd_offset = Load_Fixed<std::uint64_t>(z + 48);
          // The zip64 record lies between the directory and the end record, so the directory has
          // to end here; the old limit would give a wrong shift below.
          records_end = candidate;
          break;
        }
      }
    }
  }
  if (cd_size > records_end) return false;
  std::uint64_t shift = 0;
  // Bytes put before the archive make the stored offset too small. With offset 500, size 200 and
  // records_end 1700 the directory should end at 700, so the shift is 1000 and it is read from
  // 1500.
  if (cd_offset + cd_size < records_end) shift = records_end - (cd_offset + cd_size);
  // With 64-bit values the sum above can wrap around; an offset that large is refused here, before
  // the shift is used.
  if (cd_offset > records_end) return false;
  std::uint64_t start = cd_offset + shift;
  if (start + cd_size > size) return false;

  std::string cd(static_cast<std::size_t>(cd_size), '\0');
  if (read(start, cd.data(), cd.size()) != cd.size()) return false;
  Byte_Reader r(cd);
  // The count is only an upper limit: a wrong signature or a record cut short ends the loop, and
  // the entries read before it are kept.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t signature;
    if (!r.Get_U32(signature) || signature != kCentral_Header_Signature) break;
    Zip_Entry e;
    std::uint16_t made_by, name_length, extra_length, comment_length, disk, internal;
    std::uint32_t external, local_offset, csize, usize;
    // Each read moves on to the next field, so the order is that of the record, and fields with no
    // use here must be read too.
    if (!r.Get_U16(made_by) || !r.Get_U16(e.version) || !r.Get_U16(e.flags) ||
        !r.Get_U16(e.method) || !r.Get_U16(e.dos_time) || !r.Get_U16(e.dos_date) ||
        !r.Get_U32(e.crc32) || !r.Get_U32(csize) || !r.Get_U32(usize) || !r.Get_U16(name_length) ||
        !r.Get_U16(extra_length) || !r.Get_U16(comment_length) || !r.Get_U16(disk) ||
        !r.Get_U16(internal) || !r.Get_U32(external) || !r.Get_U32(local_offset))
      break;
    std::string_view name, extra, comment;
    // The comment is not stored, but it has to be consumed to reach the next record.
    if (!r.Get_Bytes(name_length, name) || !r.Get_Bytes(extra_length, extra) ||
        !r.Get_Bytes(comment_length, comment))
      break;
    e.name.assign(name);
    e.compressed_size = csize;
    e.uncompressed_size = usize;
    Apply_Zip64_Extra(extra, usize == kZip64_Marker32, csize == kZip64_Marker32,
                      local_offset == kZip64_Marker32, e, nullptr);
    entries_.push_back(std::move(e));
  }
  // A directory that yields nothing although it should is not trusted; the
  // local headers are walked instead.
  return !(entries_.empty() && count > 0);
}

void TZipFile::Walk_Local_Headers(const Reader& read, std::uint64_t size) {
  Window w(read, size);
  std::uint64_t pos = 0;
  for (;;) {
    bool ok;
    std::uint32_t signature = w.U32(pos, ok);
    if (!ok) return;
    if (signature == kCentral_Header_Signature || signature == kEnd_Signature ||
        signature == kZip64_End_Signature) {
      // Everything after is directory data; all entries were met before.
      return;
    }
    if (signature != kLocal_Header_Signature) {
      pos += 4;
      continue;
    }
    unsigned char h[kLocal_Header_Size];
    if (!w.Get(pos, h, sizeof h)) return;
    Zip_Entry e;
    // Starts after the signature already checked. The results of the reads need no test, since the
    // fields take 26 bytes and the whole header is in h.
    Byte_Reader r(h + 4, sizeof h - 4);
    std::uint32_t csize, usize;
    std::uint16_t name_length, extra_length;
    r.Get_U16(e.version);
    r.Get_U16(e.flags);
    r.Get_U16(e.method);
    r.Get_U16(e.dos_time);
    r.Get_U16(e.dos_date);
    r.Get_U32(e.crc32);
    r.Get_U32(csize);
    r.Get_U32(usize);
    r.Get_U16(name_length);
    r.Get_U16(extra_length);
    // Ends the walk instead of searching on; the entries found so far remain.
    if (name_length == 0 || name_length > kMax_Local_Name) return;
    e.name.resize(name_length);
    if (!w.Get(pos + kLocal_Header_Size, e.name.data(), name_length)) return;
    std::string extra(extra_length, '\0');
    if (!w.Get(pos + kLocal_Header_Size + name_length, extra.data(), extra_length)) return;
    e.compressed_size = csize;
    e.uncompressed_size = usize;
    // A local header has no offset field, hence the false.
    Apply_Zip64_Extra(extra, usize == kZip64_Marker32, csize == kZip64_Marker32, false, e, nullptr);
    std::uint64_t data = pos + kLocal_Header_Size + name_length + extra_length;
    // If the flag is set but the size is already filled in, the ordinary jump below is used. The
    // descriptor after the data is then passed by the 4-byte steps above, as its 16 or 24 bytes
    // are a multiple of 4.
    if ((e.flags & kFlag_Data_Descriptor) && e.compressed_size == 0) {
      // The sizes follow the data in a descriptor: find the next record and
      // take the sizes from the descriptor right before it.
      std::uint64_t next = data;
      bool found = false;
      while (!found) {
        std::uint32_t s = w.U32(next, ok);
        if (!ok) break;
        if (s == kLocal_Header_Signature || s == kCentral_Header_Signature) {
          found = true;
          break;
        }
        // Moves by single bytes, because compressed data can have any length and the next record
        // any alignment.
        ++next;
      }
      if (found && next >= data + 16) {
        // The long descriptor has a signature, a CRC and two 64-bit sizes, 24 bytes in all; the
        // short one has 32-bit sizes and 16 bytes. With next at 174, a long one starts at 150 with
        // its sizes at 158 and 166, a short one at 158 with sizes at 166 and 170. Without either
        // signature the header's sizes stay.
        if (next >= data + 24 && w.U32(next - 24, ok) == kData_Descriptor_Signature && ok) {
          unsigned char d[16];
          if (w.Get(next - 16, d, 16)) {
            e.compressed_size = Load_Fixed<std::uint64_t>(d);
            e.uncompressed_size = Load_Fixed<std::uint64_t>(d + 8);
          }
        } else if (w.U32(next - 16, ok) == kData_Descriptor_Signature && ok) {
          unsigned char d[8];
          if (w.Get(next - 8, d, 8)) {
            e.compressed_size = Load_Fixed<std::uint32_t>(d);
            e.uncompressed_size = Load_Fixed<std::uint32_t>(d + 4);
          }
        }
      }
      entries_.push_back(std::move(e));
      // With no further record there is nowhere to resume, but the entry itself has already been
      // kept.
      if (!found) return;
      pos = next;
      continue;
    }
    entries_.push_back(std::move(e));
    // Compares with the room left before adding, so a huge size cannot overflow pos. With size
    // 1000 and data at 900, a compressed size of 150 exceeds the 100 left and the walk ends, with
    // the entry kept.
    if (entries_.back().compressed_size > size - std::min(size, data)) return;  // cut short
    pos = data + entries_.back().compressed_size;
  }
}

}  // namespace tessary::scanning
