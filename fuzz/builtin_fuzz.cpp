// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the RTF reader and the PCX and Netpbm decoders of the
// built-in converters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/scanning/builtin_converters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tessary::scanning::Rtf_To_Text(bytes);
  if (auto image = tessary::scanning::Decode_Pcx(bytes))
    tessary::scanning::Scale_To_Fit(*image, 100);
  tessary::scanning::Decode_Pnm(bytes);
  return 0;
}
