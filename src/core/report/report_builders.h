// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The three reports of the reports dialog, built without a window:
//  - "Report by disks": the groups in tree order with their disks;
//  - "Export file list": the rows and columns of a list as it is shown;
//  - "Disk space usage": the sizes of the catalogue's own files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/report/report_data.h"

namespace tessary::catalogue {
class TDM;
}
namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::report {

// ---- Report by disks ----

// Columns of the report by disks.
enum Disk_Report_Column : int {
  kColumn_Group = 0,
  kColumn_Group_Disks_Size = 1,
  kColumn_Group_Disks_Count = 2,
  kColumn_Disk = 3,
  kColumn_Volume_Label = 4,
  kColumn_Disk_Size = 5,
  kColumn_Loading_Date = 6,
  kColumn_Location = 7,
  kColumn_Descr = 8,
};
inline constexpr int kDisk_Report_Columns = 9;

// The check boxes of the "Report by disks" page; the setting keys of section
// "Report_Disks" are the names in kDisk_Report_Keys.
struct Disk_Report_Options {
  bool group = true;
  bool group_disks_size = false;
  bool group_disks_count = false;
  bool group_name_by_all_lines = false;
  bool only_selected_group = false;
  bool disk = true;
  bool volume_label = false;
  bool disk_size = true;
  bool loading_date = false;
  bool location = false;
  bool descr = false;

  // Unchecking "Group" unchecks the group totals and "by all lines".
  void Uncheck_Group();
  bool Column_Checked(int column) const;
  bool Any_Disk_Column() const;
};

// "Group", "Group_Disks_Size", ... in the order of the fields above.
inline constexpr std::array<const char*, 11> kDisk_Report_Keys = {"Group",
                                                                  "Group_Disks_Size",
                                                                  "Group_Disks_Count",
                                                                  "Group_Name_By_All_Lines",
                                                                  "Only_Selected_Group",
                                                                  "Disk",
                                                                  "VolumeLabel",
                                                                  "Disk_Size",
                                                                  "Loading_Date",
                                                                  "Location",
                                                                  "Descr"};
bool& Option_Of_Key(Disk_Report_Options& options, std::size_t key_index);

// The captions of columns 0 to 8: the group ones from cap_Group_Type,
// cap_Group_Disks_Size_Title, cap_Group_Disk_Count_Title; the disk ones from
// the disk property frame's labels ("Disks_Attr_Frame"), else "Disk name",
// "Volume label", "Disk size", "Loading date", "Location", "Description".
std::array<std::string, kDisk_Report_Columns> Disk_Report_Captions(
    const settings::Message_Catalogue& texts);
// The caption of "Group name by all lines".
std::string Group_Name_By_All_Lines_Caption(const settings::Message_Catalogue& texts);

// Builds the report. `selected_group` is the group selected in the tree
// (0: none); with only_selected_group and no selection the body is empty.
void Build_Disk_Report(catalogue::TDM& dm, const settings::Message_Catalogue& texts,
                       const Disk_Report_Options& options,
                       const std::array<std::string, kDisk_Report_Columns>& captions,
                       std::int32_t selected_group, Report& out);

// ---- Export file list ----

// A list as it is shown: its columns and rows.
class List_Source {
 public:
  virtual ~List_Source() = default;
  virtual std::size_t Row_Count() const = 0;
  virtual int Column_Count() const = 0;
  virtual std::string Column_Caption(int column) const = 0;
  // The text of a cell as the list shows it (column 0: the caption).
  virtual std::string Cell(std::size_t row, int column) const = 0;
  virtual bool Is_Folder(std::size_t row) const = 0;
  virtual bool Is_Selected(std::size_t row) const = 0;
};

struct File_List_Options {
  bool only_selected = false;
  bool folder_uppercase = false;
  // Per column of the source, whether it is written; columns beyond the
  // vector are written. At most 51 columns are written.
  std::vector<bool> checked;
};

void Build_File_List_Report(const List_Source& source, const File_List_Options& options,
                            Report& out);

// ---- Disk space usage ----

void Build_Space_Report(catalogue::TDM& dm, const settings::Message_Catalogue& texts, Report& out);

}  // namespace tessary::report
