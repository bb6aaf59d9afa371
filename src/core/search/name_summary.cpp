// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/name_summary.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/dm.h"
#include "core/search/name_condition_rows.h"
#include "core/search/query.h"
#include "core/search/trigram_keys.h"

namespace tessary::search {

namespace {

// Layout (little endian; docs/formats/name_summary.md describes it whole):
//   header: magic "TSNS0001"; u32 disk count, key count, key block count,
//     0; u64 where the stamps, the key blocks and the lists start, and the
//     file's size; u32 CRC-32 of it; u32 0
//   stamp (at 64): i64 identity, change time and status time of the
//     database folder's names when the summary was found current, i64
//     size, change time and identity of the disk table ("cd.dat") then;
//     u32 CRC-32 of those; zeros to 64 bytes. Written in place once the file
//     is in place (a rename would change the folder); all zeros until then.
//   head (at 128): per disk, ascending by id, i32 disk id and u32 flags
//     (1: names every query gets); the first key of every key block; u32
//     CRC-32 of the part
//   stamps: per disk, the nine i64 of its listing's stamp when it was
//     summarised; u32 CRC-32 of the part
//   key blocks: 64 entries a block (the last one fewer), each u32 key, u32
//     disk count, u32 offset into the lists, u32 length, u32 CRC-32 of the
//     list; keys ascending over all blocks; u32 CRC-32 of each block
//   lists: each key's disks as places in the head: a byte 0 and the places,
//     ascending, delta-coded as varints; or a byte 1 and a bit per disk
//     (whichever is shorter)
constexpr char kMagic[8] = {'T', 'S', 'N', 'S', '0', '0', '0', '1'};
constexpr std::size_t kHeader_Bytes = 56;
constexpr std::size_t kStamp_At = 64;
constexpr std::size_t kStamp_Bytes = 64;
constexpr std::size_t kHead_At = 128;
constexpr std::size_t kDisk_Bytes = 8;
constexpr std::size_t kListing_Stamp_Bytes = 9 * 8;
constexpr std::size_t kFirst_Read = 16384;
constexpr std::uint32_t kFlag_Always = 1;
constexpr std::uint32_t kMax_Disks = 1u << 24;

using trigram::Checked_Part;
using trigram::Crc;
using trigram::Decode_Ascending;
using trigram::kEntry_Bytes;
using trigram::kKey_Block_Bytes;
using trigram::kKeys_Per_Block;
std::uint32_t U32_At(const char* p) {
  return Load_Fixed<std::uint32_t>(p);
}
std::uint64_t U64_At(const char* p) {
  return Load_Fixed<std::uint64_t>(p);
}
std::int64_t I64_At(const char* p) {
  return Load_Fixed<std::int64_t>(p);
}

// A list's places: `count` of them, each below `disk_count`, ascending.
bool Decode_List(std::string_view bytes, std::uint32_t count, std::uint32_t disk_count,
                 std::vector<std::uint32_t>& out) {
  out.clear();
  if (bytes.empty() || count == 0 || count > disk_count) return false;
  const auto kind = static_cast<unsigned char>(bytes[0]);
  bytes.remove_prefix(1);
  out.reserve(count);
  if (kind == 1) {
    if (bytes.size() != (std::size_t{disk_count} + 7) / 8) return false;
    for (std::uint32_t i = 0; i < disk_count; ++i) {
      if ((static_cast<unsigned char>(bytes[i / 8]) >> (i % 8)) & 1) out.push_back(i);
    }
    return out.size() == count;
  }
  return kind == 0 && Decode_Ascending(bytes, count, disk_count, out);
}

std::string Encode_List(const std::vector<std::uint32_t>& places, std::uint32_t disk_count) {
  std::string varints(1, '\0');
  for (std::size_t i = 0; i < places.size(); ++i)
    Put_Varint(varints, i == 0 ? places[0] : places[i] - places[i - 1]);
  const std::size_t bitmap_bytes = (std::size_t{disk_count} + 7) / 8;
  if (varints.size() <= bitmap_bytes + 1) return varints;
  std::string bitmap(bitmap_bytes + 1, '\0');
  bitmap[0] = 1;
  for (const std::uint32_t p : places)
    bitmap[1 + p / 8] = static_cast<char>(bitmap[1 + p / 8] | (1 << (p % 8)));
  return bitmap;
}

// The stamp: the folder's state, and the disk table's (a catalogue copied
// over this one file by file, in place, changes that file but maybe not
// the folder's names).
std::string Stamp_Bytes(const platform::File_System::Folder_Stamp& folder,
                        const platform::File_System::File_Stamp& disks) {
  std::string out;
  Put_I64(out, folder.identity);
  Put_I64(out, folder.change_ns);
  Put_I64(out, folder.status_ns);
  Put_I64(out, disks.size);
  Put_I64(out, disks.time_ns);
  Put_I64(out, disks.identity);
  Put_U32(out, Crc(out));
  out.resize(kStamp_Bytes, '\0');
  return out;
}

platform::File_System::File_Stamp Disk_Table_Stamp(catalogue::TDM& dm) {
  return dm.file_system().Stamp_File(dm.Database_File("cd.dat"));
}

void Put_Listing_Stamp(std::string& out, const Listing_Stamp& s) {
  for (const std::int64_t v : {s.files_size, s.files_time, s.files_id, s.folders_size,
                               s.folders_time, s.folders_id, s.tags_size, s.tags_time, s.tags_id})
    Put_I64(out, v);
}

Listing_Stamp Listing_Stamp_At(const char* p) {
  Listing_Stamp s;
  std::int64_t* fields[] = {&s.files_size,   &s.files_time,   &s.files_id,
                            &s.folders_size, &s.folders_time, &s.folders_id,
                            &s.tags_size,    &s.tags_time,    &s.tags_id};
  for (std::size_t i = 0; i < 9; ++i) *fields[i] = I64_At(p + 8 * i);
  return s;
}

// The parts of a summary's header.
struct Header {
  std::uint32_t disk_count = 0, key_count = 0, key_block_count = 0;
  std::uint64_t stamps_at = 0, key_blocks_at = 0, lists_at = 0, file_size = 0;
  std::uint64_t Head_Bytes() const {
    return std::uint64_t{disk_count} * kDisk_Bytes + 4ull * key_block_count + 4;
  }
};

// The header of `bytes` (the file's start), checked against itself.
std::optional<Header> Read_Header(std::string_view bytes) {
  if (bytes.size() < kHead_At || std::memcmp(bytes.data(), kMagic, 8) != 0 ||
      !Checked_Part(bytes.substr(0, kHeader_Bytes + 4))) {
    return std::nullopt;
  }
  const char* p = bytes.data();
  Header h;
  h.disk_count = U32_At(p + 8);
  h.key_count = U32_At(p + 12);
  h.key_block_count = U32_At(p + 16);
  h.stamps_at = U64_At(p + 24);
  h.key_blocks_at = U64_At(p + 32);
  h.lists_at = U64_At(p + 40);
  h.file_size = U64_At(p + 48);
  if (h.disk_count > kMax_Disks || h.key_count > 0x1000000 ||
      h.key_block_count != (h.key_count + kKeys_Per_Block - 1) / kKeys_Per_Block ||
      h.stamps_at != kHead_At + h.Head_Bytes() ||
      h.key_blocks_at != h.stamps_at + kListing_Stamp_Bytes * h.disk_count + 4 ||
      h.lists_at != h.key_blocks_at + kEntry_Bytes * h.key_count + 4ull * h.key_block_count ||
      h.file_size < h.lists_at) {
    return std::nullopt;
  }
  return h;
}

// Whether the stamp in `bytes` (the file's start) is the folder's `now`.
bool Stamp_Is(std::string_view bytes, const platform::File_System::Folder_Stamp& folder,
              const platform::File_System::File_Stamp& disks) {
  if (!folder.Known() || bytes.size() < kStamp_At + kStamp_Bytes) return false;
  const std::string_view stamp = bytes.substr(kStamp_At, kStamp_Bytes);
  return stamp == Stamp_Bytes(folder, disks);
}

// A summary read whole, for the build that follows it: each covered disk's
// listing stamp, flags and keys.
struct Old_Summary {
  std::vector<std::int32_t> disks;
  std::vector<std::uint32_t> flags;
  std::vector<Listing_Stamp> stamps;
  std::vector<std::uint32_t> keys;
  std::vector<std::vector<std::uint32_t>> lists;  // places, per key
};

std::optional<Old_Summary> Read_Old_Summary(platform::File_System& fs, const std::string& path) {
  std::string bytes;
  if (!fs.Read_File(path, bytes).Ok()) return std::nullopt;
  const auto h = Read_Header(bytes);
  if (!h || bytes.size() != h->file_size) return std::nullopt;
  const std::string_view all(bytes);
  const auto head = Checked_Part(all.substr(kHead_At, static_cast<std::size_t>(h->Head_Bytes())));
  const auto stamps = Checked_Part(
      all.substr(static_cast<std::size_t>(h->stamps_at), kListing_Stamp_Bytes * h->disk_count + 4));
  if (!head || !stamps) return std::nullopt;
  Old_Summary out;
  for (std::uint32_t i = 0; i < h->disk_count; ++i) {
    out.disks.push_back(Load_Fixed<std::int32_t>(head->data() + i * kDisk_Bytes));
    out.flags.push_back(U32_At(head->data() + i * kDisk_Bytes + 4));
    out.stamps.push_back(Listing_Stamp_At(stamps->data() + i * kListing_Stamp_Bytes));
    if (i > 0 && out.disks[i] <= out.disks[i - 1]) return std::nullopt;
  }
  out.keys.reserve(h->key_count);
  out.lists.reserve(h->key_count);
  std::uint64_t expected = 0;
  for (std::uint32_t b = 0; b < h->key_block_count; ++b) {
    const std::uint32_t n = std::min(kKeys_Per_Block, h->key_count - b * kKeys_Per_Block);
    const auto block = Checked_Part(all.substr(
        static_cast<std::size_t>(h->key_blocks_at) + b * kKey_Block_Bytes, n * kEntry_Bytes + 4));
    if (!block || block->size() != n * kEntry_Bytes) return std::nullopt;
    for (std::uint32_t i = 0; i < n; ++i) {
      const char* e = block->data() + i * kEntry_Bytes;
      const std::uint32_t key = U32_At(e), count = U32_At(e + 4), offset = U32_At(e + 8),
                          length = U32_At(e + 12), crc = U32_At(e + 16);
      if (key > 0xFFFFFF || (!out.keys.empty() && key <= out.keys.back()) || offset != expected ||
          h->lists_at + offset + length > bytes.size()) {
        return std::nullopt;
      }
      const std::string_view list =
          all.substr(static_cast<std::size_t>(h->lists_at + offset), length);
      std::vector<std::uint32_t> places;
      if (crc != Crc(list) || !Decode_List(list, count, h->disk_count, places)) return std::nullopt;
      out.keys.push_back(key);
      out.lists.push_back(std::move(places));
      expected += length;
    }
  }
  if (h->lists_at + expected != bytes.size()) return std::nullopt;
  return out;
}

}  // namespace

std::string Name_Summary_File(const catalogue::TDM& dm) {
  return dm.Database_File("ni_all.idx");
}

const char* Name_Summary_State_Text(Name_Summary_State state) {
  switch (state) {
    case Name_Summary_State::Current:
      return "current";
    case Name_Summary_State::Missing:
      return "missing";
    case Name_Summary_State::Out_Of_Date:
      return "out of date";
    case Name_Summary_State::Damaged:
      return "damaged";
  }
  return "unknown";
}

std::optional<Name_Summary> Name_Summary::Load(catalogue::TDM& dm, Name_Summary_State* state) {
  auto say = [&](Name_Summary_State s) {
    if (state) *state = s;
    return std::nullopt;
  };
  platform::File_System& fs = dm.file_system();
  // The folder first: a summary stamped with the folder's state now was
  // current when that state began and nothing in the folder changed since.
  const platform::File_System::Folder_Stamp folder = fs.Stamp_Folder(dm.Database_Folder());
  Name_Summary x;
  Status io;
  x.file_ = fs.Open_Ranges(Name_Summary_File(dm), io);
  if (io.kind() == Status::Kind::Not_Found) return say(Name_Summary_State::Missing);
  // A change not finished yet: the catalogue is read as it will be, not as
  // its files stand.
  if (fs.Exists(dm.Database_File(catalogue::journal::kJournal_Name)))
    return say(Name_Summary_State::Out_Of_Date);
  std::vector<std::string> parts;
  if (io.Ok()) io = x.file_->Read({{0, kFirst_Read}}, parts);
  if (!io.Ok() || parts.size() != 1) return say(Name_Summary_State::Damaged);
  std::string& head = parts[0];
  const auto h = Read_Header(head);
  if (!h) return say(Name_Summary_State::Damaged);
  if (!Stamp_Is(head, folder, Disk_Table_Stamp(dm))) return say(Name_Summary_State::Out_Of_Date);
  const std::uint64_t head_end = kHead_At + h->Head_Bytes();
  if (head.size() < head_end) {
    if (head.size() < kFirst_Read) return say(Name_Summary_State::Damaged);
    const std::size_t have = head.size();
    std::vector<std::string> rest;
    if (!x.file_->Read({{have, static_cast<std::size_t>(head_end - have)}}, rest).Ok() ||
        rest.size() != 1 || rest[0].size() != head_end - have) {
      return say(Name_Summary_State::Damaged);
    }
    head += rest[0];
  }
  const auto part = Checked_Part(
      std::string_view(head).substr(kHead_At, static_cast<std::size_t>(h->Head_Bytes())));
  if (!part) return say(Name_Summary_State::Damaged);
  x.disk_ids_.resize(h->disk_count);
  for (std::uint32_t i = 0; i < h->disk_count; ++i) {
    const char* d = part->data() + i * kDisk_Bytes;
    x.disk_ids_[i] = Load_Fixed<std::int32_t>(d);
    if (i > 0 && x.disk_ids_[i] <= x.disk_ids_[i - 1]) return say(Name_Summary_State::Damaged);
    if (U32_At(d + 4) & kFlag_Always) x.always_.push_back(i);
  }
  x.block_first_keys_.resize(h->key_block_count);
  for (std::uint32_t b = 0; b < h->key_block_count; ++b) {
    const std::uint32_t key =
        U32_At(part->data() + std::size_t{h->disk_count} * kDisk_Bytes + 4 * b);
    if (key > 0xFFFFFF || (b > 0 && key <= x.block_first_keys_[b - 1]))
      return say(Name_Summary_State::Damaged);
    x.block_first_keys_[b] = key;
  }
  x.key_count_ = h->key_count;
  x.key_blocks_at_ = h->key_blocks_at;
  x.lists_at_ = h->lists_at;
  x.file_size_ = h->file_size;
  if (state) *state = Name_Summary_State::Current;
  return x;
}

Name_Summary_State Check_Name_Summary(catalogue::TDM& dm) {
  Name_Summary_State state = Name_Summary_State::Missing;
  Name_Summary::Load(dm, &state);
  return state;
}

std::int64_t Name_Summary::Place_Of(std::int32_t disk_id) const {
  const auto it = std::lower_bound(disk_ids_.begin(), disk_ids_.end(), disk_id);
  return it != disk_ids_.end() && *it == disk_id ? it - disk_ids_.begin() : -1;
}

struct Name_Summary::Lookup {
  bool damaged = false;
};

// Places of the disks that hold every trigram of `upper` (no wildcard) in
// some name; nothing when it is shorter than a trigram.
std::optional<std::vector<std::uint32_t>> Name_Summary::Text_Disks(std::string_view upper,
                                                                   Lookup& lookup) const {
  if (upper.size() < 3) return std::nullopt;
  const std::vector<std::uint32_t> keys = trigram::Keys_Of(upper);
  std::vector<trigram::Key_Entry> lists;
  switch (trigram::Read_Entries(*file_, {key_blocks_at_, key_count_, &block_first_keys_}, keys,
                                lists)) {
    case trigram::Entries::Absent:  // a trigram of no covered disk's names
      return std::vector<std::uint32_t>{};
    case trigram::Entries::Damaged:
      lookup.damaged = true;
      return std::vector<std::uint32_t>{};
    case trigram::Entries::Found:
      break;
  }
  const auto disk_count = static_cast<std::uint32_t>(disk_ids_.size());
  for (const trigram::Key_Entry& e : lists) {
    if (e.count == 0 || e.count > disk_count ||
        e.length > 1 + std::max<std::uint64_t>(5ull * e.count, (disk_count + 7) / 8) ||
        lists_at_ + e.offset + e.length > file_size_) {
      lookup.damaged = true;
      return std::vector<std::uint32_t>{};
    }
  }
  auto found = trigram::Common_Numbers(
      *file_, lists_at_, lists,
      [&](std::string_view bytes, const trigram::Key_Entry& e, std::vector<std::uint32_t>& out) {
        return Decode_List(bytes, e.count, disk_count, out);
      });
  if (!found) {
    lookup.damaged = true;
    return std::vector<std::uint32_t>{};
  }
  return found;
}

std::optional<std::vector<std::uint32_t>> Name_Summary::Disks_That_May_Match(
    const Name_Condition& name) const {
  Lookup lookup;
  auto text_disks = [&](std::string_view upper) { return Text_Disks(upper, lookup); };
  std::optional<std::vector<std::uint32_t>> found = Name_Condition_Numbers(name, text_disks);
  if (!found || lookup.damaged) return std::nullopt;
  if (!always_.empty()) *found = Unite_Lists(*found, always_);
  return found;
}

// ---- Building ----

Name_Summary_Build Build_Name_Summary(catalogue::TDM& dm, const std::vector<std::int32_t>& ids,
                                      const std::function<bool()>& stop) {
  Name_Summary_Build out;
  platform::File_System& fs = dm.file_system();
  const std::string path = Name_Summary_File(dm);
  auto stopped = [&] { return stop && stop(); };
  if (fs.Exists(dm.Database_File(catalogue::journal::kJournal_Name))) {
    out.error = "a change of the catalogue is not finished";
    return out;
  }
  if (!fs.Stamp_Folder(dm.Database_Folder()).Known()) {
    out.error = "the file system does not tell when the catalogue folder changes";
    return out;
  }
  std::vector<std::int32_t> disk_ids = ids;
  std::sort(disk_ids.begin(), disk_ids.end());
  disk_ids.erase(std::unique(disk_ids.begin(), disk_ids.end()), disk_ids.end());

  // What the summary there before knows of disks whose listing is unchanged.
  const std::optional<Old_Summary> old = Read_Old_Summary(fs, path);

  struct Disk {
    std::int32_t id = 0;
    std::uint32_t flags = 0;
    Listing_Stamp stamp;
  };
  std::vector<Disk> disks;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> lists;  // key -> places
  std::vector<std::int64_t> reused_place;  // old place -> new place, -1: not reused
  if (old) reused_place.assign(old->disks.size(), -1);
  std::vector<std::uint32_t> keys;
  for (const std::int32_t id : disk_ids) {
    if (stopped()) {
      out.error = "stopped";
      return out;
    }
    const auto place = static_cast<std::uint32_t>(disks.size());
    const Listing_Stamp now = Current_Listing_Stamp(dm, id);
    if (old && now.files_time >= 0 && now.folders_time >= 0) {
      const auto it = std::lower_bound(old->disks.begin(), old->disks.end(), id);
      if (it != old->disks.end() && *it == id) {
        const auto old_place = static_cast<std::size_t>(it - old->disks.begin());
        if (old->stamps[old_place] == now) {
          reused_place[old_place] = place;
          disks.push_back({id, old->flags[old_place], now});
          ++out.reused;
          continue;
        }
      }
    }
    const std::optional<Name_Index> index = Name_Index::Load(dm, id);
    if (!index || !index->Read_Keys(keys)) continue;  // looked at by its own index
    disks.push_back({id, index->Has_Rows_For_Every_Query() ? kFlag_Always : 0, index->Stamp()});
    for (const std::uint32_t key : keys) lists[key].push_back(place);
  }
  if (old) {
    for (std::size_t k = 0; k < old->keys.size(); ++k) {
      std::vector<std::uint32_t>* list = nullptr;
      for (const std::uint32_t p : old->lists[k]) {
        if (reused_place[p] < 0) continue;
        if (!list) list = &lists[old->keys[k]];
        list->push_back(static_cast<std::uint32_t>(reused_place[p]));
      }
    }
  }
  if (disks.size() >= kMax_Disks) {
    out.error = "too many disks";
    return out;
  }

  // The file, with no stamp yet.
  std::vector<std::uint32_t> sorted_keys;
  sorted_keys.reserve(lists.size());
  for (const auto& [key, places] : lists) sorted_keys.push_back(key);
  std::sort(sorted_keys.begin(), sorted_keys.end());
  const auto disk_count = static_cast<std::uint32_t>(disks.size());
  const auto key_count = static_cast<std::uint32_t>(sorted_keys.size());
  const std::uint32_t key_block_count = (key_count + kKeys_Per_Block - 1) / kKeys_Per_Block;
  std::string head, stamps, blocks, list_bytes, block;
  for (const Disk& d : disks) {
    Put_I32(head, d.id);
    Put_U32(head, d.flags);
    Put_Listing_Stamp(stamps, d.stamp);
  }
  for (std::uint32_t b = 0; b < key_block_count; ++b)
    Put_U32(head, sorted_keys[b * kKeys_Per_Block]);
  Put_U32(head, Crc(head));
  Put_U32(stamps, Crc(stamps));
  for (std::uint32_t k = 0; k < key_count; ++k) {
    std::vector<std::uint32_t>& places = lists[sorted_keys[k]];
    std::sort(places.begin(), places.end());
    const std::string list = Encode_List(places, disk_count);
    Put_U32(block, sorted_keys[k]);
    Put_U32(block, static_cast<std::uint32_t>(places.size()));
    Put_U32(block, static_cast<std::uint32_t>(list_bytes.size()));
    Put_U32(block, static_cast<std::uint32_t>(list.size()));
    Put_U32(block, Crc(list));
    list_bytes += list;
    if ((k + 1) % kKeys_Per_Block == 0 || k + 1 == key_count) {
      Put_U32(block, Crc(block));
      blocks += block;
      block.clear();
    }
  }
  if (list_bytes.size() > 0xFFFFFFF0u) {
    out.error = "the summary would be too large";
    return out;
  }
  std::string bytes(kMagic, 8);
  Put_U32(bytes, disk_count);
  Put_U32(bytes, key_count);
  Put_U32(bytes, key_block_count);
  Put_U32(bytes, 0);
  const std::uint64_t stamps_at = kHead_At + head.size();
  const std::uint64_t key_blocks_at = stamps_at + stamps.size();
  const std::uint64_t lists_at = key_blocks_at + blocks.size();
  Put_U64(bytes, stamps_at);
  Put_U64(bytes, key_blocks_at);
  Put_U64(bytes, lists_at);
  Put_U64(bytes, lists_at + list_bytes.size());
  Put_U32(bytes, Crc(bytes));
  Put_U32(bytes, 0);
  bytes.append(kStamp_Bytes, '\0');
  bytes += head;
  bytes += stamps;
  bytes += blocks;
  bytes += list_bytes;
  if (stopped()) {
    out.error = "stopped";
    return out;
  }
  try {
    fs.Write_File_Atomic(path, bytes);
  } catch (const Error& e) {
    out.error = e.what();
    return out;
  }
  out.written = true;
  out.disks = disks.size();

  // The stamp: the folder's state once a later change is sure to show in
  // it, with every summarised listing still as it was summarised (a change
  // made before that look is caught here, one made after it by the state).
  platform::File_System::Folder_Stamp first;
  for (int waited_ms = 0;; waited_ms += 5) {
    first = fs.Stamp_Folder(dm.Database_Folder());
    if (first.Later_Changes_Show()) break;
    // A folder changed well after the clock says it is now (a clock set
    // back, a file server's own clock) would keep this waiting for long.
    constexpr std::int64_t kSkew_Ns = 1000000000;
    const bool skewed = first.clock_ns >= 0 &&
                        std::max(first.change_ns, first.status_ns) > first.clock_ns + kSkew_Ns;
    if (waited_ms >= 3000 || skewed || stopped()) {
      out.error = "the catalogue folder's times cannot tell later changes";
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const platform::File_System::File_Stamp disk_table = Disk_Table_Stamp(dm);
  for (const Disk& d : disks) {
    if (!(Current_Listing_Stamp(dm, d.id) == d.stamp)) {
      out.error = "a listing changed while the summary was built";
      return out;
    }
  }
  if (!(fs.Stamp_Folder(dm.Database_Folder()) == first)) {
    out.error = "the catalogue folder changed while the summary was built";
    return out;
  }
  const Status status =
      fs.Write_In_Place(path, kStamp_At, Stamp_Bytes(first, disk_table));
  if (!status.Ok()) {
    out.error = "cannot stamp the summary: " + status.Text();
    return out;
  }
  out.stamped = true;
  return out;
}

bool Delete_Name_Summary(catalogue::TDM& dm) {
  return dm.file_system().Delete_If_Exists(Name_Summary_File(dm));
}

}  // namespace tessary::search
