// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange_fixture.h"

#include <cerrno>
#include <fstream>

#include "core/base/error.h"

namespace tessary::exchange_tests {
namespace {

// For the overrides that return no Status: they report an injected failure by throwing, while the
// others return EIO, so a test meets both forms.
[[noreturn]] void Throw_Failed(const std::string& path) {
  throw Error(Error::Kind::Io, "Cannot write \"" + path + "\": injected failure");
}

// Lets a failure strike in the middle of a streamed write. Append and Sync draw numbers from the
// same counter as the file system, so creating a stream, appending twice and syncing once takes
// four of them; Truncate and Close take none. The stream holds a reference to the file system and
// must not outlive it.
class Failing_Stream final : public platform::Write_Stream {
 public:
  Failing_Stream(Failing_File_System& fs, std::unique_ptr<platform::Write_Stream> inner)
      : fs_(fs), inner_(std::move(inner)) {}
  Status Append(std::string_view data) override {
    return fs_.Fail_Now() ? Status{EIO} : inner_->Append(data);
  }
  Status Truncate(std::int64_t size) override { return inner_->Truncate(size); }
  Status Sync() override {
    return fs_.Fail_Now() ? Status{EIO} : inner_->Sync();
  }
  Status Close() override { return inner_->Close(); }

 private:
  Failing_File_System& fs_;
  std::unique_ptr<platform::Write_Stream> inner_;
};

}  // namespace

std::unique_ptr<platform::Write_Stream> Failing_File_System::Create_Stream(
    const std::string& path) {
  if (Fail_Now()) Throw_Failed(path);
  return std::make_unique<Failing_Stream>(*this, Faulty_File_System::Create_Stream(path));
}

// The number is drawn before the base class is called, so an injected failure leaves the target as
// it was.
void Failing_File_System::Write_File_Atomic(const std::string& path, std::string_view data) {
  if (Fail_Now()) Throw_Failed(path);
  Faulty_File_System::Write_File_Atomic(path, data);
}

void Failing_File_System::Write_File_Synced(const std::string& path, std::string_view data) {
  if (Fail_Now()) Throw_Failed(path);
  Faulty_File_System::Write_File_Synced(path, data);
}

Status Failing_File_System::Delete_File(const std::string& path) {
  // Deleting a file that is not there succeeds without drawing a number, so `changes` counts only
  // deletes that have something to remove.
  if (!Exists(path)) return {};
  return Fail_Now() ? Status{EIO} : Faulty_File_System::Delete_File(path);
}

void Failing_File_System::Create_Directories(const std::string& path) {
  if (Is_Directory(path)) return;
  if (Fail_Now()) Throw_Failed(path);
  Faulty_File_System::Create_Directories(path);
}

Status Failing_File_System::Rename(const std::string& from, const std::string& to) {
  return Fail_Now() ? Status{EIO} : Faulty_File_System::Rename(from, to);
}

Status Failing_File_System::Remove_Folder(const std::string& folder) {
  return Fail_Now() ? Status{EIO} : Faulty_File_System::Remove_Folder(folder);
}

Status Failing_File_System::Exchange_Folders(const std::string& a,
                                                          const std::string& b) {
  // A swap refused as unsupported draws no number, unlike one that fails with EIO.
  if (no_exchange) return {EINVAL};
  return Fail_Now() ? Status{EIO} : Faulty_File_System::Exchange_Folders(a, b);
}

Snapshot Take_Snapshot(const std::string& folder) {
  Snapshot out;
  // A missing folder gives an empty snapshot, the same as an empty one, where the iterator below
  // would throw.
  if (!std::filesystem::is_directory(folder)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders are not recorded themselves, so an empty one does not show in a comparison and
    // Put_Snapshot does not bring it back.
    if (entry.is_regular_file()) {
      out[entry.path().lexically_relative(folder).string()] =
          testing::Read_All(entry.path().string());
    }
  }
  return out;
}

// Works on the real file system directly, so it neither moves `changes` nor trips `fail_at`. A
// catalogue already open keeps its old rows in memory; reopen it after restoring its folder.
void Put_Snapshot(const std::string& folder, const Snapshot& snapshot) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : snapshot) {
    const std::filesystem::path path = std::filesystem::path(folder) / name;
    std::filesystem::create_directories(path.parent_path());
    testing::Write_All(path.string(), bytes);
  }
}

Catalogue_Fixture::Catalogue_Fixture() : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
  texts.texts = {{"cap_Error", "Error!"},
                 {"cap_Warning", "Warning!"},
                 {"cap_Confirm_Caption", "Confirm required!"},
                 {"err_Cant_Write_On_Disk", "Can't write on disk!"},
                 {"err_BAD_Archive", "File \"%s\" is not Tessary archive, or file is corrupted!"},
                 {"cap_exchange_New_Disk", "new disk"},
                 {"cap_exchange_Same_As_Existing", "same as existing"},
                 {"cap_exchange_Older_Than_Existing", "older than existing"},
                 {"cap_exchange_Newer_Than_Existing", "newer than existing"},
                 {"msg_Overwrite", "Overwrite existng files?"},
                 {"msg_Wrong_Path", "Path doesn't exist. Please, choose another path!"}};
  // The cache is built on *dm, so a test that replaces `dm` must replace `cache` too.
  dm = Open();
  cache = std::make_unique<catalogue::Listing_Cache>(*dm);
}

// Catalogues opened here share one prompter, clock and file system, so `changes` and `fail_at`
// span them all. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::unique_ptr<catalogue::TDM> Catalogue_Fixture::Open(const std::string& folder) {
  auto d =
      std::make_unique<catalogue::TDM>(folder.empty() ? db() : folder, texts, prompter, fs, clock);
  EXPECT_TRUE(d->Prepare_Database_Folder());
  EXPECT_TRUE(d->Ensure_Version_Mark());
  EXPECT_EQ(d->Open_Catalogue(), catalogue::Open_Status::Opened);
  return d;
}

std::int32_t Add_Listed_Disk(catalogue::TDM& d, catalogue::Listing_Cache& c,
                             const std::string& name, std::int32_t group, std::int32_t serial,
                             int files) {
  catalogue::MemTable& t = d.CD_T;
  t.Append();
  t.FieldByName("Name").SetString(name);
  t.FieldByName("Volume_Label").SetString(name.substr(0, 20));
  t.FieldByName("Heading_ID").SetInteger(group);
  t.FieldByName("CD_SN").SetInteger(serial);
  t.FieldByName("File_System").SetString("ext4");
  t.FieldByName("CDType").SetInteger(4);
  // Equals the sum of the file sizes set below and the amount added to the group totals: 3 files
  // give 3000 in all three places. Change them together.
  t.FieldByName("Used_Size").SetInteger(1000 * files);
  t.FieldByName("Location_ID").SetInteger(0);
  t.FieldByName("CodeFlag").SetInteger(0);
  // The letter comes from the serial, so equal serials give equal GIDs even in different
  // catalogues: 201 % 26 is 19, which gives 't'. Serials 26 apart, such as 201 and 227, collide.
  t.FieldByName("GID").SetString("[ds" + std::string(46, 'a' + static_cast<char>(serial % 26)) +
                                 "]");
  t.Post();
  // The table supplies the id, and the listing's files are named by it, so the row is posted
  // before the listing is created.
  const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
  catalogue::TDm_Disk* l = c.Create_Listing(id);
  l->Folders_T.Append();
  l->Folders_T.FieldByName("ID").SetInteger(++l->Folder_Counter);
  l->Folders_T.FieldByName("Parent_ID").SetInteger(0);
  l->Folders_T.FieldByName("Folder_Name").SetString("Docs of " + name);
  l->Folders_T.Post();
  for (int i = 0; i < files; ++i) {
    l->Files_T.Append();
    l->Files_T.FieldByName("ID").SetInteger(++l->File_Counter);
    // Relies on the folder above having received ID 1, that is, on a new listing's Folder_Counter
    // starting at 0.
    l->Files_T.FieldByName("Folder_ID").SetInteger(1);
    l->Files_T.FieldByName("Name").SetString(name + "_file" + std::to_string(i) + ".txt");
    l->Files_T.FieldByName("Size").SetInteger(1000);
    l->Files_T.Post();
  }
  c.Save_Listing(id);
  c.Release_Listing(id);
  d.Save_Disks();
  catalogue::Add_To_Totals(d, group, 1000 * files);
  return id;
}

void Catalogue_Fixture::Add_Extras(catalogue::TDM& d, catalogue::Listing_Cache& c,
                                   std::int32_t disk_id) {
  c.Set_Tag({disk_id, 1, 0, catalogue::kTag_Alt_Name, "alternative name"});
  const std::string n = std::to_string(disk_id);
  // The first file's body, in a body store of its own.
  catalogue::Body_Store store;
  store.Open_For_Writing(d.Database_File("fs_" + n + ".dat"));
  // The first body in a fresh store is number 1, the value put in Id_in_FS of row 0 below. The
  // disk therefore needs at least one file.
  store.Add_Body_Bytes("stored text of disk " + n, catalogue::body_store::kKind_Converter_Text, "");
  store.Close_Writing();
  catalogue::TDm_Disk* l = c.Get_Listing(disk_id).get();
  ASSERT_NE(l, nullptr);
  l->Files_T.Put_Int(l->fi.Id_in_FS, 0, 1);
  c.Save_Files(*l);
  c.Release_Listing(disk_id);
  testing::Write_All(d.Database_File("ci_" + n + ".jpg"), "\xff\xd8 cover of disk " + n);
  ASSERT_TRUE(d.Locate_Disk(disk_id));
  d.CD_T.Edit();
  // The row must claim what was written: HaveBodies for the store, and for the cover just its
  // extension, as the file name is built from the id (disk 2 has ci_2.jpg).
  d.CD_T.FieldByName("HaveBodies").SetInteger(1);
  d.CD_T.FieldByName("Cover_Image_FN").SetString(".jpg");
  d.CD_T.Post();
  d.Save_Disks();
}

void Catalogue_Fixture::Add_Loan(catalogue::TDM& d, std::int32_t disk_id) {
  d.Borrower_T.Append();
  d.Borrower_T.FieldByName("Name").SetString("Anna");
  d.Borrower_T.Post();
  // Read after the post, since the loan refers to the borrower by this ID. Each call adds a new
  // borrower, even for the same disk.
  const auto borrower = d.Borrower_T.FieldByName("ID").AsInteger();
  d.Save_Borrowers();
  d.Loans_T.Append();
  d.Loans_T.FieldByName("CD_ID").SetInteger(disk_id);
  d.Loans_T.FieldByName("Borrower_ID").SetInteger(borrower);
  d.Loans_T.FieldByName("Loan_Type").SetInteger(0);
  d.Loans_T.Post();
  d.Save_Loans();
}

void Catalogue_Fixture::Edit_Disk(catalogue::TDM& d, std::int32_t disk_id, const char* column,
                                  const std::string& value) {
  // On an unknown id this leaves the helper only; the calling test runs on with a recorded
  // failure. Advance the clock first if the edit must count as later than an earlier one.
  ASSERT_TRUE(d.Locate_Disk(disk_id));
  d.CD_T.Edit();
  d.CD_T.FieldByName(column).SetString(value);
  d.CD_T.Post();
  d.Save_Disks();
}

}  // namespace tessary::exchange_tests
