// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/catalogue/dm.h"
#include "core/platform/clock.h"
#include "core/scanning/proposals.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "test_support.h"

namespace tessary::scanning {
namespace {

// Runs Make_Proposals over a table of settings and checks the disk name, code and description it
// proposes for a new disk. A new catalogue is prepared, marked and opened in that order, because
// the proposals are made against it. One invented drive reading and one group path serve every
// row, so a difference between rows comes from the settings alone.
TEST(Proposals, Name_Description_And_Code_From_The_Settings) {
  testing::Temp_Dir dir;
  settings::Message_Catalogue messages;
  testing::Scripted_Prompter prompter;
  platform::Fixed_Clock clock(Stamp_From_Civil({2026, 12, 15, 9, 0}));
  catalogue::TDM dm(dir.path() + "/db", messages, prompter, platform::Real_File_System(), clock);
  ASSERT_TRUE(dm.Prepare_Database_Folder());
  ASSERT_TRUE(dm.Ensure_Version_Mark());
  ASSERT_EQ(dm.Open_Catalogue(), catalogue::Open_Status::Opened);

  Drive_Reading reading;
  reading.state = Drive_State::New_Disk;
  reading.volume.label = "MY_DISC";
  reading.volume.serial = 0xABCD0123;
  reading.volume.file_system = "CDFS";
  reading.space.total = 650'000'000;
  Proposal_Input in;
  in.reading = &reading;
  // The parts of the path are separated by backslashes. The name template row expects only the
  // first part, Music, for MAIN_GROUP_NAME.
  in.group_path = "Music\\Rock";

  struct Case {
    const char* what;
    bool use_name_template, underscores, use_code_template;
    const char* name_template;
    const char* code_template;
    int description_mode;
    const char* name, *code;
    bool empty_description;
  };
  // With underscores turned to spaces the label MY_DISC becomes MY DISC, and the template puts the
  // main group before it: Music MY DISC. In a catalogue with no disks the code template CD-<ID>
  // gives CD-00001, the number filled to five digits. Mode 1 leaves the description empty, mode 0
  // writes the default one.
  const Case cases[] = {
      {"label as it is", false, false, false, "", "", 1, "MY_DISC", "", true},
      {"label without underscores", false, true, false, "", "", 1, "MY DISC", "", true},
      {"name template", true, true, false, "<MAIN_GROUP_NAME> <LABEL>", "", 1, "Music MY DISC", "", true},
      {"code template", false, false, true, "", "CD-<ID>", 0, "MY_DISC", "CD-00001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A settings file of its own for each row, so no value carries over from the row before.
    settings::Settings s(dir.File(std::string("tessary-") + c.what + ".ini"));
    s.Set_Bool(settings::Key::NDN_use_template, c.use_name_template);
    s.Set_Bool(settings::Key::NDN_underscores_to_spaces, c.underscores);
    s.Set_String(settings::Key::NDN_Disk_name_template_0, c.name_template);
    s.Set_Bool(settings::Key::NDC_use_template, c.use_code_template);
    s.Set_String(settings::Key::NDC_Disk_code_template_def, c.code_template);
    s.Set_Int(settings::Key::New_Disk_Description, c.description_mode);
    const Proposals p = Make_Proposals(dm, s, messages, in);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.description.empty(), c.empty_description) << p.description;
    if (!c.empty_description) {
      // The default description names the disk on its first line.
      EXPECT_EQ(p.description.rfind("disk " + std::string(c.name) + " \r\nloaded ", 0), 0u) << p.description;
    }
  }
}

}  // namespace
}  // namespace tessary::scanning
