// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/disks.h"

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/loans/loans.h"
#include "operations_fixture.h"

namespace tessary::catalogue {
namespace {

using Ids = std::vector<std::int32_t>;
using Writes = std::map<std::string, int>;
using testing::Read_All;
using testing::Write_All;

// Runs the disk operations of the catalogue against real files in a test folder and checks both
// the tables in memory and the files they leave. The fixture supplies the shared state: `dm` holds
// the tables, `cache` the listings, and `fs`, `clock` and `prompter` let a test count writes,
// inject failures, set the time and script answers. `fs.writes` counts writes by bare file name,
// so a test clears it after its setup and then compares the whole map, which also proves that no
// other file was written. Tests that care about what was really stored replace `dm` with a fresh
// `Open()` and look again.
class Disks_Test : public Operations_Test {
 protected:
  // Saves at once, so `loans.dat` gains a write; a test that counts writes has to clear
  // `fs.writes` afterwards. The id is read back from the row just posted, which relies on the
  // cursor still standing on it.
  std::int32_t Add_Loan(std::int32_t disk) {
    MemTable& t = dm->Loans_T;
    t.Append();
    t.FieldByName("CD_ID").SetInteger(disk);
    t.Post();
    dm->Save_Loans();
    return static_cast<std::int32_t>(t.FieldByName("ID").AsInteger());
  }
  // Scans by row number and takes the loan id from column 0. Ids come back in table order, so a
  // comparison with an `Ids` list checks the order of the loans as well as their number.
  Ids Loans_Of(std::int32_t disk) {
    Ids out;
    MemTable& t = dm->Loans_T;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      if (t.Int(t.Field_Index("CD_ID"), r) == disk)
        out.push_back(static_cast<std::int32_t>(t.Int(0, r)));
    }
    return out;
  }
  // Moves the cursor of `CD_T` to the disk. The check is an EXPECT because a gtest ASSERT cannot
  // be used in a function that returns a value; if the disk is missing, the test is marked as
  // failed and the read still goes ahead.
  std::string Text_Of(std::int32_t disk, const char* column) {
    EXPECT_TRUE(dm->Locate_Disk(disk));
    return dm->CD_T.FieldByName(column).AsString();
  }
  bool Is_Null(std::int32_t disk, const char* column) {
    EXPECT_TRUE(dm->Locate_Disk(disk));
    return dm->CD_T.FieldByName(column).IsNull();
  }
  // Gives a bare name such as `files_12.dat`, the form that `fs.writes` and `fs.undeletable` use.
  // Put `db()` in front where a full path is needed.
  std::string Listing(const char* prefix, std::int32_t disk) {
    return std::string(prefix) + std::to_string(disk) + ".dat";
  }
  // A disk with loans, specimens, an additional group, a cover and a body store.
  std::int32_t Add_Full_Disk(std::int32_t group) {
    // The size of 700 is what a test must see leave the totals of the group when this disk is
    // deleted.
    const std::int32_t disk = Add_Scanned_Disk("Full", group, 700);
    Add_Loan(disk);
    Write_Specimens(*dm, disk, {{0, "S1"}, {0, "S2"}});
    Add_To_Group(*dm, disk, 1);
    Write_All(db() + Listing("fs_", disk), "body");
    Write_All(db() + Listing("tags_", disk), "tags");
    Write_All(db() + "ci_" + std::to_string(disk) + ".jpg", "jpeg");
    // Edit works on the current row, so the disk is located again after the calls above. The row
    // gets just the extension; the name of the cover file is built from the disk id and this
    // extension.
    dm->Locate_Disk(disk);
    dm->CD_T.Edit();
    dm->CD_T.FieldByName("Cover_Image_FN").SetString(".jpg");
    dm->CD_T.Post();
    dm->Save_Disks();
    // The setup above has saved several tables. Clearing here lets a caller compare `fs.writes`
    // straight after its own operation, and lets it expect the first prompt at index 0.
    fs.writes.clear();
    prompter.records.clear();
    return disk;
  }
};

TEST_F(Disks_Test, Add_Empty_Disk) {
  const std::int32_t group = Create_Group(*dm, "Shelf", 0);
  // Creating the group has already saved, so both counters start again from zero before the call
  // under test.
  fs.writes.clear();
  fs.commits = 0;
  const std::int32_t disk = Add_Empty_Disk(*dm, *cache, "Manual", group);
  ASSERT_GT(disk, 0);
  T_Disk_Params p;
  ASSERT_TRUE(dm->Get_Disk_Params(disk, p));
  EXPECT_EQ(p.Name, "Manual");
  EXPECT_EQ(p.Heading_ID, group);
  EXPECT_EQ(Media_Type_Name(p.CDType), "?");
  EXPECT_EQ(p.File_System, "-");
  EXPECT_EQ(p.Adding_Mode, 3);
  EXPECT_EQ(p.Disk_Size, 0);
  // In the record -1 stands for "no price", while the table holds a null; the check of the column
  // below covers the other half of that mapping.
  EXPECT_EQ(p.Price, -1);
  EXPECT_EQ(p.Code, "");
  EXPECT_EQ(Ordinal_Of_Stamp(p.Loading_Date), Ordinal_Of_Stamp(clock.Now()));
  EXPECT_TRUE(Is_Null(disk, "Price"));
  EXPECT_EQ(Group_Count(group), 1);
  EXPECT_EQ(Group_Size(group), 0);

  // Empty listing files are present and open as an empty listing; they,
  // the disk row and the totals are one change.
  EXPECT_EQ(fs.writes, (Writes{{Listing("files_", disk), 1},
                               {Listing("folders_", disk), 1},
                               {"group.dat", 1},
                               {"cd.dat", 1}}));
  EXPECT_EQ(fs.commits, 1);
  // Adding a disk leaves nothing in the cache, so `Get_Listing` has to load the files just
  // written. That is what proves the empty files can be read.
  EXPECT_EQ(cache->Cached(disk), nullptr);
  TDm_Disk* listing = cache->Get_Listing(disk).get();
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->Files_T.Row_Count(), 0u);
  EXPECT_EQ(listing->Folders_T.Row_Count(), 0u);

  // An unknown group is refused with id 0 and raises no error, so a caller has to test the result
  // before using it as a disk id.
  EXPECT_EQ(Add_Empty_Disk(*dm, *cache, "Nowhere", 999), 0);
}

TEST_F(Disks_Test, Add_Empty_Disk_Takes_The_Row_Back_When_Its_Listing_Cannot_Be_Written) {
  const auto rows = dm->CD_T.Row_Count();
  // With 0 the first byte written already fails, and -1 switches the failure off again. The error
  // reaches the caller as an exception, unlike in `Delete_Disk`, which reports it by a prompt and
  // a result.
  fs.fail_write_after_bytes = 0;
  EXPECT_THROW(Add_Empty_Disk(*dm, *cache, "Manual", 1), Error);
  fs.fail_write_after_bytes = -1;
  EXPECT_EQ(dm->CD_T.Row_Count(), rows);
  EXPECT_EQ(Group_Count(1), 0);
  EXPECT_EQ(cache->Cached(dm->CD_Counter), nullptr);
}

TEST_F(Disks_Test, Delete_Disk_Removes_Everything_Of_The_Disk) {
  const std::int32_t group = Create_Group(*dm, "G", 0);
  // A second disk in the same group shows that the delete is limited to one disk. The group holds
  // 5 + 700 = 705 before it and must be back at 5, with one disk, after it.
  const std::int32_t other = Add_Scanned_Disk("Other", group, 5);
  const std::int32_t other_loan = Add_Loan(other);
  const std::int32_t disk = Add_Full_Disk(group);

  EXPECT_EQ(Delete_Disk(*dm, *cache, disk, false), Delete_Disk_Result::Deleted);
  EXPECT_FALSE(dm->Locate_Disk(disk));
  for (const char* prefix : {"fs_", "tags_", "files_", "folders_"})
    EXPECT_FALSE(Exists(Listing(prefix, disk)));
  EXPECT_FALSE(Exists("ci_" + std::to_string(disk) + ".jpg"));
  EXPECT_EQ(Loans_Of(disk), Ids{});
  EXPECT_EQ(Loans_Of(other), Ids{other_loan});
  EXPECT_TRUE(dm->Get_Specimens(disk).empty());
  EXPECT_EQ(dm->Get_Additional_Groups(disk), Ids{});
  EXPECT_EQ(Group_Count(group), 1);
  EXPECT_EQ(Group_Size(group), 5);
  // Five tables change and each is written once, however many rows were removed; the two
  // specimens, for example, cost a single write of `specimen.dat`.
  EXPECT_EQ(
      fs.writes,
      (Writes{
          {"loans.dat", 1}, {"specimen.dat", 1}, {"ag.dat", 1}, {"group.dat", 1}, {"cd.dat", 1}}));
  EXPECT_TRUE(prompter.records.empty());
  EXPECT_EQ(Delete_Disk(*dm, *cache, disk, false), Delete_Disk_Result::Not_Found);

  // Keeping the loans (a disk read again) writes no loans file.
  const std::int32_t again = Add_Full_Disk(group);
  const Ids loans = Loans_Of(again);
  EXPECT_EQ(Delete_Disk(*dm, *cache, again, true), Delete_Disk_Result::Deleted);
  EXPECT_EQ(Loans_Of(again), loans);
  // Uses count() because operator[] on a map would insert the missing key.
  EXPECT_EQ(fs.writes.count("loans.dat"), 0u);
}

TEST_F(Disks_Test, Delete_Disk_Changes_Nothing_When_The_Catalogue_Cannot_Be_Saved) {
  texts.texts["err_CANT_Delete_CD"] = "Can't delete CD";
  const std::int32_t disk = Add_Full_Disk(1);
  // The bytes are kept so that the stored table can be compared exactly later, apart from the
  // checks on the rows in memory.
  const std::string cd_before = Read_All(db() + "cd.dat");
  fs.writes.clear();
  fs.fail_write_after_bytes = 0;  // the disk is full

  EXPECT_EQ(Delete_Disk(*dm, *cache, disk, false), Delete_Disk_Result::Not_Deleted);
  ASSERT_EQ(prompter.records.size(), 1u);
  EXPECT_EQ(prompter.records[0].kind, "warning");
  EXPECT_EQ(prompter.records[0].prompt.key, "err_CANT_Delete_CD");
  EXPECT_EQ(prompter.records[0].prompt.caption, "Error!");
  // rfind with position 0 matches at the start of the text or not at all, so this is a "starts
  // with" check: first the translated message, then a line break, then the error with the path of
  // the file.
  EXPECT_EQ(prompter.records[0].prompt.text.rfind("Can't delete CD\r\nCannot write \"" + db(), 0), 0u)
      << prompter.records[0].prompt.text;
  EXPECT_NE(prompter.records[0].prompt.text.find("No space left on device"), std::string::npos);
  fs.fail_write_after_bytes = -1;
  EXPECT_TRUE(dm->Locate_Disk(disk));
  for (const char* prefix : {"fs_", "tags_", "files_", "folders_"})
    EXPECT_TRUE(Exists(Listing(prefix, disk)));
  EXPECT_TRUE(Exists("ci_" + std::to_string(disk) + ".jpg"));
  // These checks still use the `dm` that tried the delete, so they show that rows already taken
  // out of memory were put back. The reopened one further down shows the same for the files.
  EXPECT_EQ(Loans_Of(disk).size(), 1u);
  EXPECT_EQ(dm->Get_Specimens(disk).size(), 2u);
  EXPECT_EQ(dm->Get_Additional_Groups(disk), Ids{1});
  EXPECT_EQ(Group_Count(1), 1);
  EXPECT_EQ(Read_All(db() + "cd.dat"), cd_before);
  // Nothing staged is left behind, and the catalogue reads back as before.
  for (const auto& e : std::filesystem::directory_iterator(db())) {
    EXPECT_NE(e.path().extension(), ".new") << e.path();
  }
  dm = Open();
  EXPECT_TRUE(dm->Locate_Disk(disk));
  // Opening notes what it had to put right, such as a stray file moved aside. No notes means that
  // the failed delete left nothing to repair.
  EXPECT_TRUE(dm->Open_Notes().empty());
}

TEST_F(Disks_Test, A_File_Left_By_A_Delete_Is_Named_And_Moved_Aside_At_The_Next_Open) {
  texts.texts["err_FAIL_Delete_CD"] = "The disk was deleted, but these of its files could not be removed:";
  const std::int32_t disk = Add_Full_Disk(1);
  const std::string files = Listing("files_", disk);
  fs.undeletable = {files};
  // A file that cannot be removed does not undo the delete: the row and the group count are gone,
  // the other files are removed, and the result has its own value so that a caller can tell this
  // from a full success.
  EXPECT_EQ(Delete_Disk(*dm, *cache, disk, false), Delete_Disk_Result::Deleted_Files_Left);
  ASSERT_EQ(prompter.Keys(), std::vector<std::string>{"err_FAIL_Delete_CD"});
  EXPECT_NE(prompter.records[0].prompt.text.find(files + " (Permission denied)"), std::string::npos)
      << prompter.records[0].prompt.text;
  EXPECT_FALSE(dm->Locate_Disk(disk));
  EXPECT_FALSE(Exists(Listing("fs_", disk)));
  EXPECT_EQ(Group_Count(1), 0);

  // The block is lifted before reopening, because the open has to move the file out of the
  // catalogue folder.
  fs.undeletable.clear();
  dm = Open();
  EXPECT_FALSE(Exists(files));
  EXPECT_TRUE(Exists(std::string("orphaned/") + files));
  ASSERT_EQ(dm->Open_Notes().size(), 1u);
  EXPECT_NE(dm->Open_Notes()[0].find(files + " belongs to no disk"), std::string::npos);
  // The id stays taken by the file moved aside.
  EXPECT_EQ(dm->CD_Counter, disk);
}

TEST_F(Disks_Test, Confirm_Delete_Asks_For_One_Or_Several_Disks) {
  const std::int32_t one = Add_Empty_Disk(*dm, *cache, "One", 1);
  const std::int32_t two = Add_Empty_Disk(*dm, *cache, "Two", 1);
  // The answers are used in order: Yes for the single disk, No for the pair. One disk is named in
  // the question, while several are given as a number.
  prompter.answers = {Answer::Yes, Answer::No};
  EXPECT_TRUE(Confirm_Delete_Disks(*dm, {one}));
  EXPECT_FALSE(Confirm_Delete_Disks(*dm, {one, two}));
  ASSERT_EQ(prompter.records.size(), 2u);
  EXPECT_EQ(prompter.records[0].prompt.text,
            "Are you sure you want to delete the disk \"One\"?\r\nThis command has no undo!");
  EXPECT_EQ(prompter.records[1].prompt.text,
            "Are you sure you want to delete the 2 disks?\r\nThis command has no undo!");
  for (const auto& r : prompter.records) {
    EXPECT_EQ(r.prompt.caption, "cap_Confirm_Disk_Delete_Caption");
    // The preselected answer must stay No, since the deletion cannot be undone.
    EXPECT_FALSE(r.prompt.default_yes);
  }
}

TEST_F(Disks_Test, Update_Disk_Writes_The_Fields_And_Moves_The_Totals) {
  const std::int32_t from = Create_Group(*dm, "From", 0);
  const std::int32_t to = Create_Group(*dm, "To", 0);
  const std::int32_t extra = Create_Group(*dm, "Extra", 0);
  const std::int32_t disk = Add_Scanned_Disk("Old", from, 300);
  Write_Specimens(*dm, disk, {{0, "kept"}, {0, "dropped"}});
  // Read back to learn the ids the specimens were given: stored[0] is "kept" and stored[1] is
  // "dropped".
  const TSpecimens stored = dm->Get_Specimens(disk);
  fs.writes.clear();

  T_Disk_Params p;
  // The record is filled from the table before it is edited, because `Update_Disk` writes the
  // editable fields as a whole and a blank record would wipe those not set here.
  ASSERT_TRUE(dm->Get_Disk_Params(disk, p));
  p.Name = "New";
  p.Heading_ID = to;
  p.Descript = "notes";
  p.Location_ID = 4;
  p.CDType = 516;
  p.Barcode = "0042";
  p.Price = 9.5;
  p.Code = "A-1";
  // The list replaces the stored one. The entry with a known id is kept, stored[1] is left out and
  // so removed, and id 0 asks for a new id.
  p.Specimens = {stored[0], {0, "fresh"}};
  p.Additional_Groups = {extra};
  ASSERT_TRUE(Update_Disk(*dm, disk, p, false));

  T_Disk_Params q;
  ASSERT_TRUE(dm->Get_Disk_Params(disk, q));
  EXPECT_EQ(q.Name, "New");
  EXPECT_EQ(q.Heading_ID, to);
  EXPECT_EQ(q.Descript, "notes");
  EXPECT_EQ(q.Location_ID, 4);
  EXPECT_EQ(q.CDType, 516);
  EXPECT_EQ(q.Barcode, "0042");
  EXPECT_EQ(q.Price, 9.5);
  EXPECT_EQ(q.Code, "A-1");
  EXPECT_EQ(q.Disk_Size, 300);  // not an edited field
  ASSERT_EQ(q.Specimens.size(), 2u);
  EXPECT_EQ(q.Specimens[0].ID, stored[0].ID);
  EXPECT_EQ(q.Specimens[1].Specimen_Code, "fresh");
  EXPECT_NE(q.Specimens[1].ID, stored[0].ID);
  // The new specimen must not take over the id of the one dropped in the same call.
  EXPECT_NE(q.Specimens[1].ID, stored[1].ID);
  EXPECT_EQ(q.Additional_Groups, Ids{extra});
  EXPECT_EQ(Group_Count(from), 0);
  EXPECT_EQ(Group_Count(to), 1);
  EXPECT_EQ(Group_Size(to), 300);
  EXPECT_EQ(fs.writes,
            (Writes{{"group.dat", 1}, {"specimen.dat", 1}, {"ag.dat", 1}, {"cd.dat", 1}}));

  // No price, no code; a group that does not exist leaves the group alone.
  p.Price = -1;
  // An empty code also has to reset `CodeFlag`, which is read from the table below.
  p.Code = "";
  p.Heading_ID = 999;
  ASSERT_TRUE(Update_Disk(*dm, disk, p, false));
  EXPECT_TRUE(Is_Null(disk, "Price"));
  EXPECT_EQ(dm->CD_T.FieldByName("CodeFlag").AsInteger(), 0);
  EXPECT_EQ(dm->Get_Disk_Group(disk), to);
  EXPECT_EQ(Group_Count(to), 1);
  EXPECT_FALSE(Update_Disk(*dm, 999, p, false));
}

TEST_F(Disks_Test, Update_Disk_Replaces_Or_Removes_The_Cover) {
  const std::int32_t disk = Add_Empty_Disk(*dm, *cache, "Disk", 1);
  const std::string id = std::to_string(disk);
  Write_All(dir.File("first.jpg"), "first");
  Write_All(dir.File("second.PNG"), "second");
  T_Disk_Params p;
  ASSERT_TRUE(dm->Get_Disk_Params(disk, p));

  // The steps run in order on one disk, and each starts from the cover the step before it left, so
  // their order matters.
  struct Step {
    const char* what;
    std::string cover;  // Cover_Image_File of the record
    bool changed;
    const char* extension;  // Cover_Image_FN after
    const char* content;    // of the cover file after; "" for none
  };
  // A path counts only when the change flag is set. The bare extension and the path of the stored
  // file both mean "keep the current cover", so neither may delete or overwrite it. A missing
  // image removes the cover, just as an empty path does.
  const Step steps[] = {
      {"a first cover", dir.File("first.jpg"), true, ".jpg", "first"},
      {"not marked as changed", dir.File("second.PNG"), false, ".jpg", "first"},
      {"the record still holds the stored extension", ".jpg", true, ".jpg", "first"},
      {"the current cover file itself", db() + "ci_" + id + ".jpg", true, ".jpg", "first"},
      {"another image", dir.File("second.PNG"), true, ".PNG", "second"},
      {"a missing image", dir.File("missing.gif"), true, "", ""},
      {"again an image", dir.File("first.jpg"), true, ".jpg", "first"},
      {"no image", "", true, "", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    p.Cover_Image_File = s.cover;
    ASSERT_TRUE(Update_Disk(*dm, disk, p, s.changed));
    EXPECT_EQ(Text_Of(disk, "Cover_Image_FN"), s.extension);
    const std::string file = Cover_File(*dm, disk, s.extension);
    if (*s.content) {
      EXPECT_EQ(file, db() + "ci_" + id + s.extension);
      EXPECT_EQ(Read_All(file), s.content);
    } else {
      EXPECT_EQ(file, "");
    }
    // No cover file of an earlier image is left behind.
    int covers = 0;
    for (const auto& e : std::filesystem::directory_iterator(db())) {
      // Adds 1 for a name that starts with "ci_". After the change from `.jpg` to `.PNG` the count
      // must still be 1, which shows that the file with the old extension was removed.
      covers += e.path().filename().string().rfind("ci_", 0) == 0;
    }
    EXPECT_EQ(covers, *s.content ? 1 : 0);
  }
  // The source images are never touched.
  EXPECT_EQ(Read_All(dir.File("first.jpg")), "first");
  EXPECT_EQ(Read_All(dir.File("second.PNG")), "second");
}

TEST_F(Disks_Test, Store_Cover_Refusals) {
  Write_All(dir.File("plain"), "no extension");
  Write_All(dir.File("pic.jpg"), "jpeg");
  std::filesystem::create_directories(dir.File("folder.jpg"));
  // Stands for a cover already in place for disk 7. Copying a file onto itself could destroy it,
  // so its content is checked again after the cases.
  Write_All(db() + "ci_7.jpg", "stored");
  struct Case {
    const char* what;
    std::string source;
    std::int32_t disk;
    bool stored;
  };
  const Case cases[] = {
      {"an image", dir.File("pic.jpg"), 3, true},
      {"empty path", "", 3, false},
      {"missing file", dir.File("none.jpg"), 3, false},
      {"no extension", dir.File("plain"), 3, false},
      {"a folder", dir.File("folder.jpg"), 3, false},
      {"the target itself", db() + "ci_7.jpg", 7, false},
      {"the target by another spelling", db() + "./ci_7.jpg", 7, false},
      {"no disk id", dir.File("pic.jpg"), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new handler for each case, so that an extension stored by an earlier case cannot hide a
    // refusal.
    TCover_Image_Handler handler;
    EXPECT_EQ(handler.Store_Cover(*dm, c.disk, c.source), c.stored);
    EXPECT_EQ(handler.Stored_Cover_Extension(), c.stored ? ".jpg" : "");
  }
  EXPECT_EQ(Read_All(db() + "ci_3.jpg"), "jpeg");
  EXPECT_EQ(Read_All(db() + "ci_7.jpg"), "stored");
  EXPECT_EQ(Cover_File(*dm, 3, ".jpg"), db() + "ci_3.jpg");
  // A path is returned only for a file that exists under exactly this id and extension; otherwise
  // the result is empty, which callers can read as "no cover".
  EXPECT_EQ(Cover_File(*dm, 3, ".png"), "");
  EXPECT_EQ(Cover_File(*dm, 3, ""), "");
  EXPECT_EQ(Cover_File(*dm, 0, ".jpg"), "");
}

// A cover's name must fit an archive entry (20 characters), or no archive
// of the catalogue could be made: a long extension is stored shortened,
// and one an earlier version stored is renamed when the catalogue is next
// opened for writing.
TEST_F(Disks_Test, Cover_Names_Fit_An_Archive_Entry) {
  struct Case {
    std::int32_t disk;
    const char* source;
    const char* extension;
  };
  // The limit counts the whole name in bytes, so a longer id leaves less for the extension. "ci_3"
  // takes 4 and leaves 16, enough for ".original_size_1"; "ci_1234567" takes 10 and leaves 10,
  // enough for ".original_". In the last case ".abcdefgh" takes 9, and the two bytes of the next
  // character would make 11.
  const Case cases[] = {
      {3, "front.jpeg", ".jpeg"},
      {3, "front.original_size_12", ".original_size_1"},
      {1234567, "front.original_size", ".original_"},
      // Cut before a character of two bytes that would not fit whole.
      {1234567, "front.abcdefghé_long", ".abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Write_All(dir.File(c.source), "picture");
    TCover_Image_Handler handler;
    ASSERT_TRUE(handler.Store_Cover(*dm, c.disk, dir.File(c.source)));
    EXPECT_EQ(handler.Stored_Cover_Extension(), c.extension);
    const std::string name = "ci_" + std::to_string(c.disk) + c.extension;
    EXPECT_LE(name.size(), 20u);
    EXPECT_EQ(handler.Stored_Path(), db() + name);
    EXPECT_EQ(Read_All(db() + name), "picture");
  }

  const std::int32_t disk = Add_Scanned_Disk("Old cover", 1, 100);
  // The extension alone has 19 characters, so with "ci_" and any id the name is too long. File and
  // row are written directly here, since `Store_Cover` would shorten the name.
  const std::string old_name = "ci_" + std::to_string(disk) + ".original_size_jpeg";
  Write_All(db() + old_name, "old picture");
  dm->Locate_Disk(disk);
  dm->CD_T.Edit();
  dm->CD_T.FieldByName("Cover_Image_FN").SetString(".original_size_jpeg");
  dm->CD_T.Post();
  dm->Save_Disks();
  // The cache is built on `*dm`, so it is dropped before `dm` is replaced and made anew on the
  // reopened catalogue.
  cache.reset();
  dm = Open();
  cache = std::make_unique<Listing_Cache>(*dm);
  // Computed, not spelled out, because the cut depends on how many digits the id has; a one-digit
  // id would give ".original_size_j".
  const std::string extension = Cover_Extension_For(disk, ".original_size_jpeg");
  EXPECT_EQ(Text_Of(disk, "Cover_Image_FN"), extension);
  EXPECT_EQ(Read_All(db() + "ci_" + std::to_string(disk) + extension), "old picture");
  EXPECT_FALSE(std::filesystem::exists(db() + old_name));
  const auto& notes = dm->Open_Notes();
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& note) {
    return note.find("is now stored as ci_" + std::to_string(disk) + extension) !=
           std::string::npos;
  }));
}

TEST_F(Disks_Test, Single_Field_Setters_Save_The_Disk_Table) {
  const std::int32_t disk = Add_Empty_Disk(*dm, *cache, "Disk", 1);
  const std::int32_t group = Create_Group(*dm, "G", 0);
  fs.writes.clear();
  // Moves the clock on by a minute, so that the time set by `Touch_Disk` cannot be confused with
  // the time the disk was added.
  clock.Advance_Ms(60'000);
  EXPECT_TRUE(Touch_Disk(*dm, disk));
  ASSERT_TRUE(dm->Locate_Disk(disk));
  EXPECT_EQ(dm->CD_T.FieldByName("Last_Modify").AsDateTime(), clock.Now());
  EXPECT_TRUE(Rename_Disk(*dm, disk, "Renamed"));
  EXPECT_TRUE(Set_Disk_Name_And_Description(*dm, disk, "Album", "Artist / Album"));
  EXPECT_TRUE(Set_Disk_Has_Tags(*dm, disk, true));
  EXPECT_TRUE(dm->Disk_Has_Tags(disk));
  EXPECT_TRUE(Set_Disk_Has_Tags(*dm, disk, false));
  EXPECT_FALSE(dm->Disk_Has_Tags(disk));
  EXPECT_TRUE(Set_Disk_Group(*dm, disk, group));
  // Six successful calls give six saves, as these setters do not gather their changes.
  // `Set_Disk_Group` writes no `group.dat`, whereas `Update_Disk` saves the group totals too.
  EXPECT_EQ(fs.writes, (Writes{{"cd.dat", 6}}));
  EXPECT_EQ(Text_Of(disk, "Name"), "Album");
  EXPECT_EQ(Text_Of(disk, "Descript"), "Artist / Album");
  EXPECT_EQ(dm->Get_Disk_Group(disk), group);
  for (bool ok :
       {Touch_Disk(*dm, 999), Rename_Disk(*dm, 999, "x"), Set_Disk_Group(*dm, 999, 1),
        Set_Disk_Has_Tags(*dm, 999, true), Set_Disk_Name_And_Description(*dm, 999, "x", "y")}) {
    EXPECT_FALSE(ok);
  }
  // Still six after five calls for an unknown disk: a setter that finds no row returns false and
  // saves nothing.
  EXPECT_EQ(fs.writes["cd.dat"], 6);
}

TEST_F(Disks_Test, Disk_Codes) {
  struct Case {
    std::int32_t id;
    const char* code;
  };
  // Ids are padded with zeros to five digits and longer ones are kept whole, so 42 gives "00042"
  // and 123456 stays as it is.
  for (const Case& c :
       {Case{42, "00042"}, Case{123456, "123456"}, Case{99999, "99999"}, Case{1, "00001"}}) {
    EXPECT_EQ(Disk_Code_Of_Id(c.id), c.code);
  }

  const std::int32_t one = Add_Empty_Disk(*dm, *cache, "One", 1);
  const std::int32_t two = Add_Empty_Disk(*dm, *cache, "Two", 1);
  const std::int32_t three = Add_Empty_Disk(*dm, *cache, "Three", 1);
  T_Disk_Params p;
  dm->Get_Disk_Params(two, p);
  p.Code = "MINE";
  Update_Disk(*dm, two, p, false);
  fs.writes.clear();

  const Code_Assignment r = Assign_Missing_Codes(*dm);
  // `disks` counts the disks looked at, and `assigned` those that had no code. Disk two keeps its
  // own code, so the numbers are 3 and 2.
  EXPECT_EQ(r.disks, 3);
  EXPECT_EQ(r.assigned, 2);
  EXPECT_EQ(dm->Get_Disk_Code(one), Disk_Code_Of_Id(one));
  EXPECT_EQ(dm->Get_Disk_Code(two), "MINE");
  EXPECT_EQ(dm->Get_Disk_Code(three), Disk_Code_Of_Id(three));
  EXPECT_EQ(fs.writes, (Writes{{"cd.dat", 1}}));
  EXPECT_EQ(Assign_Missing_Codes(*dm).assigned, 0);
  // A second run finds nothing to assign and must not save again.
  EXPECT_EQ(fs.writes["cd.dat"], 1);

  EXPECT_EQ(Codes_From_Ids_Text(*dm, {three, 999, one}),
            Disk_Code_Of_Id(three) + ", " + Disk_Code_Of_Id(one));
  // Unlike the assignment of missing codes, this replaces a code that is already there, so "MINE"
  // is lost. The unknown id is passed over and not counted.
  EXPECT_EQ(Set_Codes_From_Ids(*dm, {two, 999}), 1);
  EXPECT_EQ(dm->Get_Disk_Code(two), Disk_Code_Of_Id(two));
  EXPECT_EQ(fs.writes["cd.dat"], 2);
}

TEST_F(Disks_Test, Batch_Setters_Change_Listed_Disks_And_Save_Once) {
  const std::int32_t one = Add_Empty_Disk(*dm, *cache, "One", 1);
  const std::int32_t two = Add_Empty_Disk(*dm, *cache, "Two", 1);
  const std::int32_t untouched = Add_Empty_Disk(*dm, *cache, "Untouched", 1);
  // The unknown id stands in the middle to show that the setters go on to the disks after it.
  const Ids listed = {one, 999, two};
  fs.writes.clear();
  EXPECT_EQ(Set_Location(*dm, listed, 3), 2);
  EXPECT_EQ(Set_Price(*dm, listed, 12.25), 2);
  EXPECT_EQ(Set_Description(*dm, listed, "box 4"), 2);
  EXPECT_EQ(Set_Barcode(*dm, listed, "0123"), 2);
  EXPECT_EQ(fs.writes, (Writes{{"cd.dat", 4}}));
  for (std::int32_t id : {one, two}) {
    T_Disk_Params p;
    dm->Get_Disk_Params(id, p);
    EXPECT_EQ(p.Location_ID, 3);
    EXPECT_EQ(p.Price, 12.25);
    EXPECT_EQ(p.Descript, "box 4");
    EXPECT_EQ(p.Barcode, "0123");
  }
  T_Disk_Params u;
  dm->Get_Disk_Params(untouched, u);
  EXPECT_EQ(u.Location_ID, 0);
  EXPECT_EQ(u.Price, -1);

  EXPECT_EQ(Set_Price(*dm, {one}, -1), 1);
  EXPECT_TRUE(Is_Null(one, "Price"));
  EXPECT_EQ(Set_Location(*dm, {999}, 3), 0);
  // The price reset above is the fifth save. The location call matched no disk and so wrote
  // nothing.
  EXPECT_EQ(fs.writes["cd.dat"], 5);
}

TEST_F(Disks_Test, Write_Specimens_Keeps_Stored_Ids) {
  const std::int32_t disk = Add_Empty_Disk(*dm, *cache, "Disk", 1);
  const std::int32_t other = Add_Empty_Disk(*dm, *cache, "Other", 1);
  ASSERT_TRUE(Write_Specimens(*dm, other, {{0, "O1"}}));
  ASSERT_TRUE(Write_Specimens(*dm, disk, {{0, "A"}, {0, "B"}}));
  const TSpecimens first = dm->Get_Specimens(disk);
  const std::int32_t other_id = dm->Get_Specimens(other)[0].ID;
  fs.writes.clear();

  // Kept ids stay; an id from elsewhere (far ahead of the counter, or taken by
  // another disk's specimen) is honoured only when free.
  ASSERT_TRUE(
      Write_Specimens(*dm, disk, {first[1], {0, "C"}, {500, "Imported"}, {other_id, "Clash"}}));
  const TSpecimens now = dm->Get_Specimens(disk);
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0].ID, first[1].ID);
  EXPECT_EQ(now[0].Specimen_Code, "B");
  EXPECT_EQ(now[2].ID, 500);
  EXPECT_NE(now[3].ID, other_id);
  EXPECT_EQ(dm->Get_Specimens(other)[0].ID, other_id);
  EXPECT_EQ(fs.writes, (Writes{{"specimen.dat", 1}}));
  // A later specimen never takes an id given above.
  ASSERT_TRUE(Write_Specimens(*dm, other, {{0, "O2"}}));
  // Accepting 500 must also move the counter past it, or a later specimen could be given the same
  // id.
  EXPECT_GT(dm->Get_Specimens(other)[0].ID, 500);
  EXPECT_FALSE(Write_Specimens(*dm, 999, {{0, "X"}}));
}

TEST_F(Disks_Test, Disk_Loans_Are_Deleted_Or_Moved) {
  const std::int32_t old_disk = Add_Empty_Disk(*dm, *cache, "Old", 1);
  const std::int32_t new_disk = Add_Empty_Disk(*dm, *cache, "New", 1);
  const std::int32_t bystander = Add_Empty_Disk(*dm, *cache, "Other", 1);
  const std::int32_t l1 = Add_Loan(old_disk);
  const std::int32_t l2 = Add_Loan(bystander);
  const std::int32_t l3 = Add_Loan(old_disk);
  fs.writes.clear();

  // A move changes the disk of a loan but keeps its id and its place in the table, so l1 and l3
  // are found under the new disk in the same order.
  EXPECT_EQ(loans::Move_Disk_Loans(*dm, old_disk, new_disk), 2);
  EXPECT_EQ(Loans_Of(new_disk), (Ids{l1, l3}));
  EXPECT_EQ(Loans_Of(bystander), Ids{l2});
  EXPECT_EQ(loans::Move_Disk_Loans(*dm, old_disk, new_disk), 0);
  EXPECT_EQ(fs.writes, (Writes{{"loans.dat", 1}}));

  EXPECT_EQ(Delete_Disk_Loans(*dm, new_disk), 2);
  EXPECT_EQ(Delete_Disk_Loans(*dm, new_disk), 0);
  EXPECT_EQ(Loans_Of(bystander), Ids{l2});
  // Two of the four calls found loans and saved, one move and one delete. The repeated calls
  // returned 0 without writing the file.
  EXPECT_EQ(fs.writes, (Writes{{"loans.dat", 2}}));
}

}  // namespace
}  // namespace tessary::catalogue
