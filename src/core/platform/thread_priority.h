// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The scheduling of the calling thread, for background work that must not
// slow the user's own: on Linux the nice value is a thread's own, and its
// disk requests follow it into a lower class.

namespace tessary::platform {

// Raises the calling thread's nice value to 10 (never lowers it). An
// unprivileged thread cannot take it back, so this is for threads that do
// background work only. False when the system refused.
bool Lower_Current_Thread_Priority();

}  // namespace tessary::platform
