// SPDX-License-Identifier: GPL-3.0-or-later
// The groups as a tree and the disks of each group: the rules every front
// end shows the catalogue by, on tables as a damaged or merged catalogue
// can hold them (parents after their children, missing, loops; extra
// groups twice, for a disk's own group, for nothing).

#include "core/catalogue/group_tree.h"

#include <gtest/gtest.h>

#include "operations_fixture.h"

namespace tessary::catalogue {
namespace {

using Ids = std::vector<std::int32_t>;

class Group_Tree_Test : public Operations_Test {
 protected:
  Group_Tree_Test() {
    // The new catalogue's default group goes: only these rows count.
    dm->Heading_T.Empty_Table();
  }
  void Group(std::int32_t id, std::int32_t parent, const std::string& name) {
    MemTable& t = dm->Heading_T;
    t.Append();
    t.Fields(dm->heading_col.Id).SetInteger(id);
    t.Fields(dm->heading_col.Name).SetString(name);
    t.Fields(dm->heading_col.Parent).SetInteger(parent);
    t.Post();
  }
  void Disk(std::int32_t id, std::int32_t group, const std::string& name) {
    MemTable& t = dm->CD_T;
    t.Append();
    t.Fields(dm->cd_col.Id).SetInteger(id);
    t.Fields(dm->cd_col.Name).SetString(name);
    t.Fields(dm->cd_col.Heading_ID).SetInteger(group);
    t.Fields(dm->cd_col.FoldersCount).SetInteger(id * 10);
    t.Fields(dm->cd_col.Used_Size).SetInteger(id * 1000);
    t.Post();
  }
  void Extra(std::int32_t group, std::int32_t disk) {
    MemTable& t = dm->AG_T;
    t.Append();
    t.Fields(dm->ag_col.Group_Id).SetInteger(group);
    t.Fields(dm->ag_col.Disk_Id).SetInteger(disk);
    t.Post();
  }
};

TEST_F(Group_Tree_Test, Every_Group_Has_One_Place_Whatever_The_Table_Holds) {
  Group(5, 7, "child before its parent");
  Group(7, 0, "parent");
  Group(8, 99, "parent missing");
  Group(9, 9, "its own parent");
  // A loop of three, met first at 10: 10 goes to the top, 11 and 12 stay
  // in the loop's order below it.
  Group(10, 12, "loop a");
  Group(11, 10, "loop b");
  Group(12, 11, "loop c");
  Group(13, 11, "below the loop");
  Group(0, 0, "no id");
  Group(7, 8, "a second row of 7");
  const Group_Tree tree(*dm);
  EXPECT_EQ(tree.Top_Groups(), (Ids{7, 8, 9, 10}));
  EXPECT_EQ(tree.Child_Groups(7), Ids{5});
  EXPECT_EQ(tree.Child_Groups(10), Ids{11});
  EXPECT_EQ(tree.Child_Groups(11), (Ids{12, 13}));
  EXPECT_EQ(tree.Child_Groups(12), Ids{});
  EXPECT_EQ(tree.Child_Groups(8), Ids{});
  EXPECT_EQ(tree.In_Tree_Order(), (Ids{7, 5, 8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(tree.Group(5)->parent, 7);
  EXPECT_EQ(tree.Group(7)->name, "parent");
  EXPECT_EQ(tree.Group(0), nullptr);
  EXPECT_TRUE(tree.Is_Within(13, 10));
  EXPECT_TRUE(tree.Is_Within(5, 5));
  EXPECT_FALSE(tree.Is_Within(10, 13));
  EXPECT_FALSE(tree.Is_Within(8, 7));
}

TEST_F(Group_Tree_Test, The_Disks_Of_A_Group_Are_Its_Own_And_Its_Extra_Ones_Once_In_Table_Order) {
  Group(1, 0, "one");
  Group(2, 0, "two");
  Disk(3, 2, "c");
  Disk(1, 1, "a");
  Disk(2, 2, "b");
  Disk(4, 77, "in no group that exists");
  Extra(1, 2);    // b in one as well
  Extra(1, 2);    // twice
  Extra(2, 2);    // its own group again
  Extra(1, 4);    // a disk of no existing group, shown here
  Extra(1, 50);   // no such disk
  Extra(60, 1);   // no such group
  const Group_Tree tree(*dm);
  EXPECT_EQ(tree.Disks_Of(1), (Ids{1, 2, 4}));
  EXPECT_EQ(tree.Disks_Of(2), (Ids{2, 3}));  // the disks table is kept in id order
  EXPECT_EQ(tree.Disks_Of(77), Ids{});
  const Disk_Facts* b = tree.Disk(2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "b");
  EXPECT_EQ(b->group, 2);
  EXPECT_EQ(b->folders_count, 20);
  EXPECT_EQ(b->used_size, 2000);
  EXPECT_EQ(b->row, 1u);
  EXPECT_EQ(tree.Disk(50), nullptr);
}

}  // namespace
}  // namespace tessary::catalogue
