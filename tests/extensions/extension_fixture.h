// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small catalogue for the extension tests, in a temporary folder:
//   photos  "Holiday [2024]" in group "Trips": folders with brackets in
//           their names, a file with an alternative name
//   audio   "Some Band / Best Of", an audio CD of three tracks
//   music   "Mix": MP3 and Ogg files with stored tag bodies
//   empty   "Nothing": no listing files at all

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/date_time.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/settings/paths.h"
#include "support/test_support.h"

namespace tessary::extensions {

// Opens a real catalogue database in a temporary folder and fills it with four disks for the
// extension tests. The constructor prepares and opens the database, makes the listing cache over
// it and calls Build. For each disk Build first adds the row, whose id the listing needs, then
// fills the listing by way of the folder, file and tag helpers and hands it to Save. The ids stay
// in members, by which the tests name the disks, and the clock stands still at noon on 10 June
// 2026.
class Extension_Catalogue : public ::testing::Test {
 protected:
  Extension_Catalogue() : clock(Stamp_From_Civil({2026, 6, 10, 12, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(dir.path() + "/DB/", texts, prompter, fs, clock);
    EXPECT_TRUE(dm->Prepare_Database_Folder());
    EXPECT_TRUE(dm->Ensure_Version_Mark());
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    Build();
  }

  static Stamp At(int y, int mo, int d, int h, int mi) { return Stamp_From_Civil({y, mo, d, h, mi}); }

  std::int32_t Add_Disk(const std::string& name, std::int32_t group, const std::string& label,
                        std::int64_t used) {
    catalogue::MemTable& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(group);
    t.FieldByName("Volume_Label").SetString(label);
    t.FieldByName("Loading_Date").SetDateTime(At(2026, 6, 10, 9, 0));
    t.FieldByName("Used_Size").SetInteger(used);
    t.FieldByName("CDType").SetInteger(2);
    t.Post();
    // The Id is not among the columns set above: it is read back from the new row after Post.
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    dm->Save_Disks();
    return id;
  }
  void Set(std::int32_t disk, const char* column, std::int64_t v) {
    // Makes the disk's row the current one, which Edit then changes. A failed ASSERT returns from
    // this helper only, so Build would go on with its next step.
    ASSERT_TRUE(dm->Locate_Disk(disk));
    dm->CD_T.Edit();
    dm->CD_T.FieldByName(column).SetInteger(v);
    dm->CD_T.Post();
    dm->Save_Disks();
  }
  void Set(std::int32_t disk, const char* column, const std::string& v) {
    ASSERT_TRUE(dm->Locate_Disk(disk));
    dm->CD_T.Edit();
    dm->CD_T.FieldByName(column).SetString(v);
    dm->CD_T.Post();
    dm->Save_Disks();
  }

  // Returns the ID of the folder and not its row index r. The ID is what later calls take as
  // parent, as "Raw" does with that of "Pics [old]"; a parent of 0 puts the folder at the top of
  // the disk.
  std::int32_t Folder(catalogue::TDm_Disk* l, std::int32_t parent, const char* name, std::int64_t size) {
    const auto r = l->Append_Folder_Row(parent);
    l->Folders_T.Put_Text(l->fo.Folder_Name, r, name);
    l->Folders_T.Put_Int(l->fo.Size, r, size);
    l->Folders_T.Put_Int(l->fo.Folder_Date, r, At(2026, 5, 1, 8, 0));
    return static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
  }
  std::int32_t File(catalogue::TDm_Disk* l, std::int32_t folder, const char* name, std::int64_t size,
                    Stamp date) {
    const auto r = l->Append_File_Row(folder);
    l->Files_T.Put_Text(l->fi.Name, r, name);
    l->Files_T.Put_Int(l->fi.Size, r, size);
    l->Files_T.Put_Int(l->fi.File_Date, r, date);
    return static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
  }
  // Adds the tag row and sets the bit of its type in the file's UF column. The two have to agree,
  // so a test listing should get its tags through here.
  void Tag(catalogue::TDm_Disk* l, std::int32_t file, int type, const std::string& value) {
    l->Tags_T.Append();
    l->Tags_T.FieldByName("Id_Parent").SetInteger(file);
    l->Tags_T.FieldByName("Folder").SetInteger(0);
    l->Tags_T.FieldByName("TagType").SetInteger(type);
    l->Tags_T.FieldByName("Value_Str").SetString(value);
    l->Tags_T.Post();
    const auto row = static_cast<std::size_t>(l->File_Row(file));
    // The OR keeps the bits of earlier tags: track 1 of the audio disk gets an alternative name
    // and then media info, and must show both.
    l->Files_T.Put_Int(l->fi.UF, row, l->Files_T.Int(l->fi.UF, row) | catalogue::Tag_Mask(type));
  }
  void Save(catalogue::TDm_Disk* l) {
    // The rows are ordered before anything is written, and the listing is released last, so a
    // caller must not use l after Save.
    l->Order_Rows_For_Saving();
    ASSERT_TRUE(cache->Save_Listing(l->Disk_Id()));
    cache->Save_Tags(*l);
    cache->Release_Listing(l);
  }
  // A tag body as the media tag converter writes it.
  static std::string Tag_Body(const std::string& artist, const std::string& title,
                              const std::string& track) {
    // An empty argument leaves its line out, except that the album line is always written: with no
    // artist it reads "Album " and nothing more. Tag_Body("Other", "", "3/12") has no title line.
    std::string body = "ID3Status  : ID3v1\r\n";
    if (!artist.empty()) body += "Artist     : " + artist + "\r\n";
    if (!title.empty()) body += "Title      : " + title + "\r\n";
    body += "Album      : Album " + artist + "\r\nYear       : 2001\r\nGenre      : Pop\r\n";
    if (!track.empty()) body += "Track      : " + track + "\r\n";
    return body;
  }

  // A void function of its own because the ASSERT macros return from the function they stand in,
  // which a constructor does not allow.
  void Build() {
    trips = catalogue::Create_Group(*dm, "Trips", 0);

    photos = Add_Disk("Holiday [2024]", trips, "PHOTOS", 3000);
    Set(photos, "Descript", std::string("First line\r\nSecond [line]"));
    Set(photos, "Code", std::string("AB-12"));
    Set(photos, "CodeFlag", 1);
    Set(photos, "CD_SN", 0x1A2B3C4D);
    Set(photos, "Free_Space", 500);
    Set(photos, "Barcode", std::string("12345"));
    dm->Location_T.Append();
    dm->Location_T.FieldByName("Name").SetString("Shelf 3");
    dm->Location_T.Post();
    dm->Save_Locations();
    // The location's ID is read from the row just posted, so this must come before another row of
    // Location_T becomes the current one.
    Set(photos, "Location_ID", dm->Location_T.FieldByName("ID").AsInteger());
    ASSERT_TRUE(dm->Locate_Disk(photos));
    // Written by hand because Set has no overload for fractions: 12.5 would turn into the integer
    // 12 without an error.
    dm->CD_T.Edit();
    dm->CD_T.FieldByName("Price").SetFloat(12.5);
    dm->CD_T.Post();
    dm->Save_Disks();
    {
      catalogue::TDm_Disk* l = cache->Create_Listing(photos);
      // The sizes add up: 1000 for a[1].jpg, 500 for notes.txt and 1500 for b.png make the 3000
      // used on the disk, and b.png alone makes the 1500 of this folder.
      const auto pics = Folder(l, 0, "Pics [old]", 1500);
      Folder(l, pics, "Raw", 0);
      File(l, 0, "a[1].jpg", 1000, At(2026, 6, 1, 10, 30));
      const auto notes = File(l, 0, "notes.txt", 500, At(2026, 6, 1, 10, 30));
      Tag(l, notes, catalogue::kTag_Alt_Name, "My notes");
      File(l, pics, "b.png", 1500, At(2026, 6, 2, 8, 5));
      Save(l);
    }

    audio = Add_Disk("Some Band / Best Of", 1, "Audio CD", 132);
    // The keys are read as they are spelled here: the Disk notes test expects Genre=Rock and
    // Year=1999 from this text.
    Set(audio, "Descript", std::string("Ganre = Rock\r\nYear = 1999\r\n"));
    {
      catalogue::TDm_Disk* l = cache->Create_Listing(audio);
      const auto t1 = File(l, 0, "Track01.cda", 44, At(2026, 6, 10, 9, 0));
      const auto t2 = File(l, 0, "Track02.cda", 44, At(2026, 6, 10, 9, 0));
      File(l, 0, "Track03.cda", 44, At(2026, 6, 10, 9, 0));
      // Track 1 has its CDDB title; track 2 still the duration the scan wrote.
      Tag(l, t1, catalogue::kTag_Alt_Name, "First Song");
      // The numbers fit the 75 sectors per second of an audio CD: 15150 - 150 = 15000 sectors are
      // 200 seconds, or 3:20. For track 2, 26400 - 15150 = 11250 sectors are 150 seconds, or 2:30.
      Tag(l, t1, catalogue::kTag_Media_Info, "3:20-00-150-15150");
      Tag(l, t2, catalogue::kTag_Alt_Name, "2:30");
      Tag(l, t2, catalogue::kTag_Media_Info, "2:30-01-15150-26400");
      Save(l);
    }

    music = Add_Disk("Mix", trips, "MIX", 10000);
    Set(music, "HaveBodies", 1);
    {
      catalogue::TDm_Disk* l = cache->Create_Listing(music);
      const auto s1 = File(l, 0, "song1.MP3", 4000, At(2026, 6, 3, 12, 0));
      const auto s2 = File(l, 0, "song2.ogg", 3000, At(2026, 6, 3, 12, 0));
      const auto s3 = File(l, 0, "song3.mp3", 2000, At(2026, 6, 3, 12, 0));
      File(l, 0, "song4.mp3", 500, At(2026, 6, 3, 12, 0));
      const auto readme = File(l, 0, "readme.txt", 500, At(2026, 6, 3, 12, 0));
      // Bodies are added between this call and Close_Writing, and the number each one gets goes
      // into its file's Id_in_FS. song4 is given none, so it stands for music without stored tags.
      l->Bodies.Open_For_Writing(dm->Listing_File("fs_", music));
      auto body = [&](std::int32_t file, const std::string& text) {
        const auto n = l->Bodies.Add_Body_Bytes(text, 2, "");
        l->Files_T.Put_Int(l->fi.Id_in_FS, static_cast<std::size_t>(l->File_Row(file)), n);
      };
      // Each body is a case of its own: a complete one, one without a title and with a track of
      // the form "3/12", one without an artist, and a complete one on a file that is not music.
      body(s1, Tag_Body("Band", "Song One", "3"));
      body(s2, Tag_Body("Other", "", "3/12"));
      body(s3, Tag_Body("", "No Artist", "1"));
      body(readme, Tag_Body("Band", "Not Music", "1"));
      l->Bodies.Close_Writing();
      Save(l);
    }

    empty = Add_Disk("Nothing", trips, "BLANK", 0);
  }

  // Members are destroyed from the last to the first: the cache goes before the catalogue it was
  // made from, the catalogue before the texts, prompter, file system and clock it was given, and
  // the folder last.
  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  platform::Posix_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  std::int32_t trips = 0, photos = 0, audio = 0, music = 0, empty = 0;
};

// Writes an executable file.
inline void Write_Program(const std::string& path, const std::string& text) {
  testing::Write_All(path, text);
  ::chmod(path.c_str(), 0755);
}

}  // namespace tessary::extensions
