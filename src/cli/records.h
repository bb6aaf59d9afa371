// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The records the command line prints for catalogue rows (disks, groups, a
// disk's fields, folder entries, search results), made in one place so that
// every front end that speaks the command line's records (the web view's
// JSON API) gives the same fields.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_support.h"

namespace tessary::catalogue {
class TDM;
class TDm_Disk;
struct T_Disk_Params;
}  // namespace tessary::catalogue
namespace tessary::search {
struct TFileFound_Item_Record;
}  // namespace tessary::search

namespace tessary::cli {

// The groups in tree order: each top-level group followed by its subtree.
std::vector<std::int32_t> Groups_In_Tree_Order(catalogue::TDM& dm);

// `disks`: id name group_path volume_label serial file_system used_size
// folders_count loading_date media_name code.
Record Disk_Record(catalogue::TDM& dm, std::int32_t disk_id, const catalogue::T_Disk_Params& p);

// `groups`: id parent_id group_path disk_count disks_size; false when there
// is no such group.
bool Group_Record(catalogue::TDM& dm, std::int32_t group_id, Record& out);

// `info`: every column of the disk row by its column name, then group_path,
// specimens, additional_groups; false when there is no such disk.
bool Disk_Info_Lines(catalogue::TDM& dm, std::int32_t disk_id,
                     std::vector<std::pair<std::string, std::string>>& out);

// `ls`: kind id name size date attr crc32 alt_name body, for a row of the
// listing's folders or files table.
Record Folder_Entry_Record(catalogue::TDm_Disk& l, std::int32_t disk_id, std::size_t folder_row);
Record File_Entry_Record(catalogue::TDm_Disk& l, std::int32_t disk_id, std::size_t file_row);

// `search`: kind disk_id path name size date; `every_field` adds what --json
// adds (id, group_id, alt_name, ... crc32).
Record Search_Result_Record(const search::TFileFound_Item_Record& item, bool every_field);

}  // namespace tessary::cli
