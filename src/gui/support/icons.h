// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Program icons: names of the freedesktop icon theme, with the program's own
// drawings in "Ico/" for names a theme lacks.

#include <QIcon>
#include <QString>

namespace tessary::gui {

// Makes the installed icon themes reachable: the XDG data folders' "icons/"
// are added to the theme search path, and "breeze" becomes the theme when
// the platform names none or only "hicolor" (a bare X server, the offscreen
// platform), and the fallback theme in any case. `program_folder` holds
// "Ico/".
void Setup_Icon_Theme(const QString& program_folder);

// The theme icon `theme_name`, or the program's "Ico/<fallback>.svg".
QIcon Program_Icon(const QString& theme_name, const QString& fallback);
// The program's own icon ("Ico/tessary.svg").
QIcon Application_Icon();

}  // namespace tessary::gui
