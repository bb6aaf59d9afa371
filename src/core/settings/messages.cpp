// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/messages.h"

#include <langinfo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"

namespace tessary::settings {
namespace {

// The built-in rows, in table order (the order of the enumerations).
// Cap: 83 rows
constexpr TTxtRes_Record kCap_Rows[] = {
    {"cap_Found_Count", "Found %d onject(s)"},
    {"cap_No_Drive", "no drive"},
    {"cap_No_Disk", "no disk"},
    {"cap_New_Disk", "disk is new"},
    {"cap_Update_Disk", "disk is already in base"},
    {"cap_Button_New_Disk", "Add to base"},
    {"cap_Button_Update_Disk", "Update"},
    {"cap_New_Folder_Name", "Common"},
    {"cap_Need_Another_Disk", "Need another disk"},
    {"cap_Group_Type", "Group"},
    {"cap_Disk_Type", "Disk"},
    {"cap_Folder_Type", "Folder"},
    {"cap_Group_Disk_Count_Title", "disks:"},
    {"cap_Group_Disks_Size_Title", "size:"},
    {"cap_Group_Create_Date_Title", "created:"},
    {"cap_Volume_Label", "label:"},
    {"cap_CDType", "type:"},
    {"cap_Used_Size", "size:"},
    {"cap_Free_Space", "free:"},
    {"cap_Disk_Adding_Date", "added:"},
    {"cap_Folder_Create_Date", "created:"},
    {"cap_Folder_Size", "size:"},
    {"cap_Folder_Sub_Folders", "sub folders:"},
    {"cap_Folder_Sub_Files", "sub files:"},
    {"cap_New_Disk_Descript", "disk %s \\nloaded %s"},
    {"cap_File_Without_Type", "File \"%s\""},
    {"cap_Search_For", "Search for: \"%s\" in %s"},
    {"cap_Search_By_All_Groups", "All_Groups"},
    {"cap_Selected_Count", "Selected: %s objects, total size: %s"},
    {"cap_Browse_Folder", "Select a folder for copied files"},
    {"cap_Select_Folders_For_Scan", "Select folders for scan"},
    {"cap_DiskoMetr", "disk: %d of %d"},
    {"cap_File_Size_Title", "size:"},
    {"cap_File_Type_Title", "type:"},
    {"cap_File_Date_Title", "created:"},
    {"cap_Selected_Group_Title", "group:"},
    {"cap_Selected_Disk_Title", "disk:"},
    {"cap_Selected_Folder_Title", "folder:"},
    {"cap_Selected_File_Title", "file:"},
    {"cap_Selected_Objects_Title", "group of objects:"},
    {"cap_Objects_Count", "objects count:"},
    {"cap_Objects_Size", "objects size:"},
    {"cap_Status_For_Objects", "Objects:%d Size:%s"},
    {"cap_Ssearch_all", "Look in:"},
    {"cap_Search_in_group", "Look in group:"},
    {"cap_Search_in_disk", "Look in disk:"},
    {"cap_New_Group_Caption", "Enter new group name"},
    {"cap_New_Group_Label", "New group name"},
    {"cap_Confirm_Caption", "Confirm required!"},
    {"cap_Confirm_Group_Delete_Caption", "Confirm group delete"},
    {"cap_Confirm_Disk_Delete_Caption", "Confirm disk delete"},
    {"cap_Error", "Error!"},
    {"cap_Warning", "Warning!"},
    {"cap_Info", "Information"},
    {"cap_Report_Title", "Report generated at %s by Tessary"},
    {"cap_Group_Name_By_All_Lines_Title", "Group name by all lines"},
    {"cap_Add_Disk_Progress_Caption", "Reading a disk"},
    {"cap_Archiving_Progress_Caption", "Creating archive"},
    {"cap_UnArchiving_Progress_Caption", "Reading archive"},
    {"cap_CDCover_Progress_Caption", "Exporting disk data to CD Cover"},
    {"cap_Message_Beep", "Beep when done"},
    {"cap_Size_Excess",
     "Estimated progress (possible multisession or CD-Audio disk). Please wait."},
    {"cap_Alt_Name", "Alt. name"},
    {"cap_InputBox_New_Record", "Enter new record"},
    {"cap_InputBox_Edit_Record", "Edit the record"},
    {"cap_New_Disk_Description_Def", "Default"},
    {"cap_New_Disk_Description_Empty", "Empty"},
    {"cap_New_Disk_Description_File", "From file"},
    {"cap_Select_File", "Select file"},
    {"cap_Overview", "Overview"},
    {"cap_Exchange_Folder", "Select a folder for exchange"},
    {"cap_New_search_results", "New search results"},
    {"cap_Search_in_results_only", "Search in results only"},
    {"cap_Add_new_results_to_existing", "Add new results to existing"},
    {"cap_Searching_Duplicates", "Searching for duplicates"},
    {"cap_File_Name", "File name"},
    {"cap_Database_Path", "Path to database"},
    {"cap_exchange_Same_As_Existing", "same as existing"},
    {"cap_exchange_Older_Than_Existing", "older than existing"},
    {"cap_exchange_Newer_Than_Existing", "newer than existing"},
    {"cap_exchange_New_Disk", "new disk"},
    {"cap_CDDB_Not_CD_Audio", "Disk is not CD Audio or no audio information is known."},
    {"cap_Switch_Properties", "Switch Properties"},
};
// Err: 9 rows
constexpr TTxtRes_Record kErr_Rows[] = {
    {"err_Need_CD_Path", "Path to CD required!"},
    {"err_CANT_Delete_CD", "Can't delete CD"},
    {"err_FAIL_Delete_CD",
     "The disk was deleted, but these of its files could not be removed; they are moved aside the next time the catalogue is opened:"},
    {"err_Cant_Write_On_Disk", "Can't write on disk!"},
    {"err_BAD_Archive", "File \"%s\" is not Tessary archive, or file is corrupted!"},
    {"err_Diff_Base_Version",
     "Database is created in different program version!\r\n"
     "Loading aborted!\r\n"
     "For converting your existing database for new version, please,\r\n"
     "download the special VELDRA Tessary CONVERTER by this link: "},
    {"err_Wrong_New_Group_Name",
     "Name of group can't contain symbol \"\\\", because this symbol is reserved!"},
    {"err_Wrong_CDInterface",
     "Current CD Interface is not installed or functional properly!\\nDue this cause, CD-Audio "
     "information is not available for this disk.\\nPlease, change the CD Interface parameter in "
     "Options dialog and than try again."},
    {"err_LogFileCreated", "Tessary writes error message to the log file."},
};
// Msg: 39 rows
constexpr TTxtRes_Record kMsg_Rows[] = {
    {"msg_Nothing_Found", "Nothing found!"},
    {"msg_Date_Max_CANT_by_Most_Min", "Wrong period!"},
    {"msg_Copy_File_Complete", "Copying complete!"},
    {"msg_Confirm_MoveDisk_To_Group", "Move \"%s\" to group \"%s\"?"},
    {"msg_Disk_Name_Required", "Disk name required!"},
    {"msg_Confirm_Delete_Group", "Are you sure you want to delete the group \"%s\"?"},
    {"msg_Confirm_Delete_Disk", "Are you sure you want to delete the disk \"%s\"?"},
    {"msg_Confirm_Delete_Several_Disks", "Are you sure you want to delete the %d disks?"},
    {"msg_Confirm_Drop_FileStorage",
     "Are you sure, you want to drop the File Storage for disk \"%s\"?\\nThis operation free the "
     "%s on your hard drive,\\nand viewing the file thumbnails for this disk will become "
     "inaccessible."},
    {"msg_Confirm_Group_Creation", "Create group(s):%s?"},
    {"msg_Confirm_Cancel_Operation",
     "Cancel this operation?\\nClick [Yes] to cancel. Click [No] to continue."},
    {"msg_Warning_Update_Disk", "Disk \"%s\" already in base! Update?"},
    {"msg_Now_Disk_Group", "Now disk located in this group: \"%s\"."},
    {"msg_Update_Or_Choose_Another_Drive",
     "Click [Yes] to whether update or choose another drive. Click [No] to cancel."},
    {"msg_Lng_File_Loaded", "The interface language \"%s\" is loaded successfully"},
    {"msg_Archive_Created_Success", "Archive of your Tessary catalog created successfully!"},
    {"msg_Archive_Created_Fail", "Archive of your Tessary catalog created fail!"},
    {"msg_Confirm_Open_Archive", "Restore Tessary catalog from archive %s?"},
    {"msg_Open_Archive_Success", "Your Tessary catalog successfully restored from archive!"},
    {"msg_Data_Changed_Save_Before_Exit", "Data was changed! Save it before exit?"},
    {"msg_Confirm_Record_Delete", "Are you sure you want to delete this record?"},
    {"msg_Cant_Delete_Record_RefInt",
     "This record cannot be deleting, because some linked data using it!"},
    {"msg_Command_Has_No_Undo", "This command has no undo!"},
    {"msg_New_File_Disk_DescriptionTemplate",
     "New file with disk description template is created.\\nFile contain all accessible macros "
     "(like <DISK_NAME> tag).\\nUse it for design your own template.\\nPlease, reselect the \"From "
     "text\" radio button for view the changes."},
    {"msg_Arrange_Search_Results", "Arrange the search results?"},
    {"msg_Confirm_Import_Big_Disk",
     "We are recommending do not use the \"Import files to storage\" for big disks.\\nDo you want "
     "to add this disk?"},
    {"msg_Confirm_CRC32_Big_Disk",
     "We are recommending do not use the \"Calculate CRC32 for files\" for big disks.\\nDo you "
     "want to add this disk?"},
    {"msg_Wrong_Value_Please_Change",
     "Wrong value in this field! Please, change the value or clear the field."},
    {"msg_Confirm_Search_History_Delete", "Are you sure, you want to delete the search history?"},
    {"msg_Confirm_Temp_Files_Delete", "Are you sure, you want to delete the temporary files?"},
    {"msg_Disks_Exported", "%d disk(s) exported to %s!\\nYou need to distribute %d files."},
    {"msg_Disk_Imported", "%d disk(s) imported to %s group"},
    {"msg_Wrong_Path", "Path doesn't exist. Please, choose another path!"},
    {"msg_Wrong_Path_to_DB", "Wrong path to database. Please, choose another path!"},
    {"msg_Overwrite", "Overwrite existng files?"},
    {"msg_Disk_no_exists_anymore", "Disk no exists anymore!"},
    {"msg_File_checked_corresponding", "File is checked, and it is corresponding with cataloged."},
    {"msg_File_checked_NOT_equal",
     "File is checked, and it is NOT equal with cataloged.\\nFile can been changed, corrupted, or "
     "it is a accidental coincidence with required file by name."},
    {"msg_Confirm_Search_Page_Closing", "Close this search page, and clear all results?"},
};
// Columns: 5 rows
constexpr TTxtRes_Record kColumns_Rows[] = {
    {"col_Name", "Name"}, {"col_Path", "Path"}, {"col_Size", "Size"},
    {"col_Type", "Type"}, {"col_Date", "Date"},
};
// Loans_List_Filters: 4 rows
constexpr TTxtRes_Record kLoans_List_Filters_Rows[] = {
    {"loans_Overdue", "Loans overdue"},
    {"loans_Incomplete", "Loans incomplete"},
    {"loans_Complete", "Loans complete"},
    {"loans_All", "Loans all"},
};
// Loans_Type_Name: 2 rows
constexpr TTxtRes_Record kLoans_Type_Name_Rows[] = {
    {"loans_type_to", "to"},
    {"loans_type_from", "from"},
};

// Ties a section's name to its built-in rows. The name serves two purposes: it is the section
// looked up in the language file, and it is what Message_Section_Name returns. Both views point at
// constant data with static lifetime, so callers may keep them.
struct Section_Info {
  std::string_view name;
  std::span<const TTxtRes_Record> rows;
  // When true, Message_Text turns each backslash followed by the letter n into a real CR LF, in
  // translated and built-in text alike. When false the two characters reach the caller unchanged,
  // as in cap_New_Disk_Descript.
  bool expand_line_breaks;
};

// The enumeration value is the array index, so the entries below must stay in the order of
// Message_Section. The index is not range-checked; a value cast from a number must lie below
// kMessage_Section_Count.
const Section_Info& Info(Message_Section section) {
  static const Section_Info kSections[kMessage_Section_Count] = {
      {"Cap", kCap_Rows, false},
      {"Err", kErr_Rows, true},
      {"Msg", kMsg_Rows, true},
      {"Columns", kColumns_Rows, false},
      {"Loans_List_Filters", kLoans_List_Filters_Rows, false},
      {"Loans_Type_Name", kLoans_Type_Name_Rows, false},
  };
  return kSections[static_cast<int>(section)];
}

// Changes only the bytes A to Z, whatever the locale. The bytes of multi-byte UTF-8 characters lie
// outside that range, so non-English file names pass through intact.
std::string Lower_Ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::span<const TTxtRes_Record> Message_Rows(Message_Section section) {
  return Info(section).rows;
}

std::string_view Message_Section_Name(Message_Section section) {
  return Info(section).name;
}

// Maps a key to its section and row through a hash index that is built on the first call. The
// index holds views of the keys, which works because the tables are constants that live as long as
// the program.
std::optional<Message_Position> Find_Message(std::string_view key) {
  static const auto* const kIndex = [] {
    // The map is allocated once and not deleted, so a lookup made while other static objects are
    // being destroyed still finds it.
    auto* index = new std::unordered_map<std::string_view, Message_Position>;
    for (int s = 0; s < kMessage_Section_Count; ++s) {
      const auto section = static_cast<Message_Section>(s);
      const auto rows = Message_Rows(section);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        // emplace keeps an entry that is already there, so if a key stood in two tables the one in
        // the earlier section would win.
        index->emplace(rows[i].Key, Message_Position{section, static_cast<int>(i)});
      }
    }
    return index;
  }();
  const auto it = kIndex->find(key);
  if (it == kIndex->end()) return std::nullopt;
  return it->second;
}

// Works in place because two characters are replaced by two others, so the length and all later
// positions stay the same. The text a\nb, four characters with a literal backslash, becomes a, CR,
// LF, b.
void Expand_Line_Breaks(std::string& text) {
  // Comparing i + 1 with the size, rather than i with size - 1, keeps the loop from running on an
  // empty string, where the subtraction would wrap around. A lone backslash at the end is left as
  // it is.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\\' && text[i + 1] == 'n') {
      text[i] = '\r';
      text[i + 1] = '\n';
      ++i;
    }
  }
}

// Cuts at the literal backslash-n pair and drops the pair itself. The result has at least one
// element: empty text gives one empty part, and a\nb\n gives a, b and an empty part. Text already
// passed through Expand_Line_Breaks no longer holds the pair and would come back in one piece.
std::vector<std::string> Split_Line_Breaks(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find("\\n", start);
    // When no further pair is found, npos is passed as the length, which makes substr take the
    // rest of the text.
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 2;
  }
}

// Fills placeholders with ready-made strings, strictly from left to right; the conversion letter
// does not affect the output. "Objects:%d Size:%s" with the arguments 3 and "10 KB" gives
// "Objects:3 Size:10 KB". Numbers must be turned into text by the caller. Patterns may come from a
// translation, so a mismatch in count must not read past the arguments.
std::string Format_Text(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A percent sign in the last position has nothing after it to inspect and is copied as plain
    // text.
    if (c != '%' || i + 1 == pattern.size()) {
      out += c;
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // "%s", "%d", "%5d", "%-10s", "%.2s" ...: flags, width and precision are
    // skipped; the argument is put in as it stands.
    std::size_t j = i + 1;
    while (j < pattern.size() &&
           std::string_view("-+ #0123456789.").find(pattern[j]) != std::string_view::npos) {
      ++j;
    }
    if (j < pattern.size() &&
        std::string_view("sduxXfgeSD").find(pattern[j]) != std::string_view::npos) {
      // With too few arguments the placeholder vanishes from the output; surplus arguments are
      // ignored.
      if (next != args.end()) out += *next++;
      // Moves to the conversion letter, and the loop's own increment then steps past it. For
      // "%-10s" that skips all five characters.
      i = j;
      continue;
    }
    // Not a placeholder, so only the percent sign is copied and scanning resumes at the very next
    // character. "5% off" comes out unchanged, because the space counts as a flag but the letter o
    // is no accepted conversion.
    out += c;
  }
  return out;
}

// --- sizes --------------------------------------------------------------------

Size_Units Size_Units_For(bool iec) {
  // For false nothing is assigned, so the default member values of Size_Units are what the caller
  // gets. The separators are not set in either case, which is why Set_Size_Units has to carry them
  // over.
  Size_Units u;
  if (iec) {
    u.mb_format = "%d MiB";
    u.kb_suffix = " KiB";
    u.mb_suffix = " MiB";
    u.gb_suffix = " GiB";
    // The token "%.n" is searched for literally by Size_To_KB_Str, just as Size_To_MB_Str searches
    // for "%d". A format without its token would be shown without the number.
    u.kb_format = "%.n KiB";
    u.tb_suffix = " TiB";
    u.pb_suffix = " PiB";
    u.eb_suffix = " EiB";
  }
  return u;
}

namespace {

// to_chars ignores the C locale and writes a point, so the separator can be swapped afterwards
// with a plain replace. The buffer is ample for the callers here, whose values start as 64-bit
// integers: at most 19 digits, a sign, a point and two decimals.
std::string Fixed(double x, int decimals, char decimal_separator) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  std::string s(buf, r.ptr);
  if (decimal_separator != '.') std::replace(s.begin(), s.end(), '.', decimal_separator);
  return s;
}

// Replaces one occurrence only and returns the format unchanged if the token is absent.
std::string Replace_First(std::string_view format, std::string_view token, std::string_view by) {
  std::string s(format);
  const auto at = s.find(token);
  if (at != std::string::npos) s.replace(at, token.size(), by);
  return s;
}

}  // namespace

std::string Int64_To_Str(std::int64_t value) {
  return std::to_string(value);
}

// Groups the decimal text rather than the number, so the smallest 64-bit value needs no negation,
// which would overflow. The sign is split off first so that it is not counted as a digit.
std::string Int64_To_Grouped_Str(std::int64_t value, char thousands_separator) {
  const std::string digits = std::to_string(value);
  const std::size_t sign = digits[0] == '-' ? 1 : 0;
  std::string out = digits.substr(0, sign);
  const std::size_t n = digits.size() - sign;
  for (std::size_t i = 0; i < n; ++i) {
    // A separator goes in wherever the number of digits still to come is a multiple of three. For
    // 1234567 that is before the 2 (six left) and before the 5 (three left). The test i > 0 stops
    // 123456 from starting with a separator.
    if (i > 0 && (n - i) % 3 == 0) out += thousands_separator;
    out += digits[sign + i];
  }
  return out;
}

// Zero, negative zero included, becomes empty text so that the field shows blank. Other values use
// the shortest digits that read back as the same double, so 0.1 gives 0.1 and not a long tail.
std::string Float_To_Str_Or_Empty(double value, char decimal_separator) {
  if (value == 0.0) return {};
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, r.ptr);
  if (decimal_separator != '.') std::replace(s.begin(), s.end(), '.', decimal_separator);
  return s;
}

// Divides by 1024 until the value is no larger than 1024 and counts the steps to pick the suffix.
// 1536 bytes become 1.50 with the KB suffix, and 1048576 become 1024.00 with that same suffix,
// since the comparison is strict at each step. Negative values never enter the loop and are shown
// in bytes.
std::string Size_To_Str(std::int64_t bytes, const Size_Units& units) {
  double x = static_cast<double>(bytes);
  int n = 0;
  // Strictly greater: exactly 1024 bytes stays in bytes.
  while (x > 1024.0) {
    x /= 1024.0;
    ++n;
  }
  if (n == 0) return Fixed(x, 0, units.decimal_separator) + " bytes";
  const std::string* suffixes[] = {&units.kb_suffix, &units.mb_suffix, &units.gb_suffix,
                                   &units.tb_suffix, &units.pb_suffix, &units.eb_suffix};
  // n is at least 1 here, so the index starts at 0. The largest 64-bit size is about 8 after six
  // divisions, so six suffixes are enough; the min keeps the index inside the array regardless.
  return Fixed(x, 2, units.decimal_separator) + *suffixes[std::min(n, 6) - 1];
}

// Adds the grouped byte count once the size reaches 1024. This limit includes 1024 itself, unlike
// the one in Size_To_Str, so with a comma as separator that size reads "1024 bytes (1,024 B)".
std::string Size_To_Str_Exact(std::int64_t bytes, const Size_Units& units) {
  std::string s = Size_To_Str(bytes, units);
  if (bytes >= 1024) {
    s += " (" + Int64_To_Grouped_Str(bytes, units.thousands_separator) + " B)";
  }
  return s;
}

// Integer division cuts the fraction off: anything under 1048576 bytes shows as 0, and 1572864
// bytes, one and a half units, show as 1.
std::string Size_To_MB_Str(std::int64_t bytes, const Size_Units& units) {
  return Replace_First(units.mb_format, "%d", Int64_To_Str(bytes / 1024 / 1024));
}

std::string Size_To_KB_Str(std::int64_t bytes, const Size_Units& units) {
  std::int64_t k = bytes / 1024;
  // Keeps a small file from looking empty. 500 bytes show as 1, while 0 bytes stay 0. Larger sizes
  // are rounded down, so 2047 also shows as 1.
  if (k == 0 && bytes > 0) k = 1;
  return Replace_First(units.kb_format, "%.n", Int64_To_Grouped_Str(k, units.thousands_separator));
}

// --- dates ----------------------------------------------------------------------

std::optional<std::string> Locale_Short_Date_Pattern() {
  // The returned text belongs to the C library and follows the process's current LC_TIME locale,
  // so the result depends on setlocale having been called before. In the "C" locale the format is
  // %m/%d/%y, which becomes mm/dd/yy.
  const char* fmt = ::nl_langinfo(D_FMT);
  if (fmt == nullptr || *fmt == '\0') return std::nullopt;
  std::string out;
  for (const char* p = fmt; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // If the format ends in a percent sign, p now stands on the terminating zero. The switch then
    // takes its default branch and returns before the loop could step past the end.
    ++p;
    if (*p == '-' || *p == '_' || *p == '0') ++p;  // glibc padding flags
    switch (*p) {
      case 'd':
        out += "dd";
        break;
      case 'e':
        out += "d";
        break;
      case 'm':
        out += "mm";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'y':
        out += "yy";
        break;
      default:
        // One conversion without a counterpart, such as the month name %b, rejects the whole
        // format instead of yielding a pattern with a piece missing. The caller must then choose
        // its own pattern.
        return std::nullopt;
    }
  }
  return out;
}

// Reads the pattern from left to right, ignoring case, and tries longer tokens before shorter
// ones; testing "d" before "dd" would print the day twice. There is no quoting, so a token letter
// such as d, m or h is replaced even where it was meant as plain text.
std::string Format_Date(Stamp stamp, std::string_view pattern) {
  const Civil_Date_Time c = Civil_From_Stamp(stamp);
  auto two = [](int v) {
    // The remainder gives a year its last two digits: 2005 becomes 5 and is then padded to 05.
    std::string s = std::to_string(v % 100);
    return s.size() < 2 ? "0" + s : s;
  };
  std::string out;
  bool after_hour = false;  // "mm" right after an hour means minutes
  std::size_t i = 0;
  auto starts = [&](std::string_view t) {
    // The subtraction cannot wrap around, because the loop calls this only while i is below the
    // pattern's size.
    if (pattern.size() - i < t.size()) return false;
    return Ascii_Equals_Ignore_Case(pattern.substr(i, t.size()), t);
  };
  while (i < pattern.size()) {
    if (starts("yyyy")) {
      std::string y = std::to_string(c.year);
      // Pads short years to four digits, so that dates keep a fixed width and sort correctly as
      // text.
      out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
      i += 4;
      after_hour = false;
    } else if (starts("yy")) {
      out += two(c.year);
      i += 2;
      after_hour = false;
    } else if (starts("hh")) {
      out += two(c.hour);
      i += 2;
      after_hour = true;
    } else if (starts("h")) {
      out += std::to_string(c.hour);
      i += 1;
      after_hour = true;
    } else if (starts("nn") || (after_hour && starts("mm"))) {
      // "nn" is minutes anywhere, "mm" only after an hour. Clearing the flag afterwards lets a
      // later "mm" mean the month again: in "hh:mm dd.mm" the first is minutes, the second the
      // month. This test has to come before the plain "mm" branch below.
      out += two(c.minute);
      i += 2;
      after_hour = false;
    } else if (starts("ss")) {
      out += two(c.second);
      i += 2;
    } else if (starts("mm")) {
      out += two(c.month);
      i += 2;
    } else if (starts("m")) {
      out += std::to_string(c.month);
      i += 1;
    } else if (starts("dd")) {
      out += two(c.day);
      i += 2;
    } else if (starts("d")) {
      out += std::to_string(c.day);
      i += 1;
    } else {
      // Separators and unknown letters are copied as they are. after_hour is left alone here,
      // otherwise the colon in "hh:mm" would turn the minutes into a month.
      out += pattern[i++];
    }
  }
  return out;
}

// Formats the two parts in separate calls, so the hour state of one pattern cannot change the
// meaning of "mm" in the other.
std::string DateTime_To_Str(Stamp stamp, const Date_Format& format) {
  return Format_Date(stamp, format.short_date) + " " + Format_Date(stamp, format.time);
}

// The order year, month, day with fixed widths makes the text sort by date. 7 March 2024 gives
// 2024_03_07.
std::string Date_Stamp_Str(Stamp now) {
  return Format_Date(now, "yyyy_mm_dd");
}

// --- the catalogue ----------------------------------------------------------------

Message_Catalogue::Message_Catalogue() : fs_(&platform::Real_File_System()) {
  units_ = Size_Units_For(false);
}

// Only a pointer to the file system is kept, so the caller must keep that object alive as long as
// the catalogue.
Message_Catalogue::Message_Catalogue(std::string program_folder, platform::File_System& fs)
    : program_folder_(std::move(program_folder)), fs_(&fs) {
  units_ = Size_Units_For(false);
}

Message_Catalogue::~Message_Catalogue() = default;
Message_Catalogue::Message_Catalogue(Message_Catalogue&&) noexcept = default;
Message_Catalogue& Message_Catalogue::operator=(Message_Catalogue&&) noexcept = default;

std::string Message_Catalogue::Lng_Folder() const {
  if (program_folder_.empty()) return {};
  // The trailing slash is part of the result. Read_Language_File_Info relies on it when it
  // compares a file's folder with this one.
  return Join_Path(program_folder_, "Lng") + "/";
}

std::string Message_Catalogue::Text(std::string_view key) const {
  const auto at = Find_Message(key);
  // An unknown key is returned as its own text, which makes a misspelt key visible on screen
  // instead of leaving a blank.
  if (!at) return std::string(key);
  return Message_Text(at->section, at->index);
}

std::string Message_Catalogue::Section_Text(std::string_view section, std::string_view key,
                                            std::string_view english) const {
  const std::string text = Language_Text(section, key);
  // An empty translation counts as missing and gives way to the English text. The view refers to
  // the local string, which lives until the call has finished.
  return With_Line_Breaks(text.empty() ? english : std::string_view(text));
}

std::string Message_Catalogue::Message_Text(Message_Section section, int index) const {
  const Section_Info& info = Info(section);
  // Only the low seven bits select the row. An index of -1 becomes 127, which lies beyond every
  // table and gives empty text, so no value can read outside the rows.
  const auto i = static_cast<std::size_t>(index & 0x7f);
  if (i >= info.rows.size()) return {};
  std::string text = Language_Text(info.name, info.rows[i].Key);
  if (text.empty()) text = std::string(info.rows[i].Default_Text);
  // Comes after the fallback so that translated and built-in texts are treated the same way.
  if (info.expand_line_breaks) Expand_Line_Breaks(text);
  return text;
}

std::string Message_Catalogue::Language_Text(std::string_view section, std::string_view key) const {
  // With no language file open every lookup is empty, and the callers take that as the signal to
  // use their built-in text.
  if (!reader_) return {};
  return reader_->Read_String(section, key);
}

// Looks in the section shared by all windows first, then in the window's own. The caption alone
// decides: if the shared section has none, the hint is also taken from the window's section, even
// if that replaces a shared hint with an empty one. Without a language file both fields stay
// empty.
Translation Message_Catalogue::Find_Translation(std::string_view section,
                                                std::string_view component_name) const {
  Translation t;
  if (!reader_) return t;
  const std::string caption_key = std::string(component_name) + ".Caption";
  const std::string hint_key = std::string(component_name) + ".Hint";
  t.caption = Language_Text("Common.Controls", caption_key);
  t.hint = Language_Text("Common.Controls", hint_key);
  if (t.caption.empty()) {
    t.caption = Language_Text(section, caption_key);
    t.hint = Language_Text(section, hint_key);
  }
  return t;
}

std::string Message_Catalogue::Frame_Caption_Text(std::string_view name,
                                                  std::string_view default_text) const {
  std::string text = Language_Text("Disks_Attr_Frame", std::string(name) + ".Caption");
  return text.empty() ? std::string(default_text) : text;
}

// Keeps the order of File_Categories and uses the built-in name where no translation exists. With
// names_only false each entry has the form name=extensions.
std::vector<std::string> Message_Catalogue::Common_File_Names(bool names_only) const {
  std::vector<std::string> out;
  for (const auto& category : File_Categories()) {
    std::string name = Language_Text("CommonFile", category.name);
    if (name.empty()) name = std::string(category.name);
    out.push_back(names_only ? name : name + "=" + std::string(category.extensions));
  }
  return out;
}

// A combo box keeps all its items in one caption, separated by the literal backslash-n pair. A
// caption without that pair is not taken as a list, and the empty optional tells the caller that
// there are no translated items.
std::optional<std::vector<std::string>> Message_Catalogue::Combo_Items(
    std::string_view owner, std::string_view combo_name) const {
  const Translation t = Find_Translation(owner, combo_name);
  if (t.caption.find("\\n") == std::string::npos) return std::nullopt;
  return Split_Line_Breaks(t.caption);
}

std::vector<std::string> Message_Catalogue::File_Size_Condition_Items() const {
  std::vector<std::string> base = {"at most", "at least"};
  // Only the first two translated items are used, and both must be there, so a half-translated
  // pair does not mix with English.
  if (auto translated = Combo_Items("Find_Params", "File_Size_Condition_CB");
      translated && translated->size() >= 2) {
    base.assign(translated->begin(), translated->begin() + 2);
  }
  // The middle entry is not translated, and the order is fixed. In English the items read "at most
  // <=", "=" and "at least >=".
  return {base[0] + " <=", "=", base[1] + " >="};
}

// A name with a slash is taken as a path and left alone; a bare name belongs to the "Lng" folder.
// Resolving a result again changes nothing, since it already contains a slash.
std::string Message_Catalogue::Resolve(const std::string& file_name) const {
  if (file_name.find('/') != std::string::npos || program_folder_.empty()) return file_name;
  return Join_Path(Lng_Folder(), file_name);
}

// Records the choice only. Texts keep coming from the previously opened file until
// Open_Language_File is called.
void Message_Catalogue::Set_Current_Language(const TInterface_File_Rec& language) {
  current_.File_Name = language.File_Name;
  current_.Language = language.Language;
  current_.Author = language.Author;
}

void Message_Catalogue::Open_Language_File() {
  // The old reader goes first, so an empty file name leaves the catalogue on its built-in English
  // texts rather than on the previous language.
  reader_.reset();
  if (current_.File_Name.empty()) return;
  reader_ =
      std::make_unique<Ini_File>(Ini_File::Open_Language_File(Resolve(current_.File_Name), *fs_));
}

// An empty result means there is nothing to report. The checks run in order: an unreadable file is
// reported with its reason if one is known, an absent file is passed over, and an existing file
// must name its language.
std::string Message_Catalogue::Language_File_Problem() const {
  if (reader_ == nullptr || reader_->Path().empty()) return {};
  if (reader_->Unreadable()) {
    const std::string& why = reader_->Unreadable_Reason();
    return "The language file \"" + reader_->Path() + "\" cannot be read" + (why.empty() ? "" : ": " + why) + ".";
  }
  // Without this check a missing file would be described below as one that is no language file.
  if (!fs_->Exists(reader_->Path())) return {};
  if (reader_->Read_String("Info", "Language").empty()) {
    return "The file \"" + reader_->Path() + "\" is no language file (it names no [Info] Language).";
  }
  return {};
}

// current_ is kept, so Open_Language_File can open the same file again later.
void Message_Catalogue::Close_Language_File() {
  reader_.reset();
}

void Message_Catalogue::Open_From_Settings(const Settings& settings) {
  // The choice must be stored before the open call, which takes the file name from current_. The
  // author is not read from the settings and stays empty.
  Set_Current_Language(
      {settings.Get_String(Key::Lng_File), settings.Get_String(Key::Language), {}});
  Open_Language_File();
  Set_Size_Units(settings.Get_Bool(Key::FileSize_IECprefixes));
}

// Takes the language from memory and replaces an open file. current_ is not changed, so Help_File
// still goes by the earlier choice.
void Message_Catalogue::Use_Language_Bytes(std::string_view bytes, std::string name) {
  reader_ = std::make_unique<Ini_File>(Ini_File::From_Bytes(bytes, std::move(name)));
}

bool Message_Catalogue::Read_Language_File_Info(const std::string& path,
                                                TInterface_File_Rec& out) const {
  // Uses a reader of its own, so checking a file does not disturb the language in use.
  const Ini_File file = Ini_File::Open_Language_File(Resolve(path), *fs_);
  std::string language = file.Read_String("Info", "Language");
  // The language name is what marks a file as a language file. out is written only after this test
  // and keeps its old contents on failure.
  if (language.empty()) return false;
  const std::string full = Resolve(path);
  const std::string lng = Lng_Folder();
  // Files of the "Lng" folder are named by their bare name, as the settings
  // file stores them; others by their full path.
  out.File_Name = (!lng.empty() && Folder_Of(full) + "/" == lng) ? Name_Of(full) : full;
  out.Language = std::move(language);
  out.Author = file.Read_String("Info", "Author");
  return true;
}

// The returned reference is to the member list, so the next scan replaces what an earlier caller
// still holds.
const tLng_Files_List& Message_Catalogue::Scan_Language_Files() {
  files_.clear();
  const std::string folder = Lng_Folder();
  if (folder.empty()) return files_;
  std::vector<std::string> names;
  std::error_code ec;
  // Errors are reported through ec instead of being thrown. A missing folder ends the loop at once
  // and gives an empty list; an error halfway keeps the names found so far.
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The size test makes sure the last four characters exist and leaves out a file named just
    // ".lng". The ending is compared without regard to case, so "German.LNG" is accepted.
    if (name.size() > 4 && Lower_Ascii(name.substr(name.size() - 4)) == ".lng") {
      names.push_back(name);
    }
  }
  // Directory order on Linux is arbitrary; a menu wants a stable order.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    TInterface_File_Rec rec;
    // Files that name no language are left out of the list without a message.
    if (Read_Language_File_Info(Join_Path(folder, name), rec)) files_.push_back(std::move(rec));
  }
  return files_;
}

// Asks first, checks the file next, and only then changes anything. A refusal or an unreadable
// file returns false with the old language still open and the settings untouched.
bool Message_Catalogue::Switch_Language(const TInterface_File_Rec& language, Prompter& prompter,
                                        Settings& settings,
                                        const std::function<void()>& translate_interface) {
  Prompt question;
  question.key = "Switch_Language";
  question.caption = Cap_Text(cap_Confirm_Caption);
  question.text = Format_Text("Switch interface language to \"%s\"\r\n(translated by %s)?",
                              {language.Language, language.Author});
  question.default_yes = true;
  if (!prompter.Ask_Yes_No(question)) return false;

  // Filled only to prove that the file can be read and names a language; the values used below are
  // those of the caller's record.
  TInterface_File_Rec checked;
  if (!Read_Language_File_Info(language.File_Name, checked)) {
    prompter.Show_Error({"Cant_Read_Language_File", "Tessary", "Can't read language file!", true});
    return false;
  }
  Set_Current_Language(language);
  Close_Language_File();
  Open_Language_File();
  // Must run after the new file is open, since the callback fetches its texts from this catalogue.
  // An empty function is allowed and skipped.
  if (translate_interface) translate_interface();

  settings.Set_String(Key::Lng_File, Name_Of(language.File_Name));
  settings.Set_String(Key::Language, language.Language);

  // By now the new file is open, so this confirmation already appears in the language just chosen,
  // while the question above was in the old one.
  prompter.Show_Info({"msg_Lng_File_Loaded", Cap_Text(cap_Info),
                      Format_Text(Msg_Text(msg_Lng_File_Loaded), {language.Language}), true});
  return true;
}

// The translated help is named after the language file: "German.lng" leads to "Tessary_German.chm"
// in the "Lng" folder. It is returned only if it exists; the fallback path is returned without
// such a check.
std::string Message_Catalogue::Help_File(bool use_translated) const {
  const std::string fallback = Join_Path(program_folder_, "Tessary.chm");
  if (!use_translated || current_.File_Name.empty()) return fallback;
  std::string base = Name_Of(current_.File_Name);
  // Cuts at the last dot only, so "pt.br.lng" keeps "pt.br" as its base name.
  if (const auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  const std::string translated = Join_Path(Lng_Folder(), "Tessary_" + base + ".chm");
  return fs_->Exists(translated) ? translated : fallback;
}

void Message_Catalogue::Set_Size_Units(bool iec) {
  // Size_Units_For returns a fresh set with default separators. Saving the current ones lets this
  // be called before or after Set_Separators with the same outcome.
  const char decimal = units_.decimal_separator;
  const char thousands = units_.thousands_separator;
  units_ = Size_Units_For(iec);
  units_.decimal_separator = decimal;
  units_.thousands_separator = thousands;
}

void Message_Catalogue::Set_Separators(char decimal_separator, char thousands_separator) {
  units_.decimal_separator = decimal_separator;
  units_.thousands_separator = thousands_separator;
}

// --- error log ------------------------------------------------------------------

bool Append_Line(const std::string& path, std::string_view line, platform::File_System& fs) {
  // Appends by reading the whole log, adding the line and writing everything back in one atomic
  // step, so a failed write does not leave a half-written log. The cost of each call grows with
  // the size of the log.
  std::string text;
  const auto read = fs.Read_File(path, text);
  if (!read.Ok()) {
    // Never replace a log that exists but cannot be read.
    if (read.kind() != Status::Kind::Not_Found) return false;
    // A missing file simply means a new log. Clearing makes sure nothing is left in the buffer
    // from the failed read.
    text.clear();
  }
  text.append(line);
  text += '\n';
  try {
    const std::string folder = Folder_Of(path);
    // A bare file name has no folder part and needs none created. For other paths the folder is
    // made on first use, as the write that follows needs it.
    if (!folder.empty() && !fs.Is_Directory(folder)) fs.Create_Directories(folder);
    fs.Write_File_Atomic(path, text);
  } catch (const Error&) {
    return false;
  }
  return true;
}

// Writes one line to the log and shows it to the user whether or not the write succeeded. Returns
// the line as logged, without the line break that Append_Line adds.
std::string Log_Error(std::string_view message, std::string_view active_form_caption,
                      const Message_Catalogue& texts, Prompter& prompter,
                      const platform::Clock& clock, const std::string& log_path,
                      platform::File_System& fs) {
  // The finished line has the form date time [form caption] message. An empty caption still leaves
  // the brackets in place.
  std::string line = texts.DateTime_To_Str(clock.Now());
  line += " [";
  line += active_form_caption;
  line += "] ";
  line += message;

  Prompt shown;
  shown.key = "err_LogFileCreated";
  shown.caption = texts.Cap_Text(cap_Error);
  if (Append_Line(log_path, line, fs)) {
    shown.text = line + "\r\n\r\n" + texts.Err_Text(err_LogFileCreated) + "\r\n\r\n" + log_path;
  } else {
    // The text of err_LogFileCreated says that the log was written, so a failed write needs its
    // own wording. The separate key lets the prompter tell the two cases apart.
    shown.key = "Log_File_Not_Written";
    shown.text = line + "\r\n\r\nThe error log \"" + log_path + "\" could not be written.";
  }
  prompter.Show_Error(shown);
  return line;
}

}  // namespace tessary::settings
