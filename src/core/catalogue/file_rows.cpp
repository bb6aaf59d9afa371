// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/file_rows.h"

#include <iterator>

#include "core/base/error.h"
#include "core/catalogue/table_file_format.h"

namespace tessary::catalogue {
namespace {

namespace tf = table_file;

}  // namespace

// Turns a table file's header into a plan for stepping over its rows. Neighbouring fixed-size
// columns merge into one step, each length-prefixed column gets its own, and a wanted fixed column
// is remembered as a step and an offset within it. The two scanners below only supply their column
// lists; their walks and decoders then work from this plan, not from the descriptors. Each early
// return leaves has_rows_ false, so a walk yields no rows. The bytes are only viewed and must
// outlive the scanner and the names it hands out.
Table_Rows::Table_Rows(std::string_view bytes, std::string_view source,
                       const Table_Column* columns, std::size_t column_count)
    : bytes_(bytes) {
  const tf::Header header = tf::Decode_Header(bytes, source);
  flags_ = header.flags;
  if (header.cut) {
    dropped_at_ = header.cut_at;
    dropped_bytes_ = bytes.size() - header.cut_at;
  }
  const std::uint32_t flag_bytes = flags_ ? 1 : 0;
  bool any_matched = false;
  int name_step = -1;
  for (const tf::Column_Descriptor& d : header.columns) {
    const Table_Column* wanted = nullptr;
    for (std::size_t i = 0; i < column_count; ++i) {
      const Table_Column& w = columns[i];
      // A column of the right name but another type code does not match: its bytes are still
      // stepped over, and its field decodes as null.
      if (Ascii_Equals_Ignore_Case(w.name, d.name) && w.code == d.code) wanted = &w;
    }
    if (wanted) any_matched = true;

    if (tf::Is_Length_Prefixed(d.code)) {
      Step s;
      s.prefixed = true;
      if (wanted && wanted->field < 0) {
        // A later column of the same name wins, as in the table reader.
        if (name_step >= 0) steps_[static_cast<std::size_t>(name_step)].is_name = false;
        s.is_name = true;
        name_step = static_cast<int>(steps_.size());
      }
      steps_.push_back(s);
      continue;
    }
    if (d.data_size < 0) {
      // A fixed column of negative size cannot be read: no rows.
      dropped_at_ = header.rows_offset;
      dropped_bytes_ = bytes.size() - header.rows_offset;
      return;
    }
    // A prefixed column's length varies by row, so offsets cannot be counted across it and the
    // next fixed column starts a new run.
    if (steps_.empty() || steps_.back().prefixed) steps_.push_back(Step{});
    Step& run = steps_.back();
    if (wanted && wanted->field >= 0 && wanted->field < kMax_Fields) {
      Field_Place& place = fields_[wanted->field];
      place.step = static_cast<int>(steps_.size() - 1);
      // The offset is that of the null flag when the file has flags. Two leading 4-byte columns
      // then get offsets 0 and 5, in a run of 10 bytes.
      place.offset = run.fixed_bytes;
      place.size = static_cast<std::uint32_t>(d.data_size);
    }
    run.fixed_bytes += flag_bytes + static_cast<std::uint32_t>(d.data_size);
  }
  // A header with nothing after it is an empty table, not damage.
  if (header.rows_offset >= bytes.size()) return;
  if (!any_matched) {
    dropped_at_ = header.rows_offset;
    dropped_bytes_ = bytes.size() - header.rows_offset;
    return;
  }
  rows_begin_ = header.rows_offset;
  has_rows_ = true;
  // Every step must take bytes, or a damaged descriptor list would give
  // rows without end.
  std::size_t min_row = 0;
  // A prefixed column takes at least its 4-byte length, even when its text is empty.
  for (const Step& s : steps_) min_row += s.prefixed ? 4 : s.fixed_bytes;
  if (min_row == 0) {
    has_rows_ = false;
    dropped_at_ = rows_begin_;
    dropped_bytes_ = bytes.size() - rows_begin_;
    return;
  }

  int prefixed = 0;
  for (const Step& s : steps_) prefixed += s.prefixed ? 1 : 0;
  const auto at = static_cast<std::size_t>(name_step);
  // With the name as the only prefixed column, its length alone gives the row's end, which the
  // scans use as a shortcut.
  if (prefixed == 1 && name_step >= 0 && steps_.size() <= 3 && (at == 0 || at == 1)) {
    simple_layout_ = true;
    name_step_ = at;
    prefix_bytes_ = at == 1 ? steps_[0].fixed_bytes : 0;
    suffix_bytes_ = at + 1 < steps_.size() ? steps_[at + 1].fixed_bytes : 0;
  }
}

namespace {

// Each column with its field: the place in the scanner's Field enum.
constexpr Table_Column kFile_Columns[] = {
    {"ID", tf::kCode_Int32, 0},         {"Folder_ID", tf::kCode_Int32, 1},
    {"Name", tf::kCode_Text, -1},       {"Size", tf::kCode_Int64, 2},
    {"File_Date", tf::kCode_Date_Time, 3}, {"Attr", tf::kCode_Int32, 4},
    {"UF", tf::kCode_Int64, 5},         {"Id_in_FS", tf::kCode_Int32, 6},
    {"CRC32", tf::kCode_Int32, 7},      {"Virt", tf::kCode_Int16, 8},
};
// The numbers must follow the order of Folders_Table_Scanner::Field, which leaves out the name;
// hence Attr is 2 although it stands fourth here.
constexpr Table_Column kFolder_Columns[] = {
    {"ID", tf::kCode_Int32, 0},          {"Parent_ID", tf::kCode_Int32, 1},
    {"Folder_Name", tf::kCode_Text, -1}, {"Attr", tf::kCode_Int32, 2},
    {"Folder_Date", tf::kCode_Date_Time, 3}, {"Size", tf::kCode_Int64, 4},
    {"Sub_Folders", tf::kCode_Int32, 5}, {"Sub_Files", tf::kCode_Int32, 6},
    {"Virt", tf::kCode_Int16, 7},
};

}  // namespace

Files_Table_Scanner::Files_Table_Scanner(std::string_view bytes, std::string_view source)
    : Table_Rows(bytes, source, kFile_Columns, std::size(kFile_Columns)) {
  static_assert(kField_Count <= kMax_Fields);
}

Folders_Table_Scanner::Folders_Table_Scanner(std::string_view bytes, std::string_view source)
    : Table_Rows(bytes, source, kFolder_Columns, std::size(kFolder_Columns)) {
  static_assert(kField_Count <= kMax_Fields);
}

std::size_t Files_Table_Scanner::Count_Rows() const {
  // Rows are counted once read whole, before the name test, so a row cut short is not included.
  return Scan([](std::string_view) { return true; }, [](const File_Row&) { return true; }).rows;
}

std::string Table_Rows::Describe_Damage(const Scan_Outcome& outcome) const {
  const std::size_t dropped = outcome.dropped_bytes + dropped_bytes_;
  if (dropped == 0) return {};
  // Bytes lost during the scan decide the place shown; the header's place serves only when the
  // scan lost none.
  const std::size_t at = outcome.dropped_bytes ? outcome.dropped_at : dropped_at_;
  return "cut short: " + std::to_string(dropped) + " bytes after row " +
         std::to_string(outcome.rows) + " dropped (@ " + tf::Offset_Text(at) + ")";
}

}  // namespace tessary::catalogue
