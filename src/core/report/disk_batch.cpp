// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/disk_batch.h"

#include <cmath>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"

namespace tessary::report {

// Rewrites the text with "." as its separator and lets strtod convert it. With "," as
// decimal_separator, "12,5" becomes "12.5" and gives 12.5.
std::optional<double> Parse_Price_Text(std::string_view text, char decimal_separator) {
  text = Trim(text);
  if (text.empty()) return 0.0;
  std::string normal;
  bool separator_seen = false;
  int digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      normal.push_back(c);
      // Counted apart from the separator so that a lone "." can be refused below, while ".5" and
      // "5." pass with one digit each.
      ++digits;
    } else if ((c == '.' || c == decimal_separator) && !separator_seen) {
      // One separator of either kind is allowed. "1.234,5" fails at the comma because the point
      // has already used it up, so thousands separators are refused.
      separator_seen = true;
      normal.push_back('.');
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const double value = std::strtod(normal.c_str(), nullptr);
  // A run of several hundred digits overflows to infinity in strtod and is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool Is_Barcode_Text(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Searches the choices of one media kind after another; if two kinds share a name, the code of the
// earlier kind is returned.
std::optional<std::int32_t> Media_Code_Of_Name(std::string_view name) {
  for (int kind = catalogue::kMedia_None; kind <= catalogue::kMedia_Hard; ++kind) {
    for (const auto& choice : catalogue::Media_Choices(kind)) {
      if (Equals_Ignore_Case(choice.name, name)) return choice.code;
    }
  }
  return std::nullopt;
}

int Apply_Disk_Batch_Edit(catalogue::TDM& dm, const catalogue::T_IDs& disk_ids,
                          const Disk_Batch_Edit& edit) {
  using catalogue::Value;
  // All checks come before the Catalogue_Change is opened, so a refused edit has written nothing.
  dm.Require_Writable();
  // Id 0 means "no location" and has no row to find, so it skips the lookup.
  if (edit.location_id && *edit.location_id != 0 &&
      !dm.Location_T.Locate("ID", Value{std::int64_t{*edit.location_id}}))
    throw Error(Error::Kind::Not_Found, "no location with id " + std::to_string(*edit.location_id));
  if (edit.group_id && !dm.Locate_Group(*edit.group_id))
    throw Error(Error::Kind::Not_Found, "no group with id " + std::to_string(*edit.group_id));
  if (edit.barcode && !Is_Barcode_Text(*edit.barcode))
    throw Error(Error::Kind::Invalid,
                "a barcode holds only the digits 0-9: \"" + *edit.barcode + "\"");

  // Ids without a disk are dropped quietly: for 4, 5 and 9 with no disk 9, the edit goes to 4 and
  // 5 and the result is 2.
  catalogue::T_IDs existing;
  for (const auto id : disk_ids) {
    if (dm.Locate_Disk(id)) existing.push_back(id);
  }
  if (existing.empty() || edit.Empty()) return 0;

  catalogue::Catalogue_Change change(dm);
  if (edit.location_id) catalogue::Set_Location(dm, existing, *edit.location_id);
  if (edit.price) catalogue::Set_Price(dm, existing, *edit.price);
  if (edit.barcode) catalogue::Set_Barcode(dm, existing, *edit.barcode);
  if (edit.description) catalogue::Set_Description(dm, existing, *edit.description);
  if (edit.codes_from_ids) catalogue::Set_Codes_From_Ids(dm, existing);
  if (edit.media_code) {
    for (const auto id : existing) {
      // Edit, SetInteger and Post work on the current row of CD_T, so each disk has to be located
      // first.
      dm.Locate_Disk(id);
      dm.CD_T.Edit();
      dm.CD_T.FieldByName("CDType").SetInteger(*edit.media_code);
      dm.CD_T.Post();
    }
    // Saved once after the loop rather than once per disk.
    dm.Save_Disks();
  }
  if (edit.group_id) {
    for (const auto id : existing) {
      dm.Locate_Disk(id);
      // The old group and the size are read before Set_Disk_Group replaces the group, since
      // Move_Totals needs both.
      const auto old_group =
          static_cast<std::int32_t>(dm.CD_T.FieldByName("Heading_ID").AsInteger());
      const std::int64_t size = dm.CD_T.FieldByName("Used_Size").AsInteger();
      // A disk already in the target group has no totals to move.
      if (old_group == *edit.group_id) continue;
      catalogue::Set_Disk_Group(dm, id, *edit.group_id);
      // A disk with Used_Size 700 going from group 3 to group 8 is passed as 3, 8, 700.
      catalogue::Move_Totals(dm, old_group, *edit.group_id, size);
      // A disk now in the group as its primary group is not also an
      // additional member of it.
      catalogue::Remove_From_Group(dm, id, *edit.group_id);
    }
  }
  // An exception in any step above leaves the function before this line, so the change is then not
  // committed.
  change.Commit();
  return static_cast<int>(existing.size());
}

}  // namespace tessary::report
