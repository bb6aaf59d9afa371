// SPDX-License-Identifier: GPL-3.0-or-later
// The "tagprobe" converter: media tags and stream properties of MP3 and
// Ogg Vorbis files.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "media_report.h"
#include "plugin_io.h"
#include "tessary_converter.h"

extern "C" {

// Connects the host's C entry points to the MP3 and Ogg Vorbis readers. Run_Converter picks the
// reader by the type text, collects the report in memory, and writes it out only when the reader
// succeeds. There is no state to set up or release.
TSY_EXPORT void Init_Converter(void) {}
TSY_EXPORT void Done_Converter(void) {}

TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description) {
  if (version) *version = TSY_CONVERTER_CONTRACT_VERSION;
  if (name) *name = "Media tag";
  if (author) *author = "Veldra software";
  if (description) *description = "Extract media tags (mp3)";
}

TSY_EXPORT uint8_t Run_Converter(int32_t /*in_file*/, int32_t out_file, const char* file_name,
                                 uint32_t /*file_size*/, uint32_t /*limit*/, char* file_type,
                                 uint8_t* has_type) {
  try {
    if (file_name == nullptr || file_type == nullptr) return 0;
    std::string type;
    // The size limit ends the loop if the buffer holds no closing zero.
    for (int i = 0; i < TSY_TYPE_BUFFER && file_type[i] != 0; ++i) {
      char c = file_type[i];
      type.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
    }
    bool mp3 = type == "MP3";
    if (!mp3 && type != "OGG") return 0;
    // The file is opened again by name, as the host's descriptor is not used.
    int fd = open(file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string body;
    tessary::plugin::Fd_Source source(fd);
    bool ok = mp3 ? tessary::tagprobe::Mp3_Report(source, body)
                  : tessary::tagprobe::Ogg_Report(source, body);
    close(fd);
    // The MP3 reader may have added tag lines before failing; they are dropped here.
    if (!ok) return 0;
    if (!tessary::plugin::Write_All(out_file, body.data(), body.size())) return 0;
    // The type changes only after the whole body has been written.
    tessary::plugin::Set_Text_Type(file_type, has_type);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
