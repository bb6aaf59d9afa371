// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's "Options..." and "Custom columns" commands: each runs
// its dialog and, when something was applied, re-applies the settings to the
// browse panel and the application (display settings, fonts, size units,
// right-to-left mode, the list's columns), as the main window does at
// start-up.

#include <vector>

#include "core/columns/column_sets.h"
#include "gui/options/options_dialog.h"

class QWidget;

namespace tessary::gui {

class Browse_Panel;

// Re-reads what the Options dialog edits: size units, alternative names,
// colours, hints, hot tracking, the three fonts, right-to-left texts; the
// file list is refilled with its columns and their widths.
void Apply_Display_Settings(Gui_Context& context, Browse_Panel& browse, QWidget& main_window);

// The widths of the view column set onto the details view of the list.
void Apply_List_Column_Widths(Browse_Panel& browse);

// The list's columns with the widths they are shown at, the stretched last
// column at its own width (for the view column set).
std::vector<columns::List_Column> Shown_List_Columns(Browse_Panel& browse);
// The column set's widths onto the details view, the widest narrowed (to 40
// pixels at least) until every column is in view without scrolling.
void Fit_List_Columns(Browse_Panel& browse);

// "Options...": the dialog on `start`; afterwards the display settings are
// re-applied when it applied something. Returns what it did.
Options_Result Run_Options_Command(Gui_Context& context, Browse_Panel& browse, QWidget& main_window,
                                   Options_Start start);

// "Custom columns": the column set editor on the view page, with the widths
// the user gave the list's columns; on OK the sets are stored and the list
// is rebuilt. Returns whether the sets changed.
bool Run_Custom_Columns_Command(Gui_Context& context, Browse_Panel& browse, QWidget& main_window);

}  // namespace tessary::gui
