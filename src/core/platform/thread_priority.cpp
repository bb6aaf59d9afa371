// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace tessary::platform {

namespace {

constexpr int kBackground_Nice = 10;

}  // namespace

bool Lower_Current_Thread_Priority() {
  // With PRIO_PROCESS and a thread id, Linux changes that thread alone. Nice
  // 10 rather than the idle class: a job of the user's may wait for this
  // thread, and an idle-class thread on a busy machine hardly runs at all
  // (nor can it leave that class without privilege).
  const pid_t thread = gettid();
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (errno != 0) return false;
  if (now >= kBackground_Nice) return true;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kBackground_Nice) == 0;
}

}  // namespace tessary::platform
