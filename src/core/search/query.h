// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file-name query language: "+word" (all of these), "word" (one of
// these), "-word" (none of these) and a quoted phrase (the whole name).
// Every word is itself a mask list, so a word may hold wildcards or ";".

#include <string>
#include <string_view>
#include <vector>

#include "core/search/mask.h"

namespace tessary::search {

// The four texts of a query, each trimmed; words are separated by blanks.
struct Query_Parts {
  std::string all_words;
  std::string one_word;
  std::string exact_phrase;
  std::string exclude_words;

  bool operator==(const Query_Parts&) const = default;
};

// Splits a query into its four texts. A text of more than two characters in
// double quotes is all phrase. Otherwise "+", "-" and the double quote switch
// to the all-words, exclude and phrase states wherever they occur (also inside
// a word: "my-file" gives the one word "my" and the exclude word "file") and a
// blank switches back to the one-word state.
Query_Parts Parse_File_Name_Query(std::string_view text);

// The query text the builder composes from its four boxes, in the order all
// words, one word, phrase, exclude words, each non-empty part separated from
// the previous one by a blank: "a b" in the all-words box gives "+a +b", the
// phrase is put in double quotes, "x y" in the exclude box gives "-x -y".
std::string Compose_File_Name_Query(const Query_Parts& parts);

// A query prepared once per search run (upper-cased, words compiled).
class T_Parsed_FileName_Query {
 public:
  T_Parsed_FileName_Query() = default;  // the empty query: matches every name
  explicit T_Parsed_FileName_Query(std::string_view text);

  // A non-empty phrase decides alone: the whole name must equal it (or match
  // it as a mask when it holds wildcards). Otherwise every all-word must
  // match, at least one one-word must match, and no exclude word may match;
  // a list without words is no condition.
  bool Matches(std::string_view name) const;
  // See Mask_List::May_Match_Within.
  bool May_Match_Within(std::string_view bytes) const;

  const Query_Parts& Parts() const { return parts_; }
  // The compiled parts, for the name index's candidate rows.
  bool Has_Phrase() const { return has_phrase_; }
  const Mask_List& Phrase() const { return phrase_; }
  const std::vector<Mask_List>& All_Words() const { return all_words_; }
  const std::vector<Mask_List>& One_Word() const { return one_word_; }

 private:
  Query_Parts parts_;
  bool has_phrase_ = false;
  Mask_List phrase_;
  std::vector<Mask_List> all_words_;
  std::vector<Mask_List> one_word_;
  std::vector<Mask_List> exclude_words_;
};

T_Parsed_FileName_Query Prepare_Query(std::string_view text);
bool Query_Matches(const T_Parsed_FileName_Query& query, std::string_view name);
void Release_Query(T_Parsed_FileName_Query& query);

// The name condition of a search: the query when the name text is in the
// query language, else the mask list. An empty text matches every name.
class Name_Condition {
 public:
  Name_Condition() = default;
  Name_Condition(std::string_view text, bool is_query);

  bool Matches(std::string_view name) const {
    if (match_all_) return true;
    return is_query_ ? query_.Matches(name) : masks_.Matches(name);
  }
  bool Matches_Everything() const { return match_all_; }
  bool Is_Query() const { return is_query_; }
  const Mask_List& Masks() const { return masks_; }
  const T_Parsed_FileName_Query& Query() const { return query_; }
  // False when no name held in `bytes` (a whole table file) can match,
  // except names holding dotless i or long s; lets a search test only those
  // names of a files table.
  bool May_Match_Within(std::string_view bytes) const {
    if (match_all_) return true;
    return is_query_ ? query_.May_Match_Within(bytes) : masks_.May_Match_Within(bytes);
  }

 private:
  bool match_all_ = true;
  bool is_query_ = false;
  Mask_List masks_;
  T_Parsed_FileName_Query query_;
};

}  // namespace tessary::search
