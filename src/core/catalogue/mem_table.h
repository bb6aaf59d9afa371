// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// MemTable: the one in-memory table engine for every catalogue table and every
// disk listing. Columns are typed arrays (no variant per cell); texts live in a
// per-column byte arena. Rows are stored in the table's order: the physical
// row index is the storage order, which is also the order Save_Table_File
// writes. The file format is described in docs/formats/table_file.md.
//
// Two ways to read rows:
//  - the cursor, as the catalogue rules use it: First/Next/Eof, FieldByName,
//    Append/Edit/Post/Cancel/Delete with hooks, Locate, a row filter;
//  - direct access by row index (Int(col, row), Text(col, row) ...), for hot
//    paths that walk a whole listing. Direct access sees every row, filtered
//    or not.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/big_alloc.h"
#include "core/base/date_time.h"
#include "core/base/status.h"

namespace tessary::platform {
class File_System;
}

namespace tessary::catalogue {

enum class Field_Type : std::uint8_t { Int16, Int32, Int64, Float64, String, Memo, Date, Date_Time };

struct Field_Def {
  std::string name;
  Field_Type type = Field_Type::Int32;
  int size = 0;  // declared size in bytes, for String only
};

// A value for Locate: null, an integer (integers, dates as day ordinals,
// date-times as stamps), a float or a text.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

enum Sort_Option : unsigned { soDesc = 1, soCaseInsensitive = 2 };

// What reading a table file left unread. A file cut short keeps the rows
// read in full; the rest is reported here so that a table that was not read
// whole is never written back over the bytes it lost.
struct Load_Report {
  std::size_t rows = 0;           // rows read in full (kept or dropped by the filter)
  std::size_t dropped_bytes = 0;  // bytes not read
  std::size_t dropped_at = 0;     // where they begin
  bool header_cut = false;        // the file ended inside its column descriptors
  bool no_matching_column = false;  // it holds rows, but none of the table's columns
  bool Whole() const { return dropped_bytes == 0 && !header_cut; }
  // "cut short: 37 bytes after row 12 dropped (@ 0x1f3)"; empty when whole.
  std::string Describe() const;
};

class MemTable;

// A column of the current row, as returned by FieldByName. A light handle:
// copy it freely; it stays valid while its table lives.
class Field {
 public:
  Field() = default;
  Field(MemTable* table, int index) : table_(table), index_(index) {}

  int Index() const { return index_; }
  const std::string& Name() const;
  Field_Type Type() const;

  bool IsNull() const;
  // Integers of every width; a date gives its day ordinal, a date-time its
  // stamp, a float its value rounded toward zero. Null gives 0.
  std::int64_t AsInteger() const;
  double AsFloat() const;
  // Texts and memos; other types give their decimal text. Null gives "".
  std::string AsString() const;
  std::string_view AsText() const;  // texts and memos only, no copy
  Stamp AsDateTime() const;         // date-time (a date gives its midnight)
  Day_Ordinal AsDate() const;

  // Setters need the table in insert or edit state.
  void SetInteger(std::int64_t v) const;
  void SetFloat(double v) const;
  void SetString(std::string_view v) const;  // cut to a String column's size
  void SetDateTime(Stamp v) const;
  void SetDate(Day_Ordinal v) const;
  void Clear() const;  // null

 private:
  MemTable* table_ = nullptr;
  int index_ = -1;
};

class MemTable {
 public:
  enum class State { Inactive, Browse, Insert, Edit };
  using Hook = std::function<void(MemTable&)>;
  // A row predicate over a row index (direct access); true keeps the row.
  using Row_Predicate = std::function<bool(const MemTable&, std::size_t row)>;

  MemTable(std::string name, std::vector<Field_Def> fields);
  ~MemTable();
  MemTable(const MemTable&) = delete;
  MemTable& operator=(const MemTable&) = delete;

  const std::string& Name() const { return name_; }

  // ---- Columns ----
  int Field_Count() const { return static_cast<int>(defs_.size()); }
  const Field_Def& Field_Definition(int index) const { return defs_[static_cast<std::size_t>(index)]; }
  // Column index by name without regard to case; -1 when absent.
  int FindField(std::string_view name) const;
  // Throws Error "Field '<name>' not found" when absent.
  int Field_Index(std::string_view name) const;
  Field FieldByName(std::string_view name) { return Field(this, Field_Index(name)); }
  Field Fields(int index) { return Field(this, index); }

  // ---- Life ----
  void Open();
  void Close();  // discards all rows
  bool Active() const { return state_ != State::Inactive; }
  State Current_State() const { return state_; }
  // Discards all rows and keeps the table open.
  void Empty_Table();

  // ---- Hooks ----
  Hook After_Insert;
  Hook Before_Post;
  Hook Before_Delete;

  // ---- Cursor (sees only rows accepted by the filter) ----
  void First();
  void Next();
  void Prior();
  void Last();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // Number of rows visible through the filter.
  std::size_t RecordCount() const;
  bool Is_Empty() const { return RecordCount() == 0; }
  // Row index of the current row; -1 when there is none.
  std::ptrdiff_t Current_Row() const { return cur_; }
  // Moves the cursor to a row index (which must be visible).
  void Go_To_Row(std::size_t row);

  // ---- Editing ----
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // ---- Search ----
  // Key columns separated by ";", one value per column. Finds the first
  // visible row, in the table's order, whose columns all equal the values.
  bool Locate(std::string_view key_fields, const std::vector<Value>& values);
  bool Locate(std::string_view key_field, const Value& value);
  // A secondary index on one column; single-column Locate on it then uses
  // it. The index is rebuilt lazily after the rows change.
  void Add_Index(std::string_view field);
  // The first row (in table order, filter ignored) whose integer-typed column
  // holds `value`; -1 when none. Uses the column's index when it has one.
  // Does not move the cursor.
  std::ptrdiff_t Find_Int_Row(int col, std::int64_t value);

  // ---- Order ----
  // Keeps rows in the order of `field` (empty: no sorting). Setting it re-sorts
  // all rows, equal values by RecId; rows posted later go in front of the rows
  // that already hold the same value.
  void Set_SortedField(std::string_view field, unsigned options = 0);
  const std::string& SortedField() const { return sorted_field_name_; }
  // Puts the rows in the given order: new_order[i] is the old row index of
  // the row that becomes row i. Must be a permutation of all rows.
  void Apply_Order(const std::vector<std::uint32_t>& new_order);

  // ---- Filter ----
  // Sets (or clears, with an empty function) the row filter and evaluates it
  // for every row; the cursor moves to the first visible row.
  void Set_OnFilterRecord(Row_Predicate filter);
  bool Filtered() const { return static_cast<bool>(filter_); }

  // ---- Direct access by row index (all rows, filter ignored) ----
  std::size_t Row_Count() const { return row_count_; }
  bool Is_Null(int col, std::size_t row) const;
  std::int64_t Int(int col, std::size_t row) const;  // as AsInteger
  double Float(int col, std::size_t row) const;
  std::string_view Text(int col, std::size_t row) const;  // texts and memos
  std::int32_t RecId(std::size_t row) const { return recid_[row]; }
  // Typed column arrays for the tightest loops; the matching Is_Null applies.
  const std::int32_t* Int32_Data(int col) const;
  const std::int64_t* Int64_Data(int col) const;
  const std::int16_t* Int16_Data(int col) const;

  // Writes a value straight into a row, without hooks or re-sorting. For
  // bulk builders (the scanner's totals) that own the table's order.
  void Put_Int(int col, std::size_t row, std::int64_t v);
  void Put_Float(int col, std::size_t row, double v);
  void Put_Text(int col, std::size_t row, std::string_view v);
  void Put_Null(int col, std::size_t row);

  // ---- Files ----
  // The whole table as a table file (header, descriptors, every row).
  std::string Save_To_Bytes() const;
  // Replaces the rows with the contents of a table file. `keep`, when given,
  // is asked about every row as soon as it is parsed and rejected rows are
  // dropped at once (they never count toward memory). Throws Error
  // (Corruption, "<source> @ 0x..: the data is incorrect") for a column name
  // longer than 255. A file cut short gives the rows read in full and says
  // what was dropped.
  Load_Report Load_From_Bytes(std::string_view bytes, const Row_Predicate& keep = {},
                              std::string_view source = "table file");
  // Writes the table to `path` atomically; a closed table writes nothing.
  void Save_Table_File(const std::string& path, platform::File_System& fs) const;
  // Reads `path`; when it cannot be opened or read the table is left as it
  // was and the status (with the path) says why. A malformed file throws
  // tessary::Error naming the file; so does a FIFO, device or socket under
  // the name, which is never read.
  Status Load_Table_File(const std::string& path, platform::File_System& fs,
                       const Row_Predicate& keep = {}, Load_Report* report = nullptr);

  // Bytes held by the rows (columns, null flags, text arenas); for benchmarks.
  std::size_t Memory_Bytes() const;
  // Pre-sizes the columns for `rows` rows.
  void Reserve(std::size_t rows);

 private:
  friend class Field;
  struct Column;
  struct Saved_Row;

  void Require_Open() const;
  void Require_Editing() const;
  void Check_Browse_Mode();
  std::size_t Add_Blank_Row();
  void Remove_Row(std::size_t row);
  void Move_Row(std::size_t from, std::size_t to);
  void Place_Sorted(std::size_t row);
  int Compare_Rows_On_Sort_Key(std::size_t a, std::size_t b) const;
  void Sort_All();
  void Reset_Rows();
  bool Visible(std::size_t row) const;
  void Set_Visible(std::size_t row, bool v);
  void Move_To_First_Visible();
  void Invalidate_Index();
  bool Row_Matches(const std::vector<int>& cols, const std::vector<Value>& values,
                   std::size_t row) const;
  void Pop_Last_Row();

  std::string name_;
  std::vector<Field_Def> defs_;
  std::vector<std::unique_ptr<Column>> cols_;
  Big_Vector<std::int32_t> recid_;
  std::int32_t next_recid_ = 1;
  std::size_t row_count_ = 0;

  State state_ = State::Inactive;
  std::ptrdiff_t cur_ = -1;
  bool eof_ = true;
  bool bof_ = true;
  // Insert: the pending row is the last row and not yet placed.
  std::ptrdiff_t pending_row_ = -1;
  std::unique_ptr<Saved_Row> saved_;  // the row before Edit, for Cancel

  std::string sorted_field_name_;
  int sort_col_ = -1;
  unsigned sort_options_ = 0;

  Row_Predicate filter_;
  std::vector<std::uint8_t> hidden_;  // per row: 1 when the filter rejects it
  std::size_t hidden_count_ = 0;

  struct Index;
  Index* Index_For(int col);
  std::vector<std::unique_ptr<Index>> indexes_;
};

}  // namespace tessary::catalogue
