// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Import schemes: the ".tsy_is" files of the scheme folder ("Is") that say
// which scanned files get a body and how, and the converter descriptions
// (".tsy_ic") from which a rule is added to a scheme.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file_system.h"
#include "core/scanning/import_action.h"
#include "core/search/mask.h"

namespace tessary::scanning {

inline constexpr std::int64_t kDefault_Size_Max = 2147483647;
inline constexpr const char* kScheme_Extension = ".tsy_is";
inline constexpr const char* kConverter_Description_Extension = ".tsy_ic";

// One parsed rule.
struct T_Scheme_Element {
  std::string Name;  // the section name
  bool Active = false;
  std::string Mask;  // with <all_texts> / <all_pictures> expanded
  std::int64_t Size_Min = 0;
  std::int64_t Size_Max = kDefault_Size_Max;
  TParsed_Action_Data Action;
};

class TImport_Scheme_Parser {
 public:
  enum Load_Result : int {
    kLoaded = 0,
    kNo_File = 1,
    kBad_Scheme_Info = 2,  // Scheme_Info missing, without Name or Author, or TSY_Version not "2"
    kBad_Rule = 3,         // Bad_Section names the first invalid rule
  };

  // Reads a scheme file; the rules stay in memory after the file is closed.
  int Load_Scheme(const std::string& path,
                  platform::File_System& fs = platform::Real_File_System());

  // The action of the first rule that is active, whose mask list matches the
  // name and whose size range holds the size; nothing for size 0.
  std::optional<TParsed_Action_Data> Match_Rule(std::string_view file_name,
                                                std::int64_t size) const;

  // Adds a parsed rule (tests, and the editor's preview).
  void Add_Rule(T_Scheme_Element rule);

  int Result = kNo_File;
  std::string Name;
  std::string Description;
  std::string Author;
  std::vector<T_Scheme_Element> Rules;
  std::string Bad_Section;

 private:
  std::vector<search::Mask_List> masks_;  // one per rule, prepared once
};

// Writes the rule's Active key at once. False when the file does not exist.
bool Set_Rule_Active(const std::string& scheme_path, const std::string& rule, bool active,
                     platform::File_System& fs = platform::Real_File_System());

// The editor's "Apply": Size_Min written when not 0 (else deleted), Size_Max
// when not 2147483647 (else deleted), Param_1 as a plain number when above 0
// (else left alone). False when the file does not exist.
bool Write_Rule_Limits(const std::string& scheme_path, const std::string& rule,
                       std::int64_t size_min, std::int64_t size_max, std::int64_t param,
                       platform::File_System& fs = platform::Real_File_System());

// A converter description (".tsy_ic").
struct T_Converter_Description {
  std::string Name;
  std::string Description;
  std::string Author;
  std::string Mask;
  std::string Cmd;
  std::optional<std::string> Size_Min;
  std::optional<std::string> Size_Max;
  std::optional<std::string> Param_1;
};

enum Converter_Description_State : int {
  kDescription_Usable = 1,
  kDescription_No_File = 2,
  kDescription_Bad_Info = 3,  // Converter_Info lacks Name, Description or Author
  kDescription_Bad_Rule = 4,  // rule section missing, no Mask or Cmd, or no such library
};

// Reads a description. A relative Cmd is looked up in the description's own
// folder (the scheme folder), with the ".dll" to ".so" mapping of the
// converter host; the built-in converters always exist.
int Load_Converter_Description(const std::string& path, T_Converter_Description& description,
                               platform::File_System& fs = platform::Real_File_System());

// Writes a rule section named by the converter's Name into the scheme:
// Mask, Active = 1, Cmd, and Size_Min, Size_Max, Param_1 when given.
// False when the scheme file does not exist.
bool Add_Converter_Rule(const std::string& scheme_path, const T_Converter_Description& description,
                        platform::File_System& fs = platform::Real_File_System());

struct Scheme_List {
  std::vector<std::string> names;  // file names of the "*.tsy_is" files, sorted
  int selected = -1;               // the given name's index, else 0; -1 when empty
};

// The scheme files of a folder, with `select` (a file name) chosen.
Scheme_List List_Schemes(const std::string& folder, const std::string& select = {});

}  // namespace tessary::scanning
