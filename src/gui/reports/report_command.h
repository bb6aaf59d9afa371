// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's Report command: the reports dialog over the list the
// window shows (the file list while it browses, the result list while it
// shows search results) and the group selected in the tree.

#include "gui/support/gui_context.h"

class QWidget;

namespace tessary::gui {

class Browse_Panel;

void Run_Report_Command(Gui_Context& context, Browse_Panel& browse, QWidget& window);

}  // namespace tessary::gui
