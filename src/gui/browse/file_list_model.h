// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file list of the browse panel: a virtual table over one array of row
// records and a display-order index. Filling a folder copies the plain
// values of its rows (names into one byte arena); type names, icons, colours
// and hints are worked out only for rows that are painted and cached per
// extension. Sorting rebuilds the order index, never the records. A file's
// stored property text is read from the disk's body store the first time a
// property column, its hint or a sort needs it, and kept while the folder is
// shown.

#include <QAbstractTableModel>
#include <QColor>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/catalogue/list_order.h"
#include "core/columns/column_sets.h"
#include "core/columns/column_values.h"
#include "core/settings/settings.h"
#include "gui/columns/file_icons.h"
#include "gui/support/gui_context.h"

namespace tessary::gui {

using catalogue::List_Row_Kind;

// One row (TFile_Item_Record). Texts shared by every row of a disk (its
// location, code, media type ...) live once in a Disk_Info; the rare texts
// (alternative name, media information) in an extra record.
struct File_Item_Record {
  std::int64_t Size = 0;
  Stamp Date = 0;
  std::int32_t ID = 0;
  std::int32_t Id_in_FS = 0;
  std::uint32_t CRC32 = 0;
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
  std::int32_t extra = -1;        // index into the extras; -1: none
  mutable std::int32_t type = -1;  // file-type cache position; -1: not asked yet
  std::int16_t disk_info = -1;    // index into the disk infos; -1: none
  std::int8_t Kind = -1;          // List_Row_Kind
  // Cached file-type category: 0 not worked out yet; bit 7 set once worked
  // out, bit 6 when the file has a category, bits 0-5 its number.
  mutable std::uint8_t Category = 0;
};

struct Disk_Info {
  std::int32_t disk_id = 0;
  std::string Location;
  std::string Specimens;
  std::string Barcode;
  double Price = 0;
  std::string Loans;
  std::string Disk_Type;
  std::string Disk_Code;
  std::string Description;
  std::string Volume_Label;
};

struct Record_Extra {
  std::string Alt_Name;
  std::string Media_Info;
};

using columns::List_Column;

// The file list's columns: the view column set of the settings file (name,
// size, type and date first, then the further columns the user chose).
std::vector<List_Column> File_List_Columns(const Gui_Context& context);

// The shown text of a media-information tag ("Title-1-2-3" gives "Title").
std::string Media_Info_Display_Text(std::string_view value);

class File_List_Model final : public QAbstractTableModel {
  Q_OBJECT
 public:
  File_List_Model(Gui_Context& context, QObject* parent = nullptr);

  // ---- Filling ----
  // The sub-groups of a group, then its disks (primary and additional).
  void Show_Group(std::int32_t group_id);
  // A folder of a disk (0: its root). A listing that cannot be read gives an
  // empty list.
  void Show_Folder(std::int32_t disk_id, std::int32_t folder_id);
  void Clear();
  // Re-reads the display settings (alternative names, colours, hints).
  void Read_Display_Settings();
  void Set_Columns(std::vector<List_Column> columns);
  const std::vector<List_Column>& Columns() const { return columns_; }

  // ---- Order ----
  // Sorts by a column position; equal keys keep their order.
  void Sort_List(int column, bool descending);
  int Sort_Column() const { return sort_column_; }
  bool Sort_Descending() const { return sort_descending_; }

  // ---- Rows (display order) ----
  int Rows() const { return static_cast<int>(order_.size()); }
  const File_Item_Record& Record(int row) const { return records_[order_[static_cast<std::size_t>(row)]]; }
  std::string_view Name(const File_Item_Record& record) const {
    return std::string_view(names_).substr(record.name_offset, record.name_length);
  }
  std::string_view Name(int row) const { return Name(Record(row)); }
  List_Row_Kind Kind(int row) const { return static_cast<List_Row_Kind>(Record(row).Kind); }
  const Record_Extra* Extra(int row) const;
  // The stored property text of a file row ("" when it has none).
  const std::string& Properties(int row) const;
  const Disk_Info* Disk_Of(int row) const;
  QString Caption(int row) const;
  // The text of a cell of column type `type`.
  QString Cell(int row, int type) const;
  QString Size_Text(int row) const;
  QString Type_Text(int row) const;
  QString Date_Text(int row) const;
  QString Hint(int row) const;
  // Why the folder shown is empty when its disk's listing cannot be read
  // (the file and the system's reason); empty otherwise.
  const QString& Unavailable() const { return unavailable_; }
  QIcon Icon(int row) const;
  // The first row whose name is exactly `name`; -1 when none.
  int Find_Row(std::string_view name) const;
  std::int64_t Total_Size() const;

  // What is shown: a group's contents or a disk folder.
  bool Showing_Group() const { return showing_group_; }
  std::int32_t Shown_Group() const { return group_id_; }
  std::int32_t Shown_Disk() const { return disk_id_; }
  std::int32_t Shown_Folder() const { return folder_id_; }

  // Bytes held per row (records, order index) and by the name arena.
  std::size_t Memory_Bytes() const;

  // ---- QAbstractTableModel ----
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 Q_SIGNALS:
  void Disks_Dropped(std::vector<std::int32_t> disk_ids, std::int32_t source_group,
                     std::int32_t target_group);

 private:
  void Begin_Fill();
  void End_Fill();
  std::uint32_t Add_Name(std::string_view name);
  std::int16_t Add_Disk_Info(std::int32_t disk_id);
  void Build_Order();
  int Category_Of(const File_Item_Record& record) const;
  // The row's values for the shared cell and hint rules; `caption` and
  // `type_text` must outlive the use of the result.
  columns::Row_Values Values(int row, const std::string& caption, const std::string& type_text,
                             bool with_properties) const;
  const std::string& Properties_Of(std::uint32_t record) const;

  Gui_Context& context_;
  std::vector<File_Item_Record> records_;
  std::vector<std::uint32_t> order_;
  std::string names_;
  std::vector<Disk_Info> disks_;
  std::vector<Record_Extra> extras_;
  // Property texts read so far, by record index.
  mutable std::unordered_map<std::uint32_t, std::string> properties_;
  std::vector<List_Column> columns_;
  // Type names and icons, cached per extension.
  mutable File_Icons types_;

  bool showing_group_ = false;
  std::int32_t group_id_ = 0;
  std::int32_t disk_id_ = 0;
  QString unavailable_;
  std::int32_t folder_id_ = 0;

  int sort_column_ = 0;
  bool sort_descending_ = false;

  // Display settings.
  bool alt_names_ = true;
  std::string alt_format_ = "<an> (<fn>)";
  bool color_files_ = false;
  bool color_disks_ = true;
  bool hints_ = true;
  settings::Category_Colors category_colors_{};
};

}  // namespace tessary::gui
