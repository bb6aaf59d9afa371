// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The outcome of an operation that can fail for a reason the caller must be
// able to tell on: every read and write of the platform layer returns one,
// and the layers above carry it up unchanged (adding the path or offset they
// know) until a front end words it. An Ok status is cheap: no allocation.
//
// The reason is kept whole: the kind (what a caller branches on), the errno
// the operating system gave (0 when the fault is not the system's, such as
// a malformed file), the path and offset it concerns, and a text that says
// more than the errno can ("it is a folder, not a file").

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tessary {

class Status {
 public:
  enum class Kind : std::uint8_t {
    Ok,
    Not_Found,      // ENOENT, ENOTDIR: nothing is there
    Access_Denied,  // EACCES, EPERM: the system refused access
    Read_Only,      // EROFS: the file system takes no writes
    No_Space,       // ENOSPC, EDQUOT: the disk or the quota is full
    Exists,         // EEXIST, ENOTEMPTY: something is in the way
    Not_Regular,    // EISDIR, ENXIO, a FIFO or device where a file is read
    Unsupported,    // ENOTSUP, EXDEV: the file system cannot do this
    Invalid,        // EINVAL, ENAMETOOLONG, ELOOP: the request itself is wrong
    Corruption,     // a file's contents are malformed (no errno)
    Io,             // EIO and every other errno
  };

  // Ok.
  Status() = default;
  // From an errno (0 is Ok); `detail`, when given, is said instead of the
  // system's text.
  Status(int error, std::string detail = {});  // NOLINT(google-explicit-constructor)
  // From an errno counted under another kind than its own (EINVAL from an
  // open that refused a FIFO is Not_Regular).
  Status(Kind kind, int error, std::string detail = {});

  // A status that no errno stands for: a malformed file, a refused request.
  static Status Of(Kind kind, std::string detail, std::string path = {}, std::int64_t offset = -1);
  static Status Corruption(std::string path, std::int64_t offset, std::string detail) {
    return Of(Kind::Corruption, std::move(detail), std::move(path), offset);
  }

  // The kind an errno is counted under (Ok for 0).
  static Kind Kind_Of_Errno(int error);

  // The same status, said of `path` (and `offset`): the layer that knows
  // the file adds it.
  Status& At(std::string path) & {
    path_ = std::move(path);
    return *this;
  }
  Status&& At(std::string path) && {
    path_ = std::move(path);
    return std::move(*this);
  }
  Status&& At(std::string path, std::int64_t offset) && {
    path_ = std::move(path);
    offset_ = offset;
    return std::move(*this);
  }

  bool Ok() const { return kind_ == Kind::Ok; }
  Kind kind() const { return kind_; }
  // The errno, 0 when the fault is not the operating system's.
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  // The byte offset in the file, -1 when none applies.
  std::int64_t offset() const { return offset_; }
  const std::string& detail() const { return detail_; }

  // The reason in words, without the path: the detail when set, else the
  // operating system's text for the errno, else the kind's own words. Empty
  // when Ok.
  std::string Text() const;
  // The whole reason: "path: text", with " (@ 0x…)" when an offset is known.
  std::string Message() const;

 private:
  Kind kind_ = Kind::Ok;
  int error_ = 0;
  std::int64_t offset_ = -1;
  std::string path_;
  std::string detail_;
};

// The kind's own words ("not found", "access denied", "the data is
// incorrect" …), for a status without an errno or a detail.
std::string_view Kind_Text(Status::Kind kind);

}  // namespace tessary
