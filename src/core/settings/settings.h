// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The settings file "tessary.ini": the table of every key the program uses
// (section, key name, default text) and typed accessors by key. Every write
// goes to the file at once (atomically); nothing needs saving at exit.
//
// Other modules name keys by their identifier (`Key::Loan_Max_Day`). Keys of
// the section "Report_Disks" carry the prefix "Report_" in their identifier
// (`Key::Report_Group` is the key "Group"); pattern keys ("..._%d") lose the
// "_%d" (`Key::NameHistory_Item` is "NameHistory_Item_%d") and take an item
// number.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file_system.h"
#include "core/settings/ini_file.h"

namespace tessary::settings {

enum class Setting_Section {
  Options,
  View,
  View_Size,
  View_Columns,
  Search_Params,
  External_Vewers,
  Report_Disks,
  New_Disk_Code,
};
inline constexpr int kSetting_Section_Count = 8;

enum class Setting_Type { Bool, Int, String, Font };

// Every key, in the order of the key table.
enum class Key {
  Language,
  Lng_File,
  Last_Copy_To,
  Last_Search_onHard,
  Continuous_Adding,
  Scan_Only_Folders,
  Import_Files,
  Import_Schema,
  CDDB_Retrieve,
  CRC32_Calculation,
  Message_Beep,
  New_Disk_Description,
  NDN_underscores_to_spaces,
  NDN_use_template,
  NDN_Disk_name_template_0,
  NDC_use_template,
  Execute_Report,
  Report_Dont_Preview,
  Scan_Hard_Drives,
  Smart_Drive_Select,
  Use_Translated_Help,
  Loan_Max_Day,
  Exchange_Path,
  LeftClick_Menu,
  Check_Files_In_Search,
  Check_Folders_In_Search,
  Check_Disks_In_Search,
  Search_folders_along_with_files,
  Save_Last_Search_In_SQ_File,
  Database_Path,
  CDAudioInterface,
  FileSize_IECprefixes,
  MinimizeSystemTray,
  Catch_New_Disks,
  DoneWav,
  Show_DiskCode_in_Catalog_Overview,
  Dblclick_file_action,
  Show_ToolBar_Caption,
  Display_Loans_Menu,
  Display_Disk_Utilities_Menu,
  Display_StartMacro_Menu,
  ToolBar_ImageLarge,
  ToolBar_Caption_List,
  Quick_Info_Toggle,
  Disk_Preview_Toggle,
  Preview_Toggle,
  Simple_Search_Mode,
  Files_Icon_View,
  Files_Sort,
  Files_Sort_Descend,
  CD_Prop_Adv_Add,
  CD_Prop_Adv_Edit,
  Last_Used_Group,
  Last_Viewed_Group,
  DontShowStartUp,
  PreviewText_Font,
  PreviewText_WordWrap,
  Preview_ActivePage,
  FileList_Font,
  Tree_Font,
  Main_Font,
  BiDi_RTL_Texts,
  Display_Alt_File_Names,
  Display_Alt_File_Names_Format,
  Display_File_Names_Colored,
  Display_Disk_Colored,
  File_List_HotTrack,
  Tree_HotTrack,
  File_List_Hints,
  File_Splitter,
  Find_Splitter,
  Preview_Splitter,
  View_Column_Width,
  View_Column_Type,
  Search_Column_Width,
  Search_Column_Type,
  QuickInfo_Column_Type,
  NameHistory_Item,
  DiskName_HI,
  Disk_Specimen_HI,
  Disk_Code_HI,
  Disk_Descript_HI,
  FS_Text_HI,
  Alt_Name_HI,
  Search_Query,
  External_Vewer_TXT,
  External_Vewer_PIC,
  Report_Group,
  Report_Group_Disks_Size,
  Report_Group_Disks_Count,
  Report_Group_Name_By_All_Lines,
  Report_Only_Selected_Group,
  Report_Disk,
  Report_VolumeLabel,
  Report_Disk_Size,
  Report_Loading_Date,
  Report_Location,
  Report_Descr,
  NDC_Disk_code_template_def,
  Exclude_Mask,
  // The CDDB server's base address and the user and host names its hello
  // sends (empty: the login and computer names).
  CDDB_Server,
  CDDB_Hello_User,
  CDDB_Hello_Host,
};
inline constexpr int kSetting_Key_Count = 103;

struct Setting_Def {
  Setting_Section section;
  std::string_view name;          // key name, or a pattern with "%d"
  std::string_view default_text;  // as stored in the file
  Setting_Type type;
  bool ranged;  // ints with an allowed range: a stored value that is not a
  int low;      // number or lies outside low..high reads as `fallback`
  int high;
  int fallback;
};

// The table row of a key.
const Setting_Def& Setting_Definition(Key key);
// The key name or pattern ("View_Column_Width_%d").
std::string_view Setting_Key_Name(Key key);
std::string_view Setting_Default(Key key);
std::string_view Setting_Section_Name(Setting_Section section);
Setting_Section Setting_Section_Of(Key key);
bool Setting_Is_Pattern(Key key);
// The key name of item `item` of a pattern key ("NameHistory_Item_3").
std::string Setting_Item_Name(Key key, int item);

// A font as the settings file stores it: "name,size,style,charset", where
// style is two characters ("b" or "0", then "i" or "0"), e.g. "Tahoma,8,b0,204".
struct Font_Spec {
  std::string name;
  int size = 0;  // points
  bool bold = false;
  bool italic = false;
  int charset = 1;  // numeric character set (1: default)
};
std::string Font_To_Str(const Font_Spec& font);
// Changes `font` from `text` only when all four parts are non-empty; then
// sets size, charset, bold, italic and name in that order and stops silently
// at a part that does not parse (parts already set stay). Returns whether
// every part was applied.
bool Str_To_Font(std::string_view text, Font_Spec& font);

// A window's placement as stored in its own section ("MainForm_CD").
struct Form_Placement {
  int top = 0;
  int left = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// File list and search result list columns ("View.Columns").
enum class Column_List { Files, Search, Quick_Info };
struct Column_Item {
  int width = 0;  // unused for Quick_Info
  int type = 0;   // column type 0..kMax_Columns - 1
};
// The column types there are (the list vocabulary of core/columns): one set
// holds each at most once.
inline constexpr int kMax_Columns = 65;

// The seven search history lists, in stored order.
enum class History_List {
  File_Name,
  Disk_Name,
  Specimen,
  Disk_Code,
  Disk_Description,
  File_Text,
  Alt_Name,
};
inline constexpr int kHistory_List_Count = 7;
inline constexpr int kMax_History_Items = 30;
using History_Lists = std::array<std::vector<std::string>, kHistory_List_Count>;

// The eight file-type categories and their built-in colours (0x00BBGGRR).
struct File_Category {
  std::string_view name;  // English name: the key in "Colors" and "CommonFile"
  std::string_view extensions;
  std::uint32_t color;
};
inline constexpr int kFile_Category_Count = 8;
const std::array<File_Category, kFile_Category_Count>& File_Categories();
using Category_Colors = std::array<std::uint32_t, kFile_Category_Count>;

class Settings {
 public:
  // Opens (reads) the settings file; a missing file reads as all defaults.
  explicit Settings(std::string path, platform::File_System& fs = platform::Real_File_System());

  const std::string& Path() const { return ini_.Path(); }
  // The INI file underneath, for sections outside the key table.
  Ini_File& Ini() { return ini_; }
  const Ini_File& Ini() const { return ini_; }

  // Typed reads: the stored value or the table default (ranged ints as their
  // rules say). Reading a key as another type than its table type uses the
  // same parsing (bool: integer other than 0; int: decimal).
  bool Get_Bool(Key key) const;
  int Get_Int(Key key) const;
  std::string Get_String(Key key) const;
  // Pattern keys: item `item` (from 0).
  bool Get_Bool(Key key, int item) const;
  int Get_Int(Key key, int item) const;
  std::string Get_String(Key key, int item) const;
  bool Has_Value(Key key) const;

  // Writes go to the file at once; tessary::Error when that fails.
  void Set_Bool(Key key, bool value);
  void Set_Int(Key key, int value);
  void Set_String(Key key, std::string_view value);
  void Set_Bool(Key key, int item, bool value);
  void Set_Int(Key key, int item, int value);
  void Set_String(Key key, int item, std::string_view value);
  void Delete(Key key);
  void Delete(Key key, int item);

  // Fonts ("PreviewText_Font", "FileList_Font", "Tree_Font", "Main_Font"):
  // `font` is changed as Str_To_Font says; false when nothing is stored.
  bool Get_Font(Key key, Font_Spec& font) const;
  void Set_Font(Key key, const Font_Spec& font);

  // The names used by the rest of the program.
  bool Read_Bool_Setting(Key key) const { return Get_Bool(key); }
  int Read_Int_Setting(Key key) const { return Get_Int(key); }
  std::string Read_Str_Setting(Key key) const { return Get_String(key); }
  void Write_Bool_Setting(Key key, bool value) { Set_Bool(key, value); }
  void Write_Int_Setting(Key key, int value) { Set_Int(key, value); }
  void Write_Str_Setting(Key key, std::string_view value) { Set_String(key, value); }

  int Read_Files_View_Style() const { return Get_Int(Key::Files_Icon_View); }
  int Read_Files_Sort() const { return Get_Int(Key::Files_Sort); }
  int Read_New_Disk_Description() const { return Get_Int(Key::New_Disk_Description); }
  // Stores 0 for a value outside 0..2.
  void Write_New_Disk_Description(int value);
  int Read_CD_Audio_Interface() const { return Get_Int(Key::CDAudioInterface); }

  // Column lists. Reading stops at the first item with a width below 1 or a
  // type outside 0..36 (Quick_Info: type only); an empty file list or search
  // list gives its built-in columns. Writing stores every item (at most 37)
  // and deletes the keys of the item numbers after the last up to 36.
  std::vector<Column_Item> Read_Column_List(Column_List list) const;
  void Write_Column_List(Column_List list, const std::vector<Column_Item>& items);

  // Search histories: at most 30 items each; loading skips empty values.
  History_Lists Load_History_Lists() const;
  void Save_History_Lists(const History_Lists& lists);
  // Erases the whole "Search_Params" section and deletes `last_search_file`
  // when it is not empty.
  void Clear_Search_History(const std::string& last_search_file = {});

  // "Colors": 0 or a missing key keeps the built-in colour.
  Category_Colors Load_Category_Colors() const;
  void Save_Category_Colors(const Category_Colors& colors);

  // Window placement in the section named after the window. Restoring starts
  // from `current`: when "Maximized" (default: current.maximized) is true the
  // result is maximised and keeps current bounds; otherwise top and left are
  // read (defaults: current) and, for a resizable window, width and height.
  void Save_Form_Placement(std::string_view form_name, const Form_Placement& placement);
  Form_Placement Restore_Form_Placement(std::string_view form_name, const Form_Placement& current,
                                        bool resizable) const;

 private:
  std::string_view Section(Key key) const;

  Ini_File ini_;
  platform::File_System* fs_;
};

// Where the settings file is, decided once at start-up:
// 0. A first argument "/i=FILE" (or "--ini=FILE", or "--ini FILE") whose
//    folder exists names the file; nothing else is looked at.
// 1. Otherwise, when the per-user folder exists: a missing per-user
//    "tessary.ini" is first copied from the program folder's (silently, when
//    that one exists); then the per-user file is used when it exists, or when
//    the program folder has none either (it is created on the first write).
// 2. Otherwise the program folder's "tessary.ini".
struct Settings_Location {
  std::string path;
  bool from_argument = false;
  bool copied_from_program_folder = false;
};
Settings_Location Locate_Settings_File(const std::vector<std::string>& args,
                                       const std::string& program_folder,
                                       const std::string& user_folder,
                                       platform::File_System& fs = platform::Real_File_System());
// The settings file argument ("/i=FILE", "--ini=FILE", "--ini FILE") among
// `args` (program arguments without the program name), if any.
std::optional<std::string> Settings_File_Argument(const std::vector<std::string>& args);

}  // namespace tessary::settings
