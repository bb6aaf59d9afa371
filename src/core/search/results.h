// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Search results: the result record, result pages, sorting, removal, the
// selection summary and type-ahead. Everything works on plain data; the
// results view draws rows on demand from a page.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"

namespace tessary {
class Progress;
class Prompter;
class Texts;
}  // namespace tessary

namespace tessary::search {

// What every result of one disk shares, looked up once per disk.
struct Found_Disk_Texts {
  std::string Location;     // name of the disk's location
  std::string Specimens;    // the specimen codes, each followed by a blank
  std::string Barcode;      // formatted for display
  double Price = -1;        // negative: no price
  std::string Loans;        // loan state text
  std::string Disk_Type;    // media type name
  std::string Disk_Code;    // the code as displayed (empty when its flag is off)
  std::string Description;  // the disk's description: the hint of a disk result
};

// One result, a disk, a folder or a file, as one value record: what
// Found_Page::Found_Item hands out. Pages store results as Found_Row.
struct TFileFound_Item_Record {
  std::int32_t ID = 0;  // folder or file id; 0 for a disk
  bool Is_Folder = false;
  bool Is_Disk = false;
  std::string Name;
  Stamp Date = 0;  // folder or file date, or the disk's loading date
  std::int64_t Size = 0;
  // "disk name:" and the folder path (a folder: its own path; a file: its
  // folder's path). Shared by the results of one folder.
  std::shared_ptr<const std::string> Path_Text;
  std::int32_t Disk_ID = 0;
  std::int32_t Group_ID = -1;  // -1 when the disk row was not found
  std::string Alt_Name;        // files: the alternative name tag
  std::int32_t Sub_Folders = 0;
  std::int32_t Sub_Files = 0;
  std::shared_ptr<const Found_Disk_Texts> Disk;
  std::string Type_Text;          // the Type column's text, when the caller worked it out
  std::int32_t Image_Index = -1;  // the view's cache of the row's type; -1: not asked
  std::int32_t Id_in_FS = 0;      // files: number of the stored body, 0 when none
  std::string Properties;         // files with a stored body: its text
  std::int32_t CRC32 = 0;

  const std::string& Path() const;
  const std::string& Location() const;
  const std::string& Specimens() const;
  const std::string& Barcode() const;
  double Price() const;
  const std::string& Loans() const;
  const std::string& Disk_Type() const;
  const std::string& Disk_Code() const;
};

// What a new result is made of. The texts are borrowed for the time of the
// call: the page copies them into its own storage.
struct Found_Entry {
  std::int32_t ID = 0;
  bool Is_Folder = false;
  bool Is_Disk = false;
  std::string_view Name;
  Stamp Date = 0;
  std::int64_t Size = 0;
  std::shared_ptr<const std::string> Path_Text;
  std::int32_t Disk_ID = 0;
  std::int32_t Group_ID = -1;
  std::string_view Alt_Name;
  std::int32_t Sub_Folders = 0;
  std::int32_t Sub_Files = 0;
  std::shared_ptr<const Found_Disk_Texts> Disk;
  std::int32_t Id_in_FS = 0;
  std::string_view Properties;
  std::int32_t CRC32 = 0;
};

// One result as a page stores it: fixed-size fields only. The name lives in
// the page's name arena; the rare texts (alternative name, property text) in
// the page's extras. A page of a million results holds a million of these,
// so no field owns an allocation of its own.
struct Found_Row {
  static constexpr std::uint8_t kFolder = 1;
  static constexpr std::uint8_t kDisk = 2;

  std::int64_t Size = 0;
  Stamp Date = 0;
  std::uint64_t name_offset = 0;  // in Found_Page::Names
  std::shared_ptr<const std::string> Path_Text;
  std::shared_ptr<const Found_Disk_Texts> Disk;
  std::int32_t ID = 0;
  std::int32_t Disk_ID = 0;
  std::int32_t Group_ID = -1;
  // Files: the stored body's number and the CRC-32. Folders have neither
  // and keep their sub-folder and file counts in these two places.
  std::int32_t body_or_sub_folders = 0;
  std::int32_t crc_or_sub_files = 0;
  std::int32_t extra = -1;  // index in Found_Page::Extras; -1: none
  // The view's cache of the row's type (icon and type name); -1: not asked.
  mutable std::int32_t Image_Index = -1;
  std::uint32_t name_length = 0;
  std::uint8_t flags = 0;

  bool Is_Folder() const { return (flags & kFolder) != 0; }
  bool Is_Disk() const { return (flags & kDisk) != 0; }
  std::int32_t Id_in_FS() const { return Is_Folder() ? 0 : body_or_sub_folders; }
  std::int32_t CRC32() const { return Is_Folder() ? 0 : crc_or_sub_files; }
  std::int32_t Sub_Folders() const { return Is_Folder() ? body_or_sub_folders : 0; }
  std::int32_t Sub_Files() const { return Is_Folder() ? crc_or_sub_files : 0; }

  // A copy of every field but the view's cache, which the copy has unasked
  // (-1): how another thread copies rows while the view may be filling
  // Image_Index in them.
  Found_Row Copy_Without_Cache() const;
};

struct Found_Row_Extra {
  std::string Alt_Name;
  std::string Properties;
};

// Display order: row r shows item Sorted[r].
using T_Sorted_Array = std::vector<std::int32_t>;

struct Found_Page {
  std::vector<Found_Row> Items;
  T_Sorted_Array Sorted;
  std::int32_t Count = 0;
  std::string Caption;
  bool Used = false;
  // Sort state of the view: column -1 = not sorted; direction -1 = not
  // chosen, 1 = ascending, anything else descending.
  int Sort_Column = -1;
  int Sort_Direction = -1;
  // The names of the items, one after another.
  std::string Names;
  std::vector<Found_Row_Extra> Extras;

  // Appends an item at the end of the display order.
  void Add(const Found_Entry& entry);
  void Add(const TFileFound_Item_Record& item);
  // Empties the page (mode "new search"); caption, use and sort state stay.
  void Clear();
  // Empties the page but keeps the room of its arrays: a front end that
  // shows each item as it comes, and keeps none, holds one at a time.
  void Drop_Items();
  // Moves every item of `batch` to the end of this page, after the items
  // already shown, in the batch's found order; `batch` is left empty.
  void Append(Found_Page&& batch);
  // The same, with the arrays of `room` in place of those of this page
  // that it gives room in (an array of `room` with no room leaves this
  // page's as it is; names of `room` as long as this page's are taken to
  // be them): a page made larger elsewhere, so that the append costs here
  // no more than a move of the rows. `room` is left the arrays this page
  // gave up.
  void Append(Found_Page&& batch, Found_Page& room);
  // Moves the items out into a page of their own (found order) and leaves
  // this one empty: how a search running on another thread hands over what
  // it found so far.
  Found_Page Take_Items();
  // Gives back the room the arrays grew into beyond their items.
  void Shrink_To_Fit();
  // Shrinks only the arrays with more than a quarter of their items' room
  // to spare: a page that grew by doubling keeps at most 25 % slack, and
  // the common case costs no copy of a large page.
  void Trim_Slack();

  // The item shown in a display row, and its texts.
  const Found_Row& Row(std::int32_t row) const {
    return Items[static_cast<std::size_t>(Sorted[static_cast<std::size_t>(row)])];
  }
  std::string_view Name(const Found_Row& r) const {
    return std::string_view(Names).substr(r.name_offset, r.name_length);
  }
  std::string_view Alt_Name(const Found_Row& r) const;
  std::string_view Properties(const Found_Row& r) const;
  // A copy of the item shown in a display row, as one record.
  TFileFound_Item_Record Found_Item(std::int32_t row) const;
  TFileFound_Item_Record Item_Record(const Found_Row& r) const;

  // Bytes the page holds: its arrays as allocated, the name arena and the
  // extras with their texts. Texts shared with other results (paths, disk
  // texts) are not counted.
  std::size_t Memory_Bytes() const;
};

// The result pages. At first there is one page, not in use, and it is
// current. Captions are "1", "2", ... from a counter that only grows.
class Found_Pages {
 public:
  Found_Pages();

  Found_Page& Current() { return pages_[current_]; }
  const Found_Page& Current() const { return pages_[current_]; }
  bool Any_Used() const;
  // Captions of the pages in use, in tab order.
  const std::vector<std::string>& Tabs() const { return tabs_; }

  // A new empty page in the first unused slot (or a new slot); it becomes
  // current. Returns its caption.
  std::string Add_Found_Page();
  // Asks "msg_Confirm_Search_Page_Closing" (No is the default); on yes the
  // current page is emptied, marked unused and its tab removed; the tab at the
  // same position (or the last one) becomes current. Returns whether closed.
  bool Close_Found_Page(Prompter& prompter, const Texts& texts);
  // Makes the page with that caption current; false when there is none.
  bool Switch_Found_Page(std::string_view caption);

 private:
  std::vector<Found_Page> pages_;
  std::vector<std::string> tabs_;
  std::size_t current_ = 0;
  int counter_ = 0;
};

// ---- Sorting ----

// How a column sorts: by size, by date, or by the text its cells show.
enum class Sort_Key { Text, Size, Date };
struct Column_Key {
  Sort_Key kind = Sort_Key::Text;
  // Appends to `out` the text the row showing item `item` (an index into
  // page.Items) displays in that column; text columns only. Without it the
  // key is the item's name.
  std::function<void(const Found_Page& page, std::int32_t item, std::string& out)> text;
};
// The key of a column of the results view (the search column set).
using Column_Keys = std::function<Column_Key(int column)>;

// Pages larger than this are sorted only after the user agrees.
inline constexpr std::int32_t kSort_Confirm_Above = 4999;

// Rebuilds the display order by one key: texts without regard to case;
// ascending when `direction` is 1, descending otherwise; equal keys keep the
// order in which the items were found. Each item's text is made and
// upper-cased once per sort, so a million items sort in well under a second.
void Sort_Found(Found_Page& page, const Column_Key& key, int direction);
// The same order, for a page that is only read meanwhile (a thread of its
// own may work it out while the page is shown): what Sort_Found sets
// page.Sorted to.
T_Sorted_Array Sorted_Order(const Found_Page& page, const Column_Key& key, int direction);

// Where a click on a column header leads: the sorted column toggles its
// direction, another column sorts ascending. Asks
// "msg_Arrange_Search_Results" first for pages above kSort_Confirm_Above
// items; nothing when the click is refused (anything but yes, an empty
// page).
struct Sort_Choice {
  int column = -1;
  int direction = 1;
};
std::optional<Sort_Choice> Choose_Sort(const Found_Page& page, int column, Prompter& prompter,
                                       const Texts& texts);

// A click on a column header: toggles the direction of the sorted column,
// sorts another column ascending. Asks "msg_Arrange_Search_Results" first for
// pages above kSort_Confirm_Above items (anything but yes cancels). Returns
// whether the page was sorted. Nothing happens on an empty page.
bool Sort_By_Column(Found_Page& page, int column, const Column_Keys& keys, Prompter& prompter,
                    const Texts& texts);

// ---- Removal ----

enum Remove_Kind { kRemove_Selected = 0, kCrop_Selected = 1, kCrop_Same = 2 };

// Removes items: kind 0 the selected rows, kind 1 all but the selected rows,
// kind 2 every item without a twin (another item of equal size and date and
// the same name without regard to case; the progress shows "Searching for
// duplicates"). The rest keep their order and the page is sorted again by its
// sort column (column 0 descending when none was chosen). Returns the display
// row to select afterwards, if any.
std::optional<std::int32_t> Remove_Found(Found_Page& page, int kind,
                                         const std::vector<std::int32_t>& selected_rows,
                                         const Column_Keys& keys, Progress& progress);
// What Remove_Found would make of the page, worked out without changing it
// (a thread of its own may do it while the page is shown): the page it
// would become, its items copied without the view's cache, and the row to
// select; no page when nothing would be removed.
struct Removal {
  std::optional<Found_Page> kept;
  std::optional<std::int32_t> select;
};
Removal Plan_Removal(const Found_Page& page, int kind, const std::vector<std::int32_t>& selected_rows,
                     const Column_Keys& keys, Progress& progress);

// ---- Selection summary and type-ahead ----

struct Selection_Summary {
  std::int32_t count = 0;
  std::int64_t total_size = 0;
};
Selection_Summary Summarise_Selection(const Found_Page& page,
                                      const std::vector<std::int32_t>& selected_rows);

// The first row from `start` whose item name begins with `typed` (without
// regard to case); with `wrap`, the search goes on from row 0 up to the start.
std::optional<std::int32_t> Find_Typed_Row(const Found_Page& page, std::string_view typed,
                                           std::int32_t start, bool wrap);

}  // namespace tessary::search
