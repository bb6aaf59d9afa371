// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/jpeg_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

const Jpeg_Functions* Jpeg_Library(std::string& error) {
  // Built once, even when threads make the first call together; later calls only ask this same
  // object.
  static const Loaded_Library<Jpeg_Functions> loaded(
      TESSARY_LIBJPEG_SONAME,
      [](Shared_Library& library, Jpeg_Functions& f) {
// For jpeg_mem_src this looks up "jpeg_mem_src" with the type jpeglib.h declares; decltype alone
// needs no linking.
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_JPEG_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      [](const Jpeg_Functions&, const Shared_Library&) { return std::string(); });
  return loaded.Get(error);
}

}  // namespace tessary::platform
