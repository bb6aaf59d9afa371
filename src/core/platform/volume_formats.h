// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Offsets of the on-disk structures read to identify a volume without
// mounting it. The layouts are drawn in docs/formats/volume_superblocks.md.

#include <cstddef>
#include <cstdint>

namespace tessary::platform::volume_format {

// FAT boot sector (BIOS parameter block), all fields little-endian.
inline constexpr std::size_t kFat_Bytes_Per_Sector = 11;      // u16
inline constexpr std::size_t kFat_Sectors_Per_Cluster = 13;   // u8
inline constexpr std::size_t kFat_Reserved_Sectors = 14;      // u16
inline constexpr std::size_t kFat_Fat_Count = 16;             // u8
inline constexpr std::size_t kFat_Root_Entries = 17;          // u16
inline constexpr std::size_t kFat_Total_Sectors_16 = 19;      // u16
inline constexpr std::size_t kFat_Fat_Size_16 = 22;           // u16
inline constexpr std::size_t kFat_Total_Sectors_32 = 32;      // u32
inline constexpr std::size_t kFat32_Fat_Size = 36;            // u32
inline constexpr std::size_t kFat32_Root_Cluster = 44;        // u32
inline constexpr std::size_t kFat16_Extended_Signature = 38;  // u8 0x29 (or 0x28)
inline constexpr std::size_t kFat32_Extended_Signature = 66;  // u8 0x29 (or 0x28)
// After the extended signature: u32 volume id, then the 11-byte label.
inline constexpr std::size_t kFat_Dir_Entry_Size = 32;
inline constexpr std::uint8_t kFat_Attr_Volume_Label = 0x08;
inline constexpr std::uint8_t kFat_Attr_Long_Name = 0x0F;

// exFAT boot sector.
inline constexpr char kExfat_Oem[] = "EXFAT   ";          // at offset 3
inline constexpr std::size_t kExfat_Fat_Offset = 80;      // u32 sectors
inline constexpr std::size_t kExfat_Cluster_Heap = 88;    // u32 sectors
inline constexpr std::size_t kExfat_Root_Cluster = 96;    // u32
inline constexpr std::size_t kExfat_Serial = 100;         // u32
inline constexpr std::size_t kExfat_Sector_Shift = 108;   // u8
inline constexpr std::size_t kExfat_Cluster_Shift = 109;  // u8
inline constexpr std::uint8_t kExfat_Entry_Label = 0x83;  // u8 count, UTF-16LE name at 2

// NTFS boot sector and the $Volume record.
inline constexpr char kNtfs_Oem[] = "NTFS    ";               // at offset 3
inline constexpr std::size_t kNtfs_Sectors_Per_Cluster = 13;  // u8
inline constexpr std::size_t kNtfs_Mft_Cluster = 48;          // u64
inline constexpr std::size_t kNtfs_Record_Size = 64;          // i8: clusters, or -log2(bytes)
inline constexpr std::size_t kNtfs_Serial = 72;               // u64
inline constexpr std::uint32_t kNtfs_Volume_Record = 3;       // $Volume
inline constexpr std::uint32_t kNtfs_Attr_Volume_Name = 0x60;
inline constexpr std::uint32_t kNtfs_Attr_End = 0xFFFFFFFF;

// ISO 9660 / ECMA-119 volume descriptors: 2048 bytes each from byte 32768.
inline constexpr std::size_t kSector = 2048;
inline constexpr std::uint64_t kDescriptors_Start = 16 * kSector;
inline constexpr std::size_t kIso_Volume_Id = 40;         // 32 bytes
inline constexpr std::size_t kIso_Escape_Sequences = 88;  // Joliet: "%/@", "%/C", "%/E"
inline constexpr std::uint8_t kIso_Primary = 1;
inline constexpr std::uint8_t kIso_Supplementary = 2;
inline constexpr std::uint8_t kIso_Terminator = 255;

// UDF / ECMA-167 (descriptor tags: u16 identifier at 0, u32 location at 12).
inline constexpr std::uint32_t kUdf_Anchor_Block = 256;
inline constexpr std::uint16_t kUdf_Tag_Primary_Volume = 1;
inline constexpr std::uint16_t kUdf_Tag_Anchor = 2;
inline constexpr std::uint16_t kUdf_Tag_Partition = 5;
inline constexpr std::uint16_t kUdf_Tag_Logical_Volume = 6;
inline constexpr std::uint16_t kUdf_Tag_Terminating = 8;
inline constexpr std::uint16_t kUdf_Tag_File_Set = 256;
inline constexpr std::size_t kUdf_Anchor_Main_Length = 16;    // u32 bytes
inline constexpr std::size_t kUdf_Anchor_Main_Location = 20;  // u32 block
inline constexpr std::size_t kUdf_Pvd_Volume_Id = 24;         // dstring[32]
inline constexpr std::size_t kUdf_Pd_Number = 22;             // u16
inline constexpr std::size_t kUdf_Pd_Start = 188;             // u32 block
inline constexpr std::size_t kUdf_Lvd_Volume_Id = 84;         // dstring[128]
inline constexpr std::size_t kUdf_Lvd_File_Set =
    248;  // long_ad: u32 length, u32 block, u16 partition
inline constexpr std::size_t kUdf_Lvd_Map_Count = 268;  // u32
inline constexpr std::size_t kUdf_Lvd_Maps = 440;       // partition maps

}  // namespace tessary::platform::volume_format
