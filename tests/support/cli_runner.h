// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the built tessary-cli binary with a private home folder, so no user
// settings or catalogue are read or written.

#include <string>

namespace tessary::testing {

struct Run_Result {
  int status = -1;
  std::string out;
  std::string err;
};

// The text quoted for the shell.
std::string Quote(const std::string& s);

// Runs "tessary-cli ARGS" (ARGS already quoted as needed) with HOME and the
// XDG folders under `home`; standard input is empty. With a time limit, a
// run still going after that many seconds is ended (status kTimed_Out).
inline constexpr int kTimed_Out = 124;
Run_Result Run_Cli(const std::string& home, const std::string& args, int time_limit_seconds = 0);
// Run_Cli in a child process whose capability bounding set lacks the
// overrides of file permissions, so an unreadable file or folder is
// unreadable to the CLI even when the tests run as root.
Run_Result Run_Cli_Without_File_Access_Override(const std::string& home, const std::string& args);

}  // namespace tessary::testing
