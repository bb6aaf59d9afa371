// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folders of the program on Linux (XDG base directories). Every folder
// path returned here ends in "/".
//
//   program folder   the executable's folder when it holds "Lng/" (build tree,
//                    portable use), else <prefix>/share/tessary/
//   per-user folder  $XDG_CONFIG_HOME/tessary/      (~/.config/tessary/)
//   data folder      $XDG_DATA_HOME/tessary/        (~/.local/share/tessary/)
//   database folder  $XDG_DATA_HOME/tessary/DB/     (default when Database_Path is empty)
//   state folder     $XDG_STATE_HOME/tessary/       (~/.local/state/tessary/, error log)
//   temporary folder $XDG_RUNTIME_DIR/tessary_tmp/, else $TMPDIR/Tessary_tmp-<uid>/
//   documents        the XDG documents directory (user-dirs.dirs), else $HOME
//   desktop          the XDG desktop directory, else $HOME/Desktop
//
// XDG variables that are unset, empty or not absolute are ignored, as the
// XDG rules say.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/file_system.h"

namespace tessary::settings {

// Looks up an environment variable; tests pass their own.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment (getenv).
Environment Process_Environment();

// The folder of the running executable (from /proc/self/exe).
std::string Executable_Folder();
// The program folder for an executable in `executable_folder`: that folder
// when it holds "Lng/", else "../share/tessary/" beside its "bin/" folder.
std::string Program_Folder(const std::string& executable_folder,
                           platform::File_System& fs = platform::Real_File_System());
// The program folder of the running executable.
std::string Program_Folder();

std::string Home_Folder(const Environment& env = Process_Environment());
std::string User_Config_Folder(const Environment& env = Process_Environment());
std::string User_Data_Folder(const Environment& env = Process_Environment());
std::string Default_Database_Folder(const Environment& env = Process_Environment());
std::string State_Folder(const Environment& env = Process_Environment());
std::string Documents_Folder(const Environment& env = Process_Environment(),
                             platform::File_System& fs = platform::Real_File_System());
std::string Desktop_Folder(const Environment& env = Process_Environment(),
                           platform::File_System& fs = platform::Real_File_System());
// The writable copy of a program-folder content folder ("Is", "Macros",
// "Search Queries"): $XDG_DATA_HOME/tessary/<name>/.
std::string Writable_Data_Folder(std::string_view name,
                                 const Environment& env = Process_Environment());
// The writable copy of `name`, seeded when it is missing: when
// $XDG_DATA_HOME/tessary/<name>/ does not exist and the program folder has
// a folder of that name, its files are copied there (made in a side folder
// and renamed into place, so a seed is whole or absent). Shared libraries
// (".so", ".dll") are not copied: they belong to the program and are looked
// up in the program folder, so an update of the program is never shadowed
// by an old copy. A folder that exists is left as the user keeps it. Returns
// Writable_Data_Folder(name); when seeding fails the program folder's copy
// still serves reading.
std::string Seeded_Data_Folder(std::string_view name, const std::string& program_folder,
                               const Environment& env = Process_Environment());
// Seeds the writable copies of "Is" and "Search Queries".
void Seed_Writable_Data_Folders(const std::string& program_folder,
                                const Environment& env = Process_Environment());

// The temporary folder path (not created).
std::string Temp_Folder_Path(const Environment& env = Process_Environment());
// The temporary folder, created with mode 0700 when missing. Throws
// tessary::Error when it cannot be created, or when something at that path is
// not a folder owned by this user with no access for others (never use a
// folder another user could have prepared).
std::string Temp_Folder(const Environment& env = Process_Environment());

// The full path of the error log "tessary_log.txt" in the state folder.
std::string Error_Log_Path(const Environment& env = Process_Environment());

// Joins a folder and a name with exactly one "/" between them.
std::string Join_Path(std::string_view folder, std::string_view name);
// The folder part of a path ("" when there is none), without trailing "/".
std::string Folder_Of(std::string_view path);
// The name part of a path.
std::string Name_Of(std::string_view path);

}  // namespace tessary::settings
