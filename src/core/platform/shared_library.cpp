// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/shared_library.h"

#include <utility>

namespace tessary::platform {

Shared_Library::Shared_Library(std::string soname) : soname_(std::move(soname)) {
  handle_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its message when it hands it out, so the pointer is kept for both the test
    // and the text.
    const char* why = dlerror();
    error_ = "the library " + soname_ + " cannot be loaded";
    if (why != nullptr) error_ += std::string(" (") + why + ")";
  }
}

void* Shared_Library::Resolve_Symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* symbol = dlsym(handle_, name);
  // Only the first missing name is recorded; later ones still give null but leave the message as
  // it was.
  if (symbol == nullptr && error_.empty()) {
    error_ = "the library " + soname_ + " has no function " + name;
  }
  return symbol;
}

}  // namespace tessary::platform
