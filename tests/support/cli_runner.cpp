// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_runner.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "test_support.h"

namespace tessary::testing {

// Runs the command-line program through the shell and returns its exit status and both output
// streams, which pass through files in the given home folder. Quote makes a text one shell word by
// closing the quotes around each single quote, so it's becomes 'it'\''s'. The variant without the
// override calls Run_Cli in a forked child and reads the result back from files of its own.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Run_Result Run_Cli(const std::string& home, const std::string& args, int time_limit_seconds) {
  const std::string out = home + "/cli-out.txt", err = home + "/cli-err.txt";
  const std::string env = "HOME=" + Quote(home) + " XDG_CONFIG_HOME=" + Quote(home + "/config") +
                          " XDG_DATA_HOME=" + Quote(home + "/data") +
                          " XDG_STATE_HOME=" + Quote(home + "/state") + " ";
  // A program that outlives the first signal is killed 5 seconds later.
  const std::string limit =
      time_limit_seconds > 0 ? "timeout -k 5 " + std::to_string(time_limit_seconds) + " " : "";
  const std::string cmd = env + limit + Quote(std::string(TESSARY_PROGRAM_DIR) + "/tessary-cli") + " " + args +
                          " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
  const int raw = std::system(cmd.c_str());
  Run_Result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Read_All(out);
  r.err = Read_All(err);
  return r;
}

Run_Result Run_Cli_Without_File_Access_Override(const std::string& home, const std::string& args) {
  const std::string out = home + "/capped-out.txt", err = home + "/capped-err.txt";
  const pid_t pid = ::fork();
  // The capabilities are dropped in the child alone, so the test process keeps its own.
  if (pid == 0) {
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    const Run_Result r = Run_Cli(home, args);
    Write_All(out, r.out);
    Write_All(err, r.err);
    ::_exit(r.status < 0 ? 255 : r.status);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  Run_Result r;
  // A status of -1 in the child arrives here as 255.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Read_All(out);
  r.err = Read_All(err);
  return r;
}

}  // namespace tessary::testing
