// SPDX-License-Identifier: GPL-3.0-or-later
// Puts large synthetic disks into a catalogue, for the pictures of
// scripts/screenshots that show work in progress (the cover export of
// several large disks takes long enough to be seen): a new top-level group
// holding DISKS disks of FILES files each, spread over folders of 100.
//
//   tessary-demo-big-disks DATABASE_FOLDER GROUP_NAME DISKS FILES
//
// Prints the group's id. The catalogue must exist and not be open in the
// desktop program.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "test_support.h"

using namespace tessary;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tessary-demo-big-disks DATABASE_FOLDER GROUP_NAME DISKS FILES\n");
    return 2;
  }
  try {
    testing::Fake_Texts texts;
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    testing::Scripted_Prompter prompter;
    platform::Posix_File_System fs;
    platform::System_Clock clock;
    catalogue::TDM dm(argv[1], texts, prompter, fs, clock);
    if (dm.Open_Catalogue() != catalogue::Open_Status::Opened) {
      std::fprintf(stderr, "cannot open the catalogue in %s\n", argv[1]);
      return 1;
    }
    catalogue::Listing_Cache cache(dm);
    const int disks = std::atoi(argv[3]);
    const int files = std::atoi(argv[4]);
    const std::int32_t group = catalogue::Create_Group(dm, argv[2], 0);
    if (group <= 0) {
      std::fprintf(stderr, "the group %s was not made\n", argv[2]);
      return 1;
    }
    const char* extensions[] = {"jpg", "mp3", "txt", "html", "zip", "avi", "cpp", "dat"};
    char name[64];
    for (int d = 1; d <= disks; ++d) {
      dm.CD_T.Append();
      std::snprintf(name, sizeof name, "Archive disk %02d", d);
      dm.CD_T.FieldByName("Name").SetString(name);
      dm.CD_T.FieldByName("Heading_ID").SetInteger(group);
      dm.CD_T.FieldByName("Volume_Label").SetString(name);
      dm.CD_T.FieldByName("Loading_Date").SetDateTime(dm.Now());
      dm.CD_T.FieldByName("CDType").SetInteger(4);
      dm.CD_T.Post();
      const auto id = static_cast<std::int32_t>(dm.CD_T.FieldByName("Id").AsInteger());
      catalogue::TDm_Disk* l = cache.Create_Listing(id);
      const int folders = files / 100 + 1;
      for (int f = 1; f <= folders; ++f) {
        const auto r = l->Append_Folder_Row(f <= 20 ? 0 : (f - 1) / 20);
        std::snprintf(name, sizeof name, "folder %05d", f);
        l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
        l->Folders_T.Put_Int(l->fo.Folder_Date, r, dm.Now());
      }
      std::int64_t used = 0;
      for (int i = 0; i < files; ++i) {
        const auto r = l->Append_File_Row(1 + i % folders);
        std::snprintf(name, sizeof name, "file_%07d.%s", i, extensions[i % 8]);
        l->Files_T.Put_Text(l->fi.Name, r, name);
        l->Files_T.Put_Int(l->fi.Size, r, 1000 + i % 5000);
        l->Files_T.Put_Int(l->fi.File_Date, r, dm.Now());
        l->Files_T.Put_Int(l->fi.Attr, r, 0x20);
        used += 1000 + i % 5000;
      }
      l->Order_Rows_For_Saving();
      cache.Save_Listing(id);
      cache.Release_Listing(id);
      dm.Locate_Disk(id);
      dm.CD_T.Edit();
      dm.CD_T.FieldByName("Used_Size").SetInteger(used);
      dm.CD_T.FieldByName("FoldersCount").SetInteger(folders);
      dm.CD_T.Post();
      dm.Save_Disks();
      catalogue::Add_To_Totals(dm, group, used);
    }
    std::printf("%d\n", group);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
