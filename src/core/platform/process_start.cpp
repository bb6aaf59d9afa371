// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/process_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tessary::platform {

bool Start_Detached(const std::string& program, const std::vector<std::string>& arguments,
                    std::string& error) {
  if (program.empty()) {
    error = "no program named";
    return false;
  }
  // Everything the children need is made before the fork: after it, the
  // child of a threaded program may only make async-signal-safe calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string folder = program.substr(0, program.rfind('/') + 1);
  if (folder.empty()) folder = ".";

  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it (close-on-exec) without a word.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, 0);
      if (null_fd != 0) ::close(null_fd);
    }
    if (::chdir(folder.c_str()) != 0) {
      // Started where we are; the folder is only a convenience.
    }
    ::execve(program.c_str(), argv.data(), environ);
    const int e = errno;
    ssize_t written = ::write(report[1], &e, sizeof e);
    (void)written;
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "could not start a process";
    return false;
  }
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    error = std::strerror(exec_error);
    return false;
  }
  return true;
}

}  // namespace tessary::platform
