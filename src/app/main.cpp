// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program.

#include "gui/main/program.h"

int main(int argc, char** argv) { return tessary::gui::Run_Program(argc, argv); }
