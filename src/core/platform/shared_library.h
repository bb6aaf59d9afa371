// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Libraries that only a few features need (archive reading, HTTP, TIFF
// pictures) are not linked: each pulls in dozens of further libraries, and
// loading them would slow down every start of the command-line tool. They
// are opened by their soname on first use instead, and every function the
// program calls is looked up once. A library that is missing, or lacks a
// function, makes only the feature that needs it fail, with a message that
// names the library.

#include <dlfcn.h>

#include <string>

namespace tessary::platform {

class Shared_Library {
 public:
  // Opens the library `soname` (RTLD_NOW | RTLD_LOCAL). It stays loaded for
  // the life of the process: the functions looked up in it are kept.
  explicit Shared_Library(std::string soname);

  // The function `name`, or null when the library could not be opened or
  // lacks it; the first missing function makes Ok() false.
  template <class Function>
  Function Resolve(const char* name) {
    return reinterpret_cast<Function>(Resolve_Symbol(name));
  }

  // Whether the library was opened and had every function asked for.
  bool Ok() const { return error_.empty(); }
  // Why not, naming the library; empty when Ok().
  const std::string& Error() const { return error_; }
  const std::string& Soname() const { return soname_; }

 private:
  void* Resolve_Symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string error_;
};

// A library's table of functions, loaded once: `resolve(library, functions)`
// looks every function up, then `start(functions, library)` does what the
// library needs once and says what went wrong ("" when nothing did).
template <class Functions>
class Loaded_Library {
 public:
  template <class Resolve, class Start>
  Loaded_Library(const char* soname, Resolve&& resolve, Start&& start) {
    Shared_Library library(soname);
    resolve(library, functions_);
    error_ = library.Error();
    if (error_.empty()) error_ = start(functions_, library);
  }
  // The functions; null when the library cannot be used, with `error`
  // naming it.
  const Functions* Get(std::string& error) const {
    if (error_.empty()) return &functions_;
    error = error_;
    return nullptr;
  }

 private:
  Functions functions_;
  std::string error_;
};

}  // namespace tessary::platform
