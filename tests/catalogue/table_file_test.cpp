// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/coding.h"
#include "core/base/date_time.h"
#include "core/base/error.h"
#include "core/catalogue/mem_table.h"
#include "test_support.h"

namespace tessary::catalogue {
namespace {

std::vector<Field_Def> Location_Columns() {
  return {{"ID", Field_Type::Int32},
          {"Name", Field_Type::String, 255},
          {"Last_Modify", Field_Type::Date_Time},
          {"GID", Field_Type::String, 50}};
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

const char* const kShelf3_File =
    "56 65 72 33 33 33 33 33 33 fb 3f 04 00 00 00 "
    "04 00 00 00 03 00 03 00 49 44 00 "
    "00 01 00 00 01 00 05 00 4e 61 6d 65 00 "
    "08 00 00 00 0b 00 0c 00 4c 61 73 74 5f 4d 6f 64 69 66 79 00 "
    "33 00 00 00 01 00 04 00 47 49 44 00 "
    "01 01 00 00 00 "
    "07 00 00 00 53 68 65 6c 66 33 00 "
    "01 00 00 13 46 26 cd cc 42 "
    "01 00 00 00 00";

// The shared byte reader and writer every format uses: 64-bit values and
// varints round-trip, and a reader never passes the end of its bytes.
TEST(Coding, Varints_And_64_Bit_Values_Round_Trip_And_Stop_At_The_End) {
  const std::uint32_t values[] = {0, 1, 0x7F, 0x80, 0x3FFF, 0x4000, 0x1FFFFF, 0x200000, 0xFFFFFFFu,
                                  0x10000000u, 0xFFFFFFFFu};
  std::string out;
  for (std::uint32_t v : values) {
    const std::size_t before = out.size();
    Put_Varint(out, v);
    EXPECT_EQ(out.size() - before, Varint_Size(v)) << v;
  }
  Put_U64(out, 0x0123456789ABCDEFull);
  Byte_Reader r(out);
  for (std::uint32_t v : values) {
    std::uint32_t got = 0;
    ASSERT_TRUE(r.Get_Varint(got));
    EXPECT_EQ(got, v);
  }
  std::uint64_t wide = 0;
  ASSERT_TRUE(r.Get_U64(wide));
  EXPECT_EQ(wide, 0x0123456789ABCDEFull);
  EXPECT_TRUE(r.At_End());

  // Cut short, or more than five bytes: no value, the cursor stays.
  for (const std::string& bad : {std::string("\x80"), std::string("\xFF\xFF"),
                                std::string("\x80\x80\x80\x80\x80\x01")}) {
    Byte_Reader b(bad);
    std::uint32_t v = 7;
    EXPECT_FALSE(b.Get_Varint(v));
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(b.Offset(), 0u);
  }
  Byte_Reader short_u64(std::string_view("1234567"));
  EXPECT_FALSE(short_u64.Get_U64(wide));
}

TEST(Table_File, Location_Example_Byte_For_Byte) {
  MemTable t("Location_T", Location_Columns());
  t.Open();
  t.Append();
  t.FieldByName("ID").SetInteger(1);
  t.FieldByName("Name").SetString("Shelf3");
  t.FieldByName("Last_Modify").SetDateTime(Stamp_From_Civil({2008, 1, 1, 12, 0, 0, 0}));
  t.FieldByName("GID").SetString("");
  t.Post();
  const std::string bytes = t.Save_To_Bytes();
  EXPECT_EQ(bytes.size(), 101u);
  EXPECT_EQ(Hex(bytes), Hex(Unhex(kShelf3_File)));

  MemTable back("Location_T", Location_Columns());
  back.Load_From_Bytes(bytes);
  ASSERT_EQ(back.RecordCount(), 1u);
  EXPECT_EQ(back.FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(back.FieldByName("Name").AsString(), "Shelf3");
  EXPECT_EQ(back.FieldByName("Last_Modify").AsDateTime(), Stamp_From_Civil({2008, 1, 1, 12}));
  EXPECT_FALSE(back.FieldByName("GID").IsNull());
  EXPECT_EQ(back.Save_To_Bytes(), bytes);
}

TEST(Table_File, Date_And_Date_Time_Values) {
  struct Case {
    Civil_Date_Time when;
    const char* date_time_hex;  // the stored double
    double stored;
  };
  const Case cases[] = {
      {{2008, 1, 1, 12, 0, 0, 0}, "00 00 13 46 26 cd cc 42", 63334872000000.0},
      {{1899, 12, 30, 0, 0, 0, 0}, nullptr, 59926521600000.0},
      {{2024, 2, 29, 23, 59, 59, 999}, nullptr, 0},
  };
  for (const auto& c : cases) {
    MemTable t("T", {{"D", Field_Type::Date}, {"DT", Field_Type::Date_Time}});
    t.Open();
    t.Append();
    const Stamp s = Stamp_From_Civil(c.when);
    t.FieldByName("DT").SetDateTime(s);
    t.FieldByName("D").SetDate(Ordinal_Of_Stamp(s));
    t.Post();
    const std::string bytes = t.Save_To_Bytes();
    // Rows start after the header and the two descriptors (8+2 and 9+3 name bytes).
    const std::size_t row = 15 + (8 + 2) + (8 + 3);
    double stored;
    std::memcpy(&stored, bytes.data() + row + 5 + 1, 8);
    if (c.stored != 0) {
      EXPECT_EQ(stored, c.stored);
    }
    if (c.date_time_hex) {
      EXPECT_EQ(Hex(bytes.substr(row + 5 + 1, 8)), c.date_time_hex);
    }

    MemTable back("T", {{"D", Field_Type::Date}, {"DT", Field_Type::Date_Time}});
    back.Load_From_Bytes(bytes);
    EXPECT_EQ(back.FieldByName("DT").AsDateTime(), s);
    const Civil_Date_Time r = Civil_From_Stamp(back.FieldByName("DT").AsDateTime());
    EXPECT_EQ(r.millisecond, c.when.millisecond);
    EXPECT_EQ(r.second, c.when.second);
    EXPECT_EQ(back.FieldByName("D").AsDate(), Ordinal_From_Civil(c.when.year, c.when.month, c.when.day));
  }
  // The date of 1 January 2008 is the int32 733042.
  EXPECT_EQ(Ordinal_From_Civil(2008, 1, 1), 733042);
  EXPECT_EQ(Ordinal_From_Civil(1899, 12, 30), 693594);
  EXPECT_EQ(Ordinal_From_Civil(1, 1, 1), 1);
}

// Builds a file by hand: columns (name, code, size) and rows of raw value bytes.
struct Raw_File {
  bool with_header = true;
  std::vector<std::tuple<std::string, std::int16_t, std::int32_t>> columns;
  std::string rows;

  std::string Bytes() const {
    std::string out;
    if (with_header) {
      out.append("Ver");
      Put_F64(out, 1.7);
    }
    Put_I32(out, static_cast<std::int32_t>(columns.size()));
    for (const auto& [name, code, size] : columns) {
      Put_I32(out, size);
      Put_I16(out, code);
      Put_I16(out, static_cast<std::int16_t>(name.size() + 1));
      out.append(name);
      out.push_back('\0');
    }
    return out + rows;
  }
};

void Put_Text(std::string& out, std::string_view s) {
  Put_I32(out, static_cast<std::int32_t>(s.size() + 1));
  out.append(s);
  out.push_back('\0');
}

void Put_Int32_Value(std::string& out, std::int32_t v, bool flag = true) {
  if (flag) Put_U8(out, 1);
  Put_I32(out, v);
}

TEST(Table_File, Reader_Copes_With_Other_Columns_And_Versions) {
  // Table: ID int32, Name string(5), Extra int32 (absent from every file).
  auto make = [] {
    return std::make_unique<MemTable>(
        "T", std::vector<Field_Def>{{"ID", Field_Type::Int32},
                                    {"Name", Field_Type::String, 5},
                                    {"Extra", Field_Type::Int32}});
  };
  struct Case {
    const char* what;
    Raw_File file;
    std::vector<std::pair<int, std::string>> expect;  // (ID, Name) per row
  };
  std::vector<Case> cases;
  {
    // Stored columns the table lacks, of a fixed and a length-prefixed code,
    // interleaved; names matched without regard to case.
    Raw_File f;
    f.columns = {{"id", 3, 4}, {"Blob", 13, 0}, {"NAME", 1, 6}, {"Cur", 7, 8}};
    for (int i = 1; i <= 3; ++i) {
      Put_Int32_Value(f.rows, i);
      Put_I32(f.rows, 3);
      f.rows.append("abc");
      Put_Text(f.rows, "n" + std::to_string(i));
      Put_U8(f.rows, 1);
      Put_I64(f.rows, 42);
    }
    cases.push_back({"extra stored columns", f, {{1, "n1"}, {2, "n2"}, {3, "n3"}}});
  }
  {
    // A text longer than the declared size is cut to it.
    Raw_File f;
    f.columns = {{"ID", 3, 4}, {"Name", 1, 256}};
    Put_Int32_Value(f.rows, 7);
    Put_Text(f.rows, "abcdefghij");
    cases.push_back({"over-long text", f, {{7, "abcde"}}});
  }
  {
    // No "Ver": version 0, rows have no flag bytes.
    Raw_File f;
    f.with_header = false;
    f.columns = {{"ID", 3, 4}, {"Name", 1, 6}};
    Put_Int32_Value(f.rows, 5, false);
    Put_Text(f.rows, "v0");
    Put_Int32_Value(f.rows, 6, false);
    Put_Text(f.rows, "");
    cases.push_back({"version 0", f, {{5, "v0"}, {6, ""}}});
  }
  {
    // A file cut in the middle of its third row keeps two rows.
    Raw_File f;
    f.columns = {{"ID", 3, 4}, {"Name", 1, 6}};
    for (int i = 1; i <= 3; ++i) {
      Put_Int32_Value(f.rows, i);
      Put_Text(f.rows, "row" + std::to_string(i));
    }
    f.rows.resize(f.rows.size() - 3);
    cases.push_back({"third row cut", f, {{1, "row1"}, {2, "row2"}}});
  }
  {
    // No stored column matches: the table stays empty.
    Raw_File f;
    f.columns = {{"Other", 3, 4}};
    Put_Int32_Value(f.rows, 1);
    cases.push_back({"nothing matches", f, {}});
  }
  {
    // A stored column of another type is not converted: skipped, left null.
    Raw_File f;
    f.columns = {{"ID", 21, 8}, {"Name", 1, 6}};
    Put_U8(f.rows, 1);
    Put_I64(f.rows, 99);
    Put_Text(f.rows, "x");
    cases.push_back({"type differs", f, {{0, "x"}}});
  }
  {
    // Columns that take no bytes in a row (size 0, no flag bytes) give no
    // rows rather than rows without end.
    Raw_File f;
    f.with_header = false;
    f.columns = {{"ID", 3, 0}, {"Extra", 5, 0}};
    f.rows = "trailing bytes";
    cases.push_back({"rows of no bytes", f, {}});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = make();
    t->Load_From_Bytes(c.file.Bytes());
    ASSERT_EQ(t->RecordCount(), c.expect.size());
    std::size_t row = 0;
    for (t->First(); !t->Eof(); t->Next(), ++row) {
      EXPECT_EQ(t->FieldByName("ID").AsInteger(), c.expect[row].first);
      EXPECT_EQ(t->FieldByName("Name").AsString(), c.expect[row].second);
      EXPECT_FALSE(t->FieldByName("Name").IsNull());  // a loaded text is never null
      EXPECT_TRUE(t->FieldByName("Extra").IsNull());
      EXPECT_EQ(t->RecId(row), static_cast<std::int32_t>(row + 1));
    }
  }
}

TEST(Table_File, Nulls_Empty_Tables_And_Bad_Names) {
  // A null int32 reads back null; an empty text reads back empty, not null.
  MemTable t("T", {{"N", Field_Type::Int32}, {"S", Field_Type::String, 10}, {"M", Field_Type::Memo}});
  t.Open();
  const std::string empty_file = t.Save_To_Bytes();
  t.Append();
  t.FieldByName("M").SetString(std::string("a\0b", 3));
  t.Post();
  MemTable back("T", {{"N", Field_Type::Int32}, {"S", Field_Type::String, 10}, {"M", Field_Type::Memo}});
  back.Load_From_Bytes(t.Save_To_Bytes());
  ASSERT_EQ(back.RecordCount(), 1u);
  EXPECT_TRUE(back.FieldByName("N").IsNull());
  EXPECT_FALSE(back.FieldByName("S").IsNull());
  EXPECT_EQ(back.FieldByName("S").AsString(), "");
  EXPECT_EQ(back.FieldByName("M").AsString(), std::string("a\0b", 3));

  // An empty table writes header and descriptors only and reads back empty.
  back.Load_From_Bytes(empty_file);
  EXPECT_EQ(back.RecordCount(), 0u);
  EXPECT_TRUE(back.Active());

  // A column name longer than 255 is refused with the reader's message.
  Raw_File f;
  f.columns = {{std::string(300, 'x'), 3, 4}};
  try {
    back.Load_From_Bytes(f.Bytes());
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "table file @ 0x15: the data is incorrect");
    EXPECT_EQ(back.RecordCount(), 0u);
  }

  // Garbage never reads out of bounds: every prefix of a valid file loads.
  const std::string good = Unhex(kShelf3_File);
  MemTable loc("Location_T", Location_Columns());
  for (std::size_t n = 0; n <= good.size(); ++n) {
    loc.Load_From_Bytes(std::string_view(good).substr(0, n));
    EXPECT_EQ(loc.RecordCount(), n == good.size() ? 1u : 0u) << n;
  }
}

TEST(Table_File, Texts_Are_Cut_On_Whole_Characters) {
  MemTable t("T", {{"S", Field_Type::String, 5}});
  t.Open();
  t.Append();
  t.FieldByName("S").SetString("ab\xd0\x96\xd0\x96");  // "abЖЖ" is 6 bytes
  t.Post();
  EXPECT_EQ(t.FieldByName("S").AsString(), "ab\xd0\x96");
}

TEST(Table_File, Load_Filter_Rejects_Rows_While_Reading) {
  MemTable t("T", {{"ID", Field_Type::Int32}, {"Name", Field_Type::String, 20}});
  t.Open();
  for (int i = 1; i <= 100; ++i) {
    t.Append();
    t.FieldByName("ID").SetInteger(i);
    t.FieldByName("Name").SetString("name" + std::to_string(i));
    t.Post();
  }
  const std::string bytes = t.Save_To_Bytes();
  MemTable back("T", {{"ID", Field_Type::Int32}, {"Name", Field_Type::String, 20}});
  const int id = back.FindField("ID");
  back.Load_From_Bytes(bytes, [id](const MemTable& m, std::size_t row) { return m.Int(id, row) % 10 == 0; });
  ASSERT_EQ(back.Row_Count(), 10u);
  EXPECT_EQ(back.Text(1, 0), "name10");
  EXPECT_EQ(back.Text(1, 9), "name100");
  EXPECT_EQ(back.RecId(9), 100);  // RecId is the row's position in the file
}

}  // namespace
}  // namespace tessary::catalogue
