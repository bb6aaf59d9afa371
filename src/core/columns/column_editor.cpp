// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/column_editor.h"

#include <algorithm>

namespace tessary::columns {
namespace {

// On the view page these types show what the file list always does.
bool View_Fixed_Checked(int type) {
  return type == kCol_Name || type == kCol_Size || type == kCol_Type || type == kCol_Date;
}
bool View_Fixed(int type) {
  // Search-only types are fixed as well, but unchecked.
  return View_Fixed_Checked(type) || Is_Search_Only_Column(type);
}

const Column_Set& Set_Of(const Column_Sets& sets, Column_Page page) {
  switch (page) {
    case Column_Page::View:
      return sets.view;
    case Column_Page::Search:
      return sets.search;
    case Column_Page::Quick_Info:
      // Leaves the switch for the return below, which also serves a value outside the enumeration.
      break;
  }
  return sets.quick_info;
}

// The result is in the order of the type numbers, whatever order `previous` had; only the widths
// are taken from it. With type 3 at width 80 in `previous` and types 1 and 3 checked, it holds 1
// at kNew_Column_Width, then 3 at 80.
Column_Set Checked_Set(const std::array<bool, kColumn_Type_Count>& checks,
                       const Column_Set& previous) {
  Column_Set set;
  for (int type = 0; type < kColumn_Type_Count; ++type) {
    if (!checks[static_cast<std::size_t>(type)]) continue;
    const auto old = std::find_if(previous.begin(), previous.end(),
                                  [type](const auto& item) { return item.type == type; });
    set.push_back({old != previous.end() ? old->width : kNew_Column_Width, type});
  }
  return set;
}

}  // namespace

Column_Set_Editor::Column_Set_Editor(const Column_Sets& sets) : original_(sets) {
  for (int p = 0; p < kColumn_Page_Count; ++p) {
    const auto page = static_cast<Column_Page>(p);
    for (const auto& item : Set_Of(sets, page)) {
      // The type indexes a fixed array, so unknown types are dropped here and do not come back in
      // Result.
      if (Is_Column_Type(item.type)) Page(page)[static_cast<std::size_t>(item.type)] = true;
    }
  }
  for (int type = 0; type < kColumn_Type_Count; ++type) {
    // Runs after the sets are read in, so it overrides what they say about the fixed types.
    if (View_Fixed(type))
      Page(Column_Page::View)[static_cast<std::size_t>(type)] = View_Fixed_Checked(type);
  }
  Keep_One_Checked(Column_Page::Search);
}

bool Column_Set_Editor::Checked(Column_Page page, int type) const {
  return Is_Column_Type(type) && Page(page)[static_cast<std::size_t>(type)];
}

bool Column_Set_Editor::Can_Change(Column_Page page, int type) const {
  if (!Is_Column_Type(type)) return false;
  return page != Column_Page::View || !View_Fixed(type);
}

// False means nothing was changed. True does not promise the asked state: unchecking kCol_Name on
// the search page when it is the last one leaves it checked.
bool Column_Set_Editor::Set_Checked(Column_Page page, int type, bool checked) {
  if (!Can_Change(page, type)) return false;
  Page(page)[static_cast<std::size_t>(type)] = checked;
  Keep_One_Checked(page);
  return true;
}

void Column_Set_Editor::Toggle_Group(Column_Page page, Column_Group group) {
  const auto types = Column_Group_Types(group);
  // The first type of the group decides for all: if it is unchecked, every type that can change
  // becomes checked, even when some already were.
  const bool check = !Checked(page, types.front());
  for (int type : types) {
    if (Can_Change(page, type)) Page(page)[static_cast<std::size_t>(type)] = check;
  }
  Keep_One_Checked(page);
}

int Column_Set_Editor::Checked_Count(Column_Page page) const {
  return static_cast<int>(std::count(Page(page).begin(), Page(page).end(), true));
}

std::string Column_Set_Editor::Count_Text(Column_Page page) const {
  return std::to_string(Checked_Count(page)) + "/" + std::to_string(kColumn_Type_Count);
}

// Must follow each change of the search page, which may not end up empty; the other pages may.
void Column_Set_Editor::Keep_One_Checked(Column_Page page) {
  if (page == Column_Page::Search && Checked_Count(page) == 0)
    Page(page)[static_cast<std::size_t>(kCol_Name)] = true;
}

// Widths come from the sets given at construction, so a type unchecked and checked again gets its
// old width back.
Column_Sets Column_Set_Editor::Result() const {
  Column_Sets sets;
  sets.view = Checked_Set(Page(Column_Page::View), original_.view);
  sets.search = Checked_Set(Page(Column_Page::Search), original_.search);
  sets.quick_info = Checked_Set(Page(Column_Page::Quick_Info), original_.quick_info);
  // Quick info items carry no width: both old widths and kNew_Column_Width are replaced by 0.
  for (auto& item : sets.quick_info) item.width = 0;
  return sets;
}

}  // namespace tessary::columns
