#include "core/compare/duplicates.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/file_system.h"
#include "core/search/file_rows.h"

namespace tessary::compare {

namespace {

// One file that may have copies: 20 bytes, so ten million of them fit in
// 200 MB. `key` is the CRC-32, a hash of the name, or 0.
struct Candidate {
  std::uint32_t size_lo;
  std::uint32_t size_hi;
  std::uint32_t key;
  std::uint32_t disk;  // index into the list of disks read
  std::int32_t file_id;

  std::uint64_t Size() const { return (std::uint64_t{size_hi} << 32) | size_lo; }
};
static_assert(sizeof(Candidate) == 20);

bool Same_Class(const Candidate& a, const Candidate& b) {
  return a.size_hi == b.size_hi && a.size_lo == b.size_lo && a.key == b.key;
}

bool Candidate_Less(const Candidate& a, const Candidate& b) {
  if (a.size_hi != b.size_hi) return a.size_hi < b.size_hi;
  if (a.size_lo != b.size_lo) return a.size_lo < b.size_lo;
  if (a.key != b.key) return a.key < b.key;
  if (a.disk != b.disk) return a.disk < b.disk;
  return a.file_id < b.file_id;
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

// Candidates collected in blocks, so that growing never copies (a growing
// vector would hold the old and the new array at once) and then moved into
// one array of the exact size, block by block.
class Candidate_Blocks {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  void Push(const Candidate& c) {
    if (used_ == kBlock || blocks_.empty()) {
      blocks_.emplace_back(new Candidate[kBlock]);
      used_ = 0;
    }
    blocks_.back()[used_++] = c;
    ++count_;
  }
  std::size_t Count() const { return count_; }

  std::unique_ptr<Candidate[]> Take_All() {
    std::unique_ptr<Candidate[]> all(new Candidate[count_ == 0 ? 1 : count_]);
    std::size_t at = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t n = b + 1 == blocks_.size() ? used_ : kBlock;
      std::copy(blocks_[b].get(), blocks_[b].get() + n, all.get() + at);
      at += n;
      blocks_[b].reset();
    }
    blocks_.clear();
    used_ = 0;
    return all;
  }

 private:
  std::vector<std::unique_ptr<Candidate[]>> blocks_;
  std::size_t used_ = 0;
  std::size_t count_ = 0;
};

// A member of a group before its name and path are known.
struct Member {
  std::uint32_t disk;
  std::int32_t file_id;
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
  auto open_files = [&](std::int32_t disk_id, std::unique_ptr<search::Files_Table_Scanner>& out,
                        bool note) {
    const std::string file = dm.Listing_File("files_", disk_id);
    if (!fs.Exists(file)) return false;
    const std::string name = platform::Name_Of(file);
    const platform::Io_Result io = fs.Map_File(file, bytes);
    if (io != platform::Io_Result::Ok) {
      if (note) result.damaged.push_back({disk_id, name + ": cannot be read"});
      return false;
    }
    try {
      out = std::make_unique<search::Files_Table_Scanner>(bytes.View(), name);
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
  Candidate_Blocks blocks;
  for (std::size_t d = 0; d < disks.size(); ++d) {
    if (!progress.Progress_Step(1)) {
      result.complete = false;
      break;
    }
    std::unique_ptr<search::Files_Table_Scanner> scanner;
    if (!open_files(disks[d], scanner, true)) continue;
    const auto disk = static_cast<std::uint32_t>(d);
    const search::Scan_Outcome outcome = scanner->Scan(
        [](std::string_view) { return true; },
        [&](const search::File_Row& r) {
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
          blocks.Push({static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 32), key,
                       disk, r.id});
          return true;
        });
    result.files_read += static_cast<std::int64_t>(outcome.rows);
    if (outcome.dropped_bytes > 0) {
      result.damaged.push_back({disks[d], scanner->Describe_Damage(outcome)});
    }
  }
  result.candidates = static_cast<std::int64_t>(blocks.Count());

  // 2. Sorted by size and key, runs of two or more are the groups.
  const std::size_t n = blocks.Count();
  std::vector<Member> members;
  std::vector<std::int64_t> group_sizes;
  {
    std::unique_ptr<Candidate[]> all = blocks.Take_All();
    std::sort(all.get(), all.get() + n, Candidate_Less);
    for (std::size_t i = 0; i < n;) {
      std::size_t j = i + 1;
      while (j < n && Same_Class(all[i], all[j])) ++j;
      if (j - i >= 2) {
        const auto g = static_cast<std::uint32_t>(group_sizes.size());
        group_sizes.push_back(static_cast<std::int64_t>(all[i].Size()));
        for (std::size_t k = i; k < j; ++k) members.push_back({all[k].disk, all[k].file_id, g});
      }
      i = j;
    }
  }
  if (members.empty()) return result;

  // 3. Names and folder paths, disk by disk, for the members alone.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return a.disk != b.disk ? a.disk < b.disk : a.file_id < b.file_id;
  });
  std::vector<std::vector<Duplicate_File>> files(group_sizes.size());
  for (std::size_t i = 0; i < members.size();) {
    std::size_t j = i;
    while (j < members.size() && members[j].disk == members[i].disk) ++j;
    const std::int32_t disk_id = disks[members[i].disk];
    std::vector<Found_Row> found(j - i, Found_Row{0, 0, 0, {}});
    std::unique_ptr<search::Files_Table_Scanner> scanner;
    if (open_files(disk_id, scanner, false)) {
      const Member* first = members.data() + i;
      const Member* last = members.data() + j;
      scanner->Scan([](std::string_view) { return true; },
                    [&](const search::File_Row& r) {
                      const Member* m = std::lower_bound(
                          first, last, r.id,
                          [](const Member& a, std::int32_t id) { return a.file_id < id; });
                      if (m != last && m->file_id == r.id) {
                        found[static_cast<std::size_t>(m - first)] = {
                            r.id, r.folder_id, static_cast<std::uint32_t>(r.crc32),
                            std::string(r.name)};
                      }
                      return true;
                    });
    }
    catalogue::TDm_Disk* listing = cache.Open_Listing_For_Search(disk_id, false, {});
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

}  // namespace tessary::compare
