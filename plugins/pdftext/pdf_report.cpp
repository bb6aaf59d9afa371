// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_report.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <ctime>
#include <memory>

#include "property_text.h"

namespace tessary::pdftext {
namespace {

using plugin::Append_Property;

// The bytes are copied by range because Poppler's byte_array is a vector with no closing zero.
std::string Utf8(const poppler::ustring& text) {
  poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

// Page text as lines ended by CR LF; page breaks and other control
// characters become line ends or blanks, so the stored text is plain.
void Append_Page_Text(const std::string& text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Read as unsigned, so the bytes of a multi-byte UTF-8 character (0x80 and up) fail the
    // control test below and pass through whole.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\f') {
      out += "\r\n";
    } else if (c == '\r') {
      // Skips the LF of a CR LF pair, so the pair gives one line end: "a\r\nb\fc" becomes three
      // lines, a, b and c.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c < 0x20 || c == 0x7F) {
      out.push_back(' ');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  // Closes an unfinished last line, so the next page appended to the same string starts on a line
  // of its own.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
}

}  // namespace

bool Pdf_Report(const std::string& path, std::size_t text_limit, std::string& out) {
  // Poppler reports the faults of damaged files on standard error.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return false;
  Append_Property(out, "Title", Utf8(doc->get_title()));
  Append_Property(out, "Author", Utf8(doc->get_author()));
  Append_Property(out, "Subject", Utf8(doc->get_subject()));
  Append_Property(out, "Keywords", Utf8(doc->get_keywords()));
  Append_Property(out, "Creator", Utf8(doc->get_creator()));
  Append_Property(out, "Producer", Utf8(doc->get_producer()));
  const time_t created = doc->get_creation_date_t();
  // A time of zero or below writes no "Created" line; others are written in UTC.
  if (created > 0) {
    std::tm tm{};
    char text[32];
    if (gmtime_r(&created, &tm) != nullptr && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) > 0)
      Append_Property(out, "Created", text);
  }
  const int pages = doc->pages();
  Append_Property(out, "Pages", std::to_string(pages));
  // Leaves before the empty line and the page loop, so a locked document gives property lines
  // only.
  if (doc->is_locked()) {
    Append_Property(out, "Encrypted", "yes");
    return true;
  }
  out += "\r\n";
  std::string text;
  // The limit is tested between pages, so the last page read may overshoot it; the cut after the
  // loop trims that.
  for (int i = 0; i < pages && out.size() + text.size() < text_limit; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    Append_Page_Text(Utf8(page->text()), text);
  }
  out += text;
  if (out.size() > text_limit) out.resize(plugin::Utf8_Cut(out, text_limit));
  return true;
}

}  // namespace tessary::pdftext
