// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/file_rows.h"

#include "core/base/error.h"
#include "core/catalogue/table_file_format.h"

namespace tessary::catalogue {
namespace {

namespace tf = table_file;

}  // namespace

Files_Table_Scanner::Files_Table_Scanner(std::string_view bytes, std::string_view source)
    : bytes_(bytes) {
  struct Wanted {
    std::string_view name;
    std::int16_t code;
    int field;  // -1: the name column
  };
  static constexpr Wanted kWanted[] = {
      {"ID", tf::kCode_Int32, kId},
      {"Folder_ID", tf::kCode_Int32, kFolder_Id},
      {"Name", tf::kCode_Text, -1},
      {"Size", tf::kCode_Int64, kSize},
      {"File_Date", tf::kCode_Date_Time, kDate},
      {"Attr", tf::kCode_Int32, kAttr},
      {"UF", tf::kCode_Int64, kUf},
      {"Id_in_FS", tf::kCode_Int32, kId_In_Fs},
      {"CRC32", tf::kCode_Int32, kCrc32},
      {"Virt", tf::kCode_Int16, kVirt},
  };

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
    const Wanted* wanted = nullptr;
    for (const Wanted& w : kWanted) {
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
    if (steps_.empty() || steps_.back().prefixed) steps_.push_back(Step{});
    Step& run = steps_.back();
    if (wanted) {
      Field_Place& place = fields_[wanted->field];
      place.step = static_cast<int>(steps_.size() - 1);
      place.offset = run.fixed_bytes;
      place.size = static_cast<std::uint32_t>(d.data_size);
    }
    run.fixed_bytes += flag_bytes + static_cast<std::uint32_t>(d.data_size);
  }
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
  if (prefixed == 1 && name_step >= 0 && steps_.size() <= 3 && (at == 0 || at == 1)) {
    simple_layout_ = true;
    name_step_ = at;
    prefix_bytes_ = at == 1 ? steps_[0].fixed_bytes : 0;
    suffix_bytes_ = at + 1 < steps_.size() ? steps_[at + 1].fixed_bytes : 0;
  }
}

std::size_t Files_Table_Scanner::Count_Rows() const {
  return Scan([](std::string_view) { return true; }, [](const File_Row&) { return true; }).rows;
}

std::string Files_Table_Scanner::Describe_Damage(const Scan_Outcome& outcome) const {
  const std::size_t dropped = outcome.dropped_bytes + dropped_bytes_;
  if (dropped == 0) return {};
  const std::size_t at = outcome.dropped_bytes ? outcome.dropped_at : dropped_at_;
  return "cut short: " + std::to_string(dropped) + " bytes after row " +
         std::to_string(outcome.rows) + " dropped (@ " + tf::Offset_Text(at) + ")";
}

}  // namespace tessary::catalogue
