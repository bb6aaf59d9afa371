// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of the web view, by key, in each language the program has a
// language file for: section "Web_Server" of the language files holds them,
// the built-in English texts stand in for a key a file leaves out. Read once
// at start-up into plain tables, so the request threads share nothing that
// changes.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings/messages.h"

namespace tessary::serve {

// The section of the language files.
inline constexpr char kWeb_Section[] = "Web_Server";

// One key and its built-in English text.
struct Web_Text_Row {
  std::string_view key;
  std::string_view english;
};
// Every key the web view looks up, in the order English.lng lists them.
const std::vector<Web_Text_Row>& Web_Text_Rows();

// The texts of one language.
class Web_Texts {
 public:
  // From the language file open in `messages` (the built-in texts when none
  // is open); `code` is the language's code as browsers send it ("de").
  Web_Texts(const settings::Message_Catalogue& messages, std::string code, std::string name);

  // The text of a key; an unknown key gives itself.
  const std::string& Text(std::string_view key) const;
  // The text with "%1", "%2", ... replaced by the arguments, as they are.
  std::string Format(std::string_view key, std::initializer_list<std::string_view> args) const;

  const std::string& Code() const { return code_; }
  const std::string& Name() const { return name_; }  // as the language file names itself
  // "1.50 MB", with the units of the language.
  std::string Size(std::int64_t bytes) const;

 private:
  std::map<std::string, std::string, std::less<>> texts_;
  std::string code_, name_;
  settings::Size_Units units_;
};

// Fills "%1", "%2", ... of a pattern; a placeholder without an argument is
// left out, "%%" gives "%". The pattern is never used as a printf format.
std::string Fill_Placeholders(std::string_view pattern,
                              std::initializer_list<std::string_view> args);

// The languages of the "Lng" folder: one Web_Texts per language file, the
// program's current language first (the one a browser that asks for none
// gets).
class Web_Languages {
 public:
  // `current` is the program's message catalogue as the settings opened it.
  explicit Web_Languages(const settings::Message_Catalogue& current);

  const Web_Texts& Default() const { return *languages_.front(); }
  const std::vector<std::unique_ptr<Web_Texts>>& All() const { return languages_; }
  // The language of a code ("de"), or nothing.
  const Web_Texts* By_Code(std::string_view code) const;
  // The best match for an Accept-Language header ("de-DE,de;q=0.9,en;q=0.8"),
  // else the default.
  const Web_Texts& For_Accept_Language(std::string_view header) const;

 private:
  std::vector<std::unique_ptr<Web_Texts>> languages_;
};

}  // namespace tessary::serve
