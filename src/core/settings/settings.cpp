// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/settings.h"

#include <charconv>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/paths.h"

namespace tessary::settings {
namespace {

// Section, key name (or pattern), default text, type, range and fallback of
// every key, in the order of the Key enumeration.
constexpr Setting_Def kKeys[kSetting_Key_Count] = {
    {Setting_Section::Options, "Language", "English", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "Lng_File", "Russian.lng", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "Last_Copy_To", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "Last_Search_onHard", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "Continuous_Adding", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Scan_Only_Folders", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Import_Files", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Import_Schema", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "CDDB_Retrieve", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "CRC32_Calculation", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Message_Beep", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "New_Disk_Description", "0", Setting_Type::Int, true, 0, 2, 0},
    {Setting_Section::Options, "NDN_underscores_to_spaces", "1", Setting_Type::Bool, false, 0, 0,
     0},
    {Setting_Section::Options, "NDN_use_template", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "NDN_Disk_name_template_0", "<MAIN_GROUP_NAME> <LABEL>",
     Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "NDC_use_template", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Execute_Report", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Report_Dont_Preview", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Scan_Hard_Drives", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Smart_Drive_Select", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Use_Translated_Help", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Loan_Max_Day", "30", Setting_Type::Int, true, 0, 99999, 30},
    {Setting_Section::Options, "Exchange_Path", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "LeftClick_Menu", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Check_Files_In_Search", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Check_Folders_In_Search", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Check_Disks_In_Search", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Search_folders_along_with_files", "0", Setting_Type::Bool, false, 0,
     0, 0},
    {Setting_Section::Options, "Save_Last_Search_In_SQ_File", "0", Setting_Type::Bool, false, 0, 0,
     0},
    {Setting_Section::Options, "Database_Path", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "CDAudioInterface", "2", Setting_Type::Int, true, 0, 2, 0},
    {Setting_Section::Options, "FileSize_IECprefixes", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "MinimizeSystemTray", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "Catch_New_Disks", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Options, "DoneWav", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "Show_DiskCode_in_Catalog_Overview", "0", Setting_Type::Bool, false,
     0, 0, 0},
    {Setting_Section::Options, "Dblclick_file_action", "2", Setting_Type::Int, true, 0, 5, 0},
    {Setting_Section::View, "Show_ToolBar_Caption", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Display_Loans_Menu", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Display_Disk_Utilities_Menu", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Display_StartMacro_Menu", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "ToolBar_ImageLarge", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "ToolBar_Caption_List", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Quick_Info_Toggle", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Disk_Preview_Toggle", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Preview_Toggle", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Simple_Search_Mode", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Files_Icon_View", "1", Setting_Type::Int, true, 1, 4, 1},
    {Setting_Section::View, "Files_Sort", "0", Setting_Type::Int, true, 0, 3, 0},
    {Setting_Section::View, "Files_Sort_Descend", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "CD_Prop_Adv_Add", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "CD_Prop_Adv_Edit", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Last_Used_Group", "0", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View, "Last_Viewed_Group", "0", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View, "DontShowStartUp", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "PreviewText_Font", "", Setting_Type::Font, false, 0, 0, 0},
    {Setting_Section::View, "PreviewText_WordWrap", "", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Preview_ActivePage", "0", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View, "FileList_Font", "", Setting_Type::Font, false, 0, 0, 0},
    {Setting_Section::View, "Tree_Font", "", Setting_Type::Font, false, 0, 0, 0},
    {Setting_Section::View, "Main_Font", "", Setting_Type::Font, false, 0, 0, 0},
    {Setting_Section::View, "BiDi_RTL_Texts", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Display_Alt_File_Names", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Display_Alt_File_Names_Format", "<an> (<fn>)", Setting_Type::String,
     false, 0, 0, 0},
    {Setting_Section::View, "Display_File_Names_Colored", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Display_Disk_Colored", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "File_List_HotTrack", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "Tree_HotTrack", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View, "File_List_Hints", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::View_Size, "File_Splitter", "300", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View_Size, "Find_Splitter", "300", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View_Size, "Preview_Splitter", "133", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View_Columns, "View_Column_Width_%d", "", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View_Columns, "View_Column_Type_%d", "", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View_Columns, "Search_Column_Width_%d", "", Setting_Type::Int, false, 0, 0,
     0},
    {Setting_Section::View_Columns, "Search_Column_Type_%d", "", Setting_Type::Int, false, 0, 0, 0},
    {Setting_Section::View_Columns, "QuickInfo_Column_Type_%d", "", Setting_Type::Int, false, 0, 0,
     0},
    {Setting_Section::Search_Params, "NameHistory_Item_%d", "", Setting_Type::String, false, 0, 0,
     0},
    {Setting_Section::Search_Params, "DiskName_HI_%d", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Search_Params, "Disk_Specimen_HI_%d", "", Setting_Type::String, false, 0, 0,
     0},
    {Setting_Section::Search_Params, "Disk_Code_HI_%d", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Search_Params, "Disk_Descript_HI_%d", "", Setting_Type::String, false, 0, 0,
     0},
    {Setting_Section::Search_Params, "FS_Text_HI_%d", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Search_Params, "Alt_Name_HI_%d", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Search_Params, "Search_Query", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::External_Vewers, "External_Vewer_TXT", "", Setting_Type::String, false, 0, 0,
     0},
    {Setting_Section::External_Vewers, "External_Vewer_PIC", "", Setting_Type::String, false, 0, 0,
     0},
    {Setting_Section::Report_Disks, "Group", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Group_Disks_Size", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Group_Disks_Count", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Group_Name_By_All_Lines", "0", Setting_Type::Bool, false, 0, 0,
     0},
    {Setting_Section::Report_Disks, "Only_Selected_Group", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Disk", "1", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "VolumeLabel", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Disk_Size", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Loading_Date", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Location", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::Report_Disks, "Descr", "0", Setting_Type::Bool, false, 0, 0, 0},
    {Setting_Section::New_Disk_Code, "NDC_Disk_code_template_def", "#<ID>", Setting_Type::String,
     false, 0, 0, 0},
    {Setting_Section::Options, "Exclude_Mask_%d", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "CDDB_Server", "https://gnudb.gnudb.org", Setting_Type::String,
     false, 0, 0, 0},
    {Setting_Section::Options, "CDDB_Hello_User", "", Setting_Type::String, false, 0, 0, 0},
    {Setting_Section::Options, "CDDB_Hello_Host", "", Setting_Type::String, false, 0, 0, 0},
};

// Indexed by the value of Setting_Section, so the order must match that enumeration. The texts are
// the section names in the settings file; correcting a spelling here would cut off the values
// users have stored.
constexpr std::string_view kSection_Names[kSetting_Section_Count] = {
    "Options",         "View",         "View.Size",    "View.Columns", "Search_Params",
    "External_Vewers", "Report_Disks", "New_Disk_Code"};

// The names serve as keys in the "Colors" section as well, so renaming a category loses its stored
// colour. Two categories share 0x008000; a colour does not identify a category.
constexpr std::array<File_Category, kFile_Category_Count> kCategories = {{
    {"Music files", ".mp3;.mp2;.mp1;.wav;.mid;.wma;.voc;.snd;.xm;.cda;.ogg", 0x008000},
    {"Pictures",
     ".jpg;.jpeg;.bmp;.dib;.gif;.png;.pcx;.tif;.tiff;.ico;.wmf;.emf;.tga;.psd;.sgi;.pbm;.pgm;.ppm",
     0xFF0000},
    {"Video files", ".avi;.mov;.mpeg;.mpg;.wmv;.swf;.vob", 0xFFFF00},
    {"Archives", ".zip;.rar;.arc;.arj;.tar;.uc2;.gz;.lzh;.ace;.tgz;.cab;.7z", 0x800000},
    {"Documents", ".htm;.html;.rtf;.doc;.xls;.ppt;.obd;.pdf;.hlp;.chm;.odg;.odp;.ods;.odt",
     0xFF00FF},
    {"Texts", ".txt;.me;.bbs;.ion;.diz;.nfo", 0x00FF00},
    {"Source codes", ".c;.cpp;.h;.hpp;.pas;.inc;.dfm;.dpr;.dpk;.bpg;.js;.vbs;.bas;.sql;.asm",
     0x008000},
    {"Executables", ".exe;.com;.bat;.cmd", 0x0000FF},
}};

// Column types run from 0 to this value, so there are as many types as there are places in a
// column list.
constexpr int kMax_Column_Type = kMax_Columns - 1;

// Accepts a whole decimal number with blanks around it and an optional sign: " +5 " gives 5, while
// "12px", an empty text and a number too large for int are refused. Since "12px" has already put
// 12 into `out` when it is refused, callers must not use `out` after false.
bool Parse_Int(std::string_view text, int& out) {
  const std::string_view t = Trim(text);
  if (t.empty()) return false;
  const char* begin = t.data();
  // from_chars takes a minus sign but no plus sign, so the plus is stepped over here.
  if (*begin == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), out);
  // Without the test of the end position, a number followed by other characters would pass.
  return ec == std::errc() && end == t.data() + t.size();
}

// An empty default text, as the column keys and "PreviewText_WordWrap" have, counts as 0, or false
// for a switch.
int Default_Int(const Setting_Def& def) {
  int v = 0;
  return Parse_Int(def.default_text, v) ? v : 0;
}

// The keys under which one column list is stored. When has_width is false, width must not be used.
struct Column_Keys {
  Key width;
  Key type;
  bool has_width;
};

Column_Keys Keys_Of(Column_List list) {
  switch (list) {
    case Column_List::Files:
      return {Key::View_Column_Width, Key::View_Column_Type, true};
    case Column_List::Search:
      return {Key::Search_Column_Width, Key::Search_Column_Type, true};
    case Column_List::Quick_Info:
      break;
  }
  // The quick info list stores types only; its width member merely repeats the type key to fill
  // the place.
  return {Key::QuickInfo_Column_Type, Key::QuickInfo_Column_Type, false};
}

// Position l belongs to list l of History_Lists, for loading and saving alike; reordering these
// keys would swap the stored histories.
constexpr Key kHistory_Keys[kHistory_List_Count] = {
    Key::NameHistory_Item, Key::DiskName_HI, Key::Disk_Specimen_HI, Key::Disk_Code_HI,
    Key::Disk_Descript_HI, Key::FS_Text_HI,  Key::Alt_Name_HI};

}  // namespace

// The enumeration value is the row number, so a new key needs its row at the same position in
// kKeys. Rows in the wrong order still compile, and each key would then read the other's name,
// type and default.
const Setting_Def& Setting_Definition(Key key) {
  return kKeys[static_cast<int>(key)];
}
std::string_view Setting_Key_Name(Key key) {
  return Setting_Definition(key).name;
}
std::string_view Setting_Default(Key key) {
  return Setting_Definition(key).default_text;
}
std::string_view Setting_Section_Name(Setting_Section section) {
  return kSection_Names[static_cast<int>(section)];
}
Setting_Section Setting_Section_Of(Key key) {
  return Setting_Definition(key).section;
}

// A pattern key stands for a numbered series and must be used through the functions that take an
// item; the others would use the name with its literal "%d".
bool Setting_Is_Pattern(Key key) {
  return Setting_Key_Name(key).find("%d") != std::string_view::npos;
}

// Key::View_Column_Width with item 3 gives "View_Column_Width_3". The name of a key without "%d"
// comes back unchanged, and the item is ignored.
std::string Setting_Item_Name(Key key, int item) {
  std::string name(Setting_Key_Name(key));
  const auto at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(item));
  return name;
}

const std::array<File_Category, kFile_Category_Count>& File_Categories() {
  return kCategories;
}

// --- fonts ----------------------------------------------------------------------

std::string Font_To_Str(const Font_Spec& font) {
  // The four parts are name, size, style and charset: a bold Arial of size 10 with charset 1
  // becomes "Arial,10,b0,1". The style has two places, each "0" when off, so Str_To_Font can go by
  // position.
  std::string s = font.name;
  s += ',';
  s += std::to_string(font.size);
  s += ',';
  s += font.bold ? 'b' : '0';
  s += font.italic ? 'i' : '0';
  s += ',';
  s += std::to_string(font.charset);
  return s;
}

// Reads the text Font_To_Str writes. Fewer than three commas or an empty part are refused before
// anything is stored in `font`; a bad number is found later, when some members may already be
// changed.
bool Str_To_Font(std::string_view text, Font_Spec& font) {
  std::string_view parts[4];
  std::string_view rest = text;
  for (int i = 0; i < 3; ++i) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    parts[i] = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
  }
  // Everything after the third comma is the last part, so a further comma makes the charset fail
  // to parse.
  parts[3] = rest;
  for (const auto p : parts) {
    if (p.empty()) return false;
  }
  int size = 0, charset = 0;
  if (!Parse_Int(parts[1], size)) return false;
  // The size is stored before the charset is checked, so "Arial,12,b0,x" returns false and still
  // leaves size 12 in `font`.
  font.size = size;
  if (!Parse_Int(parts[3], charset)) return false;
  font.charset = charset;
  // The loop above has ruled out empty parts, so the first character exists. The second may not,
  // hence the size test for italic; a style of just "b" means bold only.
  font.bold = parts[2][0] == 'b';
  font.italic = parts[2].size() > 1 && parts[2][1] == 'i';
  font.name = std::string(parts[0]);
  return true;
}

// --- the settings file ------------------------------------------------------------

Settings::Settings(std::string path, platform::File_System& fs)
    : ini_(std::move(path), fs), fs_(&fs) {}

std::string_view Settings::Section(Key key) const {
  return Setting_Section_Name(Setting_Section_Of(key));
}

bool Settings::Get_Bool(Key key) const {
  const auto& def = Setting_Definition(key);
  // The default goes through Default_Int because the table keeps defaults as text: "1" becomes
  // true, "0" and an empty text false.
  return ini_.Read_Bool(Section(key), def.name, Default_Int(def) != 0);
}

// Separates a missing value from a bad one. For "Dblclick_file_action" (default 2, range 0 to 5,
// fallback 0) a missing key gives 2, while a stored "9" or "abc" gives 0. Keys without a range
// leave the parsing to the settings file class.
int Settings::Get_Int(Key key) const {
  const auto& def = Setting_Definition(key);
  const int fallback_default = Default_Int(def);
  if (!def.ranged) return ini_.Read_Integer(Section(key), def.name, fallback_default);
  // This test has to come before the parsing; otherwise a missing key would end in the fallback
  // instead of the default.
  if (!ini_.Value_Exists(Section(key), def.name)) return fallback_default;
  int v = 0;
  if (!Parse_Int(ini_.Read_String(Section(key), def.name), v) || v < def.low || v > def.high) {
    return def.fallback;
  }
  return v;
}

std::string Settings::Get_String(Key key) const {
  const auto& def = Setting_Definition(key);
  return ini_.Read_String(Section(key), def.name, def.default_text);
}

bool Settings::Get_Bool(Key key, int item) const {
  const auto& def = Setting_Definition(key);
  return ini_.Read_Bool(Section(key), Setting_Item_Name(key, item), Default_Int(def) != 0);
}

// No range is applied to items, and no pattern key in the table has one. Callers check the numbers
// themselves, as Read_Column_List does.
int Settings::Get_Int(Key key, int item) const {
  const auto& def = Setting_Definition(key);
  return ini_.Read_Integer(Section(key), Setting_Item_Name(key, item), Default_Int(def));
}

// The pattern keys in the table have empty defaults, so an item that is not stored reads as an
// empty text; Load_History_Lists relies on this to skip it.
std::string Settings::Get_String(Key key, int item) const {
  const auto& def = Setting_Definition(key);
  return ini_.Read_String(Section(key), Setting_Item_Name(key, item), def.default_text);
}

// Tells a value stored in the file from a default, which the Get functions do not show.
bool Settings::Has_Value(Key key) const {
  return ini_.Value_Exists(Section(key), Setting_Key_Name(key));
}

void Settings::Set_Bool(Key key, bool value) {
  ini_.Write_Bool(Section(key), Setting_Key_Name(key), value);
}
// The value is written without a look at the key's range. One outside it is stored as it is, and
// Get_Int then answers with the fallback.
void Settings::Set_Int(Key key, int value) {
  ini_.Write_Integer(Section(key), Setting_Key_Name(key), value);
}
void Settings::Set_String(Key key, std::string_view value) {
  ini_.Write_String(Section(key), Setting_Key_Name(key), value);
}
void Settings::Set_Bool(Key key, int item, bool value) {
  ini_.Write_Bool(Section(key), Setting_Item_Name(key, item), value);
}
void Settings::Set_Int(Key key, int item, int value) {
  ini_.Write_Integer(Section(key), Setting_Item_Name(key, item), value);
}
void Settings::Set_String(Key key, int item, std::string_view value) {
  ini_.Write_String(Section(key), Setting_Item_Name(key, item), value);
}
// After this the Get functions return the default of the table again.
void Settings::Delete(Key key) {
  ini_.Delete_Key(Section(key), Setting_Key_Name(key));
}
void Settings::Delete(Key key, int item) {
  ini_.Delete_Key(Section(key), Setting_Item_Name(key, item));
}

// False means that no font is stored; `font` then keeps what the caller put in, so it can be
// filled with a default beforehand. True means only that a text is stored, since the result of
// parsing it is not passed on.
bool Settings::Get_Font(Key key, Font_Spec& font) const {
  const std::string text = Get_String(key);
  if (text.empty()) return false;
  Str_To_Font(text, font);
  return true;
}

void Settings::Set_Font(Key key, const Font_Spec& font) {
  Set_String(key, Font_To_Str(font));
}

void Settings::Write_New_Disk_Description(int value) {
  // A value outside 0 to 2 is stored as 0, the same number Get_Int gives for a bad stored value of
  // this key.
  Set_Int(Key::New_Disk_Description, value < 0 || value > 2 ? 0 : value);
}

// Reads items 0, 1, 2 and so on up to the first one that is missing or invalid; whatever is stored
// behind such a gap is not seen. This is why Write_Column_List numbers its items without gaps.
std::vector<Column_Item> Settings::Read_Column_List(Column_List list) const {
  const Column_Keys keys = Keys_Of(list);
  std::vector<Column_Item> items;
  const std::string_view section = Setting_Section_Name(Setting_Section::View_Columns);
  for (int i = 0; i < kMax_Columns; ++i) {
    Column_Item item;
    // Type 0 is a valid column, so -1 stands for a missing item and ends the list in the range
    // check below.
    item.type = ini_.Read_Integer(section, Setting_Item_Name(keys.type, i), -1);
    if (keys.has_width) {
      item.width = ini_.Read_Integer(section, Setting_Item_Name(keys.width, i), 0);
      // A missing width reads as 0 and ends the list even when the item has a valid type.
      if (item.width < 1) break;
    }
    if (item.type < 0 || item.type > kMax_Column_Type) break;
    items.push_back(item);
  }
  // Without one usable item, the file list gets columns of types 0, 2, 3 and 4 and the search list
  // one of type 0, each 150 wide. The quick info list stays empty, so an empty choice is kept
  // there.
  if (items.empty()) {
    if (list == Column_List::Files) return {{150, 0}, {150, 2}, {150, 3}, {150, 4}};
    if (list == Column_List::Search) return {{150, 0}};
  }
  return items;
}

void Settings::Write_Column_List(Column_List list, const std::vector<Column_Item>& items) {
  const Column_Keys keys = Keys_Of(list);
  const std::string_view section = Setting_Section_Name(Setting_Section::View_Columns);
  // Items beyond kMax_Columns are dropped, as the reader would not look for them.
  const int count = std::min<int>(static_cast<int>(items.size()), kMax_Columns);
  // The batch object lives until the function returns, so the deletions at the end belong to the
  // same batch as the writes.
  Ini_File::Batch batch(ini_);
  for (int i = 0; i < count; ++i) {
    if (keys.has_width)
      ini_.Write_Integer(section, Setting_Item_Name(keys.width, i), items[i].width);
    ini_.Write_Integer(section, Setting_Item_Name(keys.type, i), items[i].type);
  }
  // Removes what a longer list left behind. After going from five columns to three, items 3 and 4
  // would otherwise follow directly on item 2 and be read as part of the new list. An empty list
  // deletes every item, and the next read then gives the defaults.
  for (int i = count; i <= kMax_Column_Type; ++i) {
    if (keys.has_width) ini_.Delete_Key(section, Setting_Item_Name(keys.width, i));
    ini_.Delete_Key(section, Setting_Item_Name(keys.type, i));
  }
}

History_Lists Settings::Load_History_Lists() const {
  History_Lists lists;
  for (int l = 0; l < kHistory_List_Count; ++l) {
    for (int i = 0; i < kMax_History_Items; ++i) {
      std::string v = Get_String(kHistory_Keys[l], i);
      // Empty items are skipped and the rest move up: with only items 0 and 2 stored, the list
      // holds two entries at positions 0 and 1. The position in the list is therefore not always
      // the number in the file.
      if (!v.empty()) lists[l].push_back(std::move(v));
    }
  }
  return lists;
}

void Settings::Save_History_Lists(const History_Lists& lists) {
  Ini_File::Batch batch(ini_);
  for (int l = 0; l < kHistory_List_Count; ++l) {
    // Entries after the first kMax_History_Items are not stored, so the ones worth keeping have to
    // stand at the front of the list.
    const int count = std::min<int>(static_cast<int>(lists[l].size()), kMax_History_Items);
    for (int i = 0; i < count; ++i) Set_String(kHistory_Keys[l], i, lists[l][i]);
  }
}

void Settings::Clear_Search_History(const std::string& last_search_file) {
  // The whole section goes, not just the seven histories: "Search_Query" lies in it too and
  // returns to its default of 1.
  ini_.Erase_Section(Setting_Section_Name(Setting_Section::Search_Params));
  // An empty name means there is no file to delete. The section is already erased when the error
  // is thrown, so a caller that catches it must not take the history as still there.
  if (!last_search_file.empty() && !fs_->Delete_If_Exists(last_search_file)) {
    throw Error(Error::Kind::Io, "Cannot delete \"" + last_search_file + "\"");
  }
}

Category_Colors Settings::Load_Category_Colors() const {
  Category_Colors colors{};
  for (int i = 0; i < kFile_Category_Count; ++i) {
    // Read as 64 bits so that every value of the unsigned 32-bit colour fits; from 0x80000000 up
    // it would not fit an int.
    const std::int64_t v = ini_.Read_Int64("Colors", kCategories[i].name, 0);
    // 0 stands for "nothing stored", so a category without an entry shows its built-in colour, for
    // example 0x008000 for "Music files". A stored 0 is treated the same way.
    colors[i] = v == 0 ? kCategories[i].color : static_cast<std::uint32_t>(v);
  }
  return colors;
}

void Settings::Save_Category_Colors(const Category_Colors& colors) {
  Ini_File::Batch batch(ini_);
  for (int i = 0; i < kFile_Category_Count; ++i) {
    // Every category is written, changed or not, so after one save a later change of a built-in
    // colour no longer reaches this user.
    ini_.Write_Integer("Colors", kCategories[i].name, colors[i]);
  }
}

// The form's name is itself the section name, so each form needs its own, different from the
// sections of the key table.
void Settings::Save_Form_Placement(std::string_view form_name, const Form_Placement& placement) {
  Ini_File::Batch batch(ini_);
  ini_.Write_Integer(form_name, "Top", placement.top);
  ini_.Write_Integer(form_name, "Left", placement.left);
  ini_.Write_Integer(form_name, "Width", placement.width);
  ini_.Write_Integer(form_name, "Height", placement.height);
  ini_.Write_Bool(form_name, "Maximized", placement.maximized);
}

// Values missing in the file are taken from `current`, so a form without a stored section comes
// back unchanged.
Form_Placement Settings::Restore_Form_Placement(std::string_view form_name,
                                                const Form_Placement& current,
                                                bool resizable) const {
  Form_Placement p = current;
  if (ini_.Read_Bool(form_name, "Maximized", current.maximized)) {
    p.maximized = true;
    // A maximized form keeps the position and size of `current`; the stored numbers are not read
    // in this case.
    return p;
  }
  // Needed when the file says the form is not maximized but `current` is.
  p.maximized = false;
  p.top = ini_.Read_Integer(form_name, "Top", current.top);
  p.left = ini_.Read_Integer(form_name, "Left", current.left);
  // A form of fixed size takes only its position from the file; a size stored earlier must not
  // stretch it.
  if (resizable) {
    p.width = ini_.Read_Integer(form_name, "Width", current.width);
    p.height = ini_.Read_Integer(form_name, "Height", current.height);
  }
  return p;
}

// --- location ---------------------------------------------------------------------

std::optional<std::string> Settings_File_Argument(const std::vector<std::string>& args) {
  // The "/i=" form counts only as the first argument. With nothing after the "=" it is ignored,
  // and the search for "--ini" goes on.
  if (!args.empty() && args[0].starts_with("/i=") && args[0].size() > 3) return args[0].substr(3);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Arguments after "--" are not options, so an "--ini" there is left alone.
    if (a == "--") break;
    if (a.starts_with("--ini=") && a.size() > 6) return a.substr(6);
    // The following argument is taken as the path whatever it looks like; an "--ini" at the very
    // end has no path and is ignored.
    if (a == "--ini" && i + 1 < args.size()) return args[i + 1];
  }
  return std::nullopt;
}

// Chooses in the order argument, user folder, program folder. The only file it may create is the
// user's copy of the program folder's settings, and it never creates the user folder.
Settings_Location Locate_Settings_File(const std::vector<std::string>& args,
                                       const std::string& program_folder,
                                       const std::string& user_folder, platform::File_System& fs) {
  Settings_Location where;
  if (const auto arg = Settings_File_Argument(args)) {
    const std::string folder = Folder_Of(*arg);
    // Only the folder has to exist, so the argument may name a new file; a bare name has no folder
    // part and is accepted too. If the folder is missing, the argument is passed over without an
    // error and the usual places are tried.
    if (folder.empty() || fs.Is_Directory(folder)) {
      where.path = *arg;
      where.from_argument = true;
      return where;
    }
  }
  const std::string program_file = Join_Path(program_folder, "tessary.ini");
  const std::string user_file = Join_Path(user_folder, "tessary.ini");
  where.path = program_file;
  // Without a user folder the program folder's path is returned even when no file is there yet.
  if (!fs.Is_Directory(user_folder)) return where;

  const bool program_has_file = fs.Exists(program_file);
  // An existing user file is never overwritten, so the copy is made once and later changes to the
  // program folder's file do not reach this user.
  if (!fs.Exists(user_file) && program_has_file) {
    std::string bytes;
    if (fs.Read_File(program_file, bytes).Ok()) {
      try {
        fs.Write_File_Atomic(user_file, bytes);
        where.copied_from_program_folder = true;
      } catch (const Error&) {
        // Not copied: the program folder's file stays the one used.
      }
    }
  }
  // The user's file is chosen when it exists, copied just now or earlier, and also when neither
  // file exists, so that new settings start in the user folder. Only a copy that did not succeed
  // leaves the program folder's file in use.
  if (fs.Exists(user_file) || !program_has_file) where.path = user_file;
  return where;
}

}  // namespace tessary::settings
