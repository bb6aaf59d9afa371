// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Texts of the search windows that are not component captions (list items,
// notes next to controls, menu entries): looked up in the window's section
// of the language file by a key of their own, with the built-in English text
// when the file has none.

#include <QString>

#include "core/settings/messages.h"

namespace tessary::gui {

QString Search_Text(const settings::Message_Catalogue& messages, const char* section,
                    const char* key, const char* english);

}  // namespace tessary::gui
