// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/udev_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {
namespace {

// Both public functions go through this one static object, so the table and the error text come
// from the same single load attempt.
const Loaded_Library<Udev_Functions>& Loaded() {
  static const Loaded_Library<Udev_Functions> loaded(
      TESSARY_LIBUDEV_SONAME,
      [](Shared_Library& library, Udev_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_UDEV_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      [](const Udev_Functions&, const Shared_Library&) { return std::string(); });
  return loaded;
}

udev* No_Udev() { return nullptr; }

}  // namespace

const Udev_Functions& Udev_Library() {
  static const Udev_Functions* const functions = [] {
    std::string error;
    if (const Udev_Functions* f = Loaded().Get(error)) return f;
    // Static because the returned pointer outlives the lambda. Members other than udev_new stay
    // null here, so nothing may call them without a udev context.
    static Udev_Functions none;
    none.udev_new = No_Udev;
    return static_cast<const Udev_Functions*>(&none);
  }();
  return *functions;
}

std::string Udev_Error() {
  // Get writes to `error` only on failure, so a loaded library gives "".
  std::string error;
  Loaded().Get(error);
  return error;
}

}  // namespace tessary::platform
