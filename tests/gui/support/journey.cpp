// SPDX-License-Identifier: GPL-3.0-or-later
#include "journey.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCheckBox>
#include <QRadioButton>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/platform/volumes.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "gui/main/catalogue_opener.h"
#include "gui/main/main_window.h"
#include "gui/support/gui_context.h"
#include "gui/support/icons.h"
#include "gui/support/qt_prompter.h"
#include "gui_fixture.h"

namespace tessary::gui::testing {

// Records the addresses the program hands to the desktop (help pages,
// saved reports, the web site) instead of starting a browser.
class Url_Recorder final : public QObject {
  Q_OBJECT
 public:
  // The handler is registered by method name, so Open must stay a slot with a single QUrl
  // parameter. The handlers apply to the whole process, not just to one window.
  Url_Recorder() {
    for (const char* scheme : {"file", "http", "https", "mailto"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
  }
  // Qt would otherwise go on calling an object that no longer exists.
  ~Url_Recorder() override {
    for (const char* scheme : {"file", "http", "https", "mailto"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  QList<QUrl> urls;

 public Q_SLOTS:
  void Open(const QUrl& url) { urls << url; }
};

// The machine's own volumes, less its drives: a person at a machine with
// no CD drive or stick, who reads folders as disks. What a folder holds is
// read from the real file system.
class Journey_Volumes final : public platform::Volumes {
 public:
  // Returns no drives whatever the argument says, so a journey has to reach its disks as folders.
  std::vector<platform::Drive> List_Drives(bool) override { return {}; }
  std::optional<platform::Volume_Info> Read_Volume_Info(const std::string& path) override {
    return real().Read_Volume_Info(path);
  }
  std::optional<platform::Disk_Space> Read_Disk_Space(const std::string& path) override {
    return real().Read_Disk_Space(path);
  }
  std::unique_ptr<platform::Directory_Walker> Open_Tree(const std::string& path) override {
    return real().Open_Tree(path);
  }

 private:
  static platform::Volumes& real() { return platform::Real_Volumes(); }
};

namespace {

// Text for failure messages. For a message box it adds the label with the actual message, which
// usually tells why the unexpected window opened.
QString Describe(QWidget* w) {
  if (w == nullptr) return QStringLiteral("no window");
  QString text = QStringLiteral("%1 \"%2\" (%3)")
                     .arg(w->objectName(), w->windowTitle(), QString::fromLatin1(w->metaObject()->className()));
  if (auto* label = w->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
    text += QStringLiteral(": ") + label->text();
  return text;
}

// Accepts the object name or the class name, so windows without an object name can still be named.
// A hidden or null window never matches.
bool Has_Name(QWidget* w, const QString& name) {
  return w != nullptr && w->isVisible() &&
         (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name);
}

// reject ends a dialog's own event loop as Cancel would, which lets the blocked caller go on.
// Other windows just get a close request.
void Close_Window(QWidget* w) {
  if (w == nullptr) return;
  if (auto* dialog = qobject_cast<QDialog*>(w)) {
    dialog->reject();
  } else {
    w->close();
  }
}

// Follows where keys go on a real desktop: an open pop-up grabs them first, then a modal window,
// then whichever window has the focus.
QWindow* Key_Window() {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->windowHandle();
  if (QWidget* modal = QApplication::activeModalWidget()) return modal->windowHandle();
  if (QWindow* focus = QGuiApplication::focusWindow()) return focus;
  if (QWidget* active = QApplication::activeWindow()) return active->windowHandle();
  return nullptr;
}

// Where a person clicks a widget: a check box on its box, anything else in
// its middle.
QPoint Click_Point(QWidget* w) {
  // The box sits at the left edge, and the middle of a wide check box can lie beyond its text,
  // where a click does nothing. A 200 by 20 widget is clicked at (8, 10), a 10 pixel wide one at x
  // = 5.
  if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr)
    return QPoint(std::min(8, w->width() / 2), w->height() / 2);
  return w->rect().center();
}

std::string Cli_Path() { return Program_Folder() + "tessary-cli"; }

// Turns each character other than a letter, digit or hyphen into a hyphen: "Annual report 2025"
// becomes "annual-report-2025".
QString File_Safe(QString s) {
  for (QChar& c : s) {
    if (!c.isLetterOrNumber() && c != QLatin1Char('-')) c = QLatin1Char('-');
  }
  return s.toLower();
}

}  // namespace

// Prepares everything on disk but starts no program; that is left to Start, so a test can add
// files, settings and disks in between.
Journey::Journey(const QString& name, const QString& language)
    : name_(name), language_(language) {
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                          "XDG_RUNTIME_DIR"}) {
    // Saved before Use_Own_Home changes them. The flag keeps an unset variable apart from an empty
    // one, so the destructor can restore either.
    saved_env_.emplace_back(var, qEnvironmentVariableIsSet(var), qgetenv(var));
  }
  Use_Own_Home(dir_.path() + "/home");
  // Qt reads where a user's settings go once per process; tell it this
  // journey's folder, or every journey's file dialogs write into the first's.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(dir_.path() + "/home/XDG_CONFIG_HOME"));
  settings_path_ = dir_.File("tessary.ini");
  db_ = dir_.File("DB");
  cli_ini_ = dir_.File("cli.ini");
  std::string ini;
  // German needs its own branch because its file name and the language's name in the settings
  // differ: German.lng but Deutsch. For "English" both use the same word. An empty language writes
  // no settings at all.
  if (language == QStringLiteral("German")) {
    ini = "[Options]\nLng_File=German.lng\nLanguage=Deutsch\n";
  } else if (!language.isEmpty()) {
    ini = "[Options]\nLng_File=" + language.toStdString() + ".lng\nLanguage=" + language.toStdString() + "\n";
  }
  tessary::testing::Write_All(settings_path_, ini);
  // The command line tool gets its own settings file, so cataloguing a folder cannot change the
  // settings the program starts with.
  tessary::testing::Write_All(cli_ini_, "");
  std::filesystem::create_directories(Files_Folder());
  urls_ = std::make_unique<Url_Recorder>();
  volumes_ = std::make_unique<Journey_Volumes>();
}

// The order counts: the last step is measured while the windows still exist, then the program is
// closed, and only then does the environment go back to its old values.
Journey::~Journey() {
  End_Step();
  if (Running()) Quit();
  // Qt keeps its own file dialogs' settings (history, last folder) and writes
  // them at the latest when the process ends: write them now, into this
  // journey's home, and give the process its own home back, so nothing is
  // written into a folder after it is removed (which would make it again).
  QSettings(QSettings::UserScope, QStringLiteral("QtProject")).sync();
  for (const auto& [var, was_set, value] : saved_env_) {
    if (was_set) {
      qputenv(var.constData(), value);
    } else {
      qunsetenv(var.constData());
    }
  }
  double worst = 0;
  QString at;
  for (const auto& [step, ms] : stalls_) {
    // With >= the later of two equal steps is named, and a step is named even if every value is 0.
    if (ms >= worst) {
      worst = ms;
      at = step;
    }
  }
  if (!stalls_.empty()) {
    std::printf("journey-stall %s/%s worst %.1f ms (%s)\n", qPrintable(name_), qPrintable(language_), worst,
                qPrintable(at));
  }
}

// Takes text in ini form and applies it to the file that Start reads, so call it before Start.
// Pairs that stand before the first section heading are ignored.
void Journey::Add_Settings(const std::string& ini_text) {
  // Key by key into the file, so that a section named twice stays one.
  settings::Settings s(settings_path_);
  std::string section;
  std::size_t from = 0;
  while (from < ini_text.size()) {
    std::size_t end = ini_text.find('\n', from);
    if (end == std::string::npos) end = ini_text.size();
    const std::string line = ini_text.substr(from, end - from);
    from = end + 1;
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const auto eq = line.find('='); eq != std::string::npos && !section.empty()) {
      s.Ini().Write_String(section, line.substr(0, eq), line.substr(eq + 1));
    }
  }
}

std::string Journey::Files_Folder() const { return dir_.File("files"); }

std::string Journey::Home() const { return dir_.File("home/HOME"); }

// Returns the full path and makes missing parent folders. An existing file of that name gets the
// new content.
std::string Journey::Make_File(const std::string& relative_path, const std::string& content) {
  const std::filesystem::path path = std::filesystem::path(Files_Folder()) / relative_path;
  std::filesystem::create_directories(path.parent_path());
  tessary::testing::Write_All(path.string(), content);
  return path.string();
}

// Runs the real command line tool in a process of its own on this journey's database. The options
// for the whole tool come before "add", the extra ones after it, and the folder comes last.
void Journey::Catalogue_Folder(const std::string& disk_name, const std::string& group,
                               const std::string& folder, const std::vector<std::string>& extra) {
  QStringList args{QStringLiteral("--db"), QString::fromStdString(db_), QStringLiteral("--ini"),
                   QString::fromStdString(cli_ini_), QStringLiteral("--yes"), QStringLiteral("add"),
                   QStringLiteral("--name"), QString::fromStdString(disk_name), QStringLiteral("--group"),
                   QString::fromStdString(group)};
  for (const std::string& e : extra) args << QString::fromStdString(e);
  args << QString::fromStdString(folder);
  QProcess cli;
  cli.start(QString::fromStdString(Cli_Path()), args);
  // A tool that cannot be started also ends up here, since waitForFinished then returns false. The
  // exit code means something only after a normal exit, so that is checked first.
  if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
    QTest::qFail(qPrintable(QStringLiteral("tessary-cli add %1 failed: %2")
                                .arg(QString::fromStdString(folder), QString::fromUtf8(cli.readAllStandardError()))),
                 __FILE__, __LINE__);
  }
}

// Writes three folder trees and catalogues each as a disk in its own group. The sizes and names
// are fixed, so tests can rely on them.
void Journey::Add_Small_Catalogue() {
  auto bytes = [](std::size_t n, char seed) {
    std::string s(n, '\0');
    // A repeatable pattern, so sizes and checksums are the same in each run. Seed 1 gives 1, 32,
    // 63 and so on; at i = 9 the sum is 280, which is cut to 24. The .jpg and .mp3 files hold only
    // this pattern, no picture or sound.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) & 0xff);
    return s;
  };
  Make_File("Photos/2019/Beach/IMG_0001.jpg", bytes(14000, 1));
  Make_File("Photos/2019/Beach/IMG_0002.jpg", bytes(21000, 2));
  Make_File("Photos/2019/Beach/IMG_0003.jpg", bytes(9000, 3));
  Make_File("Photos/2019/Mountains/IMG_0004.jpg", bytes(30000, 4));
  Make_File("Photos/notes.txt", "Holiday 2019: beach and mountains.\n");
  Make_File("Documents/letters/Letter to Anna.txt", "Dear Anna,\nthe photos are on the disk.\n");
  std::string report = "Annual report 2025\n\n";
  for (int i = 1; i <= 60; ++i) report += "Line " + std::to_string(i) + " of the annual report.\n";
  Make_File("Documents/reports/Annual report 2025.txt", report);
  Make_File("Documents/reports/figures.csv", "year;sales\n2024;10\n2025;12\n");
  Make_File("Documents/readme.htm", "<html><body><h1>Documents</h1><p>Letters and reports.</p></body></html>\n");
  Make_File("Documents/todo.txt", "Buy a new disk.\n");
  Make_File("Music/Album One/Track01.mp3", bytes(40000, 5));
  Make_File("Music/Album One/Track02.mp3", bytes(42000, 6));
  Make_File("Music/Album Two/Track01.mp3", bytes(38000, 7));
  Catalogue_Folder("Holiday photos", "Pictures", Files_Folder() + "/Photos");
  // Only this disk is read with the import and checksum options, so the catalogue has disks with
  // and without them.
  Catalogue_Folder("Documents", "Work", Files_Folder() + "/Documents", {"--import", "default", "--crc"});
  Catalogue_Folder("Music collection", "Music", Files_Folder() + "/Music");
}

// ---- The program ----

TMainForm_CD& Journey::Start(const std::vector<On>& first_windows) {
  // Without a named step the start-up time would belong to no step and would not be recorded.
  if (step_.isEmpty()) Step(QStringLiteral("start"));
  const std::string program_folder = Program_Folder();
  settings_ = std::make_unique<settings::Settings>(settings_path_);
  messages_ = std::make_unique<settings::Message_Catalogue>(program_folder);
  messages_->Open_From_Settings(*settings_);
  try {
    settings::Seed_Writable_Data_Folders(program_folder);
  } catch (const std::exception&) {
    // The program folder's copies still serve reading.
  }
  Setup_Icon_Theme(QString::fromStdString(program_folder));
  prompter_ = std::make_unique<Qt_Prompter>();
  context_ = std::make_unique<Gui_Context>();
  context_->settings = settings_.get();
  context_->messages = messages_.get();
  context_->prompter = prompter_.get();
  context_->clock = &platform::Real_Clock();
  context_->program_folder = program_folder;
  context_->log_path = dir_.File("tessary_log.txt");
  context_->volumes = volumes_.get();
  opener_ = std::make_unique<Catalogue_Opener>(*context_);
  // Opened before the window is built, because the window needs the dm, cache and lock that the
  // opener owns and that are put in the context next.
  if (!opener_->Open(db_)) {
    QTest::qFail("the catalogue did not open", __FILE__, __LINE__);
    return *window_;
  }
  context_->dm = opener_->dm.get();
  context_->cache = opener_->cache.get();
  context_->lock = &opener_->lock();
  window_ = std::make_unique<TMainForm_CD>(*context_);
  // Looked up anew for each question, so a prompt belongs to the dialog that is in front at that
  // moment and to the main window only if no window is active.
  prompter_->owner = [this]() -> QWidget* {
    QWidget* active = QApplication::activeWindow();
    return active != nullptr ? active : window_.get();
  };
  const auto show = [this] {
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) {
      QTest::qFail("the main window did not come up", __FILE__, __LINE__);
    }
  };
  if (first_windows.empty()) {
    show();
  } else {
    // Windows that open while the main window is being shown may block show, so show itself
    // becomes the trigger and the handlers are in place before it runs.
    Drive_Modal(show, first_windows, 5000);
  }
  return *window_;
}

TMainForm_CD& Journey::Window() const { return *window_; }

// Closes the program the way a user does, then takes its objects apart. Does nothing when no
// window exists, so the destructor and Restart can rely on it.
void Journey::Quit() {
  if (!window_) return;
  // With a modal window open, Alt+F4 would go to that window and not to the main one.
  if (QApplication::activeModalWidget() == nullptr && window_->isVisible()) {
    window_->activateWindow();
    Wait_Until([this] { return QApplication::activeWindow() == window_.get(); }, 2000);
    Press(QStringLiteral("Alt+F4"));
  }
  if (window_->isVisible()) {
    QTest::qFail("Alt+F4 did not close the main window", __FILE__, __LINE__);
    window_->close();
  }
  // Taken down from the user of an object to its owner: the window goes first, then the listings
  // are released while the opener's cache still exists, then the opener, the context and what the
  // context points to.
  window_.reset();
  if (context_ && context_->cache != nullptr) context_->cache->Release_All();
  opener_.reset();
  context_.reset();
  prompter_.reset();
  messages_.reset();
  settings_.reset();
}

// The settings file and the database stay in place, so the new window shows what the program
// really saved.
TMainForm_CD& Journey::Restart(const std::vector<On>& first_windows) {
  Quit();
  return Start(first_windows);
}

// ---- Hands ----

void Journey::Window_Manager() const {
  // What a window manager does when a dialog closes: the window below it
  // gets the keyboard back. The offscreen platform leaves none active.
  if (window_ == nullptr || !window_->isVisible() || QApplication::activeWindow() != nullptr ||
      QApplication::activePopupWidget() != nullptr)
    return;
  // A modal window blocks the main window, so it must be the one that gets the keyboard back.
  QWidget* target = QApplication::activeModalWidget();
  if (target == nullptr) target = window_.get();
  target->activateWindow();
  QElapsedTimer t;
  t.start();
  // Activation arrives as an event. The wait ends after a second even if no window became active.
  while (QApplication::activeWindow() == nullptr && t.elapsed() < 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void Journey::Press(const QString& keys) {
  // A key that opens a modal window nobody expects (an error box) would not
  // return: that window fails the journey and is closed.
  QWidget* before = QApplication::activeModalWidget();
  QWidget* popup_before = QApplication::activePopupWidget();
  // The timer still fires while a modal window runs its own event loop inside Send_Keys, which is
  // what lets the guard close that window.
  QTimer guard;
  guard.setInterval(50);
  QElapsedTimer open_for;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    QWidget* now = QApplication::activePopupWidget();
    // A pop-up that was already open is not news, so the modal window is looked at instead.
    if (now == nullptr || now == popup_before) now = QApplication::activeModalWidget();
    if (now == nullptr || now == before || now == popup_before) {
      open_for.invalidate();
      return;
    }
    if (!open_for.isValid()) open_for.start();
    // A window must stay for 200 ms before it fails the journey, so one that only flashes up is
    // let through; the clock was cleared above if the window had gone.
    if (open_for.elapsed() < 200) return;
    QTest::qFail(qPrintable(QStringLiteral("unexpected window after %1: %2").arg(keys, Describe(now))), __FILE__,
                 __LINE__);
    Close_Window(now);
  });
  guard.start();
  Send_Keys(keys);
}

// Presses a list of keys separated by blanks: "Alt+F Down Return" is three key presses. The target
// window is worked out again for each, since one key may open the menu or dialog that the next is
// meant for.
void Journey::Send_Keys(const QString& keys) {
  for (const QString& token : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QKeySequence sequence(token);
    if (sequence.isEmpty()) {
      QTest::qFail(qPrintable(QStringLiteral("no such key: ") + token), __FILE__, __LINE__);
      return;
    }
    // A token holds one combination; a sequence of several has to be written as separate tokens.
    const QKeyCombination combination = sequence[0];
    Window_Manager();
    QWindow* target = Key_Window();
    if (target == nullptr && window_) target = window_->windowHandle();
    if (target == nullptr) {
      QTest::qFail("no window to press keys in", __FILE__, __LINE__);
      return;
    }
    // Sent to the window and not to a widget, so that shortcuts and focus are resolved as for a
    // real key press.
    QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    // The key click alone brings no context menu here, so the request is sent after it.
    if (combination.key() == Qt::Key_Menu && combination.keyboardModifiers() == Qt::NoModifier) Menu_Key();
    QCoreApplication::processEvents();
  }
}

void Journey::Menu_Key() {
  // The window system turns the menu key into a context menu request for
  // the focused widget; in a list, at its current row.
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) return;
  QWidget* receiver = focus;
  QPoint pos = focus->rect().center();
  if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
    // An item view handles its context menu in the viewport's coordinates, and visualRect is given
    // in the same ones.
    receiver = view->viewport();
    pos = view->currentIndex().isValid() ? view->visualRect(view->currentIndex()).center()
                                         : receiver->rect().center();
  }
  QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, receiver->mapToGlobal(pos));
  QCoreApplication::sendEvent(receiver, &event);
}

// Moves down an open menu until the entry with this object name is active, without triggering it.
// The name is compared and not the text, so it works in either language.
bool Journey::Highlight(const char* name) {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (menu == nullptr) {
    QTest::qFail("no menu is open", __FILE__, __LINE__);
    return false;
  }
  // One round more than there are entries: the state before the first key is checked too, and a
  // menu that wraps round has been passed once in full.
  for (int i = 0; i <= menu->actions().size(); ++i) {
    if (menu->activeAction() != nullptr && menu->activeAction()->objectName() == QLatin1String(name)) return true;
    Send_Keys(QStringLiteral("Down"));
  }
  QTest::qFail(qPrintable(QStringLiteral("the menu %1 has no enabled entry %2").arg(menu->objectName(), QLatin1String(name))),
               __FILE__, __LINE__);
  return false;
}

// Types into the widget that has the focus. It does not choose one, so the journey must have moved
// the focus there as a user would.
void Journey::Type(const QString& text) {
  Window_Manager();
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr) {
    QTest::qFail("no widget has the focus to type into", __FILE__, __LINE__);
    return;
  }
  QTest::keyClicks(focus, text);
  QCoreApplication::processEvents();
}

void Journey::Click(QWidget* widget, QPoint pos) {
  if (widget == nullptr) {
    QTest::qFail("no widget to click", __FILE__, __LINE__);
    return;
  }
  Window_Manager();
  // QPoint(0, 0) counts as null and means the usual click point, so the exact top left corner
  // cannot be asked for.
  QTest::mouseClick(widget, Qt::LeftButton, {}, pos.isNull() ? Click_Point(widget) : pos);
  QCoreApplication::processEvents();
}

void Journey::Double_Click(QWidget* widget, QPoint pos) {
  if (widget == nullptr) {
    QTest::qFail("no widget to click", __FILE__, __LINE__);
    return;
  }
  // Worked out once, so both clicks hit the same spot even if the first one changes the widget's
  // size.
  const QPoint at = pos.isNull() ? Click_Point(widget) : pos;
  QTest::mouseClick(widget, Qt::LeftButton, {}, at);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
}

bool Journey::Press_Into(const QString& keys, const QString& window_name, const Act& act, int timeout_ms) {
  // Uses Send_Keys and not Press, because the guard in Press would take the expected window for an
  // unexpected one and close it.
  return Drive_Modal([&] { Send_Keys(keys); }, {{window_name, act}}, timeout_ms);
}

bool Journey::Press_Into(const QString& keys, const std::vector<On>& windows, int timeout_ms) {
  return Drive_Modal([&] { Send_Keys(keys); }, windows, timeout_ms);
}

bool Journey::Click_Into(QWidget* widget, const QString& window_name, const Act& act, int timeout_ms) {
  return Drive_Modal([&] { Click(widget); }, {{window_name, act}}, timeout_ms);
}

bool Journey::Click_Into(QWidget* widget, const std::vector<On>& windows, int timeout_ms) {
  return Drive_Modal([&] { Click(widget); }, windows, timeout_ms);
}

bool Journey::Act_On(const std::vector<On>& windows, int timeout_ms) {
  // With an empty trigger this only waits for windows that are already open or come by themselves.
  return Drive_Modal([] {}, windows, timeout_ms);
}

// Runs trigger and lets timers meet the listed windows in order, since trigger may not return
// while a modal window is open. Each window is waited for until it has the keyboard, is handed to
// its act and must then be gone before the next is looked for. Returns false if a window is
// missing or the test has failed, also when the failure came before this call.
bool Journey::Drive_Modal(const std::function<void()>& trigger, const std::vector<On>& windows,
                          int timeout_ms) {
  std::size_t next = 0;  // the window met next
  bool busy = false;     // an `act` runs
  bool timed_out = false;
  // Becomes null by itself when the window is deleted, so the checks below never touch a window
  // that has gone.
  QPointer<QWidget> window;
  QElapsedTimer since;
  since.start();
  QTimer watcher;
  watcher.setInterval(5);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // An act handles events too, so this timer fires again while one is running; busy keeps a
    // second act from starting inside the first.
    if (busy || timed_out || next >= windows.size()) return;
    // The window before must be gone first.
    if (!window.isNull() && window->isVisible()) return;
    const QString& name = windows[next].window;
    QWidget* found = nullptr;
    QWidget* active = QApplication::activeWindow();
    QWidget* popup = QApplication::activePopupWidget();
    for (QWidget* w : {popup, QApplication::activeModalWidget(), active}) {
      // A window counts once it has the keyboard.
      if (Has_Name(w, name) && (w == popup || w == active)) {
        found = w;
        break;
      }
    }
    if (found == nullptr) {
      // The time is counted for each window separately, from the start or from the end of the act
      // before.
      if (since.elapsed() < timeout_ms) return;
      timed_out = true;
      QWidget* other = Active();
      QTest::qFail(qPrintable(QStringLiteral("%1 did not become active in %2 ms; active: %3")
                                  .arg(name)
                                  .arg(timeout_ms)
                                  .arg(Describe(other))),
                   __FILE__, __LINE__);
      // The window that is open instead would keep the journey waiting.
      if (other != nullptr && other != window_.get()) Close_Window(other);
      return;
    }
    busy = true;
    window = found;
    windows[next].act(*found);
    // Counted before the wait for the window to go, while busy stays set, so the final wait cannot
    // end too early.
    ++next;
    // `act` must leave the window; it may take a moment to go.
    if (!Wait_Until([&] { return window.isNull() || !window->isVisible(); }, 3000)) {
      if (!QTest::currentTestFailed()) {
        QTest::qFail(qPrintable(QStringLiteral("%1 was left open").arg(name)), __FILE__, __LINE__);
      }
      Close_Window(window);
    }
    // A failed check ends the chain: what follows would wait for windows
    // that do not come.
    if (QTest::currentTestFailed()) timed_out = true;
    // The next window gets its full time, whatever this act has used.
    since.restart();
    busy = false;
  });
  // A window nobody expects, opened inside an `act` (an error box), would
  // keep that `act` waiting for ever: after a while it is closed.
  QElapsedTimer acting;
  QTimer guard;
  guard.setInterval(100);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (!busy) {
      acting.invalidate();
      return;
    }
    if (!acting.isValid()) acting.start();
    // With a timeout of 5000 ms, an act may run for 15 seconds before a window in its way is
    // closed.
    if (acting.elapsed() < timeout_ms + 10000) return;
    QWidget* top = Active();
    // The act's own window and the main window are allowed to be in front; only a third one counts
    // as unexpected.
    if (top == nullptr || top == window || top == window_.get()) return;
    QTest::qFail(qPrintable(QStringLiteral("unexpected window while in %1: %2").arg(window->objectName(), Describe(top))),
                 __FILE__, __LINE__);
    Close_Window(top);
    acting.restart();
  });
  guard.start();
  watcher.start();
  // Both timers must run before this call, as it can block until the last modal window has been
  // answered.
  trigger();
  // Still needed after trigger returns, for windows that open later or do not block. Two windows
  // at 5000 ms each give 5000 * 3 + 4000 = 19000 ms in all.
  Wait_Until(
      [&] {
        return timed_out || (next >= windows.size() && !busy && (window.isNull() || !window->isVisible()));
      },
      timeout_ms * static_cast<int>(windows.size() + 1) + 4000);
  watcher.stop();
  // Reported only if the watcher has not already ended the chain with a failure of its own.
  if (next < windows.size() && !timed_out) {
    QTest::qFail(qPrintable(windows[next].window + QStringLiteral(" did not come up")), __FILE__, __LINE__);
  }
  return next >= windows.size() && !QTest::currentTestFailed();
}

// Only looks, without acting or failing the test: the caller gets null when the time is up.
QWidget* Journey::Wait_For_Active(const QString& window_name, int timeout_ms) {
  QWidget* found = nullptr;
  Wait_Until(
      [&] {
        for (QWidget* w : {QApplication::activePopupWidget(), QApplication::activeWindow()}) {
          if (Has_Name(w, window_name)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

void Journey::Settle(int ms) { QTest::qWait(ms); }

bool Journey::Wait_Until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    // The condition is asked once more at the deadline, so a change made by the last events is not
    // missed.
    if (t.elapsed() >= timeout_ms) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

// ---- Eyes ----

QWidget* Journey::Active() const {
  // Gives the keyboard back first; on the offscreen platform no window would be active after a
  // dialog has closed.
  Window_Manager();
  if (QWidget* popup = QApplication::activePopupWidget()) return popup;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  // A window that lost the keyboard to a closed dialog gets it back.
  return window_ != nullptr && window_->isVisible() ? window_.get() : nullptr;
}

QAction* Journey::Action(const char* name) const { return window_ ? window_->Action(name) : nullptr; }

QString Journey::Status_Text() const { return window_ ? window_->Status_Label()->text() : QString(); }

// Collects the texts a user could read, for example to look for ones left untranslated. The title
// comes first, and repeated texts stay in the list.
QStringList Journey::Visible_Texts(QWidget* window) {
  QStringList texts;
  if (window == nullptr) return texts;
  if (!window->windowTitle().isEmpty()) texts << window->windowTitle();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    // Asks whether the widget would show if the window were shown, so it leaves out hidden pages
    // and also works for a window not on screen.
    if (!w->isVisibleTo(window)) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (!l->text().isEmpty()) texts << l->text();
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (!b->text().isEmpty()) texts << b->text();
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (!g->title().isEmpty()) texts << g->title();
    } else if (auto* t = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < t->count(); ++i) {
        // Tabs can be hidden one by one while the bar itself is visible.
        if (t->isTabVisible(i)) texts << t->tabText(i);
      }
    } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : bar->actions()) {
        if (a->isVisible() && !a->text().isEmpty()) texts << a->text();
      }
    }
  }
  return texts;
}

const QList<QUrl>& Journey::Opened_Urls() const { return urls_->urls; }

// Reads the file afresh, so it shows what has been saved and not what the running program holds in
// memory.
std::unique_ptr<settings::Settings> Journey::Saved_Settings() const {
  return std::make_unique<settings::Settings>(settings_path_);
}

// ---- Steps ----

void Journey::Language_Rows() {
  // The column and row data for a data-driven test; each row's word is passed on to the
  // constructor as the language.
  QTest::addColumn<QString>("language");
  QTest::newRow("en") << QStringLiteral("English");
  QTest::newRow("de") << QStringLiteral("German");
}

// Finishes the current step, if there is one, and clears its name, so that a second call does
// nothing.
void Journey::End_Step() {
  if (step_.isEmpty()) return;
  // Work that the step left in the queue is handled now, so a stall it causes is counted for this
  // step and not the next.
  QCoreApplication::processEvents();
  // Read before the picture is taken, as drawing and saving it would take time of its own.
  const double worst = probe_.Worst_Ms();
  stalls_.emplace_back(step_, worst);
  std::printf("journey-stall %s/%s %-28s %6.1f ms\n", qPrintable(name_), qPrintable(language_), qPrintable(step_),
              worst);
  std::fflush(stdout);
  Picture(QString());
  step_.clear();
}

void Journey::Step(const QString& name) {
  End_Step();
  step_ = name;
  ++step_number_;
  // Reset last, so that the time spent on ending the previous step is not charged to the new one.
  probe_.Reset();
}

void Journey::Picture(const QString& name) {
  const QByteArray folder = qgetenv("TESSARY_JOURNEY_PICTURES");
  // Pictures are taken only if the variable names a folder; otherwise this costs nothing.
  if (folder.isEmpty()) return;
  // Holds the probe until this function returns, so grabbing the windows does not count as a stall
  // of the program.
  Stall_Probe::Pause pause(probe_);
  QDir().mkpath(QString::fromLocal8Bit(folder));
  QImage image;
  // On a real X display the screen already shows the windows in their true order, so it is grabbed
  // as a whole.
  if (QGuiApplication::platformName() == QStringLiteral("xcb") && QGuiApplication::primaryScreen() != nullptr) {
    image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  } else {
    // Offscreen: the visible windows drawn where they are, the main window
    // first, then dialogs by depth, pop-ups last.
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->width() > 0 && w->height() > 0 && !windows.contains(w)) windows << w;
    }
    // Gives the drawing order: -1 for the main window, 1 for a dialog on it, 2 for a dialog on
    // that one, and 1001 for a pop-up menu of the main window.
    auto depth = [this](QWidget* w) {
      if (w == window_.get()) return -1;
      int d = 0;
      for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) ++d;
      return (w->windowType() == Qt::Popup ? 1000 : 0) + d;
    };
    // The sort is stable, so windows of equal depth keep the order in which they were listed.
    std::stable_sort(windows.begin(), windows.end(), [&](QWidget* a, QWidget* b) { return depth(a) < depth(b); });
    QRect area;
    for (QWidget* w : windows) area |= w->frameGeometry();
    if (area.isEmpty()) return;
    image = QImage(area.size(), QImage::Format_RGB32);
    image.fill(QColor(60, 60, 60));
    QPainter painter(&image);
    // Desktop positions are shifted by the corner of the joint area, so a window left of or above
    // the desktop's origin still lands inside the image.
    for (QWidget* w : windows) painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
  }
  // Step 3 "start" of the journey "First run" in German is saved as first-run-german-03-start.png.
  // The two-digit number keeps the files of a journey in step order.
  const QString file = QStringLiteral("%1/%2-%3-%4-%5.png")
                           .arg(QString::fromLocal8Bit(folder), File_Safe(name_),
                                File_Safe(language_.isEmpty() ? QStringLiteral("builtin") : language_))
                           .arg(step_number_, 2, 10, QLatin1Char('0'))
                           .arg(File_Safe(name.isEmpty() ? step_ : step_ + QLatin1Char('-') + name));
  image.save(file);
}

}  // namespace tessary::gui::testing

#include "journey.moc"
