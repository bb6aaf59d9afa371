// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue tables written out as spreadsheet files (before an add-on
// starts, and "tessary-cli export-tables"): Heading_T, CD_T, Borrower_T,
// Loans_T, Location_T, Specimen_T and AG_T, in this order, each as
// "<table name>.xls" in a folder, with a header row of the visible column
// names and one row per table row.

#include <string>
#include <vector>

namespace tessary::catalogue {
class TDM;
class MemTable;
}  // namespace tessary::catalogue
namespace tessary::settings {
class Message_Catalogue;
}
namespace tessary::report {
class Byte_Sink;
}

namespace tessary::report {

// The tables in export order.
std::vector<catalogue::MemTable*> Exported_Tables(catalogue::TDM& dm);

// Writes one table's spreadsheet (a worksheet named after the table): int32
// and int64 columns as numbers (CDDB_ID as 8 upper-case hex digits of its
// low 32 bits), memos with each line break as a blank, Barcode only when it
// is digits, Code only when CodeFlag is set, dates and other columns as
// their text; null cells are left out. Texts are text cells, never formulas,
// so a text beginning with "=" needs no guard here (unlike CSV). Throws
// tessary::Error when the table has more rows than the format can address.
void Write_Table_Xls(const catalogue::MemTable& table, const settings::Message_Catalogue& texts,
                     Byte_Sink& out);

// Writes every table into `folder` (atomically, one file after the other)
// and stops at the first that fails: err_Cant_Write_On_Disk and why are
// shown through the catalogue's prompter and false is returned. `written`
// receives the paths written.
bool Export_Tables(catalogue::TDM& dm, const settings::Message_Catalogue& texts,
                   const std::string& folder, std::vector<std::string>* written = nullptr);

}  // namespace tessary::report
