// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Conversions between the core's UTF-8 byte strings and Qt's strings. Bytes
// that are not valid UTF-8 (old catalogues, legacy tags) are shown decoded as
// Windows-1252, never dropped.

#include <QString>
#include <string>
#include <string_view>

namespace tessary::gui {

QString To_Q(std::string_view text);
std::string From_Q(const QString& text);

}  // namespace tessary::gui
