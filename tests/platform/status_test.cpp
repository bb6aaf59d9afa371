// SPDX-License-Identifier: GPL-3.0-or-later
// The one status of the platform layer: every errno it counts under a kind,
// the words it gives, the exception raised from it, the value-or-status
// type built on it, and what the real file system answers for each way a
// read can fail.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/error.h"
#include "core/base/expected.h"
#include "core/base/status.h"
#include "core/platform/file_system.h"
#include "support/test_support.h"

namespace tessary {
namespace {

using Kind = Status::Kind;

TEST(Status_Test, Every_Errno_Is_Counted_Under_Its_Kind) {
  // On Linux ENOTSUP and EOPNOTSUPP are the same number, so those two rows ask the same question;
  // both are listed because callers write either name.
  const struct {
    int error;
    Kind kind;
  } cases[] = {
      {0, Kind::Ok},
      {ENOENT, Kind::Not_Found},        {ENOTDIR, Kind::Not_Found},
      {EACCES, Kind::Access_Denied},    {EPERM, Kind::Access_Denied},
      {EROFS, Kind::Read_Only},
      {ENOSPC, Kind::No_Space},         {EDQUOT, Kind::No_Space},
      {EEXIST, Kind::Exists},           {ENOTEMPTY, Kind::Exists},
      {EISDIR, Kind::Not_Regular},      {ENXIO, Kind::Not_Regular},
      {ENOTSUP, Kind::Unsupported},     {EOPNOTSUPP, Kind::Unsupported}, {EXDEV, Kind::Unsupported},
      {EINVAL, Kind::Invalid},          {ENAMETOOLONG, Kind::Invalid},   {ELOOP, Kind::Invalid},
      {EIO, Kind::Io},                  {EBADF, Kind::Io},               {EMFILE, Kind::Io},
      {EFBIG, Kind::Io},                {ENOSYS, Kind::Io},
  };
  for (const auto& c : cases) {
    // The rows have no names of their own, so the errno's text tells which one failed.
    SCOPED_TRACE(std::strerror(c.error));
    const Status s(c.error);
    EXPECT_EQ(s.kind(), c.kind);
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(s.Ok(), c.error == 0);
    // The reason is the system's own text, kept whole.
    EXPECT_EQ(s.Text(), c.error == 0 ? "" : std::strerror(c.error));
  }
}

TEST(Status_Test, Words_Carry_The_Path_The_Offset_And_The_Detail) {
  EXPECT_EQ(Status().Message(), "");
  // At() returns a status that can be chained on, and its path goes before the reason with a
  // colon.
  EXPECT_EQ(Status(EACCES).At("/db/files_3.dat").Message(), "/db/files_3.dat: Permission denied");
  // A detail takes the place of the errno's text in the message: the words "Invalid argument" do
  // not appear.
  EXPECT_EQ(Status(EINVAL, "it is a folder, not a file").At("/x").Message(), "/x: it is a folder, not a file");
  // Corruption is found in the data, not reported by the system, so error() is 0 although the
  // status is a failure. Success has to be asked of Ok() or kind(), not of error(). The offset
  // 0x2f is written in hex after the detail.
  const Status damaged = Status::Corruption("files_3.dat", 0x2f, "a row is cut short");
  EXPECT_EQ(damaged.kind(), Kind::Corruption);
  EXPECT_EQ(damaged.error(), 0);
  EXPECT_FALSE(damaged.Ok());
  EXPECT_EQ(damaged.Message(), "files_3.dat: a row is cut short (@ 0x2f)");
  // Without an errno or a detail the kind speaks.
  EXPECT_EQ(Status::Of(Kind::Corruption, "").Text(), "the data is incorrect");
  // An errno counted under another kind keeps the errno.
  const Status fifo(Kind::Not_Regular, EINVAL);
  // EINVAL alone counts as Invalid, but the kind given to the constructor wins while the text
  // still comes from the errno. The folder and fifo rows of the file system test below expect this
  // same pair.
  EXPECT_EQ(fifo.kind(), Kind::Not_Regular);
  EXPECT_EQ(fifo.Text(), std::strerror(EINVAL));
}

TEST(Status_Test, An_Error_Raised_From_A_Status_Keeps_It) {
  // Error has coarser kinds than Status: a read-only file system joins Access_Denied, a full disk
  // falls under Io, and something that is not a regular file becomes Invalid. A handler that needs
  // the finer kind reads it from status().
  const struct {
    Status status;
    Error::Kind kind;
  } cases[] = {
      {Status(ENOENT), Error::Kind::Not_Found},    {Status(EACCES), Error::Kind::Access_Denied},
      {Status(EROFS), Error::Kind::Access_Denied}, {Status(ENOSPC), Error::Kind::Io},
      {Status(EISDIR), Error::Kind::Invalid},      {Status(ELOOP), Error::Kind::Invalid},
      {Status::Corruption("a", 1, "b"), Error::Kind::Corruption},
  };
  for (const auto& c : cases) {
    const Error e(c.status, "Cannot write \"x\"");
    EXPECT_EQ(e.kind(), c.kind) << c.status.Message();
    EXPECT_EQ(e.status().kind(), c.status.kind());
    // Words passed with the status become the whole of what(); the reason is not appended and has
    // to be taken from status().
    EXPECT_STREQ(e.what(), "Cannot write \"x\"");
  }
  // Without words of its own the error says what the status's Message() says, path included.
  EXPECT_STREQ(Error(Status(ENOSPC).At("/db/cd.dat")).what(), "/db/cd.dat: No space left on device");
  // An error made from a bare kind carries an Ok status, so status().Ok() on a caught error does
  // not mean that nothing failed.
  EXPECT_TRUE(Error(Error::Kind::Invalid, "bad").status().Ok());
}

TEST(Status_Test, Expected_Gives_The_Value_Or_Why_There_Is_None) {
  // A unique_ptr cannot be copied, so this line and the checks below also show that Expected takes
  // and hands out move-only values.
  Expected<std::unique_ptr<int>> some = std::make_unique<int>(7);
  ASSERT_TRUE(some);
  // The first star reaches the unique_ptr, the second the int it owns.
  EXPECT_EQ(**some, 7);
  EXPECT_TRUE(some.status().Ok());

  // A status converts straight into an Expected without a value, so a function can return either
  // one.
  Expected<std::unique_ptr<int>> none = Status(EACCES).At("/p");
  EXPECT_FALSE(none);
  EXPECT_EQ(none.status().kind(), Kind::Access_Denied);
  // Caught by hand rather than with EXPECT_THROW, because the kind and the path inside the
  // exception are checked too.
  try {
    (void)none.value();
    ADD_FAILURE() << "value() of a status gave something";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), Error::Kind::Access_Denied);
    EXPECT_EQ(e.status().path(), "/p");
  }

  // The reference form refers to the caller's object and holds no copy: get() is the address of x,
  // and a write through it changes x.
  int x = 3;
  Expected<int&> ref = x;
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref.get(), &x);
  *ref = 4;
  EXPECT_EQ(x, 4);
  Expected<int&> no_ref = Status(ENOENT);
  // With no object to refer to, get() gives null where value() throws, so a caller may test the
  // pointer instead of catching.
  EXPECT_EQ(no_ref.get(), nullptr);
  EXPECT_THROW((void)no_ref.value(), Error);
}

// What the machine's file system answers for each way a read fails: the
// kind a caller branches on, and the errno kept for the words.
TEST(Status_Test, The_Real_File_System_Says_Why_A_Read_Failed) {
  testing::Temp_Dir dir;
  testing::Write_All(dir.File("file"), "x");
  std::filesystem::create_directory(dir.File("folder"));
  // The link points at itself, so following it ends in ELOOP.
  ASSERT_EQ(::symlink("loop", dir.File("loop").c_str()), 0);
  // Nobody writes to this fifo, and a plain blocking open for reading would wait for a writer; a
  // reader that did so would hang the test here.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  // The 300-character name is over the 255 bytes Linux file systems commonly allow for one name.
  // The folder and the fifo give EINVAL, yet under Not_Regular rather than Invalid.
  const struct {
    std::string path;
    Kind kind;
    int error;
  } cases[] = {
      {dir.File("missing"), Kind::Not_Found, ENOENT},
      {dir.File("file/below"), Kind::Not_Found, ENOTDIR},
      {dir.File("loop"), Kind::Invalid, ELOOP},
      {dir.File(std::string(300, 'n')), Kind::Invalid, ENAMETOOLONG},
      {dir.File("folder"), Kind::Not_Regular, EINVAL},
      {dir.File("fifo"), Kind::Not_Regular, EINVAL},
  };
  platform::File_System& fs = platform::Real_File_System();
  for (const auto& c : cases) {
    // Cut to 80 characters so that the overlong name does not fill the trace.
    SCOPED_TRACE(c.path.substr(0, 80));
    std::string out;
    const Status read = fs.Read_File(c.path, out);
    EXPECT_EQ(read.kind(), c.kind);
    EXPECT_EQ(read.error(), c.error);
    platform::File_Bytes bytes;
    // The four ways to read have to agree on the kind, which callers branch on; the errno is
    // compared for Read_File alone.
    EXPECT_EQ(fs.Map_File(c.path, bytes).kind(), c.kind);
    EXPECT_EQ(fs.Read_Prefix(c.path, 1, out).kind(), c.kind);
    // Open_Stream returns the stream itself, so its reason comes back through the second argument.
    Status opened;
    EXPECT_EQ(fs.Open_Stream(c.path, opened), nullptr);
    EXPECT_EQ(opened.kind(), c.kind);
  }
  // The same folder holds a file that can be read, which shows that the failures above come from
  // the paths and not from the setup.
  std::string out;
  EXPECT_TRUE(fs.Read_File(dir.File("file"), out).Ok());
  EXPECT_EQ(out, "x");
}

}  // namespace
}  // namespace tessary
