// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Constants of the ZIP format as the archive listing reads it; the layout is
// drawn in docs/formats/zip.md.

#include <cstdint>

namespace tessary::scanning::zip_format {

constexpr std::uint32_t kLocal_Header_Signature = 0x04034B50;
constexpr std::uint32_t kCentral_Header_Signature = 0x02014B50;
constexpr std::uint32_t kEnd_Signature = 0x06054B50;
constexpr std::uint32_t kZip64_End_Signature = 0x06064B50;
constexpr std::uint32_t kZip64_Locator_Signature = 0x07064B50;
constexpr std::uint32_t kData_Descriptor_Signature = 0x08074B50;

constexpr std::size_t kLocal_Header_Size = 30;    // with the signature
constexpr std::size_t kCentral_Header_Size = 46;  // with the signature
constexpr std::size_t kEnd_Size = 22;
constexpr std::size_t kZip64_End_Size = 56;
constexpr std::size_t kZip64_Locator_Size = 20;
constexpr std::size_t kMax_Comment = 0xFFFF;

constexpr std::uint16_t kZip64_Extra_Id = 0x0001;
constexpr std::uint16_t kFlag_Data_Descriptor = 1 << 3;
constexpr std::uint32_t kZip64_Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64_Marker16 = 0xFFFF;

// Names longer than this end the walk of the local headers.
constexpr std::size_t kMax_Local_Name = 256;

}  // namespace tessary::scanning::zip_format
