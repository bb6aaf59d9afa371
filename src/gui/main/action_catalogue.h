// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window's catalogue of user commands: every action with its
// object name (which language files and macro scripts address), caption,
// shortcut and icon. Actions whose work belongs to a window not built yet
// are created all the same, shown and disabled.

#include <QString>
#include <span>

namespace tessary::gui {

struct Action_Def {
  const char* name;      // object name
  const char* caption;   // built-in English caption
  const char* shortcut;  // QKeySequence text; "" for none
  const char* theme_icon;
  const char* fallback_icon;  // "Ico/<name>.svg"
  bool checkable;
  // The work is not in this program yet: the action stays disabled.
  bool pending;
};

std::span<const Action_Def> Action_Catalogue();

}  // namespace tessary::gui
