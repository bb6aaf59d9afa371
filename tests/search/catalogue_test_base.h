// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A fresh, opened catalogue in a temporary folder with its listing cache:
// what the search tests build their disks in.

#include <gtest/gtest.h>

#include <memory>

#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "support/test_support.h"

namespace tessary::search {

class Catalogue_Test_Base : public ::testing::Test {
 protected:
  Catalogue_Test_Base() : clock(Stamp_From_Civil({2026, 6, 10, 12, 0})) {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(dir.path() + "/DB/", texts, prompter, fs, clock);
    EXPECT_TRUE(dm->Prepare_Database_Folder());
    EXPECT_TRUE(dm->Ensure_Version_Mark());
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  }

  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  testing::Faulty_File_System fs;
  platform::Fixed_Clock clock;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
};

}  // namespace tessary::search
