// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/extension_folders.h"

#include <algorithm>
#include <map>

#include "core/base/text.h"

namespace tessary::extensions {

// Builds the list of folders searched for extensions and turns such a list into one sorted list of
// files. Extension_Folders puts the program folder before the user's, and List_Extension_Files
// walks that order with a map in which a later entry overwrites an earlier one, so the position in
// the vector decides which copy wins. Name_Order sorts the map and with it the result. The two
// helpers for names work on text alone and touch no disk.
std::vector<Extension_Folder> Extension_Folders(std::string_view name,
                                               const std::string& program_folder,
                                               const settings::Environment& env) {
  std::vector<Extension_Folder> folders;
  if (!program_folder.empty()) {
    std::string f = settings::Join_Path(program_folder, name);
    if (f.back() != '/') f += '/';
    folders.push_back({std::move(f), false});
  }
  std::string user = settings::Writable_Data_Folder(name, env);
  if (folders.empty() || folders.front().path != user) folders.push_back({std::move(user), true});
  return folders;
}

namespace {

// Names compared as the menus show them: ASCII case first, then bytes, so
// that the order is the same on every run.
struct Name_Order {
  bool operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
      if (x != y) return x < y;
    }
    // Reached when the shorter name matches the start of the longer one apart from case. The byte
    // comparison at the end keeps "Foo.ini" and "foo.ini" as two keys of the map; if they counted
    // as equal, one would replace the other.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
};

}  // namespace

std::vector<Extension_File> List_Extension_Files(
    const std::vector<Extension_Folder>& folders,
    const std::function<bool(const std::string& name)>& wanted, platform::File_System& fs) {
  std::map<std::string, Extension_File, Name_Order> found;
  std::vector<std::string> names;
  for (const Extension_Folder& folder : folders) {
    names.clear();
    if (!fs.List_Folder(folder.path, names).Ok()) continue;
    for (const std::string& name : names) {
      if (name.empty() || name[0] == '.' || !wanted(name)) continue;
      found[name] = Extension_File{folder.path, name, folder.user};
    }
  }
  std::vector<Extension_File> files;
  files.reserve(found.size());
  for (auto& [name, file] : found) files.push_back(std::move(file));
  return files;
}

bool Has_Extension(std::string_view name, std::string_view extension) {
  // The strict comparison refuses a name that is nothing but the extension, and it keeps the
  // subtraction below from wrapping around.
  return name.size() > extension.size() &&
         Ascii_Equals_Ignore_Case(name.substr(name.size() - extension.size()), extension);
}

std::string Name_Without_Extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot in first place starts no extension: ".profile" is kept whole, while "a.b.ini" gives
  // "a.b".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace tessary::extensions
