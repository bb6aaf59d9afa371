#include "core/platform/curl_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

const Curl_Functions* Curl_Library(std::string& error) {
  struct Loaded {
    Curl_Functions functions;
    std::string error;
  };
  static const Loaded loaded = [] {
    Loaded l;
    Shared_Library library(TESSARY_LIBCURL_SONAME);
#define TESSARY_RESOLVE(name) l.functions.name = library.Resolve<decltype(&::name)>(#name);
    TESSARY_CURL_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
    l.error = library.Error();
    // Global setup, which is not thread-safe, runs once here under the
    // guard of this initialisation.
    if (l.error.empty()) {
      const CURLcode code = l.functions.curl_global_init(CURL_GLOBAL_DEFAULT);
      if (code != CURLE_OK) {
        l.error = "the library " + library.Soname() + " cannot be started (" +
                  l.functions.curl_easy_strerror(code) + ")";
      }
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
