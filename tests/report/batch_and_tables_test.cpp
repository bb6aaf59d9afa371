// SPDX-License-Identifier: GPL-3.0-or-later
// Values applied to several disks in one change, the typed price and
// barcode rules, and the catalogue tables written as spreadsheet files.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "catalogue/operations_fixture.h"
#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/loans/loans.h"
#include "core/report/disk_batch.h"
#include "core/report/table_export.h"
#include "core/settings/messages.h"
#include "readers.h"

namespace tessary::report {
namespace {

// The empty text is a price of 0.0, while a text that is no price gives nullopt. A point is
// accepted under either separator, a comma only where it is the separator: "12,5" gives 12.5 with
// ',' and nullopt with '.'. Blanks around the number are ignored, a sign is not accepted.
TEST(Disk_Batch, Price_And_Barcode_Texts) {
  struct Case {
    std::string text;
    char separator;
    std::optional<double> price;
  };
  const Case cases[] = {
      {"", ',', 0.0},
      {"12", '.', 12.0},
      {"12.5", ',', 12.5},
      {"12,5", ',', 12.5},
      {"12,5", '.', std::nullopt},
      {"12,5,3", ',', std::nullopt},
      {"1.2.3", '.', std::nullopt},
      {"-1", '.', std::nullopt},
      {"abc", '.', std::nullopt},
      {".", '.', std::nullopt},
      {" 7 ", '.', 7.0},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse_Price_Text(c.text, c.separator), c.price) << c.text;
  EXPECT_TRUE(Is_Barcode_Text("0123456789"));
  EXPECT_TRUE(Is_Barcode_Text(""));
  EXPECT_FALSE(Is_Barcode_Text("12 34"));
  EXPECT_FALSE(Is_Barcode_Text("12a"));
  // "?" is itself a media name with a code of its own, so choosing the unknown medium differs from
  // a name that matches nothing, which gives nullopt.
  EXPECT_EQ(Media_Code_Of_Name("?"), catalogue::kMedia_Unknown);
  EXPECT_EQ(Media_Code_Of_Name("no such media"), std::nullopt);
}

// Each test starts with three disks of 1000 bytes, all in Music, and an empty group Other; ids
// holds them in the order they were added.
class Batch_Test : public catalogue::Operations_Test {
 protected:
  Batch_Test() {
    music = catalogue::Create_Group(*dm, "Music", 0);
    other = catalogue::Create_Group(*dm, "Other", 0);
    for (int i = 0; i < 3; ++i)
      ids.push_back(Add_Scanned_Disk("d" + std::to_string(i), music, 1000));
    // The write counts start at zero here, so the numbers a test expects cover its own change and
    // not this setup.
    fs.writes.clear();
  }
  std::int32_t music = 0, other = 0;
  catalogue::T_IDs ids;
};

TEST_F(Batch_Test, An_Empty_Price_On_Three_Disks_Is_Zero_And_One_Save) {
  Disk_Batch_Edit edit;
  // The dereference relies on the empty text giving a value. The edit therefore carries a price of
  // 0.0, which is not the same as an edit with no price set.
  edit.price = *Parse_Price_Text("", '.');
  EXPECT_EQ(Apply_Disk_Batch_Edit(*dm, ids, edit), 3);
  EXPECT_EQ(fs.writes["cd.dat"], 1);
  for (const auto id : ids) {
    ASSERT_TRUE(dm->Locate_Disk(id));
    // A new disk has a Null price, so this check tells a stored zero from a price that was never
    // written.
    EXPECT_FALSE(dm->CD_T.FieldByName("Price").IsNull());
    EXPECT_EQ(dm->CD_T.FieldByName("Price").AsFloat(), 0.0);
  }
}

TEST_F(Batch_Test, Several_Values_In_One_Change_Move_The_Group_Totals) {
  const auto location = loans::Add_Location(*dm, "Shelf");
  // Both counters are reset after the location is added, since the checks below allow one write of
  // cd.dat and one commit for the whole batch.
  fs.writes.clear();
  fs.commits = 0;
  Disk_Batch_Edit edit;
  edit.location_id = location;
  edit.barcode = "4006381333931";
  edit.group_id = other;
  edit.media_code = *Media_Code_Of_Name("?");
  edit.codes_from_ids = true;
  // No disk has the id 999: it is passed over without an error, and the result counts the two
  // disks changed.
  EXPECT_EQ(Apply_Disk_Batch_Edit(*dm, {ids[0], ids[2], 999}, edit), 2);
  EXPECT_EQ(fs.writes["cd.dat"], 1);
  EXPECT_EQ(fs.commits, 1);
  for (const auto id : {ids[0], ids[2]}) {
    ASSERT_TRUE(dm->Locate_Disk(id));
    EXPECT_EQ(dm->CD_T.FieldByName("Location_ID").AsInteger(), location);
    EXPECT_EQ(dm->CD_T.FieldByName("Barcode").AsString(), "4006381333931");
    EXPECT_EQ(dm->CD_T.FieldByName("Heading_ID").AsInteger(), other);
    EXPECT_EQ(dm->CD_T.FieldByName("CDType").AsInteger(), catalogue::kMedia_Unknown);
    EXPECT_EQ(dm->CD_T.FieldByName("Code").AsString(), catalogue::Disk_Code_Of_Id(id));
  }
  // Two of the three disks leave Music, so 1 stays behind; Other gets 2 disks of 1000 bytes each,
  // 2000 in total.
  EXPECT_EQ(Group_Count(music), 1);
  EXPECT_EQ(Group_Count(other), 2);
  EXPECT_EQ(Group_Size(other), 2000);
  // A reopened catalogue sees the change.
  dm = Open();
  ASSERT_TRUE(dm->Locate_Disk(ids[2]));
  EXPECT_EQ(dm->CD_T.FieldByName("Heading_ID").AsInteger(), other);
}

TEST_F(Batch_Test, Bad_Values_Change_Nothing) {
  struct Case {
    const char* what;
    Disk_Batch_Edit edit;
  };
  Disk_Batch_Edit no_group, no_location, bad_barcode;
  no_group.group_id = 999;
  // The price is valid on purpose. It must still be Null at the end, which shows that the unknown
  // group is refused before any other value of the same edit is kept.
  no_group.price = 5;
  no_location.location_id = 77;
  bad_barcode.barcode = "12a";
  const Case cases[] = {{"group", no_group}, {"location", no_location}, {"barcode", bad_barcode}};
  for (const auto& c : cases) {
    EXPECT_THROW(Apply_Disk_Batch_Edit(*dm, ids, c.edit), Error) << c.what;
  }
  EXPECT_TRUE(fs.writes.empty());
  ASSERT_TRUE(dm->Locate_Disk(ids[0]));
  EXPECT_TRUE(dm->CD_T.FieldByName("Price").IsNull());
}

TEST_F(Batch_Test, A_Failed_Save_Leaves_Every_Disk_As_It_Was) {
  Disk_Batch_Edit edit;
  edit.price = 9;
  edit.group_id = other;
  // With 0 the first write already fails; -1 turns the failure off again before the catalogue is
  // reopened.
  fs.fail_write_after_bytes = 0;
  EXPECT_THROW(Apply_Disk_Batch_Edit(*dm, ids, edit), Error);
  fs.fail_write_after_bytes = -1;
  // The first checks look at the tables in memory, where neither the price nor the group may
  // remain changed. The count after reopening covers what is stored.
  for (const auto id : ids) {
    ASSERT_TRUE(dm->Locate_Disk(id));
    EXPECT_TRUE(dm->CD_T.FieldByName("Price").IsNull());
    EXPECT_EQ(dm->CD_T.FieldByName("Heading_ID").AsInteger(), music);
  }
  dm = Open();
  EXPECT_EQ(Group_Count(music), 3);
}

// ---- Table export ----

TEST_F(Batch_Test, Tables_Are_Written_In_Order_With_Their_Visible_Columns) {
  ASSERT_TRUE(dm->Locate_Disk(ids[1]));
  dm->CD_T.Edit();
  // 3735928559 is DEADBEEF in hexadecimal, the form the exported cell must show. It is above
  // 2147483647, so it does not fit a signed 32-bit integer.
  dm->CD_T.FieldByName("CDDB_ID").SetInteger(3735928559LL);
  dm->CD_T.FieldByName("Descript").SetString("two\r\nlines");
  // Set directly in the table, this text bypasses the digits-only rule of the batch edit. The
  // export leaves such a barcode's cell empty.
  dm->CD_T.FieldByName("Barcode").SetString("12x");
  dm->CD_T.FieldByName("Name").SetString("Мелодия");
  dm->CD_T.Post();
  // Names of several scripts in one file: each keeps its characters.
  const std::string others[] = {"Grüße 日本語のファイル", "Ελληνικά קובץ ملف \xF0\x9F\x98\x80"};
  // k / 2 turns the disk indexes 0 and 2 into the name indexes 0 and 1; the middle disk keeps the
  // values set above.
  for (const std::size_t k : {0u, 2u}) {
    ASSERT_TRUE(dm->Locate_Disk(ids[k]));
    dm->CD_T.Edit();
    dm->CD_T.FieldByName("Name").SetString(others[k / 2]);
    dm->CD_T.Post();
  }
  // Only the first disk gets a code, so its row ends with one while the middle disk's row ends
  // with an empty cell.
  catalogue::Set_Codes_From_Ids(*dm, {ids[0]});
  settings::Message_Catalogue messages;
  std::vector<std::string> written;
  const std::string folder = dir.path() + "/out";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(Export_Tables(*dm, messages, folder, &written));
  const std::vector<std::string> names = {"Heading_T",  "CD_T",       "Borrower_T", "Loans_T",
                                          "Location_T", "Specimen_T", "AG_T"};
  ASSERT_EQ(written.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(written[i], folder + "/" + names[i] + ".xls");

  // A separate reader opens the second file written, CD_T, and prints the headings, then one line
  // per disk. Cells are looked up by heading, so the column order does not matter here. Numbers
  // are read as floats, which is why an id of 1 prints as "1.0".
  const auto read = testing::Run_Reader(
      "/usr/bin/python3 -c " +
      testing::Quote_Arg(
          "import sys, xlrd\n"
          "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
          "head = [s.cell_value(0, c) for c in range(s.ncols)]\n"
          "print('|'.join(head))\n"
          "for r in range(1, s.nrows):\n"
          "  row = dict(zip(head, [s.cell(r, c) for c in range(s.ncols)]))\n"
          "  print('%s|%s|%s|%s|%s|%s' % (row['Id'].value, row['Name'].value, "
          "row['CDDB_ID'].value,\n"
          "        row['Descript'].value, row['Barcode'].value, row['Code'].value))\n") +
      " " + testing::Quote_Arg(written[1]));
  ASSERT_EQ(read.status, 0) << read.out;
  std::istringstream lines(read.out);
  std::string header;
  std::getline(lines, header);
  EXPECT_NE(header.find("|Name|"), std::string::npos) << header;
  for (const char* hidden : {"HaveBodies", "Last_Modify", "Cover_Image_FN"})
    EXPECT_EQ(header.find(hidden), std::string::npos) << hidden;
  std::string row;
  std::vector<std::string> rows;
  while (std::getline(lines, row)) rows.push_back(row);
  ASSERT_EQ(rows.size(), 3u);
  // Null cells are left out; the code shows once CodeFlag is set.
  EXPECT_EQ(rows[0], std::to_string(ids[0]) + ".0|" + others[0] + "||||" +
                         catalogue::Disk_Code_Of_Id(ids[0]));
  // The line break in the description has become a single space; the two empty cells at the end
  // are the barcode and the code.
  EXPECT_EQ(rows[1], std::to_string(ids[1]) + ".0|Мелодия|DEADBEEF|two lines||");
  // The cut at the first "||" falls at the empty CDDB_ID cell, leaving the id and the name to
  // compare.
  EXPECT_EQ(rows[2].substr(0, rows[2].find("||")),
            std::to_string(ids[2]) + ".0|" + others[1]);
}

TEST_F(Batch_Test, A_Table_That_Cannot_Be_Written_Stops_The_Export) {
  settings::Message_Catalogue messages;
  std::vector<std::string> written;
  fs.fail_write_after_bytes = 0;
  // Heading_T comes first and already fails, so no path is recorded. The failure is reported by
  // the false result and a single message, not one for each remaining table, and no partial file
  // stays in the folder.
  EXPECT_FALSE(Export_Tables(*dm, messages, dir.path(), &written));
  fs.fail_write_after_bytes = -1;
  EXPECT_TRUE(written.empty());
  ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"err_Cant_Write_On_Disk"});
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/Heading_T.xls"));
}

}  // namespace
}  // namespace tessary::report
