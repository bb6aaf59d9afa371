// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/disks.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/base/error.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/operation_messages.h"
#include "core/platform/file_system.h"

namespace tessary::catalogue {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kCDType_Unknown = 1;  // "?"
constexpr std::int32_t kAdding_Mode_By_Hand = 3;
constexpr const char* kCover_Prefix = "ci_";

std::int32_t As_Id(std::int64_t v) {
  return static_cast<std::int32_t>(v);
}

// Edits the located disk row with `set`, then posts it.
template <typename Setter>
void Edit_Current_Disk(TDM& dm, Setter&& set) {
  // Works on whatever row is current, so the caller must have located the disk just before.
  // Nothing is saved to file here; that is left to the caller, which lets a batch post many rows
  // and save once.
  dm.CD_T.Edit();
  set(dm.CD_T);
  dm.CD_T.Post();
}

// Runs `set` on every listed disk that exists and saves "cd.dat" once when
// one changed; returns how many changed.
template <typename Setter>
int For_Listed_Disks(TDM& dm, const T_IDs& disk_ids, Setter&& set) {
  // Counts rows posted, not values that differ: the ids {4, 4, 9} with no disk 9 give 2, even if
  // disk 4 already held the value.
  int changed = 0;
  for (const std::int32_t id : disk_ids) {
    if (!dm.Locate_Disk(id)) continue;
    Edit_Current_Disk(dm, [&](MemTable& t) { set(t, id); });
    ++changed;
  }
  if (changed > 0) dm.Save_Disks();
  return changed;
}

// Code and flag are set together, because a row whose flag is 0 counts as having no code in
// `Assign_Missing_Codes`.
void Set_Code_Of_Id(MemTable& t, std::int32_t id) {
  t.FieldByName("Code").SetString(Disk_Code_Of_Id(id));
  t.FieldByName("CodeFlag").SetInteger(1);
}

// A negative price means "no price" and empties the field, while 0 is stored as a real price.
void Set_Price_Field(MemTable& t, double price) {
  if (price < 0) {
    t.FieldByName("Price").Clear();
  } else {
    t.FieldByName("Price").SetFloat(price);
  }
}

// Deletes the disk's Specimen_T rows and appends the given ones.
void Replace_Specimens(TDM& dm, std::int32_t disk_id, const TSpecimens& specimens) {
  MemTable& t = dm.Specimen_T;
  // Without an active specimen table there is nothing to replace, and the call ends quietly.
  if (!t.Active()) return;
  const int disk = t.Field_Index("ID_Disk");
  const int id_col = t.Field_Index("ID");
  t.First();
  // The cursor moves on only past a row that is kept. After a delete the current row is tested
  // again, since it is now the one that followed; calling `Next` there would skip it.
  while (!t.Eof()) {
    if (t.Int(disk, static_cast<std::size_t>(t.Current_Row())) == disk_id) {
      t.Delete();
    } else {
      t.Next();
    }
  }
  // Collected after the deletion, so the ids this disk's own specimens had are free to be taken
  // again and only other disks' ids block them.
  std::unordered_set<std::int32_t> used;
  for (std::size_t r = 0; r < t.Row_Count(); ++r) used.insert(As_Id(t.Int(id_col, r)));
  for (const TSpecimen& s : specimens) {
    t.Append();  // the hook gives an id from the counter
    t.Fields(disk).SetInteger(disk_id);
    t.FieldByName("Specimen_Code").SetString(s.Specimen_Code);
    // A stored specimen keeps its id so that loans naming it still do; an id
    // taken by another row keeps the counter's instead.
    if (s.ID > 0 && !used.count(s.ID)) {
      t.Fields(id_col).SetInteger(s.ID);
      // The counter is raised to at least the kept id, so that later ids do not run into it: with
      // the counter at 12 and a kept id of 20 it becomes 20.
      dm.Specimen_Counter = std::max(dm.Specimen_Counter, s.ID);
    }
    // Read back from the row, as it may be the kept id or the counter's. Given two specimens with
    // id 7, the first keeps 7 and the second finds it used and stays with the counter's id.
    used.insert(As_Id(t.Fields(id_col).AsInteger()));
    t.Post();
  }
}

// The comparison of normalized paths needs no file on disk; `equivalent` then catches two
// spellings or links that lead to one file. The error code keeps a missing file from throwing, and
// an error counts as "not the same".
bool Same_File(const std::string& a, const std::string& b) {
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

// ---- Disks ----

std::int32_t Add_Empty_Disk(TDM& dm, Listing_Cache& cache, std::string_view name,
                            std::int32_t group_id) {
  // The group must exist; otherwise 0 is returned before any change is opened.
  if (!dm.CD_T.Active() || !dm.Locate_Group(group_id)) return 0;
  // The row, its empty listing files and the group totals in one change: a
  // failure anywhere leaves the catalogue as it was.
  Catalogue_Change change(dm);
  MemTable& t = dm.CD_T;
  t.Append();
  t.FieldByName("Volume_Label").SetString("");
  t.FieldByName("Name").SetString(name);
  t.FieldByName("Heading_ID").SetInteger(group_id);
  t.FieldByName("CD_SN").SetInteger(0);
  t.FieldByName("File_System").SetString("-");
  t.FieldByName("Descript").SetString("");
  t.FieldByName("Loading_Date").SetDate(Ordinal_Of_Stamp(dm.Now()));
  t.FieldByName("PreSize").SetInteger(0);
  t.FieldByName("Used_Size").SetInteger(0);
  t.FieldByName("Free_Space").SetInteger(0);
  t.FieldByName("FoldersCount").SetInteger(0);
  t.FieldByName("CDType").SetInteger(kCDType_Unknown);
  t.FieldByName("HaveTags").SetInteger(0);
  t.FieldByName("HaveBodies").SetInteger(0);
  t.FieldByName("DriveL").SetInteger(0);
  t.FieldByName("Location_ID").SetInteger(0);
  t.FieldByName("Adding_Mode").SetInteger(kAdding_Mode_By_Hand);
  t.FieldByName("Barcode").SetString("");
  t.FieldByName("Price").Clear();
  t.FieldByName("Code").SetString("");
  t.FieldByName("CodeFlag").SetInteger(0);
  t.Post();
  // The id is not set above; it is taken from the posted row and ties the listing files to the
  // disk.
  const std::int32_t id = As_Id(t.FieldByName("Id").AsInteger());

  dm.Note_Listing_Changed(id);
  cache.Create_Listing(id);
  cache.Save_Listing(id);
  cache.Release_Listing(id);
  // The new disk adds a size of 0 to the group's totals.
  Add_To_Totals(dm, group_id, 0);
  dm.Save_Disks();
  change.Commit();
  return id;
}

bool Update_Disk(TDM& dm, std::int32_t disk_id, const T_Disk_Params& params, bool cover_changed) {
  if (!dm.Locate_Disk(disk_id)) return false;
  Catalogue_Change change(dm);
  MemTable& t = dm.CD_T;
  // Group, size and cover are read before anything is written: the totals are later moved from the
  // old group to the new one, and by then the row no longer holds the old group.
  const std::int32_t old_group = As_Id(t.FieldByName("Heading_ID").AsInteger());
  const std::int64_t used_size = t.FieldByName("Used_Size").AsInteger();
  const std::string stored_extension = t.FieldByName("Cover_Image_FN").AsString();
  std::int32_t new_group = params.Heading_ID;
  // An unknown group does not stop the update: the disk stays in its old group and the other
  // fields are still written.
  if (new_group != old_group && !dm.Locate_Group(new_group)) new_group = old_group;

  // The cover first: storing it may fail, and the row is posted once.
  std::string cover_extension = stored_extension;
  if (cover_changed) {
    // For disk 12 with ".jpg" stored, this is the full path of "ci_12.jpg" if that file exists. A
    // wanted cover equal to that path or to ".jpg" changes nothing; another path replaces the
    // cover, and an empty one removes it.
    const std::string current = Cover_File(dm, disk_id, stored_extension);
    const std::string& wanted = params.Cover_Image_File;
    // A record read by Get_Disk_Params holds the stored extension, not a
    // path: that is the current cover, unchanged.
    const bool unchanged = wanted == current || (!wanted.empty() && wanted == stored_extension);
    if (!unchanged) {
      // The old file is deleted even when a new cover follows, because the new one may have
      // another extension and so another file name. If the source is then refused, the extension
      // stays empty and the disk ends up without a cover.
      if (!current.empty()) dm.Delete_File(current);
      cover_extension.clear();
      if (!wanted.empty()) {
        TCover_Image_Handler handler;
        if (handler.Store_Cover(dm, disk_id, wanted))
          cover_extension = handler.Stored_Cover_Extension();
      }
    }
  }

  // The edit writes to the current row, so the disk is located again after the group and cover
  // steps.
  dm.Locate_Disk(disk_id);
  Edit_Current_Disk(dm, [&](MemTable& row) {
    row.FieldByName("Name").SetString(params.Name);
    row.FieldByName("Heading_ID").SetInteger(new_group);
    row.FieldByName("Descript").SetString(params.Descript);
    row.FieldByName("Location_ID").SetInteger(params.Location_ID);
    row.FieldByName("CDType").SetInteger(params.CDType);
    row.FieldByName("Barcode").SetString(params.Barcode);
    Set_Price_Field(row, params.Price);
    row.FieldByName("Code").SetString(params.Code);
    // An empty code resets the flag to 0, which lets `Assign_Missing_Codes` give the disk a code
    // later.
    row.FieldByName("CodeFlag").SetInteger(params.Code.empty() ? 0 : 1);
    row.FieldByName("Cover_Image_FN").SetString(cover_extension);
  });
  // The totals follow the disk to its new group, as a drag in the tree does.
  Move_Totals(dm, old_group, new_group, used_size);
  Write_Specimens(dm, disk_id, params.Specimens);
  Set_Additional_Groups(dm, disk_id, params.Additional_Groups);
  dm.Save_Disks();
  change.Commit();
  return true;
}

bool Rename_Disk(TDM& dm, std::int32_t disk_id, std::string_view name) {
  if (!dm.Locate_Disk(disk_id)) return false;
  Edit_Current_Disk(dm, [&](MemTable& t) { t.FieldByName("Name").SetString(name); });
  dm.Save_Disks();
  return true;
}

bool Set_Disk_Name_And_Description(TDM& dm, std::int32_t disk_id, std::string_view name,
                                   std::string_view description) {
  if (!dm.Locate_Disk(disk_id)) return false;
  Edit_Current_Disk(dm, [&](MemTable& t) {
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Descript").SetString(description);
  });
  dm.Save_Disks();
  return true;
}

// Changes only the primary group in the row. The group id is not checked and the totals are not
// touched, so a caller that moves a disk must do both, as `Move_Disk` does.
bool Set_Disk_Group(TDM& dm, std::int32_t disk_id, std::int32_t group_id) {
  if (!dm.Locate_Disk(disk_id)) return false;
  Edit_Current_Disk(dm, [&](MemTable& t) { t.FieldByName("Heading_ID").SetInteger(group_id); });
  dm.Save_Disks();
  return true;
}

bool Set_Disk_Has_Tags(TDM& dm, std::int32_t disk_id, bool has_tags) {
  if (!dm.Locate_Disk(disk_id)) return false;
  Edit_Current_Disk(dm,
                    [&](MemTable& t) { t.FieldByName("HaveTags").SetInteger(has_tags ? 1 : 0); });
  dm.Save_Disks();
  return true;
}

// The setter is empty on purpose: the row passes through Edit and Post with its values as they
// are, and the table is saved.
bool Touch_Disk(TDM& dm, std::int32_t disk_id) {
  if (!dm.Locate_Disk(disk_id)) return false;
  Edit_Current_Disk(dm, [](MemTable&) {});
  dm.Save_Disks();
  return true;
}

// Ids without a disk are left out of the names shown, just as `Move_Disk` skips them.
bool Confirm_Move_Disk(TDM& dm, const T_IDs& disk_ids, std::int32_t target_group_id) {
  std::string names;
  for (const std::int32_t id : disk_ids) {
    if (!dm.Locate_Disk(id)) continue;
    if (!names.empty()) names += ", ";
    names += dm.CD_T.FieldByName("Name").AsString();
  }
  const std::string group = dm.Get_Heading_Name(target_group_id);
  return dm.prompter().Ask_Yes_No(Message_Prompt(dm, "msg_Confirm_MoveDisk_To_Group",
                                                 "cap_Confirm_Caption", true, {names, group}));
}

int Move_Disk(TDM& dm, const T_IDs& disk_ids, std::int32_t source_group_id,
              std::int32_t target_group_id) {
  // Equal groups would make the steps below remove a disk from the group it should stay in, so
  // that case ends here with 0.
  if (source_group_id == target_group_id || !dm.Locate_Group(target_group_id)) return 0;
  Catalogue_Change change(dm);
  int moved = 0;
  for (const std::int32_t id : disk_ids) {
    T_Disk_Params p;
    if (!dm.Get_Disk_Params(id, p)) continue;
    const auto& extra = p.Additional_Groups;
    const bool target_is_extra =
        std::find(extra.begin(), extra.end(), target_group_id) != extra.end();
    // Moving from group 3 to 8, a disk whose primary group is 3 gets 8 as its primary group, and
    // its size moves between the totals.
    if (p.Heading_ID == source_group_id) {
      Set_Disk_Group(dm, id, target_group_id);
      Move_Totals(dm, source_group_id, target_group_id, p.Disk_Size);
      // The primary group covers the target now.
      if (target_is_extra) Remove_From_Group(dm, id, target_group_id);
    } else {
      // The disk is in the source only as an extra group: with primary 5 and extra 3, a move from
      // 3 to 8 leaves 5 and the totals alone and swaps extra 3 for 8. If 8 is already its primary
      // or an extra group, only 3 is removed, which avoids a double membership.
      Remove_From_Group(dm, id, source_group_id);
      if (!target_is_extra && p.Heading_ID != target_group_id)
        Add_To_Group(dm, id, target_group_id);
    }
    ++moved;
  }
  change.Commit();
  return moved;
}

bool Confirm_Delete_Disks(TDM& dm, const T_IDs& disk_ids) {
  if (disk_ids.empty()) return false;
  // One disk is named in the question; for several only their number is given.
  Prompt p = disk_ids.size() == 1
                 ? Message_Prompt(dm, "msg_Confirm_Delete_Disk", "cap_Confirm_Disk_Delete_Caption",
                                  false, {dm.Get_Disk_Name(disk_ids.front())})
                 : Message_Prompt(dm, "msg_Confirm_Delete_Several_Disks",
                                  "cap_Confirm_Disk_Delete_Caption", false,
                                  {std::to_string(disk_ids.size())});
  p.text += std::string(kMessage_Line_Break) + dm.texts().Text("msg_Command_Has_No_Undo");
  return dm.prompter().Ask_Yes_No(p);
}

// A disk's loans go with it.
int Delete_Disk_Loans(TDM& dm, std::int32_t disk_id) {
  MemTable& t = dm.Loans_T;
  if (!t.Active()) return 0;
  const int disk = dm.loans_col.CD_ID;
  Catalogue_Change change(dm);
  int deleted = 0;
  t.First();
  while (!t.Eof()) {
    if (t.Int(disk, static_cast<std::size_t>(t.Current_Row())) == disk_id) {
      t.Delete();  // the next row becomes current
      ++deleted;
    } else {
      t.Next();
    }
  }
  if (deleted > 0) dm.Save_Loans();
  change.Commit();
  return deleted;
}

namespace {

// The rows and files of one disk, removed inside the caller's change: its
// listing files, body store and cover go only when that change commits.
void Remove_Disk_In_Change(TDM& dm, Listing_Cache& cache, std::int32_t disk_id, bool keep_loans) {
  dm.Note_Listing_Changed(disk_id);
  cache.Delete_Listing_Files(disk_id);
  if (!keep_loans) Delete_Disk_Loans(dm, disk_id);
  Replace_Specimens(dm, disk_id, {});
  dm.Save_Specimens();
  Remove_From_All_Groups(dm, disk_id);

  dm.Locate_Disk(disk_id);
  const std::int32_t group = As_Id(dm.CD_T.FieldByName("Heading_ID").AsInteger());
  const std::int64_t used_size = dm.CD_T.FieldByName("Used_Size").AsInteger();
  const std::string cover = Cover_File(dm, disk_id, dm.CD_T.FieldByName("Cover_Image_FN").AsText());
  if (!cover.empty()) dm.Delete_File(cover);
  Remove_From_Totals(dm, group, used_size);
  dm.Locate_Disk(disk_id);
  dm.CD_T.Delete();  // the deletion log runs
  dm.Save_Disks();
}

}  // namespace

Delete_Disk_Result Delete_Disks(TDM& dm, Listing_Cache& cache, const T_IDs& disk_ids, bool keep_loans) {
  T_IDs present;
  for (const std::int32_t id : disk_ids) {
    if (dm.Locate_Disk(id) && std::find(present.begin(), present.end(), id) == present.end()) present.push_back(id);
  }
  if (present.empty()) return Delete_Disk_Result::Not_Found;

  // One change for all of them: cd.dat, written once, is the commit point,
  // so a failure or a crash before it leaves every disk whole and after it
  // every disk gone; a file left behind is only unused space.
  std::vector<std::string> left;
  try {
    Catalogue_Change change(dm);
    for (const std::int32_t id : present) Remove_Disk_In_Change(dm, cache, id, keep_loans);
    left = change.Commit();
  } catch (const Error& e) {
    if (dm.In_Change()) throw;  // part of a larger change, which reports it
    Prompt p = Message_Prompt(dm, "err_CANT_Delete_CD", "cap_Error", true);
    p.text += std::string(kMessage_Line_Break) + e.what();
    dm.prompter().Show_Warning(p);
    return Delete_Disk_Result::Not_Deleted;
  }
  if (left.empty()) return Delete_Disk_Result::Deleted;
  std::string files;
  for (const std::string& f : left) files += std::string(kMessage_Line_Break) + f;
  Prompt warning = Message_Prompt(dm, "err_FAIL_Delete_CD", "cap_Warning", true);
  warning.text += files;
  dm.prompter().Show_Warning(warning);
  return Delete_Disk_Result::Deleted_Files_Left;
}

Delete_Disk_Result Delete_Disk(TDM& dm, Listing_Cache& cache, std::int32_t disk_id,
                               bool keep_loans) {
  return Delete_Disks(dm, cache, {disk_id}, keep_loans);
}

// The given list replaces the disk's whole set, so a specimen missing from it is deleted. False
// means the table is inactive or the disk unknown, and nothing was written.
bool Write_Specimens(TDM& dm, std::int32_t disk_id, const TSpecimens& specimens) {
  if (!dm.Specimen_T.Active() || !dm.Locate_Disk(disk_id)) return false;
  Replace_Specimens(dm, disk_id, specimens);
  dm.Save_Specimens();
  return true;
}

// ---- Cover images ----

std::string Cover_Extension_For(std::int32_t disk_id, std::string_view extension) {
  const std::size_t stem = std::string_view(kCover_Prefix).size() + std::to_string(disk_id).size();
  if (stem + extension.size() <= kMax_Catalogue_File_Name) return std::string(extension);
  // Cut after whole characters: the byte after the cut never continues a
  // UTF-8 sequence. An id has at most 10 digits, so at least the dot and 6
  // bytes remain.
  std::size_t end = kMax_Catalogue_File_Name - stem;
  while (end > 2 && (static_cast<unsigned char>(extension[end]) & 0xC0) == 0x80) --end;
  return std::string(extension.substr(0, end));
}

bool TCover_Image_Handler::Store_Cover(TDM& dm, std::int32_t disk_id, const std::string& source) {
  target_.clear();
  if (source.empty() || disk_id <= 0) return false;
  // A name longer than an archive entry holds would make every archive of
  // the catalogue fail: a long extension is stored shortened.
  const std::string extension = Cover_Extension_For(disk_id, fs::path(source).extension().string());
  // Cover_Image_FN holds only the extension: without one the file could
  // never be found again.
  if (extension.size() < 2 || extension.size() > 50) return false;
  const std::string target =
      dm.Database_File(std::string(kCover_Prefix) + std::to_string(disk_id) + extension);
  platform::File_System& files = dm.file_system();
  if (Same_File(source, target) || !files.Exists(source) || files.Is_Directory(source))
    return false;
  std::string bytes;
  if (!files.Read_File(source, bytes).Ok()) return false;
  dm.Save_File(target, bytes);
  target_ = target;
  return true;
}

std::string TCover_Image_Handler::Stored_Cover_Extension() const {
  return target_.empty() ? std::string() : fs::path(target_).extension().string();
}

// The stored extension is appended as it is, dot included. An empty result means no cover is
// recorded or its file is missing, so callers can use any non-empty path as an existing file.
std::string Cover_File(const TDM& dm, std::int32_t disk_id, std::string_view cover_image_fn) {
  if (disk_id <= 0 || cover_image_fn.empty()) return {};
  const std::string path = dm.Database_File(std::string(kCover_Prefix) + std::to_string(disk_id)) +
                           std::string(cover_image_fn);
  return dm.file_system().Exists(path) ? path : std::string();
}

// ---- Codes and batch setters ----

std::string Disk_Code_Of_Id(std::int32_t disk_id) {
  // Pads with zeros to five digits: 42 gives "00042", while 123456 is longer already and stays
  // whole.
  std::string code = std::to_string(disk_id);
  if (code.size() < 5) code.insert(0, 5 - code.size(), '0');
  return code;
}

Code_Assignment Assign_Missing_Codes(TDM& dm) {
  Code_Assignment out;
  MemTable& t = dm.CD_T;
  if (!t.Active()) return out;
  const int flag = t.Field_Index("CodeFlag");
  const int id_col = t.Field_Index("Id");
  // `disks` counts all rows of the table, `assigned` only those given a code below.
  out.disks = static_cast<int>(t.Row_Count());
  // Codes do not change a row's place: CD_T is ordered by Id.
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    // The flag decides, not the text of the code, so codes entered by hand through `Update_Disk`
    // are kept.
    if (t.Int(flag, r) != 0) continue;
    const std::int32_t id = As_Id(t.Int(id_col, r));
    t.Go_To_Row(r);
    Edit_Current_Disk(dm, [&](MemTable& row) { Set_Code_Of_Id(row, id); });
    ++out.assigned;
  }
  if (out.assigned > 0) dm.Save_Disks();
  return out;
}

// Unlike `Assign_Missing_Codes`, this overwrites codes the listed disks already have.
int Set_Codes_From_Ids(TDM& dm, const T_IDs& disk_ids) {
  return For_Listed_Disks(dm, disk_ids,
                          [](MemTable& t, std::int32_t id) { Set_Code_Of_Id(t, id); });
}

// Changes nothing: it lists the codes `Set_Codes_From_Ids` would store for the same ids, so 7 and
// 42 give "00007, 00042".
std::string Codes_From_Ids_Text(TDM& dm, const T_IDs& disk_ids) {
  std::string text;
  for (const std::int32_t id : disk_ids) {
    if (!dm.Locate_Disk(id)) continue;
    if (!text.empty()) text += ", ";
    text += Disk_Code_Of_Id(id);
  }
  return text;
}

// The location id is stored without a check that such a location exists.
int Set_Location(TDM& dm, const T_IDs& disk_ids, std::int32_t location_id) {
  return For_Listed_Disks(dm, disk_ids, [&](MemTable& t, std::int32_t) {
    t.FieldByName("Location_ID").SetInteger(location_id);
  });
}

// A negative price empties the price of all listed disks that exist.
int Set_Price(TDM& dm, const T_IDs& disk_ids, double price) {
  return For_Listed_Disks(dm, disk_ids,
                          [&](MemTable& t, std::int32_t) { Set_Price_Field(t, price); });
}

int Set_Description(TDM& dm, const T_IDs& disk_ids, std::string_view text) {
  return For_Listed_Disks(
      dm, disk_ids, [&](MemTable& t, std::int32_t) { t.FieldByName("Descript").SetString(text); });
}

int Set_Barcode(TDM& dm, const T_IDs& disk_ids, std::string_view text) {
  return For_Listed_Disks(
      dm, disk_ids, [&](MemTable& t, std::int32_t) { t.FieldByName("Barcode").SetString(text); });
}

}  // namespace tessary::catalogue
