// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/import_scheme.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>

#include "core/base/text.h"
#include "core/scanning/builtin_converters.h"
#include "core/scanning/converter_host.h"
#include "core/settings/ini_file.h"

namespace tessary::scanning {
namespace {

// Reads import schemes and converter descriptions from ini files, picks the rule for a file,
// writes changes back and lists the schemes in a folder. Load_Scheme turns each section but the
// info section into a rule through Parse_Rule, and one bad section refuses the whole scheme.
// Match_Rule then walks Rules together with masks_, which runs parallel to it. Set_Rule_Active,
// Write_Rule_Limits and Add_Converter_Rule change only the file, so a loaded parser shows the
// change after the next Load_Scheme.
constexpr std::string_view kInfo_Section = "Scheme_Info";
constexpr std::string_view kConverter_Info_Section = "Converter_Info";

// A whole number with an optional sign; nothing for anything else.
std::optional<std::int64_t> Parse_Whole(std::string_view text) {
  text = Trim(text);
  // std::from_chars takes a minus sign but no plus, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached: "12k" stops at the k and gives nothing, and so does a number too
  // large for 64 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool Ends_With_Ci(std::string_view s, std::string_view suffix) {
  // The text has to be longer than the suffix, so a bare ".dll" is refused.
  return s.size() > suffix.size() &&
         Ascii_Equals_Ignore_Case(s.substr(s.size() - suffix.size()), suffix);
}

// "<all_texts>" and "<all_pictures>" stand for the extension lists of the
// "Texts" and "Pictures" categories, written as extension masks so that
// "a.txt.bak" is not taken for a text.
std::string Expand_Mask(const std::string& mask) {
  auto masks_of = [](std::string_view category) {
    for (const search::File_Category& c : search::kFile_Categories) {
      if (c.name != category) continue;
      std::string out;
      std::string_view list = c.extensions;
      // A list ".a;;.b" becomes "*.a;*.b": empty entries are dropped and the separator goes only
      // between masks.
      while (!list.empty()) {
        std::size_t semi = list.find(';');
        std::string_view ext = list.substr(0, semi);
        if (!ext.empty()) {
          if (!out.empty()) out += ';';
          out += '*';
          out += ext;
        }
        list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
      }
      return out;
    }
    return std::string();
  };
  if (mask == "<all_texts>") return masks_of("Texts");
  if (mask == "<all_pictures>") return masks_of("Pictures");
  return mask;
}

std::optional<T_Scheme_Element> Parse_Rule(const settings::Ini_File& ini,
                                           const std::string& section) {
  T_Scheme_Element rule;
  rule.Name = section;
  std::string mask = ini.Read_String(section, "Mask");
  if (mask.empty()) return std::nullopt;
  rule.Mask = Expand_Mask(mask);
  rule.Active = ini.Read_Bool(section, "Active", false);
  // A missing or empty limit falls back to its default, while text that is no whole number makes
  // the rule invalid.
  for (auto [key, field, fallback] : {std::tuple{"Size_Min", &rule.Size_Min, std::int64_t{0}},
                                      std::tuple{"Size_Max", &rule.Size_Max, kDefault_Size_Max}}) {
    std::string text = ini.Read_String(section, key);
    if (text.empty()) {
      *field = fallback;
    } else if (auto value = Parse_Whole(text)) {
      *field = *value;
    } else {
      return std::nullopt;
    }
  }
  std::string cmd = ini.Read_String(section, "Cmd");
  if (cmd.empty()) return std::nullopt;
  // An empty Param_1 counts as none, so COPY then copies the whole file.
  bool has_param =
      ini.Value_Exists(section, "Param_1") && !ini.Read_String(section, "Param_1").empty();
  if (Ascii_Equals_Ignore_Case(cmd, "COPY")) {
    rule.Action.Kind =
        has_param ? TParsed_Action_Data::kCopy_Part : TParsed_Action_Data::kCopy_Whole;
  } else {
    // A converter library: a plain file name ending in ".dll" (or ".so").
    if (!(Ends_With_Ci(cmd, ".dll") || Ends_With_Ci(cmd, ".so")) ||
        cmd.find('/') != std::string::npos || cmd.find('\\') != std::string::npos)
      return std::nullopt;
    rule.Action.Kind = TParsed_Action_Data::kConverter;
    rule.Action.Converter = Lower_Case(cmd);
  }
  if (has_param) {
    std::string param(Trim(ini.Read_String(section, "Param_1")));
    // "25%" becomes percent mode with a limit of 25; "4096" stays a limit in bytes.
    if (!param.empty() && param.back() == '%') {
      rule.Action.Limit_Mode = TParsed_Action_Data::kPercent;
      param.pop_back();
    }
    auto value = Parse_Whole(param);
    if (!value || *value <= 0) return std::nullopt;
    // 100% or more is refused, so a percentage means less than the whole file.
    if (rule.Action.Limit_Mode == TParsed_Action_Data::kPercent && *value >= 100)
      return std::nullopt;
    rule.Action.Limit = *value;
  }
  return rule;
}

}  // namespace

void TImport_Scheme_Parser::Add_Rule(T_Scheme_Element rule) {
  // Built before the move below takes rule.Mask away. Both vectors must grow together, since
  // Match_Rule pairs them by index.
  masks_.emplace_back(rule.Mask);
  Rules.push_back(std::move(rule));
}

int TImport_Scheme_Parser::Load_Scheme(const std::string& path, platform::File_System& fs) {
  // Everything is cleared first, so a failed load leaves no rules of an earlier scheme. The value
  // returned is also kept in Result.
  Name.clear();
  Description.clear();
  Author.clear();
  Rules.clear();
  masks_.clear();
  Bad_Section.clear();
  if (!fs.Exists(path) || fs.Is_Directory(path)) return Result = kNo_File;
  settings::Ini_File ini(path, fs, settings::Ini_File::Mode::Read_Only);
  if (!ini.Section_Exists(kInfo_Section) || !ini.Value_Exists(kInfo_Section, "Name") ||
      !ini.Value_Exists(kInfo_Section, "Author") ||
      ini.Read_String(kInfo_Section, "TSY_Version") != "2")
    return Result = kBad_Scheme_Info;
  Name = ini.Read_String(kInfo_Section, "Name");
  Description = ini.Read_String(kInfo_Section, "Description");
  Author = ini.Read_String(kInfo_Section, "Author");
  for (const std::string& section : ini.Read_Sections()) {
    if (Ascii_Equals_Ignore_Case(section, kInfo_Section)) continue;
    std::optional<T_Scheme_Element> rule = Parse_Rule(ini, section);
    if (!rule) {
      Bad_Section = section;
      // The rules read so far are dropped too; Name, Description and Author stay, and Bad_Section
      // names the section that failed.
      Rules.clear();
      masks_.clear();
      return Result = kBad_Rule;
    }
    Add_Rule(std::move(*rule));
  }
  return Result = kLoaded;
}

std::optional<TParsed_Action_Data> TImport_Scheme_Parser::Match_Rule(std::string_view file_name,
                                                                     std::int64_t size) const {
  if (size == 0) return std::nullopt;
  // The first active match wins, so the order of the sections decides, and both size bounds are
  // inclusive. With two rules for the same mask, the first up to 1000 bytes and the second up to
  // 5000, a file of 1000 bytes takes the first and one of 1001 the second.
  for (std::size_t i = 0; i < Rules.size(); ++i) {
    const T_Scheme_Element& rule = Rules[i];
    if (rule.Active && rule.Size_Min <= size && size <= rule.Size_Max &&
        masks_[i].Matches(file_name))
      return rule.Action;
  }
  return std::nullopt;
}

bool Set_Rule_Active(const std::string& scheme_path, const std::string& rule, bool active,
                     platform::File_System& fs) {
  if (!fs.Exists(scheme_path)) return false;
  settings::Ini_File ini(scheme_path, fs);
  ini.Write_Bool(rule, "Active", active);
  return true;
}

bool Write_Rule_Limits(const std::string& scheme_path, const std::string& rule,
                       std::int64_t size_min, std::int64_t size_max, std::int64_t param,
                       platform::File_System& fs) {
  if (!fs.Exists(scheme_path)) return false;
  settings::Ini_File ini(scheme_path, fs);
  settings::Ini_File::Batch batch(ini);
  // A default is stored as a missing key: Parse_Rule puts back 0 or kDefault_Size_Max when it
  // finds none.
  if (size_min != 0)
    ini.Write_Integer(rule, "Size_Min", size_min);
  else
    ini.Delete_Key(rule, "Size_Min");
  if (size_max != kDefault_Size_Max)
    ini.Write_Integer(rule, "Size_Max", size_max);
  else
    ini.Delete_Key(rule, "Size_Max");
  // Zero or less leaves the Param_1 in the file as it is.
  if (param > 0) ini.Write_Integer(rule, "Param_1", param);
  return true;
}

int Load_Converter_Description(const std::string& path, T_Converter_Description& d,
                               platform::File_System& fs) {
  d = {};
  if (!fs.Exists(path) || fs.Is_Directory(path)) return kDescription_No_File;
  settings::Ini_File ini(path, fs, settings::Ini_File::Mode::Read_Only);
  for (const char* key : {"Name", "Description", "Author"})
    if (!ini.Value_Exists(kConverter_Info_Section, key)) return kDescription_Bad_Info;
  d.Name = ini.Read_String(kConverter_Info_Section, "Name");
  d.Description = ini.Read_String(kConverter_Info_Section, "Description");
  d.Author = ini.Read_String(kConverter_Info_Section, "Author");
  // The Name value doubles as the name of the section that holds the rule: Name=Abc needs a
  // section [Abc].
  if (d.Name.empty() || !ini.Section_Exists(d.Name)) return kDescription_Bad_Rule;
  d.Mask = ini.Read_String(d.Name, "Mask");
  d.Cmd = ini.Read_String(d.Name, "Cmd");
  // A key that is absent leaves its field empty, and Add_Converter_Rule then writes no such key.
  for (auto [key, field] : {std::pair{"Size_Min", &d.Size_Min}, std::pair{"Size_Max", &d.Size_Max},
                            std::pair{"Param_1", &d.Param_1}})
    if (ini.Value_Exists(d.Name, key)) *field = ini.Read_String(d.Name, key);
  if (d.Mask.empty() || d.Cmd.empty()) return kDescription_Bad_Rule;
  std::string lower = Lower_Case(d.Cmd);
  bool built_in = Is_Builtin_Converter(lower);
  if (!built_in && !Ascii_Equals_Ignore_Case(d.Cmd, "COPY")) {
    // A converter that is neither built in nor COPY must have its library beside the description:
    // for "x/y.ini" that is the folder x, for "y.ini" the current folder.
    std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    if (Find_Converter_Library(folder, d.Cmd).empty()) return kDescription_Bad_Rule;
  }
  return kDescription_Usable;
}

bool Add_Converter_Rule(const std::string& scheme_path, const T_Converter_Description& d,
                        platform::File_System& fs) {
  if (!fs.Exists(scheme_path) || d.Name.empty()) return false;
  settings::Ini_File ini(scheme_path, fs);
  settings::Ini_File::Batch batch(ini);
  ini.Write_String(d.Name, "Mask", d.Mask);
  ini.Write_Bool(d.Name, "Active", true);
  ini.Write_String(d.Name, "Cmd", d.Cmd);
  if (d.Size_Min) ini.Write_String(d.Name, "Size_Min", *d.Size_Min);
  if (d.Size_Max) ini.Write_String(d.Name, "Size_Max", *d.Size_Max);
  if (d.Param_1) ini.Write_String(d.Name, "Param_1", *d.Param_1);
  return true;
}

Scheme_List List_Schemes(const std::string& folder, const std::string& select) {
  Scheme_List list;
  // A folder that cannot be opened gives an empty list, with selected left at its default.
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 7 && Ends_With_Ci(name, kScheme_Extension)) list.names.push_back(name);
    }
    closedir(dir);
  }
  // readdir gives names in no set order, so they are sorted for a stable list.
  std::sort(list.names.begin(), list.names.end(), [](const std::string& a, const std::string& b) {
    return Compare_Text(a, b, true) < 0;
  });
  if (list.names.empty()) return list;
  // The first scheme is selected unless a name matches select. The loop runs to the end, so of
  // names that differ only in case the last one wins.
  list.selected = 0;
  for (std::size_t i = 0; i < list.names.size(); ++i)
    if (!select.empty() && Equals_Ignore_Case(list.names[i], select))
      list.selected = static_cast<int>(i);
  return list;
}

}  // namespace tessary::scanning
