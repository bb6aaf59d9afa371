// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The message catalogue: every text the program shows outside the captions of
// its windows, by section and position or by key, with the built-in English
// defaults and the current language file's translations; the lookup used to
// translate windows; language file listing and switching; size and date
// texts; the error log.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/settings/ini_file.h"

namespace tessary::settings {

class Settings;

// One catalogue row: the key language files use and the built-in English text.
struct TTxtRes_Record {
  std::string_view Key;
  std::string_view Default_Text;
};

enum class Message_Section { Cap, Err, Msg, Columns, Loans_List_Filters, Loans_Type_Name };
inline constexpr int kMessage_Section_Count = 6;

// One enumeration per section, in table order; the enumerators are the keys.
enum Cap_Id : int {
  cap_Found_Count,
  cap_No_Drive,
  cap_No_Disk,
  cap_New_Disk,
  cap_Update_Disk,
  cap_Button_New_Disk,
  cap_Button_Update_Disk,
  cap_New_Folder_Name,
  cap_Need_Another_Disk,
  cap_Group_Type,
  cap_Disk_Type,
  cap_Folder_Type,
  cap_Group_Disk_Count_Title,
  cap_Group_Disks_Size_Title,
  cap_Group_Create_Date_Title,
  cap_Volume_Label,
  cap_CDType,
  cap_Used_Size,
  cap_Free_Space,
  cap_Disk_Adding_Date,
  cap_Folder_Create_Date,
  cap_Folder_Size,
  cap_Folder_Sub_Folders,
  cap_Folder_Sub_Files,
  cap_New_Disk_Descript,
  cap_File_Without_Type,
  cap_Search_For,
  cap_Search_By_All_Groups,
  cap_Selected_Count,
  cap_Browse_Folder,
  cap_Select_Folders_For_Scan,
  cap_DiskoMetr,
  cap_File_Size_Title,
  cap_File_Type_Title,
  cap_File_Date_Title,
  cap_Selected_Group_Title,
  cap_Selected_Disk_Title,
  cap_Selected_Folder_Title,
  cap_Selected_File_Title,
  cap_Selected_Objects_Title,
  cap_Objects_Count,
  cap_Objects_Size,
  cap_Status_For_Objects,
  cap_Ssearch_all,
  cap_Search_in_group,
  cap_Search_in_disk,
  cap_New_Group_Caption,
  cap_New_Group_Label,
  cap_Confirm_Caption,
  cap_Confirm_Group_Delete_Caption,
  cap_Confirm_Disk_Delete_Caption,
  cap_Error,
  cap_Warning,
  cap_Info,
  cap_Report_Title,
  cap_Group_Name_By_All_Lines_Title,
  cap_Add_Disk_Progress_Caption,
  cap_Archiving_Progress_Caption,
  cap_UnArchiving_Progress_Caption,
  cap_CDCover_Progress_Caption,
  cap_Message_Beep,
  cap_Size_Excess,
  cap_Alt_Name,
  cap_InputBox_New_Record,
  cap_InputBox_Edit_Record,
  cap_New_Disk_Description_Def,
  cap_New_Disk_Description_Empty,
  cap_New_Disk_Description_File,
  cap_Select_File,
  cap_Overview,
  cap_Exchange_Folder,
  cap_New_search_results,
  cap_Search_in_results_only,
  cap_Add_new_results_to_existing,
  cap_Searching_Duplicates,
  cap_File_Name,
  cap_Database_Path,
  cap_exchange_Same_As_Existing,
  cap_exchange_Older_Than_Existing,
  cap_exchange_Newer_Than_Existing,
  cap_exchange_New_Disk,
  cap_CDDB_Not_CD_Audio,
  cap_Switch_Properties,
};
enum Err_Id : int {
  err_Need_CD_Path,
  err_CANT_Delete_CD,
  err_FAIL_Delete_CD,
  err_Cant_Write_On_Disk,
  err_BAD_Archive,
  err_Diff_Base_Version,
  err_Wrong_New_Group_Name,
  err_Wrong_CDInterface,
  err_LogFileCreated,
};
enum Msg_Id : int {
  msg_Nothing_Found,
  msg_Date_Max_CANT_by_Most_Min,
  msg_Copy_File_Complete,
  msg_Confirm_MoveDisk_To_Group,
  msg_Disk_Name_Required,
  msg_Confirm_Delete_Group,
  msg_Confirm_Delete_Disk,
  msg_Confirm_Delete_Several_Disks,
  msg_Confirm_Drop_FileStorage,
  msg_Confirm_Group_Creation,
  msg_Confirm_Cancel_Operation,
  msg_Warning_Update_Disk,
  msg_Now_Disk_Group,
  msg_Update_Or_Choose_Another_Drive,
  msg_Lng_File_Loaded,
  msg_Archive_Created_Success,
  msg_Archive_Created_Fail,
  msg_Confirm_Open_Archive,
  msg_Open_Archive_Success,
  msg_Data_Changed_Save_Before_Exit,
  msg_Confirm_Record_Delete,
  msg_Cant_Delete_Record_RefInt,
  msg_Command_Has_No_Undo,
  msg_New_File_Disk_DescriptionTemplate,
  msg_Arrange_Search_Results,
  msg_Confirm_Import_Big_Disk,
  msg_Confirm_CRC32_Big_Disk,
  msg_Wrong_Value_Please_Change,
  msg_Confirm_Search_History_Delete,
  msg_Confirm_Temp_Files_Delete,
  msg_Disks_Exported,
  msg_Disk_Imported,
  msg_Wrong_Path,
  msg_Wrong_Path_to_DB,
  msg_Overwrite,
  msg_Disk_no_exists_anymore,
  msg_File_checked_corresponding,
  msg_File_checked_NOT_equal,
  msg_Confirm_Search_Page_Closing,
};
enum Columns_Id : int {
  col_Name,
  col_Path,
  col_Size,
  col_Type,
  col_Date,
};
enum Loans_List_Filters_Id : int {
  loans_Overdue,
  loans_Incomplete,
  loans_Complete,
  loans_All,
};
enum Loans_Type_Name_Id : int {
  loans_type_to,
  loans_type_from,
};

// The rows of a section, in table order.
std::span<const TTxtRes_Record> Message_Rows(Message_Section section);
// "Cap", "Err", "Msg", "Columns", "Loans_List_Filters", "Loans_Type_Name".
std::string_view Message_Section_Name(Message_Section section);
// The section and position of a key (exact spelling), if it is in the table.
struct Message_Position {
  Message_Section section;
  int index;
};
std::optional<Message_Position> Find_Message(std::string_view key);

// Fills the placeholders of a message: each "%s" or "%d" (also with flags
// or a width, e.g. "%5d") takes the next argument as it is, "%%" gives "%".
// Missing arguments leave nothing; the message is never used as a printf
// format, so a translated text cannot make the program read or write memory.
std::string Format_Text(std::string_view pattern, std::initializer_list<std::string_view> args);

// Splits a text at backslash-n pairs (a translated item list).
std::vector<std::string> Split_Line_Breaks(std::string_view text);

// Replaces, from left to right, every backslash-n pair by CR LF (the length
// does not change).
void Expand_Line_Breaks(std::string& text);

// One language file.
struct TInterface_File_Rec {
  std::string File_Name;  // full path, or a bare name meaning a file in the "Lng" folder
  std::string Language;   // display name ("Info"/"Language")
  std::string Author;     // translator ("Info"/"Author")
};
using tLng_Files_List = std::vector<TInterface_File_Rec>;

// Texts that go with a component of a window: "<name>.Caption", "<name>.Hint".
struct Translation {
  std::string caption;
  std::string hint;
  bool Empty() const { return caption.empty() && hint.empty(); }
};

// --- size texts -------------------------------------------------------------

// The unit texts of Set_Size_Units, and the separators of the user's locale.
struct Size_Units {
  std::string mb_format = "%d MB";  // whole megabytes
  std::string kb_suffix = " KB";
  std::string mb_suffix = " MB";
  std::string gb_suffix = " GB";
  std::string kb_format = "%.n KB";  // whole kilobytes with thousands separators
  // Beyond gigabytes (sizes of 1024 GB and more keep dividing).
  std::string tb_suffix = " TB";
  std::string pb_suffix = " PB";
  std::string eb_suffix = " EB";
  char decimal_separator = '.';
  char thousands_separator = ',';
};
// The decimal set ("%d MB", " KB" ...) or the IEC set ("%d MiB", " KiB" ...).
Size_Units Size_Units_For(bool iec);

// "0 bytes", "1024 bytes", "1.00 KB", "1.50 MB", "10.00 GB".
std::string Size_To_Str(std::int64_t bytes, const Size_Units& units);
// Size_To_Str, plus " (1,536 B)" with the exact count from 1024 bytes up.
std::string Size_To_Str_Exact(std::int64_t bytes, const Size_Units& units);
// Whole megabytes, truncated: "0 MB", "10240 MB".
std::string Size_To_MB_Str(std::int64_t bytes, const Size_Units& units);
// Whole kilobytes with thousands separators; at least 1 KB for any byte.
std::string Size_To_KB_Str(std::int64_t bytes, const Size_Units& units);
// Plain decimal digits.
std::string Int64_To_Str(std::int64_t value);
// Digits with thousands separators ("1,048,575").
std::string Int64_To_Grouped_Str(std::int64_t value, char thousands_separator = ',');
// The shortest decimal text of `value`, or "" when it is zero.
std::string Float_To_Str_Or_Empty(double value, char decimal_separator = '.');

// --- date texts -------------------------------------------------------------

// Patterns with the tokens yyyy, yy, mm, m, dd, d (dates) and hh, h, nn
// (times); other characters are copied.
struct Date_Format {
  std::string short_date = "yyyy-mm-dd";
  std::string time = "hh:nn";  // hours and minutes only
};
// The short date pattern of the C library's current locale (LC_TIME), or
// nothing when it cannot be expressed with the tokens above.
std::optional<std::string> Locale_Short_Date_Pattern();
std::string Format_Date(Stamp stamp, std::string_view pattern);
// Short date, a blank, time ("2026-12-15 06:30").
std::string DateTime_To_Str(Stamp stamp, const Date_Format& format);
// "yyyy_mm_dd" of `now` (default file names of reports and archives).
std::string Date_Stamp_Str(Stamp now);

// --- the catalogue ----------------------------------------------------------

class Message_Catalogue : public Texts {
 public:
  // Built-in English texts only; no "Lng" folder.
  Message_Catalogue();
  // `program_folder` holds "Lng/"; files are read through `fs`.
  explicit Message_Catalogue(std::string program_folder,
                             platform::File_System& fs = platform::Real_File_System());
  ~Message_Catalogue() override;
  Message_Catalogue(Message_Catalogue&&) noexcept;
  Message_Catalogue& operator=(Message_Catalogue&&) noexcept;

  const std::string& Program_Folder() const { return program_folder_; }
  // "<program folder>/Lng/" ("" without a program folder).
  std::string Lng_Folder() const;

  // -- texts --
  // Texts: the current text of any catalogue key; an unknown key gives itself.
  std::string Text(std::string_view key) const override;
  // Texts: the language file's `key` of `section`, else `english`; line
  // breaks expanded.
  std::string Section_Text(std::string_view section, std::string_view key,
                           std::string_view english) const override;
  std::string Message_Text(Message_Section section, int index) const;
  std::string Cap_Text(int index) const { return Message_Text(Message_Section::Cap, index); }
  std::string Err_Text(int index) const { return Message_Text(Message_Section::Err, index); }
  std::string Msg_Text(int index) const { return Message_Text(Message_Section::Msg, index); }
  std::string Column_Text(int index) const { return Message_Text(Message_Section::Columns, index); }
  std::string Loans_Filter_Text(int index) const {
    return Message_Text(Message_Section::Loans_List_Filters, index);
  }
  std::string Loan_Type_Text(int index) const {
    return Message_Text(Message_Section::Loans_Type_Name, index);
  }

  // The value in the open language file, or "" (no file, no key, empty value).
  std::string Language_Text(std::string_view section, std::string_view key) const;
  // "Common.Controls" first; when it gives no caption, the section's own
  // "<name>.Caption" and "<name>.Hint" replace both texts.
  Translation Find_Translation(std::string_view section, std::string_view component_name) const;
  // "Disks_Attr_Frame"/"<name>.Caption", or `default_text` when empty.
  std::string Frame_Caption_Text(std::string_view name, std::string_view default_text) const;
  // The eight file-type category names (translated through "CommonFile"), or
  // "name=extensions" pairs when `names_only` is false.
  std::vector<std::string> Common_File_Names(bool names_only) const;
  // The item list of a translated combo box ("<owner>"/"<combo>.Caption" with
  // items separated by backslash-n), or nothing when the caption has no
  // backslash-n (the combo keeps its items).
  std::optional<std::vector<std::string>> Combo_Items(std::string_view owner,
                                                      std::string_view combo_name) const;
  // The three items of the search panel's file-size condition box: the two
  // base items (translated through "Find_Params"/"File_Size_Condition_CB", else
  // "at most", "at least") become "<first> <=", "=", "<second> >=".
  std::vector<std::string> File_Size_Condition_Items() const;
  // "Info"/"Regional_Info" of the current language file.
  std::string Regional_Info() const { return Language_Text("Info", "Regional_Info"); }

  // -- language files --
  const TInterface_File_Rec& Current_Language() const { return current_; }
  // Sets the current language (File_Name, Language) without opening it.
  void Set_Current_Language(const TInterface_File_Rec& language);
  // Opens the current File_Name (a bare name relative to the "Lng" folder); an
  // empty name opens nothing; a missing file gives no translations.
  void Open_Language_File();
  void Close_Language_File();
  bool Language_File_Open() const { return reader_ != nullptr; }
  // Why the open language file gives no texts although it exists: it could
  // not be read, or it is no language file (no "Info"/"Language"). Empty when
  // it is fine, none is open, or the named file is simply not there (the
  // built-in texts serve then, as for the default setting).
  std::string Language_File_Problem() const;
  // Start-up: the current language from the settings ("Lng_File",
  // "Language"), the language file opened, and the size units of
  // "FileSize_IECprefixes".
  void Open_From_Settings(const Settings& settings);
  // Uses the language file text `bytes` (tests, embedded files).
  void Use_Language_Bytes(std::string_view bytes, std::string name = "memory.lng");

  // False when the file has no "Info"/"Language".
  bool Read_Language_File_Info(const std::string& path, TInterface_File_Rec& out) const;
  // The "*.lng" files of the "Lng" folder that are language files, ordered by
  // file name.
  const tLng_Files_List& Scan_Language_Files();
  const tLng_Files_List& Language_Files() const { return files_; }
  // Asks (through `prompter`) whether to switch; on Yes opens the file, runs
  // `translate_interface`, stores "Lng_File" and "Language" in `settings` and
  // shows msg_Lng_File_Loaded in the new language. Returns whether switched.
  bool Switch_Language(const TInterface_File_Rec& language, Prompter& prompter, Settings& settings,
                       const std::function<void()>& translate_interface = {});
  // The help file: "Tessary_<base name of the language file>.chm" in the
  // "Lng" folder when `use_translated` and it exists, else "Tessary.chm" in
  // the program folder.
  std::string Help_File(bool use_translated) const;

  // -- sizes and dates --
  void Set_Size_Units(bool iec);
  const Size_Units& Units() const { return units_; }
  void Set_Separators(char decimal_separator, char thousands_separator);
  std::string Size_To_Str(std::int64_t bytes) const { return settings::Size_To_Str(bytes, units_); }
  std::string Size_To_Str_Exact(std::int64_t bytes) const {
    return settings::Size_To_Str_Exact(bytes, units_);
  }
  std::string Size_To_MB_Str(std::int64_t bytes) const {
    return settings::Size_To_MB_Str(bytes, units_);
  }
  std::string Size_To_KB_Str(std::int64_t bytes) const {
    return settings::Size_To_KB_Str(bytes, units_);
  }
  void Set_Date_Format(const Date_Format& format) { date_format_ = format; }
  const Date_Format& Dates() const { return date_format_; }
  std::string DateTime_To_Str(Stamp stamp) const {
    return settings::DateTime_To_Str(stamp, date_format_);
  }

 private:
  std::string Resolve(const std::string& file_name) const;

  std::string program_folder_;
  platform::File_System* fs_;
  TInterface_File_Rec current_;
  std::unique_ptr<Ini_File> reader_;
  tLng_Files_List files_;
  Size_Units units_;
  Date_Format date_format_;
};

// --- error log --------------------------------------------------------------

// Appends `line` and a line break to the file (created when missing, its
// folder too). False when it cannot be written.
bool Append_Line(const std::string& path, std::string_view line,
                 platform::File_System& fs = platform::Real_File_System());

// The handler of every error that reaches the event loop: writes
// "<date time> [<active window caption>] <message>" to the log at `log_path`
// and shows the line, err_LogFileCreated and the log path as an error (or,
// when the log cannot be written, the line and why). Returns the line.
std::string Log_Error(std::string_view message, std::string_view active_form_caption,
                      const Message_Catalogue& texts, Prompter& prompter,
                      const platform::Clock& clock, const std::string& log_path,
                      platform::File_System& fs = platform::Real_File_System());

}  // namespace tessary::settings
