// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fixtures for the honest-scan tests: folder chains nested deeper than a
// path can be long, and a watchdog for code that must never block.

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tessary::testing {

// A chain of `depth` nested folders under `root` ("d0001/d0002/..."), each
// made relative to its parent's descriptor, so the chain may nest deeper
// than PATH_MAX allows a path to be. The deepest folder holds `leaf_name`
// with `leaf_content`. Removed again, from the bottom up, when destroyed.
class Deep_Tree {
 public:
  Deep_Tree(std::string root, int depth, const std::string& leaf_name,
            const std::string& leaf_content);
  ~Deep_Tree();
  Deep_Tree(const Deep_Tree&) = delete;
  Deep_Tree& operator=(const Deep_Tree&) = delete;

  // The name of the folder at `level` (1 = just under the root).
  static std::string Name(int level);
  // The full path of the folder at `level` (may exceed PATH_MAX).
  std::string Path(int level) const;

 private:
  std::string root_;
  int depth_;
};

// Runs `body` in a child process and fails when it does not end within
// `seconds`: a test of code that must never block fails instead of hanging
// the run. The body's false result fails too.
::testing::AssertionResult Finishes_Within(int seconds, const std::function<bool()>& body);

}  // namespace tessary::testing
