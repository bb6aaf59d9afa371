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

  // The socket of this user: "$XDG_RUNTIME_DIR/tessary-instance", else
  // "<temp>/tessary-instance-<uid>".
  static QString Default_Name();
  // Asks the running program to show itself; true when one was reached.
  // `shown` (when given) tells whether it answered that it did.
  static bool Ask_Running_To_Show(const QString& name, int timeout_ms = 3000, bool* shown = nullptr);
  // Asks the running program to open a file (an absolute path); true when
  // one was reached. `taken` (when given) tells whether it answered that it
  // took the file.
  static bool Ask_Running_To_Open(const QString& name, const QString& path, int timeout_ms = 3000,
                                  bool* taken = nullptr);

  // Starts listening (a socket left by a program that died is replaced);
  // false when that failed.
  bool Listen(const QString& name);

 Q_SIGNALS:
  void Show_Requested();
  void Open_Requested(const QString& path);

 private:
  QLocalServer* server_;
};

}  // namespace tessary::gui
