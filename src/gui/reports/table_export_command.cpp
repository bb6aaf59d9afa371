// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/reports/table_export_command.h"

#include <QDir>
#include <QStandardPaths>

#include "core/report/table_export.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

// Makes sure the user's documents folder exists, then has the core write the open catalogue's
// tables there; without an open catalogue it returns false at once.
bool Export_Tables_To_Documents(Gui_Context& context) {
  if (context.dm == nullptr) return false;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  QDir().mkpath(folder);
  return report::Export_Tables(*context.dm, *context.messages, From_Q(folder));
}

}  // namespace tessary::gui
