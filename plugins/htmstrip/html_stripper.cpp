// SPDX-License-Identifier: GPL-3.0-or-later
#include "html_stripper.h"

#include <algorithm>

namespace tessary::htmstrip {
namespace {

struct Entity {
  std::string_view name;
  std::string_view text;  // UTF-8
};

// Names are lower case, without the "&" and ";", and two to five characters long: Feed tries just
// these lengths after an "&", so a longer name would not be found.
constexpr Entity kEntities[] = {
    {"gt", ">"},
    {"lt", "<"},
    {"nbsp", " "},
    {"reg", "\xC2\xAE"},
    {"copy", "\xC2\xA9"},
    {"quot", "\""},
    {"amp", "&"},
    {"#8482", "\xE2\x84\xA2"},
    {"pound", "P"},
    {"yen", "Y"},
    {"#8364", "\xE2\x82\xAC"},
    {"#8220", "\""},
    {"#8221", "\""},
    {"#8212", "-"},
};

constexpr std::string_view kLineBreakTags[] = {"/p",  "br",  "/tr", "/ul", "/ol", "/h1", "/h2",
                                               "/h3", "/h4", "/h5", "dd",  "/dl", "/div"};

// Feed checks this after every byte, and one byte adds at most four ("\r\n* "), so the buffer
// stays within the kBlockSize bytes reserved for it.
constexpr std::size_t kFlushAt = 59950;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

const Entity* Find_Entity(std::string_view name) {
  std::string lower = Lower(name);
  for (const Entity& e : kEntities)
    if (e.name == lower) return &e;
  return nullptr;
}

}  // namespace

Html_Stripper::Html_Stripper(std::uint32_t limit, Writer write)
    : limit_(limit), write_(std::move(write)) {
  buffer_.reserve(kBlockSize);
}

void Html_Stripper::Append(std::string_view bytes) {
  buffer_.append(bytes);
}

void Html_Stripper::Flush() {
  std::size_t size = buffer_.size();
  // The limit is tested before the subtraction, which would otherwise wrap around. With limit 100,
  // 90 bytes written and 30 waiting, 10 go out and clear() drops the other 20.
  if (limit_ > 0) size = written_ >= limit_ ? 0 : std::min<std::uint64_t>(size, limit_ - written_);
  if (size > 0) {
    if (!write_(buffer_.data(), size)) failed_ = true;
    written_ += size;
    wrote_ = true;
  }
  buffer_.clear();
}

void Html_Stripper::End_Tag() {
  std::string tag = Lower(tag_);
  tag_.clear();
  if (tag == "head") {
    // From here Feed drops text but still collects tags, so that the closing tag can be seen.
    in_head_ = true;
  } else if (in_head_) {
    if (tag == "/head" || (tag.size() > 4 && tag.compare(0, 4, "body") == 0)) in_head_ = false;
  } else if (std::find(std::begin(kLineBreakTags), std::end(kLineBreakTags), tag) !=
             std::end(kLineBreakTags)) {
    // Two breaks in a row give one.
    std::size_t n = buffer_.size();
    if (!(n >= 3 && buffer_[n - 2] == '\r' && buffer_[n - 1] == '\n')) Append("\r\n");
  } else if (tag == "li") {
    Append("\r\n* ");
  }
}

bool Html_Stripper::Feed(std::string_view block) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up are not taken for control bytes by the c < 32 test.
    unsigned char c = static_cast<unsigned char>(block[i]);
    if (c == '<') {
      in_tag_ = true;
      tag_.clear();
    } else if (c == '>' && in_tag_) {
      in_tag_ = false;
      End_Tag();
    } else if (in_tag_) {
      // A tag text longer than any tag this pass looks at is kept short so a
      // stray "<" cannot make it grow with the whole file.
      if (tag_.size() < 64) tag_.push_back(static_cast<char>(c));
    } else if (in_head_ || c < 32) {
      // dropped
    } else if (!in_entity_) {
      if (c == '&') {
        bool known = false;
        // For "&amp;" length 2 gives "am", which is unknown, and length 3 gives "amp", which opens
        // an entity. An "&" with no match stays text.
        for (std::size_t len = 2; len <= 5 && !known; ++len) {
          if (i + 1 + len <= block.size() && Find_Entity(block.substr(i + 1, len))) known = true;
        }
        if (known) {
          in_entity_ = true;
          entity_.clear();
        } else {
          Append("&");
        }
      } else {
        buffer_.push_back(static_cast<char>(c));
      }
    } else if (c == ';') {
      // The look-ahead matched only a prefix; now the whole name up to the ";" is looked up, so
      // "gt" appends ">".
      if (const Entity* e = Find_Entity(entity_)) Append(e->text);
      entity_.clear();
      in_entity_ = false;
    } else if (entity_.size() < 64) {
      entity_.push_back(static_cast<char>(c));
    }
    if (buffer_.size() > kFlushAt) Flush();
  }
  if (failed_) return false;
  // written_ grows only in Flush, so a limit smaller than one buffer is noticed at the first
  // flush, not before.
  return !(limit_ > 0 && written_ >= limit_);
}

bool Html_Stripper::Finish() {
  // Short input never reaches kFlushAt, so this is where its text gets written.
  Flush();
  return !failed_;
}

std::string Strip_Html(std::string_view html, std::uint32_t limit, bool* wrote) {
  std::string out;
  Html_Stripper pass(limit, [&](const char* data, std::size_t size) {
    out.append(data, size);
    return true;
  });
  while (!html.empty()) {
    std::string_view block = html.substr(0, Html_Stripper::kBlockSize);
    // substr cuts the last block to what is left: 150000 bytes go in as 60000, 60000 and 30000.
    html.remove_prefix(block.size());
    if (!pass.Feed(block)) break;
  }
  pass.Finish();
  if (wrote) *wrote = pass.Wrote_Anything();
  return out;
}

}  // namespace tessary::htmstrip
