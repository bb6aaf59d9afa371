// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libtiff (TIFF thumbnails), opened on first use: see shared_library.h.

#include <tiffio.h>

#include <string>

namespace tessary::platform {

// clang-format off
#define TESSARY_TIFF_FUNCTIONS(X) \
  X(TIFFSetErrorHandler)          \
  X(TIFFSetWarningHandler)        \
  X(TIFFFdOpen)                   \
  X(TIFFGetField)                 \
  X(TIFFReadRGBAImageOriented)    \
  X(TIFFClose)
// clang-format on

struct Tiff_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_TIFF_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

// libtiff's functions, the library loaded by the first call from any thread
// (its message handlers are switched off then). Null when it cannot be
// loaded; `error` then says why, naming it.
const Tiff_Functions* Tiff_Library(std::string& error);

}  // namespace tessary::platform
