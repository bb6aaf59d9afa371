// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/browse/file_list_model.h"

#include <QBrush>
#include <QFont>
#include <QMimeData>
#include <algorithm>
#include <numeric>

#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/group_tree.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/media_types.h"
#include "core/columns/column_types.h"
#include "core/columns/properties.h"
#include "core/loans/loans.h"
#include "gui/browse/catalogue_tree_model.h"
#include "gui/browse/row_caption.h"
#include "gui/support/palette_colors.h"
#include "gui/columns/column_header.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using catalogue::MemTable;
using settings::Key;

namespace {

// The lowest byte is red, so 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor From_Bgr(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

}  // namespace

std::vector<List_Column> File_List_Columns(const Gui_Context& context) {
  return columns::Build_List_Columns(columns::Load_Column_Sets(*context.settings).view,
                                     settings::Column_List::Files, *context.messages);
}

// Cuts the three numbers off from the right, so dashes inside the display text survive:
// "A-B-1-22-3" gives "A-B". If fewer than three numeric parts are found, as in "AB-1-2", the whole
// value comes back unchanged.
std::string Media_Info_Display_Text(std::string_view value) {
  // "display text-n-n-n": the display text is what comes before the last
  // three dash-separated numbers.
  std::size_t end = value.size();
  for (int k = 0; k < 3; ++k) {
    // The search starts just before the previous cut. With end at 0 there is nothing left to
    // search, and end - 1 would wrap round to the largest value, hence the special case here and
    // the test below.
    const std::size_t dash = value.rfind('-', end == 0 ? 0 : end - 1);
    if (dash == std::string_view::npos || end == 0) return std::string(value);
    const std::string_view number = value.substr(dash + 1, end - dash - 1);
    // An empty part, as in "AB--2-3", counts as no number, so the value is returned whole.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::string(value);
    }
    end = dash;
  }
  return std::string(value.substr(0, end));
}

File_List_Model::File_List_Model(Gui_Context& context, QObject* parent)
    : QAbstractTableModel(parent), context_(context), types_(*context.messages) {
  columns_ = File_List_Columns(context_);
  Read_Display_Settings();
}

// Takes over changed settings without a refill: the shown rows, their order and the selection
// stay, and only what was derived from the settings is dropped.
void File_List_Model::Read_Display_Settings() {
  const settings::Settings& s = *context_.settings;
  alt_names_ = s.Get_Bool(Key::Display_Alt_File_Names);
  alt_format_ = s.Get_String(Key::Display_Alt_File_Names_Format);
  color_files_ = s.Get_Bool(Key::Display_File_Names_Colored);
  color_disks_ = s.Get_Bool(Key::Display_Disk_Colored);
  hints_ = s.Get_Bool(Key::File_List_Hints);
  category_colors_ = s.Load_Category_Colors();
  types_.Clear();
  for (File_Item_Record& r : records_) {
    // The type numbers point into types_, which has just been cleared, so they must go back to
    // "not looked up". Category 0 likewise makes Category_Of work the category out again.
    r.type = -1;
    r.Category = 0;
  }
  // The guard matters on the call from the constructor, when no rows exist and the last row would
  // be -1.
  if (!records_.empty()) Q_EMIT dataChanged(index(0, 0), index(Rows() - 1, columnCount() - 1));
}

// Needs a full reset because the number and meaning of the columns may change. The rows keep their
// present order until the next fill or Sort_List.
void File_List_Model::Set_Columns(std::vector<List_Column> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  endResetModel();
}

// ---- Filling ----

void File_List_Model::Begin_Fill() {
  beginResetModel();
  records_.clear();
  order_.clear();
  names_.clear();
  disks_.clear();
  extras_.clear();
  properties_.clear();
  unavailable_.clear();
}

void File_List_Model::End_Fill() {
  // The order has to be complete before the reset ends: views ask for rows as soon as it does, and
  // rowCount is the length of order_.
  Build_Order();
  endResetModel();
}

// Returns an offset, not a pointer, because names_ may move in memory as it grows. Nothing
// separates the names, so the caller must keep the length too.
std::uint32_t File_List_Model::Add_Name(std::string_view name) {
  const auto offset = static_cast<std::uint32_t>(names_.size());
  names_.append(name);
  return offset;
}

// Collects the details of one disk and returns their index in disks_, or -1 when the pool is full.
// If the disk's parameters can't be read, their fields keep their defaults, while the code and the
// specimens are still asked for.
std::int16_t File_List_Model::Add_Disk_Info(std::int32_t disk_id) {
  catalogue::TDM& dm = *context_.dm;
  Disk_Info info;
  info.disk_id = disk_id;
  catalogue::T_Disk_Params p;
  if (dm.Get_Disk_Params(disk_id, p)) {
    info.Barcode = catalogue::Barcode_Text(p.Barcode);
    info.Price = p.Price > 0 ? p.Price : 0;
    info.Disk_Type = catalogue::Media_Type_Name(p.CDType);
    info.Description = p.Descript;
    info.Volume_Label = p.Volume_Label;
    info.Location = loans::Location_Name(dm, p.Location_ID);
    // The loan state text: the loans column, and a disk row is red while lent.
    info.Loans = loans::Open_Loans_Text(dm, disk_id, context_.clock->Now());
  }
  info.Disk_Code = dm.Get_Disk_Code(disk_id);
  info.Specimens = dm.Get_Specimen_Codes(disk_id);
  // Group views hold one disk per row; more than the index can address is
  // never shown at once.
  if (disks_.size() >= 32767) return -1;
  disks_.push_back(std::move(info));
  return static_cast<std::int16_t>(disks_.size() - 1);
}

void File_List_Model::Clear() {
  Begin_Fill();
  showing_group_ = false;
  group_id_ = disk_id_ = folder_id_ = 0;
  End_Fill();
}

void File_List_Model::Show_Group(std::int32_t group_id) {
  Begin_Fill();
  showing_group_ = true;
  group_id_ = group_id;
  disk_id_ = folder_id_ = 0;
  if (context_.dm != nullptr) {
    const catalogue::Group_Tree tree(*context_.dm);
    for (std::int32_t child : tree.Child_Groups(group_id)) {
      const catalogue::Group_Facts& g = *tree.Group(child);
      File_Item_Record rec;
      rec.Kind = static_cast<std::int8_t>(List_Row_Kind::Group);
      rec.ID = g.id;
      rec.Size = g.disks_size;
      rec.Date = g.create_date;
      rec.name_offset = Add_Name(g.name);
      rec.name_length = static_cast<std::uint32_t>(g.name.size());
      records_.push_back(rec);
    }
    for (std::int32_t disk_id : tree.Disks_Of(group_id)) {
      const catalogue::Disk_Facts& d = *tree.Disk(disk_id);
      File_Item_Record rec;
      rec.Kind = static_cast<std::int8_t>(List_Row_Kind::Disk);
      rec.ID = d.id;
      rec.Size = d.used_size;
      rec.Date = d.loading_date;
      rec.name_offset = Add_Name(d.name);
      rec.name_length = static_cast<std::uint32_t>(d.name.size());
      records_.push_back(rec);
    }
    // Disk infos read the table through its cursor: after the walk above.
    for (File_Item_Record& rec : records_) {
      if (rec.Kind == static_cast<std::int8_t>(List_Row_Kind::Disk)) rec.disk_info = Add_Disk_Info(rec.ID);
    }
  }
  End_Fill();
}

void File_List_Model::Show_Folder(std::int32_t disk_id, std::int32_t folder_id) {
  Begin_Fill();
  showing_group_ = false;
  group_id_ = 0;
  disk_id_ = disk_id;
  folder_id_ = folder_id;
  // A listing that cannot be read shows an empty folder, and why it is empty.
  catalogue::TDm_Disk* listing = nullptr;
  if (context_.cache != nullptr && context_.dm != nullptr) {
    const Expected<catalogue::TDm_Disk&> got = context_.cache->Get_Listing(disk_id);
    listing = got.get();
    if (listing == nullptr) unavailable_ = To_Q(context_.cache->Unavailable_Text(disk_id, got.status()));
  }
  if (listing != nullptr) {
    const std::int16_t info = Add_Disk_Info(disk_id);
    const catalogue::Folder_Rows rows = listing->List_Folder(folder_id);
    const MemTable& fo = listing->Folders_T;
    const MemTable& fi = listing->Files_T;
    const std::size_t count = (rows.folders_end - rows.folders_begin) + (rows.files_end - rows.files_begin);
    records_.reserve(count);
    names_.reserve(count * 24);
    for (std::size_t r = rows.folders_begin; r < rows.folders_end; ++r) {
      File_Item_Record rec;
      rec.Kind = static_cast<std::int8_t>(List_Row_Kind::Folder);
      rec.ID = static_cast<std::int32_t>(fo.Int(listing->fo.ID, r));
      rec.Size = fo.Int(listing->fo.Size, r);
      rec.Date = fo.Int(listing->fo.Folder_Date, r);
      rec.disk_info = info;
      const std::string_view name = fo.Text(listing->fo.Folder_Name, r);
      rec.name_offset = Add_Name(name);
      rec.name_length = static_cast<std::uint32_t>(name.size());
      records_.push_back(rec);
    }
    const auto& c = listing->fi;
    for (std::size_t r = rows.files_begin; r < rows.files_end; ++r) {
      File_Item_Record rec;
      rec.ID = static_cast<std::int32_t>(fi.Int(c.ID, r));
      rec.Size = fi.Int(c.Size, r);
      rec.Date = fi.Int(c.File_Date, r);
      rec.Id_in_FS = static_cast<std::int32_t>(fi.Int(c.Id_in_FS, r));
      rec.CRC32 = static_cast<std::uint32_t>(fi.Int(c.CRC32, r));
      rec.disk_info = info;
      const std::string_view name = fi.Text(c.Name, r);
      rec.name_offset = Add_Name(name);
      rec.name_length = static_cast<std::uint32_t>(name.size());
      // Tags are looked up only for files whose UF says they have some.
      const std::int64_t uf = fi.Int(c.UF, r);
      if (uf & (catalogue::Tag_Mask(catalogue::kTag_Alt_Name) | catalogue::Tag_Mask(catalogue::kTag_Media_Info))) {
        Record_Extra extra;
        if (auto alt = listing->Get_Tag({disk_id, rec.ID, 0, catalogue::kTag_Alt_Name, {}})) {
          extra.Alt_Name = *alt;
        }
        if (auto media = listing->Get_Tag({disk_id, rec.ID, 0, catalogue::kTag_Media_Info, {}})) {
          extra.Media_Info = Media_Info_Display_Text(*media);
        }
        if (!extra.Alt_Name.empty() || !extra.Media_Info.empty()) {
          extras_.push_back(std::move(extra));
          rec.extra = static_cast<std::int32_t>(extras_.size() - 1);
        }
      }
      records_.push_back(rec);
    }
  }
  End_Fill();
}

// ---- Order ----

void File_List_Model::Build_Order() {
  const int type = sort_column_ >= 0 && sort_column_ < columnCount()
                       ? columns_[static_cast<std::size_t>(sort_column_)].type
                       : columns::kCol_Name;
  if (type != columns::kCol_Name && type != columns::kCol_Size && type != columns::kCol_Type &&
      type != columns::kCol_Date) {
    // Any further column sorts by the text its cells show, without regard
    // to case, or, for properties that hold numbers or dates, by the number
    // or date (cells without one first); groups, disks, folders and files
    // stay apart.
    const columns::Column_Sort sort = columns::Column_Sort_Of(type);
    const bool by_value =
        sort == columns::Column_Sort::Property_Number || sort == columns::Column_Sort::Property_Date;
    std::vector<std::string> texts(records_.size());
    order_.resize(records_.size());
    // With the order still the identity, display row i is record i.
    std::iota(order_.begin(), order_.end(), 0u);
    for (std::size_t i = 0; i < records_.size(); ++i) {
      texts[i] = From_Q(Cell(static_cast<int>(i), type));
      if (by_value)
        texts[i] = columns::Property_Sort_Text(texts[i], sort == columns::Column_Sort::Property_Number);
    }
    auto rank = [](std::int8_t kind) { return kind == -1 ? 3 : kind; };
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const int ka = rank(records_[a].Kind), kb = rank(records_[b].Kind);
      if (ka != kb) return ka < kb;
      const int c = by_value ? texts[a].compare(texts[b]) : Compare_Text(texts[a], texts[b], true);
      return sort_descending_ ? c > 0 : c < 0;
    });
    return;
  }
  const int c = type == columns::kCol_Name ? 0 : type == columns::kCol_Size ? 1 : type == columns::kCol_Type ? 2 : 3;
  // The order is the core's file-list order (groups, disks, folders, files,
  // each by the key without regard to case, equal keys kept in place). For
  // texts the upper-case keys are made once per sort instead of once per
  // comparison; names that are not valid UTF-8 leave it to the core.
  auto rank = [](std::int8_t kind) { return kind == -1 ? 3 : kind; };
  order_.resize(records_.size());
  std::iota(order_.begin(), order_.end(), 0u);
  const bool descending = sort_descending_;
  if (c == 1 || c == 3) {
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      const File_Item_Record& x = records_[a];
      const File_Item_Record& y = records_[b];
      const int ra = rank(x.Kind), rb = rank(y.Kind);
      if (ra != rb) return ra < rb;
      const std::int64_t kx = c == 1 ? x.Size : x.Date, ky = c == 1 ? y.Size : y.Date;
      return descending ? kx > ky : kx < ky;
    });
    return;
  }
  std::string keys;
  std::vector<std::uint32_t> key_at(records_.size() + 1);
  keys.reserve(names_.size());
  bool valid = true;
  for (std::size_t i = 0; i < records_.size() && valid; ++i) {
    const File_Item_Record& r = records_[i];
    std::string_view text = Name(r);
    if (c == 2 && r.Kind == static_cast<std::int8_t>(List_Row_Kind::File)) text = catalogue::Sort_Extension(text);
    valid = Is_Ascii(text) || Is_Valid_Utf8(text);
    key_at[i] = static_cast<std::uint32_t>(keys.size());
    Append_Upper_Case(keys, text);
  }
  key_at[records_.size()] = static_cast<std::uint32_t>(keys.size());
  if (!valid) {
    const catalogue::List_Sort_Key sort_keys[] = {catalogue::List_Sort_Key::Name, catalogue::List_Sort_Key::Size,
                                                  catalogue::List_Sort_Key::Type, catalogue::List_Sort_Key::Date};
    std::vector<catalogue::List_Row_Key> rows(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const File_Item_Record& r = records_[i];
      rows[i] = {static_cast<List_Row_Kind>(r.Kind), Name(r), r.Size, r.Date};
    }
    const std::vector<std::size_t> order = catalogue::List_Order(rows, sort_keys[c], descending);
    order_.assign(order.begin(), order.end());
    return;
  }
  const std::string_view all(keys);
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int ra = rank(records_[a].Kind), rb = rank(records_[b].Kind);
    if (ra != rb) return ra < rb;
    const std::string_view ka = all.substr(key_at[a], key_at[a + 1] - key_at[a]);
    const std::string_view kb = all.substr(key_at[b], key_at[b + 1] - key_at[b]);
    return descending ? kb < ka : ka < kb;
  });
}

// Reorders in place instead of resetting, so that the view keeps its selection and current row.
void File_List_Model::Sort_List(int column, bool descending) {
  sort_column_ = column;
  sort_descending_ = descending;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Asked for only after the signal, because views may create persistent indexes in answer to it.
  const QModelIndexList persistent = persistentIndexList();
  // Persistent rows follow their records.
  std::vector<std::uint32_t> records_of;
  records_of.reserve(static_cast<std::size_t>(persistent.size()));
  // Must be read before Build_Order overwrites order_: afterwards the old row numbers can no
  // longer be traced to their records.
  for (const QModelIndex& i : persistent) records_of.push_back(order_[static_cast<std::size_t>(i.row())]);
  Build_Order();
  if (!persistent.isEmpty()) {
    std::vector<std::uint32_t> row_of(records_.size());
    // Turns the order round, from record to row. If record 2 was selected in row 2 and the new
    // order is 2, 0, 1, then row_of is 1, 2, 0 and the selection moves to row 0.
    for (std::size_t r = 0; r < order_.size(); ++r) row_of[order_[r]] = static_cast<std::uint32_t>(r);
    QModelIndexList moved;
    for (qsizetype k = 0; k < persistent.size(); ++k) {
      moved << index(static_cast<int>(row_of[records_of[static_cast<std::size_t>(k)]]), persistent[k].column());
    }
    changePersistentIndexList(persistent, moved);
  }
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- Row texts ----

const Record_Extra* File_List_Model::Extra(int row) const {
  // The result points into the pool and holds only until the next fill; null means the row has no
  // extra texts.
  const File_Item_Record& r = Record(row);
  return r.extra < 0 ? nullptr : &extras_[static_cast<std::size_t>(r.extra)];
}

const std::string& File_List_Model::Properties(int row) const {
  return Properties_Of(order_[static_cast<std::size_t>(row)]);
}

// How much of a text body the list reads: its properties come first, and a
// copied file's body may be large.
constexpr std::size_t kMax_Property_Text = 64 * 1024;

const std::string& File_List_Model::Properties_Of(std::uint32_t record) const {
  static const std::string none;
  const File_Item_Record& r = records_[record];
  if (r.Kind != static_cast<std::int8_t>(List_Row_Kind::File) || r.Id_in_FS <= 0) return none;
  auto it = properties_.find(record);
  if (it != properties_.end()) return it->second;
  std::string text;
  // The listing stays cached while its folder is shown.
  if (context_.cache != nullptr && !showing_group_) {
    if (catalogue::TDm_Disk* listing = context_.cache->Cached(disk_id_)) {
      if (catalogue::Body_Store* store = context_.cache->Bodies_For_Reading(*listing))
        text = columns::Read_Property_Text(*store, r.Id_in_FS, kMax_Property_Text).value_or(std::string());
    }
  }
  return properties_.emplace(record, std::move(text)).first->second;
}

const Disk_Info* File_List_Model::Disk_Of(int row) const {
  const File_Item_Record& r = Record(row);
  return r.disk_info < 0 ? nullptr : &disks_[static_cast<std::size_t>(r.disk_info)];
}

// Builds the visible name, which may differ from the stored one that sorting by name and Find_Row
// use.
QString File_List_Model::Caption(int row) const {
  const File_Item_Record& r = Record(row);
  if (r.extra < 0) return To_Q(Name(r));
  const Record_Extra& e = extras_[static_cast<std::size_t>(r.extra)];
  return To_Q(Row_Caption(Name(r), e.Alt_Name, e.Media_Info, alt_names_, alt_format_));
}

QString File_List_Model::Size_Text(int row) const {
  return To_Q(context_.messages->Size_To_KB_Str(Record(row).Size));
}

QString File_List_Model::Type_Text(int row) const {
  const File_Item_Record& r = Record(row);
  switch (static_cast<List_Row_Kind>(r.Kind)) {
    case List_Row_Kind::Group:
      return To_Q(context_.messages->Cap_Text(settings::cap_Group_Type));
    case List_Row_Kind::Disk:
      return To_Q(context_.messages->Cap_Text(settings::cap_Disk_Type));
    case List_Row_Kind::Folder:
      return To_Q(context_.messages->Cap_Text(settings::cap_Folder_Type));
    case List_Row_Kind::File:
      break;
  }
  // Looked up the first time the type or the icon of a row is asked for, then kept in the record,
  // so large folders cost nothing for rows that are never shown. A negative number means not
  // looked up yet.
  if (r.type < 0) r.type = types_.Type_Index(Name(r));
  return types_.At(r.type).name;
}

QString File_List_Model::Date_Text(int row) const {
  return To_Q(context_.messages->DateTime_To_Str(Record(row).Date));
}

QIcon File_List_Model::Icon(int row) const {
  const File_Item_Record& r = Record(row);
  switch (static_cast<List_Row_Kind>(r.Kind)) {
    case List_Row_Kind::Group:
      return Catalogue_Tree_Model::Kind_Icon(Node_Kind::Group);
    case List_Row_Kind::Disk:
      return Catalogue_Tree_Model::Kind_Icon(Node_Kind::Disk);
    case List_Row_Kind::Folder:
      return Catalogue_Tree_Model::Kind_Icon(Node_Kind::Folder);
    case List_Row_Kind::File:
      break;
  }
  if (r.type < 0) r.type = types_.Type_Index(Name(r));
  return types_.At(r.type).icon;
}

columns::Row_Values File_List_Model::Values(int row, const std::string& caption,
                                            const std::string& type_text, bool with_properties) const {
  const File_Item_Record& r = Record(row);
  columns::Row_Values v;
  switch (static_cast<List_Row_Kind>(r.Kind)) {
    case List_Row_Kind::Group:
      v.kind = columns::Row_Kind::Group;
      break;
    case List_Row_Kind::Disk:
      v.kind = columns::Row_Kind::Disk;
      break;
    case List_Row_Kind::Folder:
      v.kind = columns::Row_Kind::Folder;
      break;
    case List_Row_Kind::File:
      v.kind = columns::Row_Kind::File;
      break;
  }
  v.caption = caption;
  v.name = Name(r);
  v.type_text = type_text;
  v.size = r.Size;
  v.date = r.Date;
  v.crc32 = r.CRC32;
  if (const Disk_Info* d = Disk_Of(row)) {
    v.location = d->Location;
    v.loans = d->Loans;
    v.specimens = d->Specimens;
    v.barcode = d->Barcode;
    v.price = d->Price;
    v.disk_media = d->Disk_Type;
    v.disk_code = d->Disk_Code;
    if (r.Kind == static_cast<std::int8_t>(List_Row_Kind::Disk)) v.description = d->Description;
  }
  if (const Record_Extra* e = Extra(row)) v.alt_name = e->Alt_Name;
  if (with_properties) v.properties = Properties(row);
  return v;
}

QString File_List_Model::Cell(int row, int type) const {
  switch (type) {
    case columns::kCol_Name:
      return Caption(row);
    case columns::kCol_Type:
      return Type_Text(row);
    default:
      break;
  }
  const bool property = !columns::Column_Property_Name(type).empty();
  return To_Q(columns::Cell_Text(type, Values(row, {}, {}, property), *context_.messages));
}

QString File_List_Model::Hint(int row) const {
  if (!hints_) return {};
  const std::string caption = From_Q(Caption(row));
  return To_Q(columns::Item_Hint(Values(row, caption, {}, true), *context_.messages));
}

// Finds the colour category by extension and remembers it in one byte: 0 is not worked out yet,
// 0x80 is none, and 0xC0 plus k is category k. Category 2 is stored as 0xC2; bit 0x40 marks it as
// found and the low six bits give 2 back, so there is room for 64 categories.
int File_List_Model::Category_Of(const File_Item_Record& r) const {
  if (r.Category == 0) {
    std::uint8_t c = 0x80;
    const std::string ext = "." + Lower_Case(catalogue::Sort_Extension(Name(r)));
    // A name without an extension leaves only the dot, which is not searched for.
    if (ext.size() > 1) {
      const auto& categories = settings::File_Categories();
      for (std::size_t k = 0; k < categories.size(); ++k) {
        const std::string_view list = categories[k].extensions;
        // Walks a list separated by semicolons and compares whole entries, so ".a" doesn't match
        // inside ".ab". The last entry has no semicolon after it; its end becomes the list's
        // length, and the next start lies beyond that and stops the loop.
        for (std::size_t start = 0; start <= list.size();) {
          std::size_t end = list.find(';', start);
          if (end == std::string_view::npos) end = list.size();
          if (list.substr(start, end - start) == ext) {
            c = static_cast<std::uint8_t>(0xC0 | k);
            break;
          }
          start = end + 1;
        }
        // The first category that lists the extension wins.
        if (c != 0x80) break;
      }
    }
    r.Category = c;
  }
  return (r.Category & 0x40) != 0 ? (r.Category & 0x3F) : -1;
}

// Compares exactly, case included, and searches in display order, so of several rows with the same
// name the topmost is found. Gives -1 when there is none.
int File_List_Model::Find_Row(std::string_view name) const {
  for (int row = 0; row < Rows(); ++row) {
    if (Name(row) == name) return row;
  }
  return -1;
}

std::int64_t File_List_Model::Total_Size() const {
  std::int64_t total = 0;
  for (const File_Item_Record& r : records_) total += r.Size;
  return total;
}

// Counts capacities, not sizes, so room that is reserved but unused is included.
std::size_t File_List_Model::Memory_Bytes() const {
  std::size_t bytes = records_.capacity() * sizeof(File_Item_Record) +
                      order_.capacity() * sizeof(std::uint32_t) + names_.capacity() +
                      extras_.capacity() * sizeof(Record_Extra);
  for (const Record_Extra& e : extras_) bytes += e.Alt_Name.capacity() + e.Media_Info.capacity();
  return bytes;
}

// ---- QAbstractTableModel ----

int File_List_Model::rowCount(const QModelIndex& parent) const {
  // A table has no rows below its cells, so Qt expects 0 for any valid parent.
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int File_List_Model::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant File_List_Model::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows()) return {};
  const int row = index.row();
  const int type = columns_[static_cast<std::size_t>(index.column())].type;
  switch (role) {
    case Qt::DisplayRole:
      return Cell(row, type);
    case Qt::DecorationRole:
      if (index.column() == 0) return Icon(row);
      return {};
    case Qt::TextAlignmentRole:
      if (columns_[static_cast<std::size_t>(index.column())].align == columns::Column_Align::Right) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      }
      return {};
    case Qt::ToolTipRole:
      return Hint(row);
    case Qt::FontRole: {
      const File_Item_Record& r = Record(row);
      const bool file_or_disk = r.Kind == static_cast<std::int8_t>(List_Row_Kind::File) ||
                                r.Kind == static_cast<std::int8_t>(List_Row_Kind::Disk);
      const bool stored = r.Id_in_FS > 0;
      const bool alt = r.extra >= 0 && !extras_[static_cast<std::size_t>(r.extra)].Alt_Name.empty();
      if (!file_or_disk || (!stored && !alt)) return {};
      QFont font;
      font.setBold(stored);
      font.setUnderline(alt);
      return font;
    }
    case Qt::ForegroundRole: {
      const File_Item_Record& r = Record(row);
      if (r.Kind == static_cast<std::int8_t>(List_Row_Kind::Disk)) {
        const Disk_Info* d = Disk_Of(row);
        if (color_disks_ && d != nullptr && !d->Loans.empty()) return QBrush(Readable_On_List(Qt::red));
        return {};
      }
      if (r.Kind == static_cast<std::int8_t>(List_Row_Kind::File) && color_files_) {
        const int c = Category_Of(r);
        if (c >= 0) return QBrush(From_Bgr(category_colors_[static_cast<std::size_t>(c)]));
      }
      return {};
    }
    case Qt::UserRole:
      return Record(row).ID;
    default:
      return {};
  }
}

QVariant File_List_Model::headerData(int section, Qt::Orientation orientation, int role) const {
  return Column_Header_Data(columns_, section, orientation, role);
}

Qt::ItemFlags File_List_Model::flags(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const File_Item_Record& r = Record(index.row());
  // In a catalogue that can't be written neither dragging nor dropping is offered. Otherwise disks
  // can be picked up and groups can receive them.
  if (context_.Writable()) {
    if (r.Kind == static_cast<std::int8_t>(List_Row_Kind::Disk)) f |= Qt::ItemIsDragEnabled;
    if (r.Kind == static_cast<std::int8_t>(List_Row_Kind::Group)) f |= Qt::ItemIsDropEnabled;
  }
  return f;
}

QStringList File_List_Model::mimeTypes() const { return {QString::fromLatin1(kDisk_Drag_Mime)}; }

QMimeData* File_List_Model::mimeData(const QModelIndexList& indexes) const {
  // Only when every selected row is a disk; they come from the shown group.
  std::vector<std::int32_t> ids;
  for (const QModelIndex& i : indexes) {
    // A selected row arrives as one index for each column; taking the first column alone keeps a
    // disk from being listed several times.
    if (i.column() != 0) continue;
    if (Kind(i.row()) != List_Row_Kind::Disk) return nullptr;
    ids.push_back(Record(i.row()).ID);
  }
  // The drag must name a source group, and a folder view has none. The new object is handed to the
  // caller, who owns it.
  if (ids.empty() || !showing_group_) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kDisk_Drag_Mime), Encode_Disk_Drag(ids, group_id_));
  return data;
}

Qt::DropActions File_List_Model::supportedDragActions() const { return Qt::MoveAction; }
Qt::DropActions File_List_Model::supportedDropActions() const { return Qt::MoveAction; }

// Accepts disks only on a group row itself, not between rows or on empty space, where parent is
// invalid. The group they were dragged from is refused, as nothing would change.
bool File_List_Model::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                      const QModelIndex& parent) const {
  if (data == nullptr || !parent.isValid() || Kind(parent.row()) != List_Row_Kind::Group) return false;
  std::vector<std::int32_t> ids;
  std::int32_t source = 0;
  if (!Decode_Disk_Drag(data->data(QString::fromLatin1(kDisk_Drag_Mime)), ids, source)) return false;
  return Record(parent.row()).ID != source;
}

bool File_List_Model::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  std::vector<std::int32_t> ids;
  std::int32_t source = 0;
  Decode_Disk_Drag(data->data(QString::fromLatin1(kDisk_Drag_Mime)), ids, source);
  const std::int32_t target = Record(parent.row()).ID;
  // Queued, so that the receivers run after the drag has returned to the event loop and may ask
  // questions or refill this model. The ids and the target are copied now, since the drag data and
  // the index may be gone by then. Naming this as the context drops the call if the model is
  // destroyed first.
  QMetaObject::invokeMethod(
      this, [this, ids, source, target] { Q_EMIT Disks_Dropped(ids, source, target); }, Qt::QueuedConnection);
  // False tells the view that nothing was taken in, so it doesn't treat the drop as a finished
  // move and remove the dragged rows itself.
  return false;
}

}  // namespace tessary::gui
