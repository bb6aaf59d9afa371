// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli cover-info, run as the real binary over the extension fixture.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_runner.h"
#include "extensions/extension_fixture.h"

namespace tessary::extensions {
namespace {

using testing::Quote;

// The source folder is compiled in, so the fixtures are found from whatever folder the test is
// started in.
const std::string kFixtures = std::string(TESSARY_SOURCE_DIR) + "/tests/fixtures/covers/";

class Cover_Cli_Test : public Extension_Catalogue {
 protected:
  // Puts the fixture's catalogue in front of the arguments. These are one command line, which is
  // why paths in them have to be quoted.
  testing::Run_Result Run(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(dm->Database_Folder()) + " " + args);
  }
  testing::Temp_Dir home;
};

TEST_F(Cover_Cli_Test, Writes_The_Files_And_Prints_Their_Paths) {
  const std::string out = dir.path() + "/covers";
  auto r = Run("cover-info " + std::to_string(photos) + " -o " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string photos_file = out + "/cd_1.cd_cover_info";
  EXPECT_EQ(r.out, "disk\t1\t" + photos_file + "\n");
  EXPECT_EQ(testing::Read_All(photos_file), testing::Read_All(kFixtures + "photos.cd_cover_info"));

  r = Run("--json cover-info 2 1 -o " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  // With --json each file is one object on its own line. Two disks also give a list file, whose
  // record has an empty disk_id; just the folder of its path is compared.
  EXPECT_NE(r.out.find("{\"kind\":\"disk\",\"disk_id\":2,\"path\":\"" + out + "/cd_2.cd_cover_info\"}\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"kind\":\"list\",\"disk_id\":\"\",\"path\":\"" + out + "/"), std::string::npos) << r.out;
  EXPECT_EQ(testing::Read_All(out + "/cd_2.cd_cover_info"), testing::Read_All(kFixtures + "audio.cd_cover_info"));

  // Disks before the unknown one are still written and printed, and the exit status is 1. A
  // missing or non-numeric id is a usage error with status 2.
  r = Run("cover-info 1 999 -o " + Quote(out));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("tessary-cli: no disk with id 999\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "disk\t1\t" + photos_file + "\n");
  EXPECT_EQ(Run("cover-info").status, 2);
  EXPECT_EQ(Run("cover-info abc").status, 2);
}

}  // namespace
}  // namespace tessary::extensions
