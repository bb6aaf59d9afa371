// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Constants of the catalogue archive (".tsa"): one zlib stream (RFC 1950,
// compression level 9) over a container of whole catalogue files. The
// layout is drawn byte by byte in docs/formats/catalogue_archive.md.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessary::archive {

// The container's first 36 bytes: a length byte (35), this text, zeros.
inline constexpr std::string_view kHeader_Text = "TSA This file is a tessary archive.";
inline constexpr std::size_t kHeader_Size = 36;
// int32 N after the header, then N entries of 28 bytes.
inline constexpr std::size_t kCount_Size = 4;
inline constexpr std::size_t kEntry_Size = 28;
// An entry: the name as a counted string in 21 bytes (length byte, at most
// 20 characters), 3 zero bytes, the file's size as uint32 at offset 24.
inline constexpr std::size_t kEntry_Name_Field = 21;
inline constexpr std::size_t kMax_Entry_Name = 20;
inline constexpr std::size_t kEntry_Size_Offset = 24;
// The size field holds 32 bits: larger files cannot be archived.
inline constexpr std::uint64_t kMax_Entry_Bytes = 0xFFFFFFFFu;
// The most entries an archive may have: a catalogue of some 800,000 disks.
// More is refused before anything is unpacked.
inline constexpr std::int32_t kMax_Entries = 1 << 22;
inline constexpr int kCompression_Level = 9;
inline constexpr char kExtension[] = ".tsa";

}  // namespace tessary::archive
