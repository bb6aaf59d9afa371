// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Operations on the disks of the catalogue (CD_T): adding an empty disk,
// editing, moving between groups, deleting with its listing files, specimens,
// cover images, disk codes and the setters that change many disks at once.
// Each operation writes the table files it changed before it returns, except
// where a comment says that the caller saves "cd.dat".
//
// Operations that take a disk id do nothing for an id that is not in CD_T.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/dm.h"

namespace tessary::catalogue {

class Listing_Cache;

// Disk ids, as the main window's selection gives them.
using T_IDs = std::vector<std::int32_t>;

// ---- Disks ----

// Appends a disk entered by hand: media "?" (CDType 1), file system "-",
// Adding_Mode 3, loaded today, sizes 0, no code, no price; writes its empty
// listing files, adds it (size 0) to the group's totals and saves "cd.dat",
// all as one change. Returns the new id, or 0 when the group does not exist.
std::int32_t Add_Empty_Disk(TDM& dm, Listing_Cache& cache, std::string_view name,
                            std::int32_t group_id);

// Writes the edited fields of a disk: Name, Heading_ID, Descript, Location_ID,
// CDType, Barcode, Price (null when negative), Code and CodeFlag; with
// `cover_changed`, replaces or removes the cover image; then the specimens and
// the additional groups. A changed primary group moves the disk's totals to
// the new group (a Heading_ID naming no group is ignored). Saves every file
// it changed, "cd.dat" included, as one change. False when the disk does not
// exist.
bool Update_Disk(TDM& dm, std::int32_t disk_id, const T_Disk_Params& params, bool cover_changed);

// Each sets its columns, posts and saves "cd.dat"; false for an unknown disk.
bool Rename_Disk(TDM& dm, std::int32_t disk_id, std::string_view name);
bool Set_Disk_Name_And_Description(TDM& dm, std::int32_t disk_id, std::string_view name,
                                   std::string_view description);
// Changes only Heading_ID; the totals are the caller's (see Move_Disk).
bool Set_Disk_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id);
bool Set_Disk_Has_Tags(TDM& dm, std::int32_t disk_id, bool has_tags);
// Posts the row unchanged, which renews Last_Modify.
bool Touch_Disk(TDM& dm, std::int32_t disk_id);

// The question asked before disks dragged onto a group are moved (default
// yes); true for yes.
bool Confirm_Move_Disk(TDM& dm, const T_IDs& disk_ids, std::int32_t target_group_id);
// Moves disks dragged from `source_group_id` onto `target_group_id`. A disk
// whose primary group is the source changes its primary group (its totals
// move, and an additional membership of the target goes); a disk dragged from
// one of its additional groups changes that membership instead. Returns the
// number of disks handled; 0 when the target does not exist or is the source.
int Move_Disk(TDM& dm, const T_IDs& disk_ids, std::int32_t source_group_id,
              std::int32_t target_group_id);

// The question asked before disks are deleted (default no); true for yes.
bool Confirm_Delete_Disks(TDM& dm, const T_IDs& disk_ids);

enum class Delete_Disk_Result {
  Deleted,             // the disk and all its files are gone
  Deleted_Files_Left,  // deleted, but a file of it could not be removed (a warning naming it
                       // was shown); it belongs to no disk and is moved aside at the next open
  Not_Deleted,  // the catalogue could not be saved (err_CANT_Delete_CD and why shown); nothing
                // changed
  Not_Found,    // no such disk
};
// Deletes every loan of the disk (the deletion log runs for each) and saves
// "loans.dat" when one was deleted. Returns the number deleted.
int Delete_Disk_Loans(TDM& dm, std::int32_t disk_id);
// Deletes a disk: its listing files, its loans (unless `keep_loans`, used when
// a disk read again replaces its entry), specimens, additional groups, cover
// image, its share of the group totals and its CD_T row, as one change whose
// commit point is "cd.dat". Inside a larger change a failure is thrown to it.
Delete_Disk_Result Delete_Disk(TDM& dm, Listing_Cache& cache, std::int32_t disk_id,
                               bool keep_loans);
// Deletes several disks as Delete_Disk does one, all in one change: either
// every listed disk is deleted or none is (the result then is Not_Deleted,
// with the one warning). Ids that name no disk are passed over; Not_Found
// when none names one.
Delete_Disk_Result Delete_Disks(TDM& dm, Listing_Cache& cache, const T_IDs& disk_ids, bool keep_loans);

// Replaces the disk's Specimen_T rows by `specimens`; an element with an ID
// above 0 keeps that id. Saves "specimen.dat".
bool Write_Specimens(TDM& dm, std::int32_t disk_id, const TSpecimens& specimens);

// ---- Cover images ("ci_" n + extension in the database folder) ----

class TCover_Image_Handler {
 public:
  // Copies the image at `source` to "ci_" + id + the source's extension in
  // the database folder. False when the path is empty, has no extension, does
  // not exist, cannot be read, or is the target itself; the handler then holds
  // no target.
  bool Store_Cover(TDM& dm, std::int32_t disk_id, const std::string& source);
  // The extension, with its dot, of the cover last stored ("" for none): the
  // value for CD_T.Cover_Image_FN.
  std::string Stored_Cover_Extension() const;
  const std::string& Stored_Path() const { return target_; }

 private:
  std::string target_;
};

// The longest name a file of the database folder may have: the longest a
// catalogue archive's entry holds.
inline constexpr std::size_t kMax_Catalogue_File_Name = 20;

// The extension a disk's cover is stored with, given the picture's own:
// that one, or, where "ci_" + id + it would be longer than
// kMax_Catalogue_File_Name, its beginning that fits (never cut inside a
// UTF-8 sequence).
std::string Cover_Extension_For(std::int32_t disk_id, std::string_view extension);

// The full path of a disk's cover image; empty when the id is not above 0,
// the disk has no cover extension, or the file does not exist.
std::string Cover_File(const TDM& dm, std::int32_t disk_id, std::string_view cover_image_fn);

// ---- Disk codes and batch setters (each saves "cd.dat" once when it changed a disk) ----

// The code made from a disk id: decimal, zero-padded to 5 characters.
std::string Disk_Code_Of_Id(std::int32_t disk_id);

struct Code_Assignment {
  int disks = 0;     // disks in the catalogue
  int assigned = 0;  // codes given
};
// Gives every disk without a code (CodeFlag 0) the code of its id.
Code_Assignment Assign_Missing_Codes(TDM& dm);
// Gives the listed disks the code of their id, whatever they held. Returns
// the number of disks changed.
int Set_Codes_From_Ids(TDM& dm, const T_IDs& disk_ids);
// The codes of the listed disks that exist, joined with ", ".
std::string Codes_From_Ids_Text(TDM& dm, const T_IDs& disk_ids);
int Set_Location(TDM& dm, const T_IDs& disk_ids, std::int32_t location_id);
// A negative price clears it.
int Set_Price(TDM& dm, const T_IDs& disk_ids, double price);
int Set_Description(TDM& dm, const T_IDs& disk_ids, std::string_view text);
int Set_Barcode(TDM& dm, const T_IDs& disk_ids, std::string_view text);

}  // namespace tessary::catalogue
