// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/group_tree.h"

#include <algorithm>

#include "core/catalogue/dm.h"

namespace tessary::catalogue {
namespace {

// A date or date-and-time cell as a Stamp; 0 when null.
Stamp Stamp_Of_Cell(const MemTable& t, int col, std::size_t row) {
  if (t.Is_Null(col, row)) return 0;
  const std::int64_t v = t.Int(col, row);
  return t.Field_Definition(col).type == Field_Type::Date ? Stamp_Of_Ordinal(static_cast<Day_Ordinal>(v)) : v;
}

const std::vector<std::int32_t> kNone;

}  // namespace

Group_Tree::Group_Tree(const TDM& dm) {
  const MemTable& g = dm.Heading_T;
  const Heading_Columns& gc = dm.heading_col;
  groups_.reserve(g.Row_Count());
  for (std::size_t r = 0; r < g.Row_Count(); ++r) {
    const auto id = static_cast<std::int32_t>(g.Int(gc.Id, r));
    if (id <= 0 || group_at_.count(id)) continue;
    Group_Facts f;
    f.id = id;
    f.parent = g.Is_Null(gc.Parent, r) ? 0 : static_cast<std::int32_t>(g.Int(gc.Parent, r));
    f.name = g.Text(gc.Name, r);
    f.create_date = Stamp_Of_Cell(g, gc.Create_Date, r);
    f.disks_size = g.Int(gc.Disks_Size, r);
    f.row = r;
    group_at_.emplace(id, groups_.size());
    groups_.push_back(f);
  }

  // Where each group goes: below a parent that exists. A loop of parents
  // (a damaged file) would leave its groups unreachable from the top: it is
  // broken at the group of the loop that comes first in the table, which
  // goes to the top with the rest of the loop below it.
  enum : std::uint8_t { kUnseen, kOnPath, kDone };
  std::vector<std::uint8_t> state(groups_.size(), kUnseen);
  std::vector<std::size_t> path;
  for (std::size_t start = 0; start < groups_.size(); ++start) {
    path.clear();
    std::size_t at = start;
    bool looped = false;
    while (state[at] == kUnseen) {
      state[at] = kOnPath;
      path.push_back(at);
      const auto parent = group_at_.find(groups_[at].parent);
      if (parent == group_at_.end()) {
        groups_[at].parent = 0;
        break;
      }
      at = parent->second;
      looped = state[at] == kOnPath;
    }
    if (looped) {
      // `at` is where the walk met its own path: the groups from there on
      // form the loop.
      std::size_t first = at;
      for (auto p = std::find(path.begin(), path.end(), at); p != path.end(); ++p) first = std::min(first, *p);
      groups_[first].parent = 0;
    }
    for (std::size_t p : path) state[p] = kDone;
  }
  for (const Group_Facts& f : groups_) {
    if (f.parent == 0) {
      top_.push_back(f.id);
    } else {
      members_[f.parent].groups.push_back(f.id);
    }
  }

  const MemTable& cd = dm.CD_T;
  const CD_Columns& dc = dm.cd_col;
  disks_.reserve(cd.Row_Count());
  for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
    const auto id = static_cast<std::int32_t>(cd.Int(dc.Id, r));
    if (id <= 0 || disk_at_.count(id)) continue;
    Disk_Facts f;
    f.id = id;
    f.group = static_cast<std::int32_t>(cd.Int(dc.Heading_ID, r));
    f.name = cd.Text(dc.Name, r);
    f.folders_count = static_cast<std::int32_t>(cd.Int(dc.FoldersCount, r));
    f.used_size = cd.Int(dc.Used_Size, r);
    f.loading_date = Stamp_Of_Cell(cd, dc.Loading_Date, r);
    f.location_id = static_cast<std::int32_t>(cd.Int(dc.Location_ID, r));
    f.row = r;
    disk_at_.emplace(id, disks_.size());
    disks_.push_back(f);
  }

  // Extra groups by disk, then every disk into its groups in table order.
  const MemTable& ag = dm.AG_T;
  const AG_Columns& ac = dm.ag_col;
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> extra;
  for (std::size_t r = 0; r < ag.Row_Count(); ++r) {
    const auto group = static_cast<std::int32_t>(ag.Int(ac.Group_Id, r));
    const auto disk = static_cast<std::int32_t>(ag.Int(ac.Disk_Id, r));
    if (group_at_.count(group) && disk_at_.count(disk)) extra[disk].push_back(group);
  }
  for (const Disk_Facts& d : disks_) {
    if (group_at_.count(d.group)) members_[d.group].disks.push_back(d.id);
    const auto more = extra.find(d.id);
    if (more == extra.end()) continue;
    for (std::int32_t group : more->second) {
      std::vector<std::int32_t>& list = members_[group].disks;
      // Listed once: in its own group, or twice in the same extra group.
      if (group == d.group || (!list.empty() && list.back() == d.id)) continue;
      list.push_back(d.id);
    }
  }
}

const Group_Tree::Members* Group_Tree::Members_Of(std::int32_t group) const {
  const auto it = members_.find(group);
  return it == members_.end() ? nullptr : &it->second;
}

const std::vector<std::int32_t>& Group_Tree::Child_Groups(std::int32_t group) const {
  const Members* m = Members_Of(group);
  return m ? m->groups : kNone;
}

const std::vector<std::int32_t>& Group_Tree::Disks_Of(std::int32_t group) const {
  const Members* m = Members_Of(group);
  return m ? m->disks : kNone;
}

const Group_Facts* Group_Tree::Group(std::int32_t id) const {
  const auto it = group_at_.find(id);
  return it == group_at_.end() ? nullptr : &groups_[it->second];
}

const Disk_Facts* Group_Tree::Disk(std::int32_t id) const {
  const auto it = disk_at_.find(id);
  return it == disk_at_.end() ? nullptr : &disks_[it->second];
}

std::vector<std::int32_t> Group_Tree::In_Tree_Order() const {
  std::vector<std::int32_t> order;
  order.reserve(groups_.size());
  std::vector<std::int32_t> stack(top_.rbegin(), top_.rend());
  while (!stack.empty()) {
    const std::int32_t id = stack.back();
    stack.pop_back();
    order.push_back(id);
    const std::vector<std::int32_t>& below = Child_Groups(id);
    stack.insert(stack.end(), below.rbegin(), below.rend());
  }
  return order;
}

bool Group_Tree::Is_Within(std::int32_t group, std::int32_t ancestor) const {
  // The placed parents have no loop: the walk ends at the top.
  for (const Group_Facts* g = Group(group); g != nullptr; g = Group(g->parent)) {
    if (g->id == ancestor) return true;
  }
  return false;
}

}  // namespace tessary::catalogue
