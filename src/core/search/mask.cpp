// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/search/mask.h"

#include <utf8proc.h>

#include <cstring>

#include "core/base/text.h"
#include "core/search/name_text.h"
#include "core/settings/settings.h"

namespace tessary::search {
namespace {

// The single forward scan of a wildcard mask over a name, both already in
// upper case, as sequences of comparable units (bytes for ASCII, code points
// otherwise). `name_at(j)` gives the name's unit at j.
//
// The scan has no backtracking on purpose: users' saved masks rely on exactly
// this behaviour. A star followed by a literal c moves to the first c that
// ends a run of c's; the literal itself is consumed by the next step.
template <class Unit, class Name_At>
bool Scan_Mask(std::size_t n, Name_At name_at, const Unit* mask, std::size_t m) {
  if (m == 0) return n == 0;
  std::size_t i = 0;  // mask index
  std::size_t j = 0;  // name index
  bool ok;
  do {
    const Unit c = mask[i];
    if (c == Unit('?')) {
      ++i;
      ++j;
      ok = true;
    } else if (c == Unit('*')) {
      if (i == m - 1) {
        j = n;
        ++i;
        ok = true;
      } else {
        ++i;
        const Unit next = mask[i];
        if (next == Unit('*') || next == Unit('?')) {
          ok = true;
        } else {
          ok = false;
          for (; j < n; ++j) {
            if (name_at(j) == next && (j + 1 == n || name_at(j + 1) != next)) {
              ok = true;
              break;
            }
          }
        }
      }
    } else {
      ok = j < n && name_at(j) == c;
      if (ok) {
        ++i;
        ++j;
      }
    }
  } while (ok && j < n && i < m);
  if (!ok) return false;
  // Trailing stars match nothing.
  for (; i < m; ++i) {
    if (mask[i] != Unit('*')) return false;
  }
  return j == n;
}

bool Scan_Ascii(std::string_view name, const std::string& upper_mask) {
  return Scan_Mask<char>(
      name.size(), [name](std::size_t j) { return Ascii_Upper(name[j]); }, upper_mask.data(),
      upper_mask.size());
}

bool Scan_Units(const std::u32string& name, const std::u32string& mask) {
  return Scan_Mask<char32_t>(
      name.size(), [&name](std::size_t j) { return name[j]; }, mask.data(), mask.size());
}

bool Has_Wildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Per-name scratch for names that are not pure ASCII. The core runs on one
// thread; thread_local keeps tests that use several threads honest.
struct Scratch {
  std::string upper;
  std::u32string units;
};
Scratch& Name_Scratch() {
  thread_local Scratch scratch;
  return scratch;
}

}  // namespace

std::string_view Extension_Of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot);
}

// ---- Mask_List ----

Mask_List::Token Mask_List::Make_Token(std::string_view text, bool allow_exact) {
  Token t;
  t.upper = Upper_Case(text);
  if (t.upper == "*.*") {
    t.kind = Token::Kind::Any;
  } else if (Has_Wildcard(t.upper)) {
    const std::string_view after_star = std::string_view(t.upper).substr(1);
    if (t.upper.size() > 2 && t.upper[0] == '*' && t.upper[1] == '.' && !Has_Wildcard(after_star)) {
      // "*.EXT": compare the name's extension.
      t.kind = Token::Kind::Extension;
      t.upper.erase(0, 1);
    } else {
      t.kind = Token::Kind::Wildcard;
      Decode_Units(t.upper, t.units);
    }
  } else if (allow_exact && t.upper.size() >= 2 && t.upper.front() == '"' &&
             t.upper.back() == '"') {
    t.kind = Token::Kind::Exact;
    t.upper = t.upper.substr(1, t.upper.size() - 2);
  } else {
    t.kind = Token::Kind::Fragment;
  }
  t.ascii = Is_Ascii(t.upper);
  return t;
}

Mask_List::Mask_List(std::string_view masks) : match_all_(masks.empty()) {
  std::size_t start = 0;
  while (start <= masks.size()) {
    auto end = masks.find(';', start);
    if (end == std::string_view::npos) end = masks.size();
    const auto token = masks.substr(start, end - start);
    if (!token.empty()) {
      tokens_.push_back(Make_Token(token, true));
    }
    start = end + 1;
  }
  Note_Tokens();
}

void Mask_List::Note_Tokens() {
  bytes_suffice_ = true;
  for (const Token& t : tokens_) {
    if (!t.ascii || t.kind == Token::Kind::Wildcard) bytes_suffice_ = false;
  }
}

Mask_List Mask_List::Whole_Name(std::string_view phrase) {
  Mask_List list;
  list.match_all_ = false;
  Token t = Make_Token(phrase, false);
  if (t.kind == Token::Kind::Fragment) t.kind = Token::Kind::Exact;
  list.tokens_.push_back(std::move(t));
  list.Note_Tokens();
  return list;
}

bool Mask_List::Matches(std::string_view name) const {
  if (match_all_) return true;
  if (bytes_suffice_) {
    // ASCII tokens without wildcards: a match among the name's bytes is a
    // match of its upper-cased form too. Only dotless i and long s, which
    // upper-case into ASCII, can add matches that the bytes do not show.
    if (Matches_Bytes(name)) return true;
    return Has_Upper_Special_Fast(name) && Matches_Unicode(name);
  }
  if (Classify_Name(name) == Name_Kind::Ascii) return Matches_Bytes(name);
  return Matches_Unicode(name);
}

// Hot path: the name's bytes are folded on the fly, nothing is copied. Right
// for ASCII names against any token, and for other names against ASCII
// tokens without wildcards (a name's non-ASCII bytes then match nothing).
// A token holding non-ASCII characters cannot match an ASCII name.
bool Mask_List::Matches_Bytes(std::string_view name) const {
  using Kind = Token::Kind;
  for (const Token& t : tokens_) {
    switch (t.kind) {
      case Kind::Any:
        return true;
      case Kind::Extension:
        if (t.ascii && Ascii_Equals_Ignore_Case(Extension_Of(name), t.upper)) return true;
        break;
      case Kind::Wildcard:
        if (t.ascii && Scan_Ascii(name, t.upper)) return true;
        break;
      case Kind::Exact:
        if (t.ascii && Ascii_Equals_Ignore_Case(name, t.upper)) return true;
        break;
      case Kind::Fragment:
        if (t.ascii && Ascii_Contains_Folded(name, t.upper)) return true;
        break;
    }
  }
  return false;
}

bool Mask_List::May_Match_Within(std::string_view bytes) const {
  if (match_all_ || !bytes_suffice_) return true;
  for (const Token& t : tokens_) {
    if (t.kind == Token::Kind::Any) return true;
  }
  for (const Token& t : tokens_) {
    if (Ascii_Occurs_Folded(bytes, t.upper)) return true;
  }
  return false;
}

bool Mask_List::Matches_Unicode(std::string_view name) const {
  using Kind = Token::Kind;
  Scratch& s = Name_Scratch();
  s.upper.clear();
  Append_Upper_Case(s.upper, name);
  bool units_ready = false;
  for (const Token& t : tokens_) {
    switch (t.kind) {
      case Kind::Any:
        return true;
      case Kind::Extension:
        if (Extension_Of(s.upper) == t.upper) return true;
        break;
      case Kind::Wildcard:
        if (!units_ready) {
          Decode_Units(s.upper, s.units);
          units_ready = true;
        }
        if (Scan_Units(s.units, t.units)) return true;
        break;
      case Kind::Exact:
        if (s.upper == t.upper) return true;
        break;
      case Kind::Fragment:
        if (s.upper.find(t.upper) != std::string::npos) return true;
        break;
    }
  }
  return false;
}

bool Mask_Matches(std::string_view name, std::string_view mask) {
  if (mask.empty()) return name.empty();
  // A mask without wildcards is a literal name: Whole_Name makes it an exact
  // name, which is what the scan gives for a mask of literals only.
  return Mask_List::Whole_Name(mask).Matches(name);
}

bool Mask_List_Matches(std::string_view masks, std::string_view name) {
  return Mask_List(masks).Matches(name);
}

// ---- Ext_List ----

Ext_List::Ext_List(std::string_view extensions) : match_all_(extensions.empty()) {
  std::size_t start = 0;
  while (start <= extensions.size()) {
    auto end = extensions.find(';', start);
    if (end == std::string_view::npos) end = extensions.size();
    if (end > start) upper_.push_back(Upper_Case(extensions.substr(start, end - start)));
    start = end + 1;
  }
}

bool Ext_List::Matches(std::string_view file_name) const {
  if (match_all_) return true;
  const std::string_view ext = Extension_Of(file_name);
  if (ext.empty()) return false;
  if (Ascii_Only(ext)) {
    for (const std::string& u : upper_) {
      if (Ascii_Equals_Ignore_Case(ext, u)) return true;
    }
    return false;
  }
  const std::string upper = Upper_Case(ext);
  for (const std::string& u : upper_) {
    if (upper == u) return true;
  }
  return false;
}

bool Ext_List_Matches(std::string_view extensions, std::string_view file_name) {
  return Ext_List(extensions).Matches(file_name);
}

// ---- Categories ----

int File_Category_Of(std::string_view file_name) {
  // Built once: the table is fixed.
  static const std::array<Ext_List, kFile_Category_Count> lists = [] {
    std::array<Ext_List, kFile_Category_Count> l;
    for (int i = 0; i < kFile_Category_Count; ++i) {
      l[i] = Ext_List(kFile_Categories[i].extensions);
    }
    return l;
  }();
  if (Extension_Of(file_name).empty()) return -1;
  for (int i = 0; i < kFile_Category_Count; ++i) {
    if (lists[i].Matches(file_name)) return i;
  }
  return -1;
}

static_assert(kFile_Category_Count == settings::kFile_Category_Count);

std::string Category_Extensions(const std::array<bool, kFile_Category_Count>& checked) {
  std::string out;
  for (int i = 0; i < kFile_Category_Count; ++i) {
    if (!checked[i]) continue;
    if (!out.empty()) out += ';';
    out += kFile_Categories[i].extensions;
  }
  return out;
}

}  // namespace tessary::search
