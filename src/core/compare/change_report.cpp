// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/compare/change_report.h"

#include <algorithm>
#include <unordered_map>

#include "core/catalogue/listing.h"
#include "core/settings/messages.h"

namespace tessary::compare {

namespace {

using catalogue::TDm_Disk;

// Paths of a listing's real folders ("/A/B"), by folder id; virtual folders
// (an archive's contents) and folders below them are left out.
class Folder_Paths {
 public:
  // The index keeps row numbers into this listing's folder table, so the listing must outlive this
  // object and keep its rows in place. When an id occurs twice, emplace keeps the first row. An
  // inactive table leaves the index empty, and then only id 0 has a path.
  explicit Folder_Paths(const TDm_Disk& l) : l_(l) {
    const auto& t = l.Folders_T;
    if (!t.Active()) return;
    rows_.reserve(t.Row_Count());
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      rows_.emplace(static_cast<std::int32_t>(t.Int(l.fo.ID, r)), r);
    }
  }

  // The path of folder `id` (0: the root, ""); false for a virtual folder,
  // one below it, or an id whose chain of parents is broken or loops.
  bool Path(std::int32_t id, std::string& out) {
    // Up the chain to the root or to a folder already known.
    chain_.clear();
    // With B (id 7) in A (id 3) in the root, the climb for 7 collects 7 and 3 and stops at 0. The
    // way down then stores "/A" for 3 and "/A/B" for 7, so a later folder in A climbs one step
    // only.
    bool ok = true;
    std::string base;
    for (std::int32_t at = id;;) {
      if (at == 0) break;
      // A remembered failure ends the climb as well, so everything below a virtual folder fails
      // without walking up again.
      if (const auto it = done_.find(at); it != done_.end()) {
        ok = it->second.first;
        base = it->second.second;
        break;
      }
      const auto row = rows_.find(at);
      // A chain without repeats can't hold more folders than the table has, so a longer one must
      // be a loop of parents. Without this bound, such a loop would never end.
      if (row == rows_.end() || chain_.size() > rows_.size() ||
          l_.Folders_T.Int(l_.fo.Virt, row->second) != 0) {
        ok = false;
        break;
      }
      chain_.push_back({at, row->second});
      at = static_cast<std::int32_t>(l_.Folders_T.Int(l_.fo.Parent_ID, row->second));
    }
    // Down again, remembering each folder's path.
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
      if (ok) {
        base += '/';
        base += l_.Folders_T.Text(l_.fo.Folder_Name, it->second);
      }
      // Failures are stored for the whole chain too. In a loop the same id comes up more than
      // once, and emplace ignores the repeats.
      done_.emplace(it->first, std::make_pair(ok, ok ? base : std::string()));
    }
    if (!ok) return false;
    out = base;
    return true;
  }

 private:
  const TDm_Disk& l_;
  std::unordered_map<std::int32_t, std::size_t> rows_;
  std::unordered_map<std::int32_t, std::pair<bool, std::string>> done_;
  // Scratch space for Path, kept as a member so that its storage is reused from call to call.
  std::vector<std::pair<std::int32_t, std::size_t>> chain_;
};

// What Collect stores for one path. The matched flag is set on the catalogued side only, once the
// found side has an entry of the same path and kind; those still unset are the ones that may be
// deleted.
struct Side_Entry {
  bool is_folder = false;
  Entry_State state;
  bool matched = false;
};

// Every real entry of a listing by its path.
void Collect(const TDm_Disk& l, std::unordered_map<std::string, Side_Entry>& out,
             Side_Totals& totals) {
  Folder_Paths paths(l);
  std::string path;
  const auto& folders = l.Folders_T;
  if (folders.Active()) {
    for (std::size_t r = 0; r < folders.Row_Count(); ++r) {
      if (!paths.Path(static_cast<std::int32_t>(folders.Int(l.fo.ID, r)), path)) continue;
      Side_Entry e;
      e.is_folder = true;
      e.state.date = folders.Int(l.fo.Folder_Date, r);
      // A path that comes twice keeps its last entry, yet both rows are counted in the totals.
      // Files are collected after folders, so a file replaces a folder of the same path.
      out.insert_or_assign(path, e);
      ++totals.folders;
    }
  }
  const auto& files = l.Files_T;
  if (!files.Active()) return;
  for (std::size_t r = 0; r < files.Row_Count(); ++r) {
    if (files.Int(l.fi.Virt, r) != 0) continue;
    // Path overwrites the whole string, so the name appended for the previous file doesn't linger.
    // Folder id 0 gives "", and the file becomes "/name".
    if (!paths.Path(static_cast<std::int32_t>(files.Int(l.fi.Folder_ID, r)), path)) continue;
    path += '/';
    path += files.Text(l.fi.Name, r);
    Side_Entry e;
    e.state.size = files.Int(l.fi.Size, r);
    e.state.date = files.Int(l.fi.File_Date, r);
    // The cast keeps the low 32 bits, so a CRC-32 held as a negative signed number comes out as
    // the same unsigned value.
    e.state.crc32 = static_cast<std::uint32_t>(files.Int(l.fi.CRC32, r));
    out.insert_or_assign(path, e);
    ++totals.files;
    totals.bytes += e.state.size;
  }
}

bool Path_Less(const Change_Entry& a, const Change_Entry& b) { return a.path < b.path; }

}  // namespace

const char* Change_Kind_Text(Change_Kind kind) {
  switch (kind) {
    case Change_Kind::Added:
      return "added";
    case Change_Kind::Deleted:
      return "deleted";
    case Change_Kind::Changed:
      return "changed";
    case Change_Kind::Content_Changed:
      return "content changed";
    case Change_Kind::Unreadable:
      return "unreadable";
    case Change_Kind::Unchanged:
      break;
  }
  return "unchanged";
}

bool Change_Report::Differs() const {
  for (int k = 0; k < kChange_Kind_Count; ++k) {
    // The cast needs the enumerators to run from 0 to kChange_Kind_Count - 1; a new kind must
    // raise that constant, which also sizes the counts array.
    if (static_cast<Change_Kind>(k) != Change_Kind::Unchanged && counts[k] > 0) return true;
  }
  return false;
}

Change_Report Compare_Listings(const TDm_Disk& catalogued, const TDm_Disk& found,
                               bool found_complete, std::vector<Change_Entry>* crc_candidates) {
  Change_Report report;
  report.complete = found_complete;
  std::unordered_map<std::string, Side_Entry> before;
  Collect(catalogued, before, report.catalogued);

  auto add = [&](Change_Entry e) {
    ++report.counts[static_cast<int>(e.kind)];
    if (e.kind != Change_Kind::Unchanged) report.entries.push_back(std::move(e));
  };

  std::unordered_map<std::string, Side_Entry> after;
  Collect(found, after, report.found);
  for (auto& [path, now] : after) {
    Change_Entry e;
    e.path = path;
    e.is_folder = now.is_folder;
    e.after = now.state;
    const auto it = before.find(path);
    // A folder that became a file (or the other way) is one deleted, one added.
    if (it == before.end() || it->second.is_folder != now.is_folder) {
      // When only the kind of entry differs, the catalogued one stays unmatched, and the loop over
      // the catalogued side reports it as deleted.
      e.kind = Change_Kind::Added;
      add(std::move(e));
      continue;
    }
    it->second.matched = true;
    e.before = it->second.state;
    // A folder present on both sides is unchanged whatever its date.
    if (now.is_folder) {
      e.kind = Change_Kind::Unchanged;
      add(std::move(e));
      continue;
    }
    if (e.before.size != e.after.size) e.differs |= kDiffers_Size;
    if (e.before.date != e.after.date) e.differs |= kDiffers_Date;
    // Zero means no CRC-32, so a side without one can't count as a difference.
    if (e.before.crc32 != 0 && e.after.crc32 != 0 && e.before.crc32 != e.after.crc32) {
      e.differs |= kDiffers_Crc;
    }
    // This tests for the CRC bit alone, not whether it is set: 4 is changed content, while 6 (date
    // and CRC) is an ordinary change.
    if (e.differs == kDiffers_Crc) {
      e.kind = Change_Kind::Content_Changed;
    } else if (e.differs != 0) {
      e.kind = Change_Kind::Changed;
    } else {
      e.kind = Change_Kind::Unchanged;
      // The entry is copied here because the add below moves it away.
      if (crc_candidates != nullptr && e.before.crc32 != 0) crc_candidates->push_back(e);
    }
    add(std::move(e));
  }
  if (found_complete) {
    for (auto& [path, then] : before) {
      // A folder and a file of one path (only in a damaged listing) count once.
      if (then.matched) continue;
      const auto it = after.find(path);
      if (it != after.end() && it->second.is_folder == then.is_folder) continue;
      Change_Entry e;
      e.kind = Change_Kind::Deleted;
      e.path = path;
      e.is_folder = then.is_folder;
      e.before = then.state;
      add(std::move(e));
    }
  }
  // The maps give their entries in no particular order, so the sort is what makes the report's
  // order stable, and Add_Change relies on it.
  std::sort(report.entries.begin(), report.entries.end(), [](const Change_Entry& a, const Change_Entry& b) {
    // One path may stand twice (a folder that became a file): folders first.
    if (a.path != b.path) return a.path < b.path;
    return a.is_folder > b.is_folder;
  });
  if (crc_candidates != nullptr) std::sort(crc_candidates->begin(), crc_candidates->end(), Path_Less);
  return report;
}

void Add_Change(Change_Report& report, Change_Entry entry) {
  // The entry must be a file that Compare_Listings counted as unchanged, such as one of its CRC
  // candidates. One moves from that count to the new kind, so 10 unchanged become 9 and the sum
  // stays the same.
  --report.counts[static_cast<int>(Change_Kind::Unchanged)];
  ++report.counts[static_cast<int>(entry.kind)];
  // The binary search needs the entries already sorted by path; inserting at the place it finds
  // keeps them so.
  const auto at = std::upper_bound(report.entries.begin(), report.entries.end(), entry, Path_Less);
  report.entries.insert(at, std::move(entry));
}

std::string Summary_Text(const Change_Report& r) {
  auto n = [&](Change_Kind k) { return settings::Int64_To_Grouped_Str(r.Count(k)); };
  // These three counts appear even when they are zero; the two below only when they are not.
  std::string text = n(Change_Kind::Added) + " added, " + n(Change_Kind::Changed) + " changed, " +
                     n(Change_Kind::Deleted) + " deleted";
  if (r.Count(Change_Kind::Content_Changed) > 0) {
    text += ", " + n(Change_Kind::Content_Changed) + " content changed";
  }
  if (r.Count(Change_Kind::Unreadable) > 0) text += ", " + n(Change_Kind::Unreadable) + " unreadable";
  return text;
}

// The totals come from collecting each listing, so after a reading that stopped early the found
// side covers only what was reached.
std::string Totals_Text(const Change_Report& r) {
  auto side = [](const Side_Totals& t) {
    return settings::Int64_To_Grouped_Str(t.folders) + " folders, " +
           settings::Int64_To_Grouped_Str(t.files) + " files, " +
           settings::Int64_To_Grouped_Str(t.bytes) + " bytes";
  };
  return "catalogued " + side(r.catalogued) + "; found " + side(r.found);
}

}  // namespace tessary::compare
