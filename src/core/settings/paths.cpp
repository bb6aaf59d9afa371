// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/base/error.h"
#include "core/base/text.h"

namespace tessary::settings {
namespace {

// An empty text becomes "/", and a text that already ends in "/" stays as it is, so applying this
// twice changes nothing.
std::string With_Slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// An XDG variable counts only when it is set to an absolute path.
std::optional<std::string> Xdg(const Environment& env, std::string_view name) {
  auto v = env(name);
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  return v;
}

// With HOME set to "/home/ann" and the variable unset or relative, ".config" gives
// "/home/ann/.config/".
std::string Xdg_Or_Home(const Environment& env, std::string_view name,
                        std::string_view below_home) {
  if (auto v = Xdg(env, name)) return With_Slash(*v);
  return With_Slash(Join_Path(Home_Folder(env), below_home));
}

// The folder that user-dirs.dirs names for `xdg_name` ("XDG_DOCUMENTS_DIR").
std::optional<std::string> User_Dir(const Environment& env, platform::File_System& fs,
                                    std::string_view xdg_name) {
  // An absolute path in the environment wins, and the file is then not read at all.
  if (auto v = Xdg(env, xdg_name)) return With_Slash(*v);
  std::string home = Home_Folder(env);
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  std::string text;
  // An unreadable or missing file counts as no entry; the callers then choose their own fallback
  // folder.
  if (!fs.Read_File(Join_Path(Xdg_Or_Home(env, "XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"),
                    text).Ok()) {
    return std::nullopt;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    // A last line without a line break ends at the end of the text; pos then lands past the size
    // and the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    const auto eq = line.find('=');
    // A commented line such as "# XDG_DESKTOP_DIR=..." fails here too, because the "#" stays part
    // of the name compared. The first line that matches decides the result, even when its value is
    // refused below.
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)) != xdg_name) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    std::string path;
    if (value.substr(0, 5) == "$HOME") {
      // Home_Folder ends in "/", which was cut off above, so "$HOME/Docs" becomes "/home/ann/Docs"
      // and not "/home/ann//Docs".
      path = home + std::string(value.substr(5));
    } else if (!value.empty() && value.front() == '/') {
      path = std::string(value);
    } else {
      return std::nullopt;
    }
    // "$HOME/" alone means the directory is switched off.
    if (With_Slash(path) == With_Slash(home)) return std::nullopt;
    return With_Slash(path);
  }
  return std::nullopt;
}

}  // namespace

Environment Process_Environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy. A
    // variable set to nothing comes back as an empty string, not as nullopt, so callers test for
    // both.
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

// Slashes are trimmed on both sides of the joint: "/a/" and "/b" give "/a/b". An empty folder
// gives the name alone, without leading slashes and so relative.
std::string Join_Path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty()) return std::string(name);
  // The trimming stops at one character, so the root folder is still "/" here and already brings
  // its slash.
  if (out != "/") out += '/';
  out += name;
  return out;
}

std::string Folder_Of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  // The slash of "/etc" is the root folder itself; cutting before it would give an empty text,
  // which means "no folder".
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string Name_Of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Executable_Folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current directory stands in for the executable's folder.
  if (ec) return With_Slash(std::filesystem::current_path(ec).string());
  return With_Slash(exe.parent_path().string());
}

std::string Program_Folder(const std::string& executable_folder, platform::File_System& fs) {
  const std::string own = With_Slash(executable_folder);
  if (fs.Is_Directory(Join_Path(own, "Lng"))) return own;
  // Installed: <prefix>/bin/tessary with its files in <prefix>/share/tessary/
  // (the helper and the converter libraries live in <prefix>/lib/tessary/
  // and are linked from there into this folder).
  std::string prefix = Folder_Of(std::string_view(own).substr(0, own.size() - 1));
  // Folder_Of gives an empty text when the executable lies directly in "/". In the usual case
  // "/usr/bin/" loses its slash and last part, and the result is "/usr/share/tessary/".
  if (prefix.empty()) prefix = "/";
  return With_Slash(Join_Path(prefix, "share/tessary"));
}

std::string Program_Folder() {
  return Program_Folder(Executable_Folder());
}

std::string Home_Folder(const Environment& env) {
  if (auto home = env("HOME"); home && !home->empty()) return With_Slash(*home);
  // With HOME unset or empty, the user database entry of the real user id is asked.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return With_Slash(pw->pw_dir);
  }
  return "/";
}

std::string User_Config_Folder(const Environment& env) {
  return With_Slash(Join_Path(Xdg_Or_Home(env, "XDG_CONFIG_HOME", ".config"), "tessary"));
}

std::string User_Data_Folder(const Environment& env) {
  return With_Slash(Join_Path(Xdg_Or_Home(env, "XDG_DATA_HOME", ".local/share"), "tessary"));
}

std::string Default_Database_Folder(const Environment& env) {
  return With_Slash(Join_Path(User_Data_Folder(env), "DB"));
}

std::string State_Folder(const Environment& env) {
  return With_Slash(Join_Path(Xdg_Or_Home(env, "XDG_STATE_HOME", ".local/state"), "tessary"));
}

std::string Writable_Data_Folder(std::string_view name, const Environment& env) {
  return With_Slash(Join_Path(User_Data_Folder(env), name));
}

namespace {

bool Is_Shared_Library(const std::string& name) {
  const std::string lower = Lower_Case(name);
  for (const char* ext : {".so", ".dll"}) {
    const std::size_t n = std::strlen(ext);
    // The size must exceed the ending, so a file named just ".so" does not count as a library.
    if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0) return true;
  }
  return false;
}

}  // namespace

std::string Seeded_Data_Folder(std::string_view name, const std::string& program_folder,
                               const Environment& env) {
  namespace fs = std::filesystem;
  const std::string folder = Writable_Data_Folder(name, env);
  std::error_code ec;
  // The slash is cut off so that the side folder's name, made by appending to this one, is a
  // sibling of the target and not an entry inside it.
  const fs::path target = folder.substr(0, folder.size() - 1);
  // symlink_status does not follow links, so even a dangling link put there by the user counts as
  // existing and is left alone.
  if (fs::exists(fs::symlink_status(target, ec)) || program_folder.empty()) return folder;
  const fs::path shipped = Join_Path(program_folder, name);
  if (!fs::is_directory(shipped, ec)) return folder;

  // Lying beside the target keeps the rename within one directory, and the process id keeps two
  // processes that seed at once apart.
  const fs::path side = target.string() + ".seeding-" + std::to_string(::getpid());
  fs::remove_all(side, ec);
  // This also creates the missing parents, such as the data folder on a first start.
  if (!fs::create_directories(side, ec)) return folder;
  bool ok = true;
  for (const fs::directory_entry& e : fs::directory_iterator(shipped, ec)) {
    const std::string file = e.path().filename().string();
    // Only regular files directly in the shipped folder are copied; its subfolders are skipped.
    if (!e.is_regular_file(ec) || Is_Shared_Library(file)) continue;
    if (!fs::copy_file(e.path(), side / file, ec)) {
      ok = false;
      break;
    }
  }
  // A directory that cannot be opened yields no entries, so the loop ends with ok still true; ec
  // tells this from an empty folder.
  if (ec) ok = false;
  // Another process may have seeded it meanwhile: its copy stands.
  if (!ok || (fs::rename(side, target, ec), ec)) fs::remove_all(side, ec);
  return folder;
}

void Seed_Writable_Data_Folders(const std::string& program_folder, const Environment& env) {
  for (const char* name : {"Is", "Search Queries"}) Seeded_Data_Folder(name, program_folder, env);
}

std::string Documents_Folder(const Environment& env, platform::File_System& fs) {
  if (auto dir = User_Dir(env, fs, "XDG_DOCUMENTS_DIR")) return *dir;
  return Home_Folder(env);
}

std::string Desktop_Folder(const Environment& env, platform::File_System& fs) {
  if (auto dir = User_Dir(env, fs, "XDG_DESKTOP_DIR")) return *dir;
  return With_Slash(Join_Path(Home_Folder(env), "Desktop"));
}

std::string Temp_Folder_Path(const Environment& env) {
  if (auto run = Xdg(env, "XDG_RUNTIME_DIR")) return With_Slash(Join_Path(*run, "tessary_tmp"));
  std::string base = "/tmp";
  if (auto tmp = env("TMPDIR"); tmp && !tmp->empty() && tmp->front() == '/') base = *tmp;
  // The base folder may be shared by several users, so the user id goes into the name:
  // "/tmp/Tessary_tmp-1000/".
  return With_Slash(Join_Path(base, "Tessary_tmp-" + std::to_string(::getuid())));
}

std::string Temp_Folder(const Environment& env) {
  const std::string folder = Temp_Folder_Path(env);
  // The trailing slash must go: lstat on "x/" would follow a link named x and describe its target.
  const std::string bare = folder.substr(0, folder.size() - 1);
  // An existing entry is no error yet; the check below decides whether it may be used.
  if (::mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Error(Error::Kind::Io,
                "Cannot create the temporary folder \"" + bare + "\": " + std::strerror(errno));
  }
  struct stat st {};
  // lstat describes a link itself, so a link to a folder fails the S_ISDIR test. The mask 077
  // covers all group and other permissions: mode 0700 passes, 0750 is refused.
  if (::lstat(bare.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    throw Error(Error::Kind::Access_Denied,
                "The temporary folder \"" + bare +
                    "\" is not a private folder of this user; remove it and try again");
  }
  return folder;
}

std::string Error_Log_Path(const Environment& env) {
  return Join_Path(State_Folder(env), "tessary_log.txt");
}

}  // namespace tessary::settings
