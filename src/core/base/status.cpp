// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessary {

// Errno 0 drops the detail, so a status that is Ok carries no text.
Status::Status(int error, std::string detail)
    : kind_(Kind_Of_Errno(error)), error_(error), detail_(error == 0 ? std::string() : std::move(detail)) {}

// The given kind wins over the one the errno would map to, while the errno is still kept for Text
// and for callers.
Status::Status(Kind kind, int error, std::string detail)
    : kind_(kind), error_(error), detail_(kind == Kind::Ok ? std::string() : std::move(detail)) {}

Status Status::Of(Kind kind, std::string detail, std::string path, std::int64_t offset) {
  Status s;
  s.kind_ = kind;
  // Leaves early so that an Ok status keeps its empty path and detail and its offset of -1.
  if (kind == Kind::Ok) return s;
  s.detail_ = std::move(detail);
  s.path_ = std::move(path);
  s.offset_ = offset;
  return s;
}

Status::Kind Status::Kind_Of_Errno(int error) {
  switch (error) {
    case 0:
      return Kind::Ok;
    case ENOENT:
    case ENOTDIR:
      return Kind::Not_Found;
    case EACCES:
    case EPERM:
      return Kind::Access_Denied;
    case EROFS:
      return Kind::Read_Only;
    case ENOSPC:
    case EDQUOT:
      return Kind::No_Space;
    case EEXIST:
    case ENOTEMPTY:
      return Kind::Exists;
    case EISDIR:
    case ENXIO:
      return Kind::Not_Regular;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    // Compiled only where the two numbers differ; a duplicate case label would not build.
    case EOPNOTSUPP:
#endif
    case EXDEV:
      return Kind::Unsupported;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
      return Kind::Invalid;
    // Errnos not listed above count as Io. Corruption does not come out of this mapping; it has to
    // be named by whoever builds the status.
    default:
      return Kind::Io;
  }
}

std::string_view Kind_Text(Status::Kind kind) {
  switch (kind) {
    case Status::Kind::Ok:
      return "";
    case Status::Kind::Not_Found:
      return "not found";
    case Status::Kind::Access_Denied:
      return "access denied";
    case Status::Kind::Read_Only:
      return "the file system is read-only";
    case Status::Kind::No_Space:
      return "the disk is full";
    case Status::Kind::Exists:
      return "it is in the way";
    case Status::Kind::Not_Regular:
      return "it is no regular file";
    case Status::Kind::Unsupported:
      return "the file system cannot do this";
    case Status::Kind::Invalid:
      return "invalid request";
    case Status::Kind::Corruption:
      return "the data is incorrect";
    case Status::Kind::Io:
      return "input/output error";
  }
  // Reached only by a value outside the enumeration. With no default in the switch, compilers can
  // warn when a new kind has no words.
  return "";
}

std::string Status::Text() const {
  if (Ok()) return {};
  // From the most specific text to the least: a detail hides the system's wording, though error()
  // still gives the errno.
  if (!detail_.empty()) return detail_;
  if (error_ != 0) return std::strerror(error_);
  return std::string(Kind_Text(kind_));
}

std::string Status::Message() const {
  if (Ok()) return {};
  std::string out = path_.empty() ? std::string() : path_ + ": ";
  out += Text();
  // Offset 0 is a real position and is printed; only negative values mean none. Path "a.db",
  // detail "bad" and offset 255 give "a.db: bad (@ 0xff)".
  if (offset_ >= 0) {
    char at[40];
    std::snprintf(at, sizeof at, " (@ 0x%llx)", static_cast<unsigned long long>(offset_));
    out += at;
  }
  return out;
}

}  // namespace tessary
