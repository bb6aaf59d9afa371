// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/preview/preview_rules.h"

#include <gtest/gtest.h>

namespace tessary::preview {
namespace {

struct Listing_Case {
  const char* what;
  std::string body;
  bool is_listing;
  std::vector<Archive_Row> rows;
};

// A fixed-width listing as a converter writes it: the name column ends 8
// characters before "Date" starts.
const std::string kFixed_Header =
    "Name            Date      Time       Compressed size  Uncompressed size";
// "Date" stands at 17, "Time" at 27, "Compressed size" at 38 and
// "Uncompressed size" at 55: dates are read from 13, times from 23.

TEST(Archive_Listing, Header_Rules_And_Slices) {
  const std::vector<Listing_Case> cases = {
      {"fixed width, two entries; the name column is cut at Date - 8",
       kFixed_Header + "\n" +
           "readme.txt  06.05.24  12:30:45                  1234               5678\r\n"
           "a.c         02.01.23  01:02:03                    10                 20\n",
       true,
       {{"readme.tx", "06.05.24", "12:30:45", "           1234", "             5678"},
        {"a.c      ", "02.01.23", "01:02:03", "             10", "               20"}}},
      {"bars: every line a row, the header too; short lines repeat their last field",
       "FileName|Date|Time|Compressed size|Uncompressed "
       "size\n|a.txt|2024-01-01|10:00|5|9|\nb.bin|2020\n",
       true,
       {{"FileName", "Date", "Time", "Compressed size", "Uncompressed size"},
        {"a.txt", "2024-01-01", "10:00", "5", "9"},
        {"b.bin", "2020", "2020", "2020", "2020"}}},
      {"a header without Time is no listing, but the grid is still filled",
       "Name            Date\nx.txt           2024-05-06\n",
       false,
       {{"x.txt    ", "    2024", "", "", ""}}},
      {"only a header: no rows", kFixed_Header + "\n", true, {}},
      {"empty body", "", false, {}},
  };
  for (const Listing_Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Archive_Listing l = Parse_Archive_Listing(c.body);
    EXPECT_EQ(l.is_listing, c.is_listing);
    EXPECT_EQ(l.rows, c.rows);
  }
}

TEST(Archive_Listing, Slices_Count_Characters_Not_Bytes) {
  // "Ä" and "ö" take two bytes each; the date must still start where the
  // header's "Date" stands.
  const std::string body = "Name        Date     Time\nÄpfel.txt   2024-05-0612:30:45\n";
  const Archive_Listing l = Parse_Archive_Listing(body);
  ASSERT_EQ(l.rows.size(), 1u);
  EXPECT_EQ(l.rows[0][0], "Äpfel");
  EXPECT_EQ(l.rows[0][1], "t   2024");
}

TEST(Zoom, Factor_Doubles_Every_Five_Ticks) {
  struct Case {
    int position;
    double factor;
  };
  for (const Case c : {Case{10, 1.0}, Case{15, 2.0}, Case{20, 4.0}, Case{5, 0.5}, Case{0, 0.25}}) {
    SCOPED_TRACE(c.position);
    EXPECT_DOUBLE_EQ(Zoom_Factor(c.position, kZoom_Steps / 2), c.factor);
  }
  EXPECT_NEAR(Zoom_Factor(11, 10), 1.148698, 1e-6);
  const Pixel_Size s = Zoomed_Size(101, 50, Zoom_Factor(11, 10));
  EXPECT_EQ(s.width, 116);  // 116.0185 rounded
  EXPECT_EQ(s.height, 57);  // 57.43 rounded
}

TEST(Body_View, Pictures_By_Written_Name_Archives_By_Catalogued_Name) {
  struct Case {
    const char* written;
    const char* catalogued;
    Body_View view;
  };
  const Case cases[] = {
      {"photo.JPG", "photo.JPG", Body_View::Picture},
      // The stored entry's own extension makes a thumbnail a picture.
      {"movie.avi.png", "movie.avi", Body_View::Picture},
      {"pack.ZIP", "pack.ZIP", Body_View::Archive},
      {"old.rar", "old.rar", Body_View::Archive},
      {"notes.txt", "notes.txt", Body_View::Text},
      {"zip", "zip", Body_View::Text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(View_Of(c.written, c.catalogued), c.view);
  }
}

}  // namespace
}  // namespace tessary::preview
