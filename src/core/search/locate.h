// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Looking for a catalogued file or folder on the computer, and the other way
// round, filling the search panel so that a search finds the catalogued
// copies of an item.
//
// The look-up walks a folder of the computer depth first, in the order the
// system lists the entries, and collects every entry of the item's kind and
// name (files optionally of the same size too). A found file's CRC-32 can be
// checked against the catalogued value. The walk goes through a
// Directory_Walker: links are never followed and the walk stays on the file
// system of the folder it starts in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/search/search_params.h"

namespace tessary::catalogue {
class TDm_Disk;
}
namespace tessary::platform {
class Directory_Walker;
}

namespace tessary::search {

struct TFileFound_Item_Record;

// The item a look-up starts from (the fields of a list row it uses).
struct Locate_Item {
  std::string name;
  std::int64_t size = 0;
  Stamp date = 0;
  bool is_folder = false;
  // Nothing when the item has no CRC-32: a folder, a file read without
  // CRC-32s (the catalogue stores 0 then), or a search result.
  std::optional<std::uint32_t> crc32;
};

// The item of a list row: a catalogued CRC-32 of 0 means none was computed.
Locate_Item Locate_Item_Of_Row(std::string_view name, std::int64_t size, Stamp date, bool is_folder,
                               std::uint32_t catalogued_crc32);
// The item of a search result: name, date, size and kind; a result carries
// no CRC-32.
Locate_Item Locate_Item_Of_Result(const TFileFound_Item_Record& result);

// The file or folder at `path` ("/A/B/name", "/" between names) of a disk's
// listing; nothing when no such entry exists. A folder and a file of the
// same name: the folder is taken.
std::optional<Locate_Item> Catalogued_Item(catalogue::TDm_Disk& listing, std::string_view path);

// What a walk tells while it goes. Both run on the walking thread.
class Locate_Events {
 public:
  virtual ~Locate_Events() = default;
  // A folder is entered (its full path); false ends the walk (Cancel).
  virtual bool Folder_Entered(const std::string& path) {
    (void)path;
    return true;
  }
  // A hit, as soon as it is known.
  virtual void Hit(const std::string& path) { (void)path; }
};

struct Locate_Result {
  std::vector<std::string> hits;  // full paths, in the order found
  bool cancelled = false;
  bool root_missing = false;  // the folder does not exist: nothing was walked
  // Folders that could not be listed (skipped) or were listed only in part.
  std::int32_t unreadable_folders = 0;
};

// The folder to walk from the text of the path box: nothing for an empty
// text; otherwise the text with a "/" at its end.
std::optional<std::string> Locate_Root(std::string_view text);

// The walk. A file item: every file entry whose name equals the item's name
// without regard to case, and with `compare_size` only those of the
// catalogued size. A folder item: every folder entry of that name, listed
// after its own contents were walked, so hits nested in a hit come first.
// `root` ends in "/".
Locate_Result Locate_On_Computer(const Locate_Item& item, const std::string& root,
                                 bool compare_size, platform::Directory_Walker& walker,
                                 Locate_Events& events);

// "Check CRC32": the CRC-32 of the whole file at `path` against the
// catalogued value.
enum class Crc_Check { Equal, Different, Unreadable };
struct Crc_Check_Result {
  Crc_Check outcome = Crc_Check::Unreadable;
  std::uint32_t crc32 = 0;  // the file's CRC-32 when it was read
};
Crc_Check_Result Check_Crc32(const std::string& path, std::uint32_t catalogued,
                             platform::Directory_Walker& walker);

// "Search selected file in catalog" / "Search file in catalog": the panel is
// cleared as by "Clear"; the name box gets the item's name in double quotes;
// a folder checks "Folders" and unchecks "Files", a file the other way; the
// date window is set to the item's day at both ends; the size condition to
// "=" the item's size in bytes. The search is not started.
void Prefill_Search(Search_Panel_State& panel, const Locate_Item& item,
                    const Search_Panel_Settings& settings, Day_Ordinal today,
                    const std::string& all_groups_caption);

}  // namespace tessary::search
