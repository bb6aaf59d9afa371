// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small catalogue with something of most kinds an archive carries
// (groups, two disks with listings, a tag file, a cover, a borrower, a loan
// and a specimen; no body store, which is read from the machine's file
// system), made by the program's own operations on any file system: the
// archive seed and the archive target's catalogue to restore over.

#include <memory>
#include <string>
#include <string_view>

#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"

namespace tessary::fuzzing {

class Sample_Texts final : public Texts {
 public:
  std::string Text(std::string_view key) const override {
    if (key == "cap_New_Folder_Name") return "Common";
    if (key == "err_BAD_Archive")
      return "File \"%s\" is not Tessary archive, or file is corrupted!";
    return std::string(key);
  }
};

inline void Add_Sample_Disk(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                            const std::string& name, std::int32_t group, int files, bool extras) {
  const std::int32_t id = catalogue::Add_Empty_Disk(dm, cache, name, group);
  catalogue::TDm_Disk* l = cache.Get_Listing(id).get();
  const auto folder = l->Append_Folder_Row(0);
  l->Folders_T.Put_Text(l->fo.Folder_Name, folder, "Docs");
  const auto folder_id = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, folder));
  for (int i = 0; i < files; ++i) {
    const auto r = l->Append_File_Row(i % 2 ? folder_id : 0);
    l->Files_T.Put_Text(l->fi.Name, r, name + "_" + std::to_string(i) + (i % 2 ? ".txt" : ".mp3"));
    l->Files_T.Put_Int(l->fi.Size, r, 1000 + i);
  }
  l->Order_Rows_For_Saving();
  cache.Save_Listing(id);
  cache.Release_Listing(id);
  if (!extras) return;
  catalogue::TTag_Info tag;
  tag.Disk_Id = id;
  tag.Entry_Id = 1;
  tag.Tag_Type = catalogue::kTag_Alt_Name;
  tag.Value = "another name";
  cache.Set_Tag(tag);
  cache.Release_Listing(id);
  const std::string n = std::to_string(id);
  dm.Save_File(dm.Database_File("ci_" + n + ".jpg"), "\xff\xd8 a cover");
  dm.Locate_Disk(id);
  dm.CD_T.Edit();
  dm.CD_T.FieldByName("Cover_Image_FN").SetString(".jpg");
  dm.CD_T.Post();
  dm.Save_Disks();
  dm.Borrower_T.Append();
  dm.Borrower_T.FieldByName("Name").SetString("Anna");
  dm.Borrower_T.Post();
  dm.Save_Borrowers();
  dm.Loans_T.Append();
  dm.Loans_T.FieldByName("CD_ID").SetInteger(id);
  dm.Loans_T.FieldByName("Borrower_ID").SetInteger(dm.Borrower_T.FieldByName("ID").AsInteger());
  dm.Loans_T.FieldByName("Loan_Type").SetInteger(0);
  dm.Loans_T.Post();
  dm.Save_Loans();
  catalogue::Write_Specimens(dm, id, {{0, "S-1"}});
}

// Makes the sample catalogue in `folder` (ending in "/") of `fs`.
inline void Make_Sample_Catalogue(platform::File_System& fs, const std::string& folder) {
  Sample_Texts texts;
  Silent_Prompter quiet;
  platform::Fixed_Clock clock(Stamp_From_Civil({2026, 12, 15, 10, 30}));
  catalogue::TDM dm(folder, texts, quiet, fs, clock);
  dm.Prepare_Database_Folder();
  dm.Ensure_Version_Mark();
  dm.Open_Catalogue();
  catalogue::Listing_Cache cache(dm);
  const std::int32_t music = catalogue::Create_Group(dm, "Music", 0);
  Add_Sample_Disk(dm, cache, "First", music, 5, true);
  Add_Sample_Disk(dm, cache, "Second", 1, 2, false);
}

}  // namespace tessary::fuzzing
