#include "core/platform/archive_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

const Archive_Functions* Archive_Library(std::string& error) {
  struct Loaded {
    Archive_Functions functions;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    Shared_Library library(TESSARY_LIBARCHIVE_SONAME);
#define TESSARY_RESOLVE(name) l.functions.name = library.Resolve<decltype(&::name)>(#name);
    TESSARY_ARCHIVE_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
    l.error = library.Error();
    return l;
  }();
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace tessary::platform
