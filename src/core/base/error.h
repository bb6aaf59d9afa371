// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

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

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace tessary
