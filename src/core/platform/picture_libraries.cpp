// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/picture_libraries.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

// Binds the functions of four picture libraries at run time and hands each set out as a table of
// pointers. Every accessor keeps one static loader, built by the first call from the library's
// soname and a lambda that expands the header's function list through TESSARY_RESOLVE; later calls
// only ask that loader for the table. decltype takes each pointer's type from the library's own
// header without evaluating the name.
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);

const Heif_Functions* Heif_Library(std::string& error) {
  // C++ builds a function's static once, even when several threads arrive here together.
  static const Loaded_Library<Heif_Functions> loaded(
      TESSARY_LIBHEIF_SONAME,
      [](Shared_Library& library, Heif_Functions& f) { TESSARY_HEIF_FUNCTIONS(TESSARY_RESOLVE) },
      [](const Heif_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

const Webp_Functions* Webp_Library(std::string& error) {
  static const Loaded_Library<Webp_Functions> loaded(
      TESSARY_LIBWEBP_SONAME,
      [](Shared_Library& library, Webp_Functions& f) { TESSARY_WEBP_FUNCTIONS(TESSARY_RESOLVE) },
      [](const Webp_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

const Raw_Functions* Raw_Library(std::string& error) {
  static const Loaded_Library<Raw_Functions> loaded(
      TESSARY_LIBRAW_SONAME,
      [](Shared_Library& library, Raw_Functions& f) { TESSARY_RAW_FUNCTIONS(TESSARY_RESOLVE) },
      [](const Raw_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

const Stb_Functions* Stb_Library(std::string& error) {
  static const Loaded_Library<Stb_Functions> loaded(
      TESSARY_STB_SONAME,
      [](Shared_Library& library, Stb_Functions& f) { TESSARY_STB_FUNCTIONS(TESSARY_RESOLVE) },
      [](const Stb_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

#undef TESSARY_RESOLVE

}  // namespace tessary::platform
