// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Identifies the file system of a block device or of an image file from its
// superblock, without mounting it: file system, label and the 32-bit serial
// number as the other desktop system computes it, so that a disk catalogued
// there is recognised here and the other way round.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessary::platform {

// Random access to the bytes of a volume.
class Block_Source {
 public:
  virtual ~Block_Source() = default;
  // Reads up to `size` bytes at `offset` into `out`; false on an I/O error.
  // A read past the end gives fewer bytes (maybe none).
  virtual bool Read(std::uint64_t offset, std::size_t size, std::string& out) = 0;
};

struct Probed_Volume {
  std::string fs_type;     // Linux name: "vfat", "exfat", "ntfs", "iso9660", "udf"
  std::string fs_version;  // "FAT12", "FAT16", "FAT32" for vfat; else empty
  std::string label;       // UTF-8; trailing blanks removed
  std::uint32_t serial = 0;
};

// Probes UDF, ISO 9660, exFAT, NTFS and FAT, in this order (a UDF bridge disc
// is UDF). Nothing when none of them is found.
std::optional<Probed_Volume> Probe_Volume(Block_Source& source);

// Probes a device node or an image file. On a CD-ROM device node the
// descriptors of the last session are read, as the drive mounts them.
std::optional<Probed_Volume> Probe_Volume(const std::string& device_or_image);

// The file system name as the other desktop system reports it: iso9660 →
// "CDFS", udf → "UDF", vfat → "FAT" or "FAT32" (by version), exfat → "exFAT",
// ntfs/ntfs3 → "NTFS", any other its own name.
std::string Windows_File_System_Name(std::string_view fs_type, std::string_view fs_version);

// The serial of a volume from its UUID text as udev gives it: for FAT and
// exFAT ("ABCD-1234") and for anything else the first 8 hex digits; for NTFS
// (16 hex digits of a 64-bit serial) the low 32 bits. Nothing without hex digits.
std::optional<std::uint32_t> Serial_From_Uuid(std::string_view fs_type, std::string_view uuid);

// The checksum serial of an optical volume: four running byte sums s0..s3 of
// the bytes at i, i+1, i+2, i+3 (i in steps of 4) over 2048 bytes, each
// modulo 256. ISO 9660: s0<<24 | s1<<16 | s2<<8 | s3; UDF: the reverse.
std::uint32_t Optical_Checksum_Serial(std::string_view block, bool udf);

}  // namespace tessary::platform
