// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/add_disk_rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/base/text.h"
#include "core/catalogue/groups.h"
#include "core/scanning/add_disk.h"
#include "core/settings/messages.h"

namespace tessary::scanning {

using platform::Drive;
using platform::Drive_Kind;

int Preselected_Drive(const std::vector<Drive>& drives) {
  for (std::size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].kind == Drive_Kind::Cd_Rom) return static_cast<int>(i);
  }
  return drives.empty() ? -1 : 0;
}

// The result holds copies in list order, so a position in it is not a position in `drives`;
// Find_Drive can map an entry back.
std::vector<Drive> Cd_Rom_Drives(const std::vector<Drive>& drives) {
  std::vector<Drive> out;
  for (const Drive& d : drives) {
    if (d.kind == Drive_Kind::Cd_Rom) out.push_back(d);
  }
  return out;
}

int Find_Drive(const std::vector<Drive>& drives, const Drive& drive) {
  // The two ways of matching never mix: a drive with a device is not found by its root, and one
  // without a device matches only entries that have none either. The first match wins.
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const Drive& d = drives[i];
    // An optical drive keeps its device while discs come and go; a mounted
    // volume or a folder is known by its root.
    const bool same = !drive.device.empty() ? d.device == drive.device && d.kind == drive.kind
                                            : d.device.empty() && d.root == drive.root;
    if (same) return static_cast<int>(i);
  }
  return -1;
}

std::optional<Drive> Drive_Of_Root(const std::vector<Drive>& drives, const std::string& root) {
  for (const Drive& d : drives) {
    // Without the emptiness test an empty `root` would match the first drive that has no scan
    // root.
    if (!root.empty() && d.Scan_Root() == root) return d;
  }
  return std::nullopt;
}

bool Drive_Has_Volume(platform::Volumes& volumes, const Drive& drive) {
  const std::string root = drive.Scan_Root();
  return !root.empty() && volumes.Read_Volume_Info(root).has_value();
}

bool Wait_For_Disk(platform::Volumes& volumes, const std::vector<Drive>& drives, int& index,
                   Wait_Front_End& front_end) {
  // Evaluated anew on each call, because Show_Waiting may change `index` through its reference.
  auto valid = [&] { return index >= 0 && static_cast<std::size_t>(index) < drives.size(); };
  if (!valid()) return false;
  if (Drive_Has_Volume(volumes, drives[static_cast<std::size_t>(index)])) return true;
  front_end.Show_Waiting(index);
  // The volume is read again instead of relying on how the dialog ended, so a cancel with no disk
  // present gives false. `index` keeps the user's choice even then.
  return valid() && Drive_Has_Volume(volumes, drives[static_cast<std::size_t>(index)]);
}

int Smart_Drive_Select(catalogue::TDM& dm, platform::Volumes& volumes,
                       const std::vector<Drive>& drives) {
  for (std::size_t i = 0; i < drives.size(); ++i) {
    const std::string root = drives[i].Scan_Root();
    if (root.empty()) continue;
    // Drives are probed one by one up to the first hit; unreadable and catalogued ones come back
    // in other states and are passed over.
    const Drive_Reading r = Read_Drive(dm, volumes, root);
    if (r.state == Drive_State::New_Disk) return static_cast<int>(i);
  }
  return -1;
}

bool Try_Smart_Drive_Select(bool first_reading, std::size_t drive_count, bool setting_on,
                            std::int32_t catalogued_disk_id) {
  // Read_Drive leaves the id at -1 both for a new disk and for no disk, so neither starts the
  // smart choice.
  return first_reading && drive_count > 1 && setting_on && catalogued_disk_id > 0;
}

bool Catch_New_Disk(catalogue::TDM& dm, platform::Volumes& volumes, const Drive& drive,
                    const Arrival_Situation& s) {
  // The flags and the drive kind are tested first, so that the volume is read only when the answer
  // can still be yes.
  if (!s.main_window_active || !s.catch_new_disks || s.busy || !s.catalogue_writable) return false;
  if (drive.kind != Drive_Kind::Cd_Rom && drive.kind != Drive_Kind::Removable) return false;
  const std::string root = drive.Scan_Root();
  if (root.empty()) return false;
  return Read_Drive(dm, volumes, root).state == Drive_State::New_Disk;
}

std::int32_t Group_For_New_Disk(catalogue::TDM& dm, std::int32_t default_group,
                                std::int32_t& remembered_group) {
  // A default group that can't be located falls through and leaves `remembered_group` untouched.
  if (default_group > 0 && dm.Locate_Group(default_group)) {
    remembered_group = default_group;
    return default_group;
  }
  if (remembered_group > 0 && dm.Locate_Group(remembered_group)) return remembered_group;
  const auto& t = dm.Heading_T;
  if (!t.Active() || t.Row_Count() == 0) return 0;
  // The first group the tree shows: the first top-level group in table order.
  const int id = t.Field_Index("Id");
  const int parent = t.Field_Index("Parent");
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    const auto p = static_cast<std::int32_t>(t.Int(parent, r));
    // A group whose parent can't be located counts as top-level too. The choice made here is not
    // written to `remembered_group`.
    if (p <= 0 || !dm.Locate_Group(p)) return static_cast<std::int32_t>(t.Int(id, r));
  }
  // Reached only when every row names a parent that can be located, as when two groups are each
  // other's parent; the first row then serves.
  return static_cast<std::int32_t>(t.Int(id, 0));
}

bool Group_Path_Well_Formed(std::string_view path) {
  const std::string_view p = Trim(path);
  if (p.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = p.find(catalogue::kGroup_Path_Separator, start);
    if (sep == std::string_view::npos) return true;
    // In "A\\B" the first separator is at 1, so `start` becomes 2 and the next one is found at 2:
    // an empty name. In "A\" nothing is found from 2 on, so a trailing separator passes.
    if (sep == start) return false;
    start = sep + 1;
  }
}

std::uint8_t Adding_Mode_Code(const Scan_Options& o) {
  // Folders-only wins when both options are set. Adding_Mode_Text tests in the same order, which
  // keeps the stored code and the text in agreement.
  if (o.scan_only_folders) return 1;
  return o.import_files ? 2 : 0;
}

namespace {

std::string Box_Caption(const settings::Message_Catalogue& m, const char* box,
                        const char* english) {
  const settings::Translation t = m.Find_Translation(kAdd_Disk_Section, box);
  std::string caption = t.caption.empty() ? std::string(english) : t.caption;
  // An accelerator mark is not part of the text.
  if (const auto amp = caption.find('&'); amp != std::string::npos) caption.erase(amp, 1);
  return caption;
}

}  // namespace

std::string Adding_Mode_Text(const settings::Message_Catalogue& m, const Scan_Options& o,
                             const std::string& scheme_name) {
  if (o.scan_only_folders) return Box_Caption(m, kScan_Only_Folders_Box, "Scan only folders");
  if (o.import_files) {
    return Box_Caption(m, kImport_Files_Box, "Import files to storage") + " (" + scheme_name + ")";
  }
  return "-";
}

bool Disk_Name_Fits(std::string_view name) {
  // Bytes are counted, not characters: 128 two-byte letters make 256 and are refused.
  return name.size() <= kMax_Disk_Name;
}

bool Barcode_Valid(std::string_view barcode) {
  if (barcode.size() > kMax_Barcode) return false;
  for (const char c : barcode) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<double> Parse_Price(std::string_view text) {
  std::string s(Trim(text));
  if (s.empty()) return -1.0;
  for (char& c : s) {
    // std::from_chars takes only "." as decimal separator, whatever the locale. Grouping is not
    // understood: "1,234.50" becomes "1.234.50", which stops at the second point and is refused
    // below.
    if (c == ',') c = '.';
  }
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be consumed, so "12 EUR" fails. std::from_chars also accepts "inf" and
  // "nan", hence the finiteness test. Refusing negatives keeps -1 free to mean no price.
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  return value;
}

std::string Price_Text(double price) {
  if (price < 0) return {};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", price);
  std::string s = buffer;
  // "12.50" stays; "12.00" is shown as "12".
  if (s.size() > 3 && s.compare(s.size() - 3, 3, ".00") == 0) s.resize(s.size() - 3);
  return s;
}

}  // namespace tessary::scanning
