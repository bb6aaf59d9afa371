// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The three user-editable column sets (file list, search results, quick
// info), how they are read from and written to the settings file, and how a
// list's columns are made from a set.

#include <string>
#include <vector>

#include "core/columns/column_types.h"
#include "core/settings/settings.h"

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::columns {

using Column_Set = std::vector<settings::Column_Item>;

struct Column_Sets {
  Column_Set view;        // the file list of the browse panel
  Column_Set search;      // the result list of the search panel
  Column_Set quick_info;  // types only; widths are not used
};

inline constexpr int kMin_Column_Width = 40;
inline constexpr int kDefault_Column_Width = 150;  // the built-in columns
inline constexpr int kNew_Column_Width = 100;      // a column the editor adds

// Read when the main window is shown, written when it closes, with the
// storage rules of the settings file ("View.Columns"): an empty file list or
// search list gives its built-in columns.
Column_Sets Load_Column_Sets(const settings::Settings& settings);
void Store_Column_Sets(settings::Settings& settings, const Column_Sets& sets);

// One column of a list as the view shows it.
struct List_Column {
  int type = kCol_Name;
  std::string caption;
  int width = kDefault_Column_Width;
  Column_Align align = Column_Align::Left;
};

// The columns of a list made from a set: caption by type in the current
// language, widths raised to at least kMin_Column_Width, size columns of the
// file list right-aligned.
//   File list: always name, size, type and date first, in this order (with
//   the width the set gives each, else the built-in width), then the set's
//   further columns in type order, each once; the result list's own columns
//   (path, group path) are left out.
//   Result list and quick info: exactly the set's columns in its order.
// Entries whose type is not a column type are skipped.
std::vector<List_Column> Build_List_Columns(const Column_Set& set, settings::Column_List list,
                                            const settings::Message_Catalogue& texts);

// The set that a list's columns stand for, with their current widths (the
// main window takes the widths the user dragged into the sets at close).
Column_Set Column_Set_Of(const std::vector<List_Column>& columns);

}  // namespace tessary::columns
