// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/form_text.h"

#include "gui/support/qt_text.h"

namespace tessary::gui {

// An empty lookup result counts as no text, so the caller gets `english`, read as UTF-8, instead.
QString Form_Text(const settings::Message_Catalogue& messages, const char* section, const char* key,
                  const char* english) {
  const std::string text = messages.Language_Text(section, key);
  return text.empty() ? QString::fromUtf8(english) : To_Q(text);
}

}  // namespace tessary::gui
