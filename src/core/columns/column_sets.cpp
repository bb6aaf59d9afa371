// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/column_sets.h"

#include <algorithm>
#include <array>

#include "core/settings/messages.h"

namespace tessary::columns {

using settings::Column_List;

// Each set pairs with one list of the settings file, the view set with Files. Store_Column_Sets
// has to keep the same pairs, or a set would come back under another list on the next load.
Column_Sets Load_Column_Sets(const settings::Settings& settings) {
  Column_Sets sets;
  sets.view = settings.Read_Column_List(Column_List::Files);
  sets.search = settings.Read_Column_List(Column_List::Search);
  sets.quick_info = settings.Read_Column_List(Column_List::Quick_Info);
  return sets;
}

void Store_Column_Sets(settings::Settings& settings, const Column_Sets& sets) {
  settings.Write_Column_List(Column_List::Files, sets.view);
  settings.Write_Column_List(Column_List::Search, sets.search);
  settings.Write_Column_List(Column_List::Quick_Info, sets.quick_info);
}

namespace {

// A stored width of 10 comes out as 40 here, and Column_Set_Of later carries the 40 back into the
// set.
List_Column Make_Column(int type, int width, Column_List list,
                        const settings::Message_Catalogue& texts) {
  List_Column column;
  column.type = type;
  column.caption = Column_Caption(type, texts);
  column.width = std::max(width, kMin_Column_Width);
  column.align = Column_Alignment(type, list);
  return column;
}

// The array order is the display order: types 0, 2, 3, 4, with path (1) left out.
constexpr std::array<int, 4> kFixed_File_Columns = {kCol_Name, kCol_Size, kCol_Type, kCol_Date};

bool Is_Fixed_File_Column(int type) {
  return std::find(kFixed_File_Columns.begin(), kFixed_File_Columns.end(), type) !=
         kFixed_File_Columns.end();
}

}  // namespace

std::vector<List_Column> Build_List_Columns(const Column_Set& set, Column_List list,
                                            const settings::Message_Catalogue& texts) {
  std::vector<List_Column> columns;
  if (list != Column_List::Files) {
    // Order and repeats are kept here: a type listed twice makes two columns, unlike in the file
    // list.
    for (const auto& item : set) {
      if (!Is_Column_Type(item.type)) continue;
      const int width = list == Column_List::Quick_Info ? kDefault_Column_Width : item.width;
      columns.push_back(Make_Column(item.type, width, list, texts));
    }
    return columns;
  }

  // The width the set gives a type (its first entry), or 0 when it has none.
  std::array<int, kColumn_Type_Count> width_of{};
  std::array<bool, kColumn_Type_Count> in_set{};
  for (const auto& item : set) {
    // The range test comes first because the type then indexes both arrays.
    if (!Is_Column_Type(item.type) || in_set[static_cast<std::size_t>(item.type)]) continue;
    in_set[static_cast<std::size_t>(item.type)] = true;
    width_of[static_cast<std::size_t>(item.type)] = item.width;
  }
  for (int type : kFixed_File_Columns) {
    // The flag decides, not the width: a stored width of 0 counts as given and is raised to 40,
    // while a missing type gets 150.
    const int width = in_set[static_cast<std::size_t>(type)]
                          ? width_of[static_cast<std::size_t>(type)]
                          : kDefault_Column_Width;
    columns.push_back(Make_Column(type, width, list, texts));
  }
  // Example: a set of types 36, 5, 1, 5 adds 5 and then 36 after the four fixed columns.
  for (int type = 0; type < kColumn_Type_Count; ++type) {
    if (!in_set[static_cast<std::size_t>(type)] || Is_Fixed_File_Column(type) ||
        Is_Search_Only_Column(type)) {
      continue;
    }
    columns.push_back(Make_Column(type, width_of[static_cast<std::size_t>(type)], list, texts));
  }
  return columns;
}

// For a file list the result also holds the fixed columns, and no longer the entries that
// Build_List_Columns dropped.
Column_Set Column_Set_Of(const std::vector<List_Column>& columns) {
  Column_Set set;
  set.reserve(columns.size());
  for (const auto& column : columns) set.push_back({column.width, column.type});
  return set;
}

}  // namespace tessary::columns
