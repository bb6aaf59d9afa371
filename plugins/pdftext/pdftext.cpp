// SPDX-License-Identifier: GPL-3.0-or-later
// The "pdftext" converter: a PDF document's title, author, subject,
// keywords and page count, and the text of its first pages up to the
// scheme's size limit, so a search in stored text finds words inside PDFs.
// Read with Poppler.

#include <string>

#include "pdf_report.h"
#include "plugin_io.h"
#include "property_text.h"
#include "tessary_converter.h"

namespace {
// The text kept when the rule sets no limit.
constexpr std::size_t kDefault_Text_Limit = 64 * 1024;
}  // namespace

extern "C" {

TSY_EXPORT void Init_Converter(void) {}
TSY_EXPORT void Done_Converter(void) {}

TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description) {
  if (version) *version = TSY_CONVERTER_CONTRACT_VERSION;
  if (name) *name = "PDF to TEXT";
  if (author) *author = "Veldra software";
  if (description) *description = "Extract the properties and text of PDF documents";
}

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* /*file_name*/,
                                 uint32_t /*file_size*/, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  try {
    if (file_type == nullptr || in_file < 0) return 0;
    if (tessary::plugin::Upper_Extension(file_type, TSY_TYPE_BUFFER) != "PDF") return 0;
    std::string body;
    const std::string path = "/proc/self/fd/" + std::to_string(in_file);
    if (!tessary::pdftext::Pdf_Report(path, limit != 0 ? limit : kDefault_Text_Limit, body) ||
        body.empty())
      return 0;
    if (!tessary::plugin::Write_All(out_file, body.data(), body.size())) return 0;
    tessary::plugin::Set_Text_Type(file_type, has_type);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
