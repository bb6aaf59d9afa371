/*
 * Turns the header of a files table into a plan for walking its rows without decoding every
 * column. The constructor reads the column definitions once and builds steps_, in which
 * neighbouring fixed-size columns share one step and each prefixed column has its own. It also
 * records in fields_ where the wanted fixed columns lie. The scan depends on this plan, and
 * has_rows_ is set only once the header has yielded a wanted column and bytes remain after it.
 */
#include "core/search/file_rows.h"

#include "core/base/error.h"
#include "core/catalogue/table_file_format.h"

namespace tessary::search {
namespace {

namespace tf = catalogue::table_file;

// Columns with these codes end a fixed run, and the size declared for them in the header is not
// used.
bool Is_Prefixed_Code(int code) {
  return code == tf::kCode_Text || (code >= 13 && code <= 20);
}

}  // namespace

Files_Table_Scanner::Files_Table_Scanner(std::string_view bytes) : bytes_(bytes) {
  struct Wanted {
    std::string_view name;
    std::int16_t code;
    int field;  // -1: the name column
  };
  // Name and code must both match: a "Size" column declared as kCode_Int32 is stepped over, not
  // read as a size.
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

  Byte_Reader in(bytes);
  if (bytes.size() >= tf::kMagic_Size &&
      std::memcmp(bytes.data(), tf::kMagic, tf::kMagic_Size) == 0) {
    in.Skip(tf::kMagic_Size);
    double version = 0;
    if (!in.Get_F64(version)) return;
  } else {
    flags_ = false;  // version 0: no header, no flag bytes
  }
  std::int32_t count = 0;
  if (!in.Get_I32(count)) return;
  const std::uint32_t flag_bytes = flags_ ? 1 : 0;
  bool any_matched = false;
  int name_step = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t data_size;
    std::int16_t code, name_length;
    if (!in.Get_I32(data_size) || !in.Get_I16(code) || !in.Get_I16(name_length)) break;
    if (name_length > tf::kMax_Name_Length)
      throw Error(Error::Kind::Corruption, "The data is incorrect");
    std::string_view raw_name;
    if (name_length < 0 || !in.Get_Bytes(static_cast<std::size_t>(name_length), raw_name)) break;
    // The stored name counts only up to its first NUL, so "ID" padded with NULs still matches.
    const std::size_t nul = raw_name.find('\0');
    const std::string_view name =
        nul == std::string_view::npos ? raw_name : raw_name.substr(0, nul);

    const Wanted* wanted = nullptr;
    for (const Wanted& w : kWanted) {
      if (Ascii_Equals_Ignore_Case(w.name, name) && w.code == code) wanted = &w;
    }
    if (wanted) any_matched = true;

    if (Is_Prefixed_Code(code)) {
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
    if (data_size < 0) return;  // a fixed column of negative size cannot be read: no rows
    if (steps_.empty() || steps_.back().prefixed) steps_.push_back(Step{});
    Step& run = steps_.back();
    if (wanted) {
      Field_Place& place = fields_[wanted->field];
      place.step = static_cast<int>(steps_.size() - 1);
      // The offset is taken before the flag byte is added, so with flags it points at that byte.
      // Two leading 4-byte columns get offsets 0 and 5, and the run is then 10 bytes long.
      place.offset = run.fixed_bytes;
      place.size = static_cast<std::uint32_t>(data_size);
    }
    run.fixed_bytes += flag_bytes + static_cast<std::uint32_t>(data_size);
  }
  if (in.At_End() || !any_matched) return;
  rows_begin_ = in.Offset();
  has_rows_ = true;

  // The simple layout needs the name to be the sole prefixed column, with at most one fixed run on
  // either side. Runs of 10 and 30 bytes around it give prefix_bytes_ 10 and suffix_bytes_ 30; a
  // missing run gives 0.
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

// Walks the whole table on each call, accepting every name, so the cost grows with the table.
std::size_t Files_Table_Scanner::Count_Rows() const {
  std::size_t n = 0;
  Scan([](std::string_view) { return true; },
       [&n](const File_Row&) {
         ++n;
         return true;
       });
  return n;
}

}  // namespace tessary::search
