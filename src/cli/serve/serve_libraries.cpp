// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/serve_libraries.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::serve {

using platform::Loaded_Library;
using platform::Shared_Library;

const Mhd_Functions* Mhd_Library(std::string& error) {
  static const Loaded_Library<Mhd_Functions> loaded(
      TESSARY_LIBMICROHTTPD_SONAME,
      [](Shared_Library& library, Mhd_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_MHD_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      [](const Mhd_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

const Argon2_Functions* Argon2_Library(std::string& error) {
  static const Loaded_Library<Argon2_Functions> loaded(
      TESSARY_LIBARGON2_SONAME,
      [](Shared_Library& library, Argon2_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_ARGON2_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      [](const Argon2_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

}  // namespace tessary::serve
