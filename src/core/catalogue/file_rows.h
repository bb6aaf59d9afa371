// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A reader of a disk's files table ("files_" n ".dat") for the search, the
// duplicate finder and the check, beside the table engine's own reader: it
// walks the rows straight from the file's bytes, hands each row's name to a
// test first and decodes the other columns only for rows that pass. Rejected
// rows are never built, so a search over millions of files costs little more
// than reading the bytes.
//
// It reads the table file format exactly as MemTable does (columns matched by
// name without regard to case and by type code, nulls as 0, texts ending at
// their zero byte and cut to the column's size, a row cut short ending the
// table); tests hold the two readers to the same rows.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/coding.h"
#include "core/base/date_time.h"
#include "core/base/text.h"

namespace tessary::catalogue {

// One row of Files_T. The name views the file's bytes.
struct File_Row {
  std::int32_t id = 0;
  std::int32_t folder_id = 0;
  std::string_view name;
  std::int64_t size = 0;
  Stamp date = 0;
  std::int32_t attr = 0;
  std::int64_t uf = 0;
  std::int32_t id_in_fs = 0;
  std::int32_t crc32 = 0;
  std::int16_t virt = 0;
};

// One row of Folders_T. The name views the file's bytes.
struct Folder_Row {
  std::int32_t id = 0;
  std::int32_t parent_id = 0;
  std::string_view name;
  std::int32_t attr = 0;
  Stamp date = 0;
  std::int64_t size = 0;
  std::int32_t sub_folders = 0;
  std::int32_t sub_files = 0;
  std::int16_t virt = 0;
};

// How a walk over the rows ended.
struct Scan_Outcome {
  std::size_t rows = 0;           // rows read in full
  std::size_t dropped_bytes = 0;  // a row cut short: the bytes from its start to the end
  std::size_t dropped_at = 0;
  bool stopped = false;           // on_row asked to stop
};

// A column a reader wants: its name and type code in the file, and the
// field it fills (-1: the row's name, the one text column read).
struct Table_Column {
  std::string_view name;
  std::int16_t code;
  int field;
};

// The rows of a listing table's file, walked straight from its bytes: the
// column layout from the header, a step over each row, and the values of the
// wanted columns decoded on demand. Files_Table_Scanner and
// Folders_Table_Scanner read the two tables' rows through it.
class Table_Rows {
 public:
  // Bytes the header left unread (a header cut short, rows no column matches).
  std::size_t Header_Dropped_Bytes() const { return dropped_bytes_; }
  // "cut short: N bytes after row R dropped (@ 0x..)" for a table that was
  // not read whole; empty otherwise.
  std::string Describe_Damage(const Scan_Outcome& outcome) const;

 protected:
  static constexpr int kMax_Fields = 10;

  // Reads the header and the column descriptors. Throws Error (Corruption,
  // "<source> @ 0x..: the data is incorrect") for a column name longer than
  // 255, like the table reader; other damage gives a table with fewer or no
  // rows, which Header_Dropped_Bytes and the scan's outcome report.
  Table_Rows(std::string_view bytes, std::string_view source, const Table_Column* columns,
             std::size_t column_count);

  struct Step {
    std::uint32_t fixed_bytes = 0;  // a run of fixed-size columns; 0 for a prefixed column
    bool prefixed = false;
    bool is_name = false;
  };
  struct Field_Place {
    int step = -1;  // -1: the column is not in the file (null)
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };

  template <class T>
  T Decode(const unsigned char* const* starts, int f) const;
  // Reads the row at `p`: its column starts and its name (ended at its zero
  // byte and cut like Scan does); `p` moves past the row. False, with `p`
  // unchanged, when the row is cut short.
  bool Next_Row(const unsigned char*& p, const unsigned char* end,
                const unsigned char** starts, std::string_view& name) const;

  // Every row: `keep_name(name)`, and for the rows it keeps
  // `on_row(decode(starts, name))`, which returns false to stop.
  template <class Keep_Name, class Decode_Row, class On_Row>
  Scan_Outcome Scan_All(Keep_Name&& keep_name, Decode_Row&& decode, On_Row&& on_row) const;
  // The same over the given rows only (ascending), each reached from the
  // start of its block.
  template <class Keep_Name, class Decode_Row, class On_Row>
  Scan_Outcome Scan_Some(const std::vector<std::uint32_t>& rows,
                         const std::vector<std::uint64_t>& block_offsets, unsigned block_shift,
                         Keep_Name&& keep_name, Decode_Row&& decode, On_Row&& on_row) const;
  // `f(row, offset, starts, name)` for every whole row; false when the
  // table is cut short inside a row.
  template <class F>
  bool Walk(F&& f) const;

  std::string_view bytes_;
  std::size_t rows_begin_ = 0;
  bool has_rows_ = false;
  bool flags_ = true;
  std::vector<Step> steps_;
  Field_Place fields_[kMax_Fields];
  // Fixed columns, the name, fixed columns: no other text or memo column.
  bool simple_layout_ = false;
  std::size_t name_step_ = 0;
  std::size_t prefix_bytes_ = 0;
  std::size_t suffix_bytes_ = 0;
  std::size_t dropped_bytes_ = 0;
  std::size_t dropped_at_ = 0;
};

// A reader of a disk's files table ("files_" n ".dat") for the search.
class Files_Table_Scanner : public Table_Rows {
 public:
  explicit Files_Table_Scanner(std::string_view bytes, std::string_view source = "files table");

  // For every row: `keep_name(name)`; when it is true, the row is decoded and
  // `on_row(const File_Row&)` runs, which returns false to stop the scan.
  template <class Keep_Name, class On_Row>
  Scan_Outcome Scan(Keep_Name&& keep_name, On_Row&& on_row) const {
    return Scan_All(keep_name, Row_Decoder{this}, on_row);
  }

  // For building a name index: `f(row, offset, name)` for every whole row in
  // table order, `offset` being where the row starts in the bytes. Returns
  // false when the table is cut short inside a row.
  template <class F>
  bool Walk_Names(F&& f) const {
    return Walk([&](std::uint32_t row, std::size_t offset, const unsigned char* const*,
                    std::string_view name) { f(row, offset, name); });
  }

  // Like Scan, over the given rows only (ascending row numbers): each row is
  // reached from the start of its block, `block_offsets[row >> block_shift]`,
  // stepping over the rows before it. An offset that does not lead to a
  // whole row ends the walk as a row cut short would.
  template <class Keep_Name, class On_Row>
  Scan_Outcome Scan_Rows(const std::vector<std::uint32_t>& rows,
                         const std::vector<std::uint64_t>& block_offsets, unsigned block_shift,
                         Keep_Name&& keep_name, On_Row&& on_row) const {
    return Scan_Some(rows, block_offsets, block_shift, keep_name, Row_Decoder{this}, on_row);
  }

  // For the catalogue's check: `f(id, folder_id, folder_is_null, id_in_fs)`
  // for every whole row in table order, nothing else decoded.
  template <class F>
  Scan_Outcome Scan_Ids(F&& f) const;

  // Number of rows (a full walk); for tests and benchmarks.
  std::size_t Count_Rows() const;

 private:
  enum Field : int {
    kId,
    kFolder_Id,
    kSize,
    kDate,
    kAttr,
    kUf,
    kId_In_Fs,
    kCrc32,
    kVirt,
    kField_Count
  };
  File_Row Decode_Row(const unsigned char* const* starts, std::string_view name) const;
  struct Row_Decoder {
    const Files_Table_Scanner* scanner;
    File_Row operator()(const unsigned char* const* starts, std::string_view name) const {
      return scanner->Decode_Row(starts, name);
    }
  };
};

// The same for a disk's folders table ("folders_" n ".dat"): rows as the
// listing reads them, for the search with the name index, which reads only
// the folders it needs.
class Folders_Table_Scanner : public Table_Rows {
 public:
  explicit Folders_Table_Scanner(std::string_view bytes,
                                 std::string_view source = "folders table");

  // Every whole row in table order: `f(row, offset, const Folder_Row&)`,
  // `offset` being where it starts in the bytes. False when the table is
  // cut short inside a row.
  template <class F>
  bool Walk_Rows(F&& f) const {
    return Walk([&](std::uint32_t row, std::size_t offset, const unsigned char* const* starts,
                    std::string_view name) { f(row, offset, Decode_Row(starts, name)); });
  }

  // As Files_Table_Scanner::Scan_Rows.
  template <class Keep_Name, class On_Row>
  Scan_Outcome Scan_Rows(const std::vector<std::uint32_t>& rows,
                         const std::vector<std::uint64_t>& block_offsets, unsigned block_shift,
                         Keep_Name&& keep_name, On_Row&& on_row) const {
    return Scan_Some(rows, block_offsets, block_shift, keep_name, Row_Decoder{this}, on_row);
  }

 private:
  enum Field : int {
    kId,
    kParent_Id,
    kAttr,
    kDate,
    kSize,
    kSub_Folders,
    kSub_Files,
    kVirt,
    kField_Count
  };
  Folder_Row Decode_Row(const unsigned char* const* starts, std::string_view name) const;
  struct Row_Decoder {
    const Folders_Table_Scanner* scanner;
    Folder_Row operator()(const unsigned char* const* starts, std::string_view name) const {
      return scanner->Decode_Row(starts, name);
    }
  };
};

inline constexpr std::size_t kMax_Name_Bytes = 255;

// Index of the first zero byte, or the size when there is none.
inline std::size_t Zero_Index(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  const std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t z = (w - kOnes) & ~w & kHighs;
    if (z != 0) return i + (static_cast<std::size_t>(__builtin_ctzll(z)) >> 3);
  }
  for (; i < n; ++i) {
    if (p[i] == 0) return i;
  }
  return n;
}

template <class T>
T Table_Rows::Decode(const unsigned char* const* starts, int f) const {
  const Field_Place& place = fields_[f];
  if (place.step < 0) return T{};
  const unsigned char* p = starts[place.step] + place.offset;
  if (flags_) {
    if (*p == 0) return T{};  // null
    ++p;
  }
  // A stored size other than the type's own is padded or cut.
  unsigned char buf[8] = {};
  std::memcpy(buf, p, place.size < 8 ? place.size : 8);
  return Load_Fixed<T>(buf);
}

template <class Keep_Name, class Decode_Row, class On_Row>
Scan_Outcome Table_Rows::Scan_All(Keep_Name&& keep_name, Decode_Row&& decode,
                                  On_Row&& on_row) const {
  Scan_Outcome outcome;
  if (!has_rows_) return outcome;
  const unsigned char* const begin = reinterpret_cast<const unsigned char*>(bytes_.data());
  // A row cut short ends the table; what is left of it is reported.
  auto cut = [&](const unsigned char* row_start) {
    outcome.dropped_at = static_cast<std::size_t>(row_start - begin);
    outcome.dropped_bytes = bytes_.size() - outcome.dropped_at;
    return outcome;
  };
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes_.data()) + rows_begin_;
  const unsigned char* const end =
      reinterpret_cast<const unsigned char*>(bytes_.data()) + bytes_.size();
  const std::size_t step_count = steps_.size();
  std::vector<const unsigned char*> starts(step_count);
  const Step* const steps = steps_.data();
  while (p != end) {
    const unsigned char* const row_start = p;
    std::string_view name;
    if (simple_layout_) {
      // The usual layout: fixed columns, the name, fixed columns. The name's
      // place follows from its length alone.
      const std::size_t left = static_cast<std::size_t>(end - p);
      if (left < prefix_bytes_ + 4) return cut(row_start);
      const std::int32_t n = Load_Fixed<std::int32_t>(p + prefix_bytes_);
      if (n < 0 || left - prefix_bytes_ - 4 < static_cast<std::size_t>(n) + suffix_bytes_) {
        return cut(row_start);
      }
      const std::size_t length = static_cast<std::size_t>(n);
      name = std::string_view(reinterpret_cast<const char*>(p + prefix_bytes_ + 4), length);
      std::size_t k = 0;
      if (name_step_ == 1) starts[k++] = p;
      starts[k++] = p + prefix_bytes_;
      if (k < step_count) starts[k] = p + prefix_bytes_ + 4 + length;
      p += prefix_bytes_ + 4 + length + suffix_bytes_;
    } else {
      for (std::size_t k = 0; k < step_count; ++k) {
        starts[k] = p;
        const Step& s = steps[k];
        const std::size_t left = static_cast<std::size_t>(end - p);
        if (!s.prefixed) {
          if (left < s.fixed_bytes) return cut(row_start);
          p += s.fixed_bytes;
          continue;
        }
        if (left < 4) return cut(row_start);
        const std::int32_t n = Load_Fixed<std::int32_t>(p);
        if (n < 0 || left - 4 < static_cast<std::size_t>(n)) return cut(row_start);
        if (s.is_name) {
          name =
              std::string_view(reinterpret_cast<const char*>(p + 4), static_cast<std::size_t>(n));
        }
        p += 4 + static_cast<std::size_t>(n);
      }
    }
    // The stored text ends at its zero byte (found without a library call
    // for these short texts) and is cut to the column's size.
    name = name.substr(0, Zero_Index(name));
    if (name.size() > kMax_Name_Bytes) name = Cut_Utf8(name, kMax_Name_Bytes);
    ++outcome.rows;
    if (!keep_name(name)) continue;
    if (!on_row(decode(starts.data(), name))) {
      outcome.stopped = true;
      return outcome;
    }
  }
  return outcome;
}

inline bool Table_Rows::Next_Row(const unsigned char*& p, const unsigned char* end,
                                 const unsigned char** starts, std::string_view& name) const {
  const unsigned char* q = p;
  const std::size_t step_count = steps_.size();
  for (std::size_t k = 0; k < step_count; ++k) {
    starts[k] = q;
    const Step& s = steps_[k];
    const std::size_t left = static_cast<std::size_t>(end - q);
    if (!s.prefixed) {
      if (left < s.fixed_bytes) return false;
      q += s.fixed_bytes;
      continue;
    }
    if (left < 4) return false;
    const std::int32_t n = Load_Fixed<std::int32_t>(q);
    if (n < 0 || left - 4 < static_cast<std::size_t>(n)) return false;
    if (s.is_name) {
      name = std::string_view(reinterpret_cast<const char*>(q + 4), static_cast<std::size_t>(n));
    }
    q += 4 + static_cast<std::size_t>(n);
  }
  name = name.substr(0, Zero_Index(name));
  if (name.size() > kMax_Name_Bytes) name = Cut_Utf8(name, kMax_Name_Bytes);
  p = q;
  return true;
}

inline File_Row Files_Table_Scanner::Decode_Row(const unsigned char* const* st,
                                                std::string_view name) const {
  File_Row row;
  row.name = name;
  row.id = Decode<std::int32_t>(st, kId);
  row.folder_id = Decode<std::int32_t>(st, kFolder_Id);
  row.size = Decode<std::int64_t>(st, kSize);
  row.date = static_cast<Stamp>(std::llround(Decode<double>(st, kDate)));
  row.attr = Decode<std::int32_t>(st, kAttr);
  row.uf = Decode<std::int64_t>(st, kUf);
  row.id_in_fs = Decode<std::int32_t>(st, kId_In_Fs);
  row.crc32 = Decode<std::int32_t>(st, kCrc32);
  row.virt = Decode<std::int16_t>(st, kVirt);
  return row;
}

inline Folder_Row Folders_Table_Scanner::Decode_Row(const unsigned char* const* st,
                                                    std::string_view name) const {
  Folder_Row row;
  row.name = name;
  row.id = Decode<std::int32_t>(st, kId);
  row.parent_id = Decode<std::int32_t>(st, kParent_Id);
  row.attr = Decode<std::int32_t>(st, kAttr);
  row.date = static_cast<Stamp>(std::llround(Decode<double>(st, kDate)));
  row.size = Decode<std::int64_t>(st, kSize);
  row.sub_folders = Decode<std::int32_t>(st, kSub_Folders);
  row.sub_files = Decode<std::int32_t>(st, kSub_Files);
  row.virt = Decode<std::int16_t>(st, kVirt);
  return row;
}

template <class F>
bool Table_Rows::Walk(F&& f) const {
  if (!has_rows_) return dropped_bytes_ == 0;
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes_.data());
  const unsigned char* p = begin + rows_begin_;
  const unsigned char* const end = begin + bytes_.size();
  std::vector<const unsigned char*> starts(steps_.size());
  std::uint32_t row = 0;
  while (p != end) {
    const std::size_t offset = static_cast<std::size_t>(p - begin);
    std::string_view name;
    if (!Next_Row(p, end, starts.data(), name)) return false;
    f(row, offset, static_cast<const unsigned char* const*>(starts.data()), name);
    ++row;
  }
  return dropped_bytes_ == 0;
}

template <class F>
Scan_Outcome Files_Table_Scanner::Scan_Ids(F&& f) const {
  Scan_Outcome outcome;
  if (!has_rows_) return outcome;
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes_.data());
  const unsigned char* p = begin + rows_begin_;
  const unsigned char* const end = begin + bytes_.size();
  const std::size_t step_count = steps_.size();
  std::vector<const unsigned char*> starts(step_count);
  const Field_Place& folder = fields_[kFolder_Id];
  while (p != end) {
    const unsigned char* const row_start = p;
    bool whole = true;
    if (simple_layout_) {
      // Fixed columns, the name, fixed columns: the row's end follows from
      // the name's length; the name itself is not looked at.
      const std::size_t left = static_cast<std::size_t>(end - p);
      if (left < prefix_bytes_ + 4) {
        whole = false;
      } else {
        const std::int32_t n = Load_Fixed<std::int32_t>(p + prefix_bytes_);
        if (n < 0 || left - prefix_bytes_ - 4 < static_cast<std::size_t>(n) + suffix_bytes_) {
          whole = false;
        } else {
          std::size_t k = 0;
          if (name_step_ == 1) starts[k++] = p;
          starts[k++] = p + prefix_bytes_;
          if (k < step_count) starts[k] = p + prefix_bytes_ + 4 + static_cast<std::size_t>(n);
          p += prefix_bytes_ + 4 + static_cast<std::size_t>(n) + suffix_bytes_;
        }
      }
    } else {
      std::string_view name;
      whole = Next_Row(p, end, starts.data(), name);
    }
    if (!whole) {
      outcome.dropped_at = static_cast<std::size_t>(row_start - begin);
      outcome.dropped_bytes = bytes_.size() - outcome.dropped_at;
      return outcome;
    }
    const bool folder_null =
        folder.step < 0 || (flags_ && *(starts[folder.step] + folder.offset) == 0);
    f(Decode<std::int32_t>(starts.data(), kId), Decode<std::int32_t>(starts.data(), kFolder_Id),
      folder_null, Decode<std::int32_t>(starts.data(), kId_In_Fs));
    ++outcome.rows;
  }
  return outcome;
}

template <class Keep_Name, class Decode_Row, class On_Row>
Scan_Outcome Table_Rows::Scan_Some(const std::vector<std::uint32_t>& rows,
                                   const std::vector<std::uint64_t>& block_offsets,
                                   unsigned block_shift, Keep_Name&& keep_name,
                                   Decode_Row&& decode, On_Row&& on_row) const {
  Scan_Outcome outcome;
  if (!has_rows_ || rows.empty()) return outcome;
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes_.data());
  const unsigned char* const end = begin + bytes_.size();
  std::vector<const unsigned char*> starts(steps_.size());
  auto cut = [&](const unsigned char* row_start) {
    outcome.dropped_at = static_cast<std::size_t>(row_start - begin);
    outcome.dropped_bytes = bytes_.size() - outcome.dropped_at;
    return outcome;
  };
  const unsigned char* p = nullptr;
  std::uint64_t at_row = 0;  // the row `p` points to
  for (const std::uint32_t row : rows) {
    const std::size_t block = row >> block_shift;
    if (p == nullptr || row < at_row || (block << block_shift) > at_row) {
      if (block >= block_offsets.size()) return cut(end);
      const std::uint64_t offset = block_offsets[block];
      if (offset < rows_begin_ || offset > bytes_.size()) return cut(end);
      p = begin + offset;
      at_row = static_cast<std::uint64_t>(block) << block_shift;
    }
    std::string_view name;
    for (; at_row < row; ++at_row) {
      if (p == end || !Next_Row(p, end, starts.data(), name)) return cut(p);
    }
    const unsigned char* const row_start = p;
    if (p == end || !Next_Row(p, end, starts.data(), name)) return cut(row_start);
    ++at_row;
    ++outcome.rows;
    if (!keep_name(name)) continue;
    if (!on_row(decode(starts.data(), name))) {
      outcome.stopped = true;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace tessary::catalogue
