// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The names of an exchange folder's files and the record of what an export
// wrote ("ecd.sum"): the size and CRC-32 of "ecd.dat" and of every per-disk
// file written with it, so that an import takes only those files and
// recognises a folder whose export stopped part-way. Layout:
// docs/formats/exchange_folder.md.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::exchange {

inline constexpr char kExchange_Table[] = "ecd.dat";
// The record of the last whole export.
inline constexpr char kManifest_Name[] = "ecd.sum";
// The record of an export being committed: present from before the first
// file of the folder is replaced until the record takes its place.
inline constexpr char kPending_Manifest_Name[] = "ecd.pending";
inline constexpr char kManifest_Magic[] = "TSYX";
inline constexpr std::uint32_t kManifest_Version = 1;

// The per-disk listing tables, in the order they are written.
inline constexpr const char* kListing_Prefixes[] = {"folders_", "files_", "tags_", "fs_"};
inline constexpr char kCover_Prefix[] = "ci_";

// "folders_12.dat" for ("folders_", 12).
std::string Disk_File_Name(std::string_view prefix, std::int64_t disk_id);
// "ci_12.jpg" for (12, ".jpg").
std::string Cover_File_Name(std::int64_t disk_id, std::string_view extension);

// Whether a disk's Cover_Image_FN can name a cover file beside its listing:
// a dot and one to 49 further bytes, none of them a dot, a slash or a zero
// byte (what the catalogue stores: the extension of the image's name).
bool Is_Cover_Extension(std::string_view extension);

// Whether `name` is one of the files the format names for the disk: a
// listing table or a cover "ci_<id><extension>".
bool Is_Disk_File_Name(std::string_view name, std::int32_t disk_id);

// Whether `name` is a file of the format at all: "ecd.dat", either record,
// or a file of some disk.
bool Is_Exchange_File_Name(std::string_view name);

struct Manifest_File {
  std::int32_t disk_id = 0;  // the exchange row's ID; 0 for "ecd.dat"
  std::string name;          // a file of the folder, no folder part
  std::int64_t size = 0;
  std::uint32_t crc = 0;
};

std::string Encode_Manifest(const std::vector<Manifest_File>& files);
// False (with the reason in `error`) when the bytes are not a whole record:
// a wrong magic, version or checksum, an entry cut short, a name that is not
// the disk's, a name given twice, or no entry (or two) for "ecd.dat".
bool Decode_Manifest(std::string_view bytes, std::vector<Manifest_File>& files,
                     std::string& error);

}  // namespace tessary::exchange
