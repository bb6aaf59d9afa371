// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the one-pass HTML stripper, with and without a limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html_stripper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view html(reinterpret_cast<const char*>(data), size);
  tessary::htmstrip::Strip_Html(html, 0);
  auto limited = tessary::htmstrip::Strip_Html(html, 37);
  if (limited.size() > 37) __builtin_trap();
  return 0;
}
