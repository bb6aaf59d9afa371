// SPDX-License-Identifier: GPL-3.0-or-later
// The "htmstrip" converter: the text of HTML files.

#include <errno.h>
#include <unistd.h>

#include <string>

#include "html_stripper.h"
#include "plugin_io.h"
#include "tessary_converter.h"

extern "C" {

// Nothing to set up or release: each run builds its own pass, so no state is carried between
// files.
TSY_EXPORT void Init_Converter(void) {}
TSY_EXPORT void Done_Converter(void) {}

TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description) {
  if (version) *version = TSY_CONVERTER_CONTRACT_VERSION;
  if (name) *name = "HTML to TEXT";
  if (author) *author = "Veldra software";
  if (description) *description = "Extract text from HTML files";
}

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* /*file_name*/,
                                 uint32_t /*file_size*/, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  try {
    if (has_type) *has_type = 0;
    tessary::htmstrip::Html_Stripper pass(limit, [out_file](const char* data, std::size_t size) {
      return tessary::plugin::Write_All(out_file, data, size);
    });
    std::string block(tessary::htmstrip::Html_Stripper::kBlockSize, '\0');
    for (;;) {
      ssize_t got = read(in_file, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      // Text flushed earlier may already be in the output file; the 0 tells the host to ignore it.
      if (got < 0) return 0;
      if (got == 0) break;
      if (!pass.Feed(std::string_view(block.data(), static_cast<std::size_t>(got)))) break;
    }
    // Feed ends the loop both at the limit and on a failed write; only the second is a failure
    // here, as is a pass that wrote nothing.
    if (!pass.Finish() || pass.Failed() || !pass.Wrote_Anything()) return 0;
    tessary::plugin::Set_Text_Type(file_type, has_type);
    return 1;
  } catch (...) {
    // Exceptions such as std::bad_alloc from the buffers end here, since none may cross the C
    // interface.
    return 0;
  }
}

}  // extern "C"
