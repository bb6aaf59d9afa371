// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the PE version resource reader of the exeinfo converter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessary::plugin::Memory_Source source(
      std::string_view(reinterpret_cast<const char*>(data), size));
  std::string out;
  tessary::exeinfo::Exe_Version_Report(source, out);
  return 0;
}
