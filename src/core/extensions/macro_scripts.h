// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Macro scripts: INI files "*.tsy_macro" in the two "Macros" folders that
// drive the program's windows by the object names of their components.
//
//   [Info]
//   Ver=Tessary Macro Script
//   Condition=Main             ; Always, Main or Search
//   [Macro]
//   Search_A                   ; a component alone
//   Search_Name_E=*.jpg        ; an edit field and its value
//   #Run=tool --flag "a b"     ; a program of the Macros folder
//
// The runner (the desktop program) executes the lines one after another; this
// module reads the files, lists them, and turns a "#Run" line into a program
// to start.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extensions/extension_folders.h"

namespace tessary::extensions {

inline constexpr char kMacro_Extension[] = ".tsy_macro";
inline constexpr char kMacro_Version[] = "Tessary Macro Script";
inline constexpr char kRun_Command[] = "#Run";

enum class Macro_Condition { Always, Main, Search };

struct TMacro_Record {
  std::string Name;  // the file name without its extension: the menu caption
  std::string Path;  // full path
};

struct T_Macro_List {
  std::int32_t Count = 0;
  std::vector<TMacro_Record> Items;
};

// Reads a script: true when it is one ("Info"/"Ver" is exactly "Tessary
// Macro Script" and "Info"/"Condition" is "Always", "Main" or "Search").
// `lines` receives the commands of "Macro" in file order: "key=value", or
// "key" alone when the value is empty or the line has no "=". Lines starting
// with ";" are comments. A file that is not text (a NUL byte), larger than
// 1 MiB or unreadable is no script.
bool Read_Macro(const std::string& path, Macro_Condition& condition,
                std::vector<std::string>& lines,
                platform::File_System& fs = platform::Real_File_System());
bool Parse_Macro(std::string_view text, Macro_Condition& condition, std::vector<std::string>& lines);

// The valid scripts of the folders, in the order of their file names.
T_Macro_List Scan_Macros(const std::vector<Extension_Folder>& folders,
                         platform::File_System& fs = platform::Real_File_System());

// The menu shortcuts: "Ctrl+Shift+1" to "Ctrl+Shift+9", then "Ctrl+Shift+A"
// to "Ctrl+Shift+Z" for scripts; "Ctrl+1" to "Ctrl+9" for cover designers.
// "" for an index past them.
std::string Macro_Shortcut(int index);
std::string Designer_Shortcut(int index);

// One command line split at its first "=" (no "=": all of it is the name).
struct Macro_Command {
  std::string name;
  std::string value;
  bool Is_Run() const;
};
Macro_Command Split_Macro_Line(std::string_view line);

// A command line split into words without a shell: blanks separate words,
// double or single quotes hold blanks (the quotes are removed). Nothing when
// a quote is not closed.
std::optional<std::vector<std::string>> Split_Command_Line(std::string_view command);

// The program a "#Run" command starts: the first word names a program of
// `macros_folder` (the folder of the running script), the others are its
// arguments. A name with "/" or "\", ".", "..", a symbolic link leading out
// of the folder, a missing file or one without the execute bit is refused
// with the reason in `error`. "tool.exe" is looked up as itself, then as
// "tool".
struct Program_Call {
  std::string program;  // full path
  std::vector<std::string> arguments;
};
std::optional<Program_Call> Resolve_Run_Command(const std::string& macros_folder,
                                                std::string_view command, std::string& error);

}  // namespace tessary::extensions
