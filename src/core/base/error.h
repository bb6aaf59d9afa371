// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

#include "core/base/status.h"

namespace tessary {

// The one exception type the core raises at module edges. The front end decides
// how to show it; `kind` lets callers tell a bad file from a failed write.
class Error : public std::runtime_error {
 public:
  enum class Kind {
    Io,             // reading or writing a file failed
    Access_Denied,  // the operating system refused access
    Corruption,     // a file's contents are malformed
    Not_Found,      // a named thing does not exist
    Invalid,        // bad input from the user or a caller
    Cancelled,      // the user stopped the operation
  };

  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  // An error raised for a failed operation: the status is kept whole, and
  // the message is its own (`Status::Message`) unless one is given.
  explicit Error(const Status& status) : Error(status, status.Message()) {}
  Error(const Status& status, const std::string& message)
      : std::runtime_error(message), kind_(Kind_Of(status.kind())), status_(status) {}

  Kind kind() const { return kind_; }
  // The status the error was raised for; Ok when it was raised without one.
  const Status& status() const { return status_; }

  // The kind a status is raised under.
  static Kind Kind_Of(Status::Kind kind) {
    switch (kind) {
      case Status::Kind::Not_Found:
        return Kind::Not_Found;
      case Status::Kind::Access_Denied:
      case Status::Kind::Read_Only:
        return Kind::Access_Denied;
      case Status::Kind::Corruption:
        return Kind::Corruption;
      case Status::Kind::Invalid:
      case Status::Kind::Not_Regular:
        return Kind::Invalid;
      default:
        return Kind::Io;
    }
  }

 private:
  Kind kind_;
  Status status_;
};

}  // namespace tessary
