// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small catalogue on disk for the mount tests:
//   Common                      (the default group)
//     Broken                    disk whose files table is garbage
//   Music
//     Rock
//       Alpha                   (Alpha's extra group)
//       Alpha (2)               disk "Alpha" too (Beta's disk, named alike)
//     Alpha                     disk 1, location "Shelf 3"
//       Docs/                   read-only folder, alt name "Papers"
//         report.txt            2048 bytes, no body
//       notes.txt               18 bytes, body "Hello Needle World", CRC 1234ABCD
//       song.mp3                5000 bytes, no body
//       a/b\c.txt               (shown with lookalikes)
//       dup.txt, dup.txt        (the second shown as "dup (2).txt")
//       pack.zip                3000 bytes, and its contents as a folder:
//       pack.zip/inner.txt      1000 bytes inside the archive
//   AC/DC                       (a group name with a slash)

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/catalogue/body_store.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "support/test_support.h"

namespace tessary::mount::testing_fixture {

using catalogue::TDm_Disk;

inline const Civil_Date_Time kFile_Time{2025, 5, 1, 10, 20, 30};
inline const Civil_Date_Time kFolder_Time{2024, 12, 24, 18, 0, 2};

// Writes the catalogue into `folder` (created) and keeps it open as a writer
// would, so a test can change it afterwards.
class Fixture_Catalogue {
 public:
  // The clock stands still at noon on 10 June 2026, so anything stamped from it is the same in
  // every run.
  explicit Fixture_Catalogue(const std::string& folder)
      : clock(Stamp_From_Civil({2026, 6, 10, 12, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(folder, texts, prompter, fs, clock);
    // A constructor cannot use ASSERT_, which returns from the function with no value, so a
    // failure here is recorded and the steps below still run.
    EXPECT_TRUE(dm->Prepare_Database_Folder());
    EXPECT_TRUE(dm->Ensure_Version_Mark());
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    Build();
  }

  // Adds a row to the disks table, saves the table and returns the new id. Names are not checked
  // for duplicates here, which Build uses to get two disks called "Alpha".
  std::int32_t Add_Disk(const std::string& name, std::int32_t group, std::int64_t used = 0) {
    auto& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(group);
    t.FieldByName("Loading_Date").SetDate(Ordinal_From_Civil(2026, 1, 20));
    t.FieldByName("Used_Size").SetInteger(used);
    t.Post();
    // Read while the cursor still stands on the row just posted; moving it first would give
    // another disk's id.
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    dm->Save_Disks();
    return id;
  }

  // Appends a folder under `parent`, where 0 means the root of the disk, and returns its id for
  // use as the parent of further rows. The default attribute 0x10 marks a folder; 0x11 adds
  // read-only.
  std::int32_t Folder(TDm_Disk* l, std::int32_t parent, const char* name, std::int64_t attr = 0x10,
                      int virt = 0) {
    const auto r = l->Append_Folder_Row(parent);
    l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
    l->Folders_T.Put_Int(l->fo.Attr, r, attr);
    l->Folders_T.Put_Int(l->fo.Folder_Date, r, Stamp_From_Civil(kFolder_Time));
    if (virt) l->Folders_T.Put_Int(l->fo.Virt, r, virt);
    return static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
  }
  // Works like Folder, with `folder` 0 for the root. The default attribute 0x20 is the archive
  // bit, and 0x21 adds read-only. Virt is written only when it is not 0.
  std::int32_t File(TDm_Disk* l, std::int32_t folder, const char* name, std::int64_t size,
                    std::int32_t crc = 0, int virt = 0, std::int64_t attr = 0x20) {
    const auto r = l->Append_File_Row(folder);
    l->Files_T.Put_Text(l->fi.Name, r, name);
    l->Files_T.Put_Int(l->fi.Size, r, size);
    l->Files_T.Put_Int(l->fi.Attr, r, attr);
    l->Files_T.Put_Int(l->fi.File_Date, r, Stamp_From_Civil(kFile_Time));
    l->Files_T.Put_Int(l->fi.CRC32, r, crc);
    if (virt) l->Files_T.Put_Int(l->fi.Virt, r, virt);
    return static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
  }
  // Gives a file or folder an alternative name. The tag row holds only the entry's id, so the
  // Folder column has to say which of the two tables that id belongs to.
  void Tag(TDm_Disk* l, std::int32_t entry, bool folder, const char* value) {
    l->Tags_T.Append();
    l->Tags_T.FieldByName("Id_Parent").SetInteger(entry);
    l->Tags_T.FieldByName("Folder").SetInteger(folder ? 1 : 0);
    l->Tags_T.FieldByName("TagType").SetInteger(catalogue::kTag_Alt_Name);
    l->Tags_T.FieldByName("Value_Str").SetString(value);
    l->Tags_T.Post();
    // A file also carries a mask of its tag kinds in its own row. The mask is overwritten, not
    // merged, which is enough while this helper writes a single kind.
    if (!folder) {
      const auto row = static_cast<std::size_t>(l->File_Row(entry));
      l->Files_T.Put_Int(l->fi.UF, row, catalogue::Tag_Mask(catalogue::kTag_Alt_Name));
    }
  }
  // Orders the rows, then writes the listing and its tags, and only then releases it, so `l` must
  // not be used after this call. A failed save returns early, before the tags are written.
  void Save(TDm_Disk* l) {
    l->Order_Rows_For_Saving();
    ASSERT_TRUE(cache->Save_Listing(l->Disk_Id()));
    cache->Save_Tags(*l);
    cache->Release_Listing(l);
  }

  // Being a void function, this can use ASSERT_: a failed step ends the build, and the ids not yet
  // assigned stay 0.
  void Build() {
    // Parents come first, because the id of Music is needed to create Rock inside it. The parent 0
    // puts a group at the top level.
    music = catalogue::Create_Group(*dm, "Music", 0);
    rock = catalogue::Create_Group(*dm, "Rock", music);
    acdc = catalogue::Create_Group(*dm, "AC/DC", 0);

    dm->Location_T.Append();
    dm->Location_T.FieldByName("Name").SetString("Shelf 3");
    dm->Location_T.Post();
    dm->Save_Locations();
    const auto shelf = static_cast<std::int32_t>(dm->Location_T.FieldByName("ID").AsInteger());

    alpha = Add_Disk("Alpha", music, 29066);
    // Edit changes the row under the cursor, so the cursor is put on this disk first.
    ASSERT_TRUE(dm->Locate_Disk(alpha));
    dm->CD_T.Edit();
    dm->CD_T.FieldByName("Location_ID").SetInteger(shelf);
    dm->CD_T.FieldByName("HaveBodies").SetInteger(1);
    dm->CD_T.FieldByName("HaveTags").SetInteger(1);
    dm->CD_T.Post();
    dm->Save_Disks();
    ASSERT_TRUE(catalogue::Add_To_Group(*dm, alpha, rock));
    {
      TDm_Disk* l = cache->Create_Listing(alpha);
      docs = Folder(l, 0, "Docs", 0x11);
      Tag(l, docs, true, "Papers");
      File(l, docs, "report.txt", 2048);
      notes = File(l, 0, "notes.txt", 18, static_cast<std::int32_t>(0x1234ABCD));
      Tag(l, notes, false, "Notes alt");
      song = File(l, 0, "song.mp3", 5000, 0, 0, 0x21);
      // A slash cannot be part of a file name on a POSIX system, so this entry cannot be shown
      // under its stored name.
      File(l, 0, "a/b\\c.txt", 7);
      // The sizes 1 and 2 are what tells the two equal names apart.
      File(l, 0, "dup.txt", 1);
      File(l, 0, "dup.txt", 2);
      File(l, 0, "pack.zip", 3000);
      // Shares name and parent with the file above. The attribute is 0, without the folder bit, so
      // Virt is what marks it as the contents of an archive.
      const auto pack = Folder(l, 0, "pack.zip", 0, catalogue::kVirt_Archive_Folder);
      File(l, pack, "inner.txt", 1000, 0, catalogue::kVirt_Archive_File);
      l->Bodies.Open_For_Writing(dm->Listing_File("fs_", alpha));
      l->Bodies.Add_Body_Bytes("spare body", 2, "");  // so the body asked for is not the first
      const auto body = l->Bodies.Add_Body_Bytes("Hello Needle World", 2, "");
      l->Bodies.Close_Writing();
      // The row is looked up again by id, and the body's id must be in it before Save writes the
      // table. The text is 18 bytes long, the size given to notes.txt.
      l->Files_T.Put_Int(l->fi.Id_in_FS, static_cast<std::size_t>(l->File_Row(notes)), body);
      Save(l);
    }

    // The second disk named "Alpha" goes straight into Rock, where the first one was added as an
    // extra group, so the two names meet there.
    beta = Add_Disk("Alpha", rock, 100);
    {
      TDm_Disk* l = cache->Create_Listing(beta);
      File(l, 0, "beta.txt", 100);
      Save(l);
    }

    broken = Add_Disk("Broken", 1);
    {
      TDm_Disk* l = cache->Create_Listing(broken);
      File(l, 0, "lost.txt", 1);
      Save(l);
    }
    // Done after Save, which would otherwise write a good table over the garbage. The disk's row
    // stays intact, so the disk is still listed and fails only when its files are read.
    tessary::testing::Write_All(dm->Listing_File("files_", broken), "this is not a table file");
  }

  // The order of the members matters: dm is built from the five above it and the cache from dm,
  // and destruction runs in reverse, so neither outlives what it was given.
  tessary::testing::Fake_Texts texts;
  tessary::testing::Scripted_Prompter prompter;
  tessary::testing::Faulty_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  std::int32_t music = 0, rock = 0, acdc = 0;
  std::int32_t alpha = 0, beta = 0, broken = 0;
  std::int32_t docs = 0, notes = 0, song = 0;
};

}  // namespace tessary::mount::testing_fixture
