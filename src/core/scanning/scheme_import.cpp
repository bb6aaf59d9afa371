// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/scheme_import.h"

#include <filesystem>

#include "core/settings/paths.h"

namespace tessary::scanning {

// Finds an import scheme file by name, loads its rules and pairs them with a converter host, so
// that a scan gets both from one object. Open_Scheme_Import does the whole sequence; the
// constructor stores just the path and the host, and the rules stay unloaded until Load_Scheme
// runs on them.
Scheme_Import::Scheme_Import(std::string scheme_path, std::unique_ptr<Converter_Host> host)
    : path_(std::move(scheme_path)), host_(std::move(host)) {}

// The matcher holds a plain pointer to this object's scheme_, so it must not be called after the
// Scheme_Import is gone.
Rule_Matcher Scheme_Import::Rules() const {
  const TImport_Scheme_Parser* scheme = &scheme_;
  return
      [scheme](std::string_view name, std::int64_t size) { return scheme->Match_Rule(name, size); };
}

std::string Find_Scheme_File(const std::string& name, const std::string& program_folder) {
  std::error_code ec;
  // A name with a slash is taken as a path exactly as given, with no extension added.
  if (name.find('/') != std::string::npos) {
    return std::filesystem::is_regular_file(name, ec) ? name : std::string();
  }
  std::string file = name;
  // The length test comes first because size() - 7 would wrap for a shorter name and substr would
  // throw.
  if (file.size() < 7 || file.substr(file.size() - 7) != kScheme_Extension)
    file += kScheme_Extension;
  const std::string candidates[] = {
      settings::Join_Path(settings::Writable_Data_Folder("Is"), file),
      settings::Join_Path(settings::Join_Path(program_folder, "Is"), file),
  };
  for (const auto& c : candidates) {
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  return {};
}

std::unique_ptr<Scheme_Import> Open_Scheme_Import(const std::string& name,
                                                  const std::string& program_folder,
                                                  Prompter& prompter, std::string& error) {
  // The user's schemes live in the writable "Is", made from the program's
  // the first time one is needed.
  const std::string user_is = settings::Seeded_Data_Folder("Is", program_folder);
  const std::string path = Find_Scheme_File(name, program_folder);
  if (path.empty()) {
    error = "no import scheme \"" + name + "\"";
    return nullptr;
  }
  Converter_Host::Options options;
  options.helper_path = settings::Join_Path(program_folder, "tessary-convert");
  // Converters named by the scheme are looked for beside it, then in the
  // user's "Is", then in the program's.
  options.scheme_folder = settings::Folder_Of(path);
  options.more_library_folders = {user_is, settings::Join_Path(program_folder, "Is")};
  auto import =
      std::make_unique<Scheme_Import>(path, std::make_unique<Converter_Host>(options, &prompter));
  const int result = import->scheme_.Load_Scheme(path);
  // On failure the returned null also drops the host just built; the rule is named in the message
  // when the parser recorded one.
  if (result != TImport_Scheme_Parser::kLoaded) {
    error =
        "the import scheme \"" + path + "\" cannot be used" +
        (import->scheme_.Bad_Section.empty() ? std::string()
                                             : " (rule \"" + import->scheme_.Bad_Section + "\")");
    return nullptr;
  }
  return import;
}

}  // namespace tessary::scanning
