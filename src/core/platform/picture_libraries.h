// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libheif (HEIF/HEIC/AVIF), libwebp (WebP), libraw (camera raw files) and
// the distribution's stb_image (libstb: BMP, GIF, PNG, TGA, PSD, PNM ...),
// opened on first use for the thumbnail maker: see shared_library.h.

#include <libheif/heif.h>
#include <stb_image.h>
#include <libraw/libraw.h>
#include <webp/decode.h>

#include <string>

namespace tessary::platform {

// clang-format off
#define TESSARY_HEIF_FUNCTIONS(X)             \
  X(heif_context_alloc)                       \
  X(heif_context_free)                        \
  X(heif_context_read_from_memory_without_copy) \
  X(heif_context_get_primary_image_handle)    \
  X(heif_image_handle_get_width)              \
  X(heif_image_handle_get_height)             \
  X(heif_image_handle_release)                \
  X(heif_decode_image)                        \
  X(heif_image_get_plane_readonly)            \
  X(heif_image_get_width)                     \
  X(heif_image_get_height)                    \
  X(heif_image_release)
#define TESSARY_WEBP_FUNCTIONS(X) \
  X(WebPGetInfo)                  \
  X(WebPDecodeRGB)                \
  X(WebPFree)
#define TESSARY_STB_FUNCTIONS(X)  \
  X(stbi_is_hdr_from_memory)      \
  X(stbi_info_from_memory)        \
  X(stbi_load_from_memory)        \
  X(stbi_image_free)
#define TESSARY_RAW_FUNCTIONS(X)      \
  X(libraw_init)                      \
  X(libraw_open_buffer)               \
  X(libraw_unpack_thumb)              \
  X(libraw_unpack)                    \
  X(libraw_dcraw_process)             \
  X(libraw_dcraw_make_mem_thumb)      \
  X(libraw_dcraw_make_mem_image)      \
  X(libraw_dcraw_clear_mem)           \
  X(libraw_close)
// clang-format on

#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
struct Heif_Functions {
  TESSARY_HEIF_FUNCTIONS(TESSARY_FUNCTION_POINTER)
};
struct Webp_Functions {
  TESSARY_WEBP_FUNCTIONS(TESSARY_FUNCTION_POINTER)
};
struct Stb_Functions {
  TESSARY_STB_FUNCTIONS(TESSARY_FUNCTION_POINTER)
};
struct Raw_Functions {
  TESSARY_RAW_FUNCTIONS(TESSARY_FUNCTION_POINTER)
};
#undef TESSARY_FUNCTION_POINTER

// Each library's functions, loaded by the first call; null when it cannot be
// loaded, with `error` naming the library.
const Heif_Functions* Heif_Library(std::string& error);
const Webp_Functions* Webp_Library(std::string& error);
const Raw_Functions* Raw_Library(std::string& error);
const Stb_Functions* Stb_Library(std::string& error);

}  // namespace tessary::platform
