// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/options/play_sound.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace tessary::gui {

bool Play_Sound_File(const QString& path) {
  for (const char* player : {"pw-play", "paplay", "aplay"}) {
    const QString program = QStandardPaths::findExecutable(QLatin1String(player));
    if (program.isEmpty()) continue;
    // The file is one argument of its own: no shell sees it.
    if (QProcess::startDetached(program, {path})) return true;
  }
  QApplication::beep();
  return false;
}

}  // namespace tessary::gui
