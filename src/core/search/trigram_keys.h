// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a disk's name index and the catalogue's name summary share: trigram
// keys, parts checked by a CRC-32 that follows them, and the key blocks
// that say where each trigram's list lies (64 entries a block, each five
// u32: key, count, offset into the lists, length, CRC-32 of the list; keys
// ascending over all blocks; a CRC-32 after each block).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/coding.h"
#include "core/platform/file_system.h"
#include "core/search/name_condition_rows.h"

namespace tessary::search::trigram {

inline constexpr std::uint32_t kKeys_Per_Block = 64;
inline constexpr std::size_t kEntry_Bytes = 20;
inline constexpr std::size_t kKey_Block_Bytes = kKeys_Per_Block * kEntry_Bytes + 4;

// The key of the three bytes at `p`.
inline std::uint32_t Key_Of(const char* p) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2]));
}

// The keys of every trigram of `text`, ascending, each once.
std::vector<std::uint32_t> Keys_Of(std::string_view text);

std::uint32_t Crc(std::string_view bytes);
// `bytes` less the CRC-32 of them that ends them; nothing when it is wrong.
std::optional<std::string_view> Checked_Part(std::string_view bytes);

struct Key_Entry {
  std::uint32_t count = 0, offset = 0, length = 0, crc = 0;
};

// Where the key blocks lie, and the first key of each.
struct Key_Blocks {
  std::uint64_t at = 0;
  std::uint32_t key_count = 0;
  const std::vector<std::uint32_t>* first_keys = nullptr;  // one per block
};

// Numbers (rows, places) ascending, as varints (core/base/coding.h): the
// first, then the differences.
using tessary::Put_Varint;
// `count` such numbers, each below `limit`, making up all of `bytes`.
bool Decode_Ascending(std::string_view bytes, std::uint32_t count, std::uint32_t limit,
                      std::vector<std::uint32_t>& out);

enum class Entries { Found, Absent, Damaged };

// The entries of `keys` (ascending, each once), read from `file` in one
// read of the blocks that can hold them: Absent when one of them is in no
// block (no name holds it), Damaged when a block read fails its check.
Entries Read_Entries(platform::File_System::Range_Reader& file, const Key_Blocks& blocks,
                     const std::vector<std::uint32_t>& keys, std::vector<Key_Entry>& out);

// The numbers every list of `entries` holds: the lists (at `lists_at` in
// `file`, in one read) checked by their CRC and decoded by
// `decode(bytes, entry, out)`, shortest first. Nothing when a read, a check
// or a decode fails. The entries' places must have been checked against
// the file's size.
template <class Decode>
std::optional<std::vector<std::uint32_t>> Common_Numbers(platform::File_System::Range_Reader& file,
                                                         std::uint64_t lists_at,
                                                         const std::vector<Key_Entry>& entries,
                                                         Decode decode) {
  std::vector<platform::File_System::Range> ranges;
  ranges.reserve(entries.size());
  for (const Key_Entry& e : entries) ranges.push_back({lists_at + e.offset, e.length});
  std::vector<std::string> parts;
  if (!file.Read(ranges, parts).Ok() || parts.size() != entries.size())
    return std::nullopt;
  // The shortest list first keeps the intersections small.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].count < entries[b].count; });
  std::vector<std::uint32_t> found, next;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const std::size_t i = order[n];
    if (parts[i].size() != entries[i].length || entries[i].crc != Crc(parts[i]) ||
        !decode(std::string_view(parts[i]), entries[i], next)) {
      return std::nullopt;
    }
    found = n == 0 ? std::move(next) : Intersect_Lists(found, next);
    if (found.empty()) break;
  }
  return found;
}

}  // namespace tessary::search::trigram
