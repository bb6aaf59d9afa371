// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Building the questions and warnings the catalogue operations put to the user.

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/settings/messages.h"

namespace tessary::catalogue {

// The line break inside message texts, as the message catalogue writes it.
inline constexpr std::string_view kMessage_Line_Break = "\r\n";

// A prompt whose text is the message `key` with its placeholders filled and
// whose caption is the text of `caption_key`.
inline Prompt Message_Prompt(const TDM& dm, std::string_view key, std::string_view caption_key,
                             bool default_yes, std::initializer_list<std::string_view> args = {}) {
  return Prompt{std::string(key), dm.texts().Text(caption_key),
                settings::Format_Text(dm.texts().Text(key), args), default_yes};
}

}  // namespace tessary::catalogue
