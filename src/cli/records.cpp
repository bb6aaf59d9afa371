// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/records.h"

#include <cstdio>

#include "core/base/date_time.h"
#include "core/catalogue/group_tree.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/media_types.h"
#include "core/search/results.h"

namespace tessary::cli {

using catalogue::TDM;

namespace {

// Uppercase hex with no leading zeros, so 32 gives "20" and 0 gives "0". The cast keeps only the
// low 32 bits, hence at most eight digits, well within the buffer.
std::string Hex(std::int64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(v));
  return buf;
}

// Zero counts as "no checksum" and gives empty text, the same rule that Search_Result_Record
// applies to its crc32.
std::string Crc_Text(std::int64_t crc) {
  return crc == 0 ? std::string() : Hex8(static_cast<std::uint32_t>(crc));
}

// The text of a catalogue column for output.
std::string Column_Text(catalogue::MemTable& t, int col) {
  auto f = t.Fields(col);
  // Tested before the type, so that a null date comes out empty instead of being formatted as a
  // stamp.
  if (f.IsNull()) return {};
  switch (f.Type()) {
    case catalogue::Field_Type::Date:
    case catalogue::Field_Type::Date_Time:
      return Format_Stamp_Iso(f.AsDateTime());
    default:
      return f.AsString();
  }
}

// A negative price means none is set and gives empty text, while 0 is a real price: 0 gives "0.00"
// and 12.5 gives "12.50". The search output has its own copy of this rule; change both together.
std::string Price_Text(double price) {
  if (price < 0) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", price);
  return buf;
}

}  // namespace

// Builds a new Group_Tree on each call, so a caller that loops should keep the result.
std::vector<std::int32_t> Groups_In_Tree_Order(TDM& dm) { return catalogue::Group_Tree(dm).In_Tree_Order(); }

// Works from parameters the caller has already loaded. Nothing here checks that disk_id and p
// belong to the same disk.
Record Disk_Record(TDM& dm, std::int32_t disk_id, const catalogue::T_Disk_Params& p) {
  Record r;
  r.Add("id", std::int64_t{disk_id})
      .Add("name", p.Name)
      .Add("group_path", catalogue::Group_Path_Text(dm, p.Heading_ID))
      .Add("volume_label", p.Volume_Label)
      .Add("serial", Hex8(static_cast<std::uint32_t>(p.CD_SN)))
      .Add("file_system", p.File_System)
      .Add("used_size", p.Disk_Size)
      .Add("folders_count", std::int64_t{p.Folders_Count})
      .Add("loading_date", Format_Stamp_Iso(p.Loading_Date))
      .Add("media_name", catalogue::Media_Type_Name(p.CDType))
      .Add("code", p.Code);
  return r;
}

// Locate_Group puts the heading table on the group's row, and the fields are then read from that
// row. When the group is missing, out is left as it was.
bool Group_Record(TDM& dm, std::int32_t group_id, Record& out) {
  if (!dm.Locate_Group(group_id)) return false;
  auto& h = dm.Heading_T;
  // Copied out before Group_Path_Text gets the same dm, so the values hold even if that call moves
  // the table to another row.
  const std::int64_t parent = h.Fields(dm.heading_col.Parent).AsInteger();
  const std::int64_t count = h.Fields(dm.heading_col.Disk_Count).AsInteger();
  const std::int64_t size = h.Fields(dm.heading_col.Disks_Size).AsInteger();
  // Drops whatever a reused record still held, since Add would otherwise follow the old fields.
  out = Record();
  out.Add("id", std::int64_t{group_id})
      .Add("parent_id", parent)
      .Add("group_path", catalogue::Group_Path_Text(dm, group_id))
      .Add("disk_count", count)
      .Add("disks_size", size);
  return true;
}

// Unlike Group_Record, this empties the result even when the disk is not found.
bool Disk_Info_Lines(TDM& dm, std::int32_t disk_id,
                     std::vector<std::pair<std::string, std::string>>& lines) {
  lines.clear();
  if (!dm.Locate_Disk(disk_id)) return false;
  auto& cd = dm.CD_T;
  // Goes by column index, so a column added to the disk table shows up here without a change.
  for (int c = 0; c < cd.Field_Count(); ++c) {
    lines.emplace_back(cd.Field_Definition(c).name, Column_Text(cd, c));
  }
  const auto group = static_cast<std::int32_t>(cd.Fields(dm.cd_col.Heading_ID).AsInteger());
  lines.emplace_back("group_path", catalogue::Group_Path_Text(dm, group));
  // The separator goes in before each code but the first: "A" and "B" give "A, B". A disk without
  // specimens still gets the line, with an empty value.
  std::string specimens;
  for (const auto& sp : dm.Get_Specimens(disk_id)) {
    if (!specimens.empty()) specimens += ", ";
    specimens += sp.Specimen_Code;
  }
  lines.emplace_back("specimens", specimens);
  std::string extra;
  for (const auto g : dm.Get_Additional_Groups(disk_id)) {
    if (!extra.empty()) extra += ", ";
    extra += catalogue::Group_Path_Text(dm, g);
  }
  lines.emplace_back("additional_groups", extra);
  return true;
}

// r is a row index in the folders table, not a folder id; the id is read from that row and, with
// disk_id, finds the alt_name tag. The 1 in the tag key marks a folder, where File_Entry_Record
// passes 0. crc32 and body are added empty so that folders and files have the same nine fields.
Record Folder_Entry_Record(catalogue::TDm_Disk& l, std::int32_t disk_id, std::size_t r) {
  auto& t = l.Folders_T;
  const auto fid = static_cast<std::int32_t>(t.Int(l.fo.ID, r));
  Record out;
  out.Add("kind", "folder")
      .Add("id", std::int64_t{fid})
      .Add("name", std::string(t.Text(l.fo.Folder_Name, r)))
      .Add("size", t.Int(l.fo.Size, r))
      .Add("date", Format_Stamp_Iso(t.Int(l.fo.Folder_Date, r)))
      .Add("attr", Hex(t.Int(l.fo.Attr, r)))
      .Add("crc32", "")
      .Add("alt_name", l.Get_Tag({disk_id, fid, 1, catalogue::kTag_Alt_Name, {}}).value_or(""))
      .Add("body", "");
  return out;
}

Record File_Entry_Record(catalogue::TDm_Disk& l, std::int32_t disk_id, std::size_t r) {
  auto& t = l.Files_T;
  const auto fid = static_cast<std::int32_t>(t.Int(l.fi.ID, r));
  // Only a positive value is shown as body; zero or less gives an empty optional.
  // Search_Result_Record passes the number on unchanged.
  const auto body = t.Int(l.fi.Id_in_FS, r);
  Record out;
  out.Add("kind", "file")
      .Add("id", std::int64_t{fid})
      .Add("name", std::string(t.Text(l.fi.Name, r)))
      .Add("size", t.Int(l.fi.Size, r))
      .Add("date", Format_Stamp_Iso(t.Int(l.fi.File_Date, r)))
      .Add("attr", Hex(t.Int(l.fi.Attr, r)))
      .Add("crc32", Crc_Text(t.Int(l.fi.CRC32, r)))
      .Add("alt_name", l.Get_Tag({disk_id, fid, 0, catalogue::kTag_Alt_Name, {}}).value_or(""))
      .Add("body", body > 0 ? std::optional<std::int64_t>(body) : std::nullopt);
  return out;
}

Record Search_Result_Record(const search::TFileFound_Item_Record& item, bool every_field) {
  Record r;
  // The disk flag is tested first, so an item with both flags set is reported as a disk.
  r.Add("kind", item.Is_Disk     ? "disk"
                : item.Is_Folder ? "folder"
                                 : "file")
      .Add("disk_id", std::int64_t{item.Disk_ID})
      .Add("path", item.Path())
      .Add("name", item.Name)
      .Add("size", item.Size)
      .Add("date", Format_Stamp_Iso(item.Date));
  // Search_Output::Put writes these same names in the same order for --json without going through
  // this function, so a field added or renamed here must be changed there too.
  if (every_field) {
    r.Add("id", std::int64_t{item.ID})
        .Add("group_id", std::int64_t{item.Group_ID})
        .Add("alt_name", item.Alt_Name)
        .Add("sub_folders", std::int64_t{item.Sub_Folders})
        .Add("sub_files", std::int64_t{item.Sub_Files})
        .Add("location", item.Location())
        .Add("specimens", item.Specimens())
        .Add("barcode", item.Barcode())
        .Add("price", Price_Text(item.Price()))
        .Add("loans", item.Loans())
        .Add("disk_type", item.Disk_Type())
        .Add("disk_code", item.Disk_Code())
        .Add("body", std::int64_t{item.Id_in_FS})
        .Add("properties", item.Properties)
        .Add("crc32",
             item.CRC32 == 0 ? std::string() : Hex8(static_cast<std::uint32_t>(item.CRC32)));
  }
  return r;
}

}  // namespace tessary::cli
