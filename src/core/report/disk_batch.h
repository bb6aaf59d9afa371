// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Values applied to many disks at once (the multi-disk property dialog and
// "tessary-cli disk set"): each value that is set is written to every listed
// disk, all of them in one change of the catalogue, so "cd.dat" is saved
// once and a failure leaves every disk as it was.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue/disks.h"

namespace tessary::report {

struct Disk_Batch_Edit {
  std::optional<std::int32_t> location_id;  // 0: no location
  std::optional<std::int32_t> media_code;   // CDType
  std::optional<double> price;              // negative: no price
  std::optional<std::string> barcode;       // digits only (or empty)
  std::optional<std::string> description;
  std::optional<std::int32_t> group_id;  // the primary group; totals move along
  bool codes_from_ids = false;           // every disk gets the code of its id
  bool Empty() const {
    return !location_id && !media_code && !price && !barcode && !description && !group_id &&
           !codes_from_ids;
  }
};

// A price as typed: empty gives 0; otherwise one decimal number, with "." or
// `decimal_separator` as the separator and no sign ("12,5" with ",", "12.5").
// Nothing for any other text ("12,5,3", "abc", "-1").
std::optional<double> Parse_Price_Text(std::string_view text, char decimal_separator);
// True when the text holds only the digits 0-9 (an empty text too).
bool Is_Barcode_Text(std::string_view text);
// The media code of a media type name ("CD-R", "?", "-"), compared without
// regard to case; nothing for an unknown name.
std::optional<std::int32_t> Media_Code_Of_Name(std::string_view name);

// Applies the edit to the disks that exist; returns how many disks were
// changed. Throws tessary::Error (nothing changed) for a location or group
// that does not exist, a barcode that is not digits, or a failed save.
int Apply_Disk_Batch_Edit(catalogue::TDM& dm, const catalogue::T_IDs& disk_ids,
                          const Disk_Batch_Edit& edit);

}  // namespace tessary::report
