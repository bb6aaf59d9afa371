// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Texts of a window that are not component captions (a message, a column
// title, a page's heading): looked up in the window's section of the
// language file by a key of their own, with the built-in English text when
// the file has none. Every area of the desktop program uses it.

#include <QString>

#include "core/settings/messages.h"

namespace tessary::gui {

QString Form_Text(const settings::Message_Catalogue& messages, const char* section, const char* key,
                  const char* english);

}  // namespace tessary::gui
