// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/cover_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/base/error.h"
#include "core/platform/process_start.h"
#include "extensions/extension_fixture.h"

namespace tessary::extensions {
namespace {

namespace fsys = std::filesystem;

const std::string kFixtures = std::string(TESSARY_SOURCE_DIR) + "/tests/fixtures/covers/";

// A designer runs detached, so a test has to wait for its file: up to 500 times 10 ms, about five
// seconds. The placeholder tells a file that did not come from an empty one.
std::string Wait_For(const std::string& path) {
  for (int i = 0; i < 500 && !fsys::exists(path); ++i) ::usleep(10000);
  return fsys::exists(path) ? testing::Read_All(path) : "<never written>";
}

class Cover_Test : public Extension_Catalogue {
 protected:
  // Only the name is set; the folder is not made here. Tests that call Write_Cover_Info make it
  // themselves, while Write_Cover_Files creates it.
  Cover_Test() { out = dir.path() + "/tmp/"; }
  settings::Date_Format dates;  // yyyy-mm-dd, hh:nn
  std::string out;
};

TEST_F(Cover_Test, Description_Files_Are_Written_As_Designers_Read_Them) {
  struct Case {
    const char* fixture;
    std::int32_t disk;
  } cases[] = {
      // Brackets in folder and file names, a tag, two description lines.
      {"photos", photos},
      // Tracks, and the alternative names as the files' tag texts.
      {"audio", audio},
      // No listing files and no description: 0 and 0.00 % everywhere.
      {"empty", empty},
  };
  fsys::create_directories(out);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::int64_t units = 0;
    const std::string path =
        Write_Cover_Info(*dm, *cache, c.disk, dates, out, [&](std::int64_t u) { units += u; });
    EXPECT_EQ(path, out + "cd_" + std::to_string(c.disk) + ".cd_cover_info");
    EXPECT_EQ(testing::Read_All(path), testing::Read_All(kFixtures + c.fixture + ".cd_cover_info"));
    // Each disk reports the same total, even the empty one. This is what lets the progress for
    // several disks be announced in advance as a multiple of it.
    EXPECT_EQ(units, kCover_Units_Per_Disk);
    EXPECT_EQ(cache->Cached(c.disk), nullptr);  // read for the file only
  }
  // A listing the program holds stays.
  (void)cache->Get_Listing(photos);  // read into the cache
  Write_Cover_Info(*dm, *cache, photos, dates, out);
  EXPECT_NE(cache->Cached(photos), nullptr);
  // An unknown disk gives an empty path and writes nothing, so the count below stays at three.
  EXPECT_EQ(Write_Cover_Info(*dm, *cache, 999, dates, out), "");
  // Nothing but the three files is left behind.
  EXPECT_EQ(std::distance(fsys::directory_iterator(out), fsys::directory_iterator()), 3);
}

TEST_F(Cover_Test, A_Name_With_A_Line_Break_Stays_On_Its_Line) {
  const std::int32_t disk = Add_Disk("Odd", trips, "ODD", 3);
  catalogue::TDm_Disk* l = cache->Create_Listing(disk);
  const auto f = Folder(l, 0, "new\nsection]", 3);
  // In the file the line break would end the entry and the brackets would open a section of their
  // own. CR and LF each become a space and the brackets become < and >, so the name is written as
  // "a  <Disk>=x" with two spaces.
  File(l, f, "a\r\n[Disk]=x", 3, At(2026, 1, 2, 3, 4));
  Save(l);
  fsys::create_directories(out);
  const std::string text = testing::Read_All(Write_Cover_Info(*dm, *cache, disk, dates, out));
  EXPECT_NE(text.find("\r\n[\\new section>]\r\n*Folder_Size*=3\r\na  <Disk>=x=3;2026-01-02 03:04;\r\n"),
            std::string::npos)
      << text;
}

TEST_F(Cover_Test, Several_Disks_Get_A_List_File_And_A_Missing_Disk_Stops) {
  testing::Counting_Progress progress;
  Cover_Files files;
  ASSERT_TRUE(Write_Cover_Files(*dm, *cache, dates, {audio, photos}, out, clock.Now(), progress, files));
  ASSERT_EQ(files.descriptions.size(), 2u);
  EXPECT_EQ(files.list, out + "2026_06_10.cd_cover_list");
  // The list has one full path a line in the order the disks were asked for, here 2 before 1, not
  // in the order of their ids.
  EXPECT_EQ(testing::Read_All(files.list), out + "cd_2.cd_cover_info\r\n" + out + "cd_1.cd_cover_info\r\n");
  EXPECT_EQ(progress.starts, 1);
  EXPECT_FALSE(progress.cancellable);
  EXPECT_EQ(progress.expected, 2 * kCover_Units_Per_Disk);
  EXPECT_EQ(progress.total, 2 * kCover_Units_Per_Disk);
  EXPECT_EQ(progress.finishes, 1);

  // One disk: no list file.
  ASSERT_TRUE(Write_Cover_Files(*dm, *cache, dates, {photos}, out, clock.Now(), progress, files));
  // The same result object is used again, so the list name from the call before must have been
  // cleared.
  EXPECT_EQ(files.list, "");

  // Both files are left from the first call. They are removed so that the checks below see what
  // the third call writes.
  fsys::remove(out + "cd_2.cd_cover_info");
  fsys::remove(out + "2026_06_10.cd_cover_list");
  EXPECT_FALSE(Write_Cover_Files(*dm, *cache, dates, {audio, 999, photos}, out, clock.Now(), progress, files));
  EXPECT_EQ(files.missing_disk, 999);
  // The audio disk was written before 999 stopped the run, and its file stays. The disk after 999
  // is not reached and no list is made.
  EXPECT_EQ(files.descriptions.size(), 1u);
  EXPECT_TRUE(fsys::exists(out + "cd_2.cd_cover_info"));
  EXPECT_FALSE(fsys::exists(out + "2026_06_10.cd_cover_list"));
  // The counter runs on over all three calls, so this shows that the failed one finished its
  // progress too.
  EXPECT_EQ(progress.finishes, 3);

  // A folder that cannot be made is an error, not a crash.
  testing::Write_All(dir.File("blocked"), "");
  EXPECT_THROW(Write_Cover_Files(*dm, *cache, dates, {photos}, dir.File("blocked/x"), clock.Now(), progress, files),
               Error);
}

// Adds a program folder, a user's folder and a shell script that plays the designer and records
// what it was started with.
class Designer_Test : public Cover_Test {
 protected:
  Designer_Test() {
    covers = dir.path() + "/CDCovers/";
    user_covers = dir.path() + "/user/CDCovers/";
    fsys::create_directories(covers);
    fsys::create_directories(user_covers);
    // The script writes the argument count and the arguments to a .tmp file and then renames it.
    // Wait_For looks for the final name, so it cannot read a half-written record.
    record = dir.path() + "/arguments";
    // The stand-in designer writes its arguments, one a line.
    Write_Program(covers + "Inlay Printer.sh",
                  "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record + ".tmp\"\nmv \"" + record + ".tmp\" \"" +
                      record + "\"\n");
  }
  // Runs the export with the real process start, so the script is in fact launched. Problems shown
  // to the user end up in prompter.records.
  bool Export(const std::vector<std::int32_t>& disks, const TCDCovers_File_Rec& designer) {
    testing::Counting_Progress progress;
    auto start = [](const std::string& p, const std::vector<std::string>& a, std::string& e) {
      return platform::Start_Detached(p, a, e);
    };
    return Export_To_Cover_Designer(*dm, *cache, messages, disks, designer, out, clock.Now(), progress, prompter,
                                    start);
  }
  settings::Message_Catalogue messages;
  std::string covers, user_covers, record;
};

TEST_F(Designer_Test, Designers_Are_The_Programs_Of_The_Folders) {
  testing::Write_All(covers + "readme.txt", "not a program");
  // A folder usually has its execute bits set, so that bit alone would not be enough to tell a
  // program.
  fsys::create_directories(covers + "Folder.d");
  Write_Program(covers + "Zeta", "#!/bin/sh\n");
  Write_Program(user_covers + "Zeta", "#!/bin/sh\n");
  Write_Program(user_covers + "alpha.py", "#!/bin/sh\n");
  const tCDCovers_Files_List list = Scan_Cover_Designers({{covers, false}, {user_covers, true}});
  // Four programs but three designers: both folders have a Zeta, and the one from the user's
  // folder, scanned later, takes its place.
  ASSERT_EQ(list.size(), 3u);
  // The name drops the extension, and the order ignores case. By plain byte order "alpha" would
  // come after "Zeta".
  EXPECT_EQ(list[0].Name, "alpha");
  EXPECT_EQ(list[1].Name, "Inlay Printer");
  EXPECT_EQ(list[1].Path, covers + "Inlay Printer.sh");
  EXPECT_EQ(list[2].Name, "Zeta");
  EXPECT_EQ(list[2].Path, user_covers + "Zeta");
}

TEST_F(Designer_Test, The_Designer_Gets_The_One_File_Or_The_List) {
  const TCDCovers_File_Rec designer = Scan_Cover_Designers({{covers, false}}).at(0);
  ASSERT_TRUE(Export({photos}, designer));
  // The first line is the number of arguments, so this also proves that the path arrived as a
  // single one.
  EXPECT_EQ(Wait_For(record), "1\n" + out + "cd_1.cd_cover_info\n");
  // Without this the next wait would find the old record at once and compare the wrong run.
  fsys::remove(record);
  ASSERT_TRUE(Export({photos, music}, designer));
  EXPECT_EQ(Wait_For(record), "1\n" + out + "2026_06_10.cd_cover_list\n");
  EXPECT_TRUE(prompter.records.empty());
}

TEST_F(Designer_Test, A_Designer_That_Is_Gone_Or_Cannot_Run_Is_Named) {
  TCDCovers_File_Rec designer = Scan_Cover_Designers({{covers, false}}).at(0);
  // Removed after the scan, as when a program is deleted while its name is still in a menu.
  fsys::remove(designer.Path);
  EXPECT_FALSE(Export({photos}, designer));
  ASSERT_EQ(prompter.records.size(), 1u);
  EXPECT_EQ(prompter.records[0].kind, "error");
  EXPECT_EQ(prompter.records[0].prompt.text, "Cant find the CD Cover\r\n" + designer.Path);
  // Not executable any more.
  testing::Write_All(designer.Path, "#!/bin/sh\n");
  // The file exists again but has no execute permission, so the check for its presence passes and
  // the start itself fails with the system's message.
  EXPECT_FALSE(Export({photos}, designer));
  ASSERT_EQ(prompter.records.size(), 2u);
  EXPECT_NE(prompter.records[1].prompt.text.find("Permission denied"), std::string::npos);
  // A disk that is gone stops the export before the designer starts.
  Write_Program(designer.Path, "#!/bin/sh\n: > \"" + record + "\"\nexit 3\n");
  EXPECT_FALSE(Export({photos, 999}, designer));
  EXPECT_EQ(prompter.records.back().prompt.key, "msg_Disk_no_exists_anymore");
  // One that ends at once with an error was still started.
  EXPECT_TRUE(Export({photos}, designer));
  EXPECT_EQ(Wait_For(record), "");
}

TEST(Start_Detached, Starts_Without_A_Shell_And_Tells_Why_Not) {
  testing::Temp_Dir dir;
  const std::string record = dir.File("args");
  Write_Program(dir.File("echo args"), "#!/bin/sh\npwd > \"" + record + ".tmp\"\nprintf '[%s]' \"$@\" >> \"" + record +
                                           ".tmp\"\nmv \"" + record + ".tmp\" \"" + record + "\"\n");
  std::string error;
  // A shell would split the first argument, expand the second and treat the third as a command.
  // They must arrive unchanged, the empty one included.
  ASSERT_TRUE(platform::Start_Detached(dir.File("echo args"), {"a b", "$HOME", ";ls", ""}, error)) << error;
  // The program runs in its own folder. The path is made canonical because pwd may print the real
  // folder when the temporary one is reached through a link.
  EXPECT_EQ(Wait_For(record), std::string(fsys::canonical(dir.path())) + "\n[a b][$HOME][;ls][]");
  // Although the program is detached, a failure to start it is reported by the same call with the
  // system's reason.
  EXPECT_FALSE(platform::Start_Detached(dir.File("missing"), {}, error));
  EXPECT_EQ(error, "No such file or directory");
  testing::Write_All(dir.File("plain"), "#!/bin/sh\n");
  EXPECT_FALSE(platform::Start_Detached(dir.File("plain"), {}, error));
  EXPECT_EQ(error, "Permission denied");
}

}  // namespace
}  // namespace tessary::extensions
