// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One desktop program per user: the first one listens on a per-user local
// socket; a second start connects, asks it to show itself (also out of the
// notification area) or to open a file ("tessary FILE"), and ends without a
// window.

#include <QObject>
#include <QString>

class QLocalServer;

namespace tessary::gui {

class Single_Instance final : public QObject {
  Q_OBJECT
 public:
  explicit Single_Instance(QObject* parent = nullptr);

  // The socket of this user, always in a folder that is this user's own
  // with mode 0700, so that nobody else can plant a socket there (one that
  // answers "shown" would keep the program from ever starting):
  // "$XDG_RUNTIME_DIR/tessary-instance" when that folder is such a one, else
  // "instance" in a folder "tessary-<uid>" made with mode 0700 in the
  // temporary folder or, when a folder of that name there is not this
  // user's private one (a link, a file, another user's, open to others), in
  // the user's cache folder. A folder found unsafe is left as it is, never
  // used. Empty when no such folder can be had: the program then runs
  // without asking for a running one.
  static QString Default_Name();
  // Asks the running program to show itself; true when one was reached.
  // `shown` (when given) tells whether it answered that it did.
  static bool Ask_Running_To_Show(const QString& name, int timeout_ms = 3000, bool* shown = nullptr);
  // Asks the running program to open a file (an absolute path); true when
  // one was reached. `taken` (when given) tells whether it answered that it
  // took the file.
  static bool Ask_Running_To_Open(const QString& name, const QString& path, int timeout_ms = 3000,
                                  bool* taken = nullptr);

  // Starts listening (a socket of this user's left by a program that died
  // is replaced); false when that failed.
  bool Listen(const QString& name);

 Q_SIGNALS:
  void Show_Requested();
  void Open_Requested(const QString& path);

 private:
  QLocalServer* server_;
};

}  // namespace tessary::gui
