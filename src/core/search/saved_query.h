// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Saved search queries (".tsy_sq" files), the last-search file and the
// search history lists, as functions over the panel's plain state.
//
// A query file is an INI file: section "Header" with the key "Sign" holding
// kQuery_Signature, and section "SQ" with one key per saved control, named
// like the control (see kSaved_Controls). Check boxes are "1" or "0", fixed
// lists their item index, the date pickers a date in the short date format,
// the size box a decimal number, text boxes their text. The property rows of
// the panel follow them (see kProperty_Check_Key).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"
#include "core/search/search_params.h"

namespace tessary {
class Prompter;
class Texts;
}  // namespace tessary
namespace tessary::platform {
class File_System;
}
namespace tessary::settings {
class Settings;
}

namespace tessary::search {

inline constexpr std::string_view kQuery_Signature = "Tessary Cataloguer Search Query v1";
inline constexpr std::string_view kQuery_Header_Section = "Header";
inline constexpr std::string_view kQuery_Sign_Key = "Sign";
inline constexpr std::string_view kQuery_Section = "SQ";
inline constexpr std::string_view kQuery_Extension = ".tsy_sq";
inline constexpr std::string_view kLast_Search_File_Name = "last_search.tsy_sq";
inline constexpr std::string_view kQueries_Folder_Name = "Search Queries";

// The saved controls in the order they are written and read. Reading in this
// order matters: "Disks" is read before "Files" and "Folders", and checking
// it unchecks them.
inline constexpr std::array<std::string_view, 29> kSaved_Controls = {
    "FileName_Combo",
    "DiskName_E",
    "Disk_Specimen_E",
    "Disk_Code_CB",
    "Disk_Descript_E",
    "Include_Disks_CB",
    "Include_Files_CB",
    "Include_Folders_CB",
    "FileTypes_0",
    "FileTypes_1",
    "FileTypes_2",
    "FileTypes_3",
    "FileTypes_4",
    "FileTypes_5",
    "FileTypes_6",
    "FileTypes_7",
    "Specify_Date_CheckBox",
    "File_Date_Min_Check",
    "File_Date_Min",
    "File_Date_Max_Check",
    "File_Date_Max",
    "File_Size_Check",
    "File_Size_Condition_CB",
    "File_Size_E",
    "File_Size_Measure_Combo",
    "File_Storage_Check",
    "File_Storage_Text_Fragment_E",
    "Alt_Name_Check",
    "Alt_Name_Fragment_E",
};

// After the saved controls come the property rows of the panel:
// "Property_Check" ("1" or "0") and, per row n from 0, "Property_Key_n",
// "Property_Op_n" (an index into kProperty_Operators) and
// "Property_Value_n". Readers that know only the controls above ignore them.
inline constexpr std::string_view kProperty_Check_Key = "Property_Check";

// The last-search file in a queries folder (which ends in "/").
std::string Last_Search_File(const std::string& queries_folder);

// Writes the panel to `path` in one atomic save. On failure shows
// "err_Cant_Write_On_Disk" (caption "cap_Error") as a warning through
// `prompter` and returns false; the file is then left as it was.
// `short_date` is the short date pattern (settings::Date_Format).
bool Save_Query(const std::string& path, const Search_Panel_State& panel,
                std::string_view short_date, platform::File_System& fs, Prompter& prompter,
                const Texts& texts);

// Reads a query file into the panel. A file without the signature (or one
// that cannot be read) changes nothing and returns false, silently.
// Otherwise the panel is cleared as by "Clear" (keeping its scope, location
// and histories) and every saved control found with a non-empty value is set
// in the listed order, its check box rules applied. Unreadable values fall
// back: a list index to 0, a date to `today`, a size to 0.
bool Load_Query(const std::string& path, Search_Panel_State& panel,
                const Search_Panel_Settings& settings, Day_Ordinal today,
                std::string_view short_date, platform::File_System& fs);

// Moves each non-empty box text to the top of its history list (inserting it
// when new). Lists are not cut here; only 30 items of each are stored.
void Remember_History(Search_Panel_State& panel);

// The histories from and to the settings file (section "Search_Params").
void Load_Histories(const settings::Settings& settings, Search_Panel_State& panel);
void Store_Histories(settings::Settings& settings, const Search_Panel_State& panel);

// "Delete search history": after a confirmation (No is the default) erases
// the settings section "Search_Params" and deletes the last-search file.
// Returns whether it was done; the caller then reloads the panel's histories
// (Load_Histories). Failures throw tessary::Error.
bool Erase_Search_History(settings::Settings& settings, const std::string& last_search_file,
                          Prompter& prompter, const Texts& texts);

// A date in a short date pattern (tokens yyyy, yy, mm, m, dd, d; other
// characters must match); nothing when the text is not such a date.
std::optional<Day_Ordinal> Parse_Short_Date(std::string_view text, std::string_view pattern);

}  // namespace tessary::search
