// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The readers behind the "tagprobe" converter: ID3v1 tags, MPEG audio frame
// headers (with the Xing header of variable bit rate streams) and Ogg Vorbis
// identification and comment headers.

#include <string>

#include "plugin_io.h"

namespace tessary::tagprobe {

// Appends the "%-10s : %s\r\n" property lines of an MP3 file to `out`.
// Returns true only when an MPEG audio frame header was found.
bool Mp3_Report(const plugin::Source& source, std::string& out);

// Appends the property lines of an Ogg Vorbis file to `out`. Returns false
// when the file holds no Vorbis identification header.
bool Ogg_Report(const plugin::Source& source, std::string& out);

// The ID3v1 genre name of a number; empty for 148 and above.
const char* Genre_Name(unsigned number);

// "h:nn:ss (N seconds)".
std::string Duration_Text(std::uint64_t seconds);

}  // namespace tessary::tagprobe
