// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/stored_body.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "privileges.h"
#include "test_support.h"

namespace tessary::shell {
namespace {

using testing::Read_All;
using testing::Temp_Dir;

// A store with a text body (no extension) and a thumbnail ("png").
struct Store_Fixture {
  // Bodies are numbered from 1 in the order they are added, so the tests ask for 1 (text) and 2
  // (png). EXPECT_TRUE is used because the ASSERT macros return from the function, which a
  // constructor does not allow.
  Store_Fixture() {
    catalogue::Body_Store w;
    w.Open_For_Writing(dir.File("fs_1.dat"));
    w.Add_Body_Bytes("plain text", catalogue::body_store::kKind_Converter_Text, "");
    w.Add_Body_Bytes("PNGDATA", catalogue::body_store::kKind_Converter_Text, "png");
    w.Close_Writing();
    EXPECT_TRUE(store.Open_For_Reading(dir.File("fs_1.dat")));
    std::filesystem::create_directories(dir.File("out"));
  }
  // Declared before the store, so the folder is made first and outlives it.
  Temp_Dir dir;
  catalogue::Body_Store store;
};

TEST(Stored_Body, Written_Under_The_File_Name_Plus_The_Stored_Extension) {
  Store_Fixture f;
  struct Case {
    std::int32_t body;
    const char* file_name;
    const char* written;
    const char* contents;
  };
  const Case cases[] = {
      {1, "notes.doc", "notes.doc", "plain text"},
      {2, "movie.avi", "movie.avi.png", "PNGDATA"},
      // A name catalogued elsewhere may hold what a Linux file name cannot.
      {1, "a/b", "a_b", "plain text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const std::string path = Write_Stored_Body(f.store, c.body, f.dir.File("out"), c.file_name);
    EXPECT_EQ(path, f.dir.File("out/") + c.written);
    EXPECT_EQ(Read_All(path), c.contents);
  }
  // The store holds only bodies 1 and 2. The failure shows as an empty path.
  EXPECT_EQ(Write_Stored_Body(f.store, 3, f.dir.File("out"), "x"), "");
}

TEST(Stored_Body, A_Failed_Write_Leaves_Nothing_And_An_Old_File_Untouched) {
  // A process that may override file permissions could write into the 0555 folder below, so the
  // test runs only where the guard finds them enforced.
  testing::Without_File_Access_Override guard;
  if (!guard.Enforced()) GTEST_SKIP() << "file permissions are not enforced here";
  Store_Fixture f;
  // Has to be written while the folder still has its normal mode.
  testing::Write_All(f.dir.File("out/notes.txt"), "old");
  ::chmod(f.dir.File("out").c_str(), 0555);
  std::string error;
  EXPECT_FALSE(Save_Stored_Body(f.store, 1, f.dir.File("out/notes.txt"), error));
  EXPECT_NE(error.find("notes.txt"), std::string::npos);
  EXPECT_EQ(Write_Stored_Body(f.store, 1, f.dir.File("out"), "new.txt"), "");
  ::chmod(f.dir.File("out").c_str(), 0755);
  EXPECT_EQ(Read_All(f.dir.File("out/notes.txt")), "old");
  // The one entry is the old notes.txt: neither new.txt nor a partly written file stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.File("out")), {}), 1);
}

TEST(Stored_Body, Save_Replaces_A_File_Whole) {
  Store_Fixture f;
  // The old contents are longer than the 7 bytes of the body, so writing over them without
  // truncating would leave a tail.
  testing::Write_All(f.dir.File("out/x.png"), "a much longer older file");
  std::string error;
  ASSERT_TRUE(Save_Stored_Body(f.store, 2, f.dir.File("out/x.png"), error)) << error;
  EXPECT_EQ(Read_All(f.dir.File("out/x.png")), "PNGDATA");
}

}  // namespace
}  // namespace tessary::shell
