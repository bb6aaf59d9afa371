// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libjpeg (JPEG thumbnails: decoding pictures, encoding the thumbnail),
// opened on first use: see shared_library.h.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <string>

namespace tessary::platform {

// clang-format off
#define TESSARY_JPEG_FUNCTIONS(X)  \
  X(jpeg_std_error)                \
  X(jpeg_CreateDecompress)         \
  X(jpeg_mem_src)                  \
  X(jpeg_read_header)              \
  X(jpeg_start_decompress)         \
  X(jpeg_read_scanlines)           \
  X(jpeg_finish_decompress)        \
  X(jpeg_destroy_decompress)       \
  X(jpeg_CreateCompress)           \
  X(jpeg_mem_dest)                 \
  X(jpeg_set_defaults)             \
  X(jpeg_set_quality)              \
  X(jpeg_start_compress)           \
  X(jpeg_write_scanlines)          \
  X(jpeg_finish_compress)          \
  X(jpeg_destroy_compress)
// clang-format on

struct Jpeg_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_JPEG_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

// libjpeg's functions, the library loaded by the first call from any
// thread. Null when it cannot be loaded; `error` then says why, naming it.
const Jpeg_Functions* Jpeg_Library(std::string& error);

}  // namespace tessary::platform
