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
  std::string Location;   // name of the disk's location
  std::string Specimens;  // the specimen codes, each followed by a blank
  std::string Barcode;    // formatted for display
  double Price = -1;      // negative: no price
  std::string Loans;      // loan state text
  std::string Disk_Type;  // media type name
  std::string Disk_Code;  // the code as displayed (empty when its flag is off)
};

// One result: a disk, a folder or a file.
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
  std::string Type_Text;          // cache of the Type column, filled on first display
  std::int32_t Image_Index = -1;  // cache of the row icon, filled on first display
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

using TFileFound_Items = std::vector<TFileFound_Item_Record>;
// Display order: row r shows item Sorted[r].
using T_Sorted_Array = std::vector<std::int32_t>;

struct Found_Page {
  TFileFound_Items Items;
  T_Sorted_Array Sorted;
  std::int32_t Count = 0;
  std::string Caption;
  bool Used = false;
  // Sort state of the view: column -1 = not sorted; direction -1 = not
  // chosen, 1 = ascending, anything else descending.
  int Sort_Column = -1;
  int Sort_Direction = -1;

  // Appends an item at the end of the display order.
  void Add(TFileFound_Item_Record item);
  // Empties the page (mode "new search").
  void Clear();
  // The item shown in a display row.
  const TFileFound_Item_Record& Found_Item(std::int32_t row) const {
    return Items[static_cast<std::size_t>(Sorted[static_cast<std::size_t>(row)])];
  }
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
  // The text a row shows in that column (text columns only).
  std::function<std::string(const TFileFound_Item_Record&)> text;
};
// The key of a column of the results view (the search column set).
using Column_Keys = std::function<Column_Key(int column)>;

// Pages larger than this are sorted only after the user agrees.
inline constexpr std::int32_t kSort_Confirm_Above = 4999;

// Rebuilds the display order by one key: texts without regard to case;
// ascending when `direction` is 1, descending otherwise; equal keys keep the
// order in which the items were found.
void Sort_Found(Found_Page& page, const Column_Key& key, int direction);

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
