// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/locate.h"

#include <memory>

#include "core/base/text.h"
#include "core/catalogue/listing.h"
#include "core/platform/directory_walker.h"
#include "core/search/conditions.h"
#include "core/search/results.h"

namespace tessary::search {

// Turns a list row, a search result or a path in a disk's listing into one Locate_Item, which then
// steers either a walk through the computer's folders or the settings of the search panel. The
// walk keeps its own stack of open folders and passes a hit to the caller's events before adding
// it to the result. The CRC-32 check stands apart: it takes a full path, opens the parent folder
// afresh and reads the file through that folder's handle. Nothing is remembered between calls.
Locate_Item Locate_Item_Of_Row(std::string_view name, std::int64_t size, Stamp date, bool is_folder,
                               std::uint32_t catalogued_crc32) {
  Locate_Item item;
  item.name = std::string(name);
  item.size = size;
  item.date = date;
  item.is_folder = is_folder;
  if (!is_folder && catalogued_crc32 != 0) item.crc32 = catalogued_crc32;
  return item;
}

Locate_Item Locate_Item_Of_Result(const TFileFound_Item_Record& result) {
  Locate_Item item;
  item.name = result.Name;
  item.size = result.Size;
  item.date = result.Date;
  item.is_folder = result.Is_Folder;
  return item;
}

std::optional<Locate_Item> Catalogued_Item(catalogue::TDm_Disk& listing, std::string_view path) {
  // Empty pieces are dropped, so "/A//B/" gives "A" and "B". The names are views into `path` and
  // need it to stay alive.
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (names.empty()) return std::nullopt;  // the root is no item
  const catalogue::MemTable& fo = listing.Folders_T;
  const catalogue::MemTable& fi = listing.Files_T;
  std::int32_t folder = 0;
  // Each round looks up one name among the rows of `folder` and steps down into the folder found.
  // Names must agree exactly here, case included, unlike in the walk on the computer.
  for (std::size_t level = 0; level < names.size(); ++level) {
    const bool last = level + 1 == names.size();
    const catalogue::Folder_Rows rows = listing.List_Folder(folder);
    std::int32_t next = -1;
    for (std::size_t r = rows.folders_begin; r < rows.folders_end; ++r) {
      if (fo.Text(listing.fo.Folder_Name, r) != names[level]) continue;
      next = static_cast<std::int32_t>(fo.Int(listing.fo.ID, r));
      if (last) {
        return Locate_Item_Of_Row(names[level], fo.Int(listing.fo.Size, r),
                                  fo.Int(listing.fo.Folder_Date, r), true, 0);
      }
      break;
    }
    // Files are looked at for the last name only. In "/A/b.txt/c" the file b.txt is never
    // considered, `next` stays -1 and the answer is nothing.
    if (last) {
      for (std::size_t r = rows.files_begin; r < rows.files_end; ++r) {
        if (fi.Text(listing.fi.Name, r) != names[level]) continue;
        return Locate_Item_Of_Row(names[level], fi.Int(listing.fi.Size, r),
                                  fi.Int(listing.fi.File_Date, r), false,
                                  static_cast<std::uint32_t>(fi.Int(listing.fi.CRC32, r)));
      }
      return std::nullopt;
    }
    if (next < 0) return std::nullopt;
    folder = next;
  }
  return std::nullopt;
}

std::optional<std::string> Locate_Root(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string root(text);
  // The walk appends entry names straight to this text: "/home" becomes "/home/", while "/" stays
  // as it is.
  if (root.back() != '/') root += '/';
  return root;
}

namespace {

// One folder of the walk: its handle, its entries and the next one to look at.
struct Open_Level {
  // Kept open while the folders below are walked, since each child is opened through its parent's
  // handle.
  std::unique_ptr<platform::Folder> folder;
  std::vector<platform::Directory_Entry> entries;
  std::size_t next = 0;
  std::string path;  // ends in "/"
  // A folder item named like this folder: its own path is a hit once its
  // contents are walked.
  bool is_hit = false;
};

}  // namespace

Locate_Result Locate_On_Computer(const Locate_Item& item, const std::string& root,
                                 bool compare_size, platform::Directory_Walker& walker,
                                 Locate_Events& events) {
  Locate_Result result;
  platform::Folder_Open opened = walker.Open_Root(root);
  if (!opened.folder) {
    result.root_missing = true;
    return result;
  }
  auto hit = [&](std::string path) {
    events.Hit(path);
    result.hits.push_back(std::move(path));
  };
  auto matches = [&](const platform::Directory_Entry& e) {
    if (e.is_folder != item.is_folder) return false;
    if (!Equals_Ignore_Case(e.name, item.name)) return false;
    return item.is_folder || !compare_size || e.size == item.size;
  };

  // Depth first without recursion: a tree may nest deeper than the stack.
  std::vector<Open_Level> stack;
  // Returns false only when the events end the walk, which is asked before the folder is read. A
  // folder listed in part is counted as unreadable, yet the entries that were read are still
  // walked.
  auto enter = [&](std::unique_ptr<platform::Folder> folder, std::string path, bool is_hit) {
    if (!events.Folder_Entered(path)) return false;
    Open_Level level;
    level.folder = std::move(folder);
    level.path = std::move(path);
    level.is_hit = is_hit;
    const platform::List_Status status = walker.Read_Folder(*level.folder, level.entries);
    if (status.result != platform::List_Result::Ok) ++result.unreadable_folders;
    stack.push_back(std::move(level));
    return true;
  };
  // The starting folder is entered as no hit, even when it bears the item's name.
  if (!enter(std::move(opened.folder), root, false)) {
    result.cancelled = true;
    return result;
  }
  while (!stack.empty()) {
    // This reference ends with the next push or pop on the stack, so the loop starts over after
    // either.
    Open_Level& top = stack.back();
    if (top.next == top.entries.size()) {
      // The folder is done: a folder hit follows its own contents.
      if (top.is_hit) {
        // Copied because the level is about to be popped; the "/" at the end is cut off. For a
        // folder item "x", "/r/x/x" is reported first, then "/r/x".
        std::string path = top.path;
        path.pop_back();
        hit(std::move(path));
      }
      stack.pop_back();
      continue;
    }
    // `next` moves on before a child is entered, so the walk resumes at the following entry when
    // the child is done.
    const platform::Directory_Entry& e = top.entries[top.next++];
    const bool is_match = matches(e);
    if (e.Descend()) {
      platform::Folder_Open child = walker.Open_Folder(*top.folder, e.name);
      if (child.folder) {
        std::string path = top.path + e.name + "/";
        if (!enter(std::move(child.folder), std::move(path), is_match)) {
          result.cancelled = true;
          return result;
        }
        continue;
      }
      ++result.unreadable_folders;
    }
    // Reached by files and by folders that were not entered: with no contents to wait for, a match
    // is reported at once.
    if (is_match) hit(top.path + e.name);
  }
  return result;
}

Crc_Check_Result Check_Crc32(const std::string& path, std::uint32_t catalogued,
                             platform::Directory_Walker& walker) {
  Crc_Check_Result result;
  const auto slash = path.rfind('/');
  // Without a "/" or with nothing after the last one, the path names no file. This and the other
  // early returns leave the outcome at Unreadable.
  if (slash == std::string::npos || slash + 1 == path.size()) return result;
  // "/d/a" splits into "/d" and "a"; for "/a" the part before the slash would be empty, so "/" is
  // used.
  const std::string folder_path = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  platform::Folder_Open folder = walker.Open_Root(folder_path);
  if (!folder.folder) return result;
  // Only a regular file is read: the walker never opens a link, a fifo or
  // a device, so a path that became one of those does not block the check.
  bool regular = false;
  std::vector<platform::Directory_Entry> entries;
  walker.Read_Folder(*folder.folder, entries);
  for (const platform::Directory_Entry& e : entries) {
    if (e.name == name) {
      regular = e.Readable_Content();
      break;
    }
  }
  if (!regular) return result;
  const platform::Crc_Result crc = walker.File_CRC32(*folder.folder, name);
  if (!crc.crc) return result;
  result.crc32 = *crc.crc;
  result.outcome = *crc.crc == catalogued ? Crc_Check::Equal : Crc_Check::Different;
  return result;
}

void Prefill_Search(Search_Panel_State& panel, const Locate_Item& item,
                    const Search_Panel_Settings& settings, Day_Ordinal today,
                    const std::string& all_groups_caption) {
  // Clearing comes first, as it would otherwise undo the settings below.
  Clear_Search_Panel(panel, settings, today, all_groups_caption);
  panel.file_name = "\"" + item.name + "\"";
  if (item.is_folder) {
    Set_Include_Folders(panel, true);
    Set_Include_Files(panel, false);
  } else {
    Set_Include_Files(panel, true);
    Set_Include_Folders(panel, false);
  }
  Set_Specify_Date(panel, true);
  panel.date_min_check = true;
  panel.date_max_check = true;
  // Only the day of the stamp is kept, and both ends get the same one.
  panel.date_min = Ordinal_Of_Stamp(item.date);
  panel.date_max = panel.date_min;
  panel.size_check = true;
  panel.size_condition = kSize_Equal;
  panel.size_unit = 0;
  panel.size_value = item.size;
}

}  // namespace tessary::search
