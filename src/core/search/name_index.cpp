#include "core/search/name_index.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/file_system.h"
#include "core/search/file_rows.h"
#include "core/search/name_text.h"
#include "core/search/query.h"

namespace tessary::search {

namespace {

// Layout (little endian). Parts are read separately, each with its check:
//   header: magic "TSNI0003"; nine i64: files size, change time, identity,
//     the same for the folders and the tags table; u32 row count, block shift, block
//     count, key count, always count, always bytes; u64 where the keys, the
//     entries, the block offsets and the postings start; u32 CRC-32 of it
//   keys: the always rows (delta-coded varints: rows every query gets), then
//     the sorted u32 trigram keys; u32 CRC-32 of the part
//   entries: per key u32 posting count, u32 offset into the postings, u32
//     length, u32 CRC-32 of those twelve bytes followed by the list's bytes
//   block offsets: u64 per block of rows, where it starts in the files table;
//     u32 CRC-32 of the part
//   postings: each key's rows, ascending, delta-coded as varints
constexpr char kMagic[8] = {'T', 'S', 'N', 'I', '0', '0', '0', '3'};
constexpr std::size_t kHeader_Bytes = 8 + 9 * 8 + 6 * 4 + 4 * 8;
constexpr std::size_t kEntry_Bytes = 16;

std::uint32_t Crc(std::string_view bytes, std::uint32_t seed = 0) {
  return libdeflate_crc32(seed, bytes.data(), bytes.size());
}

void Put_U32(std::string& out, std::uint32_t v) {
  char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out.append(b, 4);
}
void Put_U64(std::string& out, std::uint64_t v) {
  Put_U32(out, static_cast<std::uint32_t>(v));
  Put_U32(out, static_cast<std::uint32_t>(v >> 32));
}
void Put_Varint(std::string& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
void Put_Rows(std::string& out, const std::vector<std::uint32_t>& rows) {
  std::uint32_t last = 0;
  bool first = true;
  for (const std::uint32_t r : rows) {
    Put_Varint(out, first ? r : r - last);
    last = r;
    first = false;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : b_(bytes) {}
  bool U32(std::uint32_t& v) {
    if (b_.size() - at_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
    at_ += 4;
    return true;
  }
  bool U64(std::uint64_t& v) {
    std::uint32_t lo = 0, hi = 0;
    if (!U32(lo) || !U32(hi)) return false;
    v = (static_cast<std::uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool I64(std::int64_t& v) {
    std::uint64_t u = 0;
    if (!U64(u)) return false;
    v = static_cast<std::int64_t>(u);
    return true;
  }
  bool Varint(std::uint32_t& v) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (at_ >= b_.size()) return false;
      const auto c = static_cast<unsigned char>(b_[at_++]);
      v |= static_cast<std::uint32_t>(c & 0x7F) << shift;
      if ((c & 0x80) == 0) return true;
    }
    return false;
  }
  // `count` delta-coded rows, each below `limit` and ascending.
  bool Rows(std::uint32_t count, std::uint32_t limit, std::vector<std::uint32_t>& out) {
    out.clear();
    out.reserve(count);
    std::uint64_t row = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t d = 0;
      if (!Varint(d)) return false;
      if (i > 0 && d == 0) return false;
      row = i == 0 ? d : row + d;
      if (row >= limit) return false;
      out.push_back(static_cast<std::uint32_t>(row));
    }
    return true;
  }
  std::size_t At() const { return at_; }
  void Skip_To(std::size_t at) { at_ = at; }

 private:
  std::string_view b_;
  std::size_t at_ = 0;
};

std::uint32_t Key_Of(const char* p) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2]));
}

std::vector<std::uint32_t> Intersect(const std::vector<std::uint32_t>& a,
                                     const std::vector<std::uint32_t>& b) {
  std::vector<std::uint32_t> out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

std::vector<std::uint32_t> Unite(const std::vector<std::uint32_t>& a,
                                 const std::vector<std::uint32_t>& b) {
  std::vector<std::uint32_t> out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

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

std::optional<std::string> Encode_Name_Index(std::string_view files_table,
                                             const Listing_Stamp& stamp) {
  std::optional<Files_Table_Scanner> scanner;
  try {
    scanner.emplace(files_table);
  } catch (const Error&) {
    return std::nullopt;
  }
  constexpr std::uint32_t kBlock = 1u << Name_Index::kBlock_Shift;
  std::vector<std::uint64_t> blocks;
  std::vector<std::uint32_t> always;
  // The rows of each trigram key, in row order as the rows come; a name's
  // repeated trigrams give one row.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> lists;
  lists.reserve(1 << 14);
  std::string upper;
  std::vector<std::uint32_t> keys;
  std::uint32_t rows = 0;
  const bool whole = scanner->Walk_Names([&](std::uint32_t row, std::size_t offset,
                                             std::string_view name) {
    if ((row & (kBlock - 1)) == 0) blocks.push_back(offset);
    rows = row + 1;
    upper.clear();
    if (Ascii_Only(name)) {
      for (const char ch : name) upper.push_back(Ascii_Upper(ch));
    } else if (Is_Valid_Utf8(name)) {
      Append_Upper_Case(upper, name);
    } else {
      always.push_back(row);
      return;
    }
    keys.clear();
    for (std::size_t i = 0; i + 3 <= upper.size(); ++i) keys.push_back(Key_Of(upper.data() + i));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::uint32_t k : keys) lists[k].push_back(row);
  });
  if (!whole) return std::nullopt;
  std::vector<std::uint32_t> sorted_keys;
  sorted_keys.reserve(lists.size());
  for (const auto& entry : lists) sorted_keys.push_back(entry.first);
  std::sort(sorted_keys.begin(), sorted_keys.end());

  std::string always_part;
  Put_Rows(always_part, always);
  std::string keys_part = always_part;
  std::string entries, postings, list_bytes;
  std::uint32_t key_count = 0;
  for (const std::uint32_t key : sorted_keys) {
    const std::vector<std::uint32_t>& list = lists[key];
    list_bytes.clear();
    Put_Rows(list_bytes, list);
    Put_U32(keys_part, key);
    std::string entry;
    Put_U32(entry, static_cast<std::uint32_t>(list.size()));
    Put_U32(entry, static_cast<std::uint32_t>(postings.size()));
    Put_U32(entry, static_cast<std::uint32_t>(list_bytes.size()));
    Put_U32(entry, Crc(list_bytes, Crc(entry)));
    entries += entry;
    postings += list_bytes;
    ++key_count;
  }
  Put_U32(keys_part, Crc(keys_part));
  std::string blocks_part;
  for (const std::uint64_t b : blocks) Put_U64(blocks_part, b);
  Put_U32(blocks_part, Crc(blocks_part));

  std::string out(kMagic, sizeof kMagic);
  for (const std::int64_t v :
       {stamp.files_size, stamp.files_time, stamp.files_id, stamp.folders_size, stamp.folders_time,
        stamp.folders_id, stamp.tags_size, stamp.tags_time, stamp.tags_id}) {
    Put_U64(out, static_cast<std::uint64_t>(v));
  }
  Put_U32(out, rows);
  Put_U32(out, Name_Index::kBlock_Shift);
  Put_U32(out, static_cast<std::uint32_t>(blocks.size()));
  Put_U32(out, key_count);
  Put_U32(out, static_cast<std::uint32_t>(always.size()));
  Put_U32(out, static_cast<std::uint32_t>(always_part.size()));
  const std::uint64_t keys_at = kHeader_Bytes + 4;
  const std::uint64_t entries_at = keys_at + keys_part.size();
  const std::uint64_t blocks_at = entries_at + entries.size();
  const std::uint64_t postings_at = blocks_at + blocks_part.size();
  for (const std::uint64_t at : {keys_at, entries_at, blocks_at, postings_at}) Put_U64(out, at);
  Put_U32(out, Crc(out));
  out += keys_part;
  out += entries;
  out += blocks_part;
  out += postings;
  return out;
}

bool Build_Name_Index(catalogue::TDM& dm, std::int32_t disk_id, std::string* error) {
  auto fail = [&](std::string why) {
    Delete_Name_Index(dm, disk_id);
    if (error) *error = std::move(why);
    return false;
  };
  platform::File_System& fs = dm.file_system();
  const Listing_Stamp before = Current_Listing_Stamp(dm, disk_id);
  if (before.files_size < 0 || before.folders_size < 0) return fail("the disk has no listing");
  if (before.files_time < 0 || before.folders_time < 0 ||
      (before.tags_size >= 0 && before.tags_time < 0)) {
    return fail("the file system keeps no change times");
  }
  // The folders and tags tables must read whole too: a search with the
  // index reports damage only as a scan of the files table would find it.
  {
    catalogue::Listing_Cache cache(dm);
    catalogue::TDm_Disk* listing = cache.Open_Listing_For_Search(disk_id, false, {});
    if (listing == nullptr) return fail("the listing cannot be read: " + cache.Last_Error());
    const bool damaged = !listing->Damage.empty();
    const std::string damage = listing->Damage;
    cache.Release_Listing(listing);
    if (damaged) return fail("the listing is damaged: " + damage);
  }
  platform::File_Bytes bytes;
  const std::string files = dm.Listing_File("files_", disk_id);
  if (fs.Map_File(files, bytes) != platform::Io_Result::Ok)
    return fail("the files table cannot be read");
  const auto encoded = Encode_Name_Index(bytes.View(), before);
  if (!encoded) return fail("the files table is damaged");
  // A listing rewritten meanwhile: this index would describe neither.
  if (Current_Listing_Stamp(dm, disk_id) != before ||
      static_cast<std::int64_t>(bytes.View().size()) != before.files_size) {
    return fail("the listing changed while it was indexed");
  }
  try {
    fs.Write_File_Atomic(Name_Index_File(dm, disk_id), *encoded);
  } catch (const Error& e) {
    return fail(e.what());
  }
  return true;
}

bool Delete_Name_Index(catalogue::TDM& dm, std::int32_t disk_id) {
  return dm.file_system().Delete_File(Name_Index_File(dm, disk_id)).Ok();
}

// ---- Reading ----

namespace {

// A part followed by its CRC-32: the part, or nothing when the check fails.
std::optional<std::string_view> Checked_Part(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const std::string_view part = bytes.substr(0, bytes.size() - 4);
  Reader r(bytes.substr(part.size()));
  std::uint32_t crc = 0;
  if (!r.U32(crc) || crc != Crc(part)) return std::nullopt;
  return part;
}

}  // namespace

std::optional<Name_Index> Name_Index::Load(catalogue::TDM& dm, std::int32_t disk_id,
                                           Name_Index_State* state) {
  auto say = [&](Name_Index_State s) {
    if (state) *state = s;
    return std::nullopt;
  };
  const Listing_Stamp now = Current_Listing_Stamp(dm, disk_id);
  if (now.files_size < 0 || now.folders_size < 0) return say(Name_Index_State::No_Listing);
  Name_Index x;
  x.fs_ = &dm.file_system();
  x.path_ = Name_Index_File(dm, disk_id);
  std::vector<std::string> parts;
  const platform::Io_Result io =
      x.fs_->Read_Ranges(x.path_, {{0, kHeader_Bytes + 4}}, parts);
  if (io == platform::Io_Result::Not_Found) return say(Name_Index_State::Missing);
  if (io != platform::Io_Result::Ok || parts.size() != 1) return say(Name_Index_State::Damaged);
  const std::string& head = parts[0];
  if (head.size() != kHeader_Bytes + 4 || std::memcmp(head.data(), kMagic, 8) != 0 ||
      !Checked_Part(head)) {
    return say(Name_Index_State::Damaged);
  }
  Reader r(head);
  r.Skip_To(8);
  Listing_Stamp& s = x.stamp_;
  std::uint32_t shift = 0, key_count = 0, always_count = 0, always_bytes = 0;
  std::uint64_t keys_at = 0;
  if (!r.I64(s.files_size) || !r.I64(s.files_time) || !r.I64(s.files_id) ||
      !r.I64(s.folders_size) || !r.I64(s.folders_time) || !r.I64(s.folders_id) ||
      !r.I64(s.tags_size) || !r.I64(s.tags_time) || !r.I64(s.tags_id) ||
      !r.U32(x.row_count_) || !r.U32(shift) || !r.U32(x.block_count_) || !r.U32(key_count) ||
      !r.U32(always_count) || !r.U32(always_bytes) || !r.U64(keys_at) || !r.U64(x.entries_at_) ||
      !r.U64(x.blocks_at_) || !r.U64(x.postings_at_)) {
    return say(Name_Index_State::Damaged);
  }
  const std::uint64_t blocks_needed =
      (static_cast<std::uint64_t>(x.row_count_) + (1u << kBlock_Shift) - 1) >> kBlock_Shift;
  if (shift != kBlock_Shift || x.block_count_ != blocks_needed || key_count > 0x1000000 ||
      always_count > x.row_count_ || keys_at != kHeader_Bytes + 4 ||
      x.entries_at_ != keys_at + always_bytes + 4ull * key_count + 4 ||
      x.blocks_at_ != x.entries_at_ + kEntry_Bytes * key_count ||
      x.postings_at_ != x.blocks_at_ + 8ull * x.block_count_ + 4) {
    return say(Name_Index_State::Damaged);
  }
  if (now.files_time < 0 || now.folders_time < 0 || !(s == now))
    return say(Name_Index_State::Stale);

  if (x.fs_->Read_Ranges(x.path_, {{keys_at, static_cast<std::size_t>(x.entries_at_ - keys_at)}},
                         parts) != platform::Io_Result::Ok ||
      parts.size() != 1) {
    return say(Name_Index_State::Damaged);
  }
  const auto keys = Checked_Part(parts[0]);
  if (!keys || keys->size() != always_bytes + 4ull * key_count) return say(Name_Index_State::Damaged);
  Reader k(*keys);
  if (!k.Rows(always_count, x.row_count_, x.always_) || k.At() != always_bytes)
    return say(Name_Index_State::Damaged);
  x.keys_.resize(key_count);
  for (std::uint32_t i = 0; i < key_count; ++i) {
    if (!k.U32(x.keys_[i]) || x.keys_[i] > 0xFFFFFF || (i > 0 && x.keys_[i] <= x.keys_[i - 1]))
      return say(Name_Index_State::Damaged);
  }
  if (state) *state = Name_Index_State::Current;
  return x;
}

bool Name_Index::Read_Block_Offsets(std::vector<std::uint64_t>& out) const {
  out.clear();
  if (fs_ == nullptr) return false;
  std::vector<std::string> parts;
  const auto size = static_cast<std::size_t>(postings_at_ - blocks_at_);
  if (fs_->Read_Ranges(path_, {{blocks_at_, size}}, parts) != platform::Io_Result::Ok ||
      parts.size() != 1 || parts[0].size() != size) {
    return false;
  }
  const auto part = Checked_Part(parts[0]);
  if (!part) return false;
  Reader r(*part);
  out.resize(block_count_);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!r.U64(out[i]) || (i > 0 && out[i] <= out[i - 1])) {
      out.clear();
      return false;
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
  if (fs_ == nullptr) return false;
  std::vector<std::uint64_t> blocks;
  if (!Read_Block_Offsets(blocks)) return false;
  std::string bytes;
  if (fs_->Read_File(path_, bytes) != platform::Io_Result::Ok || bytes.size() < postings_at_)
    return false;
  const std::string_view all(bytes);
  std::uint64_t expected_offset = 0;
  std::vector<std::uint32_t> rows;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const std::string_view entry = all.substr(entries_at_ + i * kEntry_Bytes, kEntry_Bytes);
    Reader e(entry);
    std::uint32_t count = 0, offset = 0, length = 0, crc = 0;
    if (!e.U32(count) || !e.U32(offset) || !e.U32(length) || !e.U32(crc)) return false;
    if (offset != expected_offset || postings_at_ + offset + length > bytes.size()) return false;
    const std::string_view list = all.substr(postings_at_ + offset, length);
    if (crc != Crc(list, Crc(entry.substr(0, 12)))) return false;
    Reader l(list);
    if (count == 0 || !l.Rows(count, row_count_, rows) || l.At() != length) return false;
    expected_offset += length;
  }
  return postings_at_ + expected_offset == bytes.size();
}

// ---- Candidates ----

// The posting lists one Candidates call reads: found keys' entries and lists
// are read together per trigram text; a damaged one ends the lookup.
struct Name_Index::Lookup {
  bool damaged = false;
};

bool Name_Index::Narrows(const Name_Condition& name) {
  return Name_Index().Candidates(name).has_value();
}

// Rows whose upper-cased names hold every trigram of `upper` (which holds
// no wildcard); nothing when it is shorter than a trigram.
std::optional<std::vector<std::uint32_t>> Name_Index::Text_Rows(std::string_view upper,
                                                                Lookup& lookup) const {
  if (upper.size() < 3) return std::nullopt;
  std::vector<std::size_t> entries;
  for (std::size_t i = 0; i + 3 <= upper.size(); ++i) {
    const std::uint32_t key = Key_Of(upper.data() + i);
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) return std::vector<std::uint32_t>{};
    entries.push_back(static_cast<std::size_t>(it - keys_.begin()));
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  // The entries, then the lists they name.
  std::vector<platform::File_System::Range> ranges;
  for (const std::size_t e : entries) ranges.push_back({entries_at_ + e * kEntry_Bytes, kEntry_Bytes});
  std::vector<std::string> parts;
  if (fs_->Read_Ranges(path_, ranges, parts) != platform::Io_Result::Ok ||
      parts.size() != entries.size()) {
    lookup.damaged = true;
    return std::vector<std::uint32_t>{};
  }
  struct List {
    std::uint32_t count = 0, crc = 0;
    std::string head;
  };
  std::vector<List> lists(entries.size());
  ranges.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Reader e(parts[i]);
    std::uint32_t offset = 0, length = 0;
    if (parts[i].size() != kEntry_Bytes || !e.U32(lists[i].count) || !e.U32(offset) ||
        !e.U32(length) || !e.U32(lists[i].crc) || lists[i].count == 0 ||
        lists[i].count > row_count_ || length > 5ull * lists[i].count) {
      lookup.damaged = true;
      return std::vector<std::uint32_t>{};
    }
    lists[i].head = parts[i].substr(0, 12);
    ranges.push_back({postings_at_ + offset, length});
  }
  if (fs_->Read_Ranges(path_, ranges, parts) != platform::Io_Result::Ok ||
      parts.size() != entries.size()) {
    lookup.damaged = true;
    return std::vector<std::uint32_t>{};
  }
  // The shortest list first keeps the intersections small.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return lists[a].count < lists[b].count; });
  std::vector<std::uint32_t> rows, next;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const std::size_t i = order[n];
    const std::string& bytes = parts[i];
    Reader l(bytes);
    if (bytes.size() != ranges[i].size || lists[i].crc != Crc(bytes, Crc(lists[i].head)) ||
        !l.Rows(lists[i].count, row_count_, next) || l.At() != bytes.size()) {
      lookup.damaged = true;
      return std::vector<std::uint32_t>{};
    }
    rows = n == 0 ? std::move(next) : Intersect(rows, next);
    if (rows.empty()) break;
  }
  return rows;
}

std::optional<std::vector<std::uint32_t>> Name_Index::Mask_List_Rows(const Mask_List& list,
                                                                     Lookup& lookup) const {
  using Kind = Mask_List::Token::Kind;
  if (list.Matches_Everything()) return std::nullopt;
  std::vector<std::uint32_t> all;
  for (const Mask_List::Token& t : list.Tokens()) {
    std::optional<std::vector<std::uint32_t>> rows;
    switch (t.kind) {
      case Kind::Any:
        return std::nullopt;
      case Kind::Extension:  // ".EXT"
      case Kind::Exact:
      case Kind::Fragment:
        rows = Text_Rows(t.upper, lookup);
        break;
      case Kind::Wildcard: {
        // Every run of literals between wildcards stands in the upper-cased
        // name as it is: the mask's scan compares them one after another.
        const std::string_view mask = t.upper;
        std::size_t start = 0;
        while (start <= mask.size()) {
          std::size_t end = mask.find_first_of("*?", start);
          if (end == std::string_view::npos) end = mask.size();
          if (auto run = Text_Rows(mask.substr(start, end - start), lookup)) {
            rows = rows ? Intersect(*rows, *run) : std::move(*run);
          }
          start = end + 1;
        }
        break;
      }
    }
    if (!rows) return std::nullopt;
    all = Unite(all, *rows);
  }
  return all;
}

std::optional<std::vector<std::uint32_t>> Name_Index::Candidates(const Name_Condition& name) const {
  if (name.Matches_Everything()) return std::nullopt;
  Lookup lookup;
  std::optional<std::vector<std::uint32_t>> rows;
  if (!name.Is_Query()) {
    rows = Mask_List_Rows(name.Masks(), lookup);
  } else {
    const T_Parsed_FileName_Query& q = name.Query();
    if (q.Has_Phrase()) {
      rows = Mask_List_Rows(q.Phrase(), lookup);
    } else {
      // Every all-word must match: each one that gives rows narrows them.
      for (const Mask_List& w : q.All_Words()) {
        if (auto r = Mask_List_Rows(w, lookup)) rows = rows ? Intersect(*rows, *r) : std::move(*r);
      }
      // One of the one-words must match: their rows together, when every
      // one of them gives rows.
      if (!q.One_Word().empty()) {
        std::optional<std::vector<std::uint32_t>> any = std::vector<std::uint32_t>{};
        for (const Mask_List& w : q.One_Word()) {
          auto r = Mask_List_Rows(w, lookup);
          if (!r) {
            any.reset();
            break;
          }
          *any = Unite(*any, *r);
        }
        if (any) rows = rows ? Intersect(*rows, *any) : std::move(*any);
      }
    }
  }
  if (!rows || lookup.damaged) return std::nullopt;
  if (!always_.empty()) *rows = Unite(*rows, always_);
  return rows;
}

}  // namespace tessary::search
