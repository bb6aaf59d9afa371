// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/catalogue_opener.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/base/date_time.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"

namespace tessary::gui {
namespace {

// The opener's own texts in the language file.
constexpr char kSection[] = "Open_Catalogue";

}  // namespace

std::string Settings_Database_Folder(const settings::Settings& settings) {
  return catalogue::Database_Folder_From_Setting(settings.Get_String(settings::Key::Database_Path),
                                                 settings::Default_Database_Folder());
}

Catalogue_Opener::Catalogue_Opener(Gui_Context& context) : context_(context) {}

void Catalogue_Opener::Show(const char* caption_key, const std::string& text, bool error) {
  const Prompt p{caption_key, context_.Text(caption_key), text, true};
  if (error) {
    context_.prompter->Show_Error(p);
  } else {
    context_.prompter->Show_Warning(p);
  }
}

bool Catalogue_Opener::Open(std::string wanted, const std::function<std::optional<std::string>()>& choose_folder) {
  if (wanted.empty()) wanted = Settings_Database_Folder(*context_.settings);
  // The limit ends the loop even when every folder chosen fails; a round is repeated only after a
  // Retry with a non-empty folder.
  for (int attempts = 0; attempts < 100; ++attempts) {
    switch (Try_Open(wanted)) {
      case Attempt::Opened:
        return true;
      case Attempt::Give_Up:
        return false;
      case Attempt::Retry: {
        const std::optional<std::string> other = choose_folder ? choose_folder() : std::nullopt;
        if (!other || other->empty()) return false;
        wanted = *other;
        try {
          // Stored before the folder is tried, so the setting names the last folder chosen even if
          // that one does not open.
          context_.settings->Set_String(settings::Key::Database_Path, wanted);
        } catch (const std::exception&) {
          // The folder is used for this run all the same.
        }
        break;
      }
    }
  }
  return false;
}

Catalogue_Opener::Attempt Catalogue_Opener::Try_Open(const std::string& wanted) {
  dm.reset();
  cache.reset();
  lock_.Release();
  std::string f = wanted;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(f, ec);
  if (!ec) f = absolute.string();
  if (!f.empty() && f.back() != '/') f += '/';
  folder = f;
  platform::File_System& fs = platform::Real_File_System();
  dm = std::make_unique<catalogue::TDM>(folder, *context_.messages, *context_.prompter, fs, *context_.clock);
  // A missing folder is made; when that fails the program ends.
  if (!dm->Prepare_Database_Folder()) return Attempt::Give_Up;

  // A folder we may not write in (a read-only medium) is opened for reading.
  const bool writable = ::access(folder.c_str(), W_OK) == 0;
  const std::string not_writable = writable ? std::string() : std::strerror(errno);
  std::string error;
  const auto mode = writable ? platform::Database_Lock::Mode::Exclusive : platform::Database_Lock::Mode::Shared;
  if (!lock_.Acquire(folder, error, mode)) {
    Show("cap_Error", error, true);
    dm.reset();
    return Attempt::Give_Up;
  }
  catalogue::Open_Status status = catalogue::Open_Status::Opened;
  // What kept the version mark from being made, named before the
  // database-path question.
  std::string failure;
  if (const std::string mark = folder + "v.dat"; !fs.Exists(mark)) {
    Silent_Prompter quiet;  // the version mark's own failure is reported by the open's question
    catalogue::TDM probe(folder, *context_.messages, quiet, fs, *context_.clock);
    if (!writable) {
      status = catalogue::Open_Status::Path_Failure;
      failure = settings::Format_Text(
          context_.messages->Section_Text(
              kSection, "Version_Mark_Missing",
              "The version mark \"%s\" is missing, and it cannot be made: the catalogue folder "
              "cannot be written in (%s)."),
          {mark, not_writable});
    } else if (!probe.Ensure_Version_Mark()) {
      status = catalogue::Open_Status::Path_Failure;
      failure = settings::Format_Text(
          context_.messages->Section_Text(kSection, "Version_Mark_Not_Written",
                                          "The version mark of the catalogue cannot be written: %s."),
          {probe.Version_Mark_Write_Error()});
    }
  }
  if (status == catalogue::Open_Status::Opened) {
    status = dm->Open_Catalogue(writable ? catalogue::Open_Intent::Write : catalogue::Open_Intent::Read);
  }
  for (const std::string& note : dm->Open_Notes()) {
    settings::Append_Line(context_.log_path,
                          Format_Stamp_Iso(context_.clock->Now()) + " [tessary] " + folder + ": " + note);
  }
  if (status != catalogue::Open_Status::Opened) {
    const bool yes = dm->Report_Open_Failure(status, failure);
    dm.reset();
    lock_.Release();
    return yes ? Attempt::Retry : Attempt::Give_Up;
  }
  // A version mark that is there but cannot be used (a FIFO or a folder in
  // its place, an empty or damaged file) does not keep the catalogue from
  // opening; the user is told which file and why.
  if (!dm->Version_Mark_Reason().empty()) {
    Show("cap_Warning",
         settings::Format_Text(
             context_.messages->Section_Text(
                 kSection, "Version_Mark_Ignored",
                 "The version mark of the catalogue in \"%s\" is not used; the catalogue is "
                 "opened all the same:\\n\\nv.dat: %s\\n\\nClose Tessary and run \"tessary-cli check "
                 "--repair\" to write it again."),
             {folder, dm->Version_Mark_Reason()}),
         false);
  }
  if (!dm->Damage().empty()) {
    std::string text = "The catalogue in \"" + folder + "\" is damaged and is opened read-only. Damaged files:\n";
    for (const catalogue::Catalogue_Damage& d : dm->Damage()) text += "\n" + d.Text();
    text += "\n\nWhat could be read is shown. Close Tessary and run \"tessary-cli check --repair\" to repair it.";
    Show("cap_Warning", text, false);
  }
  cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  return Attempt::Opened;
}

}  // namespace tessary::gui
