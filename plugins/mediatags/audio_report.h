// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reader behind the "mediatags" converter: the tags and stream
// properties of an audio file, read with TagLib.

#include <string>
#include <string_view>

namespace tessary::mediatags {

// Whether the upper-case extension names a format this converter reads.
bool Is_Audio_Extension(std::string_view upper_extension);

// Appends the property lines of the audio file open on `fd` (not closed
// here; read from the start) to `out`. `upper_extension` chooses the format
// (.ogg files may hold Vorbis, Opus, FLAC or Speex and are told apart by
// their content). False when the file is not a readable file of that format.
bool Audio_Report(int fd, std::string_view upper_extension, std::string& out);

}  // namespace tessary::mediatags
