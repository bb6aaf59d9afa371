// SPDX-License-Identifier: GPL-3.0-or-later
// The mount command of a tessary-cli built without libfuse3.

#include <cstdio>

#include "cli/session.h"

namespace tessary::cli {

int Command_Mount(Session&, const std::vector<std::string>& args) {
  Arguments parsed(args, {"--group"}, {"--foreground"});
  if (parsed.Help()) {
    std::fputs("Usage: tessary-cli mount MOUNTPOINT [--group PATH|ID] [--foreground]\n"
               "This tessary-cli was built without libfuse3 and cannot mount.\n", stdout);
    return kExit_Done;
  }
  throw Cli_Error(kExit_Failed, "this tessary-cli was built without libfuse3 and cannot mount");
}

}  // namespace tessary::cli
