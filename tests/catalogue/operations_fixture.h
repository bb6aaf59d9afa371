// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A started catalogue with a listing cache, for the group and disk operation
// tests: the file system counts every table file written and can refuse to
// delete chosen files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "test_support.h"

namespace tessary::catalogue {

// Counts atomic writes per file name; files named in `undeletable` cannot be
// deleted (as a file held open by another program).
class Recording_File_System : public testing::Faulty_File_System {
 public:
  // A table written atomically, or staged as "<name>.new" for a change,
  // counts as one write of the table; the change's journal is counted apart.
  void Write_File_Atomic(const std::string& path, std::string_view data) override {
    const std::string name = std::filesystem::path(path).filename().string();
    ++(name == "commit.jrn" ? commits : writes[name]);
    Faulty_File_System::Write_File_Atomic(path, data);
  }
  void Write_File_Synced(const std::string& path, std::string_view data) override {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) name.resize(name.size() - 4);
    ++writes[name];
    Faulty_File_System::Write_File_Synced(path, data);
  }
  Status Delete_File(const std::string& path) override {
    const std::string name = std::filesystem::path(path).filename().string();
    if (std::find(undeletable.begin(), undeletable.end(), name) != undeletable.end() &&
        Exists(path)) {
      return {EACCES};
    }
    return Faulty_File_System::Delete_File(path);
  }

  std::map<std::string, int> writes;
  int commits = 0;
  std::vector<std::string> undeletable;
};

class Operations_Test : public ::testing::Test {
 protected:
  Operations_Test() : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
    texts.texts = {
        {"cap_New_Folder_Name", "Common"},
        {"cap_Confirm_Caption", "Confirm required!"},
        {"cap_Error", "Error!"},
        {"cap_Warning", "Warning!"},
        {"msg_Confirm_Group_Creation", "Create group(s):%s?"},
        {"msg_Command_Has_No_Undo", "This command has no undo!"},
        {"msg_Confirm_Delete_Disk", "Are you sure you want to delete the disk \"%s\"?"},
        {"msg_Confirm_Delete_Several_Disks", "Are you sure you want to delete the %d disks?"},
        {"msg_Confirm_Delete_Group", "Are you sure you want to delete the group \"%s\"?"},
        {"msg_Confirm_MoveDisk_To_Group", "Move \"%s\" to group \"%s\"?"}};
    dm = Open();
    cache = std::make_unique<Listing_Cache>(*dm);
    fs.writes.clear();
  }

  std::unique_ptr<TDM> Open() {
    auto d = std::make_unique<TDM>(db(), texts, prompter, fs, clock);
    EXPECT_TRUE(d->Prepare_Database_Folder());
    EXPECT_TRUE(d->Ensure_Version_Mark());
    EXPECT_EQ(d->Open_Catalogue(), Open_Status::Opened);
    return d;
  }

  std::string db() const { return dir.path() + "/DB/"; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(db() + name); }

  // A disk as the scanner leaves it: a CD_T row, its listing files, its share
  // of the group totals.
  std::int32_t Add_Scanned_Disk(const std::string& name, std::int32_t group,
                                std::int64_t used_size) {
    MemTable& t = dm->CD_T;
    t.Append();
    t.FieldByName("Name").SetString(name);
    t.FieldByName("Heading_ID").SetInteger(group);
    t.FieldByName("Used_Size").SetInteger(used_size);
    t.FieldByName("CodeFlag").SetInteger(0);
    t.Post();
    const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
    cache->Create_Listing(id);
    cache->Save_Listing(id);
    cache->Release_Listing(id);
    dm->Save_Disks();
    Add_To_Totals(*dm, group, used_size);
    return id;
  }

  std::int64_t Column(MemTable& t, std::int32_t id, const char* column) {
    EXPECT_TRUE(t.Locate(t.FindField("Id") >= 0 ? "Id" : "ID", Value{std::int64_t{id}}));
    return t.FieldByName(column).AsInteger();
  }
  std::int64_t Group_Count(std::int32_t g) { return Column(dm->Heading_T, g, "Disk_Count"); }
  std::int64_t Group_Size(std::int32_t g) { return Column(dm->Heading_T, g, "Disks_Size"); }

  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  Recording_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<TDM> dm;
  std::unique_ptr<Listing_Cache> cache;
};

}  // namespace tessary::catalogue
