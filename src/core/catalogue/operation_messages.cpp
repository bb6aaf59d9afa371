/*
 * Fills the placeholders of a message text: each %s or %d takes the next argument in order, and %%
 * becomes one percent sign. The prompt builder looks up its text by key and passes it through this
 * step, while the caption goes in unfilled.
 */
#include "core/catalogue/operation_messages.h"

namespace tessary::catalogue {

std::string Fill_Message(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char c = text[i + 1];
      if (c == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // Once the arguments run out, a marker stays in the text as written: "%d of %d" with the
      // single argument "3" gives "3 of %d".
      if ((c == 's' || c == 'd') && next != args.end()) {
        out.append(*next++);
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

Prompt Message_Prompt(const TDM& dm, std::string_view key, std::string_view caption_key,
                      bool default_yes, std::initializer_list<std::string_view> args) {
  return Prompt{std::string(key), dm.texts().Text(caption_key), Fill_Message(dm.texts().Text(key), args),
                default_yes};
}

}  // namespace tessary::catalogue
