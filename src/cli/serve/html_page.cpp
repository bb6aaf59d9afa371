// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/html_page.h"

#include "cli/serve/web_escape.h"

namespace tessary::serve {

// Builds the HTML frame around a page's content, and the links that switch the language and lead
// back. Html_Page appends the document in order to one string, escaping the title and the frame's
// texts as it goes, while the content goes in as it is. Message_Page makes a small content and
// hands it to Html_Page. Each language link comes from Language_Link, which asks Local_Target
// whether the current path may serve as the way back.
bool Local_Target(std::string_view target) {
  if (target.empty() || target[0] != '/') return false;
  if (target.size() > 1 && (target[1] == '/' || target[1] == '\\')) return false;
  for (const char c : target) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\') return false;
  }
  // Exactly 2048 bytes still pass; with 2049, Language_Link goes back to "/" instead.
  return target.size() <= 2048;
}

// `here` is encoded because an "&" in its own query would otherwise end the back parameter early.
std::string Language_Link(std::string_view code, std::string_view here) {
  return "/language?set=" + Url_Encode(code) +
         "&back=" + Url_Encode(Local_Target(here) ? here : "/");
}

// frame.texts is read without a check and must be set; frame.languages may be null, which leaves
// out the language links.
std::string Html_Page(const Page_Frame& frame, std::string_view title, std::string_view content) {
  const Web_Texts& t = *frame.texts;
  std::string out;
  out.reserve(content.size() + 2048);
  out += "<!DOCTYPE html>\n<html lang=\"";
  Append_Html(out, t.Code());
  out +=
      "\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"referrer\" content=\"same-origin\">\n<title>";
  Append_Html(out, title);
  out += " \xE2\x80\x93 ";
  Append_Html(out, t.Text("Title"));
  out +=
      "</title>\n<link rel=\"stylesheet\" href=\"/static/tessary.css\">\n"
      "<script src=\"/static/tessary.js\" defer></script>\n</head>\n<body>\n"
      "<header class=\"bar\">\n<nav>\n<a class=\"home\" href=\"/\">";
  Append_Html(out, t.Text("Title"));
  out += "</a>\n<a href=\"/groups\">";
  Append_Html(out, t.Text("Nav_Groups"));
  out += "</a>\n</nav>\n";
  if (frame.search_box) {
    out +=
        "<form class=\"quick-search\" action=\"/search\" method=\"get\" role=\"search\">\n"
        "<input type=\"search\" name=\"q\" aria-label=\"";
    Append_Html(out, t.Text("Search_Label"));
    out += "\" value=\"";
    Append_Html(out, frame.search_text);
    out += "\">\n<button type=\"submit\">";
    Append_Html(out, t.Text("Nav_Search"));
    out += "</button>\n</form>\n";
  }
  out += "<div class=\"tools\">\n";
  if (frame.languages && frame.languages->All().size() > 1) {
    out += "<span class=\"languages\" aria-label=\"";
    Append_Html(out, t.Text("Nav_Language"));
    out += "\">";
    for (const auto& l : frame.languages->All()) {
      if (l->Code() == t.Code()) {
        out += "<strong lang=\"";
        Append_Html(out, l->Code());
        out += "\">";
        Append_Html(out, l->Name());
        out += "</strong> ";
      } else {
        out += "<a lang=\"";
        Append_Html(out, l->Code());
        out += "\" href=\"";
        // Escaped as HTML on top of the URL encoding, because the link itself holds a bare "&"
        // before back.
        Append_Html(out, Language_Link(l->Code(), frame.here));
        out += "\">";
        Append_Html(out, l->Name());
        out += "</a> ";
      }
    }
    out += "</span>\n";
  }
  if (frame.logout) {
    out += "<form class=\"logout\" action=\"/logout\" method=\"post\"><button type=\"submit\">";
    Append_Html(out, t.Text("Nav_Log_Out"));
    out += "</button></form>\n";
  }
  out += "</div>\n</header>\n<main>\n";
  out += content;
  out += "</main>\n</body>\n</html>\n";
  return out;
}

std::string Message_Page(const Page_Frame& frame, std::string_view title,
                         std::string_view message) {
  std::string content =
      "<h1>" + Html(title) + "</h1>\n<p class=\"message\">" + Html(message) + "</p>\n";
  // The title goes on in its plain form: Html_Page escapes it itself, and passing the escaped one
  // would show "&amp;" to the reader.
  return Html_Page(frame, title, content);
}

}  // namespace tessary::serve
