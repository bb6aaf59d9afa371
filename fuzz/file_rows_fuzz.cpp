// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the search's files-table scanner against the table
// engine's reader. Both read the same bytes as a files table; they must
// agree on whether the header is refused, on the number of rows read in
// full, and on every row the scanner's name test lets through (all ten
// columns). Any difference is a finding, and so is a crash in either.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/mem_table.h"
#include "core/catalogue/file_rows.h"

namespace {

using tessary::catalogue::MemTable;
using tessary::catalogue::File_Row;
using tessary::catalogue::Files_Table_Scanner;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Keeps about half of the names, by their bytes, so both the rows decoded
// and the rows only counted are exercised.
bool Keep_Name(std::string_view name) {
  return name.find('.') != std::string_view::npos || name.size() % 2 == 0;
}

bool Same_Row(const File_Row& a, const MemTable& t, std::size_t r) {
  return a.id == static_cast<std::int32_t>(t.Int(0, r)) &&
         a.folder_id == static_cast<std::int32_t>(t.Int(1, r)) && a.name == t.Text(2, r) &&
         a.size == t.Int(3, r) && a.date == t.Int(4, r) &&
         a.attr == static_cast<std::int32_t>(t.Int(5, r)) && a.uf == t.Int(6, r) &&
         a.id_in_fs == static_cast<std::int32_t>(t.Int(7, r)) &&
         a.crc32 == static_cast<std::int32_t>(t.Int(8, r)) &&
         a.virt == static_cast<std::int16_t>(t.Int(9, r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  MemTable table("Files_T", tessary::catalogue::Files_T_Columns());
  table.Open();
  bool table_refused = false;
  try {
    table.Load_From_Bytes(bytes);
  } catch (const tessary::Error&) {
    table_refused = true;
  }

  std::unique_ptr<Files_Table_Scanner> scanner;
  try {
    scanner = std::make_unique<Files_Table_Scanner>(bytes);
  } catch (const tessary::Error&) {
  }
  Check(table_refused == !scanner);
  if (!scanner) return 0;

  std::size_t next = 0;  // the table row the next kept name must match
  bool same = true;
  const tessary::catalogue::Scan_Outcome outcome =
      scanner->Scan([](std::string_view name) { return Keep_Name(name); },
                    [&](const File_Row& row) {
                      while (next < table.Row_Count() && !Keep_Name(table.Text(2, next))) ++next;
                      same = same && next < table.Row_Count() && Same_Row(row, table, next);
                      ++next;
                      return true;
                    });
  Check(outcome.rows == table.Row_Count());
  Check(same);
  while (next < table.Row_Count() && !Keep_Name(table.Text(2, next))) ++next;
  Check(next == table.Row_Count());  // no kept row of the table was missed
  Check(scanner->Count_Rows() == outcome.rows);
  (void)scanner->Describe_Damage(outcome);
  return 0;
}
