#include "gui/main/program.h"

#include <QDir>
#include <QFileDialog>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/base/version.h"
#include "core/platform/clock.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "gui/main/catalogue_opener.h"
#include "gui/main/main_window.h"
#include "gui/main/single_instance.h"
#include "gui/support/application.h"
#include "gui/support/icons.h"
#include "gui/support/qt_prompter.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

constexpr char kUsage[] =
    "Usage: tessary [/i=FILE | --ini FILE] [--db DIR]\n"
    "  /i=FILE, --ini FILE   use FILE as the settings file\n"
    "  --db DIR              open the catalogue in DIR\n"
    "  --version             print the version\n";

struct Options {
  std::vector<std::string> settings_args;  // what Locate_Settings_File reads
  std::string db;
  bool help = false;
  bool version = false;
  std::string error;
};

Options Parse(const QStringList& arguments) {
  Options o;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const std::string a = From_Q(arguments[i]);
    auto value = [&](const std::string& name, std::string& out) {
      if (a == name) {
        if (i + 1 >= arguments.size()) {
          o.error = "option " + name + " needs a value";
          return true;
        }
        out = From_Q(arguments[++i]);
        return true;
      }
      if (a.rfind(name + "=", 0) == 0) {
        out = a.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    std::string ini;
    if (i == 1 && a.size() > 3 && Equals_Ignore_Case(a.substr(0, 3), "/i=")) {
      o.settings_args = {a};
    } else if (value("--ini", ini)) {
      o.settings_args = {"--ini=" + ini};
    } else if (value("--db", o.db)) {
      if (o.db.empty() && o.error.empty()) o.error = "--db needs a folder";
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      o.error = "unknown argument " + a;
    }
    if (!o.error.empty()) break;
  }
  return o;
}

}  // namespace

int Run_Program(int argc, char** argv) {
  Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessary"));
  QApplication::setApplicationVersion(QString::fromLatin1(kVersion_Text));
  QGuiApplication::setDesktopFileName(QStringLiteral("tessary"));

  const Options options = Parse(QApplication::arguments());
  if (!options.error.empty()) {
    std::fprintf(stderr, "tessary: %s\n%s", options.error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tessary %s\n", kVersion_Text);
    return 0;
  }

  // A running program is asked to show itself; this one ends.
  const QString instance_name = Single_Instance::Default_Name();
  if (Single_Instance::Ask_Running_To_Show(instance_name)) return 0;
  Single_Instance instance;
  instance.Listen(instance_name);

  // Folders, settings, language.
  const std::string program_folder = settings::Program_Folder();
  const std::string user_folder = settings::User_Config_Folder();
  std::error_code ec;
  std::filesystem::create_directories(user_folder, ec);
  const settings::Settings_Location location =
      settings::Locate_Settings_File(options.settings_args, program_folder, user_folder);
  settings::Settings settings(location.path);
  settings::Message_Catalogue messages(program_folder);
  messages.Open_From_Settings(settings);
  try {
    settings::Seed_Writable_Data_Folders(program_folder);
  } catch (const std::exception&) {
    // The program folder's copies still serve reading.
  }

  Setup_Icon_Theme(To_Q(program_folder));
  QApplication::setWindowIcon(Application_Icon());

  Qt_Prompter prompter;
  // A language file that exists but gives no texts is named once; the
  // built-in texts serve instead of a window of empty captions.
  if (const std::string problem = messages.Language_File_Problem(); !problem.empty()) {
    messages.Close_Language_File();
    prompter.Show_Warning({"", "Tessary", problem + " The built-in English texts are used.", true});
  }
  // A settings file that is a FIFO or device is not read, and never written.
  if (const std::string& why = settings.Ini().Unreadable_Reason(); !why.empty()) {
    prompter.Show_Warning({"", "Tessary", "The settings file \"" + settings.Path() + "\" is not read: " +
                                              why + ". The default settings are used.", true});
  }
  Gui_Context context;
  context.settings = &settings;
  context.messages = &messages;
  context.prompter = &prompter;
  context.clock = &platform::Real_Clock();
  context.program_folder = program_folder;
  context.log_path = settings::Error_Log_Path();
  app.on_error = [&](const std::string& message) {
    settings::Log_Error(message, Active_Form_Caption(), messages, prompter, *context.clock, context.log_path);
  };

  // The catalogue; after a yes to the database-path question another folder
  // can be chosen.
  Catalogue_Opener opener(context);
  const bool opened = opener.Open(options.db, []() -> std::optional<std::string> {
    const QString dir = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Database folder"));
    if (dir.isEmpty()) return std::nullopt;
    return From_Q(dir);
  });
  if (!opened) return 1;
  context.dm = opener.dm.get();
  context.cache = opener.cache.get();
  context.lock = &opener.lock();

  TMainForm_CD window(context);
  prompter.owner = [&window]() -> QWidget* {
    QWidget* active = QApplication::activeWindow();
    return active != nullptr ? active : &window;
  };
  QObject::connect(&instance, &Single_Instance::Show_Requested, &window, &TMainForm_CD::Show_And_Raise);
  window.show();
  const int result = app.exec();
  context.cache->Release_All();
  return result;
}

}  // namespace tessary::gui
