// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the table file reader on arbitrary bytes, into a files
// table (the widest listing table) and into a table with every column type.
// A load may throw tessary::Error for a bad column name; it must never read
// out of bounds, and whatever it loads must save and load back the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/catalogue/mem_table.h"

using tessary::catalogue::Field_Def;
using tessary::catalogue::Field_Type;
using tessary::catalogue::MemTable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemTable files("Files_T", {{"ID", Field_Type::Int32},
                             {"Folder_ID", Field_Type::Int32},
                             {"Name", Field_Type::String, 255},
                             {"Size", Field_Type::Int64},
                             {"File_Date", Field_Type::Date_Time},
                             {"Attr", Field_Type::Int32},
                             {"UF", Field_Type::Int64},
                             {"Id_in_FS", Field_Type::Int32},
                             {"CRC32", Field_Type::Int32},
                             {"Virt", Field_Type::Int16}});
  MemTable all("T", {{"I16", Field_Type::Int16},
                     {"I32", Field_Type::Int32},
                     {"I64", Field_Type::Int64},
                     {"F", Field_Type::Float64},
                     {"S", Field_Type::String, 7},
                     {"M", Field_Type::Memo},
                     {"D", Field_Type::Date},
                     {"DT", Field_Type::Date_Time}});
  for (MemTable* t : {&files, &all}) {
    try {
      t->Load_From_Bytes(bytes);
    } catch (const tessary::Error&) {
      continue;
    }
    const std::string saved = t->Save_To_Bytes();
    t->Load_From_Bytes(saved);
    if (t->Save_To_Bytes() != saved) __builtin_trap();
  }
  return 0;
}
