// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builders of small media and executable files for the plug-in tests and the
// fuzz corpora: MPEG audio frames, ID3 tags, Ogg Vorbis pages and PE files
// with version resources.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessary::testing::media {

// MPEG 1 layer III frames of 128 kbit/s at 44100 Hz, stereo, no CRC, filling
// exactly `audio_bytes` bytes (417-byte frames, the last one cut).
std::string Mp3_Frames(std::size_t audio_bytes);

// A 128-byte ID3v1 tag; track 0 writes version 1.0.
std::string Id3v1_Tag(const std::string& title, const std::string& artist, const std::string& album,
                      const std::string& year, const std::string& comment, int track, int genre);

// An Ogg Vorbis file of `total_size` bytes: identification and comment
// pages, padding, and a last page whose granule position is `samples`.
std::string Ogg_File(int channels, std::uint32_t sample_rate, std::int32_t nominal_bit_rate,
                     const std::vector<std::string>& comments, std::uint32_t samples,
                     std::size_t total_size);

// A PE file with one ".rsrc" section holding a version resource whose
// string table carries `strings`. `pe32_plus` chooses the 64-bit optional
// header; without `translation` the VarFileInfo block is left out.
std::string Pe_File(bool pe32_plus, const std::vector<std::pair<std::string, std::string>>& strings,
                    bool translation = true, const std::string& table_key = "040904B0");

}  // namespace tessary::testing::media
