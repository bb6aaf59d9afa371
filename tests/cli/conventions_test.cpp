// SPDX-License-Identifier: GPL-3.0-or-later
// What every command of tessary-cli shares with other command-line tools:
// global options after the command, Ctrl+C while results are printed, no
// control sequences for a dumb terminal, numbers as JSON numbers.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Read_All;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

const std::string kCli = std::string(TESSARY_PROGRAM_DIR) + "/tessary-cli";

class Cli_Conventions_Test : public ::testing::Test {
 protected:
  Cli_Conventions_Test() {
    db = home.path() + "/db";
    std::filesystem::create_directories(disk.File("Docs"));
    Write_All(disk.File("readme.txt"), "hello\n");
    Write_All(disk.File("Docs/notes.txt"), "notes\n");
  }

  Run_Result Cli(const std::string& args) { return testing::Run_Cli(home.path(), args); }
  Run_Result Ok(const std::string& args) {
    Run_Result r = Cli(args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    return r;
  }
  void Add_Disk() { Ok("--db " + Quote(db) + " add --name Docs " + Quote(disk.path())); }

  // The environment a child runs with: the private home, and `extra`.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env = {"HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path() + "/config",
                                    "XDG_DATA_HOME=" + home.path() + "/data",
                                    "XDG_STATE_HOME=" + home.path() + "/state", "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  [[noreturn]] static void Exec(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  // Runs tessary-cli on a pseudo-terminal with TERM=`term` (unset when
  // empty) and returns every byte the terminal received.
  std::string On_Terminal(const std::string& term, const std::vector<std::string>& args) {
    std::vector<std::string> full = {kCli};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<std::string> env = Environment(term.empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{"TERM=" + term});
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) Exec(full, env);
    EXPECT_GT(pid, 0);
    std::string got;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      } else if (!(n < 0 && errno == EINTR)) {
        break;  // EIO once the child has closed the terminal
      }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
    return got;
  }

  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Conventions_Test, Global_Options_Follow_The_Command_Too) {
  Add_Disk();
  const std::string d = Quote(db);
  // The same answers whether the global options come before or after.
  EXPECT_EQ(Ok("disks --db " + d).out, Ok("--db " + d + " disks").out);
  EXPECT_EQ(Ok("disks --db=" + d + " --json").out, Ok("--json --db " + d + " disks").out);
  EXPECT_EQ(Ok("search --json 'read*' --db " + d).out.rfind("{\"kind\":\"file\"", 0), 0u);
  const std::string ini = home.path() + "/other.ini";
  Write_All(ini, "");
  EXPECT_EQ(Ok("groups --ini " + Quote(ini) + " --db " + d).out, Ok("--db " + d + " groups").out);

  // A question answered by --yes after the command.
  const Run_Result refused = Cli("--db " + d + " rm 1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
  Ok("rm 1 --yes --db " + d);
  EXPECT_EQ(Ok("--db " + d + " disks").out, "");

  // Still one catalogue only, and after "--" every word is the command's.
  const Run_Result twice = Cli("--db " + d + " disks --db " + d);
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("--db is given more than once"), std::string::npos) << twice.err;
  EXPECT_EQ(Ok("--db " + d + " search -- --json").out, "");
  EXPECT_EQ(Cli("disks --db").status, 2);
}

TEST_F(Cli_Conventions_Test, Ctrl_C_While_Results_Are_Printed_Stops_With_A_Closing_Line) {
  // Enough results with long names that their lines fill a pipe many times.
  const std::string long_name(120, 'n');
  for (int i = 0; i < 3000; ++i) Write_All(disk.File(long_name + std::to_string(i) + ".dat"), "");
  Add_Disk();

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string err_file = home.path() + "/search-err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, STDERR_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(out[0]);
    close(out[1]);
    Exec({kCli, "--db", db, "search", "*.dat"}, Environment({}));
  }
  ASSERT_GT(pid, 0);
  close(out[1]);
  // Nobody reads: once the pipe is full the printing waits in the middle
  // of its results, and Ctrl+C comes then.
  int queued = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ioctl(out[0], FIONREAD, &queued) == 0 && queued < 60000 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(queued, 60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGINT);
  std::string printed;
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = Read_All(err_file);
  std::smatch m;
  // Results are printed as they are found, so the stop ends the search too:
  // the closing line says how many of those found so far came out (all of
  // them when the last write could finish as the reader took the lines).
  long count = 0, found = 0;
  if (std::regex_search(err, m, std::regex("printing stopped: ([0-9]+) of ([0-9]+) results printed"))) {
    count = std::stol(m[1]);
    found = std::stol(m[2]);
    EXPECT_LT(count, found);
  } else {
    ASSERT_TRUE(std::regex_search(err, m, std::regex("search stopped: ([0-9]+) results found so far"))) << err;
    count = found = std::stol(m[1]);
  }
  EXPECT_GT(count, 0);
  EXPECT_LT(found, 3000);
  // The results before the stop came out whole.
  const auto lines = static_cast<long>(std::count(printed.begin(), printed.end(), '\n'));
  EXPECT_GE(lines, count - 1);
  EXPECT_LE(lines, count);
}

TEST_F(Cli_Conventions_Test, A_Dumb_Terminal_Gets_No_Control_Sequences) {
  // The progress bar of a scan is drawn in place with control sequences on
  // a terminal that takes them, and left out on one that does not.
  const auto shown = On_Terminal("xterm", {"--db", db, "add", "--name", "A", disk.path()});
  EXPECT_NE(shown.find('\033'), std::string::npos) << shown;
  for (const std::string term : {"dumb", ""}) {
    const auto plain =
        On_Terminal(term, {"--db", db, "--yes", "add", "--new", "--name", "B", disk.path()});
    EXPECT_EQ(plain.find('\033'), std::string::npos) << "TERM=" << term << ": " << plain;
    EXPECT_NE(plain.find("\tB\t"), std::string::npos) << plain;
  }
}

TEST_F(Cli_Conventions_Test, Json_Numbers_Are_Numbers_Or_Null) {
  Add_Disk();
  const std::string d = "--db " + Quote(db) + " ";
  Ok(d + "--yes loan add 1 --borrower Anna --start 2000-01-01 --due 2999-01-10");
  Ok(d + "--yes loan add 1 --borrower Anna --start 2000-01-01 --due 2000-01-10");
  Ok(d + "loan return 2 --date 2000-01-05");
  const std::string loans = Ok(d + "--json loans").out;
  EXPECT_TRUE(std::regex_search(loans, std::regex("\"days_left\":[0-9]+[,}]"))) << loans;
  // A completed loan counts no days.
  EXPECT_NE(loans.find("\"days_left\":null"), std::string::npos) << loans;
  EXPECT_EQ(loans.find("\"days_left\":\""), std::string::npos) << loans;
  // The tab-separated form keeps an empty field.
  EXPECT_TRUE(std::regex_search(Ok(d + "loans").out, std::regex("\t2000-01-05 00:00:00\t\t")));
  const std::string listing = Ok(d + "--json ls 1").out;
  EXPECT_NE(listing.find("\"body\":null"), std::string::npos) << listing;
}

}  // namespace
}  // namespace tessary
