// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/body_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/platform/file_crc32.h"
#include "core/platform/file_system.h"
#include "core/platform/regular_file.h"

namespace tessary::catalogue {
namespace {

// Reads exactly `size` bytes or reports failure. pread may deliver fewer bytes than asked, so the
// loop goes on from where it stopped; reaching the end of the file early counts as failure. A size
// of 0 succeeds without a read.
bool Pread_All(int fd, char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

Body_Store::Body_Store() : fs_(&platform::Real_File_System()) {}

Body_Store::~Body_Store() { Close(); }

void Body_Store::Open_For_Writing(const std::string& path) {
  // A store still being written is finished under its old path before the members are set up for
  // the new one.
  Close();
  out_ = fs_->Create_Stream(path);
  path_ = path;
  mode_ = Mode::Writing;
  running_offset_ = 0;
  crc_ = 0;
  // Stays -1 until Close_Writing succeeds, so an unfinished store never reports a size.
  written_size_ = -1;
  headers_.clear();
}

bool Body_Store::Write_All(const char* data, std::size_t size) {
  const std::string_view bytes(data, size);
  const Status s = out_->Append(bytes);
  if (!s.Ok()) {
    last_write_error_ = s;
    return false;
  }
  // The checksum moves on only after the append succeeded, and it runs across bodies rather than
  // starting again for each.
  crc_ = platform::Crc32(bytes, crc_);
  return true;
}

void Body_Store::Fail_Write() {
  // The catalogue's own file cannot take more (a full disk): the store is
  // useless, and so is the scan that fills it.
  Undo_Partial_Body();
  throw Error(Error::Kind::Io, "Cannot write \"" + path_ + "\": " + last_write_error_.Text());
}

// Relies on running_offset_ and crc_before_ still describing the end of the previous body. The
// callers therefore advance running_offset_ only once a body is complete, and save crc_before_
// before its first byte.
void Body_Store::Undo_Partial_Body() {
  // Put the file back to where the previous body ended.
  out_->Truncate(running_offset_);
  crc_ = crc_before_;
}

std::int32_t Body_Store::Add_Body_Bytes(std::string_view bytes, std::uint8_t kind,
                                        std::string_view extension) {
  if (mode_ != Mode::Writing) return 0;
  crc_before_ = crc_;
  if (!Write_All(bytes.data(), bytes.size())) Fail_Write();
  Body_Header h;
  h.offset = running_offset_;
  h.size = static_cast<std::int64_t>(bytes.size());
  h.kind = kind;
  h.has_extension = !extension.empty();
  // The header table has a fixed field of 8 bytes for the extension. The cut respects UTF-8
  // sequences, so a longer extension may keep fewer than 8 bytes.
  h.extension = std::string(Cut_Utf8(extension, body_store::kMax_Extension));
  running_offset_ += h.size;
  if (headers_.size() == headers_.capacity()) headers_.reserve(headers_.size() + 5);
  headers_.push_back(std::move(h));
  // Body numbers start at 1, so the size after the push is the new body's number and 0 is free to
  // mean "no body".
  return static_cast<std::int32_t>(headers_.size());
}

// Copies the source in blocks, so a large file is never held in memory whole. The header is added
// only after the copy has ended, which means a source that fails half-way uses up no body number.
std::int32_t Body_Store::Add_Body_From_File(const std::string& source, std::int64_t size,
                                            std::uint8_t kind, std::string_view extension) {
  if (mode_ != Mode::Writing || size < 0) return 0;
  // The source is a file of the disk being read: never a FIFO, a device or
  // a link swapped in for it.
  const platform::Opened_File in = platform::Open_Regular_File(source);
  if (!in.Ok()) return 0;
  crc_before_ = crc_;
  // The buffer is at most 1 MiB and no larger than the body. For a size of 0 it is empty, the loop
  // does not run and an empty body is stored.
  std::string buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, 1 << 20)), '\0');
  std::int64_t copied = 0;
  bool ok = true;
  while (copied < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - copied, static_cast<std::int64_t>(buffer.size())));
    const ssize_t n = ::read(in.fd, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // The source ended before `size` bytes; what was copied is kept as the body.
    if (n == 0) break;
    if (!Write_All(buffer.data(), static_cast<std::size_t>(n))) {
      ::close(in.fd);
      // Fail_Write throws, so the source has to be closed before it, as the close after the loop
      // would not be reached.
      Fail_Write();
    }
    copied += n;
  }
  ::close(in.fd);
  if (!ok) {
    // The source could not be read: that file gets no body.
    Undo_Partial_Body();
    return 0;
  }
  Body_Header h;
  h.offset = running_offset_;
  // The bytes really copied, not the size asked for, so that the next body's offset matches the
  // file.
  h.size = copied;
  h.kind = kind;
  h.has_extension = !extension.empty();
  h.extension = std::string(Cut_Utf8(extension, body_store::kMax_Extension));
  running_offset_ += copied;
  if (headers_.size() == headers_.capacity()) headers_.reserve(headers_.size() + 5);
  headers_.push_back(std::move(h));
  return static_cast<std::int32_t>(headers_.size());
}

// The table goes after the last body and the count comes last of all, because Open_For_Reading
// finds the table by working back from the end of the file. The headers stay in memory, so Count
// and Header still answer until Close.
void Body_Store::Close_Writing() {
  if (mode_ != Mode::Writing) return;
  std::string table;
  table.reserve(headers_.size() * body_store::kHeader_Size + 4);
  for (const auto& oh : headers_) {
    // In writing mode each entry was pushed with a header, so none is empty here.
    const Body_Header& h = *oh;
    Put_I64(table, h.offset);
    Put_I64(table, h.size);
    Put_U8(table, h.kind);
    Put_U8(table, h.has_extension ? 1 : 0);
    Put_U8(table, static_cast<std::uint8_t>(h.extension.size()));
    std::string ext = h.extension;
    // Padding to the full field keeps each entry at 8 + 8 + 1 + 1 + 1 + 8 + 5 = 32 bytes; the real
    // length is in the byte before it.
    ext.resize(body_store::kMax_Extension, '\0');
    table.append(ext);
    table.append(5, '\0');
  }
  Put_I32(table, static_cast<std::int32_t>(headers_.size()));
  Status s = out_->Append(table);
  if (s.Ok()) s = out_->Sync();
  // The stream is closed even when the append or sync failed, and the first failure is the one
  // reported.
  const Status closed = out_->Close();
  if (s.Ok()) s = closed;
  out_.reset();
  // Set before the throw, so a later Close, from the destructor for instance, does not try to
  // write the table a second time.
  mode_ = Mode::None;
  if (!s.Ok()) throw Error(Error::Kind::Io, "Cannot write \"" + path_ + "\": " + s.Text());
  // Two bodies of 10 and 20 bytes give 30 + 2 * 32 + 4 = 98.
  written_size_ = running_offset_ + static_cast<std::int64_t>(table.size());
  written_crc_ = platform::Crc32(table, crc_);
}

// Also run by the destructor, so an Error from finishing the store is swallowed here. A caller
// that has to know whether the store was written calls Close_Writing itself.
void Body_Store::Close() {
  if (mode_ == Mode::Writing) {
    try {
      Close_Writing();
    } catch (const Error&) {
    }
  }
  out_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mode_ = Mode::None;
  headers_.clear();
}

bool Body_Store::Open_For_Reading(const std::string& path) {
  Close();
  path_ = path;
  // Never a FIFO or device under the store's name (reading one would hang
  // or never end); every read stays inside the size it had at the open.
  const platform::Opened_File opened = platform::Open_Named_File(path);
  if (!opened.Ok()) return false;
  const int fd = opened.fd;
  if (opened.size < 4) {
    ::close(fd);
    return false;
  }
  const std::int64_t file_size = opened.size;
  char count_bytes[4];
  if (!Pread_All(fd, count_bytes, 4, file_size - 4)) {
    ::close(fd);
    return false;
  }
  const std::int32_t count = Load_Fixed<std::int32_t>(count_bytes);
  // Worked out in 64 bits, since a damaged count times 32 could overflow 32 bits.
  const std::int64_t table_size = static_cast<std::int64_t>(count) * body_store::kHeader_Size;
  const std::int64_t table_start = file_size - 4 - table_size;
  // Must come before the table is allocated: it bounds the table by the file's size. table_start
  // is also the end of the body area; a file of 98 bytes with a count of 2 gives 98 - 4 - 64 = 30.
  if (count < 0 || table_start < 0) {
    ::close(fd);
    return false;
  }
  std::string table(static_cast<std::size_t>(table_size), '\0');
  if (!Pread_All(fd, table.data(), table.size(), table_start)) {
    ::close(fd);
    return false;
  }
  Byte_Reader in(table);
  // Each entry starts out empty and a bad header leaves its own so. The entry is not removed,
  // because that would shift the numbers of the bodies after it.
  headers_.assign(static_cast<std::size_t>(count), std::nullopt);
  for (std::int32_t i = 0; i < count; ++i) {
    Body_Header h;
    std::uint8_t has_ext = 0, ext_len = 0;
    std::string_view ext;
    in.Get_I64(h.offset);
    in.Get_I64(h.size);
    in.Get_U8(h.kind);
    in.Get_U8(has_ext);
    in.Get_U8(ext_len);
    in.Get_Bytes(body_store::kMax_Extension, ext);
    in.Skip(5);
    // A header pointing outside the body area answers "no body".
    if (h.offset < 0 || h.size < 0 || h.offset > table_start || h.size > table_start - h.offset) continue;
    h.has_extension = has_ext == 1;
    // The length byte can claim up to 255, so it is limited to the width of the field.
    h.extension = std::string(ext.substr(0, std::min<std::size_t>(ext_len, body_store::kMax_Extension)));
    headers_[static_cast<std::size_t>(i)] = std::move(h);
  }
  // The descriptor is handed to the store only now; each failure above closes it and leaves the
  // store in mode None.
  fd_ = fd;
  mode_ = Mode::Reading;
  return true;
}

std::optional<Body_Header> Body_Store::Header(std::int32_t body) const {
  if (body < 1 || body > static_cast<std::int32_t>(headers_.size())) return std::nullopt;
  return headers_[static_cast<std::size_t>(body - 1)];
}

bool Body_Store::Read_Body(std::int32_t body, std::string& out) const {
  // The largest size_t serves as "no limit", as the prefix read takes the smaller of it and the
  // body's size.
  return Read_Body_Prefix(body, static_cast<std::size_t>(-1), out);
}

// `out` is emptied first and again after a failed read, so it never holds part of a body on false.
// An empty body gives true with an empty `out`.
bool Body_Store::Read_Body_Prefix(std::int32_t body, std::size_t max_bytes, std::string& out) const {
  out.clear();
  if (mode_ != Mode::Reading) return false;
  if (body < 1 || body > static_cast<std::int32_t>(headers_.size())) return false;
  const std::optional<Body_Header>& h = headers_[static_cast<std::size_t>(body - 1)];
  if (!h) return false;
  out.resize(std::min(static_cast<std::size_t>(h->size), max_bytes));
  if (!Pread_All(fd_, out.data(), out.size(), h->offset)) {
    out.clear();
    return false;
  }
  return true;
}

bool Body_Store::Is_Text(const Body_Header& h) {
  return !h.has_extension || h.extension == "txt";
}

std::optional<std::string> Body_Store::Read_Body_Text(std::int32_t body) const {
  const auto h = Header(body);
  if (!h || !Is_Text(*h)) return std::nullopt;
  std::string text;
  if (!Read_Body(body, text)) return std::nullopt;
  return text;
}

// A body that is missing, unreadable or not text contains nothing, not even the empty text,
// because that check comes first.
bool Body_Store::Body_Contains(std::int32_t body, std::string_view lower_text) const {
  const auto text = Read_Body_Text(body);
  if (!text) return false;
  if (lower_text.empty()) return true;
  if (Is_Ascii(lower_text)) {
    // Compare ASCII case-insensitively in place, without a lowered copy.
    const auto it = std::search(text->begin(), text->end(), lower_text.begin(), lower_text.end(),
                                [](char a, char b) {
                                  // Both sides are lowered, so capitals in an ASCII search text
                                  // match as well. Bytes outside A to Z are compared as they are.
                                  const char la = (a >= 'A' && a <= 'Z') ? static_cast<char>(a + 32) : a;
                                  const char lb = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b;
                                  return la == lb;
                                });
    return it != text->end();
  }
  // Beyond ASCII, a letter's two cases may differ in length, so both texts are lowered in full
  // before the search.
  return Lower_Case(*text).find(Lower_Case(lower_text)) != std::string::npos;
}

std::string Body_Store::Extract_Body(std::int32_t body, const std::string& target) const {
  const auto h = Header(body);
  std::string bytes;
  if (!h || !Read_Body(body, bytes)) return {};
  const std::string path = h->has_extension ? target + "." + h->extension : target;
  try {
    // A body of no bytes is still written, as an empty file; the empty return value is kept for
    // failure.
    fs_->Write_File_Atomic(path, bytes);
  } catch (const Error&) {
    return {};
  }
  return path;
}

}  // namespace tessary::catalogue
