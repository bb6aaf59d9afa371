// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/serve_libraries.h"

#include "core/platform/shared_library.h"

namespace tessary::serve {

// Gives the rest of the program the functions of two libraries opened at run time. The header's
// lists expand through this macro, which takes the pointer's type and the looked-up symbol from
// the same word, so the two cannot disagree.
#define TESSARY_RESOLVE(name) f.name = library.template Resolve<decltype(&::name)>(#name);

const Mhd_Functions* Mhd_Library(std::string& error) {
  // The function-local static is constructed once, even when several threads make the first call
  // together.
  static const platform::Loaded_Library<Mhd_Functions> loaded(
      TESSARY_MICROHTTPD_SONAME,
      [](platform::Shared_Library& library, Mhd_Functions& f) { TESSARY_MHD_FUNCTIONS(TESSARY_RESOLVE) },
      [](const Mhd_Functions&, const platform::Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

const Argon2_Functions* Argon2_Library(std::string& error) {
  static const platform::Loaded_Library<Argon2_Functions> loaded(
      TESSARY_ARGON2_SONAME,
      [](platform::Shared_Library& library, Argon2_Functions& f) { TESSARY_ARGON2_FUNCTIONS(TESSARY_RESOLVE) },
      [](const Argon2_Functions&, const platform::Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

#undef TESSARY_RESOLVE

}  // namespace tessary::serve
