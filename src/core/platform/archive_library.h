// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libarchive (RAR listings), opened on first use: see shared_library.h.
// The header gives every function's type, so a call through these pointers
// is checked as a direct call would be.

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace tessary::platform {

// clang-format off
#define TESSARY_ARCHIVE_FUNCTIONS(X)      \
  X(archive_read_new)                     \
  X(archive_read_free)                    \
  X(archive_read_support_format_rar)      \
  X(archive_read_support_format_rar5)     \
  X(archive_read_set_passphrase_callback) \
  X(archive_read_append_callback_data)    \
  X(archive_read_set_open_callback)       \
  X(archive_read_set_read_callback)       \
  X(archive_read_set_skip_callback)       \
  X(archive_read_set_seek_callback)       \
  X(archive_read_set_switch_callback)     \
  X(archive_read_set_close_callback)      \
  X(archive_read_open1)                   \
  X(archive_read_next_header)             \
  X(archive_read_data_skip)               \
  X(archive_errno)                        \
  X(archive_entry_pathname_utf8)          \
  X(archive_entry_pathname)               \
  X(archive_entry_size_is_set)            \
  X(archive_entry_size)                   \
  X(archive_entry_filetype)               \
  X(archive_entry_mode)                   \
  X(archive_entry_mtime)
// clang-format on

struct Archive_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_ARCHIVE_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

// libarchive's functions, the library loaded by the first call from any
// thread. Null when it cannot be loaded; `error` then says why, naming it.
const Archive_Functions* Archive_Library(std::string& error);

}  // namespace tessary::platform
