// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user guide shipped in "help/" beside the program, opened in the
// system's browser. Help topic numbers pick a page.

#include <QString>
#include <QUrl>

namespace tessary::gui {

// Topic numbers of the windows and menus.
inline constexpr int kHelp_Main_Window = 10;
inline constexpr int kHelp_Keyboard = 1000;

// The page of a topic ("help/index.html#main-window"); the main page for a
// topic without a page of its own.
QUrl Help_Url(const QString& program_folder, int topic);
// A page of the guide by file name ("languages.html").
QUrl Help_Page_Url(const QString& program_folder, const QString& page);
// Opens an address in the system's browser; false when nothing could open it
// or a local page is missing.
bool Open_Url(const QUrl& url);

}  // namespace tessary::gui
