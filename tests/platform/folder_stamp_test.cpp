// SPDX-License-Identifier: GPL-3.0-or-later
// A folder's stamp tells a change of its names (a file created, renamed over
// another, deleted) and not a write inside a file; whether a later change is
// sure to show in it; and an in-place write changes only its bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/platform/file_system.h"
#include "support/test_support.h"

namespace tessary::platform {
namespace {

using Stamp = File_System::Folder_Stamp;

TEST(Folder_Stamp, Later_Changes_Show_Once_The_Clock_Has_Passed_The_Last_Change) {
  constexpr std::int64_t s = 1000000000;
  struct Case {
    std::int64_t change, status, clock;
    bool shows;
  } cases[] = {
      {5 * s + 17, 5 * s + 20, 5 * s + 21, true},   // nanosecond times, clock past both
      {5 * s + 17, 5 * s + 20, 5 * s + 20, false},  // a change now may get the same time
      {5 * s + 30, 5 * s + 20, 5 * s + 25, false},  // the later of the two counts
      {5 * s, 5 * s, 6 * s + 1, false},             // whole seconds: two must pass
      {5 * s, 5 * s, 7 * s, true},
      {5 * s + 1, 5 * s + 1, -1, false},  // no clock
  };
  for (const Case& c : cases) {
    Stamp st;
    st.identity = 1;
    st.change_ns = c.change;
    st.status_ns = c.status;
    st.clock_ns = c.clock;
    EXPECT_EQ(st.Later_Changes_Show(), c.shows) << c.change << " " << c.status << " " << c.clock;
  }
  EXPECT_FALSE(Stamp{}.Later_Changes_Show());
}

TEST(Folder_Stamp, Names_Changed_Change_It_And_A_Write_In_Place_Does_Not) {
  testing::Temp_Dir dir;
  Posix_File_System fs;
  const std::string folder = dir.path() + "/";
  const std::string file = dir.File("a.dat");
  testing::Write_All(file, "0123456789");
  // Waits until a change would get a later time than the last one.
  auto settled = [&] {
    Stamp st = fs.Stamp_Folder(folder);
    for (int i = 0; i < 3000 && !st.Later_Changes_Show(); ++i) st = fs.Stamp_Folder(folder);
    return st;
  };
  const Stamp before = settled();
  ASSERT_TRUE(before.Known());
  ASSERT_TRUE(fs.Write_In_Place(file, 3, "abc").Ok());
  EXPECT_EQ(testing::Read_All(file), "012abc6789");
  EXPECT_TRUE(fs.Stamp_Folder(folder) == before);

  fs.Write_File_Atomic(file, "new");  // a rename over it
  const Stamp renamed = settled();
  EXPECT_FALSE(renamed == before);
  testing::Write_All(dir.File("b.dat"), "b");  // a new file
  const Stamp created = settled();
  EXPECT_FALSE(created == renamed);
  ASSERT_TRUE(fs.Delete_File(dir.File("b.dat")).Ok());
  EXPECT_FALSE(fs.Stamp_Folder(folder) == created);

  EXPECT_FALSE(fs.Write_In_Place(dir.File("none.dat"), 0, "x").Ok());  // no such file
  EXPECT_FALSE(fs.Stamp_Folder(file).Known());                         // not a folder
}

}  // namespace
}  // namespace tessary::platform
