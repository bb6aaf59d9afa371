// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/tiff_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

const Tiff_Functions* Tiff_Library(std::string& error) {
  static const Loaded_Library<Tiff_Functions> loaded(
      TESSARY_LIBTIFF_SONAME,
      [](Shared_Library& library, Tiff_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_TIFF_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      // The library would print its complaints about broken files on
      // standard error; a picture it cannot read just gets no thumbnail.
      [](const Tiff_Functions& f, const Shared_Library&) {
        f.TIFFSetErrorHandler(nullptr);
        f.TIFFSetWarningHandler(nullptr);
        return std::string();
      });
  return loaded.Get(error);
}

}  // namespace tessary::platform
