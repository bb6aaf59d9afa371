// SPDX-License-Identifier: GPL-3.0-or-later
// The "photoinfo" converter: what a photo says about itself (EXIF, IPTC and
// XMP: date taken, camera, lens, exposure, GPS position, title, keywords,
// rating), read with Exiv2 from JPEG, TIFF, PNG, WebP, HEIF and camera raw
// files. When the photo carries a thumbnail of its own, the body is that
// JPEG with the property lines in a comment segment (as the film converter
// writes it), so the preview shows the picture; otherwise the property text.

#include <cstring>
#include <string>

#include "photo_report.h"
#include "plugin_io.h"
#include "property_text.h"
#include "tessary_converter.h"

extern "C" {

TSY_EXPORT void Init_Converter(void) {}
TSY_EXPORT void Done_Converter(void) {}

TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description) {
  if (version) *version = TSY_CONVERTER_CONTRACT_VERSION;
  if (name) *name = "Photo properties";
  if (author) *author = "Veldra software";
  if (description) *description = "Extract EXIF, IPTC and XMP properties of pictures";
}

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* /*file_name*/,
                                 uint32_t /*file_size*/, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  try {
    if (file_type == nullptr || in_file < 0) return 0;
    const std::string type = tessary::plugin::Upper_Extension(file_type, TSY_TYPE_BUFFER);
    if (!tessary::photoinfo::Is_Photo_Extension(type)) return 0;
    // The file the host opened, read through its descriptor: Exiv2 maps a
    // file by name, and this name is the descriptor's.
    std::string properties, thumbnail;
    const std::string path = "/proc/self/fd/" + std::to_string(in_file);
    if (!tessary::photoinfo::Photo_Report(path, properties, &thumbnail) || properties.empty())
      return 0;
    tessary::plugin::Cut_Body(properties, limit);
    std::string body;
    if (!thumbnail.empty()) body = tessary::plugin::Jpeg_With_Properties(thumbnail, properties);
    const bool picture = !body.empty();
    if (!picture) body = properties;
    if (!tessary::plugin::Write_All(out_file, body.data(), body.size())) return 0;
    if (picture) {
      std::memcpy(file_type, "jpg", 4);
      if (has_type != nullptr) *has_type = 1;
    } else {
      tessary::plugin::Set_Text_Type(file_type, has_type);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
