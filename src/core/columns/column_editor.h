// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The rules of the column set editor ("Custom columns"): one page per set,
// each listing all 37 column types as check boxes. The dialog only shows
// this state and forwards the user's clicks.

#include <array>
#include <string>

#include "core/columns/column_sets.h"

namespace tessary::columns {

enum class Column_Page { View = 0, Search = 1, Quick_Info = 2 };
inline constexpr int kColumn_Page_Count = 3;

class Column_Set_Editor {
 public:
  // Each page starts checked for the columns of its set. On the view page
  // the columns the file list always shows (name, size, type, date) are
  // checked and the result list's own columns (path, group name) are not,
  // whatever the set says: those six cannot be changed there.
  explicit Column_Set_Editor(const Column_Sets& sets);

  bool Checked(Column_Page page, int type) const;
  // Whether the user may change the type's box on the page.
  bool Can_Change(Column_Page page, int type) const;
  // Checks or clears a box. A box that cannot be changed stays as it is
  // (returns false). The search page keeps at least one box checked: clearing
  // the last one checks the name column again.
  bool Set_Checked(Column_Page page, int type, bool checked);
  // The "Mp3 tags", "Exe params" and "Disk params" buttons: when the group's
  // first type is unchecked every type of the group is checked, otherwise
  // every type of the group is cleared.
  void Toggle_Group(Column_Page page, Column_Group group);

  int Checked_Count(Column_Page page) const;
  // "checked/all", e.g. "4/37".
  std::string Count_Text(Column_Page page) const;

  // The sets after OK: each set becomes the checked types in type order, a
  // column keeping its previous width, a new one getting kNew_Column_Width.
  Column_Sets Result() const;

 private:
  using Checks = std::array<bool, kColumn_Type_Count>;
  Checks& Page(Column_Page page) { return checked_[static_cast<std::size_t>(page)]; }
  const Checks& Page(Column_Page page) const { return checked_[static_cast<std::size_t>(page)]; }
  void Keep_One_Checked(Column_Page page);

  Column_Sets original_;
  std::array<Checks, kColumn_Page_Count> checked_{};
};

}  // namespace tessary::columns
