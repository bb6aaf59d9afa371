// SPDX-License-Identifier: GPL-3.0-or-later
// The "mediatags" converter: tags and stream properties of audio files of
// every common format (MP3, FLAC, Ogg Vorbis and Opus, MP4/M4A, WMA, WAV,
// AIFF, WavPack, Musepack, Monkey's Audio, TrueAudio, DSF), read with
// TagLib. Its property names are the tagprobe converter's ("Artist",
// "Title", "Album", "Year", "Genre", "Track", "Comment", "Duration", "MPEG",
// "MpegParam", "ID3Status") and a few more ("Album artist", "Disc",
// "Composer", "Codec", "Bitrate", "Sample rate", "Channels").

#include <string>

#include "audio_report.h"
#include "plugin_io.h"
#include "property_text.h"
#include "tessary_converter.h"

extern "C" {

TSY_EXPORT void Init_Converter(void) {}
TSY_EXPORT void Done_Converter(void) {}

TSY_EXPORT void About_Converter(uint32_t* version, const char** name, const char** author,
                                const char** description) {
  if (version) *version = TSY_CONVERTER_CONTRACT_VERSION;
  if (name) *name = "Audio tags";
  if (author) *author = "Veldra software";
  if (description) *description = "Extract audio tags and stream properties";
}

TSY_EXPORT uint8_t Run_Converter(int32_t in_file, int32_t out_file, const char* /*file_name*/,
                                 uint32_t /*file_size*/, uint32_t limit, char* file_type,
                                 uint8_t* has_type) {
  try {
    if (file_type == nullptr || in_file < 0) return 0;
    const std::string type = tessary::plugin::Upper_Extension(file_type, TSY_TYPE_BUFFER);
    if (!tessary::mediatags::Is_Audio_Extension(type)) return 0;
    std::string body;
    if (!tessary::mediatags::Audio_Report(in_file, type, body) || body.empty()) return 0;
    tessary::plugin::Cut_Body(body, limit);
    if (!tessary::plugin::Write_All(out_file, body.data(), body.size())) return 0;
    tessary::plugin::Set_Text_Type(file_type, has_type);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
