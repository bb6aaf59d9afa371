// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Builders of small ZIP and RAR files for the archive tests and fuzz corpora.

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::testing::archives {

struct Member {
  std::string name;
  std::string data;
  std::uint16_t dos_date = (44 << 9) | (3 << 5) | 15;   // 2024-03-15
  std::uint16_t dos_time = (10 << 11) | (30 << 5) | 4;  // 10:30:08
};

struct Zip_Options {
  bool data_descriptor = false;  // zero sizes in the local headers
  bool zip64 = false;            // 0xFFFFFFFF sizes with zip64 extras and end records
  std::string prefix;            // bytes before the archive (a self-extractor stub)
};

// A ZIP file with stored (uncompressed) members.
std::string Zip_File(const std::vector<Member>& members, const Zip_Options& options = {});

// A RAR 4 file with stored members; names ending in "/" are folder entries.
std::string Rar4_File(const std::vector<Member>& members);

// One volume of a multi-volume RAR 4 set. A member may be the part of a file
// that goes on in the next volume (split_after) or began in the previous one
// (split_before).
struct Rar_Part {
  Member member;
  bool split_before = false;
  bool split_after = false;
};
std::string Rar4_Volume(const std::vector<Rar_Part>& parts, bool first_volume,
                        bool next_volume_follows);

}  // namespace tessary::testing::archives
