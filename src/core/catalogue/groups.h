// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The group tree of the catalogue: creating, renaming and deleting groups,
// typed group paths, ancestors and descendants, the per-group disk totals, and
// the additional groups a disk is also listed in (AG_T).
//
// Groups form a tree through Heading_T.Parent (0 or null: top level). Group
// paths are written with "\" between the names; a group name never holds "\".
// Every operation writes the table files it changed before it returns.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalogue/dm.h"

namespace tessary::catalogue {

inline constexpr char kGroup_Path_Separator = '\\';
inline constexpr std::size_t kMax_Group_Name = 50;

// ---- Group names ----

enum class Group_Name_Check { Ok, Empty, Has_Separator };
Group_Name_Check Check_Group_Name(std::string_view name);
// The name rule as the group name dialogs apply it: true for a usable name;
// an empty name is refused silently, a name holding "\" with the warning
// err_Wrong_New_Group_Name.
bool Accept_Group_Name(TDM& dm, std::string_view name);

// ---- Groups ----

// Appends a group under `parent_id` (0: top level) and saves "group.dat".
// Returns the new id, or 0 when the name breaks the name rule (see
// Accept_Group_Name) or the parent does not exist.
std::int32_t Create_Group(TDM& dm, std::string_view name, std::int32_t parent_id);
// Renames a group and saves "group.dat"; false (nothing changed) for an
// unknown group or a name that breaks the rule.
bool Rename_Group(TDM& dm, std::int32_t group_id, std::string_view name);
// True when a group has the group as parent or a disk has it as primary group.
bool Group_Has_Content(TDM& dm, std::int32_t group_id);
// The question asked before a group is deleted (default no); true for yes.
bool Confirm_Delete_Group(TDM& dm, std::int32_t group_id);
// Deletes an empty group: its Heading_T row (the deletion log runs) and the
// additional-group rows naming it; saves "ag.dat" when rows went, then
// "group.dat". Refused (false, nothing changed) for an unknown group, a group
// with content, and the last group of the catalogue.
bool Delete_Group(TDM& dm, std::int32_t group_id);

// The outcome of Resolve_Group_Path.
struct Group_Path_Result {
  enum Kind : int { Refused = 0, Created = 1, Found = 2 };
  int result = Refused;
  std::int32_t group_id = 0;
};
// Finds the group a typed path such as "A\B\C" names (names compared without
// regard to case). When some names are missing, asks msg_Confirm_Group_Creation
// and on yes creates them. An empty name before a "\" gives Refused.
Group_Path_Result Resolve_Group_Path(TDM& dm, std::string_view path);

// The group, its parent, ... up to the top-level group; empty for an unknown
// group.
std::vector<std::int32_t> Group_Ancestors(TDM& dm, std::int32_t group_id);
// The group and every group below it, depth first, children in table order;
// empty for an unknown group.
std::vector<std::int32_t> Group_Descendants(TDM& dm, std::int32_t group_id);
// "A\B\C": the names from the top-level group down to the group.
std::string Group_Path_Text(TDM& dm, std::int32_t group_id);
// "A\B\": the names of the ancestors only, each followed by "\", read from
// dm.Groups_Stack; empty for a top-level group.
std::string Group_Path_Prefix(const TDM& dm, std::int32_t group_id);
// True when the disk's primary group or one of its additional groups is the
// group or lies below it.
bool Disk_In_Groups(TDM& dm, std::int32_t disk_id, std::int32_t group_id);

// ---- Group totals (Disk_Count, Disks_Size over each group's subtree) ----

// Adds one disk of `size` bytes to the group and each ancestor; every group
// changed is saved on its own ("group.dat" once per group).
void Add_To_Totals(TDM& dm, std::int32_t group_id, std::int64_t size);
void Remove_From_Totals(TDM& dm, std::int32_t group_id, std::int64_t size);
// Remove_From_Totals (old) then Add_To_Totals (new); nothing when equal.
void Move_Totals(TDM& dm, std::int32_t old_group_id, std::int32_t new_group_id, std::int64_t size);

// ---- Additional groups (AG_T); each saves "ag.dat" when it changed a row ----
// (TDM::Get_Additional_Groups gives a disk's additional groups.)

// Lists the disk in the group too; false when the pair exists already or the
// disk or the group does not exist.
bool Add_To_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id);
bool Is_In_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id);
bool Remove_From_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id);
// Returns the number of rows removed.
int Remove_From_All_Groups(TDM& dm, std::int32_t disk_id);
// Replaces the disk's additional groups by `groups`, in array order. Repeated
// ids and ids of groups that do not exist are left out.
void Set_Additional_Groups(TDM& dm, std::int32_t disk_id, const TAdditional_Groups& groups);

// A copy of the (group, disk) pairs of AG_T, taken before a tree is built so
// that membership tests during the build need no table lookups.
class TAg_Wrapper {
 public:
  void Take_Snapshot(const TDM& dm);
  void Drop_Snapshot();
  bool Snapshot_Has(std::int32_t disk_id, std::int32_t group_id) const;
  bool Has_Snapshot() const { return taken_; }

 private:
  // Sorted (disk id, group id) pairs.
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs_;
  bool taken_ = false;
};

}  // namespace tessary::catalogue
