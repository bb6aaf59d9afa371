// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frame every page of the web view shares: the document head (our own
// style sheet and script, nothing inline: the Content-Security-Policy
// forbids inline script and style), the bar with the search box, the links
// to browse and to switch language, the logout button, and the page's own
// content. Every text that goes in is escaped here or by the caller (Html).

#include <string>
#include <string_view>

#include "cli/serve/web_texts.h"

namespace tessary::serve {

struct Page_Frame {
  const Web_Texts* texts = nullptr;
  const Web_Languages* languages = nullptr;
  bool logout = false;      // a password is in use and this browser has a session
  std::string here;         // the page's own path and query, for the language links
  std::string search_text;  // what the search box shows
  bool search_box = true;   // the bar's search box (the search page has its own)
};

// A whole page: `title` is plain text (escaped here), `content` is HTML.
std::string Html_Page(const Page_Frame& frame, std::string_view title, std::string_view content);

// A page that says one thing (an error, a note).
std::string Message_Page(const Page_Frame& frame, std::string_view title, std::string_view message);

// The link to switch to a language and come back to `here`.
std::string Language_Link(std::string_view code, std::string_view here);

// Whether `target` is a path of this site to send a browser back to: it
// starts with one "/" (not "//" or "/\", which browsers take for another
// host) and holds no control character.
bool Local_Target(std::string_view target);

}  // namespace tessary::serve
