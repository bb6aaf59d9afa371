// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/query.h"

#include "core/base/text.h"

namespace tessary::search {
namespace {

std::vector<Mask_List> Compile_Words(std::string_view words) {
  std::vector<Mask_List> out;
  std::size_t start = 0;
  while (start < words.size()) {
    auto end = words.find(' ', start);
    if (end == std::string_view::npos) end = words.size();
    // Runs of blanks give empty pieces, which are skipped, so no empty mask list enters the
    // result.
    if (end > start) out.emplace_back(words.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// "a b" -> "<mark>a <mark>b": the mark in front and after every blank.
std::string Mark_Words(std::string_view text, char mark) {
  std::string out(1, mark);
  for (char c : text) {
    out += c;
    if (c == ' ') out += mark;
  }
  return out;
}

}  // namespace

Query_Parts Parse_File_Name_Query(std::string_view text) {
  Query_Parts p;
  // A text of just two quotes is too short for a phrase; it goes through the loop below and leaves
  // all four texts empty.
  if (text.size() > 2 && text.front() == '"' && text.back() == '"') {
    p.exact_phrase = std::string(text.substr(1, text.size() - 2));
    return p;
  }
  // `current` is the text that takes the next ordinary character; the marks and the blank only
  // move it.
  std::string* current = &p.one_word;
  for (char c : text) {
    switch (c) {
      case '+':
        // The blank added at each switch keeps words apart when a text is entered again: "+a +b"
        // builds " a b" in all_words, trimmed to "a b" at the end.
        current = &p.all_words;
        *current += ' ';
        break;
      case '"':
        current = &p.exact_phrase;
        *current += ' ';
        break;
      case '-':
        current = &p.exclude_words;
        *current += ' ';
        break;
      case ' ':
        current = &p.one_word;
        *current += ' ';
        break;
      default:
        *current += c;
    }
  }
  // Trimming removes the blanks the switches added, so a text that got no word is really empty,
  // which the later empty() tests rely on.
  for (std::string* s : {&p.all_words, &p.one_word, &p.exact_phrase, &p.exclude_words}) {
    *s = std::string(Trim(*s));
  }
  return p;
}

std::string Compose_File_Name_Query(const Query_Parts& parts) {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += ' ';
    out += part;
  };
  // Mark_Words gives a lone mark for an empty text, so empty parts must be kept from it.
  if (!parts.all_words.empty()) add(Mark_Words(parts.all_words, '+'));
  add(parts.one_word);
  if (!parts.exact_phrase.empty()) add('"' + parts.exact_phrase + '"');
  if (!parts.exclude_words.empty()) add(Mark_Words(parts.exclude_words, '-'));
  return out;
}

T_Parsed_FileName_Query::T_Parsed_FileName_Query(std::string_view text)
    : parts_(Parse_File_Name_Query(text)) {
  // A phrase decides alone, so the word lists stay uncompiled; parts_ still holds all four texts.
  if (!parts_.exact_phrase.empty()) {
    has_phrase_ = true;
    phrase_ = Mask_List::Whole_Name(parts_.exact_phrase);
    return;
  }
  all_words_ = Compile_Words(parts_.all_words);
  one_word_ = Compile_Words(parts_.one_word);
  exclude_words_ = Compile_Words(parts_.exclude_words);
}

bool T_Parsed_FileName_Query::Matches(std::string_view name) const {
  if (has_phrase_) return phrase_.Matches(name);
  for (const Mask_List& w : all_words_) {
    if (!w.Matches(name)) return false;
  }
  // An empty one-word list sets no condition; without this test a query of only "+" or "-" words
  // would match nothing.
  if (!one_word_.empty()) {
    bool any = false;
    for (const Mask_List& w : one_word_) {
      if (w.Matches(name)) {
        any = true;
        break;
      }
    }
    if (!any) return false;
  }
  for (const Mask_List& w : exclude_words_) {
    if (w.Matches(name)) return false;
  }
  return true;
}

// True only means "perhaps": two all-words may be found in different names of `bytes`. The exclude
// words are left out on purpose, because an excluded word somewhere in the bytes says nothing
// about the other names there, and a false answer would lose matches.
bool T_Parsed_FileName_Query::May_Match_Within(std::string_view bytes) const {
  if (has_phrase_) return phrase_.May_Match_Within(bytes);
  for (const Mask_List& w : all_words_) {
    if (!w.May_Match_Within(bytes)) return false;
  }
  if (!one_word_.empty()) {
    for (const Mask_List& w : one_word_) {
      if (w.May_Match_Within(bytes)) return true;
    }
    return false;
  }
  return true;
}

T_Parsed_FileName_Query Prepare_Query(std::string_view text) {
  return T_Parsed_FileName_Query(text);
}

bool Query_Matches(const T_Parsed_FileName_Query& query, std::string_view name) {
  return query.Matches(name);
}

void Release_Query(T_Parsed_FileName_Query& query) {
  // Frees the compiled lists by assigning the empty query; from then on the object matches every
  // name.
  query = T_Parsed_FileName_Query();
}

// Only one of query_ and masks_ is compiled, the one is_query_ selects; the other stays in its
// default state. An empty text compiles neither.
Name_Condition::Name_Condition(std::string_view text, bool is_query)
    : match_all_(text.empty()), is_query_(is_query) {
  if (match_all_) return;
  if (is_query_) {
    query_ = T_Parsed_FileName_Query(text);
  } else {
    masks_ = Mask_List(text);
  }
}

}  // namespace tessary::search
