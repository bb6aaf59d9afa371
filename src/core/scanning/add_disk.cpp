// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/add_disk.h"

#include <optional>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/catalogue/operation_messages.h"
#include "core/loans/loans.h"
#include "core/scanning/add_disk_rules.h"
#include "core/scanning/import_scheme.h"
#include "core/scanning/scheme_list.h"
#include "core/search/name_index.h"

namespace tessary::scanning {

using catalogue::T_Disk_Params;
using catalogue::TDM;

namespace {

std::vector<std::string> Non_Blank_Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Trim(line).empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::int32_t Find_Catalogued_Disk(TDM& dm, std::uint32_t serial, const std::string& file_system,
                                  int media_kind, std::int64_t volume_size) {
  const auto& cd = dm.CD_T;
  if (!cd.Active()) return -1;
  const int sn = cd.Field_Index("CD_SN");
  const int id = cd.Field_Index("Id");
  const int pre = cd.Field_Index("PreSize");
  const auto want = static_cast<std::int32_t>(serial);
  // Many CDs of one pressing share a serial: for them the size must match.
  const bool check_size = media_kind == catalogue::kMedia_CD && (file_system == "CDFS" || file_system == "UDF");
  for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
    if (cd.Int(sn, r) != want) continue;
    if (check_size) {
      const std::int64_t recorded = cd.Int(pre, r);
      if (recorded != volume_size && recorded != 0) continue;
    }
    return static_cast<std::int32_t>(cd.Int(id, r));
  }
  return -1;
}

std::int32_t Estimate_Media_Type(std::int32_t code, const std::string& label,
                                 const std::string& file_system, std::int64_t size) {
  if (catalogue::Media_Kind(code) != catalogue::kMedia_CD) return code;
  if (file_system == "UDF" || size > 850'000'000) return catalogue::Compose_Media_Code(catalogue::kMedia_CD, 4);
  if (size < 100'000 && label == "Audio CD") return catalogue::Compose_Media_Code(catalogue::kMedia_CD, 1);
  return code;
}

Drive_Reading Read_Drive(TDM& dm, platform::Volumes& volumes, const std::string& root) {
  Drive_Reading r;
  if (root.empty()) return r;  // no drive
  r.state = Drive_State::No_Disk;
  const auto info = volumes.Read_Volume_Info(root);
  if (!info) return r;
  r.volume = *info;
  if (const auto space = volumes.Read_Disk_Space(root)) r.space = *space;
  r.media_code = Estimate_Media_Type(info->media_kind, info->label, info->file_system, r.space.total);
  r.disk_id = Find_Catalogued_Disk(dm, info->serial, info->file_system, info->media_kind, r.space.total);
  r.state = r.disk_id > 0 ? Drive_State::Catalogued_Disk : Drive_State::New_Disk;
  return r;
}

void Measure_Folder(platform::Volumes& volumes, Drive_Reading& r, const std::string& root) {
  if (!r.volume.is_folder) return;
  // The same walk as the scan's, over metadata alone.
  if (auto tree = volumes.Open_Tree(root)) r.folder_size = platform::Sum_File_Sizes(*tree, root);
}

std::int64_t Bytes_To_Read(const Drive_Reading& r) {
  return r.folder_size.value_or(r.space.total - r.space.free);
}

bool Ask_Update_Disk(TDM& dm, std::int32_t disk_id) {
  const std::string name = dm.Get_Disk_Name(disk_id);
  const std::string group = catalogue::Group_Path_Text(dm, dm.Get_Disk_Group(disk_id));
  const auto& texts = dm.texts();
  std::string text = settings::Format_Text(texts.Text("msg_Warning_Update_Disk"), {name});
  text += catalogue::kMessage_Line_Break;
  text += settings::Format_Text(texts.Text("msg_Now_Disk_Group"), {group});
  text += catalogue::kMessage_Line_Break;
  text += texts.Text("msg_Update_Or_Choose_Another_Drive");
  return dm.prompter().Ask_Yes_No({"msg_Warning_Update_Disk", texts.Text("cap_Confirm_Caption"), text, false});
}

void Fill_From_Reading(T_Disk_Params& p, const Drive_Reading& r, const std::string& root, Stamp today) {
  p.Path = root;
  p.Volume_Label = std::string(Cut_Utf8(r.volume.label, catalogue::kMax_Volume_Label));
  p.File_System = std::string(Cut_Utf8(r.volume.file_system, catalogue::kMax_File_System));
  p.CD_SN = static_cast<std::int32_t>(r.volume.serial);
  p.Disk_Size = r.space.total;
  p.Free_Space = r.space.free;
  p.PreSize = r.space.total;
  p.CDType = r.media_code;
  p.Loading_Date = today;
  p.Disk_ID = r.disk_id;
  // Drive letters do not exist here.
  p.DriveL = 0;
}

bool Check_Add_Confirm(TDM& dm, T_Disk_Params& p, const Confirm_Checks& checks, std::string& failed_key) {
  failed_key.clear();
  const auto& texts = dm.texts();
  // 1. A group: picked or typed (resolved, or created after the question).
  if (Trim(checks.group_text).empty()) {
    failed_key = "group";
    return false;
  }
  const auto group = catalogue::Resolve_Group_Path(dm, checks.group_text);
  if (group.result == catalogue::Group_Path_Result::Refused) {
    failed_key = "group";
    return false;
  }
  p.Heading_ID = group.group_id;
  // 2. A name.
  if (Trim(p.Name).empty()) {
    dm.prompter().Show_Warning({"msg_Disk_Name_Required", texts.Text("cap_Warning"),
                                texts.Text("msg_Disk_Name_Required"), true});
    failed_key = "msg_Disk_Name_Required";
    return false;
  }
  // A name the disk table would cut is refused rather than shortened.
  if (!Disk_Name_Fits(p.Name)) {
    dm.prompter().Show_Warning({"msg_Wrong_Value_Please_Change", texts.Text("cap_Warning"),
                                texts.Text("msg_Wrong_Value_Please_Change"), true});
    failed_key = "name_too_long";
    return false;
  }
  // 3, 4. Big volumes are slow to import or to checksum: ask first. A
  // folder is weighed by what it holds, not by its file system.
  const std::int64_t size = checks.folder_size.value_or(p.Disk_Size);
  if (checks.import_files && size > kBig_Disk_For_Import &&
      !dm.prompter().Ask_Yes_No({"msg_Confirm_Import_Big_Disk", texts.Text("cap_Confirm_Caption"),
                                 texts.Text("msg_Confirm_Import_Big_Disk"), true})) {
    failed_key = "msg_Confirm_Import_Big_Disk";
    return false;
  }
  if (checks.calculate_crc && size > kBig_Disk_For_CRC &&
      !dm.prompter().Ask_Yes_No({"msg_Confirm_CRC32_Big_Disk", texts.Text("cap_Confirm_Caption"),
                                 texts.Text("msg_Confirm_CRC32_Big_Disk"), true})) {
    failed_key = "msg_Confirm_CRC32_Big_Disk";
    return false;
  }
  // 5. The scheme may have been edited since it was chosen.
  if (checks.import_files && checks.scheme_file) {
    TImport_Scheme_Parser scheme;
    const bool none = checks.scheme_file->empty();
    if (none || scheme.Load_Scheme(*checks.scheme_file) != TImport_Scheme_Parser::kLoaded) {
      const std::string why = none ? std::string("no import scheme") : Scheme_Load_Error(scheme);
      dm.prompter().Show_Error({"scheme", texts.Text("cap_Error"), why, true});
      failed_key = "scheme";
      return false;
    }
  }
  // 6. The group is remembered for the next new disk.
  if (checks.remembered_group != nullptr) *checks.remembered_group = p.Heading_ID;
  return true;
}

std::int32_t Add_Disk(Scan_Context& c, T_Disk_Params& p, const Scan_Options& o) {
  const std::int32_t old_id = p.Disk_ID >= 1 && c.dm.Locate_Disk(p.Disk_ID) ? p.Disk_ID : -1;
  // A new reading and the removal of the disk it replaces are one change: a
  // crash or a failure leaves either the old disk or the new one, never
  // both or neither.
  catalogue::Catalogue_Change change(c.dm);
  // The name index of the new listing is encoded on a worker from the
  // listing's bytes, from just before they are written until the change has
  // committed (the writing and the commit mostly wait on the disk). The
  // index only speeds searches up: when it cannot be built the disk is
  // searched by scanning, and the add stands.
  std::optional<search::Name_Index_Writer> index;
  struct Hook_Scope {
    Scan_Context& c;
    decltype(Scan_Context::listing_bytes) before;
    ~Hook_Scope() { c.listing_bytes = std::move(before); }
  } hook{c, std::move(c.listing_bytes)};
  c.listing_bytes = [&](std::int32_t disk_id, std::shared_ptr<const std::string> files,
                        std::shared_ptr<const std::string> folders) {
    index.reset();
    try {
      index.emplace(c.dm, disk_id, std::move(files), std::move(folders));
    } catch (const std::exception&) {
    }
  };
  const std::int32_t id = Add_Scanned_Disk(c, p, o);
  if (id < 0) return -1;  // cancelled: the old disk is kept as it was
  if (index) index->Staged();
  // Entries that could not be read, and the volume is no longer in the
  // drive (or another one is): the disk was taken out during the reading.
  // Its listing is only a part of the disk, so nothing of it is kept, and a
  // former reading of the disk stays as it was.
  if (!c.last_scan.warnings.empty()) {
    const auto now = c.volumes.Read_Volume_Info(p.Path);
    if (!now || static_cast<std::int32_t>(now->serial) != p.CD_SN) {
      throw Error(Error::Kind::Not_Found, c.dm.texts().Text("msg_Disk_no_exists_anymore"));
    }
  }
  if (old_id > 0) {
    catalogue::Delete_Disk(c.dm, c.cache, old_id, /*keep_loans=*/true);
    loans::Move_Disk_Loans(c.dm, old_id, id);
  }
  // A listing written without its bytes handed over: its staged tables are
  // encoded while the change commits.
  if (!index) {
    try {
      index.emplace(c.dm, id);
    } catch (const std::exception&) {
    }
  }
  const std::vector<std::string> left = change.Commit();
  if (!left.empty()) {
    std::string files;
    for (const std::string& f : left) files += std::string(catalogue::kMessage_Line_Break) + f;
    Prompt warning = catalogue::Message_Prompt(c.dm, "err_FAIL_Delete_CD", "cap_Warning", true);
    warning.text += files;
    c.dm.prompter().Show_Warning(warning);
  }
  try {
    if (index) {
      index->Finish();
    } else {
      search::Build_Name_Index_After_Write(c.dm, id);
    }
  } catch (const std::exception&) {
  }
  return id;
}

bool Continue_Adding(bool continuous, std::int32_t media_code) {
  const int kind = catalogue::Media_Kind(media_code);
  return continuous && kind >= 1 && kind <= 9;
}

std::vector<std::int32_t> Add_Disks(Scan_Context& c, Add_Disk_Front_End& front_end,
                                    std::int32_t default_group) {
  std::vector<std::int32_t> added;
  T_Disk_Params p;
  for (;;) {
    Scan_Options options;
    bool continuous = false;
    if (!front_end.Run_Add_Disk_Dialog(p, default_group, options, continuous)) break;
    default_group = -1;
    const std::int32_t id = front_end.Run_Addition(c, p, options);
    front_end.Refresh();
    if (id < 0) break;
    added.push_back(id);
    if (!Continue_Adding(continuous, p.CDType)) break;
    front_end.Eject_And_Wait(p);
  }
  p.Specimens.clear();
  p.Additional_Groups.clear();
  return added;
}

int Create_Empty_Disks(TDM& dm, catalogue::Listing_Cache& cache, std::int32_t group_id,
                       const std::string& text) {
  const std::vector<std::string> names = Non_Blank_Lines(text);
  if (names.empty()) return 0;
  const auto& texts = dm.texts();
  const std::string count = std::to_string(names.size());
  if (!dm.prompter().Ask_Yes_No({"create_empty_disks", texts.Text("cap_Confirm_Caption"),
                                 "Create " + count + " new empty disk(s)?", true})) {
    return 0;
  }
  int created = 0;
  for (const auto& name : names) {
    if (catalogue::Add_Empty_Disk(dm, cache, name, group_id) > 0) ++created;
  }
  dm.prompter().Show_Info({"empty_disks_created", texts.Text("cap_Info"),
                           std::to_string(created) + " of new empty disk(s) created!", true});
  return created;
}

}  // namespace tessary::scanning
