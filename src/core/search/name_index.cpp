#include "core/search/name_index.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/file_system.h"
#include "core/search/file_rows.h"
#include "core/search/query.h"

namespace tessary::search {

namespace {

// Layout (little endian):
//   magic "TSNI0001"
//   six i64: files size, files time, folders size, folders time, tags size, tags time
//   u32 row count, u32 block shift, u32 block count, u32 key count, u32 always count
//   block count u64: where each block of rows starts in the files table
//   always count varints: delta-coded rows that every query gets
//   key count x (u32 key, u32 posting count); postings then follow in key order,
//   each list delta-coded as varints (the first delta from -1)
//   u32 CRC-32 of everything before it
constexpr char kMagic[8] = {'T', 'S', 'N', 'I', '0', '0', '0', '1'};
constexpr std::size_t kFixed_Header = 8 + 6 * 8 + 5 * 4;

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

std::int64_t Size_Or_None(platform::File_System& fs, const std::string& path) {
  return fs.Exists(path) ? fs.File_Size(path) : -1;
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
  const std::string files = dm.Listing_File("files_", disk_id);
  const std::string folders = dm.Listing_File("folders_", disk_id);
  const std::string tags = dm.Listing_File("tags_", disk_id);
  s.files_size = Size_Or_None(fs, files);
  s.files_time = s.files_size < 0 ? -1 : fs.Modified_Time_Ns(files);
  s.folders_size = Size_Or_None(fs, folders);
  s.folders_time = s.folders_size < 0 ? -1 : fs.Modified_Time_Ns(folders);
  s.tags_size = Size_Or_None(fs, tags);
  s.tags_time = s.tags_size < 0 ? -1 : fs.Modified_Time_Ns(tags);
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
  // (key, row) pairs; a name's repeated trigrams give one pair.
  std::vector<std::uint64_t> pairs;
  std::string upper;
  std::vector<std::uint32_t> keys;
  std::uint32_t rows = 0;
  const bool whole = scanner->Walk_Names([&](std::uint32_t row, std::size_t offset,
                                             std::string_view name) {
    if ((row & (kBlock - 1)) == 0) blocks.push_back(offset);
    rows = row + 1;
    if (!Is_Valid_Utf8(name)) {
      always.push_back(row);
      return;
    }
    upper.clear();
    Append_Upper_Case(upper, name);
    keys.clear();
    for (std::size_t i = 0; i + 3 <= upper.size(); ++i) keys.push_back(Key_Of(upper.data() + i));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::uint32_t k : keys) pairs.push_back((static_cast<std::uint64_t>(k) << 32) | row);
  });
  if (!whole) return std::nullopt;
  std::sort(pairs.begin(), pairs.end());

  std::string out(kMagic, sizeof kMagic);
  for (const std::int64_t v : {stamp.files_size, stamp.files_time, stamp.folders_size,
                               stamp.folders_time, stamp.tags_size, stamp.tags_time}) {
    Put_U64(out, static_cast<std::uint64_t>(v));
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> key_counts;
  for (std::size_t i = 0; i < pairs.size();) {
    const auto key = static_cast<std::uint32_t>(pairs[i] >> 32);
    std::size_t j = i;
    while (j < pairs.size() && (pairs[j] >> 32) == key) ++j;
    key_counts.emplace_back(key, static_cast<std::uint32_t>(j - i));
    i = j;
  }
  Put_U32(out, rows);
  Put_U32(out, Name_Index::kBlock_Shift);
  Put_U32(out, static_cast<std::uint32_t>(blocks.size()));
  Put_U32(out, static_cast<std::uint32_t>(key_counts.size()));
  Put_U32(out, static_cast<std::uint32_t>(always.size()));
  for (const std::uint64_t b : blocks) Put_U64(out, b);
  Put_Rows(out, always);
  for (const auto& [key, count] : key_counts) {
    Put_U32(out, key);
    Put_U32(out, count);
  }
  std::vector<std::uint32_t> list;
  for (std::size_t i = 0; i < pairs.size();) {
    const auto key = pairs[i] >> 32;
    list.clear();
    for (; i < pairs.size() && (pairs[i] >> 32) == key; ++i)
      list.push_back(static_cast<std::uint32_t>(pairs[i]));
    Put_Rows(out, list);
  }
  Put_U32(out, libdeflate_crc32(0, out.data(), out.size()));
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

std::optional<Name_Index> Name_Index::Parse(std::string_view bytes) {
  if (bytes.size() < kFixed_Header + 4 || std::memcmp(bytes.data(), kMagic, 8) != 0)
    return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  Reader crc_reader(bytes.substr(body.size()));
  std::uint32_t crc = 0;
  if (!crc_reader.U32(crc) || crc != libdeflate_crc32(0, body.data(), body.size()))
    return std::nullopt;
  Reader r(body);
  r.Skip_To(8);
  Name_Index x;
  Listing_Stamp& s = x.stamp_;
  std::uint32_t shift = 0, block_count = 0, key_count = 0, always_count = 0;
  if (!r.I64(s.files_size) || !r.I64(s.files_time) || !r.I64(s.folders_size) ||
      !r.I64(s.folders_time) || !r.I64(s.tags_size) || !r.I64(s.tags_time) ||
      !r.U32(x.row_count_) || !r.U32(shift) || !r.U32(block_count) || !r.U32(key_count) ||
      !r.U32(always_count)) {
    return std::nullopt;
  }
  const std::uint64_t blocks_needed =
      (static_cast<std::uint64_t>(x.row_count_) + (1u << kBlock_Shift) - 1) >> kBlock_Shift;
  if (shift != kBlock_Shift || block_count != blocks_needed ||
      static_cast<std::uint64_t>(block_count) * 8 > body.size() ||
      static_cast<std::uint64_t>(key_count) * 8 > body.size() || always_count > x.row_count_) {
    return std::nullopt;
  }
  x.block_offsets_.resize(block_count);
  for (auto& b : x.block_offsets_) {
    if (!r.U64(b)) return std::nullopt;
  }
  for (std::size_t i = 1; i < x.block_offsets_.size(); ++i) {
    if (x.block_offsets_[i] <= x.block_offsets_[i - 1]) return std::nullopt;
  }
  if (!r.Rows(always_count, x.row_count_, x.always_)) return std::nullopt;
  x.keys_.resize(key_count);
  x.counts_.resize(key_count);
  for (std::uint32_t i = 0; i < key_count; ++i) {
    if (!r.U32(x.keys_[i]) || !r.U32(x.counts_[i])) return std::nullopt;
    if (x.keys_[i] > 0xFFFFFF || x.counts_[i] == 0 || x.counts_[i] > x.row_count_ ||
        (i > 0 && x.keys_[i] <= x.keys_[i - 1])) {
      return std::nullopt;
    }
  }
  // The postings are checked whole once here, so lookups cannot run off.
  x.postings_ = std::string(body.substr(r.At()));
  Reader p(x.postings_);
  x.starts_.resize(key_count + 1);
  std::vector<std::uint32_t> rows;
  for (std::uint32_t i = 0; i < key_count; ++i) {
    x.starts_[i] = static_cast<std::uint32_t>(p.At());
    if (!p.Rows(x.counts_[i], x.row_count_, rows)) return std::nullopt;
  }
  x.starts_[key_count] = static_cast<std::uint32_t>(p.At());
  if (p.At() != x.postings_.size()) return std::nullopt;
  return x;
}

Name_Index_State Check_Name_Index(catalogue::TDM& dm, std::int32_t disk_id) {
  Name_Index_State state = Name_Index_State::Missing;
  Name_Index::Load(dm, disk_id, &state);
  return state;
}

std::optional<Name_Index> Name_Index::Load(catalogue::TDM& dm, std::int32_t disk_id,
                                           Name_Index_State* state) {
  auto say = [&](Name_Index_State s) {
    if (state) *state = s;
    return std::nullopt;
  };
  platform::File_System& fs = dm.file_system();
  const std::string path = Name_Index_File(dm, disk_id);
  const Listing_Stamp now = Current_Listing_Stamp(dm, disk_id);
  if (now.files_size < 0 || now.folders_size < 0) return say(Name_Index_State::No_Listing);
  std::string bytes;
  const platform::Io_Result io = fs.Read_File(path, bytes);
  if (io == platform::Io_Result::Not_Found) return say(Name_Index_State::Missing);
  if (io != platform::Io_Result::Ok) return say(Name_Index_State::Damaged);
  std::optional<Name_Index> x = Parse(bytes);
  if (!x) return say(Name_Index_State::Damaged);
  if (now.files_time < 0 || now.folders_time < 0 || !(x->stamp_ == now))
    return say(Name_Index_State::Stale);
  if (state) *state = Name_Index_State::Current;
  return x;
}

// ---- Candidates ----

std::vector<std::uint32_t> Name_Index::Postings(std::size_t entry) const {
  Reader r(std::string_view(postings_).substr(starts_[entry], starts_[entry + 1] - starts_[entry]));
  std::vector<std::uint32_t> rows;
  r.Rows(counts_[entry], row_count_, rows);  // checked when parsed
  return rows;
}

// Rows whose upper-cased names hold every trigram of `upper` (which holds
// no wildcard); nothing when it is shorter than a trigram.
std::optional<std::vector<std::uint32_t>> Name_Index::Text_Rows(std::string_view upper) const {
  if (upper.size() < 3) return std::nullopt;
  std::vector<std::size_t> entries;
  for (std::size_t i = 0; i + 3 <= upper.size(); ++i) {
    const std::uint32_t key = Key_Of(upper.data() + i);
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) return std::vector<std::uint32_t>{};
    entries.push_back(static_cast<std::size_t>(it - keys_.begin()));
  }
  // The rarest list first keeps the intersections small.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  std::sort(entries.begin(), entries.end(),
            [this](std::size_t a, std::size_t b) { return counts_[a] < counts_[b]; });
  std::vector<std::uint32_t> rows = Postings(entries[0]);
  for (std::size_t i = 1; i < entries.size() && !rows.empty(); ++i)
    rows = Intersect(rows, Postings(entries[i]));
  return rows;
}

std::optional<std::vector<std::uint32_t>> Name_Index::Mask_List_Rows(const Mask_List& list) const {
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
        rows = Text_Rows(t.upper);
        break;
      case Kind::Wildcard: {
        // Every run of literals between wildcards stands in the upper-cased
        // name as it is: the mask's scan compares them one after another.
        const std::string_view mask = t.upper;
        std::size_t start = 0;
        while (start <= mask.size()) {
          std::size_t end = mask.find_first_of("*?", start);
          if (end == std::string_view::npos) end = mask.size();
          if (auto run = Text_Rows(mask.substr(start, end - start))) {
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
  std::optional<std::vector<std::uint32_t>> rows;
  if (!name.Is_Query()) {
    rows = Mask_List_Rows(name.Masks());
  } else {
    const T_Parsed_FileName_Query& q = name.Query();
    if (q.Has_Phrase()) {
      rows = Mask_List_Rows(q.Phrase());
    } else {
      // Every all-word must match: each one that gives rows narrows them.
      for (const Mask_List& w : q.All_Words()) {
        if (auto r = Mask_List_Rows(w)) rows = rows ? Intersect(*rows, *r) : std::move(*r);
      }
      // One of the one-words must match: their rows together, when every
      // one of them gives rows.
      if (!q.One_Word().empty()) {
        std::optional<std::vector<std::uint32_t>> any = std::vector<std::uint32_t>{};
        for (const Mask_List& w : q.One_Word()) {
          auto r = Mask_List_Rows(w);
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
  if (!rows) return std::nullopt;
  if (!always_.empty()) *rows = Unite(*rows, always_);
  return rows;
}

}  // namespace tessary::search
