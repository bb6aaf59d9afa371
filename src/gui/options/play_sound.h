// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Playing a WAV file the way a Linux desktop does: the first of pw-play,
// paplay and aplay that is installed, started without waiting; the system
// beep when none is.

#include <QString>

namespace tessary::gui {

// Returns false when no player could be started (the beep was given).
bool Play_Sound_File(const QString& path);

}  // namespace tessary::gui
