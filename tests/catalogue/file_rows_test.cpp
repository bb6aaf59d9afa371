// SPDX-License-Identifier: GPL-3.0-or-later
// The search's reader of files tables against the table engine's reader.

#include "core/catalogue/file_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/catalogue/mem_table.h"

namespace tessary::catalogue {
namespace {

using catalogue::Field_Def;
using catalogue::Field_Type;
using catalogue::MemTable;

// Checks that Files_Table_Scanner and MemTable get the same rows from the same bytes, with
// MemTable as the reference. Sample_File fills a table of a given layout and turns it into bytes;
// Expect_Same_Rows passes these to both readers and compares the results field by field. The
// column order here matters, because Rows_By_Table reads the columns by number. Further tests
// cover the scanner's name filter, its early stop and its refusal of a bad descriptor.
std::vector<Field_Def> Files_Fields() {
  return {{"ID", Field_Type::Int32, 0},
          {"Folder_ID", Field_Type::Int32, 0},
          {"Name", Field_Type::String, 255},
          {"Size", Field_Type::Int64, 0},
          {"File_Date", Field_Type::Date_Time, 0},
          {"Attr", Field_Type::Int32, 0},
          {"UF", Field_Type::Int64, 0},
          {"Id_in_FS", Field_Type::Int32, 0},
          {"CRC32", Field_Type::Int32, 0},
          {"Virt", Field_Type::Int16, 0}};
}

// Rows with nulls, non-ASCII and over-long names, negative values.
std::string Sample_File(std::vector<Field_Def> fields) {
  MemTable t("Files_T", std::move(fields));
  t.Open();
  for (int i = 0; i < 40; ++i) {
    t.Append();
    for (int c = 0; c < t.Field_Count(); ++c) {
      auto f = t.Fields(c);
      // The nulls run diagonally, so every column gets some, in different rows. In row 3, for
      // instance, column 4 stays null.
      if ((i + c) % 7 == 0) continue;  // null
      switch (f.Type()) {
        case Field_Type::String:
        case Field_Type::Memo: {
          std::string name = "file_" + std::to_string(i) + (i % 3 ? ".mp3" : ".Жпг");
          // Picks rows 5, 16, 27 and 38. In the standard layout row 5 has no name at all, because
          // (5 + 2) % 7 is 0, so three long names remain.
          if (i % 11 == 5)
            name = std::string(120, 'x') + std::string(100, 'y') + "Ё";  // cut inside a character
          f.SetString(name);
          break;
        }
        case Field_Type::Date_Time:
          f.SetDateTime(Stamp_Of_Ordinal(738000 + i) + i * 1000 + 1);
          break;
        case Field_Type::Float64:
          f.SetFloat(i * 1.5);
          break;
        default:
          // Odd rows are negative. The largest value, 39 * 1000003 = 39000117, fits 32 bits but
          // not 16, so a 16-bit column need not hold the number set here. That does no harm, as
          // both readers are judged by the stored bytes.
          f.SetInteger((i % 2 ? -1 : 1) * (std::int64_t{i} * 1000003));
      }
    }
    t.Post();
  }
  return t.Save_To_Bytes();
}

// Loads the bytes into the standard layout whatever layout they were written with, so columns are
// matched by the loader and absent ones stay null. The caller owns the names and must keep them as
// long as it uses the rows.
std::vector<File_Row> Rows_By_Table(std::string_view bytes, std::vector<std::string>& names) {
  MemTable t("Files_T", Files_Fields());
  t.Open();
  t.Load_From_Bytes(bytes);
  std::vector<File_Row> rows;
  names.clear();
  // All names are collected before any row takes one, because a growing vector moves its strings
  // and would invalidate references to them.
  for (std::size_t r = 0; r < t.Row_Count(); ++r) names.emplace_back(t.Text(2, r));
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    File_Row x;
    x.id = static_cast<std::int32_t>(t.Int(0, r));
    x.folder_id = static_cast<std::int32_t>(t.Int(1, r));
    x.name = names[r];
    x.size = t.Int(3, r);
    x.date = t.Int(4, r);
    x.attr = static_cast<std::int32_t>(t.Int(5, r));
    x.uf = t.Int(6, r);
    x.id_in_fs = static_cast<std::int32_t>(t.Int(7, r));
    x.crc32 = static_cast<std::int32_t>(t.Int(8, r));
    x.virt = static_cast<std::int16_t>(t.Int(9, r));
    rows.push_back(x);
  }
  return rows;
}

// Accepts every name and always asks for the next row, so the result is the whole table as the
// scanner sees it.
std::vector<File_Row> Rows_By_Scanner(std::string_view bytes) {
  std::vector<File_Row> rows;
  Files_Table_Scanner(bytes).Scan([](std::string_view) { return true; },
                                  [&rows](const File_Row& r) {
                                    rows.push_back(r);
                                    return true;
                                  });
  return rows;
}

void Expect_Same_Rows(std::string_view bytes, const std::string& what) {
  std::vector<std::string> names;
  const auto want = Rows_By_Table(bytes, names);
  const auto got = Rows_By_Scanner(bytes);
  // Stops before the loop, which would otherwise index past the shorter list. It leaves only this
  // helper; the calling test goes on with its next input.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const File_Row& a = got[i];
    const File_Row& b = want[i];
    EXPECT_TRUE(a.id == b.id && a.folder_id == b.folder_id && a.name == b.name &&
                a.size == b.size && a.date == b.date && a.attr == b.attr && a.uf == b.uf &&
                a.id_in_fs == b.id_in_fs && a.crc32 == b.crc32 && a.virt == b.virt)
        << what << " row " << i << " name '" << a.name << "' vs '" << b.name << "'";
  }
}

TEST(Files_Table_Scanner, Reads_The_Rows_The_Table_Reader_Reads) {
  const std::string full = Sample_File(Files_Fields());
  Expect_Same_Rows(full, "files table");

  // Other layouts: columns reordered, an extra memo, a column missing, a
  // column stored with another type (stays null), names in other case.
  std::vector<Field_Def> other = {
      {"extra", Field_Type::Memo, 0},          {"name", Field_Type::String, 255},
      {"Size", Field_Type::Int32, 0},          {"id", Field_Type::Int32, 0},
      {"FILE_DATE", Field_Type::Date_Time, 0}, {"Folder_ID", Field_Type::Int16, 0},
      {"Virt", Field_Type::Int16, 0},          {"UF", Field_Type::Float64, 0}};
  Expect_Same_Rows(Sample_File(other), "other layout");

  // Files cut anywhere: a row cut short ends the table.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{20}, full.size() / 3,
                          full.size() / 2 + 7, full.size() - 1}) {
    Expect_Same_Rows(std::string_view(full).substr(0, cut), "cut at " + std::to_string(cut));
  }
}

TEST(Files_Table_Scanner, Decodes_Only_Rows_Whose_Name_Passes) {
  const std::string bytes = Sample_File(Files_Fields());
  // One scanner serves two scans and a count, so each of them has to start from the first row
  // again.
  const Files_Table_Scanner scan(bytes);
  int tested = 0, decoded = 0;
  scan.Scan(
      [&tested](std::string_view name) {
        ++tested;
        return name.ends_with(".mp3");
      },
      [&decoded](const File_Row& r) {
        ++decoded;
        EXPECT_TRUE(r.name.ends_with(".mp3"));
        return true;
      });
  // The name test runs once for every row, rows with a null name included, while only rows that
  // pass are decoded.
  EXPECT_EQ(tested, 40);
  EXPECT_GT(decoded, 0);
  EXPECT_LT(decoded, 40);
  EXPECT_EQ(scan.Count_Rows(), 40u);
  // on_row returning false stops the scan.
  int seen = 0;
  // The first two rows return true and the third false, so the callback runs exactly three times.
  scan.Scan([](std::string_view) { return true; }, [&seen](const File_Row&) { return ++seen < 3; });
  EXPECT_EQ(seen, 3);
}

TEST(Files_Table_Scanner, Rejects_A_Column_Name_Longer_Than_255) {
  std::string bytes = Sample_File(Files_Fields());
  // Descriptor 1 starts at 15: size (4), type (2), name length (2).
  bytes[21] = static_cast<char>(0x00);
  bytes[22] = static_cast<char>(0x01);  // 256
  // Constructing the scanner is enough to throw, so the descriptors are checked before any scan.
  EXPECT_THROW(Files_Table_Scanner{bytes}, tessary::Error);
}

}  // namespace
}  // namespace tessary::catalogue
