// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A catalogue on the real file system for the archive and exchange suites:
// disks with listings, tags, stored bodies and covers, loans and borrowers,
// and a file system that fails the Nth call that changes something.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "test_support.h"

namespace tessary::exchange_tests {

// Every call that changes the file system is counted; the one numbered
// `fail_at` fails with EIO (a write, a rename, a delete refused). With
// `no_exchange` the file system cannot swap two folders in one step.
class Failing_File_System : public testing::Faulty_File_System {
 public:
  long long fail_at = -1;
  long long changes = 0;
  bool no_exchange = false;

  bool Fail_Now() { return ++changes == fail_at; }

  std::unique_ptr<platform::Write_Stream> Create_Stream(const std::string& path) override;
  void Write_File_Atomic(const std::string& path, std::string_view data) override;
  void Write_File_Synced(const std::string& path, std::string_view data) override;
  Status Delete_File(const std::string& path) override;
  void Create_Directories(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove_Folder(const std::string& folder) override;
  Status Exchange_Folders(const std::string& a, const std::string& b) override;
};

// Every file below a folder (relative path -> bytes).
using Snapshot = std::map<std::string, std::string>;
Snapshot Take_Snapshot(const std::string& folder);
// Makes `folder` hold exactly `snapshot`.
void Put_Snapshot(const std::string& folder, const Snapshot& snapshot);

// A disk as the scanner leaves it, in any catalogue: its row, a listing
// with a folder and `files` files, the group totals. Returns its id.
std::int32_t Add_Listed_Disk(catalogue::TDM& d, catalogue::Listing_Cache& c,
                             const std::string& name, std::int32_t group, std::int32_t serial,
                             int files = 2);

class Catalogue_Fixture : public ::testing::Test {
 protected:
  Catalogue_Fixture();

  // Opens (again) the catalogue in `folder` (default: db()).
  std::unique_ptr<catalogue::TDM> Open(const std::string& folder = {});
  std::string db() const { return dir.path() + "/DB/"; }

  // Add_Listed_Disk.
  std::int32_t Add_Disk(catalogue::TDM& d, catalogue::Listing_Cache& c, const std::string& name,
                        std::int32_t group, std::int32_t serial, int files = 2) {
    return Add_Listed_Disk(d, c, name, group, serial, files);
  }
  // Gives the disk an alternative name on its first file (a tag file), a
  // body store holding the first file's body and a cover image.
  void Add_Extras(catalogue::TDM& d, catalogue::Listing_Cache& c, std::int32_t disk_id);
  // A borrower and a loan of the disk.
  void Add_Loan(catalogue::TDM& d, std::int32_t disk_id);
  // Sets a text column of a disk row and posts it (Last_Modify is renewed).
  void Edit_Disk(catalogue::TDM& d, std::int32_t disk_id, const char* column,
                 const std::string& value);

  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  Failing_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
};

}  // namespace tessary::exchange_tests
