// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop program's start, in order: single instance, arguments,
// folders, settings, language, icons, catalogue, main window, event loop.

namespace tessary::gui {

int Run_Program(int argc, char** argv);

}  // namespace tessary::gui
