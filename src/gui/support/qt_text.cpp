// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/support/qt_text.h"

#include "core/base/code_page.h"
#include "core/base/text.h"

namespace tessary::gui {

// Converts text between the core's bytes and Qt. Bytes that are not UTF-8 go through the Western
// code page first, so From_Q returns them as UTF-8, not as the original bytes.
QString To_Q(std::string_view text) {
  if (Is_Ascii(text) || Is_Valid_Utf8(text)) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  const std::string utf8 = Decode_Code_Page(text, kCode_Page_Western);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string From_Q(const QString& text) { return text.toStdString(); }

}  // namespace tessary::gui
