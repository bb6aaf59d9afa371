#include "core/platform/tiff_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

const Tiff_Functions* Tiff_Library(std::string& error) {
  struct Loaded {
    Tiff_Functions functions;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    Shared_Library library(TESSARY_LIBTIFF_SONAME);
#define TESSARY_RESOLVE(name) l.functions.name = library.Resolve<decltype(&::name)>(#name);
    TESSARY_TIFF_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
    l.error = library.Error();
    if (l.error.empty()) {
      // The library would print its complaints about broken files on
      // standard error; a picture it cannot read just gets no thumbnail.
      l.functions.TIFFSetErrorHandler(nullptr);
      l.functions.TIFFSetWarningHandler(nullptr);
    }
    return l;
  }();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace tessary::platform
