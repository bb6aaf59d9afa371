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

}  // namespace tessary::platform
