// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/compare/duplicates.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/file_system.h"
#include "core/catalogue/file_rows.h"

namespace tessary::compare {

namespace {

// One file that may have copies: 20 bytes, so ten million of them fit in
// 200 MB. `key` is the CRC-32, a hash of the name, or 0; `row` is the file's
// place in its files table (the n-th row), so that the second reading finds
// it without decoding the other rows.
struct Candidate {
  std::uint32_t size_lo;
  std::uint32_t size_hi;
  std::uint32_t key;
  std::uint32_t disk;  // index into the list of disks read
  std::uint32_t row;

  std::uint64_t Size() const { return (std::uint64_t{size_hi} << 32) | size_lo; }
};
static_assert(sizeof(Candidate) == 20);

bool Same_Class(const Candidate& a, const Candidate& b) {
  return a.size_hi == b.size_hi && a.size_lo == b.size_lo && a.key == b.key;
}

bool Class_Less(const Candidate& a, const Candidate& b) {
  if (a.size_hi != b.size_hi) return a.size_hi < b.size_hi;
  if (a.size_lo != b.size_lo) return a.size_lo < b.size_lo;
  return a.key < b.key;
}

// FNV-1a over the name's bytes: names that hash alike are told apart by
// their text once they are looked up.
std::uint32_t Name_Hash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// A hash of a candidate's size and key: its top bits choose the bucket,
// its low bits the counter of the bucket's first look.
std::uint64_t Class_Hash(const Candidate& c) {
  std::uint64_t h = (c.Size() * 0x9E3779B97F4A7C15ULL) ^ (std::uint64_t{c.key} * 0xC2B2AE3D27D4EB4FULL);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 29);
}

// Candidates spread over buckets by a hash of their size and key, so that
// files alike always share a bucket and each bucket is sorted alone, in the
// processor's cache. Each bucket grows by blocks (a growing array would hold
// its old and new copies at once) and is freed as soon as it is sorted.
class Candidate_Buckets {
 public:
  static constexpr unsigned kBuckets = 256;
  static constexpr std::size_t kBlock = 4096;

  void Push(const Candidate& c) {
    Bucket& b = buckets_[Class_Hash(c) >> 56];
    if (b.used == kBlock || b.blocks.empty()) {
      b.blocks.emplace_back(new Candidate[kBlock]);
      b.used = 0;
    }
    b.blocks.back()[b.used++] = c;
    ++count_;
  }
  std::size_t Count() const { return count_; }

  // Moves bucket `i`'s candidates into `out`, freeing the bucket.
  void Take(unsigned i, std::vector<Candidate>& out) {
    Bucket& b = buckets_[i];
    out.clear();
    for (std::size_t k = 0; k < b.blocks.size(); ++k) {
      const std::size_t n = k + 1 == b.blocks.size() ? b.used : kBlock;
      out.insert(out.end(), b.blocks[k].get(), b.blocks[k].get() + n);
      b.blocks[k].reset();
    }
    b.blocks.clear();
    b.blocks.shrink_to_fit();
    b.used = 0;
  }

 private:
  struct Bucket {
    std::vector<std::unique_ptr<Candidate[]>> blocks;
    std::size_t used = 0;
  };
  Bucket buckets_[kBuckets];
  std::size_t count_ = 0;
};

// A member of a group before its name and path are known.
struct Member {
  std::uint32_t disk;
  std::uint32_t row;
  std::uint32_t group;
};

// The disks to read, in catalogue order.
std::vector<std::int32_t> Disks_In_Scope(catalogue::TDM& dm, const Duplicate_Options& o) {
  std::vector<std::int32_t> out;
  catalogue::MemTable& cd = dm.CD_T;
  if (!cd.Active()) return out;
  const bool all = o.groups.empty() && o.disks.empty();
  std::unordered_set<std::int32_t> groups, extra_disks;
  for (const std::int32_t g : o.groups) {
    for (const std::int32_t d : catalogue::Group_Descendants(dm, g)) groups.insert(d);
  }
  if (!groups.empty() && dm.AG_T.Active()) {
    catalogue::MemTable& ag = dm.AG_T;
    const int group = ag.Field_Index("Group_Id");
    const int disk = ag.Field_Index("Disk_Id");
    for (std::size_t r = 0; r < ag.Row_Count(); ++r) {
      if (groups.count(static_cast<std::int32_t>(ag.Int(group, r)))) {
        extra_disks.insert(static_cast<std::int32_t>(ag.Int(disk, r)));
      }
    }
  }
  const std::unordered_set<std::int32_t> disks(o.disks.begin(), o.disks.end());
  const int id_col = cd.Field_Index("Id");
  const int group_col = cd.Field_Index("Heading_ID");
  for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
    const auto id = static_cast<std::int32_t>(cd.Int(id_col, r));
    const auto group = static_cast<std::int32_t>(cd.Int(group_col, r));
    if (all || disks.count(id) || groups.count(group) || extra_disks.count(id)) out.push_back(id);
  }
  return out;
}

struct Found_Row {
  std::int32_t file_id;
  std::int32_t folder_id;
  std::uint32_t crc32;
  std::string name;
};

}  // namespace

Duplicates_Result Find_Duplicates(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                                  const Duplicate_Options& o, Progress& progress) {
  Duplicates_Result result;
  const std::vector<std::int32_t> disks = Disks_In_Scope(dm, o);
  const std::int64_t min_size = std::max<std::int64_t>(o.min_size, 1);
  platform::File_System& fs = dm.file_system();
  platform::File_Bytes bytes;

  progress.Progress_Start(Progress::Kind::Search, true, static_cast<std::int64_t>(disks.size()));
  struct Finish {
    Progress& p;
    ~Finish() { p.Progress_Finish(); }
  } finish{progress};

  // The bytes of a disk's files table and a reader over them; false (with
  // the damage noted) when it cannot be read, false alone when it is missing.
  auto open_files = [&](std::int32_t disk_id, std::unique_ptr<catalogue::Files_Table_Scanner>& out,
                        bool note) {
    const std::string file = dm.Listing_File("files_", disk_id);
    if (!fs.Exists(file)) return false;
    const std::string name = platform::Name_Of(file);
    const Status io = fs.Map_File(file, bytes);
    if (!io.Ok()) {
      if (note) result.damaged.push_back({disk_id, name + ": cannot be read"});
      return false;
    }
    try {
      out = std::make_unique<catalogue::Files_Table_Scanner>(bytes.View(), name);
    } catch (const Error& e) {
      if (note) result.damaged.push_back({disk_id, e.what()});
      return false;
    }
    if (note && out->Header_Dropped_Bytes() > 0) {
      // What the header lets be read is used; the rest is named.
      result.damaged.push_back({disk_id, name + ": " + std::to_string(out->Header_Dropped_Bytes()) +
                                             " bytes could not be read"});
    }
    return true;
  };

  // 1. Every file that passes the conditions, as a 20-byte candidate.
  Candidate_Buckets buckets;
  for (std::size_t d = 0; d < disks.size(); ++d) {
    if (!progress.Progress_Step(1)) {
      result.complete = false;
      break;
    }
    std::unique_ptr<catalogue::Files_Table_Scanner> scanner;
    if (!open_files(disks[d], scanner, true)) continue;
    const auto disk = static_cast<std::uint32_t>(d);
    std::uint32_t row = 0;
    const catalogue::Scan_Outcome outcome = scanner->Scan(
        [](std::string_view) { return true; },
        [&](const catalogue::File_Row& r) {
          const std::uint32_t at = row++;
          if (r.size < min_size) return true;
          std::uint32_t key = 0;
          switch (o.by) {
            case Duplicate_Key::Crc:
              if (r.crc32 == 0) return true;
              key = static_cast<std::uint32_t>(r.crc32);
              break;
            case Duplicate_Key::Name:
              key = Name_Hash(r.name);
              break;
            case Duplicate_Key::Size:
              break;
          }
          const auto size = static_cast<std::uint64_t>(r.size);
          buckets.Push({static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 32), key,
                        disk, at});
          return true;
        });
    result.files_read += static_cast<std::int64_t>(outcome.rows);
    if (outcome.dropped_bytes > 0) {
      result.damaged.push_back({disks[d], scanner->Describe_Damage(outcome)});
    }
  }
  result.candidates = static_cast<std::int64_t>(buckets.Count());

  // 2. Each bucket sorted by size and key: runs of two or more are the groups.
  std::vector<Member> members;
  std::vector<std::int64_t> group_sizes;
  {
    std::vector<Candidate> bucket;
    std::vector<std::uint8_t> seen;
    for (unsigned b = 0; b < Candidate_Buckets::kBuckets; ++b) {
      buckets.Take(b, bucket);
      // Most files have no copy. A first look counts the candidates by a
      // hash into small saturating counters; only those whose counter saw
      // two or more (copies, and a few that merely share a counter) are
      // sorted.
      std::size_t slots = 1024;
      while (slots < 2 * bucket.size()) slots *= 2;
      seen.assign(slots, 0);
      const std::uint64_t mask = slots - 1;
      for (const Candidate& c : bucket) {
        std::uint8_t& k = seen[Class_Hash(c) & mask];
        if (k < 2) ++k;
      }
      const auto end = std::partition(bucket.begin(), bucket.end(), [&](const Candidate& c) {
        return seen[Class_Hash(c) & mask] >= 2;
      });
      std::sort(bucket.begin(), end, Class_Less);
      const auto n = static_cast<std::size_t>(end - bucket.begin());
      for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && Same_Class(bucket[i], bucket[j])) ++j;
        if (j - i >= 2) {
          const auto g = static_cast<std::uint32_t>(group_sizes.size());
          group_sizes.push_back(static_cast<std::int64_t>(bucket[i].Size()));
          for (std::size_t k = i; k < j; ++k) members.push_back({bucket[k].disk, bucket[k].row, g});
        }
        i = j;
      }
    }
  }
  if (members.empty()) return result;

  // 3. Names and folder paths, disk by disk, for the members alone.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return a.disk != b.disk ? a.disk < b.disk : a.row < b.row;
  });
  std::vector<std::vector<Duplicate_File>> files(group_sizes.size());
  for (std::size_t i = 0; i < members.size();) {
    std::size_t j = i;
    while (j < members.size() && members[j].disk == members[i].disk) ++j;
    const std::int32_t disk_id = disks[members[i].disk];
    std::vector<Found_Row> found(j - i, Found_Row{0, 0, 0, {}});
    std::unique_ptr<catalogue::Files_Table_Scanner> scanner;
    if (open_files(disk_id, scanner, false)) {
      // Only the members' rows are decoded: rows are counted as they pass.
      std::uint32_t row = 0;
      std::size_t next = i;
      scanner->Scan(
          [&](std::string_view) {
            while (next < j && members[next].row < row) ++next;
            return next < j && members[next].row == row++;
          },
          [&](const catalogue::File_Row& r) {
            found[next - i] = {r.id, r.folder_id, static_cast<std::uint32_t>(r.crc32),
                               std::string(r.name)};
            ++next;
            return next < j;
          });
    }
    catalogue::TDm_Disk* listing = cache.Open_Listing_For_Search(disk_id, false, {}).get();
    for (std::size_t k = i; k < j; ++k) {
      const Found_Row& row = found[k - i];
      if (row.file_id == 0) continue;  // the table changed or could not be read again
      Duplicate_File f;
      f.disk_id = disk_id;
      f.file_id = row.file_id;
      f.name = row.name;
      f.size = group_sizes[members[k].group];
      f.crc32 = row.crc32;
      if (listing != nullptr) f.path = listing->Folder_Path(row.folder_id).Text;
      if (f.path.empty()) f.path = "/";
      files[members[k].group].push_back(std::move(f));
    }
    if (listing != nullptr) cache.Release_Listing(listing);
    i = j;
  }
  members.clear();
  members.shrink_to_fit();

  // 4. Groups by name are split by the exact names (hashes may collide);
  // every group is put in order and sorted by wasted space.
  for (std::size_t g = 0; g < files.size(); ++g) {
    std::vector<Duplicate_File>& list = files[g];
    auto by_place = [](const Duplicate_File& a, const Duplicate_File& b) {
      if (a.disk_id != b.disk_id) return a.disk_id < b.disk_id;
      if (a.path != b.path) return a.path < b.path;
      return a.name < b.name;
    };
    if (o.by == Duplicate_Key::Name) {
      std::stable_sort(list.begin(), list.end(),
                       [](const Duplicate_File& a, const Duplicate_File& b) { return a.name < b.name; });
      for (std::size_t i = 0; i < list.size();) {
        std::size_t j = i + 1;
        while (j < list.size() && list[j].name == list[i].name) ++j;
        if (j - i >= 2) {
          Duplicate_Group group;
          group.size = group_sizes[g];
          group.files.assign(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(i)),
                             std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(j)));
          std::sort(group.files.begin(), group.files.end(), by_place);
          result.groups.push_back(std::move(group));
        }
        i = j;
      }
    } else if (list.size() >= 2) {
      Duplicate_Group group;
      group.size = group_sizes[g];
      group.files = std::move(list);
      std::sort(group.files.begin(), group.files.end(), by_place);
      result.groups.push_back(std::move(group));
    }
    list.clear();
    list.shrink_to_fit();
  }
  std::sort(result.groups.begin(), result.groups.end(),
            [](const Duplicate_Group& a, const Duplicate_Group& b) {
              if (a.Wasted() != b.Wasted()) return a.Wasted() > b.Wasted();
              if (a.size != b.size) return a.size > b.size;
              const Duplicate_File& x = a.files.front();
              const Duplicate_File& y = b.files.front();
              if (x.disk_id != y.disk_id) return x.disk_id < y.disk_id;
              if (x.path != y.path) return x.path < y.path;
              return x.name < y.name;
            });
  for (const Duplicate_Group& g : result.groups) result.wasted_bytes += g.Wasted();
  return result;
}

search::Found_Page Duplicate_Rows(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                                  const Duplicates_Result& result, std::vector<std::int32_t>* group_of) {
  search::Found_Page rows;
  if (group_of) group_of->clear();
  // "disk:" and the folder path, made once for the files of one folder; the
  // disk's name and group, once for its files.
  std::map<std::pair<std::int32_t, std::string>, std::shared_ptr<const std::string>> paths;
  std::map<std::int32_t, std::pair<std::string, std::int32_t>> disks;
  for (std::size_t g = 0; g < result.groups.size(); ++g) {
    for (const Duplicate_File& f : result.groups[g].files) {
      auto disk = disks.find(f.disk_id);
      if (disk == disks.end()) {
        disk = disks.emplace(f.disk_id, std::pair(dm.Get_Disk_Name(f.disk_id), dm.Get_Disk_Group(f.disk_id)))
                   .first;
      }
      auto& path = paths[{f.disk_id, f.path}];
      if (!path) {
        path = std::make_shared<const std::string>(disk->second.first + ":" +
                                                   (f.path == "/" ? std::string() : f.path));
      }
      search::Found_Entry e;
      e.ID = f.file_id;
      e.Name = f.name;
      e.Size = f.size;
      if (Expected<catalogue::TDm_Disk&> listing = cache.Get_Listing(f.disk_id)) {
        const std::ptrdiff_t row = listing->File_Row(f.file_id);
        if (row >= 0) e.Date = listing->Files_T.Int(listing->fi.File_Date, static_cast<std::size_t>(row));
      }
      e.Path_Text = path;
      e.Disk_ID = f.disk_id;
      e.Group_ID = disk->second.second;
      e.CRC32 = static_cast<std::int32_t>(f.crc32);
      rows.Add(e);
      if (group_of) group_of->push_back(static_cast<std::int32_t>(g));
    }
  }
  return rows;
}

}  // namespace tessary::compare
