// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libmicrohttpd (the web view's HTTP and TLS) and libargon2 (its password
// hash), opened when the serve command needs them, so that no other command
// loads them and the dozen libraries TLS pulls in (see
// core/platform/shared_library.h).

#include <argon2.h>
#include <microhttpd.h>

#include <string>

namespace tessary::serve {

// clang-format off
#define TESSARY_MHD_FUNCTIONS(X)                            \
  X(MHD_start_daemon)                                       \
  X(MHD_stop_daemon)                                        \
  X(MHD_quiesce_daemon)                                     \
  X(MHD_get_daemon_info)                                    \
  X(MHD_get_connection_info)                                \
  X(MHD_get_connection_values)                              \
  X(MHD_lookup_connection_value)                            \
  X(MHD_suspend_connection)                                 \
  X(MHD_resume_connection)                                  \
  X(MHD_create_response_from_buffer_with_free_callback_cls) \
  X(MHD_create_response_from_fd_at_offset64)                \
  X(MHD_add_response_header)                                \
  X(MHD_queue_response)                                     \
  X(MHD_destroy_response)
#define TESSARY_ARGON2_FUNCTIONS(X) \
  X(argon2_encodedlen)              \
  X(argon2_error_message)           \
  X(argon2id_hash_encoded)          \
  X(argon2id_verify)
// clang-format on

#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
struct Mhd_Functions {
  TESSARY_MHD_FUNCTIONS(TESSARY_FUNCTION_POINTER)
};
struct Argon2_Functions {
  TESSARY_ARGON2_FUNCTIONS(TESSARY_FUNCTION_POINTER)
};
#undef TESSARY_FUNCTION_POINTER

// Each library's functions, loaded by the first call from any thread; null
// when it cannot be loaded, with `error` naming the library.
const Mhd_Functions* Mhd_Library(std::string& error);
const Argon2_Functions* Argon2_Library(std::string& error);

// libmicrohttpd's functions, for code that runs once Http_Server::Start has
// loaded them.
inline const Mhd_Functions& Mhd() {
  std::string error;
  return *Mhd_Library(error);
}

}  // namespace tessary::serve
