// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libmicrohttpd (the web view's HTTP, with TLS through GnuTLS) and
// libargon2 (its password hashes), opened on first use and not linked: see
// core/platform/shared_library.h. Together they pull in a dozen libraries
// that every start of the command-line tool would otherwise load.

#include <argon2.h>
#include <microhttpd.h>

#include <string>

namespace tessary::serve {

// clang-format off
#define TESSARY_MHD_FUNCTIONS(X)                        \
  X(MHD_start_daemon)                                   \
  X(MHD_stop_daemon)                                    \
  X(MHD_quiesce_daemon)                                 \
  X(MHD_get_daemon_info)                                \
  X(MHD_get_connection_info)                            \
  X(MHD_get_connection_values)                          \
  X(MHD_lookup_connection_value)                        \
  X(MHD_suspend_connection)                             \
  X(MHD_resume_connection)                              \
  X(MHD_create_response_from_buffer_with_free_callback_cls) \
  X(MHD_add_response_header)                            \
  X(MHD_queue_response)                                 \
  X(MHD_destroy_response)                                \
  X(MHD_create_response_from_fd_at_offset64)
#define TESSARY_ARGON2_FUNCTIONS(X) \
  X(argon2_encodedlen)              \
  X(argon2id_hash_encoded)          \
  X(argon2id_verify)                \
  X(argon2_error_message)
// clang-format on

struct Mhd_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_MHD_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};
struct Argon2_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_ARGON2_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

// The libraries' functions, loaded by the first call from any thread. Null
// when a library cannot be loaded; `error` then says why, naming it.
const Mhd_Functions* Mhd_Library(std::string& error);
const Argon2_Functions* Argon2_Library(std::string& error);

}  // namespace tessary::serve
