// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/base/date_time.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/restore_folders.h"
#include "core/platform/file_system.h"
#include "core/search/name_index.h"
#include "core/settings/paths.h"

namespace tessary::cli {
// Turns a command's words into options and positional arguments, and brings up the settings,
// messages and catalogue that the command works on. The Session constructor loads settings first,
// then messages, since the language is opened from the settings. Opening then runs in a fixed
// order: Database_Folder_Path names the folder, Lock_Catalogue recovers, checks and locks it, and
// Open_Catalogue reads it under that lock. The access asked for can be raised from Read to Write
// on the way, so later steps use the value Lock_Catalogue returns. Failures found here leave as
// Cli_Error, with a usage status for bad input and a failed status for the rest.
Arguments::Arguments(std::vector<std::string> args, std::vector<std::string> value_options,
                     std::vector<std::string> flag_options) {
  auto is = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  bool only_positional = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty word and a lone "-" count as positional, and so does everything after "--". A
    // negative number such as "-5" is read as an option unless "--" comes before it.
    if (only_positional || a.size() < 2 || a[0] != '-') {
      positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      only_positional = true;
      continue;
    }
    // Parsing goes on after help is noted, so a bad option later in the line still throws.
    if (a == "-h" || a == "--help") {
      help_ = true;
      continue;
    }
    std::string name = a, value;
    bool has_value = false;
    // The split is at the first "=", and for long options alone: "--db=/a=b" gives the name "--db"
    // and the value "/a=b". "--db=" gives an empty value that still counts as given, so the next
    // word is not taken.
    if (const auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    if (is(value_options, name)) {
      if (!has_value) {
        if (i + 1 >= args.size()) throw Cli_Error(kExit_Usage, "option " + name + " needs a value");
        // The next word is taken whatever it looks like, even "--" or "-h", and the increment
        // keeps the loop from reading it again.
        value = args[++i];
      }
      values_.emplace_back(name, value);
    } else if (is(flag_options, name) && !has_value) {
      flags_.push_back(name);
    } else {
      // A known flag written with a value, such as "--name=1", ends here too.
      throw Cli_Error(kExit_Usage, "unknown option " + name + " (try --help)");
    }
  }
}

bool Arguments::Flag(const std::string& name) const {
  return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

// When an option is repeated the last value wins; nullopt means it was not given, which differs
// from an empty value.
std::optional<std::string> Arguments::Value(const std::string& name) const {
  std::optional<std::string> found;
  for (const auto& [n, v] : values_) {
    if (n == name) found = v;
  }
  return found;
}

std::vector<std::string> Arguments::Values(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : values_) {
    if (n == name) out.push_back(v);
  }
  return out;
}

Session::Session(const Global_Options& o) : options(o), prompter(o.yes) {
  program_folder = settings::Program_Folder();
  std::string ini_path = o.ini;
  if (ini_path.empty()) {
    const std::string user = settings::User_Config_Folder();
    std::error_code ec;
    // The error code keeps a failure from throwing: a user folder that cannot be made does not by
    // itself stop the run.
    std::filesystem::create_directories(user, ec);
    ini_path = settings::Locate_Settings_File({}, program_folder, user).path;
  }
  settings = std::make_unique<settings::Settings>(ini_path);
  messages = std::make_unique<settings::Message_Catalogue>(program_folder);
  messages->Open_From_Settings(*settings);
  // A settings or language file that is a FIFO or device is not read: say
  // so, rather than go on with defaults without a word.
  if (settings->Ini().Unreadable() && !settings->Ini().Unreadable_Reason().empty()) {
    Print_Error("note: the settings file \"" + settings->Path() + "\" is not read: " +
                settings->Ini().Unreadable_Reason() + "; the defaults are used");
  }
  if (const std::string problem = messages->Language_File_Problem(); !problem.empty()) {
    Print_Error("note: " + problem);
  }
}

// command_access starts as Write, so a session where nobody set it takes the exclusive lock.
void Session::Open_Catalogue() { Open_Catalogue(command_access); }

std::string Session::Database_Folder_Path() const {
  std::string folder = options.db;
  // db_given tells an explicit empty folder from a missing option; without it, an empty "--db="
  // would quietly select the folder from the settings.
  if (options.db_given && folder.empty()) throw Cli_Error(kExit_Usage, "--db needs a folder");
  if (folder.empty()) {
    folder = catalogue::Database_Folder_From_Setting(settings->Get_String(settings::Key::Database_Path),
                                                     settings::Default_Database_Folder());
  } else {
    std::error_code ec;
    // A relative folder is resolved against the current directory; if that fails, the text stays
    // as typed.
    const auto absolute = std::filesystem::absolute(folder, ec);
    if (!ec) folder = absolute.string();
  }
  // Callers append file names directly, so "/data/cat" must become "/data/cat/" to give
  // "/data/cat/v.dat".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

Access Session::Lock_Catalogue(Access access) {
  const std::string folder = Database_Folder_Path();
  platform::File_System& fs = platform::Real_File_System();

  // Before anything looks at the folder or makes a missing one: a restore
  // from an archive that was interrupted is finished (or undone).
  const catalogue::restore_folders::Recovery recovery =
      catalogue::restore_folders::Finish_Interrupted_Restore(fs, folder, messages.get());
  // Notes are printed and logged before the error is tested, so what recovery did is reported even
  // when it ends in failure.
  for (const std::string& note : recovery.notes) {
    Print_Error("note: " + note);
    settings::Append_Line(
        settings::Error_Log_Path(),
        Format_Stamp_Iso(platform::Real_Clock().Now()) + " [tessary-cli] " + folder + ": " + note);
  }
  if (!recovery.error.empty()) throw Cli_Error(kExit_Failed, recovery.error);

  // A folder named by hand that holds other things but no catalogue is
  // most likely a typing slip: a catalogue is made there only after "yes".
  const bool has_catalogue = fs.Exists(folder + "v.dat") || fs.Exists(folder + "cd.dat") ||
                             fs.Exists(folder + "group.dat");
  if (!has_catalogue && options.db_given && fs.Is_Directory(folder)) {
    std::vector<std::string> names;
    fs.List_Folder(folder, names);
    if (!names.empty() && !options.yes) {
      throw Cli_Error(kExit_Usage, "\"" + folder + "\" is not empty and holds no catalogue (run again with --yes to make a new catalogue there)");
    }
  }
  // Reading a folder that holds no catalogue yet makes the new one.
  if (!has_catalogue) access = Access::Write;

  if (!fs.Is_Directory(folder)) {
    try {
      fs.Create_Directories(folder);
    } catch (const std::exception& e) {
      throw Cli_Error(kExit_Failed, messages->Text("err_Cant_Write_On_Disk") + " " + e.what());
    }
  }
  std::string error;
  // The mode follows the access as raised above, so a reading command that makes a new catalogue
  // holds the folder exclusively.
  const auto mode = access == Access::Write ? platform::Database_Lock::Mode::Exclusive
                                            : platform::Database_Lock::Mode::Shared;
  if (!lock_.Acquire(folder, error, mode)) throw Cli_Error(kExit_Failed, error);
  // A writing command needs a folder it may write in.
  if (access == Access::Write && ::access(folder.c_str(), W_OK) != 0) {
    throw Cli_Error(kExit_Failed, "cannot write in the catalogue folder \"" + folder + "\": " +
                                      std::strerror(errno));
  }
  // This tests v.dat alone, unlike has_catalogue: a folder with cd.dat but no v.dat also gets a
  // mark. The probe is a temporary TDM, gone before Open_Catalogue builds the one the session
  // keeps.
  if (!fs.Exists(folder + "v.dat")) {
    Silent_Prompter quiet;
    catalogue::TDM probe(folder, *messages, quiet, fs, platform::Real_Clock());
    if (!probe.Ensure_Version_Mark()) {
      const std::string& why = probe.Version_Mark_Write_Error();
      throw Cli_Error(kExit_Failed, "cannot write \"" + folder + "v.dat\"" + (why.empty() ? "" : ": " + why));
    }
  }
  // Set last, so a failed attempt does not change the member.
  database_folder = folder;
  return access;
}

void Session::Open_Catalogue(Access access) {
  access = Lock_Catalogue(access);
  const std::string& folder = database_folder;
  platform::File_System& fs = platform::Real_File_System();
  dm = std::make_unique<catalogue::TDM>(folder, *messages, prompter, fs, platform::Real_Clock());
  const catalogue::Open_Status status = dm->Open_Catalogue(
      access == Access::Write ? catalogue::Open_Intent::Write : catalogue::Open_Intent::Read);
  // The notes come before the status tests, which may throw, so they are reported for a failed
  // open as well.
  for (const std::string& note : dm->Open_Notes()) {
    Print_Error("note: " + note);
    settings::Append_Line(settings::Error_Log_Path(),
                          Format_Stamp_Iso(platform::Real_Clock().Now()) + " [tessary-cli] " + folder + ": " + note);
  }
  if (status == catalogue::Open_Status::Path_Failure) {
    throw Cli_Error(kExit_Failed, "cannot use the catalogue folder \"" + folder + "\" (the device is unavailable, full, or not readable)");
  }
  if (status != catalogue::Open_Status::Opened) {
    throw Cli_Error(kExit_Failed, dm->Open_Failure_Text(status));
  }
  // Damage stops a writer but lets a reader continue with a message. The branch after it covers a
  // catalogue that is read-only without damage, where again just the writer is refused.
  if (!dm->Damage().empty()) {
    const std::string message = dm->Read_Only_Reason() + "; run \"tessary-cli check --repair\"";
    if (access == Access::Write) {
      throw Cli_Error(kExit_Failed, message + " before changing it");
    }
    Print_Error(message + " (what could be read is shown)");
  } else if (access == Access::Write && dm->Read_Only()) {
    throw Cli_Error(kExit_Failed, dm->Read_Only_Reason());
  }
  cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  // A change that rewrites a disk's listing (tags, bodies) rebuilds its name
  // index, so searches keep using it.
  search::Keep_Name_Indexes_Current(*dm);
}

std::int32_t Parse_Id(const std::string& text, const char* what) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The range is tested before the cast: 4294967297 would otherwise shrink to id 1. Overflowing
  // text is clamped by strtoll to a limit of long long, which fails the same test, and "12x" fails
  // because parsing stops at the "x".
  if (text.empty() || *end != '\0' || v <= 0 || v > INT32_MAX) {
    throw Cli_Error(kExit_Usage, std::string("not a ") + what + " id: " + text);
  }
  return static_cast<std::int32_t>(v);
}

std::int32_t Find_Group(catalogue::TDM& dm, const std::string& text) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Text that is wholly a number is taken as an id and does not fall through to the path search,
  // so an unknown number is an error even if a group has that name.
  if (!text.empty() && *end == '\0') {
    if (v > 0 && v <= INT32_MAX && dm.Locate_Group(static_cast<std::int32_t>(v))) {
      return static_cast<std::int32_t>(v);
    }
    throw Cli_Error(kExit_Failed, "no group with id " + text);
  }
  // A path: every level must exist (nothing is created here).
  const int id_col = dm.heading_col.Id;
  // Compares the full path of each group in row order, ignoring case; the first match wins.
  for (std::size_t r = 0; r < dm.Heading_T.Row_Count(); ++r) {
    const auto id = static_cast<std::int32_t>(dm.Heading_T.Int(id_col, r));
    if (Equals_Ignore_Case(catalogue::Group_Path_Text(dm, id), text)) return id;
  }
  throw Cli_Error(kExit_Failed, "no group \"" + text + "\"");
}

}  // namespace tessary::cli
