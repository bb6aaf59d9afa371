// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/open_file.h"

#include <QFileInfo>
#include <filesystem>

#include "core/platform/file_system.h"
#include "core/scanning/import_scheme.h"
#include "core/scanning/scheme_list.h"
#include "core/settings/paths.h"
#include "gui/disks/disk_commands.h"
#include "gui/support/form_text.h"
#include "gui/exchange/exchange_commands.h"
#include "gui/main/main_window.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// Turns a path handed to the program into the matching command of the main window. The extension
// alone picks the kind; then come the checks that the file exists and that no search is running,
// and only after these is a command object called. Archives and queries go to their commands by
// path, while a scheme first passes through Scheme_To_Edit, which may copy it and hands back the
// path the editor gets. Refusals made here are shown through the context's prompter and end in
// false or an empty path.
constexpr char kSection[] = "Open_File";

// A line break is written \n in the language file.
QString Text(const Gui_Context& context, const char* key, const char* english) {
  return To_Q(context.messages->Section_Text(kSection, key, english));
}

void Tell(Gui_Context& context, const QString& text) {
  context.prompter->Show_Warning({"", context.Text("cap_Warning"), From_Q(text), true});
}

// Compares the files on disk, not the spelling of the paths, so a relative path or a link still
// matches. With the error code overload a missing file gives false instead of an exception.
bool Same_File(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

}  // namespace

Own_File_Kind Own_File_Kind_Of(const QString& path) {
  // Only the part after the last dot counts: "disk.old.TSA" is an archive, "disk.tsa.bak" is None.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("tsa")) return Own_File_Kind::Archive;
  if (suffix == QLatin1String("tsy_sq")) return Own_File_Kind::Query;
  if (suffix == QLatin1String("tsy_is")) return Own_File_Kind::Scheme;
  return Own_File_Kind::None;
}

std::string Scheme_To_Edit(Gui_Context& context, const std::string& path) {
  scanning::TImport_Scheme_Parser scheme;
  // Validation comes first, so a file that does not parse never reaches the user's folder.
  if (scheme.Load_Scheme(path) != scanning::TImport_Scheme_Parser::kLoaded) {
    // Both values go into one arg call, so a "%2" inside the path is left as it is.
    Tell(context, Text(context, "Bad_Scheme", "%1 is no import scheme Tessary can read:\n%2")
                      .arg(To_Q(path), To_Q(scanning::Scheme_Load_Error(scheme))));
    return {};
  }
  const std::string name = settings::Name_Of(path);
  const std::string user_folder = settings::Writable_Data_Folder("Is");
  const std::string program_folder = settings::Join_Path(context.program_folder, "Is");
  for (const std::string& folder : {user_folder, program_folder}) {
    if (Same_File(settings::Join_Path(folder, name), path)) return path;
  }
  // A scheme from elsewhere (a download, a mail) joins the user's schemes,
  // where the editor and the add-disk dialog find it.
  const std::string target = settings::Join_Path(user_folder, name);
  platform::File_System& fs = platform::Real_File_System();
  std::string bytes;
  if (!fs.Read_File(path, bytes).Ok()) {
    Tell(context, Text(context, "Unreadable", "%1 cannot be read.").arg(To_Q(path)));
    return {};
  }
  std::string existing;
  if (fs.Exists(target)) {
    // Identical bytes need neither a question nor a write. A target that exists but cannot be read
    // falls through to the question.
    if (fs.Read_File(target, existing).Ok() && existing == bytes) return target;
    const QString question =
        Text(context, "Replace_Scheme",
             "Your schemes already hold a scheme file named %1. Replace it with %2?")
            .arg(To_Q(name), To_Q(path));
    if (!context.prompter->Ask_Yes_No(
            {"", context.Text("cap_Confirm_Caption"), From_Q(question), false})) {
      // A no is not a failure: the caller gets a non-empty path and still opens the editor.
      return target;  // the user's own scheme of that name is shown
    }
  }
  try {
    fs.Create_Directories(user_folder);
    fs.Write_File_Atomic(target, bytes);
  } catch (const std::exception& e) {
    Tell(context, Text(context, "Copy_Failed", "%1 could not be copied into your schemes:\n%2")
                      .arg(To_Q(path), QString::fromUtf8(e.what())));
    return {};
  }
  return target;
}

bool Open_Own_File(Gui_Context& context, TMainForm_CD& window, const QString& path) {
  const Own_File_Kind kind = Own_File_Kind_Of(path);
  if (kind == Own_File_Kind::None) {
    Tell(context, Text(context, "Unknown_Kind",
                       "%1 is none of the files Tessary opens (catalogue archives .tsa, saved "
                       "queries .tsy_sq, import schemes .tsy_is).")
                      .arg(path));
    return false;
  }
  if (!QFileInfo(path).isFile()) {
    Tell(context, Text(context, "Missing", "%1 does not exist.").arg(path));
    return false;
  }
  // The check stands before the switch, so a running search holds back archives and schemes too,
  // not just queries.
  Search_Commands* search = window.Commands().search;
  if (search != nullptr && search->Panel() != nullptr && search->Panel()->Running()) {
    Tell(context, Text(context, "Busy", "A search is running: %1 is opened once it has ended.")
                      .arg(path));
    return false;
  }
  switch (kind) {
    case Own_File_Kind::Archive: {
      Exchange_Commands* exchange = window.Commands().exchange;
      if (exchange == nullptr) return false;
      // The archive command with its file chosen: it asks the restore
      // question and restores on yes.
      auto choose = exchange->choose_archive;
      // The replacement ignores its arguments and returns the path given here. The previous
      // chooser is put back after the call, so later uses of the command choose their file as
      // before.
      exchange->choose_archive = [path](bool, const QString&) { return path; };
      exchange->Open_From_Archive();
      exchange->choose_archive = choose;
      // True means the command was run, whatever the user answered to the restore question.
      return true;
    }
    case Own_File_Kind::Query:
      if (search == nullptr || search->Panel() == nullptr) return false;
      search->Set_Search_Mode(true, /*reset_scope=*/false);
      return search->Panel()->Load_Query(From_Q(path));
    case Own_File_Kind::Scheme: {
      Disk_Commands* disks = window.Commands().disks;
      if (disks == nullptr) return false;
      const std::string scheme = Scheme_To_Edit(context, From_Q(path));
      if (scheme.empty()) return false;
      disks->Edit_Schemes(scheme);
      return true;
    }
    // Already turned away at the top; listed so that the switch names every kind.
    case Own_File_Kind::None:
      break;
  }
  return false;
}

}  // namespace tessary::gui
