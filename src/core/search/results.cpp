// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/results.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "core/base/progress.h"
#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/base/texts.h"

namespace tessary::search {
namespace {

// A static object, so that the accessors can return a reference that stays valid even for a record
// without a path.
const std::string& Empty_Text() {
  static const std::string empty;
  return empty;
}

// Default texts for a record without a disk, static for the same reason; the accessors below then
// need no null case of their own.
const Found_Disk_Texts& No_Disk_Texts() {
  static const Found_Disk_Texts none;
  return none;
}

}  // namespace

// ---- TFileFound_Item_Record ----

const std::string& TFileFound_Item_Record::Path() const {
  return Path_Text ? *Path_Text : Empty_Text();
}
const std::string& TFileFound_Item_Record::Location() const {
  return (Disk ? *Disk : No_Disk_Texts()).Location;
}
const std::string& TFileFound_Item_Record::Specimens() const {
  return (Disk ? *Disk : No_Disk_Texts()).Specimens;
}
const std::string& TFileFound_Item_Record::Barcode() const {
  return (Disk ? *Disk : No_Disk_Texts()).Barcode;
}
double TFileFound_Item_Record::Price() const {
  return (Disk ? *Disk : No_Disk_Texts()).Price;
}
const std::string& TFileFound_Item_Record::Loans() const {
  return (Disk ? *Disk : No_Disk_Texts()).Loans;
}
const std::string& TFileFound_Item_Record::Disk_Type() const {
  return (Disk ? *Disk : No_Disk_Texts()).Disk_Type;
}
const std::string& TFileFound_Item_Record::Disk_Code() const {
  return (Disk ? *Disk : No_Disk_Texts()).Disk_Code;
}

// ---- Found_Page ----

void Found_Page::Add(const Found_Entry& e) {
  // The arrays grow geometrically: growing by a fixed step would copy the
  // whole page again every hundred items, quadratic in the result count.
  Found_Row r;
  r.Size = e.Size;
  r.Date = e.Date;
  // The offset must be taken before the name is appended: with "abc" already in Names, the next
  // name starts at 3.
  r.name_offset = Names.size();
  r.name_length = static_cast<std::uint32_t>(e.Name.size());
  Names.append(e.Name);
  r.Path_Text = e.Path_Text;
  r.Disk = e.Disk;
  r.ID = e.ID;
  r.Disk_ID = e.Disk_ID;
  r.Group_ID = e.Group_ID;
  r.flags = static_cast<std::uint8_t>((e.Is_Folder ? Found_Row::kFolder : 0) |
                                      (e.Is_Disk ? Found_Row::kDisk : 0));
  // Two fields serve both kinds of row: folder counts for a folder, file system id and CRC for a
  // file. The folder flag set above is what tells a reader which meaning applies.
  if (e.Is_Folder) {
    r.body_or_sub_folders = e.Sub_Folders;
    r.crc_or_sub_files = e.Sub_Files;
  } else {
    r.body_or_sub_folders = e.Id_in_FS;
    r.crc_or_sub_files = e.CRC32;
  }
  // Few fields are needed by a row with neither text, so only rows that have one get an entry in
  // Extras; a negative index stands for none.
  if (!e.Alt_Name.empty() || !e.Properties.empty()) {
    Extras.push_back(Found_Row_Extra{std::string(e.Alt_Name), std::string(e.Properties)});
    r.extra = static_cast<std::int32_t>(Extras.size() - 1);
  }
  Items.push_back(std::move(r));
  // The new item goes last in the display order whatever the current sort is, so a sorted page has
  // to be sorted again after adding.
  Sorted.push_back(Count);
  ++Count;
}

void Found_Page::Add(const TFileFound_Item_Record& item) {
  Found_Entry e;
  e.ID = item.ID;
  e.Is_Folder = item.Is_Folder;
  e.Is_Disk = item.Is_Disk;
  e.Name = item.Name;
  e.Date = item.Date;
  e.Size = item.Size;
  e.Path_Text = item.Path_Text;
  e.Disk_ID = item.Disk_ID;
  e.Group_ID = item.Group_ID;
  e.Alt_Name = item.Alt_Name;
  e.Sub_Folders = item.Sub_Folders;
  e.Sub_Files = item.Sub_Files;
  e.Disk = item.Disk;
  e.Id_in_FS = item.Id_in_FS;
  e.Properties = item.Properties;
  e.CRC32 = item.CRC32;
  // The entry lives only for this call; the other Add copies the texts into the page's own
  // storage. Image_Index is not handed on, so the new row starts with its default.
  Add(e);
}

Found_Row Found_Row::Copy_Without_Cache() const {
  // Field by field: a copy of the whole row would read Image_Index.
  static_assert(sizeof(Found_Row) == 96, "a field was added or removed: copy it here too");
  // Starts from a default row, so Image_Index keeps its default value in the copy.
  Found_Row r;
  r.Size = Size;
  r.Date = Date;
  r.name_offset = name_offset;
  r.Path_Text = Path_Text;
  r.Disk = Disk;
  r.ID = ID;
  r.Disk_ID = Disk_ID;
  r.Group_ID = Group_ID;
  r.body_or_sub_folders = body_or_sub_folders;
  r.crc_or_sub_files = crc_or_sub_files;
  r.extra = extra;
  r.name_length = name_length;
  r.flags = flags;
  return r;
}

void Found_Page::Clear() {
  // Swapping with empty containers gives the memory back, which clear() would not do. Caption,
  // Used and the sort settings stay.
  std::vector<Found_Row>().swap(Items);
  T_Sorted_Array().swap(Sorted);
  std::string().swap(Names);
  std::vector<Found_Row_Extra>().swap(Extras);
  Count = 0;
}

void Found_Page::Drop_Items() {
  // Unlike Clear, this keeps the capacity, so that refilling the page need not allocate again.
  Items.clear();
  Sorted.clear();
  Names.clear();
  Extras.clear();
  Count = 0;
}

// Adds the batch's rows behind the page's, in the batch's item order; the batch's own display
// order is ignored. The batch is left empty.
void Found_Page::Append(Found_Page&& batch) {
  if (batch.Count == 0) return;
  if (Count == 0) {
    // Nothing to renumber: the batch's storage becomes the page's.
    Items = std::move(batch.Items);
    Names = std::move(batch.Names);
    Extras = std::move(batch.Extras);
    Count = batch.Count;
    // The batch's Sorted is not taken over: the display order starts again as found order, 0 to
    // Count - 1.
    Sorted.resize(static_cast<std::size_t>(Count));
    std::iota(Sorted.begin(), Sorted.end(), 0);
  } else {
    // Both bases must be read before anything is appended. With 100 bytes of names and 2 extras on
    // the page, a batch row with name offset 5 and extra 0 becomes 105 and 2.
    const std::uint64_t name_base = Names.size();
    const auto extra_base = static_cast<std::int32_t>(Extras.size());
    Names.append(batch.Names);
    for (Found_Row_Extra& x : batch.Extras) Extras.push_back(std::move(x));
    // Growth by doubling: reserving the exact size at every batch would
    // move the whole page once per batch.
    const std::size_t needed = Items.size() + batch.Items.size();
    // With room for 1000 rows and 1010 needed, this reserves 2000, so the next batches fit without
    // another move.
    if (Items.capacity() < needed) Items.reserve(std::max(needed, Items.capacity() * 2));
    if (Sorted.capacity() < needed) Sorted.reserve(std::max(needed, Sorted.capacity() * 2));
    for (Found_Row& r : batch.Items) {
      r.name_offset += name_base;
      // A negative index means no extras and must stay negative; adding the base would point it at
      // another row's texts.
      if (r.extra >= 0) r.extra += extra_base;
      Items.push_back(std::move(r));
      Sorted.push_back(Count++);
    }
  }
  // Frees what is left of the batch and sets its Count to 0, so that it agrees with its emptied
  // arrays.
  batch.Clear();
}

namespace {

// Moves `c` into `room` when `room` has room for it and swaps the two.
template <class Container>
void Move_Into_Room(Container& c, Container& room) {
  // Without enough room the container stays where it is and grows by itself later. After a move,
  // `room` holds the old array with its moved-from elements, so the old memory is released when
  // the owner of `room` lets it go, not here.
  if (room.capacity() == 0 || room.capacity() < c.size()) return;
  room.clear();
  room.insert(room.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
  c.swap(room);
}

// The names: a room that already holds them (the same length) is swapped
// in as it is.
void Move_Into_Room(std::string& c, std::string& room) {
  // Only the lengths are compared, not the bytes: a caller that fills the room's names must put an
  // exact copy of the page's names there, since any other text of that length would be swapped in
  // as well.
  if (!c.empty() && room.size() == c.size()) {
    c.swap(room);
    return;
  }
  // An empty string already has the capacity of its built-in buffer, so only a capacity beyond
  // that counts as room.
  if (room.capacity() <= std::string().capacity() || room.capacity() < c.size()) return;
  room.assign(c);
  c.swap(room);
}

// The four arrays are handled one by one, and each may move or stay. Their contents and order do
// not change, so indices, name offsets and Count remain right either way.
void Move_Into_Room(Found_Page& page, Found_Page& room) {
  Move_Into_Room(page.Items, room.Items);
  Move_Into_Room(page.Sorted, room.Sorted);
  Move_Into_Room(page.Names, room.Names);
  Move_Into_Room(page.Extras, room.Extras);
}

}  // namespace

void Found_Page::Append(Found_Page&& batch, Found_Page& room) {
  // An empty page takes the batch's arrays: the room is for them.
  if (Count == 0) {
    Append(std::move(batch));
    Move_Into_Room(*this, room);
  } else {
    // The move comes first here, so that the append can fill the room's spare capacity instead of
    // growing the old arrays.
    Move_Into_Room(*this, room);
    Append(std::move(batch));
  }
}

// Hands over the rows with their names and extras, but not the caption, the sort settings or the
// display order: the result is in found order. This page keeps its identity and is left empty.
Found_Page Found_Page::Take_Items() {
  Found_Page out;
  out.Items = std::move(Items);
  out.Names = std::move(Names);
  out.Extras = std::move(Extras);
  out.Count = Count;
  out.Sorted.resize(static_cast<std::size_t>(Count));
  std::iota(out.Sorted.begin(), out.Sorted.end(), 0);
  // Brings the moved-from arrays into a known empty state and resets Count, which had to be read
  // before this.
  Clear();
  return out;
}

void Found_Page::Shrink_To_Fit() {
  Items.shrink_to_fit();
  Sorted.shrink_to_fit();
  Names.shrink_to_fit();
  Extras.shrink_to_fit();
}

namespace {

template <class Container>
void Trim(Container& c) {
  // Shrinking moves all elements, so it is done only when the unused part exceeds a quarter of the
  // used one: 1000 elements in room for 1200 stay, in room for 1300 they are shrunk.
  if (c.capacity() - c.size() > c.size() / 4) c.shrink_to_fit();
}

}  // namespace

void Found_Page::Trim_Slack() {
  Trim(Items);
  Trim(Sorted);
  Trim(Names);
  Trim(Extras);
}

std::string_view Found_Page::Alt_Name(const Found_Row& r) const {
  // The view points into Extras, so it is valid only until the page's extras change.
  return r.extra < 0 ? std::string_view() : Extras[static_cast<std::size_t>(r.extra)].Alt_Name;
}

std::string_view Found_Page::Properties(const Found_Row& r) const {
  return r.extra < 0 ? std::string_view() : Extras[static_cast<std::size_t>(r.extra)].Properties;
}

// Copies the name, alternative name and properties out of the page, so the record does not depend
// on the page's text storage. It also reads Image_Index, which Copy_Without_Cache avoids.
TFileFound_Item_Record Found_Page::Item_Record(const Found_Row& r) const {
  TFileFound_Item_Record item;
  item.ID = r.ID;
  item.Is_Folder = r.Is_Folder();
  item.Is_Disk = r.Is_Disk();
  item.Name = std::string(Name(r));
  item.Date = r.Date;
  item.Size = r.Size;
  item.Path_Text = r.Path_Text;
  item.Disk_ID = r.Disk_ID;
  item.Group_ID = r.Group_ID;
  item.Alt_Name = std::string(Alt_Name(r));
  item.Sub_Folders = r.Sub_Folders();
  item.Sub_Files = r.Sub_Files();
  item.Disk = r.Disk;
  item.Image_Index = r.Image_Index;
  item.Id_in_FS = r.Id_in_FS();
  item.Properties = std::string(Properties(r));
  item.CRC32 = r.CRC32();
  return item;
}

TFileFound_Item_Record Found_Page::Found_Item(std::int32_t row) const {
  return Item_Record(Row(row));
}

std::size_t Found_Page::Memory_Bytes() const {
  // Counts capacities, not sizes, since unused room takes memory too. The path and disk texts the
  // rows refer to are not included.
  std::size_t bytes = Items.capacity() * sizeof(Found_Row) +
                      Sorted.capacity() * sizeof(std::int32_t) + Names.capacity() +
                      Extras.capacity() * sizeof(Found_Row_Extra);
  for (const Found_Row_Extra& x : Extras) {
    // Texts short enough for the string's own buffer take no extra room.
    if (x.Alt_Name.capacity() > 15) bytes += x.Alt_Name.capacity() + 1;
    // The extra byte is the string's terminating zero.
    if (x.Properties.capacity() > 15) bytes += x.Properties.capacity() + 1;
  }
  return bytes;
}

// ---- Found_Pages ----

Found_Pages::Found_Pages() : pages_(1) {}

bool Found_Pages::Any_Used() const {
  return std::any_of(pages_.begin(), pages_.end(), [](const Found_Page& p) { return p.Used; });
}

std::string Found_Pages::Add_Found_Page() {
  // The counter only goes up, so a caption is not given twice: after closing "2" of three pages,
  // the next one is "4". Switch_Found_Page finds pages by caption and depends on this.
  ++counter_;
  const std::string caption = std::to_string(counter_);
  std::size_t slot = pages_.size();
  // Takes the first unused slot, such as the one the constructor makes or one a closed page left,
  // before adding another.
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i].Used) {
      slot = i;
      break;
    }
  }
  if (slot == pages_.size()) pages_.emplace_back();
  pages_[slot] = Found_Page{};
  pages_[slot].Caption = caption;
  pages_[slot].Used = true;
  current_ = slot;
  // The tabs are in the order of opening, which can differ from the slot order once a slot is used
  // again.
  tabs_.push_back(caption);
  return caption;
}

bool Found_Pages::Close_Found_Page(Prompter& prompter, const Texts& texts) {
  Found_Page& page = Current();
  // False means nothing was closed: the current slot holds no page, or the user said no.
  if (!page.Used) return false;
  const Prompt question{"msg_Confirm_Search_Page_Closing", texts.Text("cap_Confirm_Caption"),
                        texts.Text("msg_Confirm_Search_Page_Closing"), false};
  if (!prompter.Ask_Yes_No(question)) return false;
  const auto tab = std::find(tabs_.begin(), tabs_.end(), page.Caption);
  // The position is taken before the erase, to pick the neighbour afterwards.
  const std::size_t position = static_cast<std::size_t>(tab - tabs_.begin());
  if (tab != tabs_.end()) tabs_.erase(tab);
  // The slot is emptied but not removed, so the indices of the other pages stay valid.
  page = Found_Page{};
  // The tab that moved into the closed one's place becomes current, or the last one if there is
  // none: of 1, 2, 3, closing 2 leads to 3, and closing 3 leads to 2. With no tab left, current_
  // stays on the emptied slot.
  if (!tabs_.empty()) Switch_Found_Page(tabs_[std::min(position, tabs_.size() - 1)]);
  return true;
}

// An unknown caption leaves the current page as it is.
bool Found_Pages::Switch_Found_Page(std::string_view caption) {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i].Used && pages_[i].Caption == caption) {
      current_ = i;
      return true;
    }
  }
  return false;
}

// ---- Sorting ----

namespace {

// Eight bytes of a key from `from` on, big-endian, zero-padded: comparing
// these orders keys as comparing their bytes would, up to ties (a key holds
// no zero byte: a name ends before one).
std::uint64_t Key_Prefix(std::string_view key, std::size_t from) {
  std::uint64_t v = 0;
  // A key that ends before `from` gives 0. "AB" gives 0x4142000000000000, which sorts below "ABC"
  // as it should.
  const std::size_t n = key.size() > from ? std::min<std::size_t>(key.size() - from, 8) : 0;
  for (std::size_t i = 0; i < n; ++i)
    v |= std::uint64_t{static_cast<unsigned char>(key[from + i])} << (56 - 8 * i);
  return v;
}

// The display order of the page's items by the texts of a column: without
// regard to case, equal texts in found order.
std::vector<std::int32_t> Order_By_Texts(const Found_Page& page, const Column_Key& key,
                                         bool ascending) {
  const std::size_t n = static_cast<std::size_t>(page.Count);
  // One buffer serves every call of `shown`, so a returned view is good only until the next call.
  std::string text;
  auto shown = [&](std::size_t i) -> std::string_view {
    if (!key.text) return page.Name(page.Items[i]);
    text.clear();
    key.text(page, static_cast<std::int32_t>(i), text);
    return text;
  };
  // Every item's text, upper-cased once, into one arena.
  std::string keys;
  // Only a first guess, exact for plain names; the texts of another column may need more, and the
  // arena then grows.
  keys.reserve(page.Names.size() + n);
  // Offsets, not views, because the arena may move while it grows. The extra last entry lets key i
  // always end where key i + 1 starts.
  std::vector<std::uint64_t> key_at(n + 1);
  bool valid = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view t = shown(i);
    if (valid && !Is_Ascii(t) && !Is_Valid_Utf8(t)) valid = false;
    key_at[i] = keys.size();
    Append_Upper_Case(keys, t);
  }
  key_at[n] = keys.size();
  auto key_of = [&](std::int32_t i) {
    const auto k = static_cast<std::size_t>(i);
    return std::string_view(keys).substr(key_at[k], key_at[k + 1] - key_at[k]);
  };

  std::vector<std::int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  if (!valid) {
    // Bytes that are not UTF-8 order differently from their upper-cased
    // bytes: the text comparison decides, over the texts as shown.
    std::vector<std::string> texts(n);
    // The comparison needs two texts at once, which the shared buffer of `shown` cannot hold, so
    // each text is copied first.
    for (std::size_t i = 0; i < n; ++i) texts[i] = std::string(shown(i));
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
      const int c = Compare_Text(texts[static_cast<std::size_t>(a)],
                                 texts[static_cast<std::size_t>(b)], true);
      // Descending tests c > 0 instead of reversing the finished order, so equal texts keep their
      // found order in both directions.
      return ascending ? c < 0 : c > 0;
    });
    return order;
  }
  // Upper-cased UTF-8 bytes order as their code points do, so a byte
  // comparison of the keys is the case-insensitive text comparison. The
  // first 24 bytes, held in the entry, decide almost every comparison
  // without touching the arena (names often share words like "TRACK_", so
  // eight bytes are not enough); keys that fit them entirely are equal when
  // those bytes are.
  constexpr std::size_t kHeld = 24;
  struct Sort_Entry {
    std::array<std::uint64_t, 3> prefix;
    std::int32_t item;
    bool longer;  // the key goes on beyond the bytes held
  };
  std::vector<Sort_Entry> entries(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto item = static_cast<std::int32_t>(i);
    const std::string_view k = key_of(item);
    // The three numbers hold bytes 0 to 23 of the key in turn; comparing them as an array compares
    // those bytes from left to right.
    entries[i] = {{Key_Prefix(k, 0), Key_Prefix(k, 8), Key_Prefix(k, 16)}, item, k.size() > kHeld};
  }
  std::sort(entries.begin(), entries.end(), [&](const Sort_Entry& a, const Sort_Entry& b) {
    if (a.prefix != b.prefix) return ascending ? a.prefix < b.prefix : a.prefix > b.prefix;
    // The held bytes are equal. If both keys end within them, the keys are equal; otherwise the
    // full keys decide, as for a key of 24 bytes and a longer one that starts with it.
    if (a.longer || b.longer) {
      const int c = key_of(a.item).compare(key_of(b.item));
      if (c != 0) return ascending ? c < 0 : c > 0;
    }
    // std::sort is not stable, so the item index breaks ties; it is not reversed for descending
    // order.
    return a.item < b.item;  // equal keys: found order
  });
  for (std::size_t i = 0; i < n; ++i) order[i] = entries[i].item;
  return order;
}

}  // namespace

// Returns the order without changing the page: entry r is the index of the item shown on row r.
T_Sorted_Array Sorted_Order(const Found_Page& page, const Column_Key& key, int direction) {
  const std::size_t n = static_cast<std::size_t>(page.Count);
  std::vector<std::int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Direction 1 is ascending; any other value sorts descending.
  const bool ascending = direction == 1;
  const auto& items = page.Items;
  switch (key.kind) {
    case Sort_Key::Size:
    case Sort_Key::Date: {
      const bool by_size = key.kind == Sort_Key::Size;
      // The sort runs on small pairs of value and index, so it moves and compares these instead of
      // reaching into the rows each time.
      std::vector<std::pair<std::int64_t, std::int32_t>> keyed(n);
      for (std::size_t i = 0; i < n; ++i) {
        keyed[i] = {by_size ? items[i].Size : items[i].Date, static_cast<std::int32_t>(i)};
      }
      std::sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        if (a.first != b.first) return ascending ? a.first < b.first : a.first > b.first;
        return a.second < b.second;
      });
      for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
      break;
    }
    case Sort_Key::Text:
      order = Order_By_Texts(page, key, ascending);
      break;
  }
  return order;
}

void Sort_Found(Found_Page& page, const Column_Key& key, int direction) {
  // Only the display order is replaced. The rows stay in place, so name offsets and item indices
  // are unaffected.
  page.Sorted = Sorted_Order(page, key, direction);
}

std::optional<Sort_Choice> Choose_Sort(const Found_Page& page, int column, Prompter& prompter,
                                       const Texts& texts) {
  // An empty page needs no sort, and no question is asked for it.
  if (page.Count == 0) return std::nullopt;
  if (page.Count > kSort_Confirm_Above) {
    const Prompt question{"msg_Arrange_Search_Results", texts.Text("cap_Confirm_Caption"),
                          texts.Text("msg_Arrange_Search_Results"), true};
    if (!prompter.Ask_Yes_No(question)) return std::nullopt;
  }
  // The sorted column toggles; another sorts ascending.
  if (column == page.Sort_Column) return Sort_Choice{column, page.Sort_Direction == 1 ? 2 : 1};
  // The choice is only returned, not stored, so the page keeps its sort settings until the caller
  // applies them.
  return Sort_Choice{column, 1};
}

bool Sort_By_Column(Found_Page& page, int column, const Column_Keys& keys, Prompter& prompter,
                    const Texts& texts) {
  const std::optional<Sort_Choice> choice = Choose_Sort(page, column, prompter, texts);
  // After a refusal, column and direction are still the old ones, so they keep describing the
  // order shown.
  if (!choice) return false;
  page.Sort_Column = choice->column;
  page.Sort_Direction = choice->direction;
  Sort_Found(page, keys(column), page.Sort_Direction);
  return true;
}

// ---- Removal ----

namespace {

// The items a removal takes away (by item index); empty for an unknown
// kind.
std::vector<char> Marked_Items(const Found_Page& page, int kind,
                               const std::vector<std::int32_t>& selected_rows, Progress& progress) {
  // The result has one flag per item. It is also empty for a page without items, and the callers
  // treat both cases as nothing to remove.
  const std::size_t n = static_cast<std::size_t>(page.Count);
  std::vector<char> marked(n, 0);
  std::vector<char> selected(n, 0);
  // The selection names display rows, the flags belong to items: with Sorted = {2, 0, 1}, row 0
  // flags item 2. Rows out of range are ignored and repeated ones do no harm.
  for (std::int32_t row : selected_rows) {
    if (row >= 0 && static_cast<std::size_t>(row) < n) {
      selected[static_cast<std::size_t>(page.Sorted[static_cast<std::size_t>(row)])] = 1;
    }
  }
  switch (kind) {
    case kRemove_Selected:
      marked = selected;
      break;
    case kCrop_Selected:
      // Marks everything outside the selection, so an empty selection marks every item.
      for (std::size_t i = 0; i < n; ++i) marked[i] = !selected[i];
      break;
    case kCrop_Same: {
      // Twins share size, date and the upper-cased name: count each key.
      progress.Progress_Start(Progress::Kind::Search, false, static_cast<std::int64_t>(n));
      // The map's keys are views into this text, so it has to be complete before the first key is
      // made; growing it later could leave them dangling.
      std::string upper;
      std::vector<std::uint64_t> upper_at(n + 1);
      for (std::size_t i = 0; i < n; ++i) {
        upper_at[i] = upper.size();
        Append_Upper_Case(upper, page.Name(page.Items[i]));
      }
      upper_at[n] = upper.size();
      using Key = std::tuple<std::int64_t, Stamp, std::string_view>;
      // The hash only picks the bucket; keys are equal only when size, date and name all are.
      struct Key_Hash {
        std::size_t operator()(const Key& k) const {
          return std::hash<std::string_view>()(std::get<2>(k)) ^
                 (std::hash<std::int64_t>()(std::get<0>(k)) * 31) ^
                 (std::hash<std::int64_t>()(std::get<1>(k)) * 131);
        }
      };
      std::unordered_map<Key, int, Key_Hash> counts;
      counts.reserve(n);
      // The elements of an unordered_map stay at their addresses when it rehashes, so these
      // pointers remain valid and the second pass needs no lookup.
      std::vector<int*> count_of(n);
      for (std::size_t i = 0; i < n; ++i) {
        const auto& it = page.Items[i];
        const std::string_view name =
            std::string_view(upper).substr(upper_at[i], upper_at[i + 1] - upper_at[i]);
        auto [pos, inserted] = counts.try_emplace(Key{it.Size, it.Date, name}, 0);
        ++pos->second;
        count_of[i] = &pos->second;
        progress.Progress_Step(1);
      }
      // A second pass is needed because a count is final only after the last item. "a.txt" and
      // "A.TXT" of the same size and date both count 2 and stay; an item that occurs once is
      // marked.
      for (std::size_t i = 0; i < n; ++i) marked[i] = *count_of[i] < 2;
      progress.Progress_Finish();
      break;
    }
    default:
      marked.clear();
      break;
  }
  return marked;
}

// The first display row that goes, if any.
std::optional<std::int32_t> First_Removed_Row(const Found_Page& page,
                                              const std::vector<char>& marked) {
  // Walks the display rows, not the items, since the result serves to place the selection on the
  // screen.
  for (std::size_t r = 0; r < static_cast<std::size_t>(page.Count); ++r) {
    if (marked[static_cast<std::size_t>(page.Sorted[r])]) return static_cast<std::int32_t>(r);
  }
  return std::nullopt;
}

// The kept items in fresh arrays (moved out of `from`, or copied from it
// without the view's cache), with the names and extras they use, in the
// identity order; sorted again by the current column, or by the first
// column descending when none was chosen.
template <class Take_Row>
Found_Page Kept_Page(const Found_Page& from, const std::vector<char>& marked,
                     const Column_Keys& keys, Take_Row&& take_row) {
  Found_Page kept;
  kept.Caption = from.Caption;
  kept.Used = from.Used;
  kept.Sort_Column = from.Sort_Column;
  kept.Sort_Direction = from.Sort_Direction;
  const std::size_t n = static_cast<std::size_t>(from.Count);
  for (std::size_t i = 0; i < n; ++i) {
    if (marked[i]) continue;
    Found_Row r = take_row(i);
    // The row may just have been moved from. Its name can still be read, because offset and length
    // are plain numbers that a move leaves unchanged and the bytes are in from.Names.
    const std::string_view name = from.Name(from.Items[i]);
    r.name_offset = kept.Names.size();
    kept.Names.append(name);
    // Extras of removed rows are not taken over, so the index is renumbered: if only the row with
    // extra 3 is kept, it becomes 0.
    if (r.extra >= 0) {
      kept.Extras.push_back(from.Extras[static_cast<std::size_t>(r.extra)]);
      r.extra = static_cast<std::int32_t>(kept.Extras.size() - 1);
    }
    kept.Items.push_back(std::move(r));
  }
  kept.Count = static_cast<std::int32_t>(kept.Items.size());
  // A negative Sort_Column means none was chosen. Column 0 is used for this sort only; the stored
  // value stays negative, so a later choice of column 0 does not count as a toggle.
  const int column = kept.Sort_Column >= 0 ? kept.Sort_Column : 0;
  Sort_Found(kept, keys(column), kept.Sort_Direction);
  return kept;
}

// The row above the first removed one is to be selected: with row 5 as the first to go, that is
// row 4. There is none when the top row goes or nothing is kept.
std::optional<std::int32_t> Row_After_Removal(std::int32_t first_removed, const Found_Page& kept) {
  if (first_removed == 0 || kept.Count == 0) return std::nullopt;
  return std::min(first_removed - 1, kept.Count - 1);
}

}  // namespace

std::optional<std::int32_t> Remove_Found(Found_Page& page, int kind,
                                         const std::vector<std::int32_t>& selected_rows,
                                         const Column_Keys& keys, Progress& progress) {
  const std::vector<char> marked = Marked_Items(page, kind, selected_rows, progress);
  if (marked.empty()) return std::nullopt;
  // Has to be found before the rows move out, as it reads the old display order.
  const std::optional<std::int32_t> first_removed = First_Removed_Row(page, marked);
  // With nothing to remove, the page is neither rebuilt nor sorted again.
  if (!first_removed) return std::nullopt;
  // The kept items move into fresh arrays, so a cropped page gives its room
  // back.
  Found_Page kept = Kept_Page(page, marked, keys, [&](std::size_t i) {
    return std::move(page.Items[i]);
  });
  page = std::move(kept);
  return Row_After_Removal(*first_removed, page);
}

// Does the same work as Remove_Found but leaves the page alone and returns the new one, for the
// caller to put in place. An empty `kept` means nothing changes.
Removal Plan_Removal(const Found_Page& page, int kind, const std::vector<std::int32_t>& selected_rows,
                     const Column_Keys& keys, Progress& progress) {
  Removal out;
  const std::vector<char> marked = Marked_Items(page, kind, selected_rows, progress);
  if (marked.empty()) return out;
  const std::optional<std::int32_t> first_removed = First_Removed_Row(page, marked);
  if (!first_removed) return out;
  // Rows are copied, not moved, and Image_Index is not read, so the page can stay in use while the
  // new one is built.
  out.kept = Kept_Page(page, marked, keys,
                       [&](std::size_t i) { return page.Items[i].Copy_Without_Cache(); });
  out.select = Row_After_Removal(*first_removed, *out.kept);
  return out;
}

// ---- Selection summary and type-ahead ----

Selection_Summary Summarise_Selection(const Found_Page& page,
                                      const std::vector<std::int32_t>& selected_rows) {
  Selection_Summary s;
  for (std::int32_t row : selected_rows) {
    // Rows out of range are skipped; a row listed twice is counted twice.
    if (row < 0 || row >= page.Count) continue;
    ++s.count;
    s.total_size += page.Row(row).Size;
  }
  return s;
}

std::optional<std::int32_t> Find_Typed_Row(const Found_Page& page, std::string_view typed,
                                           std::int32_t start, bool wrap) {
  if (page.Count == 0) return std::nullopt;
  const std::string prefix = Upper_Case(typed);
  // A start outside the page means the top; the wrapped search below then has nothing left to look
  // at.
  if (start < 0 || start >= page.Count) start = 0;
  // One buffer for all rows, so that the search does not allocate a new string for each name.
  std::string name;
  auto matches = [&](std::int32_t row) {
    name.clear();
    Append_Upper_Case(name, page.Name(page.Row(row)));
    return std::string_view(name).starts_with(prefix);
  };
  // The start row itself is tested first, so a caller looking for the next match must pass the row
  // after the current one. An empty typed text matches right there.
  for (std::int32_t r = start; r < page.Count; ++r) {
    if (matches(r)) return r;
  }
  if (wrap) {
    // Stops before the start row, so no row is tested twice: with 8 rows and start 5 the order is
    // 5, 6, 7, then 0 to 4.
    for (std::int32_t r = 0; r < start; ++r) {
      if (matches(r)) return r;
    }
  }
  return std::nullopt;
}

}  // namespace tessary::search
