// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// File-name masks: the wildcard comparator, mask lists, extension lists and
// the eight file-type categories.
//
// Every test is case-insensitive through the Unicode simple upper-case
// mapping. Patterns are upper-cased once when a Mask_List / Ext_List is
// built; names are tested as they stand. For a name that is pure ASCII the
// test runs on its bytes directly and allocates nothing: it is the inner loop
// of a search over millions of names.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::search {

// The extension of a file name: from its last "." to the end, dot included;
// empty when the name has no dot.
std::string_view Extension_Of(std::string_view name);

// Wildcard test of one mask against one name. "*" stands for any run of
// characters and "?" for one character, but the scan goes forward once and
// never backtracks: a star binds to the first place where the literal after it
// ends a run of equal characters. So "*ab" does not match "xabyab" and "*b"
// matches "abb" but not "abba". "*.*" matches every name; a mask "*.EXT" with
// no other wildcard compares the name's extension (so "*.tar.gz" matches
// nothing, as an extension never holds two dots).
bool Mask_Matches(std::string_view name, std::string_view mask);

// A ";"-separated mask list prepared once for many names. Tokens are not
// trimmed (a blank is part of its token) and empty tokens are skipped. A token
// with "*" or "?" is a wildcard mask; a token in double quotes is an exact
// name; any other token is a fragment the name must contain. The list matches
// when one token does; an empty list matches every name.
class Mask_List {
 public:
  Mask_List() = default;  // the empty list
  explicit Mask_List(std::string_view masks);

  bool Matches(std::string_view name) const;
  bool Matches_Everything() const { return match_all_; }
  struct Token;
  // The prepared tokens, for the name index's candidate rows.
  const std::vector<Token>& Tokens() const { return tokens_; }
  // False when no name held in `bytes` (a whole table file) can match unless
  // it holds dotless i or long s (which upper-case into ASCII): every token
  // is plain ASCII text and none occurs in the bytes.
  bool May_Match_Within(std::string_view bytes) const;

  // A single exact-name or wildcard token, never split at ";": the form a
  // quoted query phrase takes.
  static Mask_List Whole_Name(std::string_view phrase);

  struct Token {
    enum class Kind : std::uint8_t { Any, Extension, Wildcard, Exact, Fragment };
    Kind kind = Kind::Fragment;
    bool ascii = true;     // `upper` is pure ASCII
    std::string upper;     // upper-cased text (exact: without the quotes)
    std::u32string units;  // wildcard masks: the upper-cased characters
  };

 private:
  static Token Make_Token(std::string_view text, bool allow_exact);
  void Note_Tokens();
  bool Matches_Bytes(std::string_view name) const;
  bool Matches_Unicode(std::string_view name) const;

  std::vector<Token> tokens_;
  bool match_all_ = true;
  // Every token is ASCII and none has wildcards: names that are not ASCII
  // can still be tested byte by byte (see Matches_Bytes).
  bool bytes_suffice_ = false;
};

bool Mask_List_Matches(std::string_view masks, std::string_view name);

// A ";"-separated list of extensions with their dots (".mp3;.ogg"), prepared
// once. A name matches when its extension equals one of them, without regard
// to case; no wildcards. An empty list matches every name.
class Ext_List {
 public:
  Ext_List() = default;
  explicit Ext_List(std::string_view extensions);

  bool Matches(std::string_view file_name) const;
  bool Matches_Everything() const { return match_all_; }

 private:
  std::vector<std::string> upper_;
  bool match_all_ = true;
};

bool Ext_List_Matches(std::string_view extensions, std::string_view file_name);

// ---- File-type categories ----
// (settings::File_Categories() holds the same rows with their colours.)

struct File_Category {
  std::string_view name;        // English name; the language file's "CommonFile" key
  std::string_view extensions;  // ".mp3;.mp2;..."
};

inline constexpr int kFile_Category_Count = 8;

inline constexpr std::array<File_Category, kFile_Category_Count> kFile_Categories = {{
    {"Music files", ".mp3;.mp2;.mp1;.wav;.mid;.wma;.voc;.snd;.xm;.cda;.ogg"},
    {"Pictures",
     ".jpg;.jpeg;.bmp;.dib;.gif;.png;.pcx;.tif;.tiff;.ico;.wmf;.emf;.tga;.psd;.sgi;.pbm;.pgm;.ppm"},
    {"Video files", ".avi;.mov;.mpeg;.mpg;.wmv;.swf;.vob"},
    {"Archives", ".zip;.rar;.arc;.arj;.tar;.uc2;.gz;.lzh;.ace;.tgz;.cab;.7z"},
    {"Documents", ".htm;.html;.rtf;.doc;.xls;.ppt;.obd;.pdf;.hlp;.chm;.odg;.odp;.ods;.odt"},
    {"Texts", ".txt;.me;.bbs;.ion;.diz;.nfo"},
    {"Source codes", ".c;.cpp;.h;.hpp;.pas;.inc;.dfm;.dpr;.dpk;.bpg;.js;.vbs;.bas;.sql;.asm"},
    {"Executables", ".exe;.com;.bat;.cmd"},
}};

// The category of a file: the first row whose list holds its extension; -1
// when none does.
int File_Category_Of(std::string_view file_name);

// The extension list of the checked categories, joined with ";" in row order;
// empty when none is checked.
std::string Category_Extensions(const std::array<bool, kFile_Category_Count>& checked);

}  // namespace tessary::search
