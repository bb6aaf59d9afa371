// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The input of the exchange_folder fuzz target, shared with the seed maker:
// one byte of flags, then the folder's files, each as a byte naming it (an
// index into kExchange_Folder_Names, taken modulo their count), a 16-bit
// little-endian length and that many bytes (fewer at the end of the input).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessary::fuzzing {

inline constexpr const char* kExchange_Folder_Names[] = {
    "ecd.dat",       "ecd.sum",     "ecd.pending", "folders_1.dat", "files_1.dat",
    "tags_1.dat",    "fs_1.dat",    "ci_1.jpg",    "folders_2.dat", "files_2.dat",
    "tags_2.dat",    "ci_2.png",    "folders_7.dat", "files_7.dat"};
inline constexpr std::size_t kExchange_Folder_Name_Count =
    sizeof kExchange_Folder_Names / sizeof kExchange_Folder_Names[0];

// The target writes an "ecd.sum" that describes the files given (as a
// careless or hostile writer would), so that changed listings reach the
// import's checks instead of stopping at the record.
inline constexpr std::uint8_t kFlag_Record_The_Files = 1;

using Folder_Files = std::vector<std::pair<std::string, std::string>>;  // name, bytes

inline std::string Pack_Exchange_Folder(std::uint8_t flags, const Folder_Files& files) {
  std::string out(1, static_cast<char>(flags));
  for (const auto& [name, bytes] : files) {
    std::size_t index = 0;
    while (index < kExchange_Folder_Name_Count && name != kExchange_Folder_Names[index]) ++index;
    if (index == kExchange_Folder_Name_Count || bytes.size() > 0xffff) continue;
    out.push_back(static_cast<char>(index));
    out.push_back(static_cast<char>(bytes.size() & 0xff));
    out.push_back(static_cast<char>(bytes.size() >> 8));
    out += bytes;
  }
  return out;
}

inline Folder_Files Unpack_Exchange_Folder(const std::uint8_t* data, std::size_t size,
                                           std::uint8_t& flags) {
  Folder_Files files;
  flags = size > 0 ? data[0] : 0;
  std::size_t at = 1;
  while (at + 3 <= size) {
    const char* name = kExchange_Folder_Names[data[at] % kExchange_Folder_Name_Count];
    std::size_t length = data[at + 1] | (std::size_t{data[at + 2]} << 8);
    at += 3;
    if (length > size - at) length = size - at;
    files.emplace_back(name, std::string(reinterpret_cast<const char*>(data + at), length));
    at += length;
  }
  return files;
}

}  // namespace tessary::fuzzing
