// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop program as a person meets it, for the journey suites (and for
// anything else that drives the program the way a user or a macro script
// does).
//
// A Journey is one person's session at the program: a home folder of its
// own (HOME and the XDG folders point into a temporary folder), a fresh
// settings file, a small catalogue of real folders read as disks, and the
// real main window built as the program builds it, with the real message
// boxes. It is then driven only with the keyboard and clicks on named
// widgets: shortcuts, menus and their Alt keys, Tab, Return, Escape. No test
// calls into a dialog's code; what is checked is what the person sees
// (texts, enabled states, selection, window geometry) and what the program
// leaves behind (the settings file after closing, the catalogue's files).
//
// The helper API, in the order a script uses it:
//
//   Journey j("first-start", "German");        // a fresh person, in German
//   j.Add_Small_Catalogue();                   // optional: three disks
//   j.Start();                                 // the main window is up and active
//   j.Step("search");                          // names what follows (stall, picture)
//   j.Press("F3");                             // keys to the active window
//   j.Type("report");                          // text to the focused widget
//   QWidget* box = j.Find("Found_ListView");   // a widget of the active window
//   j.Press_Into("Ctrl+P", "Reports", [&](QWidget& dialog) {
//     ...                                      // runs while the modal window is open
//     j.Press("Escape");                       // and must leave it
//   });
//   QCOMPARE(j.Status_Text(), ...);
//   j.Restart();                               // Alt+F4, then a new start on the same files
//
// Modal windows. A key that opens a modal window (a dialog's exec(), a
// message box, a pop-up menu's exec()) does not return until the window is
// closed. Press_Into and Click_Into therefore arm a watcher first: a timer
// that looks for the named window among the active modal window, the active
// pop-up and the active window, and runs `act` inside the window's own
// event loop once it is active. `act` may open further windows the same way.
// When closing one window makes the program open the next (OK of one dialog
// starts another), the whole chain runs below the first key press: list the
// windows in order in one Press_Into.
// When the window does not come up in time, or `act` leaves it open, the
// test fails and the window is closed, so that a journey never hangs.
// Wait_For_Active waits the same way for a window shown without a loop of
// its own. Names are object names; Qt's own dialogs without one (the file
// dialog, the colour and font dialogs) are matched by class name
// ("QFileDialog").
//
// Pictures and stalls. Step(name) ends the step before: it prints the worst
// event-loop stall of that step (a timer probe, Stall_Probe) as a benchmark
// line, "journey-stall <journey>/<language> <step> <ms> ms", and when the
// environment variable TESSARY_JOURNEY_PICTURES names a folder (as
// scripts/screenshots sets it), saves a picture of the screen as it was at
// the step's end ("<journey>-<language>-<NN>-<step>.png"). Picture(name)
// takes one more at any moment ("...-<step>-<name>.png").

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <tuple>

#include "core/settings/settings.h"
#include "stall_probe.h"
#include "test_support.h"

namespace tessary::gui {
class TMainForm_CD;
class Catalogue_Opener;
class Qt_Prompter;
struct Gui_Context;
}  // namespace tessary::gui

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::gui::testing {

class Url_Recorder;
class Journey_Volumes;

class Journey {
 public:
  // A window to meet and what to do in it (`act` must leave it).
  using Act = std::function<void(QWidget&)>;
  struct On {
    QString window;
    Act act;
  };

  // `name` names the journey in stall lines and pictures; `language` is a
  // language file's base name ("English", "German") written into the fresh
  // settings file; empty: no language chosen (the built-in texts).
  Journey(const QString& name, const QString& language);
  ~Journey();
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;

  // ---- Before the start ----
  // Lines added to the fresh settings file ("[View]\nDontShowStartUp=1\n").
  void Add_Settings(const std::string& ini_text);
  // A file below the journey's folder of real files (made with its folders).
  std::string Make_File(const std::string& relative_path, const std::string& content);
  std::string Files_Folder() const;
  // Reads a folder of real files as a disk, with the command-line tool,
  // into the catalogue the program will open. `extra` are its add options.
  void Catalogue_Folder(const std::string& disk_name, const std::string& group,
                        const std::string& folder, const std::vector<std::string>& extra = {});
  // The small catalogue of the journeys: "Holiday photos" (group Pictures),
  // "Documents" (group Work, texts stored, CRC-32s) and "Music collection"
  // (group Music); see journey.cpp for the files.
  void Add_Small_Catalogue();

  // ---- The program ----
  // Starts the program as its entry does (settings, language, catalogue,
  // main window) and waits until the main window is shown and active. The
  // windows the start opens by itself (the start-up dialog, and what its
  // buttons lead to) are met as Press_Into meets them.
  TMainForm_CD& Start(const std::vector<On>& first_windows = {});
  TMainForm_CD& Window() const;
  bool Running() const { return window_ != nullptr; }
  // Closes the main window with Alt+F4 and ends the program (settings
  // written, catalogue released).
  void Quit();
  // Quit, then Start on the same settings file and catalogue.
  TMainForm_CD& Restart(const std::vector<On>& first_windows = {});

  // ---- Hands ----
  // Keys, blank-separated, each a key sequence ("Ctrl+N", "Alt+F", "Tab",
  // "Return", "Escape", "Space", "Down Down Return"), to the active window
  // as the window system delivers them (shortcuts and Alt keys included).
  // A modal window these keys open fails the journey and is closed: keys
  // that open one go through Press_Into.
  void Press(const QString& keys);
  // Down (or Up) in the open menu until the entry of action `name` is
  // highlighted; false when the menu has none.
  bool Highlight(const char* name);
  // Text typed into the focused widget.
  void Type(const QString& text);
  // A left click in the middle of a widget (or at `pos` inside it).
  void Click(QWidget* widget, QPoint pos = {});
  void Double_Click(QWidget* widget, QPoint pos = {});
  // Keys that open the modal window `window_name`, and what to do in it.
  // False (and the test failed) when it did not come up or was left open.
  bool Press_Into(const QString& keys, const QString& window_name, const Act& act, int timeout_ms = 5000);
  // Keys after which the program opens several windows one after another
  // (a dialog, then the one its OK opens ...): each is met in turn. List
  // them all: the chain runs below the key press, which returns only when
  // the program is done with it.
  bool Press_Into(const QString& keys, const std::vector<On>& windows, int timeout_ms = 5000);
  // The same for a click on `widget`.
  bool Click_Into(QWidget* widget, const QString& window_name, const Act& act, int timeout_ms = 5000);
  bool Click_Into(QWidget* widget, const std::vector<On>& windows, int timeout_ms = 5000);
  // Meets windows that open by themselves (the start-up dialog at the first
  // start, and what its buttons open).
  bool Act_On(const std::vector<On>& windows, int timeout_ms = 5000);
  // Waits until the window of that name is the active one (without a loop of
  // its own); null after the timeout.
  QWidget* Wait_For_Active(const QString& window_name, int timeout_ms = 5000);
  // Lets the program work for a moment (queued calls, timers, paint).
  void Settle(int ms = 30);
  // Until `done` holds, at most `timeout_ms`; its last answer.
  bool Wait_Until(const std::function<bool()>& done, int timeout_ms = 5000);

  // ---- Eyes ----
  // The window keys go to: the open pop-up, else the active modal window,
  // else the active window.
  QWidget* Active() const;
  // A widget of the active window by object name; null when none.
  template <class T = QWidget>
  T* Find(const QString& name) const {
    QWidget* w = Active();
    return w == nullptr ? nullptr : (w->objectName() == name ? qobject_cast<T*>(w) : w->findChild<T*>(name));
  }
  // An action of the main window by name.
  QAction* Action(const char* name) const;
  // The main window's status bar text.
  QString Status_Text() const;
  // The texts of every visible widget of a window that shows text (labels,
  // buttons, check boxes, group boxes, tab captions, window title, menu
  // entries), for language checks.
  static QStringList Visible_Texts(QWidget* window);
  // Addresses the program asked the desktop to open (help pages, reports).
  const QList<QUrl>& Opened_Urls() const;

  // ---- What is left behind ----
  std::string Settings_File() const { return settings_path_; }
  std::string Database_Folder() const { return db_; }
  std::string Home() const;
  // The settings file as another program reads it now.
  std::unique_ptr<settings::Settings> Saved_Settings() const;

  // The data rows of a journey run in each language: a column "language"
  // with the rows "en" (English) and "de" (German).
  static void Language_Rows();

  // ---- Steps ----
  void Step(const QString& name);
  void Picture(const QString& name);
  // The worst stall of each step so far: step name and milliseconds.
  const std::vector<std::pair<QString, double>>& Stalls() const { return stalls_; }

 private:
  void Window_Manager() const;
  void Send_Keys(const QString& keys);
  void Menu_Key();
  void End_Step();
  bool Drive_Modal(const std::function<void()>& trigger, const std::vector<On>& windows, int timeout_ms);

  QString name_;
  QString language_;
  tessary::testing::Temp_Dir dir_;
  // The variables Use_Own_Home changed, as they were (unset when the flag is
  // false), put back when the journey ends.
  std::vector<std::tuple<QByteArray, bool, QByteArray>> saved_env_;
  std::string settings_path_;
  std::string db_;
  std::string cli_ini_;
  std::unique_ptr<Url_Recorder> urls_;
  std::unique_ptr<Journey_Volumes> volumes_;
  std::unique_ptr<settings::Settings> settings_;
  std::unique_ptr<settings::Message_Catalogue> messages_;
  std::unique_ptr<Qt_Prompter> prompter_;
  std::unique_ptr<Gui_Context> context_;
  std::unique_ptr<Catalogue_Opener> opener_;
  std::unique_ptr<TMainForm_CD> window_;
  Stall_Probe probe_;
  QString step_;
  int step_number_ = 0;
  std::vector<std::pair<QString, double>> stalls_;
};

}  // namespace tessary::gui::testing
