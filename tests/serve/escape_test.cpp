// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping of catalogue texts for the web view: every hostile name comes out
// as text that holds no markup, no raw control character and only valid
// UTF-8; links and downloads name it safely. (The pages themselves are read
// by a browser and html.parser in the HTTP and browser tests.)

#include <gtest/gtest.h>

#include "cli/serve/web_escape.h"
#include "core/base/text.h"
#include "support/hostile_names.h"

namespace tessary::serve {
namespace {

TEST(Web_Escape, Html_Shows_Every_Byte_As_Text) {
  struct Case {
    std::string in, out;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"<b>bold</b> &amp; \"x\" 'y'",
       "&lt;b&gt;bold&lt;/b&gt; &amp;amp; &quot;x&quot; &#39;y&#39;"},
      {"line\nbreak\ttab",
       "line\xE2\x90\x8A"
       "break\xE2\x90\x89tab"},  // U+240A, U+2409
      {"bell\x07 del\x7F", "bell\xE2\x90\x87 del\xE2\x90\xA1"},
      {"next line\xC2\x85", "next line" + fffd},  // C1 control
      {"bad\xFF"
       "byte",
       "bad" + fffd + "byte"},
      {"over\xC1\x81long", "over" + fffd + fffd + "long"},
      {"sur\xED\xA0\x80", "sur" + fffd + fffd + fffd},
      {"emoji \xF0\x9F\x98\x80 \xE2\x82\xAC", "emoji \xF0\x9F\x98\x80 \xE2\x82\xAC"},
      {std::string("nul\0x", 5), "nul\xE2\x90\x80x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Html(c.in), c.out) << c.in;

  for (const auto& name : tessary::testing::Hostile_Names()) {
    const std::string out = Html(name);
    EXPECT_TRUE(Is_Valid_Utf8(out)) << name;
    EXPECT_EQ(out.find_first_of("<>\"'"), std::string::npos) << name;
    for (const char c : out)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << name;
  }
}

TEST(Web_Escape, Lines_Keep_Line_Breaks_And_Tabs) {
  EXPECT_EQ(Html_Lines("a\r\nb\rc\nd\te<f>"), "a\nb\nc\nd\te&lt;f&gt;");
  EXPECT_EQ(Html_Lines("bell\x07"), "bell\xE2\x90\x87");
}

TEST(Web_Escape, Urls_And_Forms_Round_Trip) {
  for (const auto& name : tessary::testing::Hostile_Names()) {
    const std::string encoded = Url_Encode(name);
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
              std::string::npos);
    std::string back;
    ASSERT_TRUE(Url_Decode(encoded, back));
    EXPECT_EQ(back, name);
  }
  std::string out;
  EXPECT_TRUE(Url_Decode("a+b%2Bc", out));
  EXPECT_EQ(out, "a b+c");
  EXPECT_FALSE(Url_Decode("bad%2", out));
  EXPECT_FALSE(Url_Decode("bad%zz", out));
}

TEST(Web_Escape, Json_Holds_Nothing_A_Page_Could_Take_For_Markup) {
  EXPECT_EQ(Json_For_Script("{\"n\":\"</script><b>&\xE2\x80\xA8\xE2\x80\xA9\"}"),
            "{\"n\":\"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\\u2028\\u2029\"}");
}

TEST(Web_Escape, Download_Names_Cannot_Break_The_Header) {
  EXPECT_EQ(
      Content_Disposition("attachment", "a\"b\\c\r\nd/\xC3\xA9.txt"),
      "attachment; filename=\"a_b_c__d___.txt\"; filename*=UTF-8''a%22b%5Cc%0D%0Ad%2F%C3%A9.txt");
  EXPECT_EQ(Content_Disposition("inline", ""), "inline; filename=\"body\"");
}

}  // namespace
}  // namespace tessary::serve
