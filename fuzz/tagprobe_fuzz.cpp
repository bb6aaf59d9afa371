// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the MP3 and Ogg readers of the tagprobe converter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessary::plugin::Memory_Source source(
      std::string_view(reinterpret_cast<const char*>(data), size));
  std::string out;
  tessary::tagprobe::Mp3_Report(source, out);
  out.clear();
  tessary::tagprobe::Ogg_Report(source, out);
  return 0;
}
