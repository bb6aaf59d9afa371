#include "core/search/results.h"

#include <algorithm>
#include <numeric>
#include <tuple>
#include <unordered_map>

#include "core/base/progress.h"
#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/base/texts.h"

namespace tessary::search {
namespace {

const std::string& Empty_Text() {
  static const std::string empty;
  return empty;
}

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

void Found_Page::Add(TFileFound_Item_Record item) {
  // The arrays grow geometrically: growing by a fixed step would copy the
  // whole page again every hundred items, quadratic in the result count.
  Items.push_back(std::move(item));
  Sorted.push_back(Count);
  ++Count;
}

void Found_Page::Clear() {
  TFileFound_Items().swap(Items);
  T_Sorted_Array().swap(Sorted);
  Count = 0;
}

// ---- Found_Pages ----

Found_Pages::Found_Pages() : pages_(1) {}

bool Found_Pages::Any_Used() const {
  return std::any_of(pages_.begin(), pages_.end(), [](const Found_Page& p) { return p.Used; });
}

std::string Found_Pages::Add_Found_Page() {
  ++counter_;
  const std::string caption = std::to_string(counter_);
  std::size_t slot = pages_.size();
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
  tabs_.push_back(caption);
  return caption;
}

bool Found_Pages::Close_Found_Page(Prompter& prompter, const Texts& texts) {
  Found_Page& page = Current();
  if (!page.Used) return false;
  const Prompt question{"msg_Confirm_Search_Page_Closing", texts.Text("cap_Confirm_Caption"),
                        texts.Text("msg_Confirm_Search_Page_Closing"), false};
  if (!prompter.Ask_Yes_No(question)) return false;
  const auto tab = std::find(tabs_.begin(), tabs_.end(), page.Caption);
  const std::size_t position = static_cast<std::size_t>(tab - tabs_.begin());
  if (tab != tabs_.end()) tabs_.erase(tab);
  page = Found_Page{};
  if (!tabs_.empty()) Switch_Found_Page(tabs_[std::min(position, tabs_.size() - 1)]);
  return true;
}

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

void Sort_Found(Found_Page& page, const Column_Key& key, int direction) {
  const std::size_t n = static_cast<std::size_t>(page.Count);
  std::vector<std::int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  const bool ascending = direction == 1;
  const auto& items = page.Items;
  switch (key.kind) {
    case Sort_Key::Size:
      std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const auto x = items[static_cast<std::size_t>(a)].Size;
        const auto y = items[static_cast<std::size_t>(b)].Size;
        return ascending ? x < y : y < x;
      });
      break;
    case Sort_Key::Date:
      std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const auto x = items[static_cast<std::size_t>(a)].Date;
        const auto y = items[static_cast<std::size_t>(b)].Date;
        return ascending ? x < y : y < x;
      });
      break;
    case Sort_Key::Text: {
      // The text each row shows in the column, computed once per item.
      std::vector<std::string> texts(n);
      for (std::size_t i = 0; i < n; ++i) texts[i] = key.text ? key.text(items[i]) : items[i].Name;
      std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const int c = Compare_Text(texts[static_cast<std::size_t>(a)],
                                   texts[static_cast<std::size_t>(b)], true);
        return ascending ? c < 0 : c > 0;
      });
      break;
    }
  }
  page.Sorted = std::move(order);
}

bool Sort_By_Column(Found_Page& page, int column, const Column_Keys& keys, Prompter& prompter,
                    const Texts& texts) {
  if (page.Count == 0) return false;
  if (page.Count > kSort_Confirm_Above) {
    const Prompt question{"msg_Arrange_Search_Results", texts.Text("cap_Confirm_Caption"),
                          texts.Text("msg_Arrange_Search_Results"), true};
    if (!prompter.Ask_Yes_No(question)) return false;
  }
  if (column == page.Sort_Column) {
    page.Sort_Direction = page.Sort_Direction == 1 ? 2 : 1;
  } else {
    page.Sort_Column = column;
    page.Sort_Direction = 1;
  }
  Sort_Found(page, keys(column), page.Sort_Direction);
  return true;
}

// ---- Removal ----

std::optional<std::int32_t> Remove_Found(Found_Page& page, int kind,
                                         const std::vector<std::int32_t>& selected_rows,
                                         const Column_Keys& keys, Progress& progress) {
  const std::size_t n = static_cast<std::size_t>(page.Count);
  std::vector<char> marked(n, 0);
  std::vector<char> selected(n, 0);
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
      for (std::size_t i = 0; i < n; ++i) marked[i] = !selected[i];
      break;
    case kCrop_Same: {
      // Twins share size, date and the upper-cased name: count each key.
      progress.Progress_Start(Progress::Kind::Search, false, static_cast<std::int64_t>(n));
      struct Key_Hash {
        std::size_t operator()(const std::tuple<std::int64_t, Stamp, std::string>& k) const {
          return std::hash<std::string>()(std::get<2>(k)) ^
                 (std::hash<std::int64_t>()(std::get<0>(k)) * 31) ^
                 (std::hash<std::int64_t>()(std::get<1>(k)) * 131);
        }
      };
      std::unordered_map<std::tuple<std::int64_t, Stamp, std::string>, int, Key_Hash> counts;
      std::vector<const std::tuple<std::int64_t, Stamp, std::string>*> key_of(n);
      for (std::size_t i = 0; i < n; ++i) {
        const auto& it = page.Items[i];
        auto [pos, inserted] = counts.try_emplace({it.Size, it.Date, Upper_Case(it.Name)}, 0);
        ++pos->second;
        key_of[i] = &pos->first;
        progress.Progress_Step(1);
      }
      for (std::size_t i = 0; i < n; ++i) marked[i] = counts.find(*key_of[i])->second < 2;
      progress.Progress_Finish();
      break;
    }
    default:
      return std::nullopt;
  }

  // The first display row that goes.
  std::optional<std::int32_t> first_removed;
  for (std::size_t r = 0; r < n; ++r) {
    if (marked[static_cast<std::size_t>(page.Sorted[r])]) {
      first_removed = static_cast<std::int32_t>(r);
      break;
    }
  }
  if (!first_removed) return std::nullopt;

  TFileFound_Items kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!marked[i]) kept.push_back(std::move(page.Items[i]));
  }
  page.Items = std::move(kept);
  page.Count = static_cast<std::int32_t>(page.Items.size());
  page.Sorted.resize(page.Items.size());
  std::iota(page.Sorted.begin(), page.Sorted.end(), 0);

  // Sorted again by the current column, or by the first column descending.
  const int column = page.Sort_Column >= 0 ? page.Sort_Column : 0;
  Sort_Found(page, keys(column), page.Sort_Direction);

  if (*first_removed == 0 || page.Count == 0) return std::nullopt;
  return std::min(*first_removed - 1, page.Count - 1);
}

// ---- Selection summary and type-ahead ----

Selection_Summary Summarise_Selection(const Found_Page& page,
                                      const std::vector<std::int32_t>& selected_rows) {
  Selection_Summary s;
  for (std::int32_t row : selected_rows) {
    if (row < 0 || row >= page.Count) continue;
    ++s.count;
    s.total_size += page.Found_Item(row).Size;
  }
  return s;
}

std::optional<std::int32_t> Find_Typed_Row(const Found_Page& page, std::string_view typed,
                                           std::int32_t start, bool wrap) {
  if (page.Count == 0) return std::nullopt;
  const std::string prefix = Upper_Case(typed);
  if (start < 0 || start >= page.Count) start = 0;
  auto matches = [&](std::int32_t row) {
    const std::string name = Upper_Case(page.Found_Item(row).Name);
    return std::string_view(name).starts_with(prefix);
  };
  for (std::int32_t r = start; r < page.Count; ++r) {
    if (matches(r)) return r;
  }
  if (wrap) {
    for (std::int32_t r = 0; r < start; ++r) {
      if (matches(r)) return r;
    }
  }
  return std::nullopt;
}

}  // namespace tessary::search
