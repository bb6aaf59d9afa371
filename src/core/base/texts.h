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
};

}  // namespace tessary
