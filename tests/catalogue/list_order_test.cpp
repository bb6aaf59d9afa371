// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/list_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::catalogue {
namespace {

using Kind = List_Row_Kind;

// A folder's contents in listing order, files and folders interleaved and
// a group and a disk at the end, so every kind has to move to its place.
const List_Row_Key kRows[] = {
    {Kind::File, "zeta.TXT", 300, 5},       // 0
    {Kind::Folder, "beta", 50, 9},          // 1
    {Kind::File, "Alpha.mp3", 100, 7},      // 2
    {Kind::File, "readme", 100, 2},         // 3  no extension
    {Kind::Folder, "Alpha", 70, 1},         // 4
    {Kind::File, "archive.tar.gz", 10, 7},  // 5  sorts as "gz"
    {Kind::File, "alpha.txt", 20, 3},       // 6  same name as 2 apart from the extension
    {Kind::Disk, "Disk", 1, 1},             // 7
    {Kind::Group, "Group", 1, 1},           // 8
};

std::vector<std::string> Names(const std::vector<std::size_t>& order) {
  std::vector<std::string> names;
  for (const auto i : order) names.emplace_back(kRows[i].name);
  return names;
}

TEST(List_Order, Groups_Disks_Folders_Files_Each_Sorted_By_The_Key) {
  struct Case {
    List_Sort_Key key;
    bool descending;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      // Names without regard to case; the folder "Alpha" before "beta".
      {List_Sort_Key::Name,
       false,
       {"Group", "Disk", "Alpha", "beta", "Alpha.mp3", "alpha.txt", "archive.tar.gz", "readme",
        "zeta.TXT"}},
      {List_Sort_Key::Name,
       true,
       {"Group", "Disk", "beta", "Alpha", "zeta.TXT", "readme", "archive.tar.gz", "alpha.txt",
        "Alpha.mp3"}},
      // Equal sizes (Alpha.mp3 and readme, 100) keep their listing order in
      // both directions.
      {List_Sort_Key::Size,
       false,
       {"Group", "Disk", "beta", "Alpha", "archive.tar.gz", "alpha.txt", "Alpha.mp3", "readme",
        "zeta.TXT"}},
      {List_Sort_Key::Size,
       true,
       {"Group", "Disk", "Alpha", "beta", "zeta.TXT", "Alpha.mp3", "readme", "alpha.txt",
        "archive.tar.gz"}},
      // Files by extension ("" < gz < mp3 < TXT = txt, listing order between
      // the two texts), folders by name.
      {List_Sort_Key::Type,
       false,
       {"Group", "Disk", "Alpha", "beta", "readme", "archive.tar.gz", "Alpha.mp3", "zeta.TXT",
        "alpha.txt"}},
      {List_Sort_Key::Type,
       true,
       {"Group", "Disk", "beta", "Alpha", "zeta.TXT", "alpha.txt", "Alpha.mp3", "archive.tar.gz",
        "readme"}},
      // Equal dates (Alpha.mp3 and archive.tar.gz, 7) keep their order.
      {List_Sort_Key::Date,
       false,
       {"Group", "Disk", "Alpha", "beta", "readme", "alpha.txt", "zeta.TXT", "Alpha.mp3",
        "archive.tar.gz"}},
      {List_Sort_Key::Date,
       true,
       {"Group", "Disk", "beta", "Alpha", "Alpha.mp3", "archive.tar.gz", "zeta.TXT", "alpha.txt",
        "readme"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key) * 2 + (c.descending ? 1 : 0));
    EXPECT_EQ(Names(List_Order(kRows, c.key, c.descending)), c.names);
  }
}

TEST(List_Order, Names_Compare_Beyond_Ascii_Without_Regard_To_Case) {
  const List_Row_Key rows[] = {{Kind::File,
                                "\xC3\xA9"
                                "a.txt"},  // "éa.txt"
                               {Kind::File,
                                "\xC3\x89"
                                "B.txt"},  // "ÉB.txt"
                               {Kind::File, "zz.txt"},
                               {Kind::File, "Ab.txt"}};
  // "é" and "É" are one letter, which sorts after the ASCII letters; byte
  // order would put "ÉB" before "éa".
  EXPECT_EQ(List_Order(rows, List_Sort_Key::Name, false), (std::vector<std::size_t>{3, 2, 0, 1}));
}

TEST(List_Order, Sort_Extension) {
  EXPECT_EQ(Sort_Extension("a.b.TXT"), "TXT");
  EXPECT_EQ(Sort_Extension("noext"), "");
  EXPECT_EQ(Sort_Extension(".hidden"), "hidden");
  EXPECT_EQ(Sort_Extension("trailing."), "");
}

TEST(List_Order, Empty_List) {
  EXPECT_TRUE(List_Order({}, List_Sort_Key::Name, false).empty());
}

}  // namespace
}  // namespace tessary::catalogue
