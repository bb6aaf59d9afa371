// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/program.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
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
#include "gui/main/open_file.h"
#include "gui/main/search_notices.h"
#include "gui/main/single_instance.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"
#include "gui/support/application.h"
#include "gui/support/desktop_notification.h"
#include "gui/support/icons.h"
#include "gui/support/qt_prompter.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

constexpr char kUsage[] =
    "Usage: tessary [/i=FILE | --ini FILE] [--db DIR] [FILE]\n"
    "  /i=FILE, --ini FILE   use FILE as the settings file\n"
    "  --db DIR              open the catalogue in DIR\n"
    "  FILE                  open a catalogue archive (.tsa: restore it), a saved\n"
    "                        query (.tsy_sq: search with it) or an import scheme\n"
    "                        (.tsy_is: edit it), in the running window if there is one\n"
    "  -h, --help            print this help\n"
    "  --version             print the version\n";

struct Options {
  std::vector<std::string> settings_args;  // what Locate_Settings_File reads
  std::string db;
  QString file;  // absolute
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
    } else if (!a.empty() && a[0] != '-' && o.file.isEmpty()) {
      o.file = QFileInfo(arguments[i]).absoluteFilePath();
      if (Own_File_Kind_Of(o.file) == Own_File_Kind::None) {
        o.error = a + " is none of the files tessary opens (.tsa, .tsy_sq, .tsy_is)";
      } else if (!QFileInfo(o.file).isFile()) {
        o.error = a + ": no such file";
      }
    } else {
      o.error = "unknown argument " + a;
    }
    if (!o.error.empty()) break;
  }
  return o;
}

}  // namespace

int Run_Program(int argc, char** argv) {
  // The arguments are read before the application object, which needs a
  // display: --help, --version and bad usage answer without one.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const Options options = Parse(arguments);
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

  Application app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessary"));
  QApplication::setApplicationVersion(QString::fromLatin1(kVersion_Text));
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tessary.tessary"));

  // A running program is asked to show itself, or to open the file; this
  // one ends.
  const QString instance_name = Single_Instance::Default_Name();
  if (!options.file.isEmpty() ? Single_Instance::Ask_Running_To_Open(instance_name, options.file)
                              : Single_Instance::Ask_Running_To_Show(instance_name)) {
    return 0;
  }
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
  Job_Notice::Use_Texts(&messages);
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
  if (Search_Commands* search = window.Commands().search; search != nullptr && search->Panel() != nullptr)
    Notify_Ended_Searches(*search->Panel());
  // A file handed over by a second start is opened once the socket's
  // handler has returned: the restore question and the editor are modal.
  QObject::connect(
      &instance, &Single_Instance::Open_Requested, &window,
      [&](const QString& path) {
        window.Show_And_Raise();
        Open_Own_File(context, window, path);
      },
      Qt::QueuedConnection);
  // Started with a file: the file is what the user asked for, so the
  // start-up dialog stays closed.
  if (!options.file.isEmpty()) {
    window.show_start_up_on_first_show = false;
    QTimer::singleShot(0, &window, [&] { Open_Own_File(context, window, options.file); });
  }
  window.show();
  const int result = app.exec();
  context.cache->Release_All();
  return result;
}

}  // namespace tessary::gui
