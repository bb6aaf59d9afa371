// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's checks of the name and size texts before a search starts, and
// the text naming a damaged listing.

#include "core/search/panel_checks.h"

#include <gtest/gtest.h>

#include "core/search/engine.h"
#include "core/search/mask.h"
#include "core/search/query.h"

namespace tessary::search {
namespace {

// Each row pairs an input with the problem expected from it. When a text has two problems, the
// blocking one is reported even if it comes later: "a;*.tar.gz;\"b" yields the quote in "\"b", not
// the earlier extension mask.
TEST(Check_Name_Text, Unbalanced_Quotes_Block_And_Dotted_Extension_Masks_Warn) {
  struct Case {
    const char* text;
    bool query;
    std::optional<Name_Problem> problem;
    bool blocks;
    // In a mask list this is the one offending entry, while a query with an unpaired quote is
    // reported whole, as in "+a \"b c".
    const char* token;
  } cases[] = {
      {"", false, std::nullopt, false, ""},
      {"abc;*.mp3", false, std::nullopt, false, ""},
      {"\"exact.txt\"", false, std::nullopt, false, ""},
      {"\"exact.txt", false, Name_Problem::Unbalanced_Quote, true, "\"exact.txt"},
      {"abc;exact.txt\"", false, Name_Problem::Unbalanced_Quote, true, "exact.txt\""},
      {"\"", false, Name_Problem::Unbalanced_Quote, true, "\""},
      // A wildcard token is a mask: quotes in it are plain characters.
      {"\"*.txt", false, std::nullopt, false, ""},
      {"*.tar.gz", false, Name_Problem::Extension_Mask_With_Dots, false, "*.tar.gz"},
      {"a;*.tar.gz;\"b", false, Name_Problem::Unbalanced_Quote, true, "\"b"},
      {"*tar.gz;*.gz", false, std::nullopt, false, ""},
      // Queries: the fully quoted form is one phrase; otherwise quotes pair.
      {"\"my file.txt\"", true, std::nullopt, false, ""},
      {"+a -b \"c\"", true, std::nullopt, false, ""},
      {"+a \"b c", true, Name_Problem::Unbalanced_Quote, true, "+a \"b c"},
      {"+backup *.tar.gz", true, Name_Problem::Extension_Mask_With_Dots, false, "*.tar.gz"},
  };
  for (const Case& c : cases) {
    const auto check = Check_Name_Text(c.text, c.query);
    // ASSERT rather than EXPECT: a mismatch ends the test here, so c.problem is known to hold a
    // value when it is dereferenced below.
    ASSERT_EQ(check.has_value(), c.problem.has_value()) << c.text;
    if (!check) continue;
    EXPECT_EQ(check->problem, *c.problem) << c.text;
    EXPECT_EQ(check->blocks_start, c.blocks) << c.text;
    EXPECT_EQ(check->token, c.token) << c.text;
  }
}

TEST(Check_Name_Text, What_It_Warns_About_Really_Matches_Nothing) {
  // The warnings are about the matching rules: check them against the rules.
  EXPECT_FALSE(Mask_List("*.tar.gz").Matches("backup.tar.gz"));
  // Dropping the dot after the star is enough to match the same name, which is why the table above
  // expects no warning for "*tar.gz".
  EXPECT_TRUE(Mask_List("*tar.gz").Matches("backup.tar.gz"));
  EXPECT_FALSE(Mask_List("\"exact.txt").Matches("exact.txt"));
}

// The limit counts digits: 99999999999 has 11 and parses, 123456789012 has 12 and gives no value.
// Spaces around the number are accepted, but not inside it.
TEST(Parse_Size_Value, Whole_Numbers_Of_At_Most_11_Digits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},     {"12", 12}, {" 12 ", 12}, {"99999999999", 99999999999}, {"12x", {}},
      {"", {}},     {"-1", {}}, {"1.5", {}},  {"123456789012", {}},         {"1 2", {}},
      {"0x10", {}},
  };
  // Comparing optionals keeps a parsed 0 distinct from no value, so "0" and "" cannot be confused.
  for (const Case& c : cases) EXPECT_EQ(Parse_Size_Value(c.text), c.value) << c.text;
}

// The last field selects the opening word, "skipped" for true and "damaged" for false.
TEST(Damage_Text, Names_The_Disk_And_The_File_Once) {
  // The detail already starts with files_12.dat, so the name must not be put in front again.
  Damaged_Listing skipped{12, "Music", "/db/files_12.dat",
                          "files_12.dat @ 0x2f: the data is incorrect", true};
  EXPECT_EQ(Damage_Text(skipped),
            "skipped disk 12 \"Music\": files_12.dat @ 0x2f: the data is incorrect");
  // This detail lacks the file name, so it is taken from the path, without the /db/ directory.
  Damaged_Listing cut{3, "Old", "/db/folders_3.dat", "cut short: 10 bytes dropped", false};
  EXPECT_EQ(Damage_Text(cut), "damaged disk 3 \"Old\": folders_3.dat: cut short: 10 bytes dropped");
}

}  // namespace
}  // namespace tessary::search
