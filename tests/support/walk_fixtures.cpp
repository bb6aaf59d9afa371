// SPDX-License-Identifier: GPL-3.0-or-later
#include "walk_fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace tessary::testing {

// Builds and removes a chain of nested folders through directory descriptors, and runs a check in
// a child process under a time limit. Working relative to the parent's descriptor keeps each
// call's path to one short name, so the chain can go deeper than a full path could reach. The
// destructor finds the chain again by the same level numbers the constructor used.
std::string Deep_Tree::Name(int level) {
  char name[16];
  std::snprintf(name, sizeof name, "d%04d", level);
  return name;
}

std::string Deep_Tree::Path(int level) const {
  std::string path = root_;
  // Each level below 10000 adds six characters, so 1000 levels add 6000, more than Linux accepts
  // in one path.
  for (int i = 1; i <= level; ++i) path += "/" + Name(i);
  return path;
}

Deep_Tree::Deep_Tree(std::string root, int depth, const std::string& leaf_name,
                     const std::string& leaf_content)
    : root_(std::move(root)), depth_(depth) {
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + root_);
  for (int level = 1; level <= depth; ++level) {
    const std::string name = Name(level);
    if (::mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat " + name);
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (child < 0) throw std::runtime_error("openat " + name);
    fd = child;
  }
  const int file = ::openat(fd, leaf_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || ::write(file, leaf_content.data(), leaf_content.size()) !=
                      static_cast<ssize_t>(leaf_content.size())) {
    throw std::runtime_error("cannot write " + leaf_name);
  }
  ::close(file);
  ::close(fd);
}

Deep_Tree::~Deep_Tree() {
  // Down the chain keeping every descriptor, then empty and remove each
  // folder from the deepest up.
  std::vector<int> fds;
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; fd >= 0 && level <= depth_; ++level) {
    fds.push_back(fd);
    fd = ::openat(fd, Name(level).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd >= 0) fds.push_back(fd);
  for (std::size_t i = fds.size(); i-- > 0;) {
    // Whatever a test left in the folder (one level of plain entries).
    if (int copy = ::dup(fds[i]); copy >= 0) {
      if (DIR* dir = ::fdopendir(copy)) {
        // Names are gathered first, so that nothing is deleted while readdir is still going
        // through the folder.
        std::vector<std::string> names;
        while (const dirent* d = ::readdir(dir)) {
          const std::string n = d->d_name;
          if (n != "." && n != ".." &&
              (i + 1 >= fds.size() || n != Name(static_cast<int>(i) + 1))) {
            names.push_back(n);
          }
        }
        ::closedir(dir);
        for (const auto& n : names) {
          // Plain unlinkat refuses a folder, so the second try removes it as an empty one.
          if (::unlinkat(fds[i], n.c_str(), 0) != 0) ::unlinkat(fds[i], n.c_str(), AT_REMOVEDIR);
        }
      } else {
        ::close(copy);
      }
    }
    // fds[i] is the folder at level i and its name lives in fds[i - 1]; the root, at 0, is emptied
    // but kept.
    if (i > 0) ::unlinkat(fds[i - 1], Name(static_cast<int>(i)).c_str(), AT_REMOVEDIR);
    ::close(fds[i]);
  }
}

::testing::AssertionResult Finishes_Within(int seconds, const std::function<bool()>& body) {
  // Otherwise the child would inherit buffered output and could print it a second time.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ::testing::AssertionFailure() << "cannot fork";
  // The alarm's default action ends even a blocked child. What the body changes in memory stays in
  // the child; only its result comes back, as the exit code.
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(seconds));
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGALRM) {
      return ::testing::AssertionFailure() << "did not finish within " << seconds << " s (blocked)";
    }
    return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(status);
  }
  if (WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "the checks in it failed";
  return ::testing::AssertionSuccess();
}

}  // namespace tessary::testing
