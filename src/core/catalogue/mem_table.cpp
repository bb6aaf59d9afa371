// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/mem_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "core/base/big_alloc.h"
#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/table_file_format.h"
#include "core/platform/file_system.h"
#include "core/platform/regular_file.h"

namespace tessary::catalogue {

namespace {

// A text's place in its column's arena.
struct Span {
  // Offsets and lengths are 32 bits wide to keep a span at 8 bytes, so a column's arena must never
  // pass UINT32_MAX bytes. Set_Text and Load_From_Bytes both check this before they append.
  std::uint32_t offset;
  std::uint32_t length;
};

bool Is_Text_Type(Field_Type t) { return t == Field_Type::String || t == Field_Type::Memo; }

[[noreturn]] void Throw_Field_Not_Found(std::string_view name) {
  throw Error(Error::Kind::Not_Found, "Field '" + std::string(name) + "' not found");
}

// Used on both sides of the file format: Save_To_Bytes writes the code and Load_From_Bytes
// compares it with the stored one. A column whose code differs is skipped on loading, so changing
// a mapping here makes older columns of that type read as null.
std::int16_t Type_Code_Of(Field_Type t) {
  switch (t) {
    case Field_Type::String: return table_file::kCode_Text;
    case Field_Type::Int16: return table_file::kCode_Int16;
    case Field_Type::Int32: return table_file::kCode_Int32;
    case Field_Type::Float64: return table_file::kCode_Float64;
    case Field_Type::Date: return table_file::kCode_Date;
    case Field_Type::Date_Time: return table_file::kCode_Date_Time;
    case Field_Type::Memo: return table_file::kCode_Memo;
    case Field_Type::Int64: return table_file::kCode_Int64;
  }
  return 0;
}

// Bytes of one value of a fixed-size type.
int Value_Size_Of(Field_Type t) {
  // These widths must equal the element sizes of the column vectors, since Load_From_Bytes uses
  // them to step through the raw arrays. Text types give 0 because their length is stored with
  // each value.
  switch (t) {
    case Field_Type::Int16: return 2;
    case Field_Type::Int32:
    case Field_Type::Date: return 4;
    case Field_Type::Int64:
    case Field_Type::Float64:
    case Field_Type::Date_Time: return 8;
    case Field_Type::String:
    case Field_Type::Memo: return 0;
  }
  return 0;
}

// The size written in a column descriptor. A String counts its ending zero byte, so a declared
// size of 40 is written as 41; a Memo has no declared limit and gives 0.
std::int32_t Data_Size_Of(const Field_Def& d) {
  if (d.type == Field_Type::String) return d.size + 1;
  return Value_Size_Of(d.type);
}

}  // namespace

// ---------------------------------------------------------------------------
// Column storage

struct MemTable::Column {
  // Decides which one of the value vectors below is in use; the others stay empty. Every operation
  // reaches the right one through For_Values or a switch on this type.
  Field_Type type;
  std::size_t max_text = 0;            // declared size of a String column
  Big_Vector<std::uint8_t> present;   // 1 when the row holds a value
  Big_Vector<std::int16_t> i16;       // Int16
  Big_Vector<std::int32_t> i32;       // Int32, Date
  Big_Vector<std::int64_t> i64;       // Int64, Date_Time
  Big_Vector<double> f64;             // Float64
  Big_Vector<Span> spans;             // String, Memo
  // Texts lie here one after the other and are found through spans. Overwriting, clearing or
  // erasing a row's text leaves the old bytes behind, so the arena can be larger than the sum of
  // the live texts.
  Big_String arena;

  explicit Column(const Field_Def& d)
      : type(d.type), max_text(d.type == Field_Type::String ? static_cast<std::size_t>(d.size)
                                                             : static_cast<std::size_t>(-1)) {}

  template <typename F>
  void For_Values(F&& f) {
    // Calls f with the single vector that holds this column's values. The present flags are not
    // included, so a caller that changes the number or order of rows must do the same to present
    // itself.
    switch (type) {
      case Field_Type::Int16: f(i16); break;
      case Field_Type::Int32:
      case Field_Type::Date: f(i32); break;
      case Field_Type::Int64:
      case Field_Type::Date_Time: f(i64); break;
      case Field_Type::Float64: f(f64); break;
      case Field_Type::String:
      case Field_Type::Memo: f(spans); break;
    }
  }

  // The new slot is zero and flagged as null. Both vectors grow by one, which keeps row numbers
  // valid across all columns as long as the table calls this on each of them.
  void Push_Blank() {
    present.push_back(0);
    For_Values([](auto& v) { v.emplace_back(); });
  }
  void Pop() {
    present.pop_back();
    if (Is_Text_Type(type)) {
      // The last row's text, if any, is at the end of the arena when rows are
      // appended in order; give those bytes back.
      const Span s = spans.back();
      if (s.length > 0 && static_cast<std::size_t>(s.offset) + s.length == arena.size()) {
        arena.resize(s.offset);
      }
    }
    For_Values([](auto& v) { v.pop_back(); });
  }
  // Only the span of a text is removed. The arena bytes stay, because closing the gap would shift
  // the offsets held by the other rows.
  void Erase(std::size_t row) {
    present.erase(present.begin() + static_cast<std::ptrdiff_t>(row));
    For_Values([row](auto& v) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(row)); });
  }
  // Takes the element at `from` out and puts it back so that it ends at `to`, shifting those
  // between by one place. With A B C D, moving 1 to 3 gives A C D B, and moving 3 to 1 gives A D B
  // C.
  void Move(std::size_t from, std::size_t to) {
    auto mover = [from, to](auto& v) {
      if (from < to) {
        std::rotate(v.begin() + static_cast<std::ptrdiff_t>(from),
                    v.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                    v.begin() + static_cast<std::ptrdiff_t>(to) + 1);
      } else if (from > to) {
        std::rotate(v.begin() + static_cast<std::ptrdiff_t>(to),
                    v.begin() + static_cast<std::ptrdiff_t>(from),
                    v.begin() + static_cast<std::ptrdiff_t>(from) + 1);
      }
    };
    mover(present);
    For_Values(mover);
  }
  // order[k] is the old row that lands in row k: the order 2, 0, 1 turns A B C into C A B. Texts
  // move by their spans alone, so the arena is not copied.
  void Permute(const std::vector<std::uint32_t>& order) {
    auto permuter = [&order](auto& v) {
      std::remove_reference_t<decltype(v)> out;
      out.reserve(v.size());
      for (std::uint32_t i : order) out.push_back(v[i]);
      v.swap(out);
    };
    permuter(present);
    For_Values(permuter);
  }
  void Clear_Rows() {
    present.clear();
    For_Values([](auto& v) { v.clear(); });
    arena.clear();
  }
  void Reserve(std::size_t rows) {
    present.reserve(rows);
    For_Values([rows](auto& v) { v.reserve(rows); });
  }
  // Counts capacity, not size, so memory reserved ahead or kept after Clear_Rows is included.
  std::size_t Memory_Bytes() const {
    return present.capacity() + i16.capacity() * 2 + i32.capacity() * 4 + i64.capacity() * 8 +
           f64.capacity() * 8 + spans.capacity() * sizeof(Span) + arena.capacity();
  }

  std::string_view Text(std::size_t row) const {
    const Span s = spans[row];
    return std::string_view(arena.data() + s.offset, s.length);
  }
  // The text is cut to the declared size before the limit is checked, so an overlong value is
  // shortened and not refused. The new text is appended even when the row already had one, as
  // other spans depend on the arena staying in place.
  void Set_Text(std::size_t row, std::string_view v) {
    if (v.size() > max_text) v = Cut_Utf8(v, max_text);
    if (arena.size() + v.size() > UINT32_MAX) {
      throw Error(Error::Kind::Io, "A table column holds more than 4 GiB of text");
    }
    spans[row] = Span{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(v.size())};
    arena.append(v);
    present[row] = 1;
  }
  // Never fails on a type mismatch: a Float64 loses its fraction (2.9 gives 2) and a text column
  // gives 0. A null also gives 0, because blank and cleared slots hold zero.
  std::int64_t Int(std::size_t row) const {
    switch (type) {
      case Field_Type::Int16: return i16[row];
      case Field_Type::Int32:
      case Field_Type::Date: return i32[row];
      case Field_Type::Int64:
      case Field_Type::Date_Time: return i64[row];
      case Field_Type::Float64: return static_cast<std::int64_t>(f64[row]);
      case Field_Type::String:
      case Field_Type::Memo: return 0;
    }
    return 0;
  }
  void Set_Int(std::size_t row, std::int64_t v) {
    switch (type) {
      case Field_Type::Int16: i16[row] = static_cast<std::int16_t>(v); break;
      case Field_Type::Int32:
      case Field_Type::Date: i32[row] = static_cast<std::int32_t>(v); break;
      case Field_Type::Int64:
      case Field_Type::Date_Time: i64[row] = v; break;
      case Field_Type::Float64: f64[row] = static_cast<double>(v); break;
      case Field_Type::String:
      // Set_Text sets the present flag itself, hence the return instead of a break.
      case Field_Type::Memo: Set_Text(row, std::to_string(v)); return;
    }
    present[row] = 1;
  }
  double Float(std::size_t row) const {
    return type == Field_Type::Float64 ? f64[row] : static_cast<double>(Int(row));
  }
  void Set_Float(std::size_t row, double v) {
    if (type == Field_Type::Float64) {
      f64[row] = v;
      present[row] = 1;
    } else {
      Set_Int(row, static_cast<std::int64_t>(v));
    }
  }
  // The slot is zeroed as well as flagged, because Int, Float and Text do not look at the flag and
  // must still give 0 or an empty text for a null. For a text this resets the span, not the arena.
  void Set_Null(std::size_t row) {
    present[row] = 0;
    For_Values([row](auto& v) { v[row] = {}; });
  }
};

// The values of one row, kept by Edit so Cancel can put them back.
struct MemTable::Saved_Row {
  // One column's value: `i` for integers and dates, `f` for Float64, `s` for texts. The text is a
  // full copy, so it does not depend on the arena while the row is being edited.
  struct Cell {
    std::uint8_t present = 0;
    std::int64_t i = 0;
    double f = 0;
    std::string s;
  };
  std::vector<Cell> cells;
};

// A lazily built map from a column's values to the first row holding them.
struct MemTable::Index {
  int col = -1;
  // Cleared by Invalidate_Index whenever rows or values change, and set again when Index_For
  // rebuilds the maps. The row numbers in the maps mean nothing while this is false.
  bool valid = false;
  std::unordered_map<std::int64_t, std::uint32_t> ints;
  std::unordered_map<std::string, std::uint32_t> texts;
  // Nulls are in neither map, so a search for null is answered from here; -1 means that the column
  // has none.
  std::int64_t first_null = -1;
};

// ---------------------------------------------------------------------------
// Field

const std::string& Field::Name() const { return table_->defs_[static_cast<std::size_t>(index_)].name; }
Field_Type Field::Type() const { return table_->defs_[static_cast<std::size_t>(index_)].type; }

// With no current row a field reads as null, and the getters below give 0 or an empty text instead
// of failing. That lets callers read fields of an empty table without a check.
bool Field::IsNull() const {
  if (table_->cur_ < 0) return true;
  return table_->Is_Null(index_, static_cast<std::size_t>(table_->cur_));
}

std::int64_t Field::AsInteger() const {
  if (table_->cur_ < 0) return 0;
  return table_->Int(index_, static_cast<std::size_t>(table_->cur_));
}

double Field::AsFloat() const {
  if (table_->cur_ < 0) return 0;
  return table_->Float(index_, static_cast<std::size_t>(table_->cur_));
}

std::string_view Field::AsText() const {
  if (table_->cur_ < 0) return {};
  return table_->Text(index_, static_cast<std::size_t>(table_->cur_));
}

std::string Field::AsString() const {
  // Tested first because a null number would otherwise come out as "0" and a null date as a
  // formatted day.
  if (IsNull()) return {};
  switch (Type()) {
    case Field_Type::String:
    case Field_Type::Memo: return std::string(AsText());
    case Field_Type::Float64: {
      char buf[64];
      // Fifteen significant digits hide the rounding noise of a double: 0.1 prints as "0.1" and
      // not with a tail of digits.
      std::snprintf(buf, sizeof buf, "%.15g", AsFloat());
      return buf;
    }
    case Field_Type::Date: return Format_Ordinal_Iso(AsDate());
    case Field_Type::Date_Time: return Format_Stamp_Iso(AsDateTime());
    default: return std::to_string(AsInteger());
  }
}

Stamp Field::AsDateTime() const {
  // A Date column holds a day ordinal and a Date_Time column a stamp, so reading one as the other
  // needs a conversion. AsDate does the reverse, and SetDateTime and SetDate follow the same rule
  // when writing.
  if (Type() == Field_Type::Date) return Stamp_Of_Ordinal(static_cast<Day_Ordinal>(AsInteger()));
  return AsInteger();
}

Day_Ordinal Field::AsDate() const {
  if (Type() == Field_Type::Date_Time) return Ordinal_Of_Stamp(AsInteger());
  return static_cast<Day_Ordinal>(AsInteger());
}

void Field::SetInteger(std::int64_t v) const {
  // Fields may be written only between Append or Edit and the matching Post or Cancel. The value
  // goes straight to the column without touching the indexes, which Post and Cancel mark as out of
  // date.
  table_->Require_Editing();
  table_->cols_[static_cast<std::size_t>(index_)]->Set_Int(static_cast<std::size_t>(table_->cur_), v);
}

void Field::SetFloat(double v) const {
  table_->Require_Editing();
  table_->cols_[static_cast<std::size_t>(index_)]->Set_Float(static_cast<std::size_t>(table_->cur_), v);
}

void Field::SetString(std::string_view v) const {
  table_->Require_Editing();
  auto& c = *table_->cols_[static_cast<std::size_t>(index_)];
  const auto row = static_cast<std::size_t>(table_->cur_);
  if (Is_Text_Type(c.type)) {
    c.Set_Text(row, v);
  } else {
    // Numbers given as text: parse them, as a table component would.
    const std::string s(Trim(v));
    // Blank text makes a numeric field null, not 0. Otherwise the leading number is taken and the
    // rest ignored, so " 12 MB" gives 12, and text with no number in front gives 0.
    if (s.empty()) {
      c.Set_Null(row);
    } else if (c.type == Field_Type::Float64) {
      c.Set_Float(row, std::strtod(s.c_str(), nullptr));
    } else {
      c.Set_Int(row, std::strtoll(s.c_str(), nullptr, 10));
    }
  }
}

void Field::SetDateTime(Stamp v) const {
  if (Type() == Field_Type::Date) {
    SetInteger(Ordinal_Of_Stamp(v));
  } else {
    SetInteger(v);
  }
}

void Field::SetDate(Day_Ordinal v) const {
  if (Type() == Field_Type::Date_Time) {
    SetInteger(Stamp_Of_Ordinal(v));
  } else {
    SetInteger(v);
  }
}

void Field::Clear() const {
  table_->Require_Editing();
  table_->cols_[static_cast<std::size_t>(index_)]->Set_Null(static_cast<std::size_t>(table_->cur_));
}

// ---------------------------------------------------------------------------
// MemTable

MemTable::MemTable(std::string name, std::vector<Field_Def> fields)
    : name_(std::move(name)), defs_(std::move(fields)) {
  // Columns are built in the order of the definitions and stay in that order, so one index serves
  // both defs_ and cols_. Indexes that callers have looked up therefore remain usable for the life
  // of the table.
  cols_.reserve(defs_.size());
  for (const auto& d : defs_) cols_.push_back(std::make_unique<Column>(d));
}

MemTable::~MemTable() = default;

int MemTable::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < defs_.size(); ++i) {
    // ASCII case is ignored, and the first of several equal names wins. The loader uses this too,
    // so a stored column finds its place by name whatever its position in the file.
    if (Ascii_Equals_Ignore_Case(defs_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int MemTable::Field_Index(std::string_view name) const {
  const int i = FindField(name);
  if (i < 0) Throw_Field_Not_Found(name);
  return i;
}

void MemTable::Open() {
  // Opening an open table does nothing, so its rows and any edit in progress are kept.
  if (state_ == State::Inactive) {
    state_ = State::Browse;
    Reset_Rows();
  }
}

void MemTable::Close() {
  // Drops the rows and any unposted edit without calling Post.
  Reset_Rows();
  state_ = State::Inactive;
}

void MemTable::Empty_Table() {
  Require_Open();
  Reset_Rows();
  state_ = State::Browse;
}

void MemTable::Reset_Rows() {
  // Brings the table back to no rows and no current row, with row ids starting at 1 again. The
  // sort column, the filter and the list of indexed columns are kept and apply to whatever rows
  // come next.
  for (auto& c : cols_) c->Clear_Rows();
  recid_.clear();
  hidden_.clear();
  hidden_count_ = 0;
  row_count_ = 0;
  next_recid_ = 1;
  cur_ = -1;
  eof_ = bof_ = true;
  pending_row_ = -1;
  saved_.reset();
  // An edit cannot outlive its row. Inactive is left as it is, because Close relies on setting
  // that state itself afterwards.
  if (state_ == State::Insert || state_ == State::Edit) state_ = State::Browse;
  Invalidate_Index();
}

void MemTable::Require_Open() const {
  if (state_ == State::Inactive) {
    throw Error(Error::Kind::Invalid, "Table " + name_ + " is not open");
  }
}

void MemTable::Require_Editing() const {
  if (state_ != State::Insert && state_ != State::Edit) {
    throw Error(Error::Kind::Invalid, "Table " + name_ + " is not in edit or insert mode");
  }
}

void MemTable::Check_Browse_Mode() {
  // Moving, locating, sorting or filtering while a row is being edited posts that row first.
  // Callers that want to drop the changes must call Cancel before they move.
  if (state_ == State::Insert || state_ == State::Edit) Post();
}

bool MemTable::Visible(std::size_t row) const {
  // An empty hidden_ means that no row is hidden, which spares unfiltered tables the array. The
  // row being inserted is never visible until it is posted.
  return (hidden_.empty() || !hidden_[row]) && static_cast<std::ptrdiff_t>(row) != pending_row_;
}

void MemTable::Set_Visible(std::size_t row, bool v) {
  // The array is made on first use and then covers all rows. The count changes only when the flag
  // does, so setting the same state twice keeps RecordCount right.
  if (hidden_.size() < row_count_) hidden_.resize(row_count_, 0);
  const std::uint8_t h = v ? 0 : 1;
  if (hidden_[row] != h) {
    hidden_[row] = h;
    if (h) {
      ++hidden_count_;
    } else {
      --hidden_count_;
    }
  }
}

std::size_t MemTable::RecordCount() const {
  // Counts visible rows: 10 stored rows with 3 hidden and one being inserted give 6. Nothing is
  // subtracted twice, since a new row starts with its hidden flag at 0.
  return row_count_ - hidden_count_ - (pending_row_ >= 0 ? 1 : 0);
}

void MemTable::Move_To_First_Visible() {
  cur_ = -1;
  for (std::size_t r = 0; r < row_count_; ++r) {
    if (Visible(r)) {
      cur_ = static_cast<std::ptrdiff_t>(r);
      break;
    }
  }
  // Being on the first row sets the begin flag even when the table has rows. Both flags are set
  // only when nothing is visible, and cur_ is then -1.
  bof_ = true;
  eof_ = cur_ < 0;
}

void MemTable::First() {
  Require_Open();
  Check_Browse_Mode();
  Move_To_First_Visible();
}

void MemTable::Next() {
  Require_Open();
  Check_Browse_Mode();
  // Starting from -1 this begins at row 0. Hidden rows are stepped over.
  for (std::ptrdiff_t r = cur_ + 1; r < static_cast<std::ptrdiff_t>(row_count_); ++r) {
    if (Visible(static_cast<std::size_t>(r))) {
      cur_ = r;
      bof_ = false;
      eof_ = false;
      return;
    }
  }
  // Past the end the cursor stays on the row it was on and only the flag changes, so loops must
  // test the end flag and not the row. Prior does the same with the begin flag.
  eof_ = true;
}

void MemTable::Prior() {
  Require_Open();
  Check_Browse_Mode();
  for (std::ptrdiff_t r = cur_ - 1; r >= 0; --r) {
    if (Visible(static_cast<std::size_t>(r))) {
      cur_ = r;
      bof_ = false;
      eof_ = false;
      return;
    }
  }
  bof_ = true;
}

void MemTable::Last() {
  Require_Open();
  Check_Browse_Mode();
  cur_ = -1;
  for (std::ptrdiff_t r = static_cast<std::ptrdiff_t>(row_count_) - 1; r >= 0; --r) {
    if (Visible(static_cast<std::size_t>(r))) {
      cur_ = r;
      break;
    }
  }
  eof_ = true;
  bof_ = cur_ < 0;
}

void MemTable::Go_To_Row(std::size_t row) {
  Require_Open();
  // Posting an open edit can move that row in a sorted table, so `row` is taken as a position in
  // the order after the post.
  Check_Browse_Mode();
  if (row >= row_count_ || !Visible(row)) {
    throw Error(Error::Kind::Invalid, "Row " + std::to_string(row) + " of " + name_ + " is not visible");
  }
  cur_ = static_cast<std::ptrdiff_t>(row);
  eof_ = bof_ = false;
}

std::size_t MemTable::Add_Blank_Row() {
  // Every column, the row ids and, when in use, the hidden flags must grow together; one left out
  // would shift its values against the others.
  for (auto& c : cols_) c->Push_Blank();
  recid_.push_back(next_recid_++);
  if (!hidden_.empty()) hidden_.push_back(0);
  return row_count_++;
}

// The id of the removed row is not given out again, since next_recid_ is not lowered. The indexes
// are left to the caller, Cancel, to mark as out of date.
void MemTable::Pop_Last_Row() {
  for (auto& c : cols_) c->Pop();
  recid_.pop_back();
  if (!hidden_.empty()) {
    if (hidden_.back()) --hidden_count_;
    hidden_.pop_back();
  }
  --row_count_;
}

void MemTable::Remove_Row(std::size_t row) {
  for (auto& c : cols_) c->Erase(row);
  recid_.erase(recid_.begin() + static_cast<std::ptrdiff_t>(row));
  if (!hidden_.empty()) {
    // The flag must be read before it is erased, or hidden_count_ would drift and RecordCount with
    // it.
    if (hidden_[row]) --hidden_count_;
    hidden_.erase(hidden_.begin() + static_cast<std::ptrdiff_t>(row));
  }
  --row_count_;
  // All rows behind the removed one have moved down by one, so every row number held in an index
  // may be wrong.
  Invalidate_Index();
}

void MemTable::Move_Row(std::size_t from, std::size_t to) {
  if (from == to) return;
  for (auto& c : cols_) c->Move(from, to);
  auto rot = [from, to](auto& v) {
    // An unused hidden_ is empty and must not be rotated, as its iterators would reach outside it.
    if (v.empty()) return;
    if (from < to) {
      std::rotate(v.begin() + static_cast<std::ptrdiff_t>(from),
                  v.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                  v.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    } else {
      std::rotate(v.begin() + static_cast<std::ptrdiff_t>(to),
                  v.begin() + static_cast<std::ptrdiff_t>(from),
                  v.begin() + static_cast<std::ptrdiff_t>(from) + 1);
    }
  };
  rot(recid_);
  rot(hidden_);
  Invalidate_Index();
}

void MemTable::Append() {
  Require_Open();
  // Posts the row being edited first, so there is at most one unposted row and it is the last one.
  // Cancel depends on this when it removes the last row.
  Check_Browse_Mode();
  const std::size_t row = Add_Blank_Row();
  pending_row_ = static_cast<std::ptrdiff_t>(row);
  cur_ = pending_row_;
  eof_ = bof_ = false;
  state_ = State::Insert;
  Invalidate_Index();
  // Runs last, in insert state with the new row current, so the handler can fill in default values
  // through the fields.
  if (After_Insert) After_Insert(*this);
}

void MemTable::Edit() {
  Require_Open();
  if (state_ == State::Insert || state_ == State::Edit) return;
  // Without a visible row there is nothing to edit, so a new row is started instead. The state is
  // then Insert, and Cancel removes the row.
  if (cur_ < 0 || RecordCount() == 0) {
    Append();
    return;
  }
  auto saved = std::make_unique<Saved_Row>();
  saved->cells.resize(cols_.size());
  const auto row = static_cast<std::size_t>(cur_);
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    const Column& c = *cols_[i];
    auto& cell = saved->cells[i];
    // The flag is copied apart from the value so that Cancel can tell a null from a real 0 or an
    // empty text.
    cell.present = c.present[row];
    if (Is_Text_Type(c.type)) {
      cell.s = std::string(c.Text(row));
    } else if (c.type == Field_Type::Float64) {
      cell.f = c.f64[row];
    } else {
      cell.i = c.Int(row);
    }
  }
  saved_ = std::move(saved);
  state_ = State::Edit;
}

void MemTable::Post() {
  Require_Editing();
  // Called while the row is still in edit or insert state, so the handler can change fields. If it
  // throws, nothing has been finished yet and the row can still be corrected or cancelled.
  if (Before_Post) Before_Post(*this);
  auto row = static_cast<std::size_t>(cur_);
  // The row stops being pending before it is placed, since pending_row_ would still name its old
  // position after the move.
  pending_row_ = -1;
  state_ = State::Browse;
  saved_.reset();
  if (sort_col_ >= 0) {
    // Placing the row changes its number and the cursor with it, so the filter below must be asked
    // about the new position. A row the filter rejects is hidden at once, though the cursor stays
    // on it.
    Place_Sorted(row);
    row = static_cast<std::size_t>(cur_);
  }
  if (filter_) Set_Visible(row, filter_(*this, row));
  Invalidate_Index();
}

void MemTable::Cancel() {
  if (state_ == State::Insert) {
    // The row being inserted is still the last one, as sorting happens only in Post. Its id and
    // its text bytes at the end of the arena go with it.
    Pop_Last_Row();
    pending_row_ = -1;
    state_ = State::Browse;
    Invalidate_Index();
    // Back to the last visible row, as after leaving an appended row.
    cur_ = -1;
    for (std::ptrdiff_t r = static_cast<std::ptrdiff_t>(row_count_) - 1; r >= 0; --r) {
      if (Visible(static_cast<std::size_t>(r))) {
        cur_ = r;
        break;
      }
    }
    eof_ = bof_ = cur_ < 0;
  } else if (state_ == State::Edit) {
    const auto row = static_cast<std::size_t>(cur_);
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      Column& c = *cols_[i];
      const auto& cell = saved_->cells[i];
      // Nulls go through Set_Null, since writing a 0 or an empty text would set the present flag
      // and turn the null into a value.
      if (!cell.present) {
        c.Set_Null(row);
      } else if (Is_Text_Type(c.type)) {
        c.Set_Text(row, cell.s);
      } else if (c.type == Field_Type::Float64) {
        c.Set_Float(row, cell.f);
      } else {
        c.Set_Int(row, cell.i);
      }
    }
    saved_.reset();
    state_ = State::Browse;
    Invalidate_Index();
  }
}

void MemTable::Delete() {
  Require_Open();
  if (state_ == State::Insert) {
    // Deleting a row that was never posted just drops it, without calling Before_Delete.
    Cancel();
    return;
  }
  // The saved values are put back first, so Before_Delete sees the row as it was last posted and
  // not half edited.
  if (state_ == State::Edit) Cancel();
  if (cur_ < 0 || RecordCount() == 0) {
    throw Error(Error::Kind::Invalid, "Cannot perform this operation on an empty table " + name_);
  }
  if (Before_Delete) Before_Delete(*this);
  const auto row = static_cast<std::size_t>(cur_);
  Remove_Row(row);
  // The next row becomes current; after the last row, the new last row, with
  // the end flag set.
  for (std::size_t r = row; r < row_count_; ++r) {
    if (Visible(r)) {
      cur_ = static_cast<std::ptrdiff_t>(r);
      eof_ = bof_ = false;
      return;
    }
  }
  cur_ = -1;
  for (std::ptrdiff_t r = static_cast<std::ptrdiff_t>(row) - 1; r >= 0; --r) {
    if (Visible(static_cast<std::size_t>(r))) {
      cur_ = r;
      break;
    }
  }
  eof_ = true;
  bof_ = cur_ < 0;
}

// ---------------------------------------------------------------------------
// Locate and indexes

bool MemTable::Row_Matches(const std::vector<int>& cols, const std::vector<Value>& values,
                           std::size_t row) const {
  // All key columns must match. An empty Value matches only a null, and a null matches nothing
  // else, so searching for 0 or an empty text does not find nulls.
  for (std::size_t k = 0; k < cols.size(); ++k) {
    const Column& c = *cols_[static_cast<std::size_t>(cols[k])];
    const Value& v = values[k];
    const bool is_null = !c.present[row];
    if (std::holds_alternative<std::monostate>(v)) {
      if (!is_null) return false;
      continue;
    }
    if (is_null) return false;
    if (Is_Text_Type(c.type)) {
      const std::string* s = std::get_if<std::string>(&v);
      if (!s || c.Text(row) != *s) return false;
    } else if (c.type == Field_Type::Float64) {
      // A key of another type becomes NAN, which equals nothing, so the comparison below fails for
      // it. Integer keys are accepted and compared as doubles.
      const double want = std::holds_alternative<double>(v)
                              ? std::get<double>(v)
                              : std::holds_alternative<std::int64_t>(v)
                                    ? static_cast<double>(std::get<std::int64_t>(v))
                                    : NAN;
      if (c.f64[row] != want) return false;
    } else {
      std::int64_t want;
      if (const auto* i = std::get_if<std::int64_t>(&v)) {
        want = *i;
      } else if (const auto* d = std::get_if<double>(&v)) {
        // A fraction can never equal an integer column, so 2.5 is turned down here instead of
        // being cut to 2 and matching; 2.0 does match 2.
        if (std::trunc(*d) != *d) return false;
        want = static_cast<std::int64_t>(*d);
      } else {
        return false;
      }
      if (c.Int(row) != want) return false;
    }
  }
  return true;
}

bool MemTable::Locate(std::string_view key_field, const Value& value) {
  return Locate(key_field, std::vector<Value>{value});
}

bool MemTable::Locate(std::string_view key_fields, const std::vector<Value>& values) {
  Require_Open();
  Check_Browse_Mode();
  std::vector<int> cols;
  std::size_t start = 0;
  // Splits the list at semicolons and trims each name, so "A; B" gives two columns. Empty parts
  // are skipped, and the count must equal the number of values.
  while (start <= key_fields.size()) {
    std::size_t end = key_fields.find(';', start);
    if (end == std::string_view::npos) end = key_fields.size();
    const std::string_view name = Trim(key_fields.substr(start, end - start));
    if (!name.empty()) cols.push_back(Field_Index(name));
    start = end + 1;
  }
  if (cols.empty() || cols.size() != values.size()) {
    throw Error(Error::Kind::Invalid, "Locate on " + name_ + ": " + std::to_string(cols.size()) +
                                          " key columns but " + std::to_string(values.size()) +
                                          " values");
  }

  // An index knows only the first row of each value and takes no notice of hidden rows. With a
  // filter set, that row could be hidden while a later one is visible, so the scan below is used
  // instead.
  if (cols.size() == 1 && !filter_) {
    Index* ix = Index_For(cols[0]);
    const Column& c = *cols_[static_cast<std::size_t>(cols[0])];
    // Float64 values are not indexed, so such a column is scanned even after Add_Index.
    if (ix && c.type != Field_Type::Float64) {
      std::int64_t found = -1;
      const Value& v = values[0];
      if (std::holds_alternative<std::monostate>(v)) {
        found = ix->first_null;
      } else if (Is_Text_Type(c.type)) {
        if (const auto* s = std::get_if<std::string>(&v)) {
          auto it = ix->texts.find(*s);
          if (it != ix->texts.end()) found = it->second;
        }
      } else {
        std::int64_t want = 0;
        bool ok = true;
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
          want = *i;
        } else if (const auto* d = std::get_if<double>(&v)) {
          ok = std::trunc(*d) == *d;
          want = static_cast<std::int64_t>(*d);
        } else {
          ok = false;
        }
        if (ok) {
          auto it = ix->ints.find(want);
          if (it != ix->ints.end()) found = it->second;
        }
      }
      // A pending row (not yet posted) is not found.
      if (found < 0 || found == pending_row_) return false;
      cur_ = static_cast<std::ptrdiff_t>(found);
      eof_ = bof_ = false;
      return true;
    }
  }

  // A failed search leaves the cursor and both flags where they were, here as in the indexed path
  // above.
  for (std::size_t r = 0; r < row_count_; ++r) {
    if (!Visible(r)) continue;
    if (Row_Matches(cols, values, r)) {
      cur_ = static_cast<std::ptrdiff_t>(r);
      eof_ = bof_ = false;
      return true;
    }
  }
  return false;
}

MemTable::Index* MemTable::Index_For(int col) {
  for (auto& ix : indexes_) {
    if (ix->col != col) continue;
    // Rebuilt over all rows on the first lookup after a change. Many lookups between changes are
    // cheap, but alternating a change and a lookup costs a full pass each time.
    if (!ix->valid) {
      const Column& c = *cols_[static_cast<std::size_t>(col)];
      ix->ints.clear();
      ix->texts.clear();
      ix->first_null = -1;
      // Walk backwards so each key ends up mapped to its first row.
      for (std::size_t r = row_count_; r-- > 0;) {
        if (!c.present[r]) {
          ix->first_null = static_cast<std::int64_t>(r);
        } else if (Is_Text_Type(c.type)) {
          ix->texts[std::string(c.Text(r))] = static_cast<std::uint32_t>(r);
        } else if (c.type != Field_Type::Float64) {
          ix->ints[c.Int(r)] = static_cast<std::uint32_t>(r);
        }
      }
      ix->valid = true;
    }
    return ix.get();
  }
  // Columns without Add_Index get no index, and the callers fall back to a scan.
  return nullptr;
}

// Gives the first row with the value, hidden or not, without moving the cursor or posting an edit;
// nulls never match. Use it for integer and date columns, as texts and Float64 values are not in
// the integer map.
std::ptrdiff_t MemTable::Find_Int_Row(int col, std::int64_t value) {
  const Column& c = *cols_[static_cast<std::size_t>(col)];
  if (Index* ix = Index_For(col)) {
    auto it = ix->ints.find(value);
    return it == ix->ints.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  for (std::size_t r = 0; r < row_count_; ++r) {
    if (c.present[r] && c.Int(r) == value) return static_cast<std::ptrdiff_t>(r);
  }
  return -1;
}

void MemTable::Add_Index(std::string_view field) {
  const int col = Field_Index(field);
  for (const auto& ix : indexes_) {
    // Adding the same column twice is harmless. The maps themselves are filled only when the first
    // lookup asks for them.
    if (ix->col == col) return;
  }
  auto ix = std::make_unique<Index>();
  ix->col = col;
  indexes_.push_back(std::move(ix));
}

void MemTable::Invalidate_Index() {
  for (auto& ix : indexes_) ix->valid = false;
}

// ---------------------------------------------------------------------------
// Sorting

int MemTable::Compare_Rows_On_Sort_Key(std::size_t a, std::size_t b) const {
  const Column& c = *cols_[static_cast<std::size_t>(sort_col_)];
  const bool na = !c.present[a], nb = !c.present[b];
  int r;
  if (na || nb) {
    r = (na && nb) ? 0 : (na ? -1 : 1);  // null sorts first
  } else if (Is_Text_Type(c.type)) {
    r = Compare_Text(c.Text(a), c.Text(b), (sort_options_ & soCaseInsensitive) != 0);
  } else if (c.type == Field_Type::Float64) {
    r = c.f64[a] < c.f64[b] ? -1 : (c.f64[a] > c.f64[b] ? 1 : 0);
  } else {
    const auto x = c.Int(a), y = c.Int(b);
    r = x < y ? -1 : (x > y ? 1 : 0);
  }
  // Reversing the result also reverses the nulls, which come last in descending order.
  return (sort_options_ & soDesc) ? -r : r;
}

void MemTable::Set_SortedField(std::string_view field, unsigned options) {
  Check_Browse_Mode();
  if (field.empty()) {
    sorted_field_name_.clear();
    // An empty name ends the sorting but leaves the rows in their present order.
    sort_col_ = -1;
    sort_options_ = options;
    return;
  }
  sort_col_ = Field_Index(field);
  sorted_field_name_ = defs_[static_cast<std::size_t>(sort_col_)].name;
  sort_options_ = options;
  Sort_All();
  // The rows may have changed places while cur_ kept its number, so the cursor is put on the first
  // row instead of pointing at a different record.
  if (Active()) Move_To_First_Visible();
}

void MemTable::Sort_All() {
  if (sort_col_ < 0 || row_count_ < 2) return;
  // Rows already in order (a table saved sorted and read again) stay as
  // they are: one look at each pair instead of a sort and a copy.
  bool in_order = true;
  for (std::size_t r = 1; r < row_count_ && in_order; ++r) {
    const int c = Compare_Rows_On_Sort_Key(r - 1, r);
    // Equal keys count as ordered only when the row ids rise too, the same rule as in the sort
    // below. Otherwise this shortcut and the sort would disagree about equal rows.
    in_order = c < 0 || (c == 0 && recid_[r - 1] < recid_[r]);
  }
  if (in_order) return;
  std::vector<std::uint32_t> order(row_count_);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
    const int r = Compare_Rows_On_Sort_Key(a, b);
    if (r != 0) return r < 0;
    // Row ids are unique, so no two rows compare as equal. That gives rows with the same key a
    // fixed order, which std::sort alone does not promise.
    return recid_[a] < recid_[b];
  });
  Apply_Order(order);
}

void MemTable::Place_Sorted(std::size_t row) {
  // Binary search over the other rows for the first one whose key is not
  // below the row's key: the row goes in front of every row holding an equal
  // value.
  const std::size_t n = row_count_ - 1;
  // Numbers the other rows from 0 to n - 1 as if `row` were absent. With row 2 out of 4, the
  // positions 0, 1, 2 stand for rows 0, 1, 3.
  auto at = [row](std::size_t k) { return k < row ? k : k + 1; };
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (Compare_Rows_On_Sort_Key(at(mid), row) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // `lo` counts the rows that belong in front, which is also the final position. With keys 2, 4, 6
  // and a new 4 in row 3, the search ends at 1 and the result is 2, 4 (new), 4, 6.
  Move_Row(row, lo);
  cur_ = static_cast<std::ptrdiff_t>(lo);
}

void MemTable::Apply_Order(const std::vector<std::uint32_t>& new_order) {
  // Only the length is checked. The caller must pass each row number exactly once, or rows would
  // be lost or doubled.
  if (new_order.size() != row_count_) {
    throw Error(Error::Kind::Invalid, "Apply_Order on " + name_ + ": wrong row count");
  }
  for (auto& c : cols_) c->Permute(new_order);
  auto permute = [&new_order](auto& v) {
    if (v.empty()) return;
    std::remove_reference_t<decltype(v)> out;
    out.reserve(v.size());
    for (std::uint32_t i : new_order) out.push_back(v[i]);
    v.swap(out);
  };
  permute(recid_);
  permute(hidden_);
  // The cursor is not moved along with its row, so a caller that has a current row must set it
  // again afterwards.
  Invalidate_Index();
}

// ---------------------------------------------------------------------------
// Filter

void MemTable::Set_OnFilterRecord(Row_Predicate filter) {
  Check_Browse_Mode();
  filter_ = std::move(filter);
  // The flags of the former filter are dropped first, and an empty filter therefore shows all rows
  // again.
  hidden_.clear();
  hidden_count_ = 0;
  if (filter_) {
    hidden_.assign(row_count_, 0);
    for (std::size_t r = 0; r < row_count_; ++r) {
      // The answer is stored per row, not asked for on each visit. Post asks again for its own
      // row, but values changed through the Put_ methods keep their old flag until the filter is
      // set anew.
      if (!filter_(*this, r)) {
        hidden_[r] = 1;
        ++hidden_count_;
      }
    }
  }
  if (Active()) Move_To_First_Visible();
}

// ---------------------------------------------------------------------------
// Direct access

bool MemTable::Is_Null(int col, std::size_t row) const {
  // This and the other direct getters check neither `col` nor `row`; both must be in range. They
  // ignore the cursor, the filter and the edit state.
  return !cols_[static_cast<std::size_t>(col)]->present[row];
}

std::int64_t MemTable::Int(int col, std::size_t row) const {
  return cols_[static_cast<std::size_t>(col)]->Int(row);
}

double MemTable::Float(int col, std::size_t row) const {
  return cols_[static_cast<std::size_t>(col)]->Float(row);
}

std::string_view MemTable::Text(int col, std::size_t row) const {
  const Column& c = *cols_[static_cast<std::size_t>(col)];
  // A column of another type has no spans, so reading one would go outside the vector. Number
  // columns give an empty text here.
  if (!Is_Text_Type(c.type)) return {};
  return c.Text(row);
}

const std::int32_t* MemTable::Int32_Data(int col) const {
  // Points at the values of an Int32 or Date column, one per row with 0 for a null. Adding,
  // removing or reordering rows can make the pointer stale, so fetch it again afterwards.
  return cols_[static_cast<std::size_t>(col)]->i32.data();
}
const std::int64_t* MemTable::Int64_Data(int col) const {
  return cols_[static_cast<std::size_t>(col)]->i64.data();
}
const std::int16_t* MemTable::Int16_Data(int col) const {
  return cols_[static_cast<std::size_t>(col)]->i16.data();
}

void MemTable::Put_Int(int col, std::size_t row, std::int64_t v) {
  // Writes without edit state, handlers, sorting or filtering. In a sorted table the row stays
  // where it is even when its key no longer fits there. Only the indexes are marked as out of
  // date.
  cols_[static_cast<std::size_t>(col)]->Set_Int(row, v);
  Invalidate_Index();
}
void MemTable::Put_Float(int col, std::size_t row, double v) {
  cols_[static_cast<std::size_t>(col)]->Set_Float(row, v);
  Invalidate_Index();
}
void MemTable::Put_Text(int col, std::size_t row, std::string_view v) {
  cols_[static_cast<std::size_t>(col)]->Set_Text(row, v);
  Invalidate_Index();
}
void MemTable::Put_Null(int col, std::size_t row) {
  cols_[static_cast<std::size_t>(col)]->Set_Null(row);
  Invalidate_Index();
}

std::size_t MemTable::Memory_Bytes() const {
  std::size_t n = recid_.capacity() * sizeof(std::int32_t) + hidden_.capacity();
  for (const auto& c : cols_) n += c->Memory_Bytes();
  return n;
}

void MemTable::Reserve(std::size_t rows) {
  for (auto& c : cols_) c->Reserve(rows);
  recid_.reserve(rows);
}

// ---------------------------------------------------------------------------
// Table files

std::string MemTable::Save_To_Bytes() const {
  namespace tf = table_file;
  std::string out;
  std::size_t estimate = 64 + defs_.size() * 32;
  for (const auto& c : cols_) {
    // The 5 extra bytes cover the flag byte of a fixed value or the length and ending zero of a
    // text. Too low an estimate costs only a reallocation.
    estimate += row_count_ * (static_cast<std::size_t>(Value_Size_Of(c->type)) + 5) + c->arena.size();
  }
  out.reserve(estimate);

  out.append(tf::kMagic, tf::kMagic_Size);
  Put_F64(out, tf::kVersion);
  Put_I32(out, static_cast<std::int32_t>(defs_.size()));
  for (const auto& d : defs_) {
    // The descriptors come in column order, and the values of each row follow in the same order
    // with no names, so the reader needs this list to find its way.
    Put_I32(out, Data_Size_Of(d));
    Put_I16(out, Type_Code_Of(d.type));
    Put_I16(out, static_cast<std::int16_t>(d.name.size() + 1));
    out.append(d.name);
    out.push_back('\0');
  }

  static const char kZeros[8] = {};
  // Goes over stored rows, so rows hidden by a filter are written too, in their present order.
  for (std::size_t r = 0; r < row_count_; ++r) {
    for (const auto& cp : cols_) {
      const Column& c = *cp;
      const bool present = c.present[r] != 0;
      switch (c.type) {
        case Field_Type::String: {
          // A null text is written as the empty text.
          const std::string_view t = present ? c.Text(r) : std::string_view();
          // The length counts the ending zero: "AB" is written as 3 and then the bytes A, B and
          // zero. A Memo has no ending zero and would be written with the length 2.
          Put_I32(out, static_cast<std::int32_t>(t.size() + 1));
          out.append(t);
          out.push_back('\0');
          break;
        }
        case Field_Type::Memo: {
          const std::string_view t = present ? c.Text(r) : std::string_view();
          Put_I32(out, static_cast<std::int32_t>(t.size()));
          out.append(t);
          break;
        }
        case Field_Type::Int16:
          Put_U8(out, present);
          // A null still takes its full width in zero bytes, so every value of a fixed type has
          // the same length and can be skipped without looking at its flag.
          if (present) Put_I16(out, c.i16[r]); else out.append(kZeros, 2);
          break;
        case Field_Type::Int32:
        case Field_Type::Date:
          Put_U8(out, present);
          if (present) Put_I32(out, c.i32[r]); else out.append(kZeros, 4);
          break;
        case Field_Type::Int64:
          Put_U8(out, present);
          if (present) Put_I64(out, c.i64[r]); else out.append(kZeros, 8);
          break;
        case Field_Type::Date_Time:
          Put_U8(out, present);
          // Written as a double to match the file format; Load_From_Bytes rounds it back to a
          // whole number.
          if (present) Put_F64(out, static_cast<double>(c.i64[r])); else out.append(kZeros, 8);
          break;
        case Field_Type::Float64:
          Put_U8(out, present);
          if (present) Put_F64(out, c.f64[r]); else out.append(kZeros, 8);
          break;
      }
    }
  }
  return out;
}

namespace {

// What the reader does with one stored column.
enum class Action : std::uint8_t {
  Skip_Prefixed,  // unmatched, length-prefixed: int32 n, n bytes
  Skip_Fixed,     // unmatched, fixed size: flag byte (version > 0) and the data size
  Read_Text,
  Read_Memo,
  Read_Fixed,
};

struct Stored_Column {
  Action action;
  // Stays -1 for a column the table does not take, whose bytes must still be stepped over to reach
  // the next one.
  int col = -1;            // table column when matched
  Field_Type type{};       // the table column's type
  std::uint32_t size = 0;  // stored data size
};

// The file's name without its folder, for messages.
std::string_view File_Name_Of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Load_Report MemTable::Load_From_Bytes(std::string_view bytes, const Row_Predicate& keep,
                                      std::string_view source) {
  namespace tf = table_file;
  // Discard the rows (close and reopen).
  if (state_ == State::Insert || state_ == State::Edit) Cancel();
  // Loading also opens a closed table, as the state is set without regard to what it was.
  state_ = State::Browse;
  Reset_Rows();
  Load_Report report;

  const tf::Header header = tf::Decode_Header(bytes, source);
  const bool flags = header.flags;
  if (header.cut) {
    report.header_cut = true;
    report.dropped_at = header.cut_at;
    report.dropped_bytes = bytes.size() - header.cut_at;
  }
  std::vector<Stored_Column> stored;
  bool any_matched = false;
  for (const tf::Column_Descriptor& d : header.columns) {
    Stored_Column s;
    s.size = static_cast<std::uint32_t>(d.data_size);
    // Skipping is the default, chosen by how the value is laid out. Columns of another program
    // version or type can then be passed over without losing the place in the row.
    s.action = tf::Is_Length_Prefixed(d.code) ? Action::Skip_Prefixed : Action::Skip_Fixed;
    const int col = FindField(d.name);
    // A stored column is read only when its type matches the table column's;
    // otherwise it is skipped and the table column stays null.
    if (col >= 0 && d.code == Type_Code_Of(defs_[static_cast<std::size_t>(col)].type)) {
      s.col = col;
      s.type = defs_[static_cast<std::size_t>(col)].type;
      s.action = s.type == Field_Type::String ? Action::Read_Text
                 : s.type == Field_Type::Memo ? Action::Read_Memo
                                              : Action::Read_Fixed;
      any_matched = true;
    }
    // Text and length-prefixed columns carry a length with each value and do not use the
    // descriptor's size, so a negative size matters only for the rest.
    if (d.data_size < 0 && s.action != Action::Read_Text && s.action != Action::Read_Memo &&
        s.action != Action::Skip_Prefixed) {
      // A negative size for a fixed-size column cannot be read: no rows.
      report.dropped_at = header.rows_offset;
      report.dropped_bytes = bytes.size() - header.rows_offset;
      Move_To_First_Visible();
      return report;
    }
    stored.push_back(s);
  }
  Byte_Reader in(bytes);
  in.Seek(header.rows_offset);
  if (in.At_End() || !any_matched) {
    if (!in.At_End()) {
      // Rows that no column of this table can take: nothing of them is read.
      report.no_matching_column = true;
      report.dropped_at = in.Offset();
      report.dropped_bytes = bytes.size() - in.Offset();
    }
    Move_To_First_Visible();
    return report;
  }
  // A row must take at least one byte, or a damaged descriptor list (every
  // column of size 0, no flag bytes) would give rows without end.
  std::size_t min_row = 0;
  for (const auto& st : stored) {
    min_row += (st.action == Action::Skip_Fixed || st.action == Action::Read_Fixed)
                   ? (flags ? 1 : 0) + st.size
                   : 4;
  }
  if (min_row == 0) {
    report.dropped_at = in.Offset();
    report.dropped_bytes = bytes.size() - in.Offset();
    Move_To_First_Visible();
    return report;
  }

  const std::size_t flag_bytes = flags ? 1 : 0;
  const std::size_t rows_start = in.Offset();

  // Without a row filter, count the rows and text bytes of a large table
  // first so every column is sized exactly once: no growth by doubling, no
  // wasted capacity. A small table (a folders or tags table) is sized for
  // the most rows its bytes can hold instead: the few kilobytes that may go
  // unused cost less than a second pass over the rows.
  constexpr std::size_t kCounted_Table_Bytes = std::size_t{256} << 10;
  std::size_t capacity = 1024;
  if (!keep && bytes.size() - rows_start < kCounted_Table_Bytes) {
    // An estimate from above: with a flagged Int32 (5 bytes) and one text (at least 4), a row
    // takes 9 bytes or more, so 900 bytes hold at most 100 rows and get 101 slots.
    capacity = (bytes.size() - rows_start) / min_row + 1;
  } else if (!keep) {
    std::size_t rows = 0;
    std::vector<std::size_t> text_bytes(cols_.size(), 0);
    // A copy of the reader, so counting does not move the real one. It stops at the first row that
    // is not whole, just as the reading loop does, and both arrive at the same number of rows.
    Byte_Reader probe = in;
    for (;;) {
      bool whole = true;
      for (const auto& s : stored) {
        if (s.action == Action::Skip_Fixed || s.action == Action::Read_Fixed) {
          if (!probe.Skip(flag_bytes + s.size)) { whole = false; break; }
        } else {
          std::int32_t n;
          if (!probe.Get_I32(n) || n < 0 || !probe.Skip(static_cast<std::size_t>(n))) {
            whole = false;
            break;
          }
          // A String's length includes its ending zero, which is not kept, so the reservation is
          // slightly more than needed and never too small.
          if (s.col >= 0) text_bytes[static_cast<std::size_t>(s.col)] += static_cast<std::size_t>(n);
        }
      }
      if (!whole) break;
      ++rows;
      if (probe.At_End()) break;
    }
    capacity = rows;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (text_bytes[i] > 0) cols_[i]->arena.reserve(text_bytes[i]);
    }
  }
  in.Seek(rows_start);

  // Rows are parsed straight into the column arrays, which are sized ahead
  // (zero-filled: columns missing from the file stay null). A row the filter
  // rejects is overwritten by the next one.
  struct Target {
    Column* col;
    std::uint8_t* present;
    unsigned char* data;  // fixed-size values
    std::size_t width;
    Span* spans;
  };
  std::vector<Target> targets(stored.size());
  std::size_t allocated = 0;
  // Resizing may move the vectors, so the raw pointers in targets are fetched again each time.
  // Code that resizes a column without going through here would leave them dangling.
  auto grow = [&](std::size_t rows) {
    for (auto& c : cols_) {
      c->present.resize(rows);
      c->For_Values([rows](auto& v) { v.resize(rows); });
    }
    recid_.resize(rows);
    allocated = rows;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (stored[i].col < 0) continue;
      Column* c = cols_[static_cast<std::size_t>(stored[i].col)].get();
      Target& t = targets[i];
      t.col = c;
      t.present = c->present.data();
      t.spans = c->spans.data();
      t.width = static_cast<std::size_t>(Value_Size_Of(c->type));
      switch (c->type) {
        case Field_Type::Int16: t.data = reinterpret_cast<unsigned char*>(c->i16.data()); break;
        case Field_Type::Int32:
        case Field_Type::Date: t.data = reinterpret_cast<unsigned char*>(c->i32.data()); break;
        case Field_Type::Int64:
        case Field_Type::Date_Time: t.data = reinterpret_cast<unsigned char*>(c->i64.data()); break;
        case Field_Type::Float64: t.data = reinterpret_cast<unsigned char*>(c->f64.data()); break;
        default: t.data = nullptr; break;
      }
    }
  };
  // At least one slot, because the loop grows by doubling and twice zero would stay zero.
  grow(std::max<std::size_t>(capacity, 1));

  std::vector<std::size_t> arena_mark(stored.size(), 0);
  std::int32_t file_row = 0;
  std::size_t row = 0;
  std::size_t row_start = in.Offset();
  while (!in.At_End()) {
    row_start = in.Offset();
    if (row == allocated) grow(allocated * 2);
    if (keep) {
      for (std::size_t i = 0; i < stored.size(); ++i) {
        // Remembers where each arena ended before this row, so that the texts of a rejected row
        // can be taken back. Without a filter no row is rejected and the marks are not needed.
        if (targets[i].col && Is_Text_Type(targets[i].col->type)) arena_mark[i] = targets[i].col->arena.size();
      }
    }
    bool whole = true;
    for (std::size_t i = 0; i < stored.size() && whole; ++i) {
      const Stored_Column& s = stored[i];
      const Target& t = targets[i];
      switch (s.action) {
        case Action::Skip_Prefixed: {
          std::int32_t n;
          // A negative length must be caught before the cast, which would turn it into a huge
          // size.
          whole = in.Get_I32(n) && n >= 0 && in.Skip(static_cast<std::size_t>(n));
          break;
        }
        case Action::Skip_Fixed:
          whole = in.Skip(flag_bytes + s.size);
          break;
        case Action::Read_Text:
        case Action::Read_Memo: {
          std::int32_t n;
          std::string_view v;
          whole = in.Get_I32(n) && n >= 0 && in.Get_Bytes(static_cast<std::size_t>(n), v);
          if (!whole) break;
          if (s.action == Action::Read_Text) {
            // The stored text ends at its zero byte; a text longer than the
            // column's declared size is cut to that size.
            const void* zero = std::memchr(v.data(), 0, v.size());
            if (zero) v = v.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - v.data()));
            if (v.size() > t.col->max_text) v = Cut_Utf8(v, t.col->max_text);
          }
          Big_String& arena = t.col->arena;
          if (arena.size() + v.size() > UINT32_MAX) {
            tf::Throw_Corruption(source, in.Offset(), "a column holds more than 4 GiB of text");
          }
          t.spans[row] = Span{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(v.size())};
          arena.append(v.data(), v.size());
          t.present[row] = 1;
          break;
        }
        case Action::Read_Fixed: {
          std::uint8_t flag = 1;
          std::string_view v;
          // Files without flag bytes have no nulls: `flag` keeps its starting value 1 and the
          // value counts as present.
          whole = (!flags || in.Get_U8(flag)) && in.Get_Bytes(s.size, v);
          if (!whole) break;
          unsigned char* dst = t.data + row * t.width;
          if (!flag) {
            // The slot may still hold the value of a rejected row, so it is zeroed for a null and
            // not just flagged.
            std::memset(dst, 0, t.width);
            t.present[row] = 0;
            break;
          }
          if (v.size() == t.width) {
            std::memcpy(dst, v.data(), t.width);
          } else {
            // A stored size other than the type's own is padded or cut.
            std::memset(dst, 0, t.width);
            std::memcpy(dst, v.data(), std::min(v.size(), t.width));
          }
          if (t.col->type == Field_Type::Date_Time) {
            // Date-times are stored as a double count of milliseconds.
            const std::int64_t ms = std::llround(Load_Fixed<double>(dst));
            std::memcpy(dst, &ms, sizeof ms);
          }
          t.present[row] = 1;
          break;
        }
      }
    }
    if (!whole) {
      // A row cut short by the end of the file (or a damaged length) is
      // dropped, and so is everything after it.
      report.dropped_at = row_start;
      report.dropped_bytes = bytes.size() - row_start;
      break;
    }
    ++file_row;
    recid_[row] = file_row;
    // The row is counted before `keep` is asked, so the predicate can read it like any other row.
    row_count_ = row + 1;
    if (keep && !keep(*this, row)) {
      // Rejected: give back its text bytes; its slot is reused.
      for (std::size_t i = 0; i < stored.size(); ++i) {
        if (targets[i].col && Is_Text_Type(targets[i].col->type)) targets[i].col->arena.resize(arena_mark[i]);
      }
      row_count_ = row;
      // `row` is not advanced, but file_row was. If the second of four rows is rejected, the kept
      // ones have the ids 1, 3 and 4, and the next new row gets 5.
      continue;
    }
    ++row;
  }
  row_count_ = row;
  // Trim the arrays to the rows kept (a large table read without a filter
  // was sized exactly).
  for (auto& c : cols_) {
    c->present.resize(row);
    c->For_Values([row](auto& v) { v.resize(row); });
  }
  recid_.resize(row);
  if (keep) {
    for (auto& c : cols_) {
      // A filter may keep few rows of many, and the arrays grew by doubling from a guess, so the
      // unused memory is given back.
      c->present.shrink_to_fit();
      c->For_Values([](auto& v) { v.shrink_to_fit(); });
      c->arena.shrink_to_fit();
    }
    recid_.shrink_to_fit();
  }
  next_recid_ = file_row + 1;

  // Sorting comes before filtering because the hidden flags are stored by row position.
  Sort_All();
  if (filter_) {
    hidden_.assign(row_count_, 0);
    hidden_count_ = 0;
    for (std::size_t r = 0; r < row_count_; ++r) {
      if (!filter_(*this, r)) {
        hidden_[r] = 1;
        ++hidden_count_;
      }
    }
  }
  Invalidate_Index();
  Move_To_First_Visible();
  // Counts the whole rows read from the file, including those that `keep` rejected, so it can be
  // higher than the number of rows in the table.
  report.rows = static_cast<std::size_t>(file_row);
  return report;
}

void MemTable::Save_Table_File(const std::string& path, platform::File_System& fs) const {
  // A closed table writes nothing and leaves an existing file as it is.
  if (!Active()) return;
  fs.Write_File_Atomic(path, Save_To_Bytes());
}

Status MemTable::Load_Table_File(const std::string& path, platform::File_System& fs,
                                 const Row_Predicate& keep, Load_Report* report) {
  platform::File_Bytes bytes;
  Status read = fs.Map_File(path, bytes);
  // A FIFO or device under a table's name is refused, never read.
  if (read.kind() == Status::Kind::Not_Regular)
    throw Error(read.At(path), platform::Not_Regular_Text(path));
  // Returns before the table is touched, so the former rows are still there when the file cannot
  // be mapped.
  if (!read.Ok()) return std::move(read).At(path);
  // The mapping ends with this function. That is fine because the loader copies values and texts
  // into the columns and keeps no view of the bytes.
  const Load_Report r = Load_From_Bytes(bytes.View(), keep, File_Name_Of(path));
  // A file cut short still gives an Ok status with the rows that could be read. A caller that must
  // know about lost data has to pass a report and look at it.
  if (report) *report = r;
  return {};
}

std::string Load_Report::Describe() const {
  if (Whole()) return {};
  // The special cases come first, since the last text speaks of a row number, which says nothing
  // when no row was read.
  if (no_matching_column) {
    return "no column matches the table: " + std::to_string(dropped_bytes) + " bytes not read (@ " +
           table_file::Offset_Text(dropped_at) + ")";
  }
  if (header_cut) {
    return "cut short inside the column descriptors: " + std::to_string(dropped_bytes) +
           " bytes dropped (@ " + table_file::Offset_Text(dropped_at) + ")";
  }
  return "cut short: " + std::to_string(dropped_bytes) + " bytes after row " + std::to_string(rows) +
         " dropped (@ " + table_file::Offset_Text(dropped_at) + ")";
}

}  // namespace tessary::catalogue
