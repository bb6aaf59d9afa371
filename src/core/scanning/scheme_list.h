// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The import schemes a user can choose and edit: the user's writable scheme
// folder merged with the program's (a user's scheme hides the program's of
// the same name), and the editor's operations on them: create, copy,
// rename, delete, write a rule, delete a rule, and which rule a sample file
// name matches. A scheme of the program folder is never changed in place:
// the first change copies it into the user's folder. Every file is written
// whole through an atomic replace, so a failure leaves the old scheme.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/file_system.h"
#include "core/scanning/import_scheme.h"

namespace tessary::scanning {

struct Scheme_Entry {
  std::string file_name;  // "default.tsy_is"
  std::string path;       // full path of the file read
  bool user = false;      // in the user's writable folder
};

struct Scheme_Catalogue {
  std::vector<Scheme_Entry> schemes;  // ordered by file name, without regard to case
  int selected = -1;                  // the entry named by `select`, else 0; -1 when empty

  const Scheme_Entry* Selected() const {
    return selected >= 0 ? &schemes[static_cast<std::size_t>(selected)] : nullptr;
  }
};

// The "*.tsy_is" files of both folders; `select` is a file name, with or
// without its extension.
Scheme_Catalogue List_All_Schemes(const std::string& user_folder, const std::string& program_folder,
                                  const std::string& select = {});

// "default.tsy_is" -> "default".
std::string Scheme_Display_Name(const std::string& file_name);

// A name typed for a new scheme as its file name: the extension added when
// missing. Empty when the name cannot be a file name of the folder (empty,
// "/", a leading ".", control characters, longer than 200 bytes).
std::string Scheme_File_Name(const std::string& typed);

// The text of a load result that is not kLoaded: "Error in section [rule]"
// for a bad rule, else "Error in section [n]" with the result number.
std::string Scheme_Load_Error(const TImport_Scheme_Parser& scheme);

// Thrown as tessary::Error by the operations below with a message naming
// the file; `error` outputs are used where a refusal is expected.

// A new empty scheme in the user's folder with its Scheme_Info (Name,
// Author, TSY_Version 2). The full path, or empty with `error` set (the
// name is taken, or not a usable file name).
std::string Create_Scheme(const std::string& user_folder, const std::string& typed_name,
                          const std::string& author, std::string& error,
                          platform::File_System& fs = platform::Real_File_System());

// Copies a scheme into the user's folder under a new name (the editor's
// "Save as..."). The new path, or empty with `error` set.
std::string Copy_Scheme(const Scheme_Entry& source, const std::string& user_folder,
                        const std::string& typed_name, std::string& error,
                        platform::File_System& fs = platform::Real_File_System());

// Renames a scheme of the user's folder. A program scheme cannot be renamed
// (it would come back); `error` says so.
std::string Rename_Scheme(const Scheme_Entry& entry, const std::string& typed_name,
                          std::string& error,
                          platform::File_System& fs = platform::Real_File_System());

// Deletes a scheme of the user's folder; a program scheme cannot be deleted.
bool Delete_Scheme(const Scheme_Entry& entry, std::string& error,
                   platform::File_System& fs = platform::Real_File_System());

// The path to write for a change of `entry`: its own path in the user's
// folder, else a copy made there first.
std::string Writable_Scheme_Path(const Scheme_Entry& entry, const std::string& user_folder,
                                 platform::File_System& fs = platform::Real_File_System());

// A rule as the editor writes it.
struct Rule_Edit {
  std::string name;  // the section name
  bool active = true;
  std::string mask;  // the mask list as typed ("*.txt;*.nfo", "<all_texts>")
  std::string cmd;   // "COPY" or a converter library ("htmstrip.dll", "tagprobe.so")
  std::int64_t size_min = 0;
  std::int64_t size_max = kDefault_Size_Max;
  std::string param;  // "" (no limit), a whole number of bytes, or a percentage "50%"
};

// What is wrong with a rule before it is written; empty when it is usable.
// The same rules as loading a scheme: a mask, "COPY" or a library name, a
// size range of whole numbers with the minimum not above the maximum, and a
// parameter above 0 (below 100 for a percentage).
std::string Check_Rule(const Rule_Edit& rule);

// Writes the rule's section (replacing the section `old_name`, or adding a
// new one at the end when `old_name` is empty); the other sections keep
// their order. The file is written once.
void Write_Rule(const std::string& scheme_path, const std::string& old_name, const Rule_Edit& rule,
                platform::File_System& fs = platform::Real_File_System());

// Removes a rule's section.
void Delete_Rule(const std::string& scheme_path, const std::string& name,
                 platform::File_System& fs = platform::Real_File_System());

// The rule as it stands in the file (masks as written, not expanded).
std::optional<Rule_Edit> Read_Rule(const std::string& scheme_path, const std::string& name,
                                   platform::File_System& fs = platform::Real_File_System());

// The index of the rule that a file of this name and size would be imported
// by (the first active rule whose mask and size range hold it); -1 when none.
int Matching_Rule_Index(const TImport_Scheme_Parser& scheme, const std::string& file_name,
                        std::int64_t size);

// How the editor shows a rule's action: kind 0 "import" / "all"; kind 1
// "import" / "cut first N%" or "cut first N b"; kind 2 "run <converter>" /
// "preview size up to N%" (or " b"), "preview size indefined" for 0.
struct Rule_Action_Text {
  std::string action;
  std::string limit;
};
Rule_Action_Text Describe_Action(const T_Scheme_Element& rule);

}  // namespace tessary::scanning
