// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/report_builders.h"

#include <algorithm>
#include <unordered_map>

#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/loans/loans.h"
#include "core/settings/messages.h"

namespace tessary::report {

// ---- Report by disks ----

void Disk_Report_Options::Uncheck_Group() {
  // The cleared options all depend on the group column; only_selected_group stays as it is because
  // it chooses rows, not columns.
  group = false;
  group_disks_size = false;
  group_disks_count = false;
  group_name_by_all_lines = false;
}

// Maps a column number to its check box. group_name_by_all_lines and only_selected_group have no
// column of their own and cannot be asked for here.
bool Disk_Report_Options::Column_Checked(int column) const {
  switch (column) {
    case kColumn_Group:
      return group;
    case kColumn_Group_Disks_Size:
      return group_disks_size;
    case kColumn_Group_Disks_Count:
      return group_disks_count;
    case kColumn_Disk:
      return disk;
    case kColumn_Volume_Label:
      return volume_label;
    case kColumn_Disk_Size:
      return disk_size;
    case kColumn_Loading_Date:
      return loading_date;
    case kColumn_Location:
      return location;
    case kColumn_Descr:
      return descr;
    default:
      return false;
  }
}

// Relies on the disk columns being numbered without a gap, from kColumn_Disk (3) to kColumn_Descr
// (8).
bool Disk_Report_Options::Any_Disk_Column() const {
  for (int c = kColumn_Disk; c <= kColumn_Descr; ++c) {
    if (Column_Checked(c)) return true;
  }
  return false;
}

// The order of this table must match kDisk_Report_Keys entry by entry: index 6 is "VolumeLabel"
// there and volume_label here. A new option needs a place in both. key_index must be below 11, and
// the returned reference is valid as long as the options object.
bool& Option_Of_Key(Disk_Report_Options& o, std::size_t key_index) {
  bool* fields[] = {&o.group,
                    &o.group_disks_size,
                    &o.group_disks_count,
                    &o.group_name_by_all_lines,
                    &o.only_selected_group,
                    &o.disk,
                    &o.volume_label,
                    &o.disk_size,
                    &o.loading_date,
                    &o.location,
                    &o.descr};
  return *fields[key_index];
}

std::array<std::string, kDisk_Report_Columns> Disk_Report_Captions(
    const settings::Message_Catalogue& texts) {
  std::string location = texts.Frame_Caption_Text("Location_L", "");
  if (location.empty()) location = "Location";
  // The order is that of Disk_Report_Column, because Build_Disk_Report uses one number for both
  // the caption and the check box.
  return {texts.Text("cap_Group_Type"),
          texts.Text("cap_Group_Disks_Size_Title"),
          texts.Text("cap_Group_Disk_Count_Title"),
          texts.Frame_Caption_Text("Disk_Name_L", "Disk name"),
          texts.Frame_Caption_Text("Volume_Label_L", "Volume label"),
          texts.Frame_Caption_Text("Used_Size_Title_L", "Disk size"),
          texts.Frame_Caption_Text("Loading_Date_L", "Loading date"),
          location,
          texts.Frame_Caption_Text("CD_Descript_L", "Description")};
}

std::string Group_Name_By_All_Lines_Caption(const settings::Message_Catalogue& texts) {
  return texts.Text("cap_Group_Name_By_All_Lines_Title");
}

namespace {

// The group nodes of the catalogue tree: each group's subgroups and its own
// disks (primary group), siblings ordered by name without regard to case,
// disks of equal names in disk-table order (as the tree shows them).
struct Group_Tree {
  struct Node {
    std::int32_t id = 0;
    std::size_t row = 0;                // in Heading_T
    // Indexes rather than pointers, because the node vector may move its elements while it grows.
    std::vector<std::size_t> children;  // node indexes
    std::vector<std::size_t> disks;     // CD_T rows
  };
  std::vector<Node> nodes;
  std::vector<std::size_t> top;

  // Links the groups in one pass over Heading_T, hangs the disks on them in a pass over CD_T, then
  // sorts the siblings.
  explicit Group_Tree(catalogue::TDM& dm) {
    const auto& g = dm.Heading_T;
    const int g_id = g.Field_Index("Id"), g_name = g.Field_Index("Name"),
              g_parent = g.Field_Index("Parent");
    // Group id to node index. A group is entered after its own parent lookup, so a parent has a
    // smaller index than its children. No cycle can form, even when a group names itself as
    // parent, and a walk down the tree comes to an end.
    std::unordered_map<std::int32_t, std::size_t> node_of;
    for (std::size_t r = 0; r < g.Row_Count(); ++r) {
      Node n;
      n.id = static_cast<std::int32_t>(g.Int(g_id, r));
      n.row = r;
      const auto parent =
          g.Is_Null(g_parent, r) ? 0 : static_cast<std::int32_t>(g.Int(g_parent, r));
      // A parent not met yet (later in the table, or missing) puts the
      // group at the top, as in the tree.
      const auto p = parent > 0 ? node_of.find(parent) : node_of.end();
      nodes.push_back(n);
      const std::size_t index = nodes.size() - 1;
      if (p == node_of.end())
        top.push_back(index);
      else
        nodes[p->second].children.push_back(index);
      // emplace keeps the first entry if an id occurs twice, so later subgroups and disks go to
      // the first group with that id.
      node_of.emplace(n.id, index);
    }
    const auto& d = dm.CD_T;
    const int d_group = d.Field_Index("Heading_ID"), d_name = d.Field_Index("Name");
    for (std::size_t r = 0; r < d.Row_Count(); ++r) {
      // A disk whose Heading_ID matches no group is left out of the tree, and with it out of the
      // report.
      const auto found = node_of.find(static_cast<std::int32_t>(d.Int(d_group, r)));
      if (found != node_of.end()) nodes[found->second].disks.push_back(r);
    }
    auto by_group_name = [&](std::size_t a, std::size_t b) {
      return Compare_Text(g.Text(g_name, nodes[a].row), g.Text(g_name, nodes[b].row), true) < 0;
    };
    auto by_disk_name = [&](std::size_t a, std::size_t b) {
      return Compare_Text(d.Text(d_name, a), d.Text(d_name, b), true) < 0;
    };
    // Only the index lists are sorted. The nodes themselves must keep their places, since top,
    // children and node_of refer to them by position.
    std::stable_sort(top.begin(), top.end(), by_group_name);
    for (auto& n : nodes) {
      std::stable_sort(n.children.begin(), n.children.end(), by_group_name);
      std::stable_sort(n.disks.begin(), n.disks.end(), by_disk_name);
    }
  }
};

}  // namespace

// Sets up the headings first, then picks the starting groups and walks down from them, adding rows
// and widening columns on the way.
void Build_Disk_Report(catalogue::TDM& dm, const settings::Message_Catalogue& texts,
                       const Disk_Report_Options& options,
                       const std::array<std::string, kDisk_Report_Columns>& captions,
                       std::int32_t selected_group, Report& out) {
  out.Reset(1);
  for (int c = 0; c < kDisk_Report_Columns; ++c) {
    auto& h = out.headings[static_cast<std::size_t>(c)];
    // A hidden column still gets its caption but no width. A visible one starts as wide as its
    // caption and grows with the cells.
    h.Visible = options.Column_Checked(c);
    h.Caption = captions[static_cast<std::size_t>(c)];
    h.Multi_Line = c == kColumn_Descr;
    if (h.Visible) h.Width = static_cast<std::int32_t>(Text_Length(h.Caption));
  }

  Group_Tree tree(dm);
  std::vector<std::size_t> start;
  if (options.only_selected_group) {
    // The headings are already filled at this point, so the report has columns but no rows. The
    // same happens when the selected id is not in the tree.
    if (selected_group <= 0) return;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      if (tree.nodes[i].id == selected_group) {
        // One starting node is enough, as the walk below also takes in its subgroups at every
        // depth.
        start.push_back(i);
        break;
      }
    }
  } else {
    start = tree.top;
  }

  const auto& g = dm.Heading_T;
  const int g_name = g.Field_Index("Name"), g_size = g.Field_Index("Disks_Size"),
            g_count = g.Field_Index("Disk_Count");
  const auto& d = dm.CD_T;
  const int d_name = d.Field_Index("Name"), d_label = d.Field_Index("Volume_Label"),
            d_used = d.Field_Index("Used_Size"), d_date = d.Field_Index("Loading_Date"),
            d_location = d.Field_Index("Location_ID"), d_descr = d.Field_Index("Descript");
  const bool disk_columns = options.Any_Disk_Column();

  // Depth first in tree order: a group's disk rows, then its subgroups.
  std::vector<std::size_t> stack(start.rbegin(), start.rend());
  // One record serves all rows, so its cells are cleared before each use; otherwise group texts
  // would carry over to the next disk.
  TReport_Rec rec;
  while (!stack.empty()) {
    const auto& node = tree.nodes[stack.back()];
    stack.pop_back();
    // Pushed in reverse so that the first subgroup is popped first. With subgroups A and B, B goes
    // in before A; A comes out next and its own subgroups are handled before B. The disk rows of
    // this group are still written first, as the next pop waits for the next turn of the loop.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);

    std::string group_text, size_text, count_text;
    if (options.group)
      group_text =
          catalogue::Group_Path_Prefix(dm, node.id) + std::string(g.Text(g_name, node.row));
    // The group totals come from the stored Disks_Size and Disk_Count fields and are not added up
    // from the rows shown here.
    if (options.group_disks_size) size_text = texts.Size_To_Str(g.Int(g_size, node.row));
    if (options.group_disks_count) count_text = std::to_string(g.Int(g_count, node.row));

    bool disk_row_added = false;
    if (disk_columns) {
      for (const std::size_t r : node.disks) {
        for (auto& cell : rec) cell.Text.clear();
        // For a group of three disks, the group cells appear in the first row alone, or in all
        // three when group_name_by_all_lines is set.
        if (!disk_row_added || options.group_name_by_all_lines) {
          rec[kColumn_Group].Text = group_text;
          rec[kColumn_Group_Disks_Size].Text = size_text;
          rec[kColumn_Group_Disks_Count].Text = count_text;
        }
        if (options.disk) rec[kColumn_Disk].Text = d.Text(d_name, r);
        if (options.volume_label) rec[kColumn_Volume_Label].Text = d.Text(d_label, r);
        if (options.disk_size) rec[kColumn_Disk_Size].Text = texts.Size_To_Str(d.Int(d_used, r));
        // A disk without a loading date keeps an empty cell instead of showing a converted null.
        if (options.loading_date && !d.Is_Null(d_date, r))
          rec[kColumn_Loading_Date].Text =
              settings::Format_Date(Stamp_Of_Ordinal(static_cast<Day_Ordinal>(d.Int(d_date, r))),
                                    texts.Dates().short_date);
        if (options.location)
          rec[kColumn_Location].Text =
              loans::Location_Name(dm, static_cast<std::int32_t>(d.Int(d_location, r)));
        if (options.descr) rec[kColumn_Descr].Text = d.Text(d_descr, r);
        out.data.Append(rec);
        for (int c = 0; c < kDisk_Report_Columns; ++c) {
          if (out.headings[static_cast<std::size_t>(c)].Visible)
            out.Grow_Width(c, rec[static_cast<std::size_t>(c)].Text);
        }
        disk_row_added = true;
      }
    }
    // A group that produced no disk row, being empty or with every disk column unchecked, still
    // gets one line of its own. When the group column is off, group_text is empty and the line is
    // skipped.
    if (!disk_row_added && !group_text.empty()) {
      for (auto& cell : rec) cell.Text.clear();
      rec[kColumn_Group].Text = group_text;
      rec[kColumn_Group_Disks_Size].Text = size_text;
      rec[kColumn_Group_Disks_Count].Text = count_text;
      out.data.Append(rec);
      // The other cells of this row are empty, so the group columns are the ones that can grow.
      for (int c = 0; c <= kColumn_Group_Disks_Count; ++c) {
        if (out.headings[static_cast<std::size_t>(c)].Visible)
          out.Grow_Width(c, rec[static_cast<std::size_t>(c)].Text);
      }
    }
  }
}

// ---- Export file list ----

void Build_File_List_Report(const List_Source& source, const File_List_Options& options,
                            Report& out) {
  out.Reset(0);
  std::vector<int> columns;
  // c counts source columns and columns.size() counts report columns, so unchecked columns leave
  // no gap and do not use up the limit. With checked set to true, false, true for three columns,
  // source column 2 lands in heading 1.
  for (int c = 0; c < source.Column_Count() && columns.size() < kReport_Columns; ++c) {
    const auto k = static_cast<std::size_t>(c);
    if (k < options.checked.size() && !options.checked[k]) continue;
    auto& h = out.headings[columns.size()];
    h.Visible = true;
    h.Caption = source.Column_Caption(c);
    h.Width = static_cast<std::int32_t>(Text_Length(h.Caption));
    columns.push_back(c);
  }
  // The strings own the cell texts and the views point into them. Both vectors are sized once and
  // reused for each row.
  std::vector<std::string> texts(columns.size());
  std::vector<std::string_view> views(columns.size());
  for (std::size_t r = 0; r < source.Row_Count(); ++r) {
    if (options.only_selected && !source.Is_Selected(r)) continue;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      texts[k] = source.Cell(r, columns[k]);
      // Compares the source column, not the report column: if column 0 is unchecked, nothing is
      // put in upper case.
      if (columns[k] == 0 && options.folder_uppercase && source.Is_Folder(r))
        texts[k] = Upper_Case(texts[k]);
      // Set after the text has its final value, because assigning to the string can move its
      // characters and leave an older view dangling.
      views[k] = texts[k];
      out.Grow_Width(static_cast<int>(k), texts[k]);
    }
    out.data.Append_Cells(views.data(), views.size());
  }
}

// ---- Disk space usage ----

void Build_Space_Report(catalogue::TDM& dm, const settings::Message_Catalogue& texts, Report& out) {
  out.Reset(1);
  static const char* const kCaptions[] = {
      "Category",         "Name", "Main files size", "Alt. name file size", "File storage size",
      "Cover image size", "Total"};
  for (int c = 0; c < 7; ++c) {
    auto& h = out.headings[static_cast<std::size_t>(c)];
    h.Visible = true;
    h.Caption = kCaptions[c];
    h.Width = static_cast<std::int32_t>(Text_Length(h.Caption));
  }
  auto& fs = dm.file_system();
  // An empty path and a negative answer from File_Size both count as 0, so such a file does not
  // lower the sums.
  auto size_of = [&fs](const std::string& path) -> std::int64_t {
    const std::int64_t n = path.empty() ? -1 : fs.File_Size(path);
    return n < 0 ? 0 : n;
  };
  // Every size is shown in whole kilobytes (at least 1 KB for any byte), and
  // the totals and the "Sum" row add up those shown kilobytes, so that every
  // sum reads right; a sum of the bytes would differ from the sum of the
  // rounded figures above it.
  auto kilobytes = [](std::int64_t bytes) -> std::int64_t {
    // The division rounds down: 2047 bytes give 1, and 500 bytes would give 0 without the lift to
    // 1.
    const std::int64_t k = bytes / 1024;
    return k == 0 && bytes > 0 ? 1 : k;
  };
  // Size_To_KB_Str is given bytes, so the rounded kilobytes are multiplied back.
  auto shown = [&texts](std::int64_t kb) { return texts.Size_To_KB_Str(kb * 1024); };
  // In kilobytes, in the order main, alternative names, storage, cover; entry k belongs to report
  // column 2 + k.
  std::int64_t totals[4] = {0, 0, 0, 0};
  // Writes one row and adds it to the totals. Sizes of 500, 0, 3000 and 0 bytes show as 1, 0, 2
  // and 0 KB with a row total of 3 KB.
  auto add = [&](std::string_view category, std::string_view name, std::int64_t main,
                 std::int64_t alt, std::int64_t storage, std::int64_t cover) {
    TReport_Rec rec;
    rec[0].Text = category;
    rec[1].Text = name;
    const std::int64_t sizes[4] = {kilobytes(main), kilobytes(alt), kilobytes(storage),
                                   kilobytes(cover)};
    for (int k = 0; k < 4; ++k) {
      rec[static_cast<std::size_t>(2 + k)].Text = shown(sizes[k]);
      totals[k] += sizes[k];
    }
    rec[6].Text = shown(sizes[0] + sizes[1] + sizes[2] + sizes[3]);
    out.data.Append(rec);
    // Every column grows, the total too, so the text layouts stay aligned.
    for (int c = 0; c < 7; ++c) out.Grow_Width(c, rec[static_cast<std::size_t>(c)].Text);
  };
  struct Table {
    const char* category;
    const char* file;
  };
  static const Table kTables[] = {
      {"Group list", "group.dat"},        {"CD list", "cd.dat"},
      {"Locations list", "location.dat"}, {"Borrower list", "borrower.dat"},
      {"Loans list", "loans.dat"},        {"Specimens list", "specimen.dat"}};
  // The database tables have a single file each, so its size goes under main files and the other
  // three stay 0.
  for (const auto& t : kTables) add(t.category, t.file, size_of(dm.Database_File(t.file)), 0, 0, 0);

  const auto& d = dm.CD_T;
  const int d_id = d.Field_Index("Id"), d_name = d.Field_Index("Name"),
            d_cover = d.Field_Index("Cover_Image_FN");
  for (std::size_t r = 0; r < d.Row_Count(); ++r) {
    const auto id = static_cast<std::int32_t>(d.Int(d_id, r));
    // The folder and file listings are added as bytes before rounding, so 600 and 600 bytes make
    // 1200 and show as 1 KB, not 2.
    add("Disk", d.Text(d_name, r),
        size_of(dm.Listing_File("folders_", id)) + size_of(dm.Listing_File("files_", id)),
        size_of(dm.Listing_File("tags_", id)), size_of(dm.Listing_File("fs_", id)),
        size_of(catalogue::Cover_File(dm, id, d.Text(d_cover, r))));
  }
  TReport_Rec separator;
  // No Grow_Width is needed for this row, as "---" is shorter than the caption "Category".
  separator[0].Text = "---";
  out.data.Append(separator);
  // Filled in by hand instead of through add, which expects bytes and would count the totals a
  // second time.
  TReport_Rec sum;
  sum[0].Text = "Sum";
  for (int k = 0; k < 4; ++k) sum[static_cast<std::size_t>(2 + k)].Text = shown(totals[k]);
  sum[6].Text = shown(totals[0] + totals[1] + totals[2] + totals[3]);
  out.data.Append(sum);
  // The sums can be longer than any figure above them, so the widths are checked once more.
  for (int c = 0; c < 7; ++c) out.Grow_Width(c, sum[static_cast<std::size_t>(c)].Text);
}

}  // namespace tessary::report
