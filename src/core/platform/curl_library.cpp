// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/curl_library.h"

#include "core/platform/library_sonames.h"
#include "core/platform/shared_library.h"

namespace tessary::platform {

// Fills the table of libcurl pointers once, in a function-local static, and then starts the
// library through that same table, so the pointers must be resolved before the setup step runs. If
// the start fails, the message names the library and adds libcurl's own text for the code.
const Curl_Functions* Curl_Library(std::string& error) {
  static const Loaded_Library<Curl_Functions> loaded(
      TESSARY_LIBCURL_SONAME,
      [](Shared_Library& library, Curl_Functions& f) {
#define TESSARY_RESOLVE(name) f.name = library.Resolve<decltype(&::name)>(#name);
        TESSARY_CURL_FUNCTIONS(TESSARY_RESOLVE)
#undef TESSARY_RESOLVE
      },
      // Global setup, which is not thread-safe, runs once here under the
      // guard of this initialisation.
      [](const Curl_Functions& f, const Shared_Library& library) {
        const CURLcode code = f.curl_global_init(CURL_GLOBAL_DEFAULT);
        return code == CURLE_OK ? std::string()
                                : "the library " + library.Soname() + " cannot be started (" +
                                      f.curl_easy_strerror(code) + ")";
      });
  return loaded.Get(error);
}

}  // namespace tessary::platform
