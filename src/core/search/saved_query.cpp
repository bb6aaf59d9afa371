// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/saved_query.h"

#include <algorithm>
#include <charconv>

#include "core/base/error.h"
#include "core/base/prompter.h"
#include "core/base/text.h"
#include "core/base/texts.h"
#include "core/settings/ini_file.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"

namespace tessary::search {
namespace {

using State = Search_Panel_State;

// Decides how a control's value is written and read back, and which member pointer of its Control
// may be followed. Value_Of and Apply both switch over it, so a new kind needs a case in each.
enum class Kind { Text, Check, Index, Date, Number };

// How one saved control maps onto the panel state.
struct Control {
  std::string_view name;
  Kind kind;
  // Pointers to members of the panel state let one table serve both saving and loading. Following
  // a null one is undefined behaviour, so a row has to be built by the helper that sets the
  // pointer its kind needs.
  std::string State::*text = nullptr;
  bool State::*check = nullptr;
  // Used on loading only; saving reads the flag itself through `check`, so a row with a setter
  // needs both.
  void (*set_check)(State&, bool) = nullptr;  // check boxes whose click has rules
  // An index into State::file_types when 0 or above. Such a row leaves `check` null, so code has
  // to test this field first.
  int category = -1;                          // FileTypes_n
  int State::*index = nullptr;
  Day_Ordinal State::*date = nullptr;
  std::int64_t State::*number = nullptr;
};

// Fills the first three fields by position, so name, kind and text must stay the first members of
// Control, in that order.
Control Text(std::string_view n, std::string State::*m) {
  return {n, Kind::Text, m};
}
Control Check(std::string_view n, bool State::*m, void (*set)(State&, bool) = nullptr) {
  Control c{n, Kind::Check};
  c.check = m;
  c.set_check = set;
  return c;
}
Control Category(std::string_view n, int i) {
  Control c{n, Kind::Check};
  c.category = i;
  return c;
}
Control Index(std::string_view n, int State::*m) {
  Control c{n, Kind::Index};
  c.index = m;
  return c;
}
Control Date(std::string_view n, Day_Ordinal State::*m) {
  Control c{n, Kind::Date};
  c.date = m;
  return c;
}
Control Number(std::string_view n, std::int64_t State::*m) {
  Control c{n, Kind::Number};
  c.number = m;
  return c;
}

// One row per saved control, built at the first call and shared afterwards. The names are the keys
// in the query file: renaming one makes files already saved lose that value on loading. Load_Query
// applies the rows in this order, so a setter such as Set_Include_Disks runs when the rows above
// it are applied and those below it are not.
const std::vector<Control>& Controls() {
  static const std::vector<Control> controls = {
      Text("FileName_Combo", &State::file_name),
      Text("DiskName_E", &State::disk_name),
      Text("Disk_Specimen_E", &State::disk_specimen),
      Text("Disk_Code_CB", &State::disk_code),
      Text("Disk_Descript_E", &State::disk_descript),
      Check("Include_Disks_CB", &State::include_disks, &Set_Include_Disks),
      Check("Include_Files_CB", &State::include_files, &Set_Include_Files),
      Check("Include_Folders_CB", &State::include_folders, &Set_Include_Folders),
      Category("FileTypes_0", 0),
      Category("FileTypes_1", 1),
      Category("FileTypes_2", 2),
      Category("FileTypes_3", 3),
      Category("FileTypes_4", 4),
      Category("FileTypes_5", 5),
      Category("FileTypes_6", 6),
      Category("FileTypes_7", 7),
      Check("Specify_Date_CheckBox", &State::specify_date, &Set_Specify_Date),
      Check("File_Date_Min_Check", &State::date_min_check),
      Date("File_Date_Min", &State::date_min),
      Check("File_Date_Max_Check", &State::date_max_check),
      Date("File_Date_Max", &State::date_max),
      Check("File_Size_Check", &State::size_check),
      Index("File_Size_Condition_CB", &State::size_condition),
      Number("File_Size_E", &State::size_value),
      Index("File_Size_Measure_Combo", &State::size_unit),
      Check("File_Storage_Check", &State::storage_check),
      Text("File_Storage_Text_Fragment_E", &State::storage_fragment),
      Check("Alt_Name_Check", &State::alt_name_check),
      Text("Alt_Name_Fragment_E", &State::alt_name_fragment),
  };
  return controls;
}

bool Checked(const State& s, const Control& c) {
  return c.category >= 0 ? s.file_types[static_cast<std::size_t>(c.category)] : s.*c.check;
}

// The inverse of Apply: what is returned here must be readable there. A ticked box gives "1", an
// index of 2 gives "2".
std::string Value_Of(const State& s, const Control& c, std::string_view short_date) {
  switch (c.kind) {
    case Kind::Text:
      return s.*c.text;
    case Kind::Check:
      return Checked(s, c) ? "1" : "0";
    case Kind::Index:
      return std::to_string(s.*c.index);
    case Kind::Date:
      // Written in the caller's pattern, with no note of which one, so reading back depends on the
      // same pattern: 03/04/2024 is 3 April under dd/mm/yyyy but 4 March under mm/dd/yyyy.
      return settings::Format_Date(Stamp_Of_Ordinal(s.*c.date), short_date);
    case Kind::Number:
      return std::to_string(s.*c.number);
  }
  return {};
}

// Accepts a text only when all of it, once trimmed, is one number that fits T: "12" gives 12,
// while "12x", "+5", an empty text and a number too large for T give nothing. Callers choose their
// own fallback.
template <class T>
std::optional<T> Parse_Whole(std::string_view v) {
  v = Trim(v);
  T out{};
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // from_chars reports success on "12x" and stops at the x, so the end position has to be checked
  // as well as the error code.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

void Apply(State& s, const Control& c, const std::string& v, Day_Ordinal today,
           std::string_view short_date) {
  switch (c.kind) {
    case Kind::Text:
      s.*c.text = v;
      break;
    case Kind::Check: {
      // Any text but exactly "1" counts as off.
      const bool on = v == "1";
      if (c.category >= 0) {
        s.file_types[static_cast<std::size_t>(c.category)] = on;
      } else if (c.set_check) {
        c.set_check(s, on);
      } else {
        s.*c.check = on;
      }
      break;
    }
    case Kind::Index: {
      // Both fixed lists have three entries; anything else selects the first.
      const auto i = Parse_Whole<int>(v);
      s.*c.index = (i && *i >= 0 && *i <= 2) ? *i : 0;
      break;
    }
    case Kind::Date:
      // A date that does not fit the pattern becomes today instead of failing the load.
      s.*c.date = Parse_Short_Date(v, short_date).value_or(today);
      break;
    case Kind::Number:
      s.*c.number = Parse_Whole<std::int64_t>(v).value_or(0);
      break;
  }
}

std::string Row_Key(const char* stem, std::size_t row) {
  return std::string(stem) + std::to_string(row);
}

// The property rows: Property_Check, then Property_Key_n, Property_Op_n (the
// operator's index) and Property_Value_n per row. Readers that do not know
// them read the rest of the file as before.
void Write_Property_Rows(settings::Ini_File& ini, const State& s) {
  ini.Write_String(kQuery_Section, kProperty_Check_Key, s.property_check ? "1" : "0");
  // Runs over every possible row, not just those in the list, so that the keys of surplus rows are
  // reached. A list longer than kMax_Property_Rows is saved only up to that limit.
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMax_Property_Rows); ++i) {
    const std::string key = Row_Key("Property_Key_", i), op = Row_Key("Property_Op_", i),
                      value = Row_Key("Property_Value_", i);
    if (i < s.property_rows.size()) {
      const Property_Row& row = s.property_rows[i];
      ini.Write_String(kQuery_Section, key, row.key);
      ini.Write_String(kQuery_Section, op, std::to_string(row.op));
      ini.Write_String(kQuery_Section, value, row.value);
    } else {
      // Saved over a query with more rows: its rows go.
      ini.Delete_Key(kQuery_Section, key);
      ini.Delete_Key(kQuery_Section, op);
      ini.Delete_Key(kQuery_Section, value);
    }
  }
}

void Read_Property_Rows(const settings::Ini_File& ini, State& s) {
  s.property_check = ini.Read_String(kQuery_Section, kProperty_Check_Key) == "1";
  s.property_rows.clear();
  for (std::size_t i = 0; i < static_cast<std::size_t>(kMax_Property_Rows); ++i) {
    Property_Row row;
    row.key = ini.Read_String(kQuery_Section, Row_Key("Property_Key_", i));
    // A row without a key is skipped and does not end the reading. Later rows close up: with keys
    // in rows 0 and 2 only, row 2 of the file becomes index 1 of the list.
    if (row.key.empty()) continue;
    const auto op = Parse_Whole<int>(ini.Read_String(kQuery_Section, Row_Key("Property_Op_", i)));
    // The operator is an index into kProperty_Operators, so an unreadable or out-of-range number
    // falls back to 0.
    row.op = op && *op >= 0 && *op < static_cast<int>(kProperty_Operators.size()) ? *op : 0;
    row.value = ini.Read_String(kQuery_Section, Row_Key("Property_Value_", i));
    s.property_rows.push_back(std::move(row));
  }
}

}  // namespace

// Plain joining: the folder must already end with its separator.
std::string Last_Search_File(const std::string& queries_folder) {
  return queries_folder + std::string(kLast_Search_File_Name);
}

bool Save_Query(const std::string& path, const Search_Panel_State& panel,
                std::string_view short_date, platform::File_System& fs, Prompter& prompter,
                const Texts& texts) {
  try {
    settings::Ini_File ini(path, fs);
    // Declared after `ini`, which it refers to, and therefore destroyed before it.
    settings::Ini_File::Batch batch(ini);
    ini.Write_String(kQuery_Header_Section, kQuery_Sign_Key, kQuery_Signature);
    for (const Control& c : Controls()) {
      ini.Write_String(kQuery_Section, c.name, Value_Of(panel, c, short_date));
    }
    Write_Property_Rows(ini, panel);
    // An Error thrown here, or by any step before it in the block, ends in the handler below,
    // which warns the user and returns false. Other exceptions pass through to the caller.
    batch.Commit();
    return true;
  } catch (const Error&) {
    prompter.Show_Warning(Prompt{"err_Cant_Write_On_Disk", texts.Text("cap_Error"),
                                 texts.Text("err_Cant_Write_On_Disk"), true});
    return false;
  }
}

bool Load_Query(const std::string& path, Search_Panel_State& panel,
                const Search_Panel_Settings& settings, Day_Ordinal today,
                std::string_view short_date, platform::File_System& fs) {
  const settings::Ini_File ini(path, fs, settings::Ini_File::Mode::Read_Only);
  // Checked before the panel is touched, so a file without the signature leaves the user's current
  // input as it was.
  if (ini.Read_String(kQuery_Header_Section, kQuery_Sign_Key) != kQuery_Signature) return false;

  // The scope and the location are not part of a query: loading keeps them.
  const TSelected scope = panel.scope;
  const std::int32_t location = panel.location_id;
  // Clearing first means that a key missing from the file leaves the cleared value, not one left
  // over from the previous query.
  Clear_Search_Panel(panel, settings, today, scope.Name);
  panel.scope = scope;
  panel.location_id = location;

  for (const Control& c : Controls()) {
    const std::string v = ini.Read_String(kQuery_Section, c.name);
    // An empty value is treated like a missing key, so Apply is not called and the cleared value
    // stands.
    if (v.empty()) continue;
    Apply(panel, c, v, today, short_date);
  }
  Read_Property_Rows(ini, panel);
  // Files only: a query that also asks for disks keeps no property rows on.
  if (!panel.include_files) panel.property_check = false;
  return true;
}

void Remember_History(Search_Panel_State& panel) {
  // The position here is the index of the list in panel.histories, so the order must match the
  // stored lists. There must also be exactly kHistory_List_Count entries: with fewer, the rest
  // would be null pointers that the loop follows.
  const std::string* texts[settings::kHistory_List_Count] = {
      &panel.file_name,     &panel.disk_name,        &panel.disk_specimen,    &panel.disk_code,
      &panel.disk_descript, &panel.storage_fragment, &panel.alt_name_fragment};
  for (int l = 0; l < settings::kHistory_List_Count; ++l) {
    const std::string& text = *texts[l];
    if (text.empty()) continue;
    auto& list = panel.histories[static_cast<std::size_t>(l)];
    // The comparison is exact, so texts that differ only in case are kept as separate entries.
    const auto it = std::find(list.begin(), list.end(), text);
    if (it != list.end()) {
      // Moves the found entry to the front and shifts those before it down by one: with a, b, c
      // and the text c, the list becomes c, a, b. No duplicate arises and the length stays the
      // same.
      std::rotate(list.begin(), it, it + 1);
    } else {
      list.insert(list.begin(), text);
    }
  }
}

void Load_Histories(const settings::Settings& settings, Search_Panel_State& panel) {
  panel.histories = settings.Load_History_Lists();
}

// Remember_History changes the panel's lists only; this call hands them on to the settings.
void Store_Histories(settings::Settings& settings, const Search_Panel_State& panel) {
  settings.Save_History_Lists(panel.histories);
}

// Returns false when the user declines, with nothing cleared. Lists already loaded into a panel
// are not touched here, and a later Store_Histories from that panel would save them again.
bool Erase_Search_History(settings::Settings& settings, const std::string& last_search_file,
                          Prompter& prompter, const Texts& texts) {
  const Prompt question{"msg_Confirm_Search_History_Delete", texts.Text("cap_Confirm_Caption"),
                        texts.Text("msg_Confirm_Search_History_Delete") + "\n" +
                            texts.Text("msg_Command_Has_No_Undo"),
                        false};
  if (!prompter.Ask_Yes_No(question)) return false;
  settings.Clear_Search_History(last_search_file);
  return true;
}

std::optional<Day_Ordinal> Parse_Short_Date(std::string_view text, std::string_view pattern) {
  text = Trim(text);
  int year = -1, month = -1, day = -1;
  std::size_t t = 0, p = 0;
  // Ignores case, so MM and mm both mean the month. The subtraction cannot wrap, as p never passes
  // the end of the pattern.
  auto starts = [&](std::string_view token) {
    return pattern.size() - p >= token.size() &&
           Ascii_Equals_Ignore_Case(pattern.substr(p, token.size()), token);
  };
  // Reads 1 to `max_digits` digits.
  auto number = [&](int max_digits, int& out) {
    int n = 0, v = 0;
    while (n < max_digits && t < text.size() && text[t] >= '0' && text[t] <= '9') {
      v = v * 10 + (text[t] - '0');
      ++t;
      ++n;
    }
    out = v;
    return n > 0;
  };
  while (p < pattern.size()) {
    bool ok = true;
    // Tested before "yy", which would also match here and split the four letters into two years,
    // the second finding no digits left.
    if (starts("yyyy")) {
      ok = number(4, year);
      p += 4;
    } else if (starts("yy")) {
      // Remembers where the year began, to count its digits: 24 becomes 2024 and 50 becomes 1950,
      // while 1987 typed in full stays as it is.
      const std::size_t before = t;
      ok = number(4, year);
      // Two digits name a year of this century or the last, within 50 years.
      if (ok && t - before <= 2) year += year < 50 ? 2000 : 1900;
      p += 2;
    } else if (starts("mm") || starts("m")) {
      p += starts("mm") ? 2 : 1;
      ok = number(2, month);
    } else if (starts("dd") || starts("d")) {
      p += starts("dd") ? 2 : 1;
      ok = number(2, day);
    } else {
      // Any other pattern character must appear in the text as it is. On a mismatch t still moves
      // on, which does no harm because the function returns just below.
      ok = t < text.size() && text[t] == pattern[p];
      ++t;
      ++p;
    }
    if (!ok) return std::nullopt;
  }
  // Refuses text left over after the pattern, and a year of 0 or one the pattern never asked for,
  // which is still -1. Month and day are judged together with the year, since the length of
  // February depends on it.
  if (t != text.size() || year < 1 || !Is_Valid_Civil_Date(year, month, day)) return std::nullopt;
  return Ordinal_From_Civil(year, month, day);
}

}  // namespace tessary::search
