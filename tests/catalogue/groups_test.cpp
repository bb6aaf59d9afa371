// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/groups.h"

#include <gtest/gtest.h>

#include "core/catalogue/disks.h"
#include "operations_fixture.h"

namespace tessary::catalogue {
namespace {

using Ids = std::vector<std::int32_t>;

// Exercises the group operations on a small tree beside the default group "Common", which has id
// 1: paths, creating, renaming, deleting, totals, and the disks' primary and additional groups.
// The operations work on the tables in dm and save as they go, so the tests check both the
// resulting rows and the number of writes per file in fs.writes. The usual course is to build the
// tree, clear the recorded writes or prompts, act, then compare. Make_Tree must run before a, b, c
// and d are used, since they are 0 until then.
class Groups_Test : public Operations_Test {
 protected:
  // A\B\C, and D beside B under A.
  void Make_Tree() {
    // Parents come first, because Create_Group refuses a parent that does not exist; 0 stands for
    // the top level.
    a = Create_Group(*dm, "A", 0);
    b = Create_Group(*dm, "B", a);
    c = Create_Group(*dm, "C", b);
    d = Create_Group(*dm, "D", a);
    // Forgets the writes of the set-up, so that a test counts only its own.
    fs.writes.clear();
  }
  std::int32_t a = 0, b = 0, c = 0, d = 0;
};

// A path text ends with the group's own name, while a prefix stops before it and keeps the closing
// backslash, so it is empty for a top group. Ancestor and descendant lists both begin with the
// group itself. An unknown id gives empty results throughout.
TEST_F(Groups_Test, Paths_Ancestors_And_Descendants) {
  Make_Tree();
  EXPECT_EQ(Group_Path_Text(*dm, c), "A\\B\\C");
  EXPECT_EQ(Group_Path_Prefix(*dm, c), "A\\B\\");
  EXPECT_EQ(Group_Path_Text(*dm, a), "A");
  EXPECT_EQ(Group_Path_Prefix(*dm, a), "");
  EXPECT_EQ(Group_Ancestors(*dm, c), (Ids{c, b, a}));
  EXPECT_EQ(Group_Descendants(*dm, a), (Ids{a, b, c, d}));
  EXPECT_EQ(Group_Descendants(*dm, b), (Ids{b, c}));
  EXPECT_EQ(Group_Ancestors(*dm, 999), Ids{});
  EXPECT_EQ(Group_Descendants(*dm, 999), Ids{});
  EXPECT_EQ(Group_Path_Text(*dm, 999), "");
  EXPECT_EQ(Group_Path_Prefix(*dm, 999), "");

  // The groups were written through: a new session sees the same tree.
  auto again = Open();
  EXPECT_EQ(Group_Path_Text(*again, c), "A\\B\\C");
  EXPECT_EQ(Group_Path_Prefix(*again, c), "A\\B\\");
}

TEST_F(Groups_Test, A_Parent_Loop_In_A_Damaged_File_Ends) {
  Make_Tree();
  ASSERT_TRUE(dm->Locate_Group(a));
  dm->Heading_T.Edit();
  // Makes A a child of C, so the parents run C, B, A and back to C. A walk has to stop when it
  // meets a group again, or it would never end.
  dm->Heading_T.FieldByName("Parent").SetInteger(c);
  dm->Heading_T.Post();
  // The row was edited directly in the table, so the structure derived from it has to be rebuilt
  // by hand.
  dm->Rebuild_Groups_Stack();
  EXPECT_EQ(Group_Ancestors(*dm, c), (Ids{c, b, a}));
  EXPECT_EQ(Group_Descendants(*dm, a), (Ids{a, b, c, d}));
  // In a loop no group is really at the top, so the test asks only for some prefix and not for a
  // particular one.
  EXPECT_FALSE(Group_Path_Prefix(*dm, c).empty());
}

// A backslash separates the parts of a path, so a name containing one is refused with a message.
// An empty name is refused silently.
TEST_F(Groups_Test, Name_Rules_For_Create_And_Rename) {
  struct Case {
    const char* name;
    bool accepted;
    std::vector<std::string> prompts;
  };
  const Case cases[] = {
      {"Music", true, {}},
      {"", false, {}},
      {"A\\B", false, {"err_Wrong_New_Group_Name"}},
      {"\\", false, {"err_Wrong_New_Group_Name"}},
  };
  const std::int32_t existing = Create_Group(*dm, "Old", 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.records.clear();
    fs.writes.clear();
    const std::int32_t id = Create_Group(*dm, c.name, 0);
    EXPECT_EQ(id != 0, c.accepted);
    // By now a new top group called "Music" exists, and the rename still succeeds: two groups on
    // the same level may share a name.
    EXPECT_EQ(Rename_Group(*dm, existing, c.name), c.accepted);
    // Creating and renaming save once each, hence two writes for an accepted name and none for a
    // refused one.
    EXPECT_EQ(fs.writes["group.dat"], c.accepted ? 2 : 0);
    // Both calls refuse a bad name with the same message, so each expected prompt appears twice.
    std::vector<std::string> twice = c.prompts;
    twice.insert(twice.end(), c.prompts.begin(), c.prompts.end());
    EXPECT_EQ(prompter.Keys(), twice);
  }
  EXPECT_EQ(dm->Get_Heading_Name(existing), "Music");
  // A missing parent or group is refused.
  EXPECT_EQ(Create_Group(*dm, "Orphan", 999), 0);
  EXPECT_FALSE(Rename_Group(*dm, 999, "X"));
}

// The cases share one tree and depend on their order: "a\x" is found only because the case before
// it created "A\X". Names match without regard to case, and one closing backslash is allowed, but
// an empty part elsewhere is refused without a question.
TEST_F(Groups_Test, Resolve_Group_Path) {
  Make_Tree();
  struct Case {
    const char* path;
    Answer answer;
    int result;
    const char* resolved;  // path of the group found or created
    bool asked;
    const char* question;  // the list of missing groups
  };
  const Case cases[] = {
      {"a\\b", Answer::Yes, Group_Path_Result::Found, "A\\B", false, ""},
      {"A\\B\\C\\", Answer::Yes, Group_Path_Result::Found, "A\\B\\C", false, ""},
      {"common", Answer::Yes, Group_Path_Result::Found, "Common", false, ""},
      {"A\\\\B", Answer::Yes, Group_Path_Result::Refused, "", false, ""},
      {"\\A", Answer::Yes, Group_Path_Result::Refused, "", false, ""},
      {"", Answer::Yes, Group_Path_Result::Refused, "", false, ""},
      {"A\\Y\\Z", Answer::No, Group_Path_Result::Refused, "", true, "\r\nY\r\nZ"},
      {"A\\X", Answer::Yes, Group_Path_Result::Created, "A\\X", true, "\r\nX"},
      {"a\\x", Answer::Yes, Group_Path_Result::Found, "A\\X", false, ""},
      {"New\\Sub", Answer::Yes, Group_Path_Result::Created, "New\\Sub", true, "\r\nNew\r\nSub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    prompter.records.clear();
    prompter.answers = {c.answer};
    const auto groups_before = dm->Heading_T.Row_Count();
    const Group_Path_Result r = Resolve_Group_Path(*dm, c.path);
    EXPECT_EQ(r.result, c.result);
    if (c.result == Group_Path_Result::Refused) {
      EXPECT_EQ(r.group_id, 0);
      // Answering No to "A\Y\Z" must leave no group behind, not even the first of the two missing
      // ones.
      EXPECT_EQ(dm->Heading_T.Row_Count(), groups_before);
    } else {
      EXPECT_EQ(Group_Path_Text(*dm, r.group_id), c.resolved);
    }
    ASSERT_EQ(prompter.records.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      const Prompt& p = prompter.records[0].prompt;
      EXPECT_EQ(p.key, "msg_Confirm_Group_Creation");
      EXPECT_EQ(p.caption, "Confirm required!");
      // Only the missing groups are listed, each on a new line, so "A\X" asks about X alone.
      EXPECT_EQ(p.text, std::string("Create group(s):") + c.question + "?");
      EXPECT_TRUE(p.default_yes);
    }
  }
}

// A subgroup or a disk whose primary group this is blocks the deletion; additional members do not,
// and their memberships go with the group.
TEST_F(Groups_Test, Delete_Group_Only_When_Empty_And_Takes_Its_Memberships) {
  Make_Tree();
  const std::int32_t disk = Add_Empty_Disk(*dm, *cache, "Disk", d);
  const std::int32_t other = Add_Empty_Disk(*dm, *cache, "Other", 1);
  ASSERT_TRUE(Add_To_Group(*dm, disk, c));
  ASSERT_TRUE(Add_To_Group(*dm, other, c));
  ASSERT_TRUE(Add_To_Group(*dm, other, b));
  EXPECT_TRUE(Group_Has_Content(*dm, b));   // a subgroup
  EXPECT_TRUE(Group_Has_Content(*dm, d));   // a disk
  EXPECT_FALSE(Group_Has_Content(*dm, c));  // additional members only
  fs.writes.clear();

  EXPECT_FALSE(Delete_Group(*dm, b));
  EXPECT_FALSE(Delete_Group(*dm, d));
  EXPECT_FALSE(Delete_Group(*dm, 999));
  EXPECT_TRUE(fs.writes.empty());

  EXPECT_TRUE(Delete_Group(*dm, c));
  EXPECT_FALSE(dm->Locate_Group(c));
  EXPECT_EQ(dm->Get_Additional_Groups(disk), Ids{});
  EXPECT_EQ(dm->Get_Additional_Groups(other), Ids{b});
  // Comparing the whole map also shows that no other file was written. Both memberships of C go in
  // a single save of ag.dat.
  EXPECT_EQ(fs.writes, (std::map<std::string, int>{{"ag.dat", 1}, {"group.dat", 1}}));

  // The last group of the catalogue stays.
  EXPECT_TRUE(Remove_From_Group(*dm, other, b));
  // The disks go first because "Disk" would keep D from being deleted, and A comes last because B
  // and D are its subgroups. "Common" is then the only group left and is refused although it is
  // empty.
  Delete_Disk(*dm, *cache, disk, false);
  Delete_Disk(*dm, *cache, other, false);
  EXPECT_TRUE(Delete_Group(*dm, b));
  EXPECT_TRUE(Delete_Group(*dm, d));
  EXPECT_TRUE(Delete_Group(*dm, a));
  ASSERT_EQ(dm->Heading_T.Row_Count(), 1u);
  EXPECT_FALSE(Delete_Group(*dm, 1));
}

TEST_F(Groups_Test, Confirm_Delete_Group_Asks_With_Default_No) {
  Make_Tree();
  prompter.answers = {Answer::No};
  EXPECT_FALSE(Confirm_Delete_Group(*dm, b));
  ASSERT_EQ(prompter.records.size(), 1u);
  EXPECT_EQ(prompter.records[0].prompt.text,
            "Are you sure you want to delete the group \"B\"?\r\nThis command has no undo!");
  // Deleting cannot be undone, so the default answer is No, unlike the questions about creating
  // groups and moving disks.
  EXPECT_FALSE(prompter.records[0].prompt.default_yes);
}

// A disk counts in its group and in every group above it. The three levels are updated together
// and group.dat is saved once.
TEST_F(Groups_Test, Totals_Over_Three_Levels_One_Save_Per_Change) {
  Make_Tree();
  const std::int32_t disk = Add_Scanned_Disk("Photos", c, 700);
  EXPECT_EQ(fs.writes["group.dat"], 1);
  for (std::int32_t g : {a, b, c}) {
    EXPECT_EQ(Group_Count(g), 1) << g;
    EXPECT_EQ(Group_Size(g), 700) << g;
  }
  EXPECT_EQ(Group_Count(d), 0);
  EXPECT_EQ(Group_Count(1), 0);

  fs.writes.clear();
  EXPECT_EQ(Delete_Disk(*dm, *cache, disk, false), Delete_Disk_Result::Deleted);
  EXPECT_EQ(fs.writes["group.dat"], 1);
  for (std::int32_t g : {a, b, c}) {
    EXPECT_EQ(Group_Count(g), 0) << g;
    EXPECT_EQ(Group_Size(g), 0) << g;
  }
  // The totals on disk match those in memory.
  auto again = Open();
  ASSERT_TRUE(again->Locate_Group(a));
  EXPECT_EQ(again->Heading_T.FieldByName("Disk_Count").AsInteger(), 0);

  fs.writes.clear();
  Move_Totals(*dm, c, c, 5);
  EXPECT_TRUE(fs.writes.empty());
  // Takes one disk and 5 bytes from C and its parents and gives them to D and its parents. A loses
  // one and gains one, ending at 0, while B and C fall to -1 because no disk was really there. The
  // two halves are saved separately, which makes two writes.
  Move_Totals(*dm, c, d, 5);
  EXPECT_EQ(Group_Count(c), -1);
  EXPECT_EQ(Group_Count(b), -1);
  EXPECT_EQ(Group_Count(a), 0);
  EXPECT_EQ(Group_Size(d), 5);
  EXPECT_EQ(fs.writes["group.dat"], 2);
}

// What a drop does depends on the role of the source. Dragged from its primary group, the disk
// gets the target as its new primary group; dragged from an additional group, only that membership
// is exchanged. A target that was already an additional group is not kept twice, and dropping onto
// the primary group makes the disk lose the source membership.
TEST_F(Groups_Test, Dragging_Disks_Between_Groups) {
  Make_Tree();
  const std::int32_t p = Create_Group(*dm, "P", 0);
  const std::int32_t q = Create_Group(*dm, "Q", 0);
  struct Case {
    const char* what;
    Ids extra_before;
    std::int32_t source, target;
    std::int32_t primary_after;
    Ids extra_after;
  };
  const Case cases[] = {
      {"from the primary group onto an additional one", {q}, p, q, q, {}},
      {"from an additional group onto the primary one", {q}, q, p, p, {}},
      {"from the primary group onto a new group", {c}, p, q, q, {c}},
      {"from an additional group onto a new group", {c}, c, q, p, {q}},
      {"from an additional group onto another additional one", {c, q}, c, q, p, {q}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    const std::int32_t disk = Add_Scanned_Disk("Disk", p, 100);
    Set_Additional_Groups(*dm, disk, cs.extra_before);
    const auto p_count = Group_Count(p);
    const auto q_count = Group_Count(q);
    EXPECT_EQ(Move_Disk(*dm, {disk}, cs.source, cs.target), 1);
    EXPECT_EQ(dm->Get_Disk_Group(disk), cs.primary_after);
    EXPECT_EQ(dm->Get_Additional_Groups(disk), cs.extra_after);
    // Totals follow the primary group only, so an exchange of additional groups must leave both
    // counts as they were.
    const bool moved = cs.primary_after != p;
    EXPECT_EQ(Group_Count(p), p_count - (moved ? 1 : 0));
    EXPECT_EQ(Group_Count(q), q_count + (moved ? 1 : 0));
    // Removes the disk again so that its totals do not carry over into the next case.
    Delete_Disk(*dm, *cache, disk, false);
  }
  // A drop onto the source group or a group that does not exist does nothing.
  const std::int32_t disk = Add_Scanned_Disk("Disk", p, 100);
  fs.writes.clear();
  EXPECT_EQ(Move_Disk(*dm, {disk}, p, p), 0);
  EXPECT_EQ(Move_Disk(*dm, {disk}, p, 999), 0);
  EXPECT_TRUE(fs.writes.empty());
}

TEST_F(Groups_Test, Confirm_Move_Names_The_Disks_And_The_Group) {
  Make_Tree();
  const std::int32_t one = Add_Empty_Disk(*dm, *cache, "One", a);
  const std::int32_t two = Add_Empty_Disk(*dm, *cache, "Two", a);
  prompter.answers = {Answer::No};
  EXPECT_FALSE(Confirm_Move_Disk(*dm, {one, two}, c));
  ASSERT_EQ(prompter.records.size(), 1u);
  EXPECT_EQ(prompter.records[0].prompt.text, "Move \"One, Two\" to group \"C\"?");
  EXPECT_EQ(prompter.records[0].prompt.caption, "Confirm required!");
  EXPECT_TRUE(prompter.records[0].prompt.default_yes);
}

// Covers additional groups, where only a real change is written: four calls to Add_To_Group with
// one success give one write.
TEST_F(Groups_Test, Additional_Groups_And_Snapshot) {
  Make_Tree();
  const std::int32_t disk = Add_Empty_Disk(*dm, *cache, "Disk", a);
  fs.writes.clear();
  EXPECT_TRUE(Add_To_Group(*dm, disk, c));
  EXPECT_FALSE(Add_To_Group(*dm, disk, c));    // the pair exists
  EXPECT_FALSE(Add_To_Group(*dm, disk, 999));  // no such group
  EXPECT_FALSE(Add_To_Group(*dm, 999, c));     // no such disk
  EXPECT_EQ(fs.writes["ag.dat"], 1);
  EXPECT_TRUE(Is_In_Group(*dm, disk, c));
  EXPECT_FALSE(Is_In_Group(*dm, disk, d));

  // Repeats and missing groups are left out, the order is kept.
  fs.writes.clear();
  // Replaces the whole list, so the earlier membership in C is gone. From d, 999, b, d there
  // remain d and b, in that order.
  Set_Additional_Groups(*dm, disk, {d, 999, b, d});
  EXPECT_EQ(dm->Get_Additional_Groups(disk), (Ids{d, b}));
  EXPECT_EQ(fs.writes["ag.dat"], 1);

  TAg_Wrapper snapshot;
  snapshot.Take_Snapshot(*dm);
  EXPECT_TRUE(snapshot.Snapshot_Has(disk, d));
  EXPECT_TRUE(snapshot.Snapshot_Has(disk, b));
  EXPECT_FALSE(snapshot.Snapshot_Has(disk, c));
  // The pair is disk first, then group; the same two ids the other way round are not a membership.
  EXPECT_FALSE(snapshot.Snapshot_Has(d, disk));
  snapshot.Drop_Snapshot();
  EXPECT_FALSE(snapshot.Snapshot_Has(disk, d));

  fs.writes.clear();
  EXPECT_TRUE(Remove_From_Group(*dm, disk, d));
  EXPECT_FALSE(Remove_From_Group(*dm, disk, d));
  // Returns the number of memberships removed: B is the only one left, so 1, and then 0. Together
  // with the removal of D that makes two writes, since the calls that found nothing did not save.
  EXPECT_EQ(Remove_From_All_Groups(*dm, disk), 1);
  EXPECT_EQ(Remove_From_All_Groups(*dm, disk), 0);
  EXPECT_EQ(fs.writes["ag.dat"], 2);
  Set_Additional_Groups(*dm, disk, {});
  EXPECT_EQ(fs.writes["ag.dat"], 2);  // nothing changed, nothing written
}

// A disk counts as inside a group if its primary or an additional group is that group or lies
// below it. "Extra" is an additional member of B, so it is in A as well, but not in C, which is
// below B. An unknown disk is in no group.
TEST_F(Groups_Test, Disk_In_Groups_Covers_Subtrees_And_Additional_Groups) {
  Make_Tree();
  const std::int32_t x = Create_Group(*dm, "X", 0);
  const std::int32_t disk = Add_Empty_Disk(*dm, *cache, "Disk", c);
  const std::int32_t extra = Add_Empty_Disk(*dm, *cache, "Extra", 1);
  Add_To_Group(*dm, extra, b);
  struct Case {
    std::int32_t disk, group;
    bool in;
  };
  const Case cases[] = {{disk, a, true},   {disk, b, true},  {disk, c, true},
                        {disk, d, false},  {disk, x, false}, {extra, a, true},
                        {extra, c, false}, {extra, 1, true}, {999, a, false}};
  for (const auto& cs : cases) {
    EXPECT_EQ(Disk_In_Groups(*dm, cs.disk, cs.group), cs.in) << cs.disk << " in " << cs.group;
  }
}

}  // namespace
}  // namespace tessary::catalogue
