// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/result_list_model.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <functional>

#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/columns/column_types.h"
#include "core/columns/properties.h"
#include "gui/browse/catalogue_tree_model.h"
#include "gui/support/palette_colors.h"
#include "gui/columns/column_header.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using columns::List_Column;
using search::Found_Row;
using settings::Key;

// Presents a page of search results as a table and supplies the keys to sort it by. A view asks
// data() for a cell; its text comes from Item_Cell, which answers names and types itself and
// leaves the other columns to Values and Cell_Text. Rows are display positions, which the page's
// Sorted list maps to items. New results come in through Append, and a sort goes between
// Begin_Reorder and End_Reorder. Keys reads the live model, while Worker_Keys works from a copy,
// for another thread.
std::vector<List_Column> Result_List_Columns(const Gui_Context& context) {
  return columns::Build_List_Columns(columns::Load_Column_Sets(*context.settings).search,
                                     settings::Column_List::Search, *context.messages);
}

// Empty when the group table is not active. The ids are collected before the first path is asked
// for, so nothing Group_Path_Text does to the table can disturb the walk over its rows.
Group_Paths Read_Group_Paths(catalogue::TDM& dm) {
  Group_Paths paths;
  const catalogue::MemTable& groups = dm.Heading_T;
  if (!groups.Active()) return paths;
  const int id = dm.heading_col.Id;
  std::vector<std::int32_t> ids;
  for (std::size_t r = 0; r < groups.Row_Count(); ++r)
    ids.push_back(static_cast<std::int32_t>(groups.Int(id, r)));
  for (const std::int32_t g : ids) paths.emplace(g, catalogue::Group_Path_Text(dm, g));
  return paths;
}

Result_List_Model::Result_List_Model(Gui_Context& context, QObject* parent)
    : QAbstractTableModel(parent), context_(context), types_(*context.messages) {
  columns_ = Result_List_Columns(context_);
  Read_Display_Settings();
}

// Only the pointer is stored, so the page has to stay alive until another one, or null, is set.
// The reset makes views drop their indexes, as row numbers of the old page mean nothing in the new
// one.
void Result_List_Model::Set_Page(search::Found_Page* page) {
  beginResetModel();
  page_ = page;
  endResetModel();
}

void Result_List_Model::Set_Columns(std::vector<List_Column> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  endResetModel();
}

// band gives a row's group number from 0, or a negative number for a row outside the groups; an
// empty function turns the tint off. data() calls it while a view paints, so it should be quick.
void Result_List_Model::Set_Bands(Band_Of band, QString band_hint) {
  beginResetModel();
  band_ = std::move(band);
  band_hint_ = std::move(band_hint);
  endResetModel();
}

void Result_List_Model::Set_Group_Paths(Group_Paths paths) {
  group_paths_ = std::move(paths);
}

void Result_List_Model::Read_Display_Settings() {
  hints_ = context_.settings->Get_Bool(Key::File_List_Hints);
  types_.Clear();
  if (page_ == nullptr) return;
  // Image_Index is a position in types_, which was just cleared; back at -1, it makes File_Type_Of
  // look the type up again.
  for (const Found_Row& r : page_->Items) r.Image_Index = -1;
  if (Rows() > 0) Q_EMIT dataChanged(index(0, 0), index(Rows() - 1, columnCount() - 1));
}

// Qt wants the new rows announced before the page grows, with the last one included: 5 results
// added to 10 give rows 10 to 14. An empty batch returns early, since its last row would lie
// before its first.
void Result_List_Model::Append(search::Found_Page&& batch) {
  if (page_ == nullptr || batch.Count == 0) return;
  const int first = page_->Count;
  beginInsertRows({}, first, first + batch.Count - 1);
  page_->Append(std::move(batch));
  endInsertRows();
}

void Result_List_Model::Append(search::Found_Page&& batch, search::Found_Page& room) {
  if (page_ == nullptr) return;
  const int first = page_->Count;
  const bool more = batch.Count > 0;
  // An empty batch is still handed to the page together with room, but must not be announced as
  // new rows.
  if (more) beginInsertRows({}, first, first + batch.Count - 1);
  page_->Append(std::move(batch), room);
  if (more) endInsertRows();
}

// Opens a change of order that End_Reorder closes. Between the two the number of rows must stay
// the same, because the layout signals do not tell a view of rows added or removed.
void Result_List_Model::Begin_Reorder() {
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

void Result_List_Model::End_Reorder() {
  // Persistent indexes (the view's current row) are left where they were:
  // the view selects afresh after every reorder.
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- Texts ----

std::string_view Result_List_Model::Group_Path(std::int32_t group_id) const {
  // The returned view points into group_paths_, so it must not be kept past the next
  // Set_Group_Paths.
  const auto found = group_paths_.find(group_id);
  return found == group_paths_.end() ? std::string_view() : std::string_view(found->second);
}

// Null for disks and folders. A file's type is looked up by name once and its position kept in the
// item, where a negative number means not yet known, so later paints skip the lookup.
const File_Icons::File_Type* Result_List_Model::File_Type_Of(const Found_Row& r) const {
  if (r.Is_Disk() || r.Is_Folder()) return nullptr;
  if (r.Image_Index < 0) r.Image_Index = types_.Type_Index(page_->Name(r));
  return &types_.At(r.Image_Index);
}

namespace {

// What the columns show of a result: its own fields and its disk's texts.
columns::Row_Values Values_Of(const search::Found_Page& page, const Found_Row& r,
                              std::string_view group_path, const std::string& type_text) {
  columns::Row_Values v;
  v.kind = r.Is_Disk()     ? columns::Row_Kind::Disk
           : r.Is_Folder() ? columns::Row_Kind::Folder
                           : columns::Row_Kind::File;
  v.name = page.Name(r);
  v.caption = v.name;  // results show the plain name
  v.path = r.Path_Text ? std::string_view(*r.Path_Text) : std::string_view();
  v.type_text = type_text;
  v.size = r.Size;
  v.date = r.Date;
  v.crc32 = static_cast<std::uint32_t>(r.CRC32());
  v.properties = page.Properties(r);
  v.alt_name = page.Alt_Name(r);
  v.group_path = group_path;
  // Without a disk these fields keep their defaults. Files and folders show the texts of the disk
  // they are on, except its description, which is set for the disk's own row only.
  if (r.Disk) {
    v.location = r.Disk->Location;
    v.loans = r.Disk->Loans;
    v.specimens = r.Disk->Specimens;
    v.barcode = r.Disk->Barcode;
    v.price = r.Disk->Price;
    v.disk_media = r.Disk->Disk_Type;
    v.disk_code = r.Disk->Disk_Code;
    if (r.Is_Disk()) v.description = r.Disk->Description;
  }
  return v;
}

}  // namespace

columns::Row_Values Result_List_Model::Values(const Found_Row& r,
                                              const std::string& type_text) const {
  return Values_Of(*page_, r, Group_Path(r.Group_ID), type_text);
}

// Types are answered here because Values is called without a type text. Disks and folders must be
// dealt with before File_Type_Of, which returns null for both.
std::string Result_List_Model::Item_Cell(const Found_Row& r, int type) const {
  switch (type) {
    case columns::kCol_Name:
      return std::string(page_->Name(r));
    case columns::kCol_Type:
      if (r.Is_Disk()) return context_.messages->Cap_Text(settings::cap_Disk_Type);
      if (r.Is_Folder()) return context_.messages->Cap_Text(settings::cap_Folder_Type);
      return From_Q(File_Type_Of(r)->name);
    default:
      return columns::Cell_Text(type, Values(r, {}), *context_.messages);
  }
}

QString Result_List_Model::Name(int row) const {
  return To_Q(page_->Name(Row(row)));
}

QString Result_List_Model::Cell(int row, int type) const {
  return To_Q(Item_Cell(Row(row), type));
}

QString Result_List_Model::Type_Text(int row) const {
  return Cell(row, columns::kCol_Type);
}

QIcon Result_List_Model::Icon(int row) const {
  const Found_Row& r = Row(row);
  if (r.Is_Disk()) return Catalogue_Tree_Model::Kind_Icon(Node_Kind::Disk);
  if (r.Is_Folder()) return Catalogue_Tree_Model::Kind_Icon(Node_Kind::Folder);
  return File_Type_Of(r)->icon;
}

QString Result_List_Model::Hint(int row) const {
  if (!hints_) return {};
  const Found_Row& r = Row(row);
  const auto group = group_paths_.find(r.Group_ID);
  // Unlike Group_Path, this tells a group that is not in the table from one whose path is empty.
  std::optional<std::string> group_path;
  if (group != group_paths_.end()) group_path = group->second;
  return To_Q(columns::Result_Hint(Values(r, {}), group_path, *context_.messages));
}

// Searches Sorted from the top: with Sorted 2, 0, 1, item 0 is in row 1. Gives -1 for an item that
// is not listed or when there is no page.
int Result_List_Model::Display_Row_Of_Item(std::int32_t item) const {
  if (page_ == nullptr) return -1;
  for (int row = 0; row < page_->Count; ++row) {
    if (page_->Sorted[static_cast<std::size_t>(row)] == item) return row;
  }
  return -1;
}

namespace {

// The sort key of a column of type `type` whose cells read
// `cell(page, row)`: size and date columns by value, every other column by
// the text its cells show.
using Cell_Of = std::function<std::string(const search::Found_Page& page, const Found_Row& row)>;
// Size and date keys carry no text function, as their kind says it all. The text functions append
// to out without clearing it.
search::Column_Key Key_Of_Column(int type, Cell_Of cell) {
  search::Column_Key key;
  switch (columns::Column_Sort_Of(type)) {
    case columns::Column_Sort::Size:
      key.kind = search::Sort_Key::Size;
      return key;
    case columns::Column_Sort::Date:
      key.kind = search::Sort_Key::Date;
      return key;
    case columns::Column_Sort::Property_Number:
    // Both kinds compare by a text that Property_Sort_Text makes from the cell; numbers tells it
    // which of the two it gets.
    case columns::Column_Sort::Property_Date: {
      key.kind = search::Sort_Key::Text;
      const bool numbers = columns::Column_Sort_Of(type) == columns::Column_Sort::Property_Number;
      key.text = [cell = std::move(cell), numbers](const search::Found_Page& page,
                                                   std::int32_t item, std::string& out) {
        out += columns::Property_Sort_Text(cell(page, page.Items[static_cast<std::size_t>(item)]),
                                           numbers);
      };
      return key;
    }
    case columns::Column_Sort::Text:
      break;
  }
  key.kind = search::Sort_Key::Text;
  if (type == columns::kCol_Name) return key;  // the name itself, without a copy
  key.text = [cell = std::move(cell)](const search::Found_Page& page, std::int32_t item,
                                      std::string& out) {
    out += cell(page, page.Items[static_cast<std::size_t>(item)]);
  };
  return key;
}

}  // namespace

// These keys capture the model and read its current page, not the page passed to them. They must
// not outlive the model, be used with another page or run on another thread.
search::Column_Keys Result_List_Model::Keys() const {
  return [this](int column) {
    const int type = column >= 0 && column < columnCount()
                         ? columns_[static_cast<std::size_t>(column)].type
                         : columns::kCol_Name;
    return Key_Of_Column(type, [this, type](const search::Found_Page&, const Found_Row& r) {
      return Item_Cell(r, type);
    });
  };
}

search::Column_Keys Result_List_Model::Worker_Keys() const {
  // Everything the keys read besides the page, copied now: the thread that
  // sorts never touches the model, its caches or the message catalogue.
  struct Snapshot {
    std::vector<int> types;
    Group_Paths group_paths;
    std::string disk_type, folder_type, file_without_type;
    char decimal_separator = '.';
    // The type names of the extensions met, by lower-case extension.
    std::unordered_map<std::string, std::string> type_names;
  };
  // Shared by the returned function and the keys made from it, so the copy lives as long as the
  // last of them, even when the model is gone. type_names is filled during the sort without a
  // lock: keys from one call must not run on two threads at once.
  auto snapshot = std::make_shared<Snapshot>();
  for (const List_Column& c : columns_) snapshot->types.push_back(c.type);
  snapshot->group_paths = group_paths_;
  snapshot->disk_type = context_.messages->Cap_Text(settings::cap_Disk_Type);
  snapshot->folder_type = context_.messages->Cap_Text(settings::cap_Folder_Type);
  snapshot->file_without_type = context_.messages->Cap_Text(settings::cap_File_Without_Type);
  snapshot->decimal_separator = context_.messages->Units().decimal_separator;
  return [snapshot](int column) {
    const std::vector<int>& types = snapshot->types;
    const int type = column >= 0 && static_cast<std::size_t>(column) < types.size()
                         ? types[static_cast<std::size_t>(column)]
                         : columns::kCol_Name;
    // The text of an item's cell, as Item_Cell gives it.
    return Key_Of_Column(type, [snapshot, type](const search::Found_Page& page,
                                                const Found_Row& r) -> std::string {
      Snapshot& s = *snapshot;
      if (type == columns::kCol_Type) {
        if (r.Is_Disk()) return s.disk_type;
        if (r.Is_Folder()) return s.folder_type;
        std::string extension = Lower_Case(File_Icons::Extension_Of(page.Name(r)));
        auto found = s.type_names.find(extension);
        if (found == s.type_names.end()) {
          // Made in a statement of its own, because extension is moved into the map on the next
          // line.
          std::string name = From_Q(File_Icons::Type_Name(extension, s.file_without_type));
          found = s.type_names.emplace(std::move(extension), std::move(name)).first;
        }
        return found->second;
      }
      const auto group = s.group_paths.find(r.Group_ID);
      const std::string_view group_path =
          group == s.group_paths.end() ? std::string_view() : std::string_view(group->second);
      // The type text can stay empty, as the type column has returned above. A cell for which no
      // text comes back sorts as an empty one.
      return columns::Cell_Text_Without_Formats(type, Values_Of(page, r, group_path, {}),
                                                s.decimal_separator)
          .value_or(std::string());
    });
  };
}

// ---- QAbstractTableModel ----

int Result_List_Model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Rows();
}

int Result_List_Model::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant Result_List_Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows() || index.column() >= columnCount()) return {};
  const int row = index.row();
  const List_Column& column = columns_[static_cast<std::size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      return Cell(row, column.type);
    case Qt::DecorationRole:
      return index.column() == 0 ? QVariant(Icon(row)) : QVariant();
    case Qt::TextAlignmentRole:
      if (column.align == columns::Column_Align::Right)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ToolTipRole:
      if (band_) {
        const std::int32_t band = band_(Row(row));
        if (band >= 0) {
          const QString hint = Hint(row);
          // Groups count from 0 but are shown from 1, so band 0 puts a 1 into the hint. The row's
          // own hint, if there is one, follows on a new line.
          return band_hint_.arg(band + 1) + (hint.isEmpty() ? QString() : QLatin1Char('\n') + hint);
        }
      }
      return Hint(row);
    case Qt::BackgroundRole: {
      if (!band_) return {};
      const std::int32_t band = band_(Row(row));
      // Bands 1, 3 and 5 get the tint; 0, 2 and 4 and rows without a group keep the plain
      // background.
      if (band < 0 || band % 2 == 0) return {};
      // Every other group tinted, so a group's rows read as one block.
      return QBrush(Band_Color(QApplication::palette()));
    }
    case Qt::FontRole: {
      // As in the file list: a stored body in bold, an alternative name
      // underlined.
      const Found_Row& r = Row(row);
      const bool stored = r.Id_in_FS() > 0;
      const bool alt = !page_->Alt_Name(r).empty();
      // Without a font from here the view uses its own, so ordinary rows follow the view's
      // setting.
      if (!stored && !alt) return {};
      QFont font;
      font.setBold(stored);
      font.setUnderline(alt);
      return font;
    }
    default:
      return {};
  }
}

QVariant Result_List_Model::headerData(int section, Qt::Orientation orientation, int role) const {
  return Column_Header_Data(columns_, section, orientation, role);
}

Qt::ItemFlags Result_List_Model::flags(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Typing in a view asks for one row whose text starts with the typed letters; Find_Typed_Row
// answers that from the page, without a call of data() for each row. Other searches go to the base
// class. The result is in column 0 whatever column start has, and without a valid start the search
// begins at row 0.
QModelIndexList Result_List_Model::match(const QModelIndex& start, int role, const QVariant& value,
                                         int hits, Qt::MatchFlags flags) const {
  if (page_ == nullptr || role != Qt::DisplayRole || hits != 1 ||
      (flags & Qt::MatchTypeMask) != Qt::MatchStartsWith) {
    return QAbstractTableModel::match(start, role, value, hits, flags);
  }
  const auto row =
      search::Find_Typed_Row(*page_, From_Q(value.toString()), start.isValid() ? start.row() : 0,
                             (flags & Qt::MatchWrap) != 0);
  if (!row) return {};
  return {index(*row, 0)};
}

}  // namespace tessary::gui
