// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Starting a program that runs on its own (a cover designer, an external
// analyser, a program a macro names): no shell in between, the arguments
// passed as a list, and the program not waited for. It is started in a new
// session, so it outlives the program that started it and leaves no zombie.

#include <string>
#include <vector>

namespace tessary::platform {

// Starts `program` (a path, not looked up in PATH) with `arguments`,
// standard input read from /dev/null, in the folder that holds the program.
// True once the program is running; false, with the reason in `error`
// ("Permission denied"), when it could not be started.
bool Start_Detached(const std::string& program, const std::vector<std::string>& arguments,
                    std::string& error);

}  // namespace tessary::platform
