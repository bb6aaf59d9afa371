// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue as the front ends show it: the groups as a tree and the
// disks in each group, read once from the catalogue tables. The browse tree,
// the file list, the command line and the mounted catalogue all ask this,
// so every one of them places a group and lists a group's disks by the same
// rules:
//
// - A group sits below its parent; a group whose parent is missing (or is
//   itself) sits at the top, and so does the first group in the table of a
//   loop of parents.
// - The disks of a group are the disks whose group it is and the disks it
//   holds as an extra group (the additional groups table), each once, in
//   the order of the disks table.
//
// The tree is a snapshot: a change of the groups, disks or additional
// groups needs a new one. Texts it hands out point into the tables and are
// valid while they are not changed.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/date_time.h"

namespace tessary::catalogue {

class TDM;

struct Group_Facts {
  std::int32_t id = 0;
  std::int32_t parent = 0;  // where the tree places it: 0 at the top
  std::string_view name;
  Stamp create_date = 0;
  std::int64_t disks_size = 0;
  std::size_t row = 0;  // in Heading_T
};

struct Disk_Facts {
  std::int32_t id = 0;
  std::int32_t group = 0;  // its own group (Heading_ID)
  std::string_view name;
  std::int32_t folders_count = 0;
  std::int64_t used_size = 0;
  Stamp loading_date = 0;
  std::int32_t location_id = 0;
  std::size_t row = 0;  // in CD_T
};

class Group_Tree {
 public:
  explicit Group_Tree(const TDM& dm);

  // The groups at the top, in the order of the groups table.
  const std::vector<std::int32_t>& Top_Groups() const { return top_; }
  // The groups directly below `group`, in the order of the groups table.
  const std::vector<std::int32_t>& Child_Groups(std::int32_t group) const;
  // Every group, each top group followed by the groups below it (a group
  // before its children, children in table order).
  std::vector<std::int32_t> In_Tree_Order() const;
  // The disks shown in `group` (its own and its extra ones), each once.
  const std::vector<std::int32_t>& Disks_Of(std::int32_t group) const;

  // nullptr when no such group or disk (an id of 0 or less is none).
  const Group_Facts* Group(std::int32_t id) const;
  const Disk_Facts* Disk(std::int32_t id) const;
  // Whether `group` is `ancestor` or lies below it.
  bool Is_Within(std::int32_t group, std::int32_t ancestor) const;

  const std::vector<Group_Facts>& Groups() const { return groups_; }
  const std::vector<Disk_Facts>& Disks() const { return disks_; }

 private:
  struct Members {
    std::vector<std::int32_t> groups;
    std::vector<std::int32_t> disks;
  };
  const Members* Members_Of(std::int32_t group) const;

  std::vector<Group_Facts> groups_;  // in table order
  std::vector<Disk_Facts> disks_;    // in table order, the first row of an id
  std::unordered_map<std::int32_t, std::size_t> group_at_, disk_at_;
  std::unordered_map<std::int32_t, Members> members_;
  std::vector<std::int32_t> top_;
};

}  // namespace tessary::catalogue
