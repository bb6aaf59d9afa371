// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/trigram_keys.h"

#include <libdeflate.h>

#include <algorithm>

#include "core/base/coding.h"

namespace tessary::search::trigram {

// Turns a text into its sorted, distinct three-byte keys and looks such keys up in a checksummed
// key table on file. Read_Entries picks blocks through the first keys held in memory, reads them
// all in one call, checks each with Checked_Part and then searches inside them. It needs its keys
// ascending, the order Keys_Of gives. Decode_Ascending unpacks a list of numbers stored as gaps.
std::vector<std::uint32_t> Keys_Of(std::string_view text) {
  std::vector<std::uint32_t> keys;
  if (text.size() < 3) return keys;
  keys.reserve(text.size() - 2);
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) keys.push_back(Key_Of(text.data() + i));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::uint32_t Crc(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

// The last four bytes are the CRC-32 of those before them. The result is a view into `bytes` and
// lives no longer than they do.
std::optional<std::string_view> Checked_Part(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::string_view part = bytes.substr(0, bytes.size() - 4);
  if (Load_Fixed<std::uint32_t>(bytes.data() + part.size()) != Crc(part)) return std::nullopt;
  return part;
}

bool Decode_Ascending(std::string_view bytes, std::uint32_t count, std::uint32_t limit,
                      std::vector<std::uint32_t>& out) {
  out.clear();
  out.reserve(count);
  Byte_Reader r(bytes);
  // 64 bits wide, so adding a gap cannot wrap around before the limit is tested.
  std::uint64_t number = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t d = 0;
    // The first number is stored as it is, the rest as gaps: 5, 3, 1 gives 5, 8, 9. A zero gap
    // would repeat a number and is refused.
    if (!r.Get_Varint(d) || (i > 0 && d == 0)) return false;
    number = i == 0 ? d : number + d;
    if (number >= limit) return false;
    out.push_back(static_cast<std::uint32_t>(number));
  }
  // Bytes left over after `count` numbers make the list invalid.
  return r.At_End();
}

Entries Read_Entries(platform::File_System::Range_Reader& file, const Key_Blocks& blocks,
                     const std::vector<std::uint32_t>& keys, std::vector<Key_Entry>& out) {
  out.assign(keys.size(), {});
  const std::vector<std::uint32_t>& first = *blocks.first_keys;
  // The block of each key: the last one starting at or before it.
  std::vector<std::uint32_t> key_block(keys.size());
  std::vector<std::uint32_t> wanted;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto after = std::upper_bound(first.begin(), first.end(), keys[i]);
    if (after == first.begin()) return Entries::Absent;  // below every key
    key_block[i] = static_cast<std::uint32_t>(after - first.begin() - 1);
    // With first keys 10, 50, 90, the keys 12, 60, 70 fall in blocks 0, 1, 1, and `wanted` becomes
    // 0, 1. Comparing with the last block alone removes duplicates only because the keys ascend.
    if (wanted.empty() || wanted.back() != key_block[i]) wanted.push_back(key_block[i]);
  }
  auto block_keys = [&](std::uint32_t b) {
    // The last block may hold fewer keys than the others.
    return std::min(kKeys_Per_Block, blocks.key_count - b * kKeys_Per_Block);
  };
  std::vector<platform::File_System::Range> ranges;
  for (const std::uint32_t b : wanted) {
    // The extra 4 bytes are the block's checksum.
    ranges.push_back(
        {blocks.at + std::uint64_t{b} * kKey_Block_Bytes, block_keys(b) * kEntry_Bytes + 4});
  }
  std::vector<std::string> read;
  if (!file.Read(ranges, read).Ok() || read.size() != wanted.size())
    return Entries::Damaged;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto block = Checked_Part(read[i]);
    // A block must also begin with the key the list in memory gives for it, so an intact block
    // from the wrong place is refused.
    if (read[i].size() != ranges[i].size || !block ||
        Load_Fixed<std::uint32_t>(block->data()) != first[wanted[i]]) {
      return Entries::Damaged;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t w = static_cast<std::size_t>(
        std::lower_bound(wanted.begin(), wanted.end(), key_block[i]) - wanted.begin());
    const char* entries = read[w].data();
    const std::uint32_t n = block_keys(wanted[w]);
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      if (Load_Fixed<std::uint32_t>(entries + mid * kEntry_Bytes) < keys[i]) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // One missing key ends the whole lookup; `out` then holds only the entries found before it.
    if (lo == n || Load_Fixed<std::uint32_t>(entries + lo * kEntry_Bytes) != keys[i])
      return Entries::Absent;
    const char* e = entries + lo * kEntry_Bytes;
    out[i] = {Load_Fixed<std::uint32_t>(e + 4), Load_Fixed<std::uint32_t>(e + 8),
              Load_Fixed<std::uint32_t>(e + 12), Load_Fixed<std::uint32_t>(e + 16)};
  }
  return Entries::Found;
}

}  // namespace tessary::search::trigram
