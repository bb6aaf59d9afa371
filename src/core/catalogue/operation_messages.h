#pragma once

// Building the texts of the questions and warnings the catalogue operations
// put to the user.

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/prompter.h"
#include "core/catalogue/dm.h"

namespace tessary::catalogue {

// Replaces each "%s" or "%d" of `text`, in order, with the next argument;
// placeholders beyond the arguments are left as they are, "%%" gives "%".
std::string Fill_Message(std::string_view text, std::initializer_list<std::string_view> args);

// A prompt whose text is the message `key` and whose caption is the text of
// `caption_key`.
Prompt Message_Prompt(const TDM& dm, std::string_view key, std::string_view caption_key,
                      bool default_yes, std::initializer_list<std::string_view> args = {});

}  // namespace tessary::catalogue
