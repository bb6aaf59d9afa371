// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/columns/column_sets.h"
#include "core/columns/column_types.h"
#include "core/columns/column_values.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "support/test_support.h"

namespace tessary::columns {
namespace {

using settings::Column_Item;
using settings::Column_List;
using settings::Message_Catalogue;
using testing::Temp_Dir;

// (width, type) of each item.
std::vector<std::pair<int, int>> Items_Of(const std::vector<Column_Item>& set) {
  std::vector<std::pair<int, int>> items;
  for (const auto& item : set) items.emplace_back(item.width, item.type);
  return items;
}

// Keeps the order of the columns, because the order is part of what Build_List_Columns is tested
// for.
std::vector<int> Types_Of(const std::vector<List_Column>& columns) {
  std::vector<int> types;
  for (const auto& c : columns) types.push_back(c.type);
  return types;
}

TEST(Column_Types, Built_In_Captions_And_Properties) {
  // No language file is loaded into this catalogue, so the captions are the built-in texts.
  const Message_Catalogue texts;
  // A property name is set for columns whose cell is looked up in the row's property text; it is
  // empty for columns filled from a field of the row. In the rows with a property here, the
  // caption is the same word.
  const struct {
    int type;
    std::string caption;
    std::string property;
  } cases[] = {
      {0, "Name", ""},
      {1, "Path", ""},
      {2, "Size", ""},
      {3, "Type", ""},
      {4, "Date", ""},
      {5, "Location", ""},
      {6, "Loans incomplete", ""},
      {7, "Specimens", ""},
      {8, "Barcode", ""},
      {9, "Price", ""},
      {10, "ID3Status", "ID3Status"},
      {11, "Artist", "Artist"},
      {21, "MpegParam", "MpegParam"},
      {22, "CompanyName", "CompanyName"},
      {28, "OriginalFileName", "OriginalFileName"},
      {31, "Comments", "Comments"},
      {32, "CRC32", ""},
      {33, "Group name", ""},
      {34, "Alt. name", ""},
      {35, "Disk media", ""},
      {36, "Disk code", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Column_Caption(c.type, texts), c.caption);
    EXPECT_EQ(Column_Property_Name(c.type), c.property);
  }
  // Every type has a caption; nothing outside 0..64 has one.
  for (int type = 0; type < kColumn_Type_Count; ++type)
    EXPECT_FALSE(Column_Caption(type, texts).empty()) << type;
  EXPECT_EQ(Column_Caption(-1, texts), "");
  EXPECT_EQ(Column_Caption(65, texts), "");
  EXPECT_EQ(Column_Property_Name(65), "");
  // The media converters' columns read their property and sort by what it
  // stands for.
  EXPECT_EQ(Column_Property_Name(37), "Date taken");
  EXPECT_EQ(Column_Property_Name(49), "Album artist");
  EXPECT_EQ(Column_Property_Name(63), "Pages");
  // Property columns do not all sort alike: type 37 sorts as a date, 63 as a number and 38 as
  // plain text.
  EXPECT_EQ(Column_Sort_Of(37), Column_Sort::Property_Date);
  EXPECT_EQ(Column_Sort_Of(63), Column_Sort::Property_Number);
  EXPECT_EQ(Column_Sort_Of(38), Column_Sort::Text);
}

TEST(Column_Types, Captions_Follow_The_Language_File) {
  Message_Catalogue texts;
  // Captions are drawn from several sections. Those under Column_Captions are keyed by the
  // built-in English caption, while loans, location and price borrow texts that belong to other
  // parts of the window.
  texts.Use_Language_Bytes(
      "[Info]\nLanguage=Test\n"
      "[Columns]\ncol_Name=Nom\ncol_Date=Datum\n"
      "[Column_Captions]\nGroup name=Gruppenname\nArtist=\n"
      "[Loans_List_Filters]\nloans_Incomplete=Offen\n"
      "[Disks_Attr_Frame]\nLocation_L.Caption=Ort\nPrice_L.Caption=Preis\n");
  EXPECT_EQ(Column_Caption(kCol_Name, texts), "Nom");
  EXPECT_EQ(Column_Caption(kCol_Date, texts), "Datum");
  EXPECT_EQ(Column_Caption(kCol_Size, texts), "Size");  // not translated: built-in text
  EXPECT_EQ(Column_Caption(kCol_Loans, texts), "Offen");
  EXPECT_EQ(Column_Caption(kCol_Location, texts), "Ort");
  EXPECT_EQ(Column_Caption(kCol_Price, texts), "Preis");
  // The file has no entry for the barcode, so the built-in caption stands, just as for the size.
  EXPECT_EQ(Column_Caption(kCol_Barcode, texts), "Barcode");
  EXPECT_EQ(Column_Caption(kCol_Group_Name, texts), "Gruppenname");
  EXPECT_EQ(Column_Caption(11, texts), "Artist");  // empty value: the built-in name
  EXPECT_EQ(Column_Property_Name(11), "Artist");   // the property looked up stays English
}

TEST(Column_Types, Alignment_Sort_And_Groups) {
  for (int type = 0; type < kColumn_Type_Count; ++type) {
    const bool right = type == kCol_Size;
    // Compares two booleans, so the test fails both when the size is not right-aligned and when
    // some other column is. In the search list even the size is left-aligned.
    EXPECT_EQ(Column_Alignment(type, Column_List::Files) == Column_Align::Right, right) << type;
    EXPECT_EQ(Column_Alignment(type, Column_List::Search), Column_Align::Left) << type;
  }
  EXPECT_EQ(Column_Sort_Of(kCol_Size), Column_Sort::Size);
  EXPECT_EQ(Column_Sort_Of(kCol_Date), Column_Sort::Date);
  // The price is held as a number in a row but sorts as text.
  EXPECT_EQ(Column_Sort_Of(kCol_Price), Column_Sort::Text);
  EXPECT_TRUE(Is_Search_Only_Column(kCol_Path));
  EXPECT_TRUE(Is_Search_Only_Column(kCol_Group_Name));
  EXPECT_FALSE(Is_Search_Only_Column(kCol_Name));

  const auto mp3 = Column_Group_Types(Column_Group::Mp3_Tags);
  EXPECT_EQ(std::vector<int>(mp3.begin(), mp3.end()),
            (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  const auto exe = Column_Group_Types(Column_Group::Exe_Params);
  EXPECT_EQ(exe.front(), 22);
  EXPECT_EQ(exe.back(), 31);
  const auto disk = Column_Group_Types(Column_Group::Disk_Params);
  // Type 34 is not part of this group although it lies between 9 and 35. The first entry matters
  // too, since the editor's group button goes by the state of the first type.
  EXPECT_EQ(std::vector<int>(disk.begin(), disk.end()), (std::vector<int>{5, 6, 7, 8, 9, 35, 36}));
}

TEST(Column_Sets, File_List_Always_Starts_With_The_Four_Fixed_Columns) {
  const Message_Catalogue texts;
  // Built-in set.
  {
    const auto columns =
        Build_List_Columns({{150, 0}, {150, 2}, {150, 3}, {150, 4}}, Column_List::Files, texts);
    EXPECT_EQ(Types_Of(columns), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(columns[0].caption, "Name");
    EXPECT_EQ(columns[1].align, Column_Align::Right);
    EXPECT_EQ(columns[2].align, Column_Align::Left);
  }
  // A set in its own order, with narrow and repeated columns, the result
  // list's own columns and one without the fixed ones.
  {
    // The four fixed columns come first and the rest follow in type order, whatever the order of
    // the set. Types 1 and 33 belong to the result list and are dropped. Of the two entries for
    // type 9 the first wins, so its 30 is used and the 77 ignored.
    const std::vector<Column_Item> set = {{30, 9}, {200, 0}, {50, 11}, {77, 9},
                                          {80, 1}, {80, 33}, {60, 4},  {90, 5}};
    const auto columns = Build_List_Columns(set, Column_List::Files, texts);
    EXPECT_EQ(Types_Of(columns), (std::vector<int>{0, 2, 3, 4, 5, 9, 11}));
    EXPECT_EQ(columns[0].width, 200);
    EXPECT_EQ(columns[1].width, kDefault_Column_Width);  // not in the set
    // Index 3 is the date column, type 4, whose width of 60 is taken from the set although it
    // stands near the end there.
    EXPECT_EQ(columns[3].width, 60);
    EXPECT_EQ(columns[5].width, kMin_Column_Width);  // 30 raised; the first entry of type 9
    EXPECT_EQ(columns[6].caption, "Artist");
  }
  // Unknown types are skipped everywhere.
  EXPECT_EQ(Types_Of(Build_List_Columns({{100, 65}, {100, -1}}, Column_List::Files, texts)),
            (std::vector<int>{0, 2, 3, 4}));
  // The result list has no fixed columns to fall back on, so a set of unknown types alone gives no
  // columns at all.
  EXPECT_TRUE(Build_List_Columns({{100, 65}}, Column_List::Search, texts).empty());
}

TEST(Column_Sets, Result_List_Keeps_The_Set_As_It_Is) {
  const Message_Catalogue texts;
  // Here neither sorting nor fixed columns apply: type 33 stays in front and types 3 and 4 are not
  // added. The width rule still holds, so 10 is raised to the minimum of 40.
  const std::vector<Column_Item> set = {{120, 33}, {10, 2}, {300, 0}, {90, 1}};
  const auto columns = Build_List_Columns(set, Column_List::Search, texts);
  EXPECT_EQ(Types_Of(columns), (std::vector<int>{33, 2, 0, 1}));
  EXPECT_EQ(columns[1].width, kMin_Column_Width);
  EXPECT_EQ(columns[1].align, Column_Align::Left);
  EXPECT_EQ(columns[0].caption, "Group name");
  // Turning columns back into a set gives the raised width 40; the stored 10 is not recovered.
  EXPECT_EQ(Items_Of(Column_Set_Of(columns)),
            (std::vector<std::pair<int, int>>{{120, 33}, {40, 2}, {300, 0}, {90, 1}}));
}

TEST(Column_Sets, Stored_And_Loaded_With_The_Settings_Rules) {
  Temp_Dir dir;
  const std::string path = dir.File("tessary.ini");
  {
    // No settings file exists at this path yet, so these are the defaults: four view columns, the
    // name alone for search and nothing for quick info.
    const settings::Settings fresh(path);
    const Column_Sets sets = Load_Column_Sets(fresh);
    EXPECT_EQ(sets.view.size(), 4u);
    ASSERT_EQ(sets.search.size(), 1u);
    EXPECT_EQ(sets.search[0].type, 0);
    EXPECT_TRUE(sets.quick_info.empty());
  }
  Column_Sets sets;
  sets.view = {{120, 0}, {90, 2}, {100, 3}, {110, 4}, {60, 34}};
  sets.search = {{200, 0}, {250, 1}, {70, 32}};
  sets.quick_info = {{0, 5}, {0, 36}};
  {
    // The writing object goes out of scope before the file is opened again, so the comparison
    // below goes through the file and not through values still in memory.
    settings::Settings settings(path);
    Store_Column_Sets(settings, sets);
  }
  const settings::Settings again(path);
  const Column_Sets loaded = Load_Column_Sets(again);
  EXPECT_EQ(Items_Of(loaded.view), Items_Of(sets.view));
  EXPECT_EQ(Items_Of(loaded.search), Items_Of(sets.search));
  ASSERT_EQ(loaded.quick_info.size(), 2u);
  // For quick info the count and a type are compared, but not the widths.
  EXPECT_EQ(loaded.quick_info[1].type, 36);
  // Keys are numbered from 0, so the one ending in _1 belongs to the second search column, {250,
  // 1}, whose type is 1. The search columns share the View.Columns section.
  EXPECT_EQ(again.Ini().Read_String("View.Columns", "Search_Column_Type_1"), "1");
}

// A file row with every column field filled. Tests change single fields of their own copy, so a
// new value here affects the cell texts and the hints alike.
Row_Values File_Row() {
  Row_Values row;
  row.kind = Row_Kind::File;
  row.caption = "Song title (track01.mp3)";
  row.name = "track01.mp3";
  row.path = "Music CD:/Albums/One";
  row.type_text = "MP3 audio";
  row.size = 1;
  // The 59 seconds show that the date text cuts them off: 07:05:59 appears as 07:05 and is not
  // rounded up to 07:06.
  row.date = Stamp_From_Civil({2024, 3, 9, 7, 5, 59, 0});
  row.location = "Shelf 2";
  row.loans = "to Anna (3)";
  row.specimens = "A1 A2 ";
  row.barcode = "4006381333931";
  row.price = 12.5;
  // The lines differ on purpose in their form: with a colon, without one, with a second colon and
  // outer blanks in the value, and without a closing line break.
  row.properties =
      "Artist : The Band\r\nTitle  Untitled tune\r\nAlbum  :   Live : in Berlin  \r\nGenre : Rock";
  row.crc32 = 0xBEEF;
  row.group_path = "Music\\Rock";
  row.alt_name = "Song title";
  row.disk_media = "CD-R";
  row.disk_code = "00019";
  return row;
}

TEST(Column_Values, Cell_Texts_By_Type) {
  const Message_Catalogue texts;
  const Row_Values row = File_Row();
  // The checksum 0xBEEF is padded with zeros to eight digits. Type 37 is a property column whose
  // key is not in the row's text, so its cell is empty.
  const std::pair<int, std::string> cases[] = {
      {kCol_Name, "Song title (track01.mp3)"},
      {kCol_Path, "Music CD:/Albums/One"},
      {kCol_Size, "1 KB"},  // one byte shows as a whole kilobyte
      {kCol_Type, "MP3 audio"},
      {kCol_Date, "2024-03-09 07:05"},
      {kCol_Location, "Shelf 2"},
      {kCol_Loans, "to Anna (3)"},
      {kCol_Specimens, "A1 A2 "},
      {kCol_Barcode, "4006381333931"},
      {kCol_Price, "12.5"},
      {11, "The Band"},          // Artist: value after the ":" trimmed
      {12, "Untitled tune"},     // Title: a line without ":" gives the rest after the key
      {16, "Live : in Berlin"},  // Album: only the first ":" after the key separates
      {13, "Rock"},              // Genre on the last line, without a line break
      {14, ""},                  // Year: missing
      {kCol_CRC32, "0000BEEF"},
      {kCol_Group_Name, "Music\\Rock"},
      {kCol_Alt_Name, "Song title"},
      {kCol_Disk_Media, "CD-R"},
      {kCol_Disk_Code, "00019"},
      {37, ""},
  };
  for (const auto& [type, text] : cases) EXPECT_EQ(Cell_Text(type, row, texts), text) << type;
}

TEST(Column_Values, Empty_Values_And_Units) {
  Message_Catalogue texts;
  Row_Values row;
  // Zero means different things by column: price and checksum are left blank, while a size of 0 is
  // a real value and shows as 0 KB.
  row.price = 0;
  row.crc32 = 0;
  row.size = 0;
  EXPECT_EQ(Cell_Text(kCol_Price, row, texts), "");
  EXPECT_EQ(Cell_Text(kCol_CRC32, row, texts), "");
  EXPECT_EQ(Cell_Text(kCol_Size, row, texts), "0 KB");
  row.price = -1;  // no price set
  EXPECT_EQ(Cell_Text(kCol_Price, row, texts), "");
  // 1536 * 1024 bytes are exactly 1536 KB, enough digits to bring the thousands separator into
  // play.
  row.size = 1536 * 1024;
  EXPECT_EQ(Cell_Text(kCol_Size, row, texts), "1,536 KB");
  row.price = 0.1;
  // The decimal separator is given first and the thousands separator second, so 0.1 becomes 0,1
  // and 1,536 becomes 1.536.
  texts.Set_Separators(',', '.');
  EXPECT_EQ(Cell_Text(kCol_Price, row, texts), "0,1");
  EXPECT_EQ(Cell_Text(kCol_Size, row, texts), "1.536 KB");
  // Switches the unit's name only; the number was divided by 1024 before and stays 1.536.
  texts.Set_Size_Units(true);
  EXPECT_EQ(Cell_Text(kCol_Size, row, texts), "1.536 KiB");
  EXPECT_EQ(CRC32_Text(0xFFFFFFFFu), "FFFFFFFF");
}

TEST(Column_Values, Size_Texts_Of_The_Status_Bar_And_Hints) {
  // The list shows whole kilobytes; the status bar and hints divide only
  // above 1024 bytes.
  const Message_Catalogue texts;
  // The list does not simply round up: 1 byte shows as 1 KB, yet 1025 bytes show as 1 KB and not
  // 2. The status text keeps 1024 in bytes and turns 1025 into 1.00 KB, since 1025 / 1024 is about
  // 1.001.
  const struct {
    std::int64_t bytes;
    std::string list, status;
  } cases[] = {
      {1, "1 KB", "1 bytes"},
      {1023, "1 KB", "1023 bytes"},
      {1024, "1 KB", "1024 bytes"},
      {1025, "1 KB", "1.00 KB"},
  };
  for (const auto& c : cases) {
    Row_Values row;
    row.size = c.bytes;
    EXPECT_EQ(Cell_Text(kCol_Size, row, texts), c.list) << c.bytes;
    EXPECT_EQ(texts.Size_To_Str(c.bytes), c.status) << c.bytes;
  }
}

TEST(Column_Values, Item_Hints) {
  const Message_Catalogue texts;
  Row_Values row = File_Row();

  // A file with a property text shows that text.
  EXPECT_EQ(Item_Hint(row, texts), std::string(row.properties));

  // A longer text is cut after 600 characters, never inside one.
  std::string long_text;
  for (int i = 0; i < 700; ++i) long_text += "\xC3\xA9";  // é, two bytes each
  row.properties = long_text;
  // 700 characters of two bytes each are cut to 600 characters, which is 1200 bytes. A cut counted
  // in bytes would stop after 300 of them.
  EXPECT_EQ(Item_Hint(row, texts), long_text.substr(0, 1200) + "\n...");
  const std::string exactly(600, 'x');
  row.properties = exactly;
  // At exactly 600 characters nothing is cut, so no dots are added.
  EXPECT_EQ(Item_Hint(row, texts), exactly);

  // Without one: name, sizes, date and the alternative name.
  row.properties = {};
  row.size = 1536;
  // 1536 / 1024 gives 1.50 KB, and the exact byte count follows in brackets because the first
  // figure is rounded to two decimals.
  EXPECT_EQ(Item_Hint(row, texts),
            "track01.mp3\n\nsize: 1.50 KB (1,536 B)\ncreated: 2024-03-09 07:05\n"
            "Alt. name Song title");
  row.alt_name = {};
  row.size = 1023;
  // At 1023 bytes the size is already exact, so the brackets are left out. The empty alternative
  // name drops its whole line, with no line break left at the end.
  EXPECT_EQ(Item_Hint(row, texts), "track01.mp3\n\nsize: 1023 bytes\ncreated: 2024-03-09 07:05");

  // Disks show their description; groups and folders have no hint.
  Row_Values disk;
  disk.kind = Row_Kind::Disk;
  disk.name = "Disk#1";
  disk.description = "holiday\npictures";
  EXPECT_EQ(Item_Hint(disk, texts), "holiday\npictures");
  for (auto kind : {Row_Kind::Group, Row_Kind::Folder}) {
    // The copy still has its property text, name and size, so the empty hint comes from the kind
    // of row and not from missing data.
    Row_Values other = File_Row();
    other.kind = kind;
    EXPECT_EQ(Item_Hint(other, texts), "");
  }

  // Search results put the group path in front when the group is known.
  EXPECT_EQ(Result_Hint(disk, std::string("Music\\Rock"), texts),
            "Group : Music\\Rock\n\nholiday\npictures");
  EXPECT_EQ(Result_Hint(disk, std::nullopt, texts), "holiday\npictures");
}

}  // namespace
}  // namespace tessary::columns
