// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a name condition can match, worked out from what its literal texts
// can match: a text of three bytes or more gives a sorted list of numbers
// (rows of a disk's tables, or disks of the catalogue) that holds every one
// that may match it; the condition's masks and words combine these lists by
// intersection and union only. Since nothing is ever taken away from a
// list, a list that holds too much for each text gives one that holds too
// much, never too little, for the condition.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/search/mask.h"
#include "core/search/query.h"

namespace tessary::search {

using Number_List = std::vector<std::uint32_t>;

inline Number_List Intersect_Lists(const Number_List& a, const Number_List& b) {
  Number_List out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

inline Number_List Unite_Lists(const Number_List& a, const Number_List& b) {
  Number_List out;
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// `text_list(upper)`: the list for an upper-cased text without wildcards,
// or nothing when the text is too short to look for. Nothing from here:
// the masks match something the lists cannot narrow.
template <class Text_List>
std::optional<Number_List> Mask_List_Numbers(const Mask_List& list, Text_List& text_list) {
  using Kind = Mask_List::Token::Kind;
  if (list.Matches_Everything()) return std::nullopt;
  Number_List all;
  for (const Mask_List::Token& t : list.Tokens()) {
    std::optional<Number_List> found;
    switch (t.kind) {
      case Kind::Any:
        return std::nullopt;
      case Kind::Extension:  // ".EXT"
      case Kind::Exact:
      case Kind::Fragment:
        found = text_list(std::string_view(t.upper));
        break;
      case Kind::Wildcard: {
        // Every run of literals between wildcards stands in the upper-cased
        // name as it is: the mask's scan compares them one after another.
        const std::string_view mask = t.upper;
        std::size_t start = 0;
        while (start <= mask.size()) {
          std::size_t end = mask.find_first_of("*?", start);
          if (end == std::string_view::npos) end = mask.size();
          if (auto run = text_list(mask.substr(start, end - start))) {
            found = found ? Intersect_Lists(*found, *run) : std::move(*run);
          }
          start = end + 1;
        }
        break;
      }
    }
    if (!found) return std::nullopt;
    all = Unite_Lists(all, *found);
  }
  return all;
}

// The list for the whole condition; nothing when it cannot be narrowed.
template <class Text_List>
std::optional<Number_List> Name_Condition_Numbers(const Name_Condition& name,
                                                  Text_List& text_list) {
  if (name.Matches_Everything()) return std::nullopt;
  std::optional<Number_List> found;
  if (!name.Is_Query()) {
    found = Mask_List_Numbers(name.Masks(), text_list);
  } else {
    const T_Parsed_FileName_Query& q = name.Query();
    if (q.Has_Phrase()) {
      found = Mask_List_Numbers(q.Phrase(), text_list);
    } else {
      // Every all-word must match: each one that gives a list narrows it.
      for (const Mask_List& w : q.All_Words()) {
        if (auto r = Mask_List_Numbers(w, text_list))
          found = found ? Intersect_Lists(*found, *r) : std::move(*r);
      }
      // One of the one-words must match: their lists together, when every
      // one of them gives a list.
      if (!q.One_Word().empty()) {
        std::optional<Number_List> any = Number_List{};
        for (const Mask_List& w : q.One_Word()) {
          auto r = Mask_List_Numbers(w, text_list);
          if (!r) {
            any.reset();
            break;
          }
          *any = Unite_Lists(*any, *r);
        }
        if (any) found = found ? Intersect_Lists(*found, *any) : std::move(*any);
      }
    }
  }
  return found;
}

}  // namespace tessary::search
