// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The standard CRC-32 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF,
// final complement) of a file's contents, as stored in the file table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::platform {

// CRC-32 of a byte span, or the continuation of `crc` over it.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// CRC-32 of what is left to read from the open file `fd`, read in large
// blocks. Nothing, with the errno in `error`, when a read fails.
std::optional<std::uint32_t> Crc32_Of_Descriptor(int fd, int& error);

// CRC-32 of a regular file's whole contents. Returns nothing when the file
// cannot be opened or read, and for anything that is not a regular file
// (opened as Open_Regular_File does: fifos, sockets and devices are never
// read and links never followed, so a scan cannot block on them).
std::optional<std::uint32_t> File_CRC32(const std::string& path);

}  // namespace tessary::platform
