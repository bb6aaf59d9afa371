// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/scheme_list.h"

#include <algorithm>
#include <charconv>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/search/mask.h"
#include "core/settings/ini_file.h"
#include "core/settings/paths.h"

namespace tessary::scanning {
namespace {

// Lists the scheme files of a user folder and a program folder, and creates, copies, renames and
// deletes them and the rules inside them. Typed file names pass through Scheme_File_Name and
// New_User_Path before a new file is made, and rule edits pass through Check_Rule before the file
// is touched. Entries that come with the program are refused for renaming and deletion;
// Writable_Scheme_Path gives a user copy whose path can then go to Write_Rule or Delete_Rule.
// Unusable names come back as text in `error`, while failed reads and renames throw.
constexpr char kInfo_Section[] = "Scheme_Info";
// Counted in bytes with the extension included: 193 bytes of name plus the 7 of the extension just
// fit.
constexpr std::size_t kMax_Scheme_File_Name = 200;

// The size test must come first, since the subtraction would wrap for a text shorter than the
// ending.
bool Ends_With_Ci(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && Ascii_Equals_Ignore_Case(s.substr(s.size() - end.size()), end);
}

// The number must fill the whole trimmed text: " 12 " gives 12, while "12k", "+5", an empty text
// and a value beyond 64 bits give nothing. A minus sign is accepted, so callers check the range
// themselves.
std::optional<std::int64_t> Whole(std::string_view text) {
  const std::string_view t = Trim(text);
  std::int64_t v = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || error != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// A folder that is missing or cannot be listed counts as one without schemes, not as an error.
std::vector<std::string> Scheme_Files(platform::File_System& fs, const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty() || !fs.Is_Directory(folder)) return names;
  std::vector<std::string> all;
  if (!fs.List_Folder(folder, all).Ok()) return names;
  for (std::string& n : all) {
    // Longer than 7 means that a file named with the bare extension is left out.
    if (n.size() > 7 && Ends_With_Ci(n, kScheme_Extension)) names.push_back(std::move(n));
  }
  return names;
}

// The path a new file of the user's folder gets; empty with `error` when
// the name is unusable or taken.
std::string New_User_Path(const std::string& user_folder, const std::string& typed,
                          std::string& error, platform::File_System& fs) {
  const std::string file = Scheme_File_Name(typed);
  if (file.empty()) {
    error = "\"" + typed + "\" cannot be the name of a scheme file";
    return {};
  }
  // Compared without regard to case, so "Music" is refused when "music.tsy_is" exists, even where
  // the file system would keep both.
  for (const std::string& existing : Scheme_Files(fs, user_folder)) {
    if (Equals_Ignore_Case(existing, file)) {
      error = "a scheme named \"" + Scheme_Display_Name(file) + "\" exists already";
      return {};
    }
  }
  fs.Create_Directories(user_folder);
  return settings::Join_Path(user_folder, file);
}

std::string Read_Whole(platform::File_System& fs, const std::string& path) {
  std::string bytes;
  if (!fs.Read_File(path, bytes).Ok())
    throw Error(Error::Kind::Io, "cannot read the scheme " + path);
  return bytes;
}

}  // namespace

// User files go in first, so that a program file of the same name finds them there and is left
// out.
Scheme_Catalogue List_All_Schemes(const std::string& user_folder, const std::string& program_folder,
                                  const std::string& select) {
  platform::File_System& fs = platform::Real_File_System();
  Scheme_Catalogue out;
  for (const std::string& n : Scheme_Files(fs, user_folder)) {
    out.schemes.push_back({n, settings::Join_Path(user_folder, n), true});
  }
  for (const std::string& n : Scheme_Files(fs, program_folder)) {
    const bool hidden =
        std::any_of(out.schemes.begin(), out.schemes.end(),
                    [&](const Scheme_Entry& e) { return Equals_Ignore_Case(e.file_name, n); });
    if (!hidden) out.schemes.push_back({n, settings::Join_Path(program_folder, n), false});
  }
  // Sorting has to precede the selection, because `selected` is an index into the sorted list.
  std::sort(out.schemes.begin(), out.schemes.end(),
            [](const Scheme_Entry& a, const Scheme_Entry& b) {
              return Compare_Text(a.file_name, b.file_name, true) < 0;
            });
  if (out.schemes.empty()) return out;
  // The first scheme stays selected when `select` is empty or names none of the files.
  out.selected = 0;
  if (!select.empty()) {
    const std::string wanted =
        Ends_With_Ci(select, kScheme_Extension) ? select : select + kScheme_Extension;
    for (std::size_t i = 0; i < out.schemes.size(); ++i) {
      if (Equals_Ignore_Case(out.schemes[i].file_name, wanted)) out.selected = static_cast<int>(i);
    }
  }
  return out;
}

// "default.tsy_is" has 14 bytes, so the first 7 remain: "default". A name without the extension
// comes back unchanged.
std::string Scheme_Display_Name(const std::string& file_name) {
  if (Ends_With_Ci(file_name, kScheme_Extension)) return file_name.substr(0, file_name.size() - 7);
  return file_name;
}

// An empty result means the name is unusable. A leading dot or a slash is refused, so the result
// is neither a hidden file nor a path into another folder.
std::string Scheme_File_Name(const std::string& typed) {
  std::string name(Trim(typed));
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos) return {};
  // Read as unsigned so that the bytes of non-ASCII UTF-8 letters, above 0x7f, are not taken for
  // control characters.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return {};
  }
  if (!Ends_With_Ci(name, kScheme_Extension)) name += kScheme_Extension;
  if (name.size() > kMax_Scheme_File_Name || name.size() <= 7) return {};
  return name;
}

std::string Scheme_Load_Error(const TImport_Scheme_Parser& scheme) {
  if (scheme.Result == TImport_Scheme_Parser::kBad_Rule)
    return "Error in section [" + scheme.Bad_Section + "]";
  return "Error in section [" + std::to_string(scheme.Result) + "]";
}

std::string Create_Scheme(const std::string& user_folder, const std::string& typed_name,
                          const std::string& author, std::string& error,
                          platform::File_System& fs) {
  error.clear();
  const std::string path = New_User_Path(user_folder, typed_name, error, fs);
  if (path.empty()) return {};
  // Taken from the final path, not the typed text: " Music.tsy_is " is stored as "Music".
  const std::string name = Scheme_Display_Name(settings::Name_Of(path));
  std::string text = "[Scheme_Info]\nName=" + name + "\nAuthor=" + (author.empty() ? "-" : author) +
                     "\nTSY_Version=2\nDescription=\n";
  fs.Write_File_Atomic(path, text);
  return path;
}

std::string Copy_Scheme(const Scheme_Entry& source, const std::string& user_folder,
                        const std::string& typed_name, std::string& error,
                        platform::File_System& fs) {
  error.clear();
  const std::string path = New_User_Path(user_folder, typed_name, error, fs);
  if (path.empty()) return {};
  // The source is read before the write starts, so an unreadable source throws without leaving a
  // new file behind.
  fs.Write_File_Atomic(path, Read_Whole(fs, source.path));
  return path;
}

std::string Rename_Scheme(const Scheme_Entry& entry, const std::string& typed_name,
                          std::string& error, platform::File_System& fs) {
  error.clear();
  if (!entry.user) {
    error = "the scheme \"" + Scheme_Display_Name(entry.file_name) +
            "\" comes with the program and cannot be renamed; save a copy under another name";
    return {};
  }
  const std::string folder = settings::Folder_Of(entry.path);
  const std::string file = Scheme_File_Name(typed_name);
  // A change of letter case only is a rename of the same file.
  if (!file.empty() && Equals_Ignore_Case(file, entry.file_name)) {
    // New_User_Path is bypassed here, as it would find the entry itself and report the name as
    // taken.
    const std::string path = settings::Join_Path(folder, file);
    if (!fs.Rename(entry.path, path).Ok())
      throw Error(Error::Kind::Io, "cannot rename " + entry.path);
    return path;
  }
  // An unusable name also arrives here, and New_User_Path then supplies the message.
  const std::string path = New_User_Path(folder, typed_name, error, fs);
  if (path.empty()) return {};
  if (!fs.Rename(entry.path, path).Ok())
    throw Error(Error::Kind::Io, "cannot rename " + entry.path);
  fs.Sync_Directory(folder);
  return path;
}

bool Delete_Scheme(const Scheme_Entry& entry, std::string& error, platform::File_System& fs) {
  error.clear();
  if (!entry.user) {
    error = "the scheme \"" + Scheme_Display_Name(entry.file_name) +
            "\" comes with the program and cannot be deleted";
    return false;
  }
  // Unlike a failed rename, a failed deletion is reported through `error` and false, not thrown.
  if (!fs.Delete_File(entry.path).Ok()) {
    error = "cannot delete " + entry.path;
    return false;
  }
  return true;
}

// The copy keeps the file name, so List_All_Schemes shows it in place of the program's. Each call
// with a program entry writes the copy anew from the program's text; continue with the returned
// path, not with the old entry.
std::string Writable_Scheme_Path(const Scheme_Entry& entry, const std::string& user_folder,
                                 platform::File_System& fs) {
  if (entry.user) return entry.path;
  fs.Create_Directories(user_folder);
  const std::string path = settings::Join_Path(user_folder, entry.file_name);
  fs.Write_File_Atomic(path, Read_Whole(fs, entry.path));
  return path;
}

// Gives the first problem found, or an empty text when the rule can be written. Texts are judged
// trimmed, the way Write_Rule stores them.
std::string Check_Rule(const Rule_Edit& r) {
  const std::string name(Trim(r.name));
  if (name.empty()) return "the rule needs a name";
  // The name becomes a "[name]" header line, which brackets or line breaks would split or end
  // early.
  if (name.find_first_of("[]\r\n") != std::string::npos) return "a rule name cannot hold [ or ]";
  if (Ascii_Equals_Ignore_Case(name, kInfo_Section)) return "\"Scheme_Info\" is not a rule name";
  if (Trim(r.mask).empty()) return "the rule needs a file mask";
  const std::string cmd(Trim(r.cmd));
  if (cmd.empty()) return "the rule needs an action: COPY or a converter";
  // COPY is accepted in any letter case. Otherwise "conv.so" passes but "sub/conv.so" does not,
  // since a converter is given as a bare file name.
  if (!Ascii_Equals_Ignore_Case(cmd, "COPY") &&
      (!(Ends_With_Ci(cmd, ".dll") || Ends_With_Ci(cmd, ".so")) ||
       cmd.find('/') != std::string::npos || cmd.find('\\') != std::string::npos)) {
    return "the converter must be a library file name ending in .so or .dll";
  }
  if (r.size_min < 0 || r.size_max < 0 || r.size_min > kDefault_Size_Max ||
      r.size_max > kDefault_Size_Max) {
    return "sizes go from 0 to 2147483647";
  }
  if (r.size_max < r.size_min) return "the largest size is below the smallest";
  // An empty limit is allowed. "50%" loses its sign and passes as 50, "100%" is refused, and "100"
  // without the sign passes.
  std::string param(Trim(r.param));
  if (!param.empty()) {
    const bool percent = param.back() == '%';
    if (percent) param.pop_back();
    const auto v = Whole(param);
    if (!v || *v <= 0) return "the limit must be a whole number above 0";
    if (percent && *v >= 100) return "a limit in percent must be below 100";
  }
  return {};
}

void Write_Rule(const std::string& scheme_path, const std::string& old_name, const Rule_Edit& r,
                platform::File_System& fs) {
  if (const std::string problem = Check_Rule(r); !problem.empty())
    throw Error(Error::Kind::Invalid, problem);
  if (!fs.Exists(scheme_path)) throw Error(Error::Kind::Not_Found, "no scheme file " + scheme_path);
  settings::Ini_File ini(scheme_path, fs);
  const std::string name(Trim(r.name));
  // Declared after `ini` and kept to the end of the function, so it spans all the edits below and
  // is destroyed before the file object.
  settings::Ini_File::Batch batch(ini);
  // An empty old name means there is no header to rename, and the key writes below go straight to
  // the section `name`.
  if (!old_name.empty() && !Equals_Ignore_Case(old_name, name)) {
    // A renamed rule keeps its place: only its header line changes.
    std::string text = ini.To_Text();
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      // A last line without a line break ends at the text's end; the break is added back only
      // where one was found, so the ending stays as it was.
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      const std::string_view bare = Trim(line);
      // The length test keeps a lone "[" from counting as a header. The inner text is trimmed too,
      // so "[ Music ]" matches the old name "Music".
      if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']' &&
          Equals_Ignore_Case(Trim(bare.substr(1, bare.size() - 2)), old_name)) {
        out += "[" + name + "]";
      } else {
        out.append(line);
      }
      if (end < text.size()) out += '\n';
      start = end + 1;
    }
    ini.Set_Text(out);
  }
  ini.Write_String(name, "Mask", std::string(Trim(r.mask)));
  ini.Write_Bool(name, "Active", r.active);
  ini.Write_String(name, "Cmd", std::string(Trim(r.cmd)));
  // Default values are removed instead of stored; Read_Rule turns a missing key back into the same
  // default.
  if (r.size_min != 0) {
    ini.Write_Integer(name, "Size_Min", r.size_min);
  } else {
    ini.Delete_Key(name, "Size_Min");
  }
  if (r.size_max != kDefault_Size_Max) {
    ini.Write_Integer(name, "Size_Max", r.size_max);
  } else {
    ini.Delete_Key(name, "Size_Max");
  }
  if (!Trim(r.param).empty()) {
    ini.Write_String(name, "Param_1", std::string(Trim(r.param)));
  } else {
    ini.Delete_Key(name, "Param_1");
  }
}

void Delete_Rule(const std::string& scheme_path, const std::string& name,
                 platform::File_System& fs) {
  if (!fs.Exists(scheme_path)) throw Error(Error::Kind::Not_Found, "no scheme file " + scheme_path);
  // The scheme's own information section is left alone, without an error, so this cannot remove it
  // as if it were a rule.
  if (Ascii_Equals_Ignore_Case(name, kInfo_Section)) return;
  settings::Ini_File ini(scheme_path, fs);
  ini.Erase_Section(name);
}

// Gives nothing when the file or the section is missing. The texts are returned as stored, without
// passing Check_Rule.
std::optional<Rule_Edit> Read_Rule(const std::string& scheme_path, const std::string& name,
                                   platform::File_System& fs) {
  if (!fs.Exists(scheme_path)) return std::nullopt;
  settings::Ini_File ini(scheme_path, fs, settings::Ini_File::Mode::Read_Only);
  if (!ini.Section_Exists(name)) return std::nullopt;
  Rule_Edit r;
  r.name = name;
  r.active = ini.Read_Bool(name, "Active", false);
  r.mask = ini.Read_String(name, "Mask");
  r.cmd = ini.Read_String(name, "Cmd");
  // A missing or malformed number falls back to the default: "10k" reads as 0 here and as
  // kDefault_Size_Max for the upper bound.
  r.size_min = Whole(ini.Read_String(name, "Size_Min")).value_or(0);
  r.size_max = Whole(ini.Read_String(name, "Size_Max")).value_or(kDefault_Size_Max);
  r.param = ini.Read_String(name, "Param_1");
  return r;
}

// The first active rule in scheme order wins, so the order of the rules matters. Both size bounds
// are inclusive: 100 to 200 takes a file of exactly 200 bytes.
int Matching_Rule_Index(const TImport_Scheme_Parser& scheme, const std::string& file_name,
                        std::int64_t size) {
  // Empty files match no rule, even one whose Size_Min is 0.
  if (size <= 0) return -1;
  for (std::size_t i = 0; i < scheme.Rules.size(); ++i) {
    const T_Scheme_Element& rule = scheme.Rules[i];
    if (rule.Active && rule.Size_Min <= size && size <= rule.Size_Max &&
        search::Mask_List(rule.Mask).Matches(file_name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A part copy limited to 10 percent reads "cut first 10%", and one limited to 4096 bytes "cut
// first 4096 b". Kinds other than the two copies are described as converter runs, where a limit of
// 0 or less means no stated preview size.
Rule_Action_Text Describe_Action(const T_Scheme_Element& rule) {
  const TParsed_Action_Data& a = rule.Action;
  const std::string unit = a.Limit_Mode == TParsed_Action_Data::kPercent ? "%" : " b";
  switch (a.Kind) {
    case TParsed_Action_Data::kCopy_Whole:
      return {"import", "all"};
    case TParsed_Action_Data::kCopy_Part:
      return {"import", "cut first " + std::to_string(a.Limit) + unit};
    default:
      return {"run " + a.Converter, a.Limit > 0
                                        ? "preview size up to " + std::to_string(a.Limit) + unit
                                        : "preview size indefined"};
  }
}

}  // namespace tessary::scanning
