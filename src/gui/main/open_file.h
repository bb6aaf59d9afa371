// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "tessary FILE": Tessary's own files opened as a user expects, whether the
// program was started with the file or a running window was handed it. A
// catalogue archive (.tsa) asks the restore question, a saved query
// (.tsy_sq) is loaded into the search panel, an import scheme (.tsy_is)
// opens in the scheme editor (copied into the user's schemes first when it
// lies elsewhere).

#include <QString>

#include "gui/support/gui_context.h"

namespace tessary::gui {

class TMainForm_CD;

enum class Own_File_Kind { None, Archive, Query, Scheme };

// The kind by the file's extension (any case).
Own_File_Kind Own_File_Kind_Of(const QString& path);

// Opens the file in the window; false when it is none of Tessary's files,
// is missing, or the window is busy with a search (the user is told).
bool Open_Own_File(Gui_Context& context, TMainForm_CD& window, const QString& path);

// The scheme file the editor opens for `path`: itself when it lies in the
// user's or the program's scheme folder, else its copy in the user's
// folder (a scheme of that name there is replaced only after a yes).
// Empty when the file is no valid scheme or the copy failed (the user is
// told).
std::string Scheme_To_Edit(Gui_Context& context, const std::string& path);

}  // namespace tessary::gui
