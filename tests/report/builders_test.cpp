// SPDX-License-Identifier: GPL-3.0-or-later
// The three report builders on a small catalogue: the group walk in tree
// order and the check boxes of "Report by disks", "Export file list" from a
// list's rows and columns, and "Disk space usage" with its sum row.

#include <gtest/gtest.h>

#include "catalogue/operations_fixture.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/report/report_builders.h"
#include "core/settings/messages.h"

namespace tessary::report {
namespace {

using Rows = std::vector<std::string>;

// The visible cells of every row joined with "|".
Rows Visible_Rows(const Report& r) {
  Rows out;
  // These are record indexes of the shown columns only, so a hidden column leaves no empty slot in
  // the line. An empty visible cell still gets its separator: the group-only row of "Common" with
  // empty disk and size cells reads "Common||".
  const auto columns = r.Visible_Columns();
  for (std::size_t i = 0; i < r.data.Count(); ++i) {
    std::string line;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) line += "|";
      line += r.data.Cell(i, columns[k]);
    }
    out.push_back(line);
  }
  return out;
}

// The groups and disks are created out of sorted order on purpose for the checks: "b two" comes
// before "A one", and "jazz" in lower case after "Rock", yet the report lists "A one" and "jazz"
// first. Tests that look at row numbers depend on these names and on the order of creation.
class Disk_Report_Test : public catalogue::Operations_Test {
 protected:
  // Music (disks "b two", "A one") with the subgroups Rock (disk "Rock 1")
  // and Jazz (none); Audio with the disk "X"; the catalogue's own group
  // "Common" stays empty.
  Disk_Report_Test() {
    music = catalogue::Create_Group(*dm, "Music", 0);
    rock = catalogue::Create_Group(*dm, "Rock", music);
    jazz = catalogue::Create_Group(*dm, "jazz", music);
    audio = catalogue::Create_Group(*dm, "Audio", 0);
    // The sizes lie on both sides of the unit change in the size text: 1024 still prints as "1024
    // bytes", 2048 as "2.00 KB", and 0 as "0 bytes".
    b_two = Add_Scanned_Disk("b two", music, 2048);
    a_one = Add_Scanned_Disk("A one", music, 1024);
    rock_1 = Add_Scanned_Disk("Rock 1", rock, 4096);
    x = Add_Scanned_Disk("X", audio, 0);
    // A disk listed in Rock as an additional group is not a disk row of Rock.
    catalogue::Add_To_Group(*dm, x, rock);
  }

  // A selected group of 0 stands for no selection. Each call fills a new report, so no rows or
  // headings carry over from one case to the next.
  Report Build(const Disk_Report_Options& o, std::int32_t selected = 0) {
    Report r;
    Build_Disk_Report(*dm, messages, o, Disk_Report_Captions(messages), selected, r);
    return r;
  }

  // Default-constructed, so the captions the tests expect are the texts it has without any further
  // setup.
  settings::Message_Catalogue messages;
  std::int32_t music = 0, rock = 0, jazz = 0, audio = 0, b_two = 0, a_one = 0, rock_1 = 0, x = 0;
};

TEST_F(Disk_Report_Test, Group_Walk_And_Check_Boxes) {
  // Each case starts from default options and states only what it changes. The parameter is
  // generic so that the lambdas in the table can take the options by reference without naming the
  // type.
  auto options = [](auto change) {
    Disk_Report_Options o;  // Group, Disk and Disk_Size checked
    change(o);
    return o;
  };
  struct Case {
    const char* what;
    Disk_Report_Options options;
    std::int32_t selected;
    Rows rows;
  };
  const Case cases[] = {
      {"a group's disk rows come before its subgroups; a subgroup without disks is a group-only "
       "row",
       options([](auto&) {}),
       0,
       {"Audio|X|0 bytes", "Common||", "Music|A one|1024 bytes", "|b two|2.00 KB", "Music\\jazz||",
        "Music\\Rock|Rock 1|4.00 KB"}},
      {"only Group: one row per group with its full path",
       options([](auto& o) { o.disk = o.disk_size = false; }),
       0,
       {"Audio", "Common", "Music", "Music\\jazz", "Music\\Rock"}},
      {"group name by all lines, with the group totals",
       options([](auto& o) {
         // The totals cover the whole subtree: Music has its own two disks and the one of Rock, so
         // 3 disks and 1024 + 2048 + 4096 = 7168 bytes, "7.00 KB". X is counted under Audio and
         // not again under Rock, which stays at 1. With the name on all lines, the totals are
         // repeated along with it.
         o.group_name_by_all_lines = o.group_disks_count = o.group_disks_size = true;
         o.disk_size = false;
       }),
       0,
       {"Audio|0 bytes|1|X", "Common|0 bytes|0|", "Music|7.00 KB|3|A one", "Music|7.00 KB|3|b two",
        "Music\\jazz|0 bytes|0|", "Music\\Rock|4.00 KB|1|Rock 1"}},
      {"without Group no group-only rows",
       options([](auto& o) { o.Uncheck_Group(); }),
       0,
       {"X|0 bytes", "A one|1024 bytes", "b two|2.00 KB", "Rock 1|4.00 KB"}},
      {"only the selected group's subtree",
       options([](auto& o) { o.only_selected_group = true; }),
       music,
       {"Music|A one|1024 bytes", "|b two|2.00 KB", "Music\\jazz||", "Music\\Rock|Rock 1|4.00 KB"}},
      {"only the selected group, none selected: empty",
       options([](auto& o) { o.only_selected_group = true; }),
       0,
       {}},
  };
  for (const auto& c : cases) {
    const Report r = Build(c.options, c.selected);
    EXPECT_EQ(Visible_Rows(r), c.rows) << c.what;
  }
}

TEST_F(Disk_Report_Test, Captions_Widths_And_The_Description_Column) {
  // The description has a line break inside so that the test can tell a kept break from a replaced
  // one: the report must hold the raw text, and turning breaks into spaces or tags is left to the
  // writers.
  catalogue::Set_Description(*dm, {a_one}, "line one\r\nline two");
  Disk_Report_Options o;
  o.descr = true;
  // Limits the report to Music, so row 0 is "A one", the disk that has the description.
  o.only_selected_group = true;
  const Report r = Build(o, music);
  EXPECT_EQ(r.headings[kColumn_Group].Caption, "Group");
  EXPECT_EQ(r.headings[kColumn_Disk].Caption, "Disk name");
  EXPECT_EQ(r.headings[kColumn_Descr].Caption, "Description");
  EXPECT_TRUE(r.headings[kColumn_Descr].Multi_Line);
  // An unchecked column keeps its heading entry and its index; it is only marked as not visible.
  EXPECT_FALSE(r.headings[kColumn_Location].Visible);
  // Widths: the longest of caption and cells, in characters.
  EXPECT_EQ(r.headings[kColumn_Group].Width, 10);  // "Music\Rock"
  // Here the caption decides: "Disk name" has 9 characters, the longest disk name in the subtree,
  // "Rock 1", only 6.
  EXPECT_EQ(r.headings[kColumn_Disk].Width, 9);    // "Disk name"
  // 8 characters for each line plus 2 for the carriage return and line feed make 18.
  EXPECT_EQ(r.headings[kColumn_Descr].Width, 18);  // the cell with its line break
  EXPECT_EQ(r.data.Cell(0, kColumn_Descr), "line one\r\nline two");
}

TEST_F(Disk_Report_Test, Unchecking_Group_Unchecks_Its_Dependents) {
  Disk_Report_Options o;
  o.group_disks_size = o.group_disks_count = o.group_name_by_all_lines = true;
  o.Uncheck_Group();
  // The four flags are joined with "or", so a single one left checked fails the test.
  EXPECT_FALSE(o.group || o.group_disks_size || o.group_disks_count || o.group_name_by_all_lines);
  EXPECT_TRUE(o.disk);
}

// ---- Export file list ----

class Fake_List : public List_Source {
 public:
  // A row needs as many cells as there are columns, because Cell() indexes them without a check.
  struct Row {
    std::vector<std::string> cells;
    bool folder, selected;
  };
  std::vector<std::string> columns = {"Name", "Size", "Date"};
  // One row for each special case: a folder without a size, a selected file with a comma in its
  // name, and a name whose characters and bytes differ in number.
  std::vector<Row> rows = {{{"Docs", "", "2026-01-01"}, true, false},
                           {{"a,b.txt", "1 KB", "2026-01-02"}, false, true},
                           {{"Ünïcode", "12 KB", "2026-01-03"}, false, false}};
  std::size_t Row_Count() const override { return rows.size(); }
  int Column_Count() const override { return static_cast<int>(columns.size()); }
  std::string Column_Caption(int c) const override { return columns[static_cast<std::size_t>(c)]; }
  std::string Cell(std::size_t r, int c) const override {
    return rows[r].cells[static_cast<std::size_t>(c)];
  }
  bool Is_Folder(std::size_t r) const override { return rows[r].folder; }
  bool Is_Selected(std::size_t r) const override { return rows[r].selected; }
};

TEST(File_List_Report, Columns_Selection_And_Folder_Case) {
  Fake_List list;
  struct Case {
    const char* what;
    // The braces in the table give, in order, only selected rows, folder names in upper case, and
    // one flag for each list column. An empty flag list means every column.
    File_List_Options options;
    Rows rows;
  };
  const Case cases[] = {
      {"every column",
       {false, false, {}},
       {"Docs||2026-01-01", "a,b.txt|1 KB|2026-01-02", "Ünïcode|12 KB|2026-01-03"}},
      {"a column unchecked leaves no gap",
       {false, false, {true, false, true}},
       {"Docs|2026-01-01", "a,b.txt|2026-01-02", "Ünïcode|2026-01-03"}},
      {"folder in upper case", {false, true, {true, false, false}}, {"DOCS", "a,b.txt", "Ünïcode"}},
      {"only selected", {true, false, {true, true, false}}, {"a,b.txt|1 KB"}},
  };
  for (const auto& c : cases) {
    Report r;
    Build_File_List_Report(list, c.options, r);
    EXPECT_EQ(Visible_Rows(r), c.rows) << c.what;
  }
  // Only selected and nothing selected: headings, no rows.
  for (auto& row : list.rows) row.selected = false;
  Report r;
  Build_File_List_Report(list, {true, false, {true, false, true}}, r);
  EXPECT_EQ(r.data.Count(), 0u);
  // The indexes are those of the report, not of the list: with "Size" left out, "Date" moves from
  // list column 2 to report column 1.
  EXPECT_EQ(r.Visible_Columns(), (std::vector<int>{0, 1}));
  EXPECT_EQ(r.headings[1].Caption, "Date");
  // With no rows the caption alone sets the width, the 4 characters of "Name".
  EXPECT_EQ(r.headings[0].Width, 4);
  // The same report object is filled again, so the builder has to replace what the last call left.
  // The width grows from 4 to 7; counted in bytes, "Ünïcode" would give 9.
  Build_File_List_Report(list, {false, false, {}}, r);
  EXPECT_EQ(r.headings[0].Width, 7);  // "Ünïcode": characters, not bytes
}

// ---- Disk space usage ----

// The number of a "1,234 KB" text.
std::int64_t Kilobytes(std::string_view text) {
  std::int64_t n = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
  }
  return n;
}

TEST_F(Disk_Report_Test, Space_Report_Rows_And_A_Sum_That_Adds_Up_As_Shown) {
  // 3000 bytes show as 2 KB twice: the sum shows 4 KB, not the 5 KB of
  // 6000 bytes; every small table file shows 1 KB and counts 1 KB.
  for (const auto id : {a_one, x})
    tessary::testing::Write_All(db() + "tags_" + std::to_string(id) + ".dat",
                                std::string(3000, 't'));
  tessary::testing::Write_All(db() + "fs_" + std::to_string(rock_1) + ".dat",
                              std::string(5 * 1024, 'f'));
  Report r;
  Build_Space_Report(*dm, messages, r);
  EXPECT_EQ(r.Visible_Columns(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(r.headings[2].Caption, "Main files size");
  ASSERT_EQ(r.data.Count(), 6u + 4u + 2u);
  EXPECT_EQ(r.data.Cell(0, 0), "Group list");
  EXPECT_EQ(r.data.Cell(0, 1), "group.dat");
  EXPECT_EQ(r.data.Cell(6, 0), "Disk");
  EXPECT_EQ(r.data.Cell(6, 1), "b two");  // disk table order (by id)
  EXPECT_EQ(r.data.Cell(7, 3), "2 KB");   // 3000 bytes of tags
  EXPECT_EQ(r.data.Cell(8, 4), "5 KB");
  EXPECT_EQ(r.data.Cell(10, 0), "---");
  EXPECT_EQ(r.data.Cell(10, 2), "");
  EXPECT_EQ(r.data.Cell(11, 0), "Sum");
  EXPECT_EQ(r.data.Cell(11, 3), "4 KB");
  EXPECT_EQ(r.data.Cell(11, 4), "5 KB");
  // Every total is the sum of the figures shown beside it, and the sum row
  // the sum of the figures shown above it.
  for (std::size_t row : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u}) {
    std::int64_t total = 0;
    for (int c = 2; c <= 5; ++c) total += Kilobytes(r.data.Cell(row, c));
    EXPECT_EQ(Kilobytes(r.data.Cell(row, 6)), total) << row;
  }
  for (int c = 2; c <= 6; ++c) {
    std::int64_t sum = 0;
    for (std::size_t row = 0; row < 10; ++row) sum += Kilobytes(r.data.Cell(row, c));
    EXPECT_EQ(Kilobytes(r.data.Cell(11, c)), sum) << c;
  }
  // The total column is as wide as its longest cell.
  EXPECT_GE(r.headings[6].Width, static_cast<std::int32_t>(r.data.Cell(11, 6).size()));
}

}  // namespace
}  // namespace tessary::report
