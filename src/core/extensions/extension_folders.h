// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folders that hold what extends the program: add-on descriptions
// ("Plugins"), cover designer programs ("CDCovers") and macro scripts
// ("Macros"). Each is looked for in two places only: the program folder and
// the user's data folder ($XDG_DATA_HOME/tessary/). Nothing else is ever
// searched: not a catalogued disk, an exchange folder or a download.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file_system.h"
#include "core/settings/paths.h"

namespace tessary::extensions {

inline constexpr char kPlugins_Folder[] = "Plugins";
inline constexpr char kCovers_Folder[] = "CDCovers";
inline constexpr char kMacros_Folder[] = "Macros";

// One of those folders.
struct Extension_Folder {
  std::string path;   // ends in "/"
  bool user = false;  // the user's data folder (not the program folder)
};

// "<program folder><name>/" then "<user data folder><name>/"; the first is
// left out when there is no program folder, and a user folder that is the
// program's own is given once.
std::vector<Extension_Folder> Extension_Folders(
    std::string_view name, const std::string& program_folder,
    const settings::Environment& env = settings::Process_Environment());

// One file found in those folders.
struct Extension_File {
  std::string folder;  // ends in "/"
  std::string name;    // file name
  bool user = false;   // found in the user's folder (not the program folder)
  std::string Path() const { return folder + name; }
};

// The files of the folders whose names `wanted` accepts, in the order of
// their names (compared without regard to ASCII case, then byte by byte).
// A name found in a later folder replaces the same name of an earlier one,
// so a user's own copy wins over the program's. Names starting with "." are
// left out; missing or unreadable folders hold nothing.
std::vector<Extension_File> List_Extension_Files(
    const std::vector<Extension_Folder>& folders,
    const std::function<bool(const std::string& name)>& wanted,
    platform::File_System& fs = platform::Real_File_System());

// True when the name ends in `extension` (".ini"), compared without regard to
// ASCII case, and has something before it.
bool Has_Extension(std::string_view name, std::string_view extension);

// The name without its last extension ("Find pictures.tsy_macro" gives
// "Find pictures"; a name without a dot is kept).
std::string Name_Without_Extension(std::string_view name);

}  // namespace tessary::extensions
