// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/name_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/base/big_alloc.h"
#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/file_system.h"
#include "core/catalogue/file_rows.h"
#include "core/search/name_condition_rows.h"
#include "core/search/name_text.h"
#include "core/search/query.h"
#include "core/search/trigram_keys.h"

namespace tessary::search {

using catalogue::Files_Table_Scanner;
using catalogue::Folder_Row;
using catalogue::Folders_Table_Scanner;

namespace {

// Layout (little endian; docs/formats/name_index.md describes it whole).
// Parts are read separately, each with its check:
//   header: magic "TSNI0006"; nine i64: files size, change time, identity,
//     the same for the folders and the tags table; u32 file row count,
//     folder row count, block shift, file row block count, key count,
//     always count, always bytes, filter bits (log2), key block count,
//     folder row block count, id table kind (0 a slot per id, 1 pairs), id
//     table entries; u64 where the head, the row offsets, the paths, the
//     filter, the key blocks and the postings start, and the file's size;
//     u32 CRC-32 of it
//   head: the always rows (delta-coded varints: rows every query gets) and
//     the first key of every key block; u32 CRC-32 of the part
//   row offsets: u64 per block of file rows, where it starts in the files
//     table, then u64 per block of folder rows, where it starts in the
//     folders table; then the files table's header (its bytes before the
//     first row) and the folders table's, each as u32 length and bytes
//     (length 0: not copied, for a table without rows or a header longer
//     than 4 KiB); u32 CRC-32 of the part
//   paths: the id table (a slot per folder id from 0: u32 row + 1 of the
//     first folder row with that id, 0 none; or pairs of i32 id and u32
//     row, ascending by id, for ids that are not dense); per folder row u32
//     row + 1 of its parent (the first row with its parent id; 0 for a
//     folder in the root or whose parent is no folder) and u32 end of its
//     name; the names, one after another; u32 CRC-32 of the part
//   filter: a bit per hash of every trigram key; u32 CRC-32 of it
//   key blocks: 64 entries a block (the last one fewer), each u32 key, u32
//     posting count, then u32 offset into the postings, u32 length, u32
//     CRC-32 of the list; a list of at most three rows is held in those
//     three u32 instead (unused ones 0) and has no bytes in the postings;
//     keys ascending over all blocks; u32 CRC-32 of each block
//   postings: each key's rows, ascending, delta-coded as varints
// Rows are numbered over both tables: the files table's rows first, then the
// folders table's (folder row r is number file rows + r), so one lookup
// answers for files and folders.
// A lookup reads the header, the head, the row offsets and the paths in one
// read (for most disks), decides most absent trigrams from the filter when
// no name summary has done so, and reads only the key blocks and the lists
// of the trigrams it looks for; the row offsets and the paths give a disk's
// results' paths without its folders table.
constexpr char kMagic[8] = {'T', 'S', 'N', 'I', '0', '0', '0', '6'};
constexpr std::size_t kHeader_Bytes = 8 + 9 * 8 + 12 * 4 + 7 * 8;
constexpr std::size_t kHead_At = kHeader_Bytes + 4;
// What the first read of an index takes: for most disks the header, the
// head, the row offsets and the paths (which a disk with candidates needs);
// and the filter too, when it is wanted.
constexpr std::size_t kFirst_Read = 32768;
constexpr std::size_t kFirst_Read_With_Filter = 49152;
constexpr unsigned kMin_Filter_Log2 = 10, kMax_Filter_Log2 = 17;
// The kinds of id table of the paths part.
constexpr std::uint32_t kIds_Dense = 0, kIds_Pairs = 1;
// A posting list this short is held in its key's entry.
constexpr std::uint32_t kRows_In_Entry = 3;
// A table header (its column layout) up to this long is copied into the
// row offsets part.
constexpr std::uint64_t kMax_Header_Copy = 4096;

using trigram::Checked_Part;
using trigram::Crc;
using trigram::Decode_Ascending;
using trigram::kEntry_Bytes;
using trigram::kKey_Block_Bytes;
using trigram::kKeys_Per_Block;

// The filter bit of a trigram key.
std::uint32_t Filter_Bit(std::uint32_t key, unsigned shift) {
  return (key * 0x9E3779B1u) >> shift;
}

// A u32 at a place the caller has already bounds-checked.
std::uint32_t Get_U32(const char* p) { return Load_Fixed<std::uint32_t>(p); }

}  // namespace

std::string Name_Index_File(const catalogue::TDM& dm, std::int32_t disk_id) {
  return dm.Database_File("ni_" + std::to_string(disk_id) + ".idx");
}

const char* Name_Index_State_Text(Name_Index_State state) {
  switch (state) {
    case Name_Index_State::Current:
      return "current";
    case Name_Index_State::Missing:
      return "missing";
    case Name_Index_State::Stale:
      return "stale";
    case Name_Index_State::Damaged:
      return "damaged";
    case Name_Index_State::No_Listing:
      return "no listing";
  }
  return "unknown";
}

Listing_Stamp Current_Listing_Stamp(catalogue::TDM& dm, std::int32_t disk_id) {
  platform::File_System& fs = dm.file_system();
  Listing_Stamp s;
  const auto files = fs.Stamp_File(dm.Listing_File("files_", disk_id));
  const auto folders = fs.Stamp_File(dm.Listing_File("folders_", disk_id));
  const auto tags = fs.Stamp_File(dm.Listing_File("tags_", disk_id));
  s.files_size = files.size, s.files_time = files.time_ns, s.files_id = files.identity;
  s.folders_size = folders.size, s.folders_time = folders.time_ns, s.folders_id = folders.identity;
  s.tags_size = tags.size, s.tags_time = tags.time_ns, s.tags_id = tags.identity;
  return s;
}

// ---- Writing ----

namespace {

// Trigram keys to dense ids, by open addressing (key and id share a slot, so
// a lookup touches one cache line): the build's one lookup per trigram, with
// no allocation once the table has grown to the disk's keys.
class Key_Ids {
 public:
  Key_Ids() { Resize(1u << 12); }
  // The id of `key`; a new key gets the next id.
  inline std::uint32_t Id(std::uint32_t key) {
    const std::uint64_t want = static_cast<std::uint64_t>(key + 1) << 32;
    std::uint32_t at = Slot(key);
    for (;;) {
      const std::uint64_t slot = slots_[at];
      if ((slot & ~std::uint64_t{0xFFFFFFFF}) == want) return static_cast<std::uint32_t>(slot);
      if (slot == 0) break;
      at = (at + 1) & mask_;
    }
    const auto id = static_cast<std::uint32_t>(keys.size());
    keys.push_back(key);
    slots_[at] = want | id;
    if (keys.size() * 2 > mask_) Resize((mask_ + 1) * 2);
    return id;
  }
  std::vector<std::uint32_t> keys;  // by id

 private:
  std::uint32_t Slot(std::uint32_t key) const { return (key * 0x9E3779B1u) >> shift_ & mask_; }
  void Resize(std::uint32_t slots) {
    mask_ = slots - 1;
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(slots));
    slots_.assign(slots, 0);
    for (std::uint32_t id = 0; id < keys.size(); ++id) {
      std::uint32_t at = Slot(keys[id]);
      while (slots_[at] != 0) at = (at + 1) & mask_;
      slots_[at] = (static_cast<std::uint64_t>(keys[id] + 1) << 32) | id;
    }
  }
  std::vector<std::uint64_t> slots_;  // (key + 1) << 32 | id; 0: free
  std::uint32_t mask_ = 0;
  unsigned shift_ = 0;
};

}  // namespace

namespace {

// What the index keeps of a disk's folders for the results' paths, built
// from the folders table as the listing reads it.
struct Paths_Part {
  std::string bytes;  // the part, its CRC-32 at the end
  std::uint32_t id_kind = kIds_Dense;
  std::uint32_t id_entries = 0;
};

// The folders' paths part: where each folder id's first row is, each row's
// parent row and each row's name. `id(r)`, `parent_id(r)` and `name(r)` of
// the `count` rows.
template <class Id, class Parent_Id, class Name>
Paths_Part Encode_Paths(std::uint32_t count, Id&& id, Parent_Id&& parent_id, Name&& name) {
  Paths_Part part;
  // The first row of each id (a path walk takes the first folder of an id,
  // as a search from the start of the table would): by a slot per id when
  // the ids are dense, as the ones this program gives are; else by pairs.
  std::int64_t min_id = 0, max_id = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    min_id = std::min<std::int64_t>(min_id, id(r));
    max_id = std::max<std::int64_t>(max_id, id(r));
  }
  const bool dense = min_id >= 0 && max_id <= 2 * std::int64_t{count} + 1024;
  std::vector<std::uint32_t> slot;  // dense: row + 1 by id
  std::vector<std::pair<std::int32_t, std::uint32_t>> pairs;
  if (dense) {
    slot.assign(count == 0 ? 0 : static_cast<std::size_t>(max_id) + 1, 0);
    for (std::uint32_t r = 0; r < count; ++r) {
      std::uint32_t& at = slot[static_cast<std::size_t>(id(r))];
      if (at == 0 && id(r) != 0) at = r + 1;
    }
  } else {
    pairs.reserve(count);
    for (std::uint32_t r = 0; r < count; ++r)
      if (id(r) != 0) pairs.emplace_back(id(r), r);
    // By id, the first row of each id kept.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                pairs.end());
  }
  auto first_row = [&](std::int32_t folder_id) -> std::uint32_t {  // row + 1; 0: none
    if (folder_id == 0) return 0;
    if (dense) {
      return folder_id > 0 && static_cast<std::size_t>(folder_id) < slot.size()
                 ? slot[static_cast<std::size_t>(folder_id)]
                 : 0;
    }
    const auto it = std::lower_bound(pairs.begin(), pairs.end(), folder_id,
                                     [](const auto& p, std::int32_t v) { return p.first < v; });
    return it != pairs.end() && it->first == folder_id ? it->second + 1 : 0;
  };
  std::string& out = part.bytes;
  std::size_t name_bytes = 0;
  for (std::uint32_t r = 0; r < count; ++r) name_bytes += name(r).size();
  out.reserve((dense ? 4 * slot.size() : 8 * pairs.size()) + 8ull * count + name_bytes + 4);
  if (dense) {
    part.id_kind = kIds_Dense;
    part.id_entries = static_cast<std::uint32_t>(slot.size());
    for (const std::uint32_t v : slot) Put_U32(out, v);
  } else {
    part.id_kind = kIds_Pairs;
    part.id_entries = static_cast<std::uint32_t>(pairs.size());
    for (const auto& [folder_id, r] : pairs) {
      Put_U32(out, static_cast<std::uint32_t>(folder_id));
      Put_U32(out, r);
    }
  }
  std::uint32_t name_end = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    name_end += static_cast<std::uint32_t>(name(r).size());
    Put_U32(out, first_row(parent_id(r)));
    Put_U32(out, name_end);
  }
  for (std::uint32_t r = 0; r < count; ++r) out += name(r);
  Put_U32(out, Crc(out));
  return part;
}

// The index of a files table and a folders table (its bytes, and its rows
// as the listing reads them).
std::optional<std::string> Encode(std::string_view files_table, std::string_view folders_table,
                                  const catalogue::MemTable& folders, const Listing_Stamp& stamp) {
  std::optional<Files_Table_Scanner> scanner;
  std::optional<Folders_Table_Scanner> folder_scanner;
  try {
    scanner.emplace(files_table);
    folder_scanner.emplace(folders_table);
  } catch (const Error&) {
    return std::nullopt;
  }
  const int fo_id = folders.Field_Index("ID"), fo_parent = folders.Field_Index("Parent_ID"),
            fo_name = folders.Field_Index("Folder_Name"), fo_date = folders.Field_Index("Folder_Date"),
            fo_size = folders.Field_Index("Size"), fo_subs = folders.Field_Index("Sub_Folders"),
            fo_files = folders.Field_Index("Sub_Files");
  if (fo_id < 0 || fo_parent < 0 || fo_name < 0 || fo_date < 0 || fo_size < 0 || fo_subs < 0 ||
      fo_files < 0 || folders.Row_Count() > 0xFFFFFFF0u) {
    return std::nullopt;
  }
  const auto folder_count = static_cast<std::uint32_t>(folders.Row_Count());
  constexpr std::uint32_t kBlock = 1u << Name_Index::kBlock_Shift;
  // Where each block of folder rows starts in the folders table. A search
  // reads the folders it finds straight from the table's bytes, so the rows
  // the table reader reads must be the ones the search's reader reads, row
  // for row and value for value, or the table is not indexed.
  std::vector<std::uint64_t> folder_blocks;
  bool same_rows = true;
  std::uint32_t walked = 0;
  const bool folders_whole = folder_scanner->Walk_Rows(
      [&](std::uint32_t r, std::size_t offset, const Folder_Row& f) {
        if ((r & (kBlock - 1)) == 0) folder_blocks.push_back(offset);
        walked = r + 1;
        if (!same_rows || r >= folder_count) {
          same_rows = false;
          return;
        }
        same_rows = f.id == folders.Int(fo_id, r) && f.parent_id == folders.Int(fo_parent, r) &&
                    f.name == folders.Text(fo_name, r) && f.date == folders.Int(fo_date, r) &&
                    f.size == folders.Int(fo_size, r) &&
                    f.sub_folders == folders.Int(fo_subs, r) &&
                    f.sub_files == folders.Int(fo_files, r);
      });
  if (!folders_whole || !same_rows || walked != folder_count) return std::nullopt;

  std::vector<std::uint64_t> blocks;
  std::vector<std::uint32_t> always;
  // One pass over the names: every (trigram, row) pair once, kept as the
  // trigram's id in row order (`row_ends` tells where each row's pairs end),
  // while each trigram's row count and the bytes of its posting list add up.
  struct Key_State {
    std::uint32_t last = 0;    // the last row + 1 that held it
    std::uint32_t count = 0;   // rows holding it
    std::uint32_t bytes = 0;   // of its delta-coded list
    std::uint32_t cursor = 0;  // where its next row is written (a list in its entry: how many)
    std::uint32_t in_entry[kRows_In_Entry] = {};  // a short list, kept in its key's entry
  };
  Key_Ids ids;
  std::vector<Key_State> states;
  // A name holds fewer trigrams than bytes, and names are well under half of
  // a files table's bytes: reserved so, the array does not move while it
  // grows (its pages are touched only as it fills, on large pages).
  Big_Vector<std::uint32_t> pairs;
  pairs.reserve(files_table.size() / 2 + std::size_t{32} * folder_count);
  std::vector<std::uint32_t> row_ends;
  std::string upper;
  std::vector<std::uint32_t> name_keys;
  std::uint32_t rows = 0;
  // Row `row` (of both tables' numbering) and its name.
  auto add_name = [&](std::uint32_t row, std::string_view name) {
    // The name's trigram keys: ASCII names upper-cased byte by byte on the
    // way, others through the search's case folding.
    name_keys.clear();
    auto keys_of = [&](const unsigned char* text, std::size_t size, bool ascii) {
      if (size < 3) return;
      auto up = [ascii](unsigned char c) {
        return ascii ? static_cast<unsigned char>(Ascii_Upper(static_cast<char>(c))) : c;
      };
      std::uint32_t key = (std::uint32_t{up(text[0])} << 8) | up(text[1]);
      for (std::size_t i = 2; i < size; ++i) {
        key = ((key << 8) | up(text[i])) & 0xFFFFFF;
        name_keys.push_back(key);
      }
    };
    if (Ascii_Only(name)) {
      keys_of(reinterpret_cast<const unsigned char*>(name.data()), name.size(), true);
    } else if (Is_Valid_Utf8(name)) {
      upper.clear();
      Append_Upper_Case(upper, name);
      keys_of(reinterpret_cast<const unsigned char*>(upper.data()), upper.size(), false);
    } else {
      always.push_back(row);
    }
    for (const std::uint32_t key : name_keys) {
      const std::uint32_t id = ids.Id(key);
      if (id == states.size()) states.emplace_back();
      Key_State& s = states[id];
      if (s.last == row + 1) continue;  // the name holds it twice
      s.bytes += Varint_Size(s.last == 0 ? row : row + 1 - s.last);
      s.last = row + 1;
      ++s.count;
      pairs.push_back(id);
    }
    row_ends.push_back(static_cast<std::uint32_t>(pairs.size()));
  };
  const bool whole =
      scanner->Walk_Names([&](std::uint32_t row, std::size_t offset, std::string_view name) {
        if ((row & (kBlock - 1)) == 0) blocks.push_back(offset);
        rows = row + 1;
        add_name(row, name);
      });
  if (!whole) return std::nullopt;
  // The folders, numbered after the files.
  if (std::uint64_t{rows} + folder_count > 0xFFFFFFF0u) return std::nullopt;
  for (std::uint32_t r = 0; r < folder_count; ++r) add_name(rows + r, folders.Text(fo_name, r));

  const Paths_Part paths = Encode_Paths(
      folder_count, [&](std::uint32_t r) { return static_cast<std::int32_t>(folders.Int(fo_id, r)); },
      [&](std::uint32_t r) { return static_cast<std::int32_t>(folders.Int(fo_parent, r)); },
      [&](std::uint32_t r) { return folders.Text(fo_name, r); });

  // Ids in key order; every part's size is known now.
  const std::size_t key_count = ids.keys.size();
  std::vector<std::uint64_t> order(key_count);
  for (std::uint32_t id = 0; id < key_count; ++id)
    order[id] = (static_cast<std::uint64_t>(ids.keys[id]) << 32) | id;
  std::sort(order.begin(), order.end());
  const auto key_block_count =
      static_cast<std::uint32_t>((key_count + kKeys_Per_Block - 1) / kKeys_Per_Block);
  unsigned filter_log2 = kMin_Filter_Log2;
  while (filter_log2 < kMax_Filter_Log2 && (1ull << filter_log2) < 8ull * key_count) ++filter_log2;
  std::string always_part;
  for (std::size_t i = 0; i < always.size(); ++i)
    Put_Varint(always_part, i == 0 ? always[i] : always[i] - always[i - 1]);
  // The tables' headers (their column layout), so that a search reads only
  // rows of them: short ones only.
  auto header_of = [](std::string_view table, const std::vector<std::uint64_t>& starts) {
    return starts.empty() || starts[0] > kMax_Header_Copy ? std::string_view()
                                                          : table.substr(0, starts[0]);
  };
  const std::string_view files_header = header_of(files_table, blocks);
  const std::string_view folders_header = header_of(folders_table, folder_blocks);
  const std::uint64_t offsets_at = kHead_At + always_part.size() + 4ull * key_block_count + 4;
  const std::uint64_t paths_at = offsets_at + 8ull * (blocks.size() + folder_blocks.size()) + 8 +
                                 files_header.size() + folders_header.size() + 4;
  const std::uint64_t filter_at = paths_at + paths.bytes.size();
  const std::uint64_t key_blocks_at = filter_at + (std::uint64_t{1} << filter_log2) / 8 + 4;
  const std::uint64_t postings_at =
      key_blocks_at + kEntry_Bytes * key_count + 4ull * key_block_count;
  std::uint64_t postings_size = 0;
  for (const std::uint64_t o : order) {
    Key_State& s = states[static_cast<std::uint32_t>(o)];
    if (s.count <= kRows_In_Entry) {
      s.cursor = 0;
      continue;
    }
    s.cursor = static_cast<std::uint32_t>(postings_size);
    postings_size += s.bytes;
  }
  const std::uint64_t file_size = postings_at + postings_size;

  std::string out;
  out.reserve(static_cast<std::size_t>(file_size));
  out.append(kMagic, sizeof kMagic);
  for (const std::int64_t v :
       {stamp.files_size, stamp.files_time, stamp.files_id, stamp.folders_size, stamp.folders_time,
        stamp.folders_id, stamp.tags_size, stamp.tags_time, stamp.tags_id}) {
    Put_U64(out, static_cast<std::uint64_t>(v));
  }
  for (const std::uint32_t v :
       {rows, folder_count, std::uint32_t{Name_Index::kBlock_Shift},
        static_cast<std::uint32_t>(blocks.size()),
        static_cast<std::uint32_t>(key_count), static_cast<std::uint32_t>(always.size()),
        static_cast<std::uint32_t>(always_part.size()), static_cast<std::uint32_t>(filter_log2),
        key_block_count, static_cast<std::uint32_t>(folder_blocks.size()), paths.id_kind,
        paths.id_entries}) {
    Put_U32(out, v);
  }
  for (const std::uint64_t v : {std::uint64_t{kHead_At}, offsets_at, paths_at, filter_at,
                                key_blocks_at, postings_at, file_size}) {
    Put_U64(out, v);
  }
  Put_U32(out, Crc(out));

  // The head: always rows and the first key of every key block, with its
  // check.
  out += always_part;
  for (std::size_t k = 0; k < key_count; k += kKeys_Per_Block)
    Put_U32(out, static_cast<std::uint32_t>(order[k] >> 32));
  Put_U32(out, Crc(std::string_view(out).substr(kHead_At)));
  // The filter, with its check, in its place after the paths.
  std::string filter((std::size_t{1} << filter_log2) / 8, '\0');
  for (const std::uint32_t key : ids.keys) {
    const std::uint32_t bit = Filter_Bit(key, 32 - filter_log2);
    filter[bit / 8] = static_cast<char>(filter[bit / 8] | (1 << (bit % 8)));
  }
  Put_U32(filter, Crc(filter));

  // The postings, written straight into their place: the rows in row order,
  // each appended to its trigram's list (or, for a short list, to its
  // entry).
  out.resize(static_cast<std::size_t>(file_size));
  {
    char* const postings = out.data() + postings_at;
    for (Key_State& s : states) s.last = 0;
    std::size_t p = 0;
    for (std::uint32_t row = 0; row < row_ends.size(); ++row) {
      for (const std::size_t end = row_ends[row]; p < end; ++p) {
        Key_State& s = states[pairs[p]];
        if (s.count <= kRows_In_Entry) {
          s.in_entry[s.cursor++] = row;
          continue;
        }
        std::uint32_t v = s.last == 0 ? row : row + 1 - s.last;
        s.last = row + 1;
        char* w = postings + s.cursor;
        while (v >= 0x80) {
          *w++ = static_cast<char>((v & 0x7F) | 0x80);
          v >>= 7;
        }
        *w++ = static_cast<char>(v);
        s.cursor = static_cast<std::uint32_t>(w - postings);
      }
    }
  }

  // The key blocks (each list's place and check, or the short list itself),
  // then the row offsets and the paths.
  {
    std::string key_blocks;
    key_blocks.reserve(static_cast<std::size_t>(postings_at - key_blocks_at));
    const std::string_view postings = std::string_view(out).substr(postings_at);
    std::size_t block_start = 0;
    for (std::size_t k = 0; k < key_count; ++k) {
      const auto id = static_cast<std::uint32_t>(order[k]);
      const Key_State& s = states[id];
      if (k % kKeys_Per_Block == 0) block_start = key_blocks.size();
      Put_U32(key_blocks, ids.keys[id]);
      Put_U32(key_blocks, s.count);
      if (s.count <= kRows_In_Entry) {
        for (const std::uint32_t r : s.in_entry) Put_U32(key_blocks, r);
      } else {
        const std::uint32_t offset = s.cursor - s.bytes;
        Put_U32(key_blocks, offset);
        Put_U32(key_blocks, s.bytes);
        Put_U32(key_blocks, Crc(postings.substr(offset, s.bytes)));
      }
      if (k % kKeys_Per_Block == kKeys_Per_Block - 1 || k + 1 == key_count)
        Put_U32(key_blocks, Crc(std::string_view(key_blocks).substr(block_start)));
    }
    std::string offsets_part;
    offsets_part.reserve(static_cast<std::size_t>(paths_at - offsets_at));
    for (const std::uint64_t b : blocks) Put_U64(offsets_part, b);
    for (const std::uint64_t b : folder_blocks) Put_U64(offsets_part, b);
    for (const std::string_view header : {files_header, folders_header}) {
      Put_U32(offsets_part, static_cast<std::uint32_t>(header.size()));
      offsets_part += header;
    }
    Put_U32(offsets_part, Crc(offsets_part));
    std::memcpy(out.data() + key_blocks_at, key_blocks.data(), key_blocks.size());
    std::memcpy(out.data() + offsets_at, offsets_part.data(), offsets_part.size());
    std::memcpy(out.data() + paths_at, paths.bytes.data(), paths.bytes.size());
    std::memcpy(out.data() + filter_at, filter.data(), filter.size());
  }
  return out;
}

}  // namespace

std::optional<std::string> Encode_Name_Index(std::string_view files_table,
                                             std::string_view folders_table,
                                             const Listing_Stamp& stamp) {
  // The folders as the listing reads them: the names a search tests are the
  // table's own, row for row.
  catalogue::MemTable folders("Folders_T", catalogue::Folders_T_Columns());
  try {
    folders.Open();
    if (!folders.Load_From_Bytes(folders_table, {}, "folders table").Whole()) return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
  return Encode(files_table, folders_table, folders, stamp);
}

namespace {

// How an index is written from a listing.
struct Write_Rules {
  // Read the folders and tags tables whole first (a listing of unknown
  // health); a listing this program has just written is whole, and its
  // folders table is read for the folder names only.
  bool check_listing = true;
  // On failure, remove the index that is there (false: leave it as it is).
  bool remove_on_failure = true;
  // Raised: ends the build before anything is written.
  const std::atomic<bool>* stop = nullptr;
};

bool Write_Name_Index(catalogue::TDM& dm, std::int32_t disk_id, const Write_Rules& rules,
                      std::string* error) {
  auto fail = [&](std::string why) {
    if (rules.remove_on_failure) Delete_Name_Index(dm, disk_id);
    if (error) *error = std::move(why);
    return false;
  };
  auto stopped = [&] { return rules.stop != nullptr && rules.stop->load(); };
  platform::File_System& fs = dm.file_system();
  const Listing_Stamp before = Current_Listing_Stamp(dm, disk_id);
  if (before.files_size < 0 || before.folders_size < 0) return fail("the disk has no listing");
  if (before.files_time < 0 || before.folders_time < 0 ||
      (before.tags_size >= 0 && before.tags_time < 0)) {
    return fail("the file system keeps no change times");
  }
  platform::File_Bytes bytes;
  const std::string files = dm.Listing_File("files_", disk_id);
  std::optional<std::string> encoded;
  platform::File_Bytes folder_bytes;
  if (!fs.Map_File(dm.Listing_File("folders_", disk_id), folder_bytes).Ok())
    return fail("the folders table cannot be read");
  if (rules.check_listing) {
    // The folders and tags tables must read whole too: a search with the
    // index reports damage only as a scan of the files table would find it.
    // They are read into tables of this build's own, not through a listing
    // cache, so the catalogue object is left as it is.
    catalogue::TDm_Disk listing(disk_id);
    try {
      listing.Folders_T.Open();
      const catalogue::Load_Report report = listing.Folders_T.Load_From_Bytes(
          folder_bytes.View(), {}, platform::Name_Of(dm.Listing_File("folders_", disk_id)));
      if (!report.Whole()) return fail("the folders table is damaged: " + report.Describe());
      if (before.tags_size >= 0) {
        listing.Tags_T.Open();
        catalogue::Load_Report tags_report;
        if (listing.Tags_T.Load_Table_File(dm.Listing_File("tags_", disk_id), fs, {},
                                           &tags_report).Ok() &&
            !tags_report.Whole())
          return fail("the tags table is damaged: " + tags_report.Describe());
      }
    } catch (const Error& e) {
      return fail(std::string("the listing cannot be read: ") + e.what());
    }
    if (stopped()) return fail("stopped");
    if (!fs.Map_File(files, bytes).Ok())
      return fail("the files table cannot be read");
    encoded = Encode(bytes.View(), folder_bytes.View(), listing.Folders_T, before);
  } else {
    if (!fs.Map_File(files, bytes).Ok())
      return fail("the files table cannot be read");
    encoded = Encode_Name_Index(bytes.View(), folder_bytes.View(), before);
  }
  if (!encoded) return fail("the files or folders table is damaged");
  // A listing rewritten meanwhile: this index would describe neither.
  if (Current_Listing_Stamp(dm, disk_id) != before ||
      static_cast<std::int64_t>(bytes.View().size()) != before.files_size ||
      static_cast<std::int64_t>(folder_bytes.View().size()) != before.folders_size) {
    return fail("the listing changed while it was indexed");
  }
  if (stopped()) return fail("stopped");
  try {
    fs.Write_File_Atomic(Name_Index_File(dm, disk_id), *encoded);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return true;
}

// Puts `stamp` into the header of encoded index bytes.
void Set_Header_Stamp(std::string& index, const Listing_Stamp& stamp) {
  std::string fields;
  for (const std::int64_t v :
       {stamp.files_size, stamp.files_time, stamp.files_id, stamp.folders_size, stamp.folders_time,
        stamp.folders_id, stamp.tags_size, stamp.tags_time, stamp.tags_id}) {
    Put_U64(fields, static_cast<std::uint64_t>(v));
  }
  index.replace(8, fields.size(), fields);
  std::string crc;
  Put_U32(crc, Crc(std::string_view(index).substr(0, kHeader_Bytes)));
  index.replace(kHeader_Bytes, 4, crc);
}

}  // namespace

struct Name_Index_Writer::Work {
  // The tables being encoded, and what holds their bytes.
  std::string_view files_view, folders_view;
  platform::File_Bytes bytes, folders;
  std::shared_ptr<const std::string> files_text, folders_text;
  // The staged files as they stood once they were known to hold the bytes
  // being encoded; unset: not known, and Finish builds from the listing.
  std::optional<platform::File_System::File_Stamp> staged, staged_folders;
  std::optional<std::string> encoded;
  std::thread worker;

  // Starts encoding on a worker thread; false when no thread can start.
  bool Start() {
    try {
      worker = std::thread([this] {
        try {
          encoded = Encode_Name_Index(files_view, folders_view, {});
        } catch (const std::exception&) {
          encoded.reset();
        }
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
};

namespace {

// The staged files table and folders table of a disk in the current change.
std::pair<std::string, std::string> Staged_Files(const catalogue::TDM& dm, std::int32_t disk_id) {
  return {dm.Listing_File("files_", disk_id) + catalogue::journal::kStaged_Suffix,
          dm.Listing_File("folders_", disk_id) + catalogue::journal::kStaged_Suffix};
}

bool Usable(const platform::File_System::File_Stamp& stamp) {
  return stamp.size >= 0 && stamp.time_ns >= 0;
}

}  // namespace

Name_Index_Writer::Name_Index_Writer(catalogue::TDM& dm, std::int32_t disk_id)
    : dm_(dm), disk_id_(disk_id) {
  if (!dm.In_Change()) return;
  platform::File_System& fs = dm.file_system();
  const auto [staged, staged_folders] = Staged_Files(dm, disk_id);
  auto work = std::make_unique<Work>();
  work->staged = fs.Stamp_File(staged);
  work->staged_folders = fs.Stamp_File(staged_folders);
  if (!Usable(*work->staged) || !Usable(*work->staged_folders)) return;
  if (!fs.Map_File(staged, work->bytes).Ok() ||
      static_cast<std::int64_t>(work->bytes.View().size()) != work->staged->size ||
      !fs.Map_File(staged_folders, work->folders).Ok() ||
      static_cast<std::int64_t>(work->folders.View().size()) != work->staged_folders->size) {
    return;
  }
  work->files_view = work->bytes.View();
  work->folders_view = work->folders.View();
  if (!work->Start()) return;  // no thread: Finish builds it the usual way
  work_ = std::move(work);
}

Name_Index_Writer::Name_Index_Writer(catalogue::TDM& dm, std::int32_t disk_id,
                                     std::shared_ptr<const std::string> files,
                                     std::shared_ptr<const std::string> folders)
    : dm_(dm), disk_id_(disk_id) {
  if (!files || !folders) return;
  auto work = std::make_unique<Work>();
  work->files_text = std::move(files);
  work->folders_text = std::move(folders);
  work->files_view = *work->files_text;
  work->folders_view = *work->folders_text;
  if (!work->Start()) return;
  work_ = std::move(work);
}

void Name_Index_Writer::Staged() {
  if (!work_ || !work_->files_text || !dm_.In_Change()) return;
  platform::File_System& fs = dm_.file_system();
  const auto [staged, staged_folders] = Staged_Files(dm_, disk_id_);
  const platform::File_System::File_Stamp files = fs.Stamp_File(staged);
  const platform::File_System::File_Stamp folders = fs.Stamp_File(staged_folders);
  if (!Usable(files) || !Usable(folders) ||
      files.size != static_cast<std::int64_t>(work_->files_view.size()) ||
      folders.size != static_cast<std::int64_t>(work_->folders_view.size())) {
    return;
  }
  work_->staged = files;
  work_->staged_folders = folders;
}

Name_Index_Writer::~Name_Index_Writer() {
  if (work_ && work_->worker.joinable()) work_->worker.join();
}

bool Name_Index_Writer::Finish(std::string* error) {
  if (!work_) return Build_Name_Index_After_Write(dm_, disk_id_, error);
  work_->worker.join();
  const Listing_Stamp now = Current_Listing_Stamp(dm_, disk_id_);
  std::optional<std::string> encoded = std::move(work_->encoded);
  const auto& staged = work_->staged;
  const auto& staged_folders = work_->staged_folders;
  const bool same = staged && staged_folders && now.files_size == staged->size &&
                    now.files_time == staged->time_ns && now.files_id == staged->identity &&
                    now.folders_size == staged_folders->size &&
                    now.folders_time == staged_folders->time_ns &&
                    now.folders_id == staged_folders->identity;
  work_.reset();
  if (!encoded || !same || now.folders_size < 0 || now.folders_time < 0 ||
      (now.tags_size >= 0 && now.tags_time < 0)) {
    return Build_Name_Index_After_Write(dm_, disk_id_, error);
  }
  Set_Header_Stamp(*encoded, now);
  try {
    dm_.file_system().Write_File_Atomic(Name_Index_File(dm_, disk_id_), *encoded);
  } catch (const Error& e) {
    Delete_Name_Index(dm_, disk_id_);
    if (error) *error = e.what();
    return false;
  }
  return true;
}

bool Build_Name_Index(catalogue::TDM& dm, std::int32_t disk_id, std::string* error) {
  return Write_Name_Index(dm, disk_id, {}, error);
}

bool Build_Name_Index_After_Write(catalogue::TDM& dm, std::int32_t disk_id, std::string* error) {
  return Write_Name_Index(dm, disk_id, {.check_listing = false}, error);
}

bool Rebuild_Name_Index(catalogue::TDM& dm, std::int32_t disk_id, const std::atomic<bool>* stop,
                        std::string* error) {
  return Write_Name_Index(dm, disk_id, {.remove_on_failure = false, .stop = stop}, error);
}

void Keep_Name_Indexes_Current(catalogue::TDM& dm) {
  dm.Listings_Committed = [&dm](const std::vector<std::int32_t>& disk_ids) {
    for (const std::int32_t id : disk_ids) {
      // Current: the change left the listing files as they were; missing or
      // no listing: nothing to keep (a new disk's add builds its own).
      Name_Index_State state = Name_Index_State::Missing;
      try {
        Name_Index::Load(dm, id, &state);
        if (state == Name_Index_State::Stale || state == Name_Index_State::Damaged)
          Build_Name_Index_After_Write(dm, id);
      } catch (const std::exception&) {
        // The index only speeds searches up; the change stands either way.
      }
    }
  };
}

bool Delete_Name_Index(catalogue::TDM& dm, std::int32_t disk_id) {
  return dm.file_system().Delete_File(Name_Index_File(dm, disk_id)).Ok();
}

// ---- Reading ----

namespace {

// A part followed by its CRC-32: the part, or nothing when the check fails.

}  // namespace

std::optional<Name_Index> Name_Index::Load(catalogue::TDM& dm, std::int32_t disk_id,
                                           Name_Index_State* state, bool with_filter) {
  auto say = [&](Name_Index_State s) {
    if (state) *state = s;
    return std::nullopt;
  };
  const Listing_Stamp now = Current_Listing_Stamp(dm, disk_id);
  if (now.files_size < 0 || now.folders_size < 0) return say(Name_Index_State::No_Listing);
  Name_Index x;
  // The file stays open for the lookups; the header and, for most disks,
  // the whole head come in one read.
  Status io;
  x.file_ = dm.file_system().Open_Ranges(Name_Index_File(dm, disk_id), io);
  if (io.kind() == Status::Kind::Not_Found) return say(Name_Index_State::Missing);
  std::vector<std::string> parts;
  if (io.Ok())
    io = x.file_->Read({{0, with_filter ? kFirst_Read_With_Filter : kFirst_Read}}, parts);
  if (!io.Ok() || parts.size() != 1) return say(Name_Index_State::Damaged);
  auto first = std::make_shared<std::string>(std::move(parts[0]));
  x.first_ = first;
  const std::string& head = *first;
  // Another version of the index (an older program's): rebuilt like a
  // stale one.
  if (head.size() >= 8 && std::memcmp(head.data(), kMagic, 4) == 0 &&
      std::memcmp(head.data(), kMagic, 8) != 0) {
    return say(Name_Index_State::Stale);
  }
  if (head.size() < kHead_At || std::memcmp(head.data(), kMagic, 8) != 0 ||
      !Checked_Part(std::string_view(head).substr(0, kHead_At))) {
    return say(Name_Index_State::Damaged);
  }
  Byte_Reader r(head);
  r.Seek(8);
  Listing_Stamp& s = x.stamp_;
  std::uint32_t shift = 0, always_count = 0, always_bytes = 0, filter_log2 = 0;
  std::uint64_t head_at = 0;
  if (!r.Get_I64(s.files_size) || !r.Get_I64(s.files_time) || !r.Get_I64(s.files_id) ||
      !r.Get_I64(s.folders_size) || !r.Get_I64(s.folders_time) || !r.Get_I64(s.folders_id) ||
      !r.Get_I64(s.tags_size) || !r.Get_I64(s.tags_time) || !r.Get_I64(s.tags_id) ||
      !r.Get_U32(x.row_count_) || !r.Get_U32(x.folder_count_) || !r.Get_U32(shift) ||
      !r.Get_U32(x.block_count_) || !r.Get_U32(x.key_count_) || !r.Get_U32(always_count) ||
      !r.Get_U32(always_bytes) || !r.Get_U32(filter_log2) || !r.Get_U32(x.key_block_count_) ||
      !r.Get_U32(x.folder_block_count_) || !r.Get_U32(x.id_kind_) || !r.Get_U32(x.id_entries_) ||
      !r.Get_U64(head_at) || !r.Get_U64(x.offsets_at_) || !r.Get_U64(x.paths_at_) ||
      !r.Get_U64(x.filter_at_) || !r.Get_U64(x.key_blocks_at_) || !r.Get_U64(x.postings_at_) ||
      !r.Get_U64(x.file_size_)) {
    return say(Name_Index_State::Damaged);
  }
  auto blocks_of = [](std::uint64_t rows) {
    return (rows + (1u << kBlock_Shift) - 1) >> kBlock_Shift;
  };
  const std::uint64_t filter_bytes =
      filter_log2 >= kMin_Filter_Log2 && filter_log2 <= kMax_Filter_Log2 ? (1u << filter_log2) / 8
                                                                          : 0;
  const std::uint64_t all_rows = std::uint64_t{x.row_count_} + x.folder_count_;
  const std::uint64_t id_bytes = (x.id_kind_ == kIds_Dense ? 4ull : 8ull) * x.id_entries_;
  const std::uint64_t offsets_least =
      x.offsets_at_ + 8ull * (x.block_count_ + x.folder_block_count_) + 12;
  if (shift != kBlock_Shift || x.block_count_ != blocks_of(x.row_count_) ||
      x.folder_block_count_ != blocks_of(x.folder_count_) || x.key_count_ > 0x1000000 ||
      all_rows > 0xFFFFFFF0u || always_count > all_rows || always_bytes > 5ull * always_count ||
      filter_bytes == 0 ||
      x.key_block_count_ != (x.key_count_ + kKeys_Per_Block - 1) / kKeys_Per_Block ||
      head_at != kHead_At ||
      x.offsets_at_ != head_at + always_bytes + 4ull * x.key_block_count_ + 4 ||
      x.paths_at_ < offsets_least || x.paths_at_ > offsets_least + 2 * kMax_Header_Copy ||
      (x.id_kind_ != kIds_Dense && x.id_kind_ != kIds_Pairs) ||
      x.id_entries_ > 2ull * x.folder_count_ + 1025 ||
      x.filter_at_ < x.paths_at_ + id_bytes + 8ull * x.folder_count_ + 4 ||
      x.key_blocks_at_ != x.filter_at_ + filter_bytes + 4 ||
      x.postings_at_ != x.key_blocks_at_ + kEntry_Bytes * x.key_count_ + 4ull * x.key_block_count_ ||
      x.file_size_ < x.postings_at_) {
    return say(Name_Index_State::Damaged);
  }
  if (now.files_time < 0 || now.folders_time < 0 || !(s == now))
    return say(Name_Index_State::Stale);

  // The head beyond the first read: the rest of it.
  const std::size_t head_end = static_cast<std::size_t>(x.offsets_at_);
  if (first->size() < head_end) {
    const auto have = first->size();
    if (have < kFirst_Read) return say(Name_Index_State::Damaged);
    if (!x.file_->Read({{have, head_end - have}}, parts).Ok() ||
        parts.size() != 1 || parts[0].size() != head_end - have) {
      return say(Name_Index_State::Damaged);
    }
    *first += parts[0];
  }
  const auto part =
      Checked_Part(std::string_view(*first).substr(kHead_At, head_end - kHead_At));
  if (!part) return say(Name_Index_State::Damaged);
  if (part->size() < always_bytes ||
      !Decode_Ascending(part->substr(0, always_bytes), always_count, x.Rows_Limit(), x.always_))
    return say(Name_Index_State::Damaged);
  x.filter_shift_ = 32 - filter_log2;
  const std::size_t directory_at = kHead_At + always_bytes;
  x.block_first_keys_.resize(x.key_block_count_);
  for (std::uint32_t i = 0; i < x.key_block_count_; ++i) {
    const std::uint32_t key = Get_U32(first->data() + directory_at + 4 * std::size_t{i});
    if (key > 0xFFFFFF || (i > 0 && key <= x.block_first_keys_[i - 1]))
      return say(Name_Index_State::Damaged);
    x.block_first_keys_[i] = key;
  }
  // The filter, from the first read or read now.
  if (with_filter) {
    const auto at = static_cast<std::size_t>(x.filter_at_);
    const auto size = static_cast<std::size_t>(x.key_blocks_at_ - x.filter_at_);
    std::string_view filter;
    if (first->size() >= at + size) {
      filter = std::string_view(*first).substr(at, size);
    } else {
      if (!x.file_->Read({{x.filter_at_, size}}, parts).Ok() ||
          parts.size() != 1 || parts[0].size() != size) {
        return say(Name_Index_State::Damaged);
      }
      x.filter_bytes_ = std::move(parts[0]);
      filter = x.filter_bytes_;
    }
    if (!Checked_Part(filter)) return say(Name_Index_State::Damaged);
  }
  x.has_filter_ = with_filter;
  if (state) *state = Name_Index_State::Current;
  return x;
}

// ---- Folder paths ----

std::optional<Folder_Paths> Folder_Paths::Parse(std::shared_ptr<const std::string> buffer,
                                                std::size_t at, std::size_t size,
                                                std::uint32_t folder_count, std::uint32_t id_kind,
                                                std::uint32_t id_entries) {
  Folder_Paths p;
  p.count_ = folder_count;
  p.dense_ = id_kind == kIds_Dense;
  p.id_entries_ = id_entries;
  if (!buffer || at > buffer->size() || buffer->size() - at < size) return std::nullopt;
  p.rows_at_ = (p.dense_ ? 4 : 8) * std::size_t{id_entries};
  p.names_at_ = p.rows_at_ + 8 * std::size_t{folder_count};
  if (size < p.names_at_) return std::nullopt;
  const char* const b = buffer->data() + at;
  // Every row number within the folders, the pairs ascending, the names'
  // ends rising to the end of the part: every lookup stays inside it.
  if (p.dense_) {
    std::uint32_t highest = 0;
    for (std::uint32_t i = 0; i < id_entries; ++i)
      highest = std::max(highest, Get_U32(b + 4 * std::size_t{i}));
    if (highest > folder_count) return std::nullopt;
  } else {
    for (std::uint32_t i = 0; i < id_entries; ++i) {
      const auto id = static_cast<std::int32_t>(Get_U32(b + 8 * std::size_t{i}));
      if (id == 0 || Get_U32(b + 8 * std::size_t{i} + 4) >= folder_count ||
          (i > 0 && id <= static_cast<std::int32_t>(Get_U32(b + 8 * std::size_t{i - 1}))))
        return std::nullopt;
    }
  }
  std::uint32_t last_end = 0, highest_parent = 0;
  bool rising = true;
  for (std::uint32_t r = 0; r < folder_count; ++r) {
    const char* rec = b + p.rows_at_ + 8 * std::size_t{r};
    const std::uint32_t end = Get_U32(rec + 4);
    highest_parent = std::max(highest_parent, Get_U32(rec));
    rising = rising && end >= last_end;
    last_end = end;
  }
  if (!rising || highest_parent > folder_count || p.names_at_ + last_end != size)
    return std::nullopt;
  p.buffer_ = std::move(buffer);
  p.at_ = at;
  return p;
}

std::uint32_t Folder_Paths::First_Row(std::int32_t folder_id) const {
  if (folder_id == 0) return 0;
  const char* const b = buffer_->data() + at_;
  if (dense_) {
    return folder_id > 0 && static_cast<std::uint32_t>(folder_id) < id_entries_
               ? Get_U32(b + 4 * static_cast<std::size_t>(folder_id))
               : 0;
  }
  std::uint32_t lo = 0, hi = id_entries_;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const auto id = static_cast<std::int32_t>(Get_U32(b + 8 * std::size_t{mid}));
    if (id < folder_id) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == id_entries_ || static_cast<std::int32_t>(Get_U32(b + 8 * std::size_t{lo})) != folder_id)
    return 0;
  return Get_U32(b + 8 * std::size_t{lo} + 4) + 1;
}

std::uint32_t Folder_Paths::Parent(std::uint32_t row) const {
  return Get_U32(buffer_->data() + at_ + rows_at_ + 8 * std::size_t{row});
}

std::string_view Folder_Paths::Name(std::uint32_t row) const {
  const char* const b = buffer_->data() + at_;
  const char* rec = b + rows_at_ + 8 * std::size_t{row};
  const std::uint32_t end = Get_U32(rec + 4);
  const std::uint32_t begin = row == 0 ? 0 : Get_U32(rec - 4);
  return std::string_view(b + names_at_ + begin, end - begin);
}

void Folder_Paths::Append_Path(std::int32_t folder_id, std::string& out) const {
  // The folder and its parents, as the listing's walk meets them: at most
  // one more than there are folders (a damaged listing's parents may go
  // round in a circle; the walk then stops there too).
  std::uint32_t chain_small[64];
  std::vector<std::uint32_t> chain_large;
  std::uint32_t* chain = chain_small;
  std::size_t length = 0, room = 64;
  for (std::uint32_t row = First_Row(folder_id); row != 0 && length <= count_;
       row = Parent(row - 1)) {
    if (length == room) {
      if (chain_large.empty()) chain_large.assign(chain_small, chain_small + length);
      chain_large.resize(room * 2);
      room *= 2;
      chain = chain_large.data();
    }
    chain[length++] = row - 1;
  }
  for (std::size_t i = length; i-- > 0;) {
    out += '/';
    out += Name(chain[i]);
  }
}

bool Name_Index::May_Hold(std::uint32_t key) const {
  if (!has_filter_) return true;
  const std::uint32_t bit = Filter_Bit(key, filter_shift_);
  const char* const filter =
      filter_bytes_.empty() ? first_->data() + filter_at_ : filter_bytes_.data();
  return (static_cast<unsigned char>(filter[bit / 8]) >> (bit % 8)) & 1;
}

std::uint32_t Name_Index::Block_First_Key(std::size_t block) const {
  return block_first_keys_[block];
}

namespace {

// `count` ascending offsets of row blocks, u64 each, from `r`.
bool Read_Offsets(Byte_Reader& r, std::uint32_t count, std::vector<std::uint64_t>& out) {
  out.resize(count);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!r.Get_U64(out[i]) || (i > 0 && out[i] <= out[i - 1])) {
      out.clear();
      return false;
    }
  }
  return true;
}

}  // namespace

bool Name_Index::Read_Row_Parts(Row_Parts& out) const {
  out = Row_Parts{};
  if (!file_) return false;
  // The two parts lie one after the other, most often within the first
  // read (whose bytes the paths then share); else one more read.
  std::shared_ptr<const std::string> buffer;
  std::size_t at = 0;
  const auto size = static_cast<std::size_t>(filter_at_ - offsets_at_);
  if (first_->size() >= filter_at_) {
    buffer = first_;
    at = static_cast<std::size_t>(offsets_at_);
  } else {
    std::vector<std::string> parts;
    if (!file_->Read({{offsets_at_, size}}, parts).Ok() ||
        parts.size() != 1 || parts[0].size() != size) {
      return false;
    }
    buffer = std::make_shared<const std::string>(std::move(parts[0]));
  }
  const std::string_view bytes = std::string_view(*buffer).substr(at, size);
  const auto offsets_size = static_cast<std::size_t>(paths_at_ - offsets_at_);
  const auto offsets = Checked_Part(bytes.substr(0, offsets_size));
  const auto paths = Checked_Part(bytes.substr(offsets_size));
  if (!offsets || !paths) return false;
  Byte_Reader r(*offsets);
  if (!Read_Offsets(r, block_count_, out.file_blocks) ||
      !Read_Offsets(r, folder_block_count_, out.folder_blocks)) {
    return false;
  }
  for (std::string* header : {&out.file_header, &out.folder_header}) {
    std::uint32_t length = 0;
    std::string_view copy;
    if (!r.Get_U32(length) || length > kMax_Header_Copy || !r.Get_Bytes(length, copy))
      return false;
    header->assign(copy);
  }
  if (!r.At_End()) return false;
  auto parsed = Folder_Paths::Parse(std::move(buffer), at + offsets_size, paths->size(),
                                    folder_count_, id_kind_, id_entries_);
  if (!parsed) return false;
  out.paths = std::make_shared<const Folder_Paths>(std::move(*parsed));
  return true;
}

bool Name_Index::Read_Keys(std::vector<std::uint32_t>& out) const {
  out.clear();
  if (!file_) return false;
  if (key_count_ == 0) return true;
  std::vector<std::string> parts;
  const auto size = static_cast<std::size_t>(postings_at_ - key_blocks_at_);
  if (!file_->Read({{key_blocks_at_, size}}, parts).Ok() ||
      parts.size() != 1 || parts[0].size() != size) {
    return false;
  }
  const std::string_view all(parts[0]);
  out.reserve(key_count_);
  for (std::uint32_t b = 0; b < key_block_count_; ++b) {
    const std::uint32_t n = std::min(kKeys_Per_Block, key_count_ - b * kKeys_Per_Block);
    const auto block = Checked_Part(all.substr(std::size_t{b} * kKey_Block_Bytes, n * kEntry_Bytes + 4));
    if (!block || block->size() != n * kEntry_Bytes) {
      out.clear();
      return false;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t key = Get_U32(block->data() + i * kEntry_Bytes);
      if (key > 0xFFFFFF || (!out.empty() && key <= out.back()) ||
          (i == 0 && key != Block_First_Key(b))) {
        out.clear();
        return false;
      }
      out.push_back(key);
    }
  }
  return true;
}

Name_Index_State Check_Name_Index(catalogue::TDM& dm, std::int32_t disk_id) {
  Name_Index_State state = Name_Index_State::Missing;
  const auto index = Name_Index::Load(dm, disk_id, &state);
  if (index && !index->Verify_All()) return Name_Index_State::Damaged;
  return state;
}

bool Name_Index::Verify_All() const {
  if (!file_) return false;
  Row_Parts row_parts;
  if (!Read_Row_Parts(row_parts)) return false;
  // A file of another length than its header says is damaged.
  if (file_->Size() != static_cast<std::int64_t>(file_size_)) return false;
  std::vector<std::string> whole;
  if (!file_->Read({{0, static_cast<std::size_t>(file_size_)}}, whole).Ok() ||
      whole.size() != 1 || whole[0].size() != file_size_)
    return false;
  const std::string& bytes = whole[0];
  const std::string_view all(bytes);
  // What was loaded is the file's own, the filter with it.
  if (!has_filter_ || all.substr(0, first_->size()) != *first_ ||
      (!filter_bytes_.empty() &&
       all.substr(static_cast<std::size_t>(filter_at_), filter_bytes_.size()) != filter_bytes_)) {
    return false;
  }
  std::uint64_t expected_offset = 0;
  std::uint32_t last_key = 0;
  std::vector<std::uint32_t> rows;
  for (std::uint32_t b = 0; b < key_block_count_; ++b) {
    const std::uint32_t n = std::min(kKeys_Per_Block, key_count_ - b * kKeys_Per_Block);
    const auto block = Checked_Part(all.substr(
        static_cast<std::size_t>(key_blocks_at_) + b * kKey_Block_Bytes, n * kEntry_Bytes + 4));
    if (!block || block->size() != n * kEntry_Bytes) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const char* e = block->data() + i * kEntry_Bytes;
      const std::uint32_t key = Get_U32(e), count = Get_U32(e + 4), offset = Get_U32(e + 8),
                          length = Get_U32(e + 12), crc = Get_U32(e + 16);
      if (key > 0xFFFFFF || ((b > 0 || i > 0) && key <= last_key) ||
          (i == 0 && key != Block_First_Key(b)) || !May_Hold(key)) {
        return false;
      }
      last_key = key;
      if (count == 0) return false;
      if (count <= kRows_In_Entry) {
        if (!Rows_In_Entry({count, offset, length, crc}, rows)) return false;
        continue;
      }
      if (offset != expected_offset || postings_at_ + offset + length > bytes.size()) return false;
      const std::string_view list = all.substr(static_cast<std::size_t>(postings_at_) + offset, length);
      if (crc != Crc(list)) return false;
      if (!Decode_Ascending(list, count, Rows_Limit(), rows)) return false;
      expected_offset += length;
    }
  }
  return postings_at_ + expected_offset == bytes.size();
}

bool Name_Index::Rows_In_Entry(const trigram::Key_Entry& e, std::vector<std::uint32_t>& out) const {
  out.clear();
  const std::uint32_t held[kRows_In_Entry] = {e.offset, e.length, e.crc};
  for (std::uint32_t i = 0; i < kRows_In_Entry; ++i) {
    if (i < e.count) {
      if (held[i] >= Rows_Limit() || (i > 0 && held[i] <= held[i - 1])) return false;
      out.push_back(held[i]);
    } else if (held[i] != 0) {
      return false;
    }
  }
  return true;
}

// ---- Candidates ----

// The posting lists one Candidates call reads: a damaged one ends the lookup.
struct Name_Index::Lookup {
  bool damaged = false;
};

bool Name_Index::Narrows(const Name_Condition& name) {
  return Name_Index().Candidates(name).has_value();
}

// Rows whose upper-cased names hold every trigram of `upper` (which holds
// no wildcard); nothing when it is shorter than a trigram. The lists are
// taken shortest first: the ones held in their entries cost nothing, and
// once a few rows are left the longer lists are not read, the full name
// test of those rows costing less than the reads.
std::optional<std::vector<std::uint32_t>> Name_Index::Text_Rows(std::string_view upper,
                                                                Lookup& lookup) const {
  if (upper.size() < 3) return std::nullopt;
  if (!file_) return std::vector<std::uint32_t>{};  // the empty index Narrows asks
  const std::vector<std::uint32_t> keys = trigram::Keys_Of(upper);
  // A trigram of no name of the disk (the filter is exact about absence).
  for (const std::uint32_t key : keys)
    if (!May_Hold(key)) return std::vector<std::uint32_t>{};
  std::vector<trigram::Key_Entry> lists;
  switch (trigram::Read_Entries(*file_, {key_blocks_at_, key_count_, &block_first_keys_}, keys,
                                lists)) {
    case trigram::Entries::Absent:
      return std::vector<std::uint32_t>{};
    case trigram::Entries::Damaged:
      lookup.damaged = true;
      return std::vector<std::uint32_t>{};
    case trigram::Entries::Found:
      break;
  }
  for (const trigram::Key_Entry& e : lists) {
    if (e.count == 0 || e.count > Rows_Limit() ||
        (e.count > kRows_In_Entry &&
         (e.length > 5ull * e.count || postings_at_ + e.offset + e.length > file_size_))) {
      lookup.damaged = true;
      return std::vector<std::uint32_t>{};
    }
  }
  std::sort(lists.begin(), lists.end(),
            [](const trigram::Key_Entry& a, const trigram::Key_Entry& b) { return a.count < b.count; });
  constexpr std::size_t kFew_Enough = 4;
  std::vector<std::uint32_t> found, next;
  std::vector<std::string> read;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const trigram::Key_Entry& e = lists[i];
    if (e.count <= kRows_In_Entry) {
      if (!Rows_In_Entry(e, next)) {
        lookup.damaged = true;
        return std::vector<std::uint32_t>{};
      }
    } else {
      if (i > 0 && found.size() <= kFew_Enough) break;
      if (!file_->Read({{postings_at_ + e.offset, e.length}}, read).Ok() ||
          read.size() != 1 || read[0].size() != e.length || Crc(read[0]) != e.crc ||
          !Decode_Ascending(read[0], e.count, Rows_Limit(), next)) {
        lookup.damaged = true;
        return std::vector<std::uint32_t>{};
      }
    }
    found = i == 0 ? std::move(next) : Intersect_Lists(found, next);
    if (found.empty()) break;
  }
  return found;
}

std::optional<std::vector<std::uint32_t>> Name_Index::Candidates(const Name_Condition& name) const {
  auto rows = All_Candidates(name);
  if (rows) rows->erase(std::lower_bound(rows->begin(), rows->end(), row_count_), rows->end());
  return rows;
}

std::optional<Name_Index::Candidate_Rows> Name_Index::Candidates_With_Folders(
    const Name_Condition& name) const {
  auto rows = All_Candidates(name);
  if (!rows) return std::nullopt;
  Candidate_Rows out;
  const auto split = std::lower_bound(rows->begin(), rows->end(), row_count_);
  out.folders.reserve(static_cast<std::size_t>(rows->end() - split));
  for (auto it = split; it != rows->end(); ++it) out.folders.push_back(*it - row_count_);
  rows->erase(split, rows->end());
  out.files = std::move(*rows);
  return out;
}

std::optional<std::vector<std::uint32_t>> Name_Index::All_Candidates(
    const Name_Condition& name) const {
  Lookup lookup;
  auto text_rows = [&](std::string_view upper) { return Text_Rows(upper, lookup); };
  std::optional<std::vector<std::uint32_t>> rows = Name_Condition_Numbers(name, text_rows);
  if (!rows || lookup.damaged) return std::nullopt;
  if (!always_.empty()) *rows = Unite_Lists(*rows, always_);
  return rows;
}

}  // namespace tessary::search
