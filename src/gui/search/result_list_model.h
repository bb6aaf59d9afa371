// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The result list of the search panel: a virtual table over the current
// result page (its item array and display order). Rows are produced on
// demand; the type name and icon of a row are worked out when it is first
// painted and cached in the item (Found_Row::Image_Index). While a search
// runs, found items arrive in batches and are appended with one insert
// notice per batch.

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/columns/column_sets.h"
#include "core/columns/column_values.h"
#include "core/search/results.h"
#include "gui/columns/file_icons.h"
#include "gui/support/gui_context.h"

namespace tessary::gui {

// The result list's columns: the search column set of the settings file.
std::vector<columns::List_Column> Result_List_Columns(const Gui_Context& context);

// Group id -> the group's path ("Music\Rock"), taken from the catalogue while
// no search runs: the result rows show it without touching the catalogue.
using Group_Paths = std::unordered_map<std::int32_t, std::string>;
Group_Paths Read_Group_Paths(catalogue::TDM& dm);

class Result_List_Model final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit Result_List_Model(Gui_Context& context, QObject* parent = nullptr);

  // The page shown; null shows nothing. The model never owns it.
  void Set_Page(search::Found_Page* page);
  search::Found_Page* Page() const { return page_; }
  int Rows() const { return page_ == nullptr ? 0 : page_->Count; }

  void Set_Columns(std::vector<columns::List_Column> columns);
  const std::vector<columns::List_Column>& Columns() const { return columns_; }
  void Set_Group_Paths(Group_Paths paths);
  // Re-reads the hint setting and forgets the cached types (language switch).
  void Read_Display_Settings();
  // A page of copy groups (duplicates): the group number of a row, -1 for
  // none. Rows of every other group are shaded, and the hint names the
  // group. Empty for an ordinary page.
  using Band_Of = std::function<std::int32_t(const search::Found_Row& row)>;
  void Set_Bands(Band_Of band, QString band_hint = {});

  // ---- Changes of the page ----
  // Moves a batch of found items to the end of the page.
  void Append(search::Found_Page&& batch);
  // The same in the arrays of `room` (Found_Page::Append), which is left
  // the arrays the page gave up.
  void Append(search::Found_Page&& batch, search::Found_Page& room);
  // Wraps a change of the whole page (emptied, cropped, another page).
  void Begin_Reset() { beginResetModel(); }
  void End_Reset() { endResetModel(); }
  // Wraps a new display order of the same items.
  void Begin_Reorder();
  void End_Reorder();

  // The sort keys of the columns, for the core's sort and removal: size and
  // date columns by value, every other column by the text its cells show.
  search::Column_Keys Keys() const;
  // The same keys for a thread of their own: they read the page they are
  // given and what was copied from the model and the messages when this was
  // called, never the model itself (its caches are the window thread's).
  search::Column_Keys Worker_Keys() const;

  // ---- Row texts (display rows) ----
  const search::Found_Row& Row(int row) const { return page_->Row(row); }
  QString Name(int row) const;
  QString Cell(int row, int type) const;
  QString Type_Text(int row) const;
  QIcon Icon(int row) const;
  QString Hint(int row) const;
  // The first display row of the item with this index; -1 when none.
  int Display_Row_Of_Item(std::int32_t item) const;

  // ---- QAbstractTableModel ----
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Type-ahead: a prefix look-up by name, whatever the first column shows.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                        Qt::MatchFlags flags) const override;

 private:
  // The text of an item's cell; the type is worked out once and cached.
  std::string Item_Cell(const search::Found_Row& r, int type) const;
  const File_Icons::File_Type* File_Type_Of(const search::Found_Row& r) const;
  columns::Row_Values Values(const search::Found_Row& r, const std::string& type_text) const;
  std::string_view Group_Path(std::int32_t group_id) const;

  Gui_Context& context_;
  search::Found_Page* page_ = nullptr;
  std::vector<columns::List_Column> columns_;
  Group_Paths group_paths_;
  mutable File_Icons types_;
  bool hints_ = true;
  Band_Of band_;
  QString band_hint_;  // "%1": the group number
};

}  // namespace tessary::gui
