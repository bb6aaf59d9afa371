// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mount/catalogue_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "core/catalogue/body_store.h"
#include "core/platform/clock.h"
#include "core/platform/directory_walker.h"
#include "core/platform/file_system.h"

namespace tessary::mount {
namespace {

using catalogue::TDm_Disk;

// Node kinds in the top two bits.
constexpr int kKind_Shift = 62;
// These values are part of every node number. kRoot_Node is 1, whose top two bits are 0, so the
// root falls under kKind_Root without being built by Make_Node.
constexpr std::uint64_t kKind_Root = 0, kKind_Group = 1, kKind_Folder = 2, kKind_File = 3;
constexpr int kAppearance_Shift = 31;
// Appearance and id get 31 bits each, which with the two kind bits fills all 64. Decode uses this
// same mask for both fields.
constexpr std::uint64_t kId_Mask = (std::uint64_t{1} << 31) - 1;

// File id 5 in appearance 2 becomes (3 << 62) | (2 << 31) | 5 = 0xC000000100000005. Decode undoes
// this with the same shifts, so the two have to change together.
Node Make_Node(std::uint64_t kind, std::uint64_t appearance, std::uint64_t id) {
  return (kind << kKind_Shift) | (appearance << kAppearance_Shift) | (id & kId_Mask);
}

// Both halves pass through uint32 first; a negative disk would otherwise be sign-extended and
// overwrite the group's half. Group 3 with disk 7 gives 0x0000000300000007.
std::uint64_t Pair_Key(std::int32_t group, std::int32_t disk) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(group)) << 32) |
         static_cast<std::uint32_t>(disk);
}

// Rounds up to whole 512-byte blocks: 512 bytes take 1 block, 513 take (513 + 511) / 512 = 2. Zero
// and negative sizes take none.
std::int64_t Blocks_Of(std::int64_t size) { return size > 0 ? (size + 511) / 512 : 0; }

}  // namespace

struct Catalogue_View::Decoded {
  std::uint64_t kind = 0;
  std::int32_t group = 0;  // a group node; the group a disk appears in
  std::uint32_t appearance = 0;
  std::int32_t disk = 0;
  std::int32_t id = 0;  // folder (0: the disk's root) or file id
};

// A path component cannot contain "/" or a NUL, and "." and ".." are reserved for the folder
// itself and its parent. Different names can come out equal here, so Build_Contents resolves
// collisions on the result, not on the raw name.
std::string Safe_Name(std::string_view name) {
  if (name.empty()) return "_";
  if (name == ".") return "\u2024";
  if (name == "..") return "\u2024\u2024";
  std::string out;
  out.reserve(name.size());
  // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all above 0x7F
  // and cannot be mistaken for the ASCII characters tested here.
  for (const char c : name) {
    if (c == '/') {
      out += "\u2215";
    } else if (c == '\\') {
      out += "\u29F5";
    } else if (c == '\0') {
      out += "_";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Numbered_Name(std::string_view name, int n, bool is_file) {
  const std::string suffix = " (" + std::to_string(n) + ")";
  const auto dot = name.find_last_of('.');
  // A dot in first place does not start an extension, so the file ".profile" becomes ".profile
  // (2)". Only the last extension is split off: "a.tar.gz" becomes "a.tar (2).gz".
  if (is_file && dot != std::string_view::npos && dot > 0) {
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
  }
  return std::string(name) + suffix;
}

namespace {

// The local zone as the C library read it. glibc's mktime reads the zone
// again at every call (a stat of /etc/localtime when TZ is not set, for each
// file shown), while localtime_r uses what was read last; so conversions go
// through localtime_r, and the zone is read again (tzset) only when TZ or
// the zone file has changed.
struct Zone_State {
  std::atomic<std::uint64_t> generation{1};  // changes when the zone is read again
  std::mutex m;
  std::string tz;     // TZ as it was ("\x01" when not set)
  std::string file;   // what /etc/localtime leads to, and its identity
  std::uint64_t ino = 0;
  std::int64_t mtime_ns = 0;
};

Zone_State& Zone() {
  static Zone_State zone;
  return zone;
}

// The local wall-clock fields of `t` and the zone's offset then, as
// localtime_r gives them (with the zone as it was last read).
bool Local_Fields(std::time_t t, std::tm& tm) { return ::localtime_r(&t, &tm) != nullptr; }

// The time whose local wall-clock time is `c` (minutes and seconds zero),
// as mktime with tm_isdst -1 gives it. Away from a change of the zone's
// offset the answer is the one time whose local time is `c`; near a change
// (a time that is missing or shown twice) mktime decides, as before.
std::int64_t Local_Hour_To_Unix(const Civil_Date_Time& c) {
  const std::int64_t days = Ordinal_From_Civil(c.year, c.month, c.day) - Ordinal_From_Civil(1970, 1, 1);
  const std::int64_t as_utc = days * 86'400 + c.hour * 3'600;
  std::tm tm{};
  if (Local_Fields(static_cast<std::time_t>(as_utc), tm)) {
    const std::int64_t guess = as_utc - tm.tm_gmtoff;
    std::tm at{}, before{}, after{};
    // Six hours on either side: no change of offset near it.
    if (Local_Fields(static_cast<std::time_t>(guess), at) &&
        Local_Fields(static_cast<std::time_t>(guess - 6 * 3'600), before) &&
        Local_Fields(static_cast<std::time_t>(guess + 6 * 3'600), after) &&
        before.tm_gmtoff == at.tm_gmtoff && after.tm_gmtoff == at.tm_gmtoff &&
        at.tm_year == c.year - 1900 && at.tm_mon == c.month - 1 && at.tm_mday == c.day &&
        at.tm_hour == c.hour && at.tm_min == 0 && at.tm_sec == 0) {
      return guess;
    }
  }
  std::tm local{};
  local.tm_year = c.year - 1900;
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_hour = c.hour;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

}  // namespace

bool Check_Time_Zone() {
  Zone_State& zone = Zone();
  std::lock_guard<std::mutex> lock(zone.m);
  const char* tz = std::getenv("TZ");
  std::string file;
  std::uint64_t ino = 0;
  std::int64_t mtime_ns = 0;
  if (tz == nullptr) {
    // The link itself may be replaced, or the file it leads to.
    char target[4096];
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target);
    if (n > 0) file.assign(target, static_cast<std::size_t>(n));
    struct stat st {};
    if (::stat("/etc/localtime", &st) == 0) {
      ino = st.st_ino;
      mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
  }
  const std::string tz_text = tz == nullptr ? std::string("\x01") : std::string(tz);
  if (tz_text == zone.tz && file == zone.file && ino == zone.ino && mtime_ns == zone.mtime_ns) return false;
  const bool first = zone.tz.empty() && zone.file.empty() && zone.ino == 0;
  zone.tz = tz_text;
  zone.file = file;
  zone.ino = ino;
  zone.mtime_ns = mtime_ns;
  ::tzset();
  zone.generation.fetch_add(1, std::memory_order_release);
  return !first;
}

std::int64_t Unix_Time(Stamp stamp) {
  if (stamp <= 0) return 0;
  // The zone's offset changes at most on the hour: one conversion per hour
  // of stamps met, for as long as the zone stays as it was read.
  constexpr std::int64_t kMs_Per_Hour = 3'600'000;
  thread_local std::int64_t cached_hour = std::numeric_limits<std::int64_t>::min();
  thread_local std::int64_t cached_base = 0;
  thread_local std::uint64_t cached_generation = 0;
  const std::uint64_t generation = Zone().generation.load(std::memory_order_acquire);
  const std::int64_t hour = stamp / kMs_Per_Hour;
  if (hour != cached_hour || generation != cached_generation) {
    cached_base = Local_Hour_To_Unix(Civil_From_Stamp(hour * kMs_Per_Hour));
    cached_hour = hour;
    cached_generation = generation;
  }
  return cached_base + (stamp - hour * kMs_Per_Hour) / 1000;
}

Catalogue_View::Catalogue_View(std::string database_folder, const Texts& texts, View_Options options)
    : options_(std::move(options)),
      follower_(std::move(database_folder), texts,
                catalogue::Follower_Options{options_.max_listings, options_.max_listing_rows,
                                            options_.refresh_interval, options_.log}) {
  if (options_.max_folder_contents == 0) options_.max_folder_contents = 1;
}

Catalogue_View::~Catalogue_View() { contents_.clear(); }

void Catalogue_View::Log(const std::string& text) {
  if (options_.log) options_.log(text);
}

bool Catalogue_View::Open(std::string& error) {
  Check_Time_Zone();
  zone_look_ = std::chrono::steady_clock::now();
  if (!follower_.Open(error)) return false;
  Catalogue_Read();
  return true;
}

void Catalogue_View::Catalogue_Read() {
  Forget_Contents();
  damage_logged_.clear();
  dm_ = &follower_.dm();
  cache_ = &follower_.cache();
  Index_Catalogue();
}

bool Catalogue_View::Refresh(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (force || now - zone_look_ >= options_.refresh_interval) {
    zone_look_ = now;
    // Another zone: the folders' contents shown carry times of the old one.
    if (Check_Time_Zone()) Forget_Contents();
  }
  if (!follower_.Refresh(force)) return false;
  Catalogue_Read();
  return true;
}

void Catalogue_View::Index_Catalogue() {
  memberships_.clear();
  location_names_.clear();
  tree_.emplace(*dm_);
  for (const catalogue::Group_Facts& g : tree_->Groups()) {
    for (std::int32_t disk : tree_->Disks_Of(g.id)) memberships_.insert(Pair_Key(g.id, disk));
  }
  const catalogue::MemTable& loc = dm_->Location_T;
  const catalogue::Named_Columns& lc = dm_->location_col;
  for (std::size_t r = 0; r < loc.Row_Count(); ++r) {
    location_names_.emplace(static_cast<std::int32_t>(loc.Int(lc.ID, r)), std::string(loc.Text(lc.Name, r)));
  }
}

bool Catalogue_View::Group_Shown(std::int32_t group) const {
  if (tree_->Group(group) == nullptr) return false;
  return !root_group_ || tree_->Is_Within(group, *root_group_);
}

// Gives a pair the same number for the life of the view, so its nodes keep their meaning across
// rereads. Numbers start at 1 (the position in appearances_ plus one), which leaves 0 to mean no
// appearance. Entries must not be removed or reordered.
std::uint32_t Catalogue_View::Appearance(std::int32_t group, std::int32_t disk) {
  const auto key = Pair_Key(group, disk);
  if (const auto it = appearance_of_.find(key); it != appearance_of_.end()) return it->second;
  appearances_.emplace_back(group, disk);
  const auto n = static_cast<std::uint32_t>(appearances_.size());
  appearance_of_.emplace(key, n);
  return n;
}

// Checks a node against the current reading as well as splitting it. It does not look into the
// disk's listing, so callers still have to find the folder or file row themselves.
bool Catalogue_View::Decode(Node node, Decoded& out) const {
  out = Decoded{};
  out.kind = node >> kKind_Shift;
  // Of all numbers whose kind bits are 0, only kRoot_Node is accepted.
  if (out.kind == kKind_Root) return node == kRoot_Node;
  if (out.kind == kKind_Group) {
    out.group = static_cast<std::int32_t>(node & kId_Mask);
    // The mounted group itself is the root, not a node of its own.
    if (root_group_ && out.group == *root_group_) return false;
    return Group_Shown(out.group);
  }
  out.appearance = static_cast<std::uint32_t>((node >> kAppearance_Shift) & kId_Mask);
  out.id = static_cast<std::int32_t>(node & kId_Mask);
  // Rejects numbers that were never given out, and protects the index below.
  if (out.appearance == 0 || out.appearance > appearances_.size()) return false;
  std::tie(out.group, out.disk) = appearances_[out.appearance - 1];
  // The disk may have left the group (or the catalogue) since.
  return memberships_.count(Pair_Key(out.group, out.disk)) && Group_Shown(out.group) &&
         (out.kind == kKind_Folder || out.id > 0);
}

TDm_Disk* Catalogue_View::Listing(std::int32_t disk) {
  Expected<TDm_Disk&> read = follower_.Listing(disk);
  TDm_Disk* l = read.get();
  if (!l) {
    if (damage_logged_.insert(disk).second) {
      const std::string why = read.status().kind() == Status::Kind::Not_Found
                                  ? "its listing files are missing"
                                  : catalogue::Listing_Problem_Text(read.status());
      Log("disk " + std::to_string(disk) + " \"" + dm_->Get_Disk_Name(disk) + "\" is shown empty: " + why);
    }
    return nullptr;
  }
  if (!l->Damage.empty() && damage_logged_.insert(disk).second) {
    Log("disk " + std::to_string(disk) + " \"" + dm_->Get_Disk_Name(disk) +
        "\" is shown as far as it could be read: " + l->Damage);
  }
  return l;
}

Node_Attr Catalogue_View::Group_Attr(std::int32_t group) {
  Node_Attr a;
  a.node = Make_Node(kKind_Group, 0, static_cast<std::uint64_t>(group));
  a.is_folder = true;
  a.mode = S_IFDIR | 0555;
  catalogue::MemTable& g = dm_->Heading_T;
  const std::size_t r = tree_->Group(group)->row;
  const int modified = dm_->heading_col.Last_Modify, created = dm_->heading_col.Create_Date;
  a.mtime = Unix_Time(!g.Is_Null(modified, r) ? g.Int(modified, r) : g.Int(created, r));
  return a;
}

Node_Attr Catalogue_View::Disk_Attr(std::uint32_t appearance, std::int32_t disk) {
  Node_Attr a;
  a.node = Make_Node(kKind_Folder, appearance, 0);
  a.is_folder = true;
  a.mode = S_IFDIR | 0555;
  catalogue::MemTable& cd = dm_->CD_T;
  const std::size_t r = tree_->Disk(disk)->row;
  a.mtime = Unix_Time(Stamp_Of_Ordinal(static_cast<Day_Ordinal>(cd.Int(dm_->cd_col.Loading_Date, r))));
  return a;
}

Node_Attr Catalogue_View::Folder_Attr(std::uint32_t appearance, TDm_Disk& l, std::size_t row) {
  const auto& t = l.Folders_T;
  Node_Attr a;
  a.node = Make_Node(kKind_Folder, appearance, static_cast<std::uint64_t>(t.Int(l.fo.ID, row)));
  a.is_folder = true;
  const bool read_only = (t.Int(l.fo.Attr, row) & platform::kAttr_Read_Only) != 0;
  const bool in_archive = t.Int(l.fo.Virt, row) == catalogue::kVirt_Archive_Folder;
  // The write bit reflects the catalogued read-only attribute; it does not make anything in the
  // view writable. Folders inside archives never get it.
  a.mode = S_IFDIR | (read_only || in_archive ? 0555 : 0755);
  a.mtime = Unix_Time(t.Int(l.fo.Folder_Date, row));
  return a;
}

Node_Attr Catalogue_View::File_Attr(std::uint32_t appearance, TDm_Disk& l, std::size_t row) {
  const auto& t = l.Files_T;
  Node_Attr a;
  a.node = Make_Node(kKind_File, appearance, static_cast<std::uint64_t>(t.Int(l.fi.ID, row)));
  const bool read_only = (t.Int(l.fi.Attr, row) & platform::kAttr_Read_Only) != 0;
  const bool in_archive = t.Int(l.fi.Virt, row) == catalogue::kVirt_Archive_File;
  a.mode = S_IFREG | (read_only || in_archive ? 0444 : 0644);
  // A negative catalogued size is shown as 0.
  a.size = std::max<std::int64_t>(0, t.Int(l.fi.Size, row));
  // An archive's entries take no space of their own: the archive file
  // beside their folder holds it.
  a.blocks = in_archive ? 0 : Blocks_Of(a.size);
  a.mtime = Unix_Time(t.Int(l.fi.File_Date, row));
  return a;
}

int Catalogue_View::Get_Attr(Node node, Node_Attr& out) {
  Refresh();
  Decoded d;
  if (!Decode(node, d)) return ENOENT;
  switch (d.kind) {
    case kKind_Root:
      out = Node_Attr{};
      out.node = kRoot_Node;
      out.is_folder = true;
      out.mode = S_IFDIR | 0555;
      out.mtime = follower_.Disk_Table_Time();
      return 0;
    case kKind_Group:
      out = Group_Attr(d.group);
      return 0;
    default:
      break;
  }
  if (d.kind == kKind_Folder && d.id == 0) {
    out = Disk_Attr(d.appearance, d.disk);
    return 0;
  }
  TDm_Disk* l = Listing(d.disk);
  if (!l) return ENOENT;
  if (d.kind == kKind_Folder) {
    const auto r = l->Folder_Row(d.id);
    if (r < 0) return ENOENT;
    out = Folder_Attr(d.appearance, *l, static_cast<std::size_t>(r));
  } else {
    const auto r = l->File_Row(d.id);
    if (r < 0) return ENOENT;
    out = File_Attr(d.appearance, *l, static_cast<std::size_t>(r));
  }
  return 0;
}

std::shared_ptr<Folder_Contents> Catalogue_View::Build_Contents(const Decoded& d, int& error) {
  auto c = std::make_shared<Folder_Contents>();
  // Gives entry i its shown name: the first entry keeps a name, later ones
  // get the lowest free number; an archive's folder beside the archive file
  // takes "NAME (contents)". The entries are sized before, so the names do
  // not move and by_name can point into them.
  //
  // A name once taken stays taken, so every number below the one a name
  // last got is still taken when the next entry of that name comes: the
  // search goes on from there, and a folder of many entries of one name
  // costs one try each, not one per entry before it.
  std::unordered_map<std::string, int> next_number;  // kind + shown name -> number to try
  auto claim = [&c, &next_number](std::size_t i, std::string_view raw, bool is_file, bool is_archive_folder) {
    std::string& name = c->entries[i].name;
    name = Safe_Name(raw);
    if (c->by_name.emplace(name, i).second) return;
    const std::string base = name;
    if (is_archive_folder) {
      name = base + " (contents)";
      if (c->by_name.emplace(name, i).second) return;
    }
    int& n = next_number.try_emplace((is_file ? "f" : "d") + base, 2).first->second;
    for (;; ++n) {
      name = Numbered_Name(base, n, is_file);
      if (c->by_name.emplace(name, i).second) break;
    }
    ++n;
  };
  // Checked now and then: a folder of millions of entries is not finished
  // after the program was told to stop.
  auto stopping = [this](std::size_t i) {
    return (i & 0xfff) == 0 && options_.stop_requested && options_.stop_requested();
  };

  if (d.kind == kKind_Root || d.kind == kKind_Group) {
    std::int32_t group = d.group;
    const std::vector<std::int32_t>* groups = nullptr;
    if (d.kind == kKind_Root) {
      if (root_group_) {
        group = *root_group_;
      } else {
        groups = &tree_->Top_Groups();
        group = 0;
      }
    }
    if (!groups) groups = &tree_->Child_Groups(group);
    const std::vector<std::int32_t>* disks = group > 0 ? &tree_->Disks_Of(group) : nullptr;
    c->entries.resize((groups ? groups->size() : 0) + (disks ? disks->size() : 0));
    c->by_name.reserve(c->entries.size());
    std::size_t i = 0;
    if (groups) {
      for (const auto g : *groups) {
        claim(i, tree_->Group(g)->name, false, false);
        c->entries[i++].attr = Group_Attr(g);
      }
    }
    if (disks) {
      for (const auto disk : *disks) {
        claim(i, tree_->Disk(disk)->name, false, false);
        c->entries[i++].attr = Disk_Attr(Appearance(group, disk), disk);
      }
    }
    return c;
  }
  if (d.kind != kKind_Folder) {
    error = ENOTDIR;
    return nullptr;
  }
  TDm_Disk* l = Listing(d.disk);
  if (!l) return c;  // shown empty; Listing said why
  if (d.id != 0 && l->Folder_Row(d.id) < 0) {
    error = ENOENT;
    return nullptr;
  }
  const auto rows = l->List_Folder(d.id);
  // Rows without a usable id cannot be named by a node and are left out.
  std::vector<std::size_t> folders, files;
  folders.reserve(rows.folders_end - rows.folders_begin);
  files.reserve(rows.files_end - rows.files_begin);
  for (std::size_t r = rows.folders_begin; r < rows.folders_end; ++r) {
    if (l->Folders_T.Int(l->fo.ID, r) > 0) folders.push_back(r);
  }
  for (std::size_t r = rows.files_begin; r < rows.files_end; ++r) {
    if (l->Files_T.Int(l->fi.ID, r) > 0) files.push_back(r);
  }
  c->entries.resize(folders.size() + files.size());
  c->by_name.reserve(c->entries.size());
  auto is_archive = [l](std::size_t r) {
    return l->Folders_T.Int(l->fo.Virt, r) == catalogue::kVirt_Archive_Folder;
  };
  // Names are claimed by real folders, then files, then archives' folders,
  // so that a real entry always keeps its own name.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (stopping(i)) break;
    if (!is_archive(folders[i])) claim(i, l->Folders_T.Text(l->fo.Folder_Name, folders[i]), false, false);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stopping(i)) break;
    const std::size_t at = folders.size() + i;
    claim(at, l->Files_T.Text(l->fi.Name, files[i]), true, false);
    c->entries[at].attr = File_Attr(d.appearance, *l, files[i]);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (stopping(i)) break;
    if (is_archive(folders[i])) claim(i, l->Folders_T.Text(l->fo.Folder_Name, folders[i]), false, true);
    c->entries[i].attr = Folder_Attr(d.appearance, *l, folders[i]);
  }
  if (options_.stop_requested && options_.stop_requested()) {
    error = EINTR;  // left unfinished: never kept as the folder's contents
    return nullptr;
  }
  return c;
}

// The cache is searched by node without decoding it again. That holds because Read_Catalogue and
// Set_Root_Group, which can change what a node shows, both clear contents_.
std::shared_ptr<const Folder_Contents> Catalogue_View::Contents(Node folder, int& error) {
  error = 0;
  for (auto it = contents_.begin(); it != contents_.end(); ++it) {
    if (it->first == folder) {
      contents_.splice(contents_.begin(), contents_, it);
      return contents_.front().second;
    }
  }
  Decoded d;
  if (!Decode(folder, d)) {
    error = ENOENT;
    return nullptr;
  }
  auto c = Build_Contents(d, error);
  if (!c) return nullptr;
  // The cache and the caller share ownership, so dropping an old entry does not affect a caller
  // who still holds it.
  contents_.emplace_front(folder, c);
  while (contents_.size() > options_.max_folder_contents) contents_.pop_back();
  return c;
}

// Matches the shown name exactly, after replacement and numbering; the raw catalogued name is not
// tried.
int Catalogue_View::Lookup(Node parent, std::string_view name, Node_Attr& out) {
  Refresh();
  int error = 0;
  const auto c = Contents(parent, error);
  if (!c) return error;
  const auto it = c->by_name.find(name);
  if (it == c->by_name.end()) return ENOENT;
  out = c->entries[it->second].attr;
  return 0;
}

int Catalogue_View::List(Node folder, std::shared_ptr<const Folder_Contents>& out) {
  Refresh();
  int error = 0;
  out = Contents(folder, error);
  return out ? 0 : error;
}

// Gives only the place of the body and reads none of its data. The root and groups give EISDIR
// too, as they are not files.
int Catalogue_View::Open_Body(Node file, Body_Location& out) {
  Refresh();
  Decoded d;
  if (!Decode(file, d)) return ENOENT;
  if (d.kind != kKind_File) return EISDIR;
  TDm_Disk* l = Listing(d.disk);
  if (!l) return ENOENT;
  const auto r = l->File_Row(d.id);
  if (r < 0) return ENOENT;
  const auto body = static_cast<std::int32_t>(l->Files_T.Int(l->fi.Id_in_FS, static_cast<std::size_t>(r)));
  // A body id that is not positive means that no body was stored for the file.
  if (body <= 0) return ENODATA;
  catalogue::Body_Store* store = cache_->Bodies_For_Reading(*l);
  if (!store) return ENODATA;
  const auto header = store->Header(body);
  if (!header) return ENODATA;
  out.store_path = store->Path();
  out.offset = header->offset;
  out.size = header->size;
  return 0;
}

// Tries each known attribute through Get_Xattr, so the list always agrees with what can be read.
// ENODATA only leaves a name out; any other error ends the call.
int Catalogue_View::List_Xattr(Node node, std::vector<std::string>& names) {
  names.clear();
  for (const char* name : {kXattr_Disk_Id, kXattr_Crc32, kXattr_Alt_Name, kXattr_Location}) {
    std::string value;
    const int e = Get_Xattr(node, name, value);
    if (e == 0) {
      names.emplace_back(name);
    } else if (e != ENODATA) {
      return e;
    }
  }
  return 0;
}

int Catalogue_View::Get_Xattr(Node node, std::string_view name, std::string& out) {
  Refresh();
  Decoded d;
  if (!Decode(node, d)) return ENOENT;
  if (d.kind != kKind_Folder && d.kind != kKind_File) return ENODATA;
  if (name == kXattr_Disk_Id) {
    out = std::to_string(d.disk);
    return 0;
  }
  if (name == kXattr_Location) {
    const std::int32_t location = tree_->Disk(d.disk)->location_id;
    const auto it = location_names_.find(location);
    if (location <= 0 || it == location_names_.end()) return ENODATA;
    out = it->second;
    return 0;
  }
  const bool crc = name == kXattr_Crc32, alt = name == kXattr_Alt_Name;
  if (!crc && !alt) return ENODATA;
  if (d.id == 0) return ENODATA;  // a disk's root has neither
  TDm_Disk* l = Listing(d.disk);
  if (!l) return ENODATA;
  const bool is_folder = d.kind == kKind_Folder;
  if ((is_folder ? l->Folder_Row(d.id) : l->File_Row(d.id)) < 0) return ENOENT;
  if (crc) {
    if (is_folder) return ENODATA;
    const auto value = static_cast<std::uint32_t>(l->Files_T.Int(l->fi.CRC32, static_cast<std::size_t>(l->File_Row(d.id))));
    if (value == 0) return ENODATA;
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    out = text;
    return 0;
  }
  catalogue::TTag_Info info;
  info.Disk_Id = d.disk;
  info.Entry_Id = d.id;
  info.Is_Folder = is_folder ? 1 : 0;
  info.Tag_Type = catalogue::kTag_Alt_Name;
  const auto value = l->Get_Tag(info);
  if (!value || value->empty()) return ENODATA;
  out = *value;
  return 0;
}

void Catalogue_View::Totals(std::int64_t& bytes, std::int64_t& entries) {
  Refresh();
  bytes = 0;
  entries = 0;
  for (const catalogue::Group_Facts& g : tree_->Groups()) {
    if (!Group_Shown(g.id)) continue;
    for (const auto disk : tree_->Disks_Of(g.id)) {
      bytes += std::max<std::int64_t>(0, tree_->Disk(disk)->used_size);
      ++entries;
    }
  }
}

}  // namespace tessary::mount
