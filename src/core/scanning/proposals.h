// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The proposed name, description and code of a disk about to be added,
// from the templates the settings choose.

#include <optional>
#include <string>

#include "core/catalogue/dm.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/scanner.h"

namespace tessary::settings {
class Settings;
class Message_Catalogue;
}  // namespace tessary::settings

namespace tessary::scanning {

struct Proposal_Input {
  const Drive_Reading* reading = nullptr;
  std::string root;
  std::string device_name = "-";  // the device's kernel name ("sr0"), "-" for none
  std::string group_path;
  Scan_Options options;
  std::string scheme_name;  // the import scheme, when importing
  // The name the dialog shows now; the description is made over it. Empty:
  // the proposed name (the drive was just read).
  std::optional<std::string> disk_name = std::nullopt;
};

struct Proposals {
  std::string name;
  std::string description;
  std::string code;
};

Proposals Make_Proposals(catalogue::TDM& dm, const settings::Settings& settings,
                         const settings::Message_Catalogue& messages, const Proposal_Input& in);

}  // namespace tessary::scanning
