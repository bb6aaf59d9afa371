// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/table_export.h"

#include <cstdio>
#include <random>

#include "core/base/error.h"
#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/platform/file_system.h"
#include "core/report/report_writers.h"
#include "core/settings/messages.h"

namespace tessary::report {

// Turns catalogue tables into spreadsheet files, one workbook per table. Export_Tables walks the
// list built here, has Write_Table_Xls form each file in memory, then hands the bytes to the
// catalogue's file system. The list points at members of dm, so it owns nothing and must not
// outlive dm. Its order decides which files are already on disk when a failure ends the export.
std::vector<catalogue::MemTable*> Exported_Tables(catalogue::TDM& dm) {
  return {&dm.Heading_T,  &dm.CD_T,       &dm.Borrower_T, &dm.Loans_T,
          &dm.Location_T, &dm.Specimen_T, &dm.AG_T};
}

void Write_Table_Xls(const catalogue::MemTable& table, const settings::Message_Catalogue& texts,
                     Byte_Sink& out) {
  using catalogue::Field_Type;
  // Row r goes to sheet row r + 1, so 65535 rows end exactly at row 65535; one more would wrap the
  // 16-bit cast below to 0, the header row.
  if (table.Row_Count() > static_cast<std::size_t>(kXls_Max_Row)) {
    throw Error(Error::Kind::Invalid, table.Name() + " has " + std::to_string(table.Row_Count()) +
                                          " rows; a spreadsheet file holds at most " +
                                          std::to_string(kXls_Max_Row) + " below its header");
  }
  // Maps sheet columns to field numbers, closing the gaps of hidden fields: with field 1 of 0 to 2
  // hidden it is {0, 2}, and field 2 lands in sheet column 1.
  std::vector<int> columns;
  for (int c = 0; c < table.Field_Count(); ++c) {
    if (!catalogue::TDM::Is_Hidden_Column(table.Name(), table.Field_Definition(c).name))
      columns.push_back(c);
  }
  const int code_flag = table.FindField("CodeFlag");
  Xls_Workbook xls(table.Name());
  for (std::size_t k = 0; k < columns.size(); ++k)
    xls.Write_Label(table.Field_Definition(columns[k]).name, static_cast<std::uint16_t>(k), 0);
  for (std::size_t r = 0; r < table.Row_Count(); ++r) {
    const auto row = static_cast<std::uint16_t>(r + 1);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const int c = columns[k];
      const auto column = static_cast<std::uint16_t>(k);
      if (table.Is_Null(c, r)) continue;
      const auto& def = table.Field_Definition(c);
      // The name tests come before the type switch, so these columns ignore their declared type.
      if (def.name == "CDDB_ID") {
        char hex[16];
        // The mask keeps a negative value to 8 digits: -1 gives FFFFFFFF.
        std::snprintf(
            hex, sizeof hex, "%08X",
            static_cast<unsigned>(static_cast<std::uint64_t>(table.Int(c, r)) & 0xFFFFFFFFu));
        xls.Write_Label(hex, column, row);
      } else if (def.name == "Barcode") {
        xls.Write_Label(catalogue::Barcode_Text(table.Text(c, r)), column, row);
      } else if (def.name == "Code" && code_flag >= 0) {
        // A zero flag writes an empty text cell, whereas a null Code writes no cell.
        xls.Write_Label(table.Int(code_flag, r) == 0 ? std::string_view{} : table.Text(c, r),
                        column, row);
      } else {
        switch (def.type) {
          case Field_Type::Int16:
          case Field_Type::Int32:
          case Field_Type::Int64:
            xls.Write_Number(column, row, static_cast<double>(table.Int(c, r)));
            break;
          case Field_Type::Memo:
            xls.Write_Label(Replace_Line_Breaks(table.Text(c, r), " "), column, row);
            break;
          case Field_Type::String:
            xls.Write_Label(table.Text(c, r), column, row);
            break;
          case Field_Type::Float64: {
            char number[64];
            // Fifteen significant digits hide binary rounding: 0.1 + 0.2 reads 0.3.
            std::snprintf(number, sizeof number, "%.15g", table.Float(c, r));
            xls.Write_Label(number, column, row);
            break;
          }
          case Field_Type::Date:
            xls.Write_Label(
                settings::Format_Date(Stamp_Of_Ordinal(static_cast<Day_Ordinal>(table.Int(c, r))),
                                      texts.Dates().short_date),
                column, row);
            break;
          case Field_Type::Date_Time:
            xls.Write_Label(texts.DateTime_To_Str(table.Int(c, r)), column, row);
            break;
        }
      }
    }
  }
  // The sink gets its bytes in one call at the end, so an error thrown earlier leaves it
  // untouched.
  out.Write(xls.File_Bytes());
}

bool Export_Tables(catalogue::TDM& dm, const settings::Message_Catalogue& texts,
                   const std::string& folder, std::vector<std::string>* written) {
  auto& fs = dm.file_system();
  std::string base = folder;
  // An empty folder stays empty, which makes the paths relative.
  if (!base.empty() && base.back() != '/') base.push_back('/');
  for (catalogue::MemTable* table : Exported_Tables(dm)) {
    const std::string path = base + table->Name() + ".xls";
    try {
      String_Sink bytes;
      Write_Table_Xls(*table, texts, bytes);
      fs.Write_File_Atomic(path, bytes.Bytes());
    } catch (const Error& e) {
      // Files of earlier tables stay on disk and in the written list.
      Prompt p;
      p.key = "err_Cant_Write_On_Disk";
      p.caption = texts.Text("cap_Warning");
      p.text = texts.Text("err_Cant_Write_On_Disk") + "\n" + e.what();
      dm.prompter().Show_Warning(p);
      return false;
    }
    if (written != nullptr) written->push_back(path);
  }
  return true;
}

}  // namespace tessary::report
