// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tessary {

// Every text the user sees comes from the message catalogue by key
// ("cap_Error", "err_Cant_Write_On_Disk", "msg_..."). The core's rules take
// this interface so they can be tested without language files.
class Texts {
 public:
  virtual ~Texts() = default;
  // The current text of `key`; the built-in default when no language file
  // overrides it. Unknown keys give the key itself.
  virtual std::string Text(std::string_view key) const = 0;
  // A text that is not in the message table but in a section of its own of
  // the language file (a window's or a subsystem's texts, "[Archive]"
  // "Restore_Problems=..."): the file's value, else the built-in English
  // `english`. A backslash and an n stand for a line break (CR LF), as in
  // the table's "Err" and "Msg" texts; "%s" and "%d" are filled by
  // settings::Format_Text. Without a language file: `english`.
  virtual std::string Section_Text(std::string_view section, std::string_view key,
                                   std::string_view english) const {
    (void)section;
    (void)key;
    return With_Line_Breaks(english);
  }

  // `text` with every backslash-n pair made CR LF.
  static std::string With_Line_Breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
        out += "\r\n";
        ++i;
      } else {
        out += text[i];
      }
    }
    return out;
  }
};

}  // namespace tessary
