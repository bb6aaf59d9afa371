// SPDX-License-Identifier: GPL-3.0-or-later
// The "videoinfo" converter: what a film is (container, duration, video
// codec, resolution, frame rate, audio codecs, channels, languages, its
// title tags) read with libavformat, and a frame of it. The body is that
// frame as a JPEG picture, which the preview shows, with the property lines
// in a comment segment of the picture (read by the program like a text
// body's); when no frame can be decoded the body is the property text.

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "plugin_io.h"
#include "property_text.h"
#include "tessary_converter.h"
#include "video_report.h"

namespace {
// The longer side of a film's picture, as the thumbnail maker's pictures.
constexpr int kThumbnail_Side = 100;
}  // namespace

extern "C" {

TSY_EXPORT void Init_Converter(void) {}
TSY_EXPORT void Done_Converter(void) {}

TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description) {
  if (version) *version = TSY_CONVERTER_CONTRACT_VERSION;
  if (name) *name = "Film properties";
  if (author) *author = "Veldra software";
  if (description) *description = "Extract film properties and a thumbnail frame";
}

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* /*file_name*/,
                                 uint32_t /*file_size*/, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  try {
    if (file_type == nullptr || has_type == nullptr || in_file < 0) return 0;
    const std::string type = tessary::plugin::Upper_Extension(file_type, TSY_TYPE_BUFFER);
    if (!tessary::videoinfo::Is_Video_Extension(type)) return 0;
    // The whole size: the host's file_size holds only its low 32 bits.
    struct stat st;
    if (fstat(in_file, &st) != 0) return 0;
    auto report = tessary::videoinfo::Video_Report(in_file, st.st_size, true, kThumbnail_Side);
    if (!report.ok) return 0;
    tessary::plugin::Cut_Body(report.properties, limit);
    std::string body;
    if (!report.thumbnail.empty())
      body = tessary::plugin::Jpeg_With_Properties(report.thumbnail, report.properties);
    const bool picture = !body.empty();
    if (!picture) body = report.properties;
    if (!tessary::plugin::Write_All(out_file, body.data(), body.size())) return 0;
    if (picture) {
      std::memcpy(file_type, "jpg", 4);
      *has_type = 1;
    } else {
      tessary::plugin::Set_Text_Type(file_type, has_type);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
