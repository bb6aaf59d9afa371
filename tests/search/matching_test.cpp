// SPDX-License-Identifier: GPL-3.0-or-later
// Name matching: masks, mask lists, extension lists, categories and the query
// language, as tables of cases.

#include <gtest/gtest.h>

#include <random>

#include "core/base/text.h"
#include "core/search/mask.h"
#include "core/search/name_text.h"
#include "core/search/query.h"
#include "core/settings/settings.h"

namespace tessary::search {
namespace {

struct Mask_Case {
  const char* name;
  const char* mask;
  bool expected;
};

TEST(Mask_Matches, Table) {
  const Mask_Case cases[] = {
      // "*.*" and "*" match everything.
      {"noext", "*.*", true},
      {"", "*.*", true},
      {"anything at all", "*", true},
      {"", "*", true},
      // The extension shortcut.
      {"A.TXT", "*.txt", true},
      {"a.txt.bak", "*.txt", false},
      {"a.tar.gz", "*.gz", true},
      {"a.tar.gz", "*.tar.gz", false},
      {"tar.gz", "*.tar.gz", false},
      {"song.Mp3", "*.MP3", true},
      // "*." has no extension part: the scan looks for a dot.
      {"readme", "*.", false},
      {"readme.", "*.", true},
      // With a wildcard after the dot the scan runs.
      {"a.b", "*.?", true},
      {"a.bc", "*.?", false},
      // Plain wildcards.
      {"a", "a*", true},
      {"abc", "a*", true},
      {"bac", "a*", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"ab", "**", true},
      {"abc", "ABC", true},
      {"abcd", "abc", false},
      {"", "a", false},
      {"", "", true},
      {"x", "", false},
      // No backtracking: a star binds to the last of the first run of its
      // literal.
      {"abb", "*b", true},
      {"abba", "*b", false},
      {"aaa", "*a", true},
      {"baaa", "*a?", false},
      {"xabyab", "*ab", false},
      {"xabab", "*ab", false},
      {"xaxabc", "*abc*", false},
      {"xabc", "*abc*", true},
      {"xabcyz", "*abc*", true},
      {"a-b-c", "*-c", false},
      // Non-ASCII names, either case, "?" is one character.
      {"Привет.txt", "пРИВЕТ*", true},
      {"ПРИВЕТ", "при?ет", true},
      {"ПРИВЕТ", "при??ет", false},
      {"Ёлка", "*ка", true},
      {"ёлка.MP3", "*.mp3", true},
      {"фото.ЖПГ", "*.жпг", true},
      {"ÄÖÜ.doc", "äöü.*", true},
      {"abc", "абв*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mask_Matches(c.name, c.mask), c.expected)
        << "name '" << c.name << "' mask '" << c.mask << "'";
  }
}

struct List_Case {
  const char* list;
  const char* name;
  bool expected;
};

TEST(Mask_List_Matches, Table) {
  const List_Case cases[] = {
      {"", "anything", true},
      {";;", "anything", false},
      // A token without wildcards is a fragment.
      {"abc", "xxABCxx", true},
      {"abc", "xxABxCx", false},
      // A quoted token is an exact name.
      {"\"abc\"", "ABC", true},
      {"\"abc\"", "abcd", false},
      {"\"abc\"", "xabc", false},
      // Either kind of token.
      {"abc;*.mp3", "song.MP3", true},
      {"abc;*.mp3", "abc.txt", true},
      {"abc;*.mp3", "x.txt", false},
      {"*.mp3;*.ogg", "a.ogg", true},
      // Blanks are not trimmed: " def" needs a blank before def.
      {"abc; def", "xdef", false},
      {"abc; def", "x def", true},
      {"abc ", "abc", false},
      // Non-ASCII fragments and exact names.
      {"тест", "ТЕСТОВЫЙ файл", true},
      {"ТЕСТ", "тестовый", true},
      {"тест", "test", false},
      {"\"ФАЙЛ.txt\"", "файл.TXT", true},
      {"ß", "STRASSE", false},
      {"é", "CAFÉ.txt", true},
      // An ASCII fragment against a name holding other characters.
      {"cafe", "Café au lait", false},
      {"lait", "Café au LAIT", true},
      // The two characters that upper-case into ASCII: dotless i and long s.
      {"is", "ıs.txt", true},
      {"*star*", "ſtar", true},
      {"\"star\"", "ſtar", true},
      {"sun", "ſun.ТХТ", true},
      // Fragments across the eight-byte steps of the search, and near misses.
      {"xyz", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaXYZ", true},
      {"xyz", "aaaaaaaXYzaaaaaaaaa", true},
      {"xyz", "aaaaaaaaaaaaaaaaaaaaaaaaaxy", false},
      {"xyz", "xyxyxyxyxyxyxyxyxyxyxyxyxyxyxyxyXyZ", true},
      {"@b", "`b@B", true},
      {"`", "@@@@@@@@@@@@", false},
      {"[", "{{{{{{{{{{{{", false},
      {"é", "aaaaaaaaaaaaaaaaaaaaÉ", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mask_List_Matches(c.list, c.name), c.expected)
        << "list '" << c.list << "' name '" << c.name << "'";
  }
}

TEST(Mask_List, Prepared_List_Gives_The_Same_Answers_For_Many_Names) {
  const Mask_List list("*.mp3;\"readme\";draft");
  const std::pair<const char*, bool> names[] = {
      {"a.MP3", true}, {"README", true}, {"readme.txt", false}, {"my DRAFT 2", true},
      {"Б.mp3", true}, {"дrafT", false}, {"x.mp4", false},
  };
  for (const auto& [name, expected] : names) EXPECT_EQ(list.Matches(name), expected) << name;
}

// The word-at-a-time fragment search against the plain definition, over
// names of every length around the word size and letters near the folding bit.
TEST(Mask_List, Fragment_Search_Agrees_With_Upper_Case_And_Find) {
  const std::string alphabet = "aAbB@`[{zZ1 .";
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string name(rng() % 40, ' ');
    for (char& c : name) c = alphabet[rng() % alphabet.size()];
    std::string fragment(1 + rng() % 3, ' ');
    for (char& c : fragment) c = alphabet[rng() % alphabet.size()];
    const bool expected = Upper_Case(name).find(Upper_Case(fragment)) != std::string::npos;
    ASSERT_EQ(Ascii_Contains_Folded(name, Upper_Case(fragment)), expected)
        << "name '" << name << "' fragment '" << fragment << "'";
    if (fragment.find(';') == std::string::npos) {
      ASSERT_EQ(Mask_List_Matches(fragment, name), expected);
    }
  }
}

TEST(Name_Condition, May_Match_Within_Is_False_Only_When_Nothing_Can_Match) {
  const std::string bytes = std::string("\x01\x00Name\x00") + "Song_Of_Summer.MP3" + '\0' +
                            "report 2020.doc" + '\0' + "ПРИВЕТ.txt";
  const struct {
    const char* text;
    bool query;
    bool may;
  } cases[] = {
      {"", false, true},
      {"summer", false, true},
      {"winter", false, false},
      {"\"report 2020.doc\"", false, true},
      {"*.mp3", false, true},
      {"*.ogg", false, false},
      {"song*", false, true},   // wildcards: no quick answer
      {"привет", false, true},  // non-ASCII: no quick answer
      {"*.*", false, true},
      {"winter;summer", false, true},
      {"+summer +winter", true, false},
      {"+summer +song", true, true},
      {"winter autumn", true, false},
      {"winter song", true, true},
      {"-summer", true, true},
      {"\"zzz\"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Name_Condition(c.text, c.query).May_Match_Within(bytes), c.may) << c.text;
  }
  // Dotless i upper-cases to I: the bytes do not show that match, the name does.
  EXPECT_FALSE(Name_Condition("xi", false).May_Match_Within("aaxı"));
  EXPECT_TRUE(Name_Condition("xi", false).Matches("aaxı"));
  EXPECT_FALSE(Name_Condition("xi", false).May_Match_Within("aaxy"));
}

// The whole-file test against the plain definition, near the step sizes.
TEST(Name_Text, Ascii_Occurs_Folded_Agrees_With_Find) {
  const std::string alphabet = "aAbB@`zZ\xD0 ";
  std::mt19937 rng(11);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(rng() % 70, ' ');
    for (char& c : bytes) c = alphabet[rng() % alphabet.size()];
    std::string fragment(1 + rng() % 4, ' ');
    for (char& c : fragment) c = "aAbBzZ@"[rng() % 7];
    std::string upper_bytes = bytes;
    for (char& c : upper_bytes) c = Ascii_Upper(c);
    const std::string upper = Upper_Case(fragment);
    ASSERT_EQ(Ascii_Occurs_Folded(bytes, upper), upper_bytes.find(upper) != std::string::npos)
        << "'" << bytes << "' / '" << fragment << "'";
  }
}

TEST(Name_Text, Classify_Name) {
  const std::pair<const char*, Name_Kind> cases[] = {
      {"", Name_Kind::Ascii},
      {"plain ascii name.txt", Name_Kind::Ascii},
      {"Ёлка", Name_Kind::Other},
      {"a long name with Ёлка inside.txt", Name_Kind::Other},
      {"a long name with ı inside.txt", Name_Kind::Upper_Special},
      {"ſ", Name_Kind::Upper_Special},
      {"1234567ſ", Name_Kind::Upper_Special},   // across the eight-byte step
      {"1234567Ĳ and more", Name_Kind::Other},  // C4 B2: a neighbour
      {"abcdefghijklmnoſ", Name_Kind::Upper_Special},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(Classify_Name(name), kind) << name;
}

TEST(Ext_List_Matches, Table) {
  const List_Case cases[] = {
      {"", "x", true},
      {"", "noext", true},
      {".mp3;.ogg", "A.MP3", true},
      {".mp3;.ogg", "a.ogg", true},
      {".mp3", "a.mp3.bak", false},
      {".mp3", "mp3", false},
      {".tar.gz", "a.tar.gz", false},
      {".ЖПГ", "фото.жпг", true},
      {";", "a.b", false},
      {".mp*", "a.mp3", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Ext_List_Matches(c.list, c.name), c.expected)
        << "list '" << c.list << "' name '" << c.name << "'";
  }
}

TEST(File_Categories, First_Row_Holding_The_Extension) {
  const std::pair<const char*, int> cases[] = {
      {"song.mp3", 0}, {"a.JPEG", 1},     {"clip.vob", 2},  {"x.7z", 3},
      {"cv.odt", 4},   {"read.nfo", 5},   {"main.cpp", 6},  {"setup.EXE", 7},
      {"noext", -1},   {"x.unknown", -1}, {"a.mp3.txt", 5}, {"pic.jpg.zip", 3},
  };
  for (const auto& [name, category] : cases) EXPECT_EQ(File_Category_Of(name), category) << name;
}

TEST(File_Categories, Same_Rows_As_The_Settings_Table) {
  for (int i = 0; i < kFile_Category_Count; ++i) {
    EXPECT_EQ(kFile_Categories[i].name, settings::File_Categories()[i].name);
    EXPECT_EQ(kFile_Categories[i].extensions, settings::File_Categories()[i].extensions);
  }
}

TEST(File_Categories, Checked_Rows_Joined_In_Row_Order) {
  std::array<bool, kFile_Category_Count> checked{};
  EXPECT_EQ(Category_Extensions(checked), "");
  checked[7] = true;
  checked[5] = true;
  EXPECT_EQ(Category_Extensions(checked), ".txt;.me;.bbs;.ion;.diz;.nfo;.exe;.com;.bat;.cmd");
}

struct Parse_Case {
  const char* text;
  Query_Parts parts;  // all, one, phrase, exclude
};

TEST(Parse_File_Name_Query, Table) {
  const Parse_Case cases[] = {
      {"", {}},
      {"\"my file.txt\"", {"", "", "my file.txt", ""}},
      {"\"ab\"", {"", "", "ab", ""}},
      {"\"\"", {"", "", "", ""}},
      {"+a +b", {"a b", "", "", ""}},
      {"x y", {"", "x y", "", ""}},
      {"x -y", {"", "x", "", "y"}},
      {"my-file", {"", "my", "", "file"}},
      {"a+b", {"b", "a", "", ""}},
      // A blank ends the phrase state: a phrase with blanks survives only
      // when the whole text is quoted.
      {"a \"b c\" d", {"", "a  c d", "b", ""}},
      {"  +x  ", {"x", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse_File_Name_Query(c.text), c.parts) << c.text;
}

TEST(Compose_File_Name_Query, Parts_In_Order_With_Marks) {
  const std::pair<Query_Parts, const char*> cases[] = {
      {{}, ""},
      {{"a b", "", "", ""}, "+a +b"},
      {{"", "x y", "", ""}, "x y"},
      {{"", "", "p q", ""}, "\"p q\""},
      {{"", "", "", "m n"}, "-m -n"},
      {{"a b", "x y", "p", "m n"}, "+a +b x y \"p\" -m -n"},
  };
  for (const auto& [parts, text] : cases) EXPECT_EQ(Compose_File_Name_Query(parts), text) << text;
}

TEST(Compose_File_Name_Query, Parses_Back_To_Its_Parts) {
  const Query_Parts parts{"a b", "x y", "", "m"};
  EXPECT_EQ(Parse_File_Name_Query(Compose_File_Name_Query(parts)), parts);
  const Query_Parts phrase_only{"", "", "my file.txt", ""};
  EXPECT_EQ(Parse_File_Name_Query(Compose_File_Name_Query(phrase_only)), phrase_only);
}

struct Query_Case {
  const char* query;
  const char* name;
  bool expected;
};

TEST(Query_Matches, Table) {
  const Query_Case cases[] = {
      {"", "anything", true},
      {"\"my file.txt\"", "MY FILE.TXT", true},
      {"\"my file.txt\"", "my file.txt.bak", false},
      {"\"my file.txt\"", "a my file.txt", false},
      {"+a +b", "ab", true},
      {"+a +b", "a", false},
      {"x y", "x1", true},
      {"x y", "1y", true},
      {"x y", "z", false},
      {"x -y", "x", true},
      {"x -y", "xy", false},
      {"x -y", "z", false},
      {"-x", "y", true},
      {"-x", "X", false},
      {"*.mp3 -live", "song.mp3", true},
      {"*.mp3 -live", "Live song.mp3", false},
      {"a;b", "b", true},
      // Plain words and "+" words together: both must hold.
      {"+a b", "ab", true},
      {"+a b", "a", false},
      {"+a b", "b", false},
      // A quoted phrase with wildcards is a mask of the whole name.
      {"\"*.txt\"", "a.TXT", true},
      {"\"a?c\"", "abc", true},
      {"\"a?c\"", "xabc", false},
      // A phrase is one name: a ";" in it is part of the name.
      {"\"a;b\"", "a;b", true},
      {"\"a;b\"", "b", false},
      // Non-ASCII.
      {"+рок +live", "Рок LIVE 1999.mp3", true},
      {"рок -бонус", "Рок (БОНУС).mp3", false},
  };
  for (const auto& c : cases) {
    const T_Parsed_FileName_Query q = Prepare_Query(c.query);
    EXPECT_EQ(Query_Matches(q, c.name), c.expected)
        << "query '" << c.query << "' name '" << c.name << "'";
  }
}

TEST(Query_Matches, Released_Query_Matches_Everything) {
  T_Parsed_FileName_Query q = Prepare_Query("+zzz");
  EXPECT_FALSE(Query_Matches(q, "abc"));
  Release_Query(q);
  EXPECT_TRUE(Query_Matches(q, "abc"));
}

TEST(Name_Condition, Empty_Text_Matches_Everything_In_Both_Modes) {
  for (bool is_query : {false, true}) {
    const Name_Condition c("", is_query);
    EXPECT_TRUE(c.Matches("a.txt"));
    EXPECT_TRUE(c.Matches(""));
  }
  // The same text means different things in the two modes.
  EXPECT_FALSE(Name_Condition("x -y", false).Matches("x"));
  EXPECT_TRUE(Name_Condition("x -y", true).Matches("x"));
}

}  // namespace
}  // namespace tessary::search
