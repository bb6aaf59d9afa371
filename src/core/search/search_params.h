// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The search record and the search panel's state as plain values.
//
// The panel (GUI or command line) keeps a Search_Panel_State; at "Start" the
// state becomes one T_Search_Params record, which is all the engine reads.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/date_time.h"
#include "core/search/mask.h"
#include "core/search/property_conditions.h"
#include "core/settings/settings.h"

namespace tessary {
class Prompter;
class Texts;
}  // namespace tessary

namespace tessary::search {

inline constexpr std::size_t kMax_File_Name_Chars = 150;

// Search modes.
enum Search_Mode : std::uint8_t { kMode_New = 0, kMode_In_Results = 1, kMode_Add = 2 };

// The conditions of one search. Text fragments for the disk name, disk
// description, disk code, stored body text and alternative name are held
// lower-cased; the specimen fragment as typed.
struct T_Search_Params {
  bool Include_Folders = false;
  bool Include_Files = true;
  bool Include_Disks = false;  // disks themselves; then no folders or files
  std::string File_Name;       // mask list, or query when File_Name_Query
  bool File_Name_Query = false;
  std::string Disk_Name;
  std::string Disk_Specimen;
  std::string Disk_Code;
  std::string Disk_Descript;
  std::string File_Types;                // extension list; empty = any type
  Day_Ordinal Date_Min = 0;              // 0 = no bound
  Day_Ordinal Date_Max = 0;              // 0 = no bound
  std::uint8_t File_Size_Condition = 0;  // Size_Condition
  std::int64_t File_Size = -1;           // -1 = no size condition
  bool File_Storage = false;
  std::string File_Storage_Text_Fragment;
  std::int32_t Location_ID = 0;  // 0 = any location
  std::uint8_t Search_Mode = kMode_New;
  bool Alt_Name = false;
  std::string Alt_Name_Fragment;
  // Conditions on the stored properties (all must hold); files only.
  std::vector<Property_Condition> Properties;
};

// The scope of a search.
enum Scope_Kind : std::uint8_t { kScope_All = 0, kScope_Group = 1, kScope_Disk = 2 };

struct TSelected {
  std::uint8_t Kind = kScope_All;
  std::int32_t ID = -1;  // group or disk id; -1 for all groups
  std::string Name;      // the text of the scope box
};

// One row of the panel's property conditions as typed: the property's
// name, the operator (an index into kProperty_Operators) and the value.
struct Property_Row {
  std::string key;    // Property_Key_n
  int op = 0;         // Property_Op_n
  std::string value;  // Property_Value_n
};
// The operators of a property row, as Parse_Property_Condition reads them.
inline constexpr std::array<std::string_view, 5> kProperty_Operators = {"contains", "=", "<", ">",
                                                                        "range"};
// The most rows the panel offers and a query file keeps.
inline constexpr int kMax_Property_Rows = 8;

// What the search panel holds, control by control (the control names are in
// the comments; saved queries use them as keys).
struct Search_Panel_State {
  std::string file_name;         // FileName_Combo
  bool file_name_query = true;   // FileName_Query_CB
  std::string disk_name;         // DiskName_E
  std::string disk_specimen;     // Disk_Specimen_E
  std::string disk_code;         // Disk_Code_CB
  std::string disk_descript;     // Disk_Descript_E
  std::int32_t location_id = 0;  // Disk_Location_Combo; 0 = the empty first entry
  TSelected scope;               // Look_In_E
  bool include_files = true;     // Include_Files_CB
  bool include_folders = false;  // Include_Folders_CB
  bool include_disks = false;    // Include_Disks_CB
  std::array<bool, kFile_Category_Count> file_types{};  // FileTypes_0 .. FileTypes_7
  bool specify_date = false;                            // Specify_Date_CheckBox
  bool date_min_check = false;                          // File_Date_Min_Check
  Day_Ordinal date_min = 0;                             // File_Date_Min
  bool date_max_check = false;                          // File_Date_Max_Check
  Day_Ordinal date_max = 0;                             // File_Date_Max
  bool size_check = false;                              // File_Size_Check
  int size_condition = 0;           // File_Size_Condition_CB: 0 at most, 1 equal, 2 at least
  std::int64_t size_value = 0;      // File_Size_E
  int size_unit = 1;                // File_Size_Measure_Combo: 0 "B", 1 "K", 2 "M"
  bool storage_check = false;       // File_Storage_Check
  std::string storage_fragment;     // File_Storage_Text_Fragment_E
  bool alt_name_check = false;      // Alt_Name_Check
  std::string alt_name_fragment;    // Alt_Name_Fragment_E
  bool property_check = false;             // Property_Check
  std::vector<Property_Row> property_rows;  // the property rows as typed
  // The conditions the search uses: the rows that have a name, parsed (the
  // panel fills them from the rows; the command line from --prop).
  std::vector<Property_Condition> properties;
  int search_mode = kMode_New;      // Search_Mode_Combo
  bool simple_search_mode = false;  // main window's "Simple search": hides the extras
  // History lists of the seven text boxes, most recent first, in the order
  // of settings::History_List.
  settings::History_Lists histories;
};

// Settings that the panel's rules read.
struct Search_Panel_Settings {
  bool check_files_in_search = true;             // Check_Files_In_Search
  bool check_folders_in_search = false;          // Check_Folders_In_Search
  bool check_disks_in_search = false;            // Check_Disks_In_Search
  bool search_folders_along_with_files = false;  // Search_folders_along_with_files
};

// ---- Panel rules (what the check boxes do when clicked) ----

// Checking "Disks" unchecks "Files" and "Folders"; checking either of those
// unchecks "Disks". Unchecking "Files" unchecks the stored-text and
// alternative-name conditions; with neither "Files" nor "Folders" the date and
// size conditions are unchecked. Each does nothing when the state is unchanged.
void Set_Include_Disks(Search_Panel_State& s, bool checked);
void Set_Include_Files(Search_Panel_State& s, bool checked);
void Set_Include_Folders(Search_Panel_State& s, bool checked);
// Unchecking "Specify date:" unchecks "min" and "max".
void Set_Specify_Date(Search_Panel_State& s, bool checked);

// The conditions of the property rows that have a name (all of them while
// `property_check` is on, none while it is off). A row whose operator
// cannot take its value gives nothing, with `error` set and `bad_row` its
// index.
std::optional<std::vector<Property_Condition>> Property_Conditions_Of(const Search_Panel_State& s,
                                                                      std::string& error,
                                                                      int& bad_row);

// "Clear": empties the texts, resets scope, location, categories and every
// condition, and applies the default include boxes. The date pickers show
// `today`; the scope shows `all_groups_caption`. Histories are kept.
void Clear_Search_Panel(Search_Panel_State& s, const Search_Panel_Settings& settings,
                        Day_Ordinal today, const std::string& all_groups_caption);

// Which controls are shown: simple search mode hides the query check box,
// the specimen and code boxes and the search modes; the categories, stored
// text and alternative name belong to "Files".
inline bool Query_Check_Visible(const Search_Panel_State& s) {
  return !s.simple_search_mode;
}
inline bool Extra_Disk_Boxes_Visible(const Search_Panel_State& s) {
  return !s.simple_search_mode;
}
inline bool Search_Mode_Visible(const Search_Panel_State& s) {
  return !s.simple_search_mode;
}
inline bool File_Types_Visible(const Search_Panel_State& s) {
  return s.include_files;
}
// "Folders" can be checked only while no file-only condition is set.
bool Include_Folders_Enabled(const Search_Panel_State& s, const Search_Panel_Settings& settings);
// "Start" needs at least one of the three include boxes.
inline bool Can_Start(const Search_Panel_State& s) {
  return s.include_files || s.include_folders || s.include_disks;
}

// The first phase of "Start": the record from the panel. Refuses (returns
// nothing) when "min" and "max" are both set and max is before min; the
// message "msg_Date_Max_CANT_by_Most_Min" has then been shown through
// `prompter` and the caller puts the focus on the min date picker.
// `page_is_empty`: the current result page holds no items (then the search
// mode is always "new").
std::optional<T_Search_Params> Build_Search_Params(const Search_Panel_State& panel,
                                                   const Search_Panel_Settings& settings,
                                                   bool page_is_empty, Prompter& prompter,
                                                   const Texts& texts);

}  // namespace tessary::search
