// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue tables written as spreadsheet files into the user's
// documents folder, as an add-on is started: false (the warning shown) when
// a table could not be written, and the add-on is then not started.

#include "gui/support/gui_context.h"

namespace tessary::gui {

bool Export_Tables_To_Documents(Gui_Context& context);

}  // namespace tessary::gui
