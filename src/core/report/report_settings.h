// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The check boxes of "Report by disks" as stored in the settings' section
// "Report_Disks", shared by the reports dialog and the command line.

#include "core/report/report_builders.h"

namespace tessary::settings {
class Settings;
}

namespace tessary::report {

Disk_Report_Options Read_Disk_Report_Options(const settings::Settings& settings);
// Writes every check box; tessary::Error when the settings file cannot be written.
void Write_Disk_Report_Options(settings::Settings& settings, const Disk_Report_Options& options);

}  // namespace tessary::report
