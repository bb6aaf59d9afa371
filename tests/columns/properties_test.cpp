// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../plugins/common/property_text.h"
#include "core/catalogue/body_store.h"
#include "support/test_support.h"

namespace tessary::columns {
namespace {

using catalogue::Body_Store;
namespace body_store = catalogue::body_store;

// A stand-in for a picture: start marker, picture data, end marker.
std::string Picture(std::size_t data_bytes) {
  // The first two data bytes stand where a JPEG segment's length goes, so a segment walk reads
  // 0x1111 = 4369 here, however short the picture is.
  return "\xFF\xD8\xFF\xDB" + std::string(data_bytes, '\x11') + "\xFF\xD9";
}

TEST(Properties, Read_From_Text_And_Picture_Bodies) {
  testing::Temp_Dir dir;
  const std::string long_value(1500, 'k');  // a segment longer than a first read
  const std::string text = "Artist        : Band\r\nDuration      : 0:03:25 (205 seconds)\r\n";
  const std::string photo = "Date taken    : 2019-06-01 14:30:05\r\nKeywords      : " + long_value + "\r\n";
  const std::string film = "Resolution    : 1920 x 1080\r\n";
  Body_Store store;
  store.Open_For_Writing(dir.File("fs_1.dat"));
  const auto text_body = store.Add_Body_Bytes(text, body_store::kKind_Converter_Text, "txt");
  const auto photo_body = store.Add_Body_Bytes(plugin::Jpeg_With_Properties(Picture(30000), photo),
                                               body_store::kKind_Converter_Text, "jpg");
  const auto small_body = store.Add_Body_Bytes(plugin::Jpeg_With_Properties(Picture(10), film),
                                               body_store::kKind_Converter_Text, "jpg");
  // Properties that are not the first segment are still found.
  std::string later = plugin::Jpeg_With_Properties(Picture(3000), film);
  // Offset 2 is just past the start marker. The length 0x0400 = 1024 counts its own two bytes, so
  // 1022 bytes of filler follow. The explicit 4 keeps the trailing zero byte, which would
  // otherwise end the literal.
  later.insert(2, std::string("\xFF\xE0\x04\x00", 4) + std::string(1022, 'a'));
  const auto later_body = store.Add_Body_Bytes(later, body_store::kKind_Converter_Text, "jpg");
  const auto bare_picture = store.Add_Body_Bytes(Picture(5000), body_store::kKind_Converter_Text, "jpg");
  const auto png = store.Add_Body_Bytes("\x89PNG", body_store::kKind_Converter_Text, "png");
  // Writing ends before the same file is opened for reading; the checks below need that open to
  // succeed, hence the ASSERT.
  store.Close_Writing();
  ASSERT_TRUE(store.Open_For_Reading(dir.File("fs_1.dat")));

  EXPECT_EQ(Read_Property_Text(store, text_body), text);
  EXPECT_EQ(Read_Property_Text(store, photo_body), photo);
  EXPECT_EQ(Read_Property_Text(store, small_body), film);
  EXPECT_EQ(Read_Property_Text(store, later_body), film);
  // No properties is expected as nullopt, distinct from an empty text; the unknown id 99 below
  // gets the same answer, not an exception.
  EXPECT_EQ(Read_Property_Text(store, bare_picture), std::nullopt);
  EXPECT_EQ(Read_Property_Text(store, png), std::nullopt);
  EXPECT_EQ(Read_Property_Text(store, 99), std::nullopt);
  // A picture cut inside its property segment has none.
  EXPECT_EQ(Property_Text_Of(plugin::Jpeg_With_Properties(Picture(0), photo).substr(0, 600), "jpg"),
            std::nullopt);
}

TEST(Properties, Numbers_And_Dates_Of_Values) {
  // Clock times become seconds: 1:02:03 is 3600 + 120 + 3 = 3723. Sizes multiply, 1920 * 1080 =
  // 2073600. 1/250 s is divided, yet 5/12 yields its first number.
  const struct {
    const char* value;
    std::optional<double> number;
  } numbers[] = {
      {"0:03:25 (205 seconds)", 205}, {"1:02:03", 3723},   {"1920 x 1080", 2073600},
      {"1/250 s", 0.004},             {"f/2.8", 2.8},      {"5/12", 5},
      {"128 kbps", 128},              {"-12.5", -12.5},    {"Canon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : numbers) EXPECT_EQ(Property_Number(c.value), c.number) << c.value;
  // Dates pack into one integer, year first, two digits for each later part, which needs 64 bits.
  // Missing months and days count as 01, missing times as zeros. Month 13 voids the whole value
  // instead of falling back to the year.
  const struct {
    const char* value;
    std::optional<std::int64_t> date;
  } dates[] = {
      {"2019-06-01 14:30:05", 20190601143005}, {"2019:06:01 14:30:05", 20190601143005},
      {"2019-06-01", 20190601000000},          {"2019-06", 20190601000000},
      {"2019", 20190101000000},                {"2019-13-01", std::nullopt},
      {"June 2019", std::nullopt},
  };
  for (const auto& c : dates) EXPECT_EQ(Property_Date(c.value), c.date) << c.value;

  // Sort texts order as the numbers and dates do; values without one first.
  std::vector<std::string> values = {"10 mm", "9 mm", "", "-1", "100 mm", "x"};
  // The keys are compared as plain text, where the raw values would put "10 mm" before "9 mm".
  std::sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) {
    return Property_Sort_Text(a, true) < Property_Sort_Text(b, true);
  });
  // Slots 0 and 1 hold "" and "x", the values without a number; their mutual order is left
  // unchecked.
  EXPECT_EQ(values[2], "-1");
  EXPECT_EQ(values[3], "9 mm");
  EXPECT_EQ(values[4], "10 mm");
  EXPECT_EQ(values[5], "100 mm");
  // "2019" counts as 20190101000000, one second after the other date.
  EXPECT_LT(Property_Sort_Text("2018-12-31 23:59:59", false), Property_Sort_Text("2019", false));
}

TEST(Properties, Lines_And_Shown_Values) {
  // The blank line ends the properties, so "Page text" is left out despite its colon.
  const auto lines = Parse_Properties(
      "Title         : Night\r\nno property here\r\nAlbum artist  : Various\r\n\r\nPage text : not a property\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].name, "Title");
  // Padding before the colon is dropped, while the space inside the name stays.
  EXPECT_EQ(lines[1].name, "Album artist");
  EXPECT_EQ(lines[1].value, "Various");
  EXPECT_EQ(Text_After_Properties("Title : A\r\nPages : 2\r\n\r\nFirst page text\r\n"),
            "First page text\r\n");
  EXPECT_EQ(Text_After_Properties("Title : A\r\nPages : 2\r\n\r\n  \r\n"), "");
  // Without a property ahead of the blank line, nothing counts as following text.
  EXPECT_EQ(Text_After_Properties("just a text\r\n\r\nmore\r\n"), "");
  // The line break becomes a backslash and an n; the control byte and the byte invalid in UTF-8
  // become hex escapes.
  EXPECT_EQ(Shown_Value("two\nlines\x07 \xFF"), "two\\nlines\\x07 \\xFF");
}

}  // namespace
}  // namespace tessary::columns
