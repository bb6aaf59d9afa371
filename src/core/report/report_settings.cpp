// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/report_settings.h"

#include "core/settings/settings.h"

namespace tessary::report {

namespace {

using settings::Key;

// In the order of kDisk_Report_Keys.
constexpr Key kKeys[] = {Key::Report_Group,
                         Key::Report_Group_Disks_Size,
                         Key::Report_Group_Disks_Count,
                         Key::Report_Group_Name_By_All_Lines,
                         Key::Report_Only_Selected_Group,
                         Key::Report_Disk,
                         Key::Report_VolumeLabel,
                         Key::Report_Disk_Size,
                         Key::Report_Loading_Date,
                         Key::Report_Location,
                         Key::Report_Descr};
// This compares the counts only. Two keys swapped in kKeys would still compile, and each check box
// would then be stored under the other's key.
static_assert(std::size(kKeys) == kDisk_Report_Keys.size());

}  // namespace

// Key and option are paired by index alone: Option_Of_Key gives a reference to the i-th option,
// and the stored value of kKeys[i] is assigned through it.
Disk_Report_Options Read_Disk_Report_Options(const settings::Settings& settings) {
  Disk_Report_Options options;
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    Option_Of_Key(options, i) = settings.Get_Bool(kKeys[i]);
  }
  return options;
}

void Write_Disk_Report_Options(settings::Settings& settings, const Disk_Report_Options& options) {
  // Option_Of_Key hands out writable references, so it works on a copy of the const options.
  Disk_Report_Options copy = options;
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    settings.Set_Bool(kKeys[i], Option_Of_Key(copy, i));
}

}  // namespace tessary::report
