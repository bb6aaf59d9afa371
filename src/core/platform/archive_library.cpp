// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/archive_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

// Looks up each function of the header's list by its own name and stores the pointer in one table,
// kept in a function-local static so that later calls reuse it; the last callback does no setup.
const Archive_Functions* Archive_Library(std::string& error) {
  static const Loaded_Library<Archive_Functions> loaded(
      TESSARY_LIBARCHIVE_SONAME,
      [](Shared_Library& library, Archive_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_ARCHIVE_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      [](const Archive_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

}  // namespace tessary::platform
