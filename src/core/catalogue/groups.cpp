// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/groups.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/base/text.h"
#include "core/catalogue/operation_messages.h"

namespace tessary::catalogue {
namespace {

std::int32_t As_Id(std::int64_t v) {
  return static_cast<std::int32_t>(v);
}

// Reads the row the Heading_T cursor stands on, so a successful Locate_Group has to come first.
std::int32_t Current_Parent(TDM& dm) {
  return As_Id(dm.Heading_T.FieldByName("Parent").AsInteger());
}

// Ids of every group, for telling top-level and orphaned groups apart.
std::unordered_set<std::int32_t> Group_Ids(const TDM& dm) {
  // Rows are read by number, so the Heading_T cursor stays where the caller left it. A closed
  // table gives an empty set.
  std::unordered_set<std::int32_t> ids;
  const MemTable& t = dm.Heading_T;
  if (!t.Active()) return ids;
  const int id = t.Field_Index("Id");
  for (std::size_t r = 0; r < t.Row_Count(); ++r) ids.insert(As_Id(t.Int(id, r)));
  return ids;
}

// On success the AG_T cursor stands on the matching row; Remove_From_Group relies on that for its
// Delete.
bool Locate_Pair(TDM& dm, std::int32_t disk_id, std::int32_t group_id) {
  return dm.AG_T.Active() && dm.AG_T.Locate("Group_Id;Disk_Id", {Value{std::int64_t{group_id}},
                                                                 Value{std::int64_t{disk_id}}});
}

// Neither looks for an existing pair nor saves. Add_To_Group tests with Locate_Pair first, and
// Set_Additional_Groups clears the disk's rows and skips repeats.
void Append_Pair(TDM& dm, std::int32_t disk_id, std::int32_t group_id) {
  MemTable& t = dm.AG_T;
  t.Append();
  t.FieldByName("Group_Id").SetInteger(group_id);
  t.FieldByName("Disk_Id").SetInteger(disk_id);
  t.Post();
}

// Deletes every AG_T row whose `column` holds `id`; returns how many went.
int Delete_Ag_Rows(TDM& dm, std::string_view column, std::int32_t id) {
  MemTable& t = dm.AG_T;
  if (!t.Active()) return 0;
  const int col = t.Field_Index(column);
  int deleted = 0;
  // Earlier lookups may have left the cursor anywhere, so the walk starts from the first row.
  t.First();
  while (!t.Eof()) {
    // The cursor advances only past a row that is kept. With ids 5, 5, 7 and id 5, deleting the
    // first row makes the second 5 current; a Next here would step over it.
    if (t.Int(col, static_cast<std::size_t>(t.Current_Row())) == id) {
      t.Delete();  // the next row becomes current
      ++deleted;
      // Deleting the last row leaves the cursor on the new last row with the
      // end flag set; nothing is skipped.
    } else {
      t.Next();
    }
  }
  return deleted;
}

// Adds `count` and `size` to the group itself and to its ancestors; removal passes negative
// values. For C below B below A, a count of 1 and a size of 700 raise Disk_Count by 1 and
// Disks_Size by 700 in three rows. An unknown group has an empty chain, so nothing changes.
void Change_Totals(TDM& dm, std::int32_t group_id, std::int32_t count, std::int64_t size) {
  // Every group of the chain changes, and "group.dat" is written once.
  Catalogue_Change change(dm);
  for (const std::int32_t id : Group_Ancestors(dm, group_id)) {
    // Group_Ancestors has finished its walk and left the cursor elsewhere, so the row is located
    // again before Edit.
    if (!dm.Locate_Group(id)) continue;
    MemTable& t = dm.Heading_T;
    t.Edit();
    const Field disk_count = t.FieldByName("Disk_Count");
    const Field disks_size = t.FieldByName("Disks_Size");
    disk_count.SetInteger(disk_count.AsInteger() + count);
    disks_size.SetInteger(disks_size.AsInteger() + size);
    t.Post();
    dm.Save_Groups();
  }
  change.Commit();
}

}  // namespace

// ---- Group names ----

Group_Name_Check Check_Group_Name(std::string_view name) {
  if (name.empty()) return Group_Name_Check::Empty;
  // A separator inside a name would make paths ambiguous: a group called "A\B" would read as B
  // below A.
  if (name.find(kGroup_Path_Separator) != std::string_view::npos)
    return Group_Name_Check::Has_Separator;
  return Group_Name_Check::Ok;
}

bool Accept_Group_Name(TDM& dm, std::string_view name) {
  switch (Check_Group_Name(name)) {
    case Group_Name_Check::Ok:
      return true;
    case Group_Name_Check::Empty:
      return false;
    case Group_Name_Check::Has_Separator:
      dm.prompter().Show_Warning(
          Message_Prompt(dm, "err_Wrong_New_Group_Name", "cap_Warning", true));
      return false;
  }
  return false;
}

// ---- Groups ----

std::int32_t Create_Group(TDM& dm, std::string_view name, std::int32_t parent_id) {
  if (!Accept_Group_Name(dm, name)) return 0;
  // A parent of 0 or less means top level and needs no lookup; such a value is stored as 0 below.
  if (parent_id > 0 && !dm.Locate_Group(parent_id)) return 0;
  MemTable& t = dm.Heading_T;
  t.Append();
  t.FieldByName("Name").SetString(name);
  t.FieldByName("Parent").SetInteger(parent_id > 0 ? parent_id : 0);
  t.FieldByName("Disk_Count").SetInteger(0);
  t.FieldByName("Disks_Size").SetInteger(0);
  t.Post();
  // Nothing here sets Id, so the new id is read back from the posted row while that row is still
  // current.
  const std::int32_t id = As_Id(t.FieldByName("Id").AsInteger());
  dm.Save_Groups();
  return id;
}

bool Rename_Group(TDM& dm, std::int32_t group_id, std::string_view name) {
  // An unknown group is refused before the name is checked, so no name warning appears for it.
  // Edit then works on the row located here.
  if (!dm.Locate_Group(group_id)) return false;
  if (!Accept_Group_Name(dm, name)) return false;
  dm.Heading_T.Edit();
  dm.Heading_T.FieldByName("Name").SetString(name);
  dm.Heading_T.Post();
  dm.Save_Groups();
  return true;
}

// Only child groups and primary disks count as content. Additional listings in AG_T do not,
// because Delete_Group removes those rows itself. Both scans go by row number and move no cursor.
bool Group_Has_Content(TDM& dm, std::int32_t group_id) {
  const MemTable& groups = dm.Heading_T;
  if (groups.Active()) {
    const int parent = groups.Field_Index("Parent");
    for (std::size_t r = 0; r < groups.Row_Count(); ++r) {
      if (groups.Int(parent, r) == group_id) return true;
    }
  }
  const MemTable& disks = dm.CD_T;
  if (disks.Active()) {
    const int heading = disks.Field_Index("Heading_ID");
    for (std::size_t r = 0; r < disks.Row_Count(); ++r) {
      if (disks.Int(heading, r) == group_id) return true;
    }
  }
  return false;
}

// Only asks. Whether the group may be deleted at all is decided later by Delete_Group.
bool Confirm_Delete_Group(TDM& dm, std::int32_t group_id) {
  const std::string name = dm.Get_Heading_Name(group_id);
  Prompt p = Message_Prompt(dm, "msg_Confirm_Delete_Group", "cap_Confirm_Group_Delete_Caption",
                            false, {name});
  p.text += std::string(kMessage_Line_Break) + dm.texts().Text("msg_Command_Has_No_Undo");
  return dm.prompter().Ask_Yes_No(p);
}

bool Delete_Group(TDM& dm, std::int32_t group_id) {
  if (!dm.Locate_Group(group_id)) return false;
  // A group with subgroups or disks, or the only group, is never deleted: the
  // disks' primary groups and the tree must keep naming existing groups.
  if (dm.Heading_T.RecordCount() <= 1 || Group_Has_Content(dm, group_id)) return false;
  // Opened after the refusals, so a refused call starts no change. The pairs go before the group
  // row, which leaves no AG_T row naming a missing group.
  Catalogue_Change change(dm);
  if (Delete_Ag_Rows(dm, "Group_Id", group_id) > 0) dm.Save_Additional_Groups();
  // Delete removes whatever row is current, so the group is made current again right before it.
  dm.Locate_Group(group_id);
  dm.Heading_T.Delete();
  dm.Save_Groups();
  change.Commit();
  return true;
}

// Works in three steps: split the path into names, follow existing groups as far as they go, then
// offer to create the rest. The result carries the id of the last group named.
Group_Path_Result Resolve_Group_Path(TDM& dm, std::string_view path) {
  // Split at "\"; an empty name before a "\" refuses the path, a trailing
  // "\" is ignored.
  std::vector<std::string> names;
  // For "A\B\" the separators at 1 and 3 give A and B, and start ends at 4, the path's size, so no
  // third name is added. In "A\\B" the second separator sits at start, 2, and the path is refused;
  // "\A" fails the same way at 0.
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = path.find(kGroup_Path_Separator, start);
    if (sep == std::string_view::npos) {
      // Cut before the lookup, so an overlong typed name is compared in the same form it would be
      // created with.
      if (start < path.size()) names.emplace_back(Cut_Utf8(path.substr(start), kMax_Group_Name));
      break;
    }
    if (sep == start) return {};
    names.emplace_back(Cut_Utf8(path.substr(start, sep - start), kMax_Group_Name));
    start = sep + 1;
  }
  if (names.empty()) return {};

  const MemTable& t = dm.Heading_T;
  if (!t.Active()) return {};
  const int id_col = t.Field_Index("Id");
  const int name_col = t.Field_Index("Name");
  const int parent_col = t.Field_Index("Parent");
  const auto ids = Group_Ids(dm);
  // A group counts as top-level when its parent is 0 or names no group: the
  // tree shows such a group at the top.
  auto child_named = [&](std::int32_t parent, std::string_view name) -> std::int32_t {
    // The first matching row in table order wins when siblings share a name.
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      const auto p = As_Id(t.Int(parent_col, r));
      const bool top = p <= 0 || !ids.count(p);
      // Searching under 0 takes the whole top level, orphans included: a group whose Parent is 9
      // matches there when no group 9 exists. Below the top the parent id must match exactly.
      if ((parent == 0 ? top : p == parent) && Equals_Ignore_Case(t.Text(name_col, r), name)) {
        return As_Id(t.Int(id_col, r));
      }
    }
    return 0;
  };

  std::int32_t current = 0;
  std::size_t matched = 0;
  // Stops at the first missing name with `current` on the deepest existing group. If only A of
  // "A\B\C" exists, matched is 1 and B and C are still to be created, B directly below A.
  for (; matched < names.size(); ++matched) {
    const std::int32_t found = child_named(current, names[matched]);
    if (found == 0) break;
    current = found;
  }
  if (matched == names.size()) return {Group_Path_Result::Found, current};

  std::string missing;
  for (std::size_t i = matched; i < names.size(); ++i)
    missing += std::string(kMessage_Line_Break) + names[i];
  // Asked before the change is opened, so a "no" has nothing to undo.
  if (!dm.prompter().Ask_Yes_No(Message_Prompt(dm, "msg_Confirm_Group_Creation",
                                               "cap_Confirm_Caption", true, {missing}))) {
    return {};
  }
  // All the missing groups or none.
  Catalogue_Change change(dm);
  // child_named is not used from here on, so the id set gathered earlier need not learn about the
  // new groups.
  for (std::size_t i = matched; i < names.size(); ++i) {
    // Each new group becomes the parent of the next name.
    current = Create_Group(dm, names[i], current);
    // Returning here skips Commit, which is what gives up the groups already made by this loop.
    if (current == 0) return {};
  }
  change.Commit();
  return {Group_Path_Result::Created, current};
}

// Moves the Heading_T cursor, so callers must locate their row again afterwards. With group 7
// below 3 and 3 at the top, the result is 7, 3. A parent id that names no group ends the chain
// like a top-level one.
std::vector<std::int32_t> Group_Ancestors(TDM& dm, std::int32_t group_id) {
  std::vector<std::int32_t> chain;
  std::int32_t id = group_id;
  // The parent chain of a sound catalogue ends at the top; the repeat test
  // keeps a damaged file with a parent loop from hanging the program.
  while (id > 0 && std::find(chain.begin(), chain.end(), id) == chain.end() &&
         dm.Locate_Group(id)) {
    chain.push_back(id);
    id = Current_Parent(dm);
  }
  return chain;
}

// One pass over the table files each id under its parent, and a stack then replaces recursion. If
// 1 has children 2 and 3, and 2 has child 4, the result is 1, 2, 4, 3.
std::vector<std::int32_t> Group_Descendants(TDM& dm, std::int32_t group_id) {
  std::vector<std::int32_t> out;
  if (!dm.Locate_Group(group_id)) return out;
  const MemTable& t = dm.Heading_T;
  const int id_col = t.Field_Index("Id");
  const int parent_col = t.Field_Index("Parent");
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> children;
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    children[As_Id(t.Int(parent_col, r))].push_back(As_Id(t.Int(id_col, r)));
  }
  std::unordered_set<std::int32_t> seen;
  std::vector<std::int32_t> stack{group_id};
  while (!stack.empty()) {
    const std::int32_t id = stack.back();
    stack.pop_back();
    // An id already listed is dropped, so a parent loop ends and no group comes out twice.
    if (!seen.insert(id).second) continue;
    out.push_back(id);
    const auto it = children.find(id);
    if (it == children.end()) continue;
    // Pushed in reverse so that children come out in table order.
    for (auto c = it->second.rbegin(); c != it->second.rend(); ++c) stack.push_back(*c);
  }
  return out;
}

std::string Group_Path_Text(TDM& dm, std::int32_t group_id) {
  const auto chain = Group_Ancestors(dm, group_id);
  std::string text;
  // The chain runs from the group upwards, so it is read backwards to put the top-level name
  // first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!text.empty()) text.push_back(kGroup_Path_Separator);
    text += dm.Get_Heading_Name(*it);
  }
  return text;
}

std::string Group_Path_Prefix(const TDM& dm, std::int32_t group_id) {
  const TGroups_Stack& stack = dm.Groups_Stack;
  auto it = group_id > 0 ? stack.find(group_id) : stack.end();
  if (it == stack.end()) return {};
  std::string prefix;
  std::int32_t id = it->second.Parent;
  // At most one step per group: a parent loop in a damaged file ends here.
  for (std::size_t steps = 0; id > 0 && steps < stack.size(); ++steps) {
    it = stack.find(id);
    if (it == stack.end()) break;
    prefix.insert(0, it->second.Name + kGroup_Path_Separator);
    id = it->second.Parent;
  }
  return prefix;
}

bool Disk_In_Groups(TDM& dm, std::int32_t disk_id, std::int32_t group_id) {
  const std::int32_t primary = dm.Get_Disk_Group(disk_id);
  // A negative group ends the test before any additional group is read.
  if (primary < 0) return false;
  // The subtree is gathered once and searched for the primary and additional groups alike. An
  // unknown group gives an empty list, hence false.
  const auto below = Group_Descendants(dm, group_id);
  auto among = [&](std::int32_t g) {
    return std::find(below.begin(), below.end(), g) != below.end();
  };
  if (among(primary)) return true;
  for (const std::int32_t g : dm.Get_Additional_Groups(disk_id)) {
    if (among(g)) return true;
  }
  return false;
}

// ---- Group totals ----

void Add_To_Totals(TDM& dm, std::int32_t group_id, std::int64_t size) {
  Change_Totals(dm, group_id, 1, size);
}

void Remove_From_Totals(TDM& dm, std::int32_t group_id, std::int64_t size) {
  Change_Totals(dm, group_id, -1, -size);
}

void Move_Totals(TDM& dm, std::int32_t old_group_id, std::int32_t new_group_id, std::int64_t size) {
  // For different groups, a shared ancestor loses the disk and gets it back: moving from A\B to
  // A\C lowers B, raises C and leaves A as it was.
  if (old_group_id == new_group_id) return;
  Remove_From_Totals(dm, old_group_id, size);
  Add_To_Totals(dm, new_group_id, size);
}

// ---- Additional groups ----

bool Add_To_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id) {
  // The totals are not touched here: an additional listing does not alter Disk_Count or
  // Disks_Size.
  if (!dm.AG_T.Active() || !dm.Locate_Disk(disk_id) || !dm.Locate_Group(group_id)) return false;
  if (Locate_Pair(dm, disk_id, group_id)) return false;
  Append_Pair(dm, disk_id, group_id);
  dm.Save_Additional_Groups();
  return true;
}

bool Is_In_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id) {
  return Locate_Pair(dm, disk_id, group_id);
}

bool Remove_From_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id) {
  bool removed = false;
  // A pair occurs once; a file written elsewhere may repeat it, so all go.
  while (Locate_Pair(dm, disk_id, group_id)) {
    dm.AG_T.Delete();
    removed = true;
  }
  if (removed) dm.Save_Additional_Groups();
  return removed;
}

int Remove_From_All_Groups(TDM& dm, std::int32_t disk_id) {
  const int removed = Delete_Ag_Rows(dm, "Disk_Id", disk_id);
  if (removed > 0) dm.Save_Additional_Groups();
  return removed;
}

void Set_Additional_Groups(TDM& dm, std::int32_t disk_id, const TAdditional_Groups& groups) {
  if (!dm.AG_T.Active()) return;
  // The old rows go even when the disk itself no longer exists; in that case nothing is added in
  // their place.
  bool changed = Delete_Ag_Rows(dm, "Disk_Id", disk_id) > 0;
  if (dm.Locate_Disk(disk_id)) {
    std::vector<std::int32_t> added;
    for (const std::int32_t g : groups) {
      // Given 4, 4, 9 with no group 9, a single row for 4 is written.
      if (std::find(added.begin(), added.end(), g) != added.end() || !dm.Locate_Group(g)) continue;
      Append_Pair(dm, disk_id, g);
      added.push_back(g);
      changed = true;
    }
  }
  // Replacing a list by an equal one still counts as a change, because rows were deleted. Only a
  // call that removes and adds nothing skips the save.
  if (changed) dm.Save_Additional_Groups();
}

// ---- Snapshot ----

void TAg_Wrapper::Take_Snapshot(const TDM& dm) {
  pairs_.clear();
  const MemTable& t = dm.AG_T;
  if (t.Active()) {
    const int group = t.Field_Index("Group_Id");
    const int disk = t.Field_Index("Disk_Id");
    pairs_.reserve(t.Row_Count());
    for (std::size_t r = 0; r < t.Row_Count(); ++r)
      pairs_.emplace_back(As_Id(t.Int(disk, r)), As_Id(t.Int(group, r)));
    // Snapshot_Has uses a binary search, which needs this order.
    std::sort(pairs_.begin(), pairs_.end());
  }
  taken_ = true;
}

void TAg_Wrapper::Drop_Snapshot() {
  pairs_.clear();
  // clear alone keeps the capacity; this asks for the memory back.
  pairs_.shrink_to_fit();
  taken_ = false;
}

// The pair must be built disk first, as stored. Without a snapshot the list is empty and the
// answer is false.
bool TAg_Wrapper::Snapshot_Has(std::int32_t disk_id, std::int32_t group_id) const {
  return std::binary_search(pairs_.begin(), pairs_.end(), std::make_pair(disk_id, group_id));
}

}  // namespace tessary::catalogue
