// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libcurl (HTTP requests), opened on first use: see shared_library.h.

#include <curl/curl.h>

#include <string>

namespace tessary::platform {

// clang-format off
#define TESSARY_CURL_FUNCTIONS(X) \
  X(curl_global_init)             \
  X(curl_easy_init)               \
  X(curl_easy_setopt)             \
  X(curl_easy_perform)            \
  X(curl_easy_getinfo)            \
  X(curl_easy_cleanup)            \
  X(curl_easy_strerror)
// clang-format on

struct Curl_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_CURL_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

// libcurl's functions, the library loaded and globally initialised by the
// first call from any thread. Null when it cannot be loaded or initialised;
// `error` then says why, naming it.
const Curl_Functions* Curl_Library(std::string& error);

}  // namespace tessary::platform
