// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/search_params.h"

#include <algorithm>

#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/base/texts.h"

namespace tessary::search {
namespace {

// The first `max_chars` characters of a UTF-8 text.
std::string Cut_Chars(std::string_view s, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so a cut falls only before a lead byte.
    // With max_chars 1, the bytes C3 A9 61 are cut at offset 2, which keeps the two-byte character
    // whole.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars == max_chars) return std::string(s.substr(0, i));
    ++chars;
  }
  return std::string(s);
}

void No_Files_Nor_Folders(Search_Panel_State& s) {
  // Both callers store their new flag first, so this sees the state after the click.
  if (s.include_files || s.include_folders) return;
  s.size_check = false;
  Set_Specify_Date(s, false);
}

}  // namespace

void Set_Include_Disks(Search_Panel_State& s, bool checked) {
  if (s.include_disks == checked) return;
  s.include_disks = checked;
  if (checked) {
    // The two calls pass false, and that branch never touches include_disks, so the setters cannot
    // call each other in a circle. Whichever box is the last to go off drops the size and date
    // conditions.
    Set_Include_Folders(s, false);
    Set_Include_Files(s, false);
  }
}

void Set_Include_Files(Search_Panel_State& s, bool checked) {
  if (s.include_files == checked) return;
  s.include_files = checked;
  if (checked) {
    s.include_disks = false;
  } else {
    // Only the checks go off. The typed fragments and property rows stay, and so does
    // `properties`, which is why Build_Search_Params tests Include_Files before copying it.
    s.storage_check = false;
    s.alt_name_check = false;
    s.property_check = false;
    No_Files_Nor_Folders(s);
  }
}

void Set_Include_Folders(Search_Panel_State& s, bool checked) {
  if (s.include_folders == checked) return;
  s.include_folders = checked;
  if (checked) {
    s.include_disks = false;
  } else {
    No_Files_Nor_Folders(s);
  }
}

void Set_Specify_Date(Search_Panel_State& s, bool checked) {
  // There is no early return here as in the include setters: passing false clears min and max even
  // when specify_date was already off.
  s.specify_date = checked;
  if (!checked) {
    s.date_min_check = false;
    s.date_max_check = false;
  }
}

void Clear_Search_Panel(Search_Panel_State& s, const Search_Panel_Settings& settings,
                        Day_Ordinal today, const std::string& all_groups_caption) {
  // file_name_query, simple_search_mode and size_value are left as they are; the size has no
  // effect while size_check is off.
  s.file_name.clear();
  s.disk_name.clear();
  s.disk_specimen.clear();
  s.disk_code.clear();
  s.disk_descript.clear();
  s.location_id = 0;
  s.scope = TSelected{kScope_All, -1, all_groups_caption};
  // The include flags are assigned directly, not through the setters, so the result depends on the
  // settings alone and not on what was checked before.
  s.include_disks = false;
  s.include_files = settings.check_files_in_search;
  s.include_folders = settings.check_folders_in_search;
  // The "Disks" default counts only when the other two are off. With all three off "Files" is
  // checked, so Can_Start holds after every clear.
  if (!s.include_files && !s.include_folders) {
    if (settings.check_disks_in_search) {
      s.include_disks = true;
    } else {
      s.include_files = true;
    }
  }
  s.file_types.fill(false);
  s.specify_date = false;
  s.date_min_check = false;
  s.date_max_check = false;
  s.date_min = today;
  s.date_max = today;
  s.size_check = false;
  s.size_condition = 0;
  s.size_unit = 1;
  s.storage_check = false;
  s.storage_fragment.clear();
  s.alt_name_check = false;
  s.alt_name_fragment.clear();
  s.property_check = false;
  s.property_rows.clear();
  s.properties.clear();
  s.search_mode = kMode_New;
}

std::optional<std::vector<Property_Condition>> Property_Conditions_Of(const Search_Panel_State& s,
                                                                      std::string& error,
                                                                      int& bad_row) {
  std::vector<Property_Condition> out;
  // An empty list is a valid answer, meaning no conditions; nullopt is kept for a row that could
  // not be parsed.
  if (!s.property_check) return out;
  for (std::size_t i = 0; i < s.property_rows.size(); ++i) {
    const Property_Row& row = s.property_rows[i];
    if (Trim(row.key).empty()) continue;
    // An operator index outside the table falls back to 0, "contains".
    const std::size_t op = row.op >= 0 && row.op < static_cast<int>(kProperty_Operators.size())
                               ? static_cast<std::size_t>(row.op)
                               : 0;
    auto condition = Parse_Property_Condition(row.key, kProperty_Operators[op], row.value, error);
    if (!condition) {
      // The index counts the skipped nameless rows too, so it matches the row in the panel: a
      // blank row followed by a faulty one gives 1.
      bad_row = static_cast<int>(i);
      return std::nullopt;
    }
    out.push_back(std::move(*condition));
  }
  return out;
}

bool Include_Folders_Enabled(const Search_Panel_State& s, const Search_Panel_Settings& settings) {
  const bool any_type =
      std::find(s.file_types.begin(), s.file_types.end(), true) != s.file_types.end();
  // This looks at the parsed `properties`, not at property_check, so the caller has to refresh
  // them when the rows change. A chosen category blocks folders only while the setting to search
  // them along with files is off.
  return !s.storage_check && !s.alt_name_check && s.properties.empty() &&
         !(any_type && !settings.search_folders_along_with_files);
}

std::optional<T_Search_Params> Build_Search_Params(const Search_Panel_State& panel,
                                                   const Search_Panel_Settings& settings,
                                                   bool page_is_empty, Prompter& prompter,
                                                   const Texts& texts) {
  T_Search_Params p;
  p.Include_Disks = panel.include_disks;
  // "Disks" wins even if the panel holds several flags at once, as it can when they were set
  // without the setters.
  p.Include_Files = panel.include_files && !panel.include_disks;
  p.Include_Folders = panel.include_folders && !panel.include_disks;
  p.File_Name = Cut_Chars(panel.file_name, kMax_File_Name_Chars);
  p.File_Name_Query = Query_Check_Visible(panel) && panel.file_name_query;
  p.Disk_Name = Lower_Case(panel.disk_name);
  // In simple mode the hidden boxes may still hold text; leaving the fields empty keeps it from
  // narrowing the search unseen.
  if (Extra_Disk_Boxes_Visible(panel)) {
    p.Disk_Specimen = panel.disk_specimen;
    p.Disk_Code = Lower_Case(panel.disk_code);
  }
  p.Disk_Descript = Lower_Case(panel.disk_descript);
  if (File_Types_Visible(panel)) p.File_Types = Category_Extensions(panel.file_types);

  // The pickers hold a date even when unchecked, so the checks alone decide whether a bound
  // applies.
  const bool min_set = panel.specify_date && panel.date_min_check;
  const bool max_set = panel.specify_date && panel.date_max_check;
  p.Date_Min = min_set ? panel.date_min : 0;
  p.Date_Max = max_set ? panel.date_max : 0;

  if (panel.size_check) {
    // Each unit is 1024 times the one before: a value of 3 gives 3 bytes with unit 0, 3072 with
    // unit 1 and 3145728 with unit 2. The clamp keeps the shift at 0, 10 or 20.
    const int unit = std::clamp(panel.size_unit, 0, 2);
    // A negative value would collide with -1, "no condition": sizes start at 0.
    p.File_Size = std::max<std::int64_t>(panel.size_value, 0) << (10 * unit);
    p.File_Size_Condition = static_cast<std::uint8_t>(
        panel.size_condition >= 0 && panel.size_condition <= 2 ? panel.size_condition : 0);
  } else {
    p.File_Size = -1;
    p.File_Size_Condition = static_cast<std::uint8_t>(std::clamp(panel.size_condition, 0, 2));
  }

  // Tests the record's Include_Files, which is already off when "Disks" is on, so file-only
  // conditions fall away with it.
  p.File_Storage = panel.storage_check && p.Include_Files;
  if (p.File_Storage) p.File_Storage_Text_Fragment = Lower_Case(panel.storage_fragment);
  p.Alt_Name = panel.alt_name_check && p.Include_Files;
  if (p.Alt_Name) p.Alt_Name_Fragment = Lower_Case(panel.alt_name_fragment);
  if (p.Include_Files) p.Properties = panel.properties;
  p.Location_ID = panel.location_id >= 1 ? panel.location_id : 0;
  // In every other case, such as an empty page or simple mode, the record keeps its default,
  // kMode_New.
  if (Search_Mode_Visible(panel) && !page_is_empty && panel.search_mode >= kMode_New &&
      panel.search_mode <= kMode_Add) {
    p.Search_Mode = static_cast<std::uint8_t>(panel.search_mode);
  }

  // Folders have no type, stored body or alternative name: with such a
  // condition only files can qualify.
  if (p.Include_Folders && ((!p.File_Types.empty() && !settings.search_folders_along_with_files) ||
                            p.Alt_Name || p.File_Storage || !p.Properties.empty())) {
    p.Include_Folders = false;
  }

  // Equal dates pass and give a range of one day. With only one bound set there is nothing to
  // compare.
  if (min_set && max_set && panel.date_max < panel.date_min) {
    prompter.Show_Info(Prompt{"msg_Date_Max_CANT_by_Most_Min", "",
                              texts.Text("msg_Date_Max_CANT_by_Most_Min"), true});
    return std::nullopt;
  }
  return p;
}

}  // namespace tessary::search
