// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli mount through the kernel: the fixture catalogue mounted in a
// temporary folder by a child process, walked, stat'ed, read and asked for
// extended attributes with the system's own calls, changed by another
// tessary-cli while mounted, and unmounted with files open. Skipped (with
// the reason) where FUSE cannot be used, as on machines without /dev/fuse.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "mount/mount_fixture.h"
#include "support/cli_runner.h"

namespace tessary::mount {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Why FUSE cannot be used here; empty when it can.
std::string Fuse_Unusable() {
  // Really opens the device, since the file may exist and still be closed to this user. The error
  // text then becomes the reason for the skip.
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
  ::close(fd);
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With "/usr/bin:/bin" the parts are [0, 8) and [9, 13), then start is 14, past the size of 13,
  // and the loop ends. One folder with an executable fusermount3 is enough.
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/fusermount3").c_str(), X_OK) == 0) return {};
    start = end + 1;
  }
  return "fusermount3 is not installed";
}

// The root of a mounted file system has another device number than the folder above it. A path
// that cannot be stat'ed counts as not mounted.
bool Is_Mounted(const std::string& mountpoint) {
  struct stat a {}, b {};
  if (::stat(mountpoint.c_str(), &a) != 0) return false;
  if (::stat((mountpoint + "/..").c_str(), &b) != 0) return false;
  return a.st_dev != b.st_dev;
}

// A file that cannot be opened comes back as an empty string, so a comparison with expected text
// fails without an error of its own.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An error comes back as its text in angle brackets, so a test can compare a value or a failure
// with the same call. The value has no closing zero byte, hence the explicit length. One over 256
// bytes would show as an error.
std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "<" + std::string(std::strerror(errno)) + ">" : std::string(value, static_cast<std::size_t>(n));
}

class Fuse_Mount_Test : public ::testing::Test {
 protected:
  Fuse_Mount_Test()
      : db(dir.path() + "/DB/"), mountpoint(dir.path() + "/mnt"), home(dir.path() + "/home"), catalogue(db) {
    fs::create_directories(mountpoint);
    // A home of its own keeps the settings and state of the programs started here apart from those
    // of whoever runs the tests.
    fs::create_directories(home);
  }
  ~Fuse_Mount_Test() override {
    // child is -1 when nothing runs or the child has already been waited for. The check matters
    // because kill(-1, ...) would signal every process this user may signal.
    if (child > 0) {
      ::kill(child, SIGTERM);
      ::waitpid(child, nullptr, 0);
    }
    // For a mount still there after the child has ended. -z detaches it even when files are in
    // use. It must happen here, before the members, and with them the temporary folder, are
    // destroyed.
    if (Is_Mounted(mountpoint)) {
      const std::string cmd = "fusermount3 -u -z " + tessary::testing::Quote(mountpoint) + " 2>/dev/null";
      [[maybe_unused]] const int ignored = std::system(cmd.c_str());
    }
  }

  // Starts "tessary-cli mount --foreground" in a child; empty when mounted,
  // else why not.
  std::string Mount() {
    const std::string err = dir.path() + "/mount-err.txt";
    child = ::fork();
    if (child == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      // The child's error output goes to a file, so that the parent can quote it when the mount
      // does not come up.
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      const std::string program = std::string(TESSARY_PROGRAM_DIR) + "/tessary-cli";
      ::execl(program.c_str(), "tessary-cli", "--db", db.c_str(), "mount", mountpoint.c_str(), "--foreground",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // 200 tries 50 ms apart make 10 seconds. Each turn looks for the mount first and then for a
    // child that has ended, so a failed start is reported at once and not after the full wait. If
    // the program could not be started at all, the status is 127.
    for (int i = 0; i < 200; ++i) {
      if (Is_Mounted(mountpoint)) return {};
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        // The process has been collected and its number may be used again, so the destructor must
        // not signal it.
        child = -1;
        return "tessary-cli mount ended (status " + std::to_string(WEXITSTATUS(status)) + "): " + Slurp(err);
      }
      std::this_thread::sleep_for(50ms);
    }
    return "not mounted after 10 s: " + Slurp(err);
  }

  // Waits for the child to end by itself; its exit status, or -1.
  int Wait_Child() {
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        // A child ended by a signal gives -1, so a test that expects 0 also rules out a crash.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    // child keeps its number here, so the destructor still ends a process that did not stop in
    // time.
    return -1;
  }

  template <typename Pred>
  static bool Eventually(Pred pred) {
    // Up to 5 seconds, 100 tries 50 ms apart, with the first made at once. For changes that the
    // mount picks up in its own time.
    for (int i = 0; i < 100; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The order of the members matters: the paths are built from dir, and the catalogue is made at
  // db, so both must come before it.
  tessary::testing::Temp_Dir dir;
  std::string db, mountpoint, home;
  testing_fixture::Fixture_Catalogue catalogue;
  pid_t child = -1;
};

TEST_F(Fuse_Mount_Test, Browse_Read_Change_And_Unmount) {
  if (const std::string why = Fuse_Unusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string why = Mount();
  // These two messages mean that the machine or the build cannot mount, which is a reason to skip.
  // Any other failure to start is caught by the ASSERT below.
  if (!why.empty() && (why.find("cannot mount") != std::string::npos ||
                       why.find("without libfuse3") != std::string::npos)) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(why.empty()) << why;
  const std::string m = mountpoint + "/";

  // The whole tree, as find sees it.
  std::set<std::string> found;
  // Walking the tree by readdir and comparing whole sets catches extra entries as well as missing
  // ones.
  for (const auto& e : fs::recursive_directory_iterator(mountpoint)) {
    found.insert(fs::relative(e.path(), mountpoint).string());
  }
  std::set<std::string> expected = {"Common", "Common/Broken", "Music", "Music/Rock", "Music/Rock/Alpha (2)",
                                    "Music/Rock/Alpha (2)/beta.txt", "AC\u2215DC"};
  // Alpha is in two groups, so its 11 paths are expected under each. The empty entry stands for
  // the disk's own folder. With the 7 listed above that makes 29.
  for (const std::string disk : {"Music/Alpha", "Music/Rock/Alpha"}) {
    for (const std::string entry : {"", "/Docs", "/Docs/report.txt", "/notes.txt", "/song.mp3",
                                    "/a\u2215b\u29F5c.txt", "/dup.txt", "/dup (2).txt", "/pack.zip",
                                    "/pack.zip (contents)", "/pack.zip (contents)/inner.txt"}) {
      expected.insert(disk + entry);
    }
  }
  EXPECT_EQ(found, expected);

  // Sizes, blocks, dates, permissions.
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  // Months count from 0, so 4 is May.
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = 10;
  tm.tm_min = 20;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  // The child inherits this process's TZ, so both turn the catalogued wall-clock time into the
  // same number.
  const std::time_t file_time = std::mktime(&tm);
  struct stat st {};
  ASSERT_EQ(::stat((m + "Music/Alpha/song.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5000);
  // st_blocks counts units of 512 bytes: 5000 bytes take 10. The file inside the archive below
  // takes none of its own.
  EXPECT_EQ(st.st_blocks, 10);
  EXPECT_EQ(st.st_mtime, file_time);
  EXPECT_EQ(st.st_mode, static_cast<mode_t>(S_IFREG | 0444));
  ASSERT_EQ(::stat((m + "Music/Alpha/pack.zip (contents)/inner.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1000);
  EXPECT_EQ(st.st_blocks, 0);
  ASSERT_EQ(::stat((m + "Music/Rock/Alpha/Docs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // A stored body reads back; a file without one refuses to open.
  EXPECT_EQ(Slurp(m + "Music/Rock/Alpha/notes.txt"), "Hello Needle World");
  // Cleared first, so that the value checked afterwards cannot be left over from an earlier call.
  errno = 0;
  EXPECT_LT(::open((m + "Music/Alpha/song.mp3").c_str(), O_RDONLY), 0);
  EXPECT_EQ(errno, ENODATA);

  // Extended attributes.
  EXPECT_EQ(Xattr(m + "Music/Alpha/notes.txt", "user.tessary.crc32"), "1234ABCD");
  EXPECT_EQ(Xattr(m + "Music/Alpha/notes.txt", "user.tessary.disk_id"), std::to_string(catalogue.alpha));
  EXPECT_EQ(Xattr(m + "Music/Alpha/notes.txt", "user.tessary.alt_name"), "Notes alt");
  EXPECT_EQ(Xattr(m + "Music/Alpha/notes.txt", "user.tessary.location"), "Shelf 3");
  EXPECT_EQ(Xattr(m + "Music/Alpha/song.mp3", "user.tessary.crc32"), "<" + std::string(std::strerror(ENODATA)) + ">");
  char names[512];
  const ssize_t n = ::listxattr((m + "Music/Alpha/notes.txt").c_str(), names, sizeof names);
  ASSERT_GT(n, 0);
  const char expected_names[] = "user.tessary.disk_id\0user.tessary.crc32\0user.tessary.alt_name\0user.tessary.location";
  // listxattr ends each name with a zero byte, the last one too. sizeof counts the zero byte that
  // closes the literal, so the two lengths match. The order of the names is checked as well.
  EXPECT_EQ(std::string(names, static_cast<std::size_t>(n)), std::string(expected_names, sizeof expected_names));

  // Nothing is written through the mount.
  errno = 0;
  EXPECT_LT(::open((m + "Music/Alpha/notes.txt").c_str(), O_WRONLY), 0);
  EXPECT_EQ(errno, EROFS);
  EXPECT_NE(::mkdir((m + "Music/New").c_str(), 0755), 0);
  EXPECT_EQ(errno, EROFS);
  EXPECT_NE(::unlink((m + "Music/Alpha/song.mp3").c_str()), 0);
  EXPECT_NE(::rename((m + "Music/Alpha/dup.txt").c_str(), (m + "Music/Alpha/x.txt").c_str()), 0);
  EXPECT_EQ(errno, EROFS);

  // Another process writes the catalogue while it is mounted (the mount
  // holds no lock) and the mount follows.
  const std::string cli_db = "--db " + tessary::testing::Quote(db) + " --yes ";
  const auto added = tessary::testing::Run_Cli(home, cli_db + "group add Jazz");
  ASSERT_EQ(added.status, 0) << added.err;
  // The command has finished by now, but the mount notices the change only later, so the test asks
  // repeatedly.
  EXPECT_TRUE(Eventually([&] { return fs::exists(m + "Jazz"); }));
  // Removed by its id, since Beta carries the same name as Alpha and " (2)" exists only in the
  // mount.
  const auto removed = tessary::testing::Run_Cli(home, cli_db + "rm " + std::to_string(catalogue.beta));
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(Eventually([&] { return !fs::exists(m + "Music/Rock/Alpha (2)"); }));
  EXPECT_TRUE(fs::exists(m + "Music/Rock/Alpha/notes.txt"));

  // Ctrl+C with a file and a folder open: a clean unmount.
  const int file = ::open((m + "Music/Alpha/notes.txt").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  DIR* folder = ::opendir((m + "Music").c_str());
  ASSERT_NE(folder, nullptr);
  // Sent while both handles are open. The child must still exit with 0, and the mount point must
  // become an ordinary folder again before the handles are closed.
  ASSERT_EQ(::kill(child, SIGINT), 0);
  EXPECT_EQ(Wait_Child(), 0);
  EXPECT_TRUE(Eventually([&] { return !Is_Mounted(mountpoint); }));
  ::close(file);
  ::closedir(folder);
}

// A folder walked twice is answered from the kernel's own copy of its
// listing; once another process changes what it holds, a listing shows the
// change (no file is stat'ed here, so the kernel's copy is what answers).
TEST_F(Fuse_Mount_Test, A_Listing_Kept_By_The_Kernel_Follows_A_Change) {
  if (const std::string why = Fuse_Unusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string why = Mount();
  if (!why.empty() && (why.find("cannot mount") != std::string::npos ||
                       why.find("without libfuse3") != std::string::npos)) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(why.empty()) << why;
  // Takes only the names from the folder. A stat of each entry would send other requests to the
  // mount, which could bring the change in by another way.
  auto names = [](const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  const std::string rock = mountpoint + "/Music/Rock";
  // The first round fills the kernel's copy of each listing and the second can be answered from
  // it, so there is an old copy to go stale before the changes below.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(names(mountpoint), (std::set<std::string>{"Common", "Music", "AC\u2215DC"}));
    EXPECT_EQ(names(rock), (std::set<std::string>{"Alpha", "Alpha (2)"}));
  }
  const std::string cli_db = "--db " + tessary::testing::Quote(db) + " --yes ";
  ASSERT_EQ(tessary::testing::Run_Cli(home, cli_db + "group add Jazz").status, 0);
  ASSERT_EQ(tessary::testing::Run_Cli(home, cli_db + "rm " + std::to_string(catalogue.beta)).status, 0);
  // One folder gains an entry and the other loses one. Both changes are made before either is
  // looked for, and both listings were read earlier.
  EXPECT_TRUE(Eventually([&] { return names(mountpoint).count("Jazz") == 1; }));
  EXPECT_TRUE(Eventually([&] { return names(rock) == std::set<std::string>{"Alpha"}; }));
}

TEST_F(Fuse_Mount_Test, Unmount_By_Fusermount) {
  if (const std::string why = Fuse_Unusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string why = Mount();
  if (!why.empty() && (why.find("cannot mount") != std::string::npos ||
                       why.find("without libfuse3") != std::string::npos)) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(why.empty()) << why;
  EXPECT_TRUE(fs::exists(mountpoint + "/Music/Alpha/notes.txt"));
  const std::string cmd = "fusermount3 -u " + tessary::testing::Quote(mountpoint);
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // No signal is sent here: the child has to see that the mount is gone and end by itself with 0.
  EXPECT_EQ(Wait_Child(), 0);
  EXPECT_FALSE(Is_Mounted(mountpoint));
}

TEST_F(Fuse_Mount_Test, Refuses_A_Mount_Point_That_Is_Not_An_Empty_Folder) {
  // One file serves two cases: it makes the mount point a folder that is not empty, and it is
  // itself a path that is not a folder.
  tessary::testing::Write_All(mountpoint + "/something", "x");
  const std::string cli_db = "--db " + tessary::testing::Quote(db) + " ";
  auto r = tessary::testing::Run_Cli(home, cli_db + "mount " + tessary::testing::Quote(mountpoint));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not an empty folder"), std::string::npos) << r.err;
  r = tessary::testing::Run_Cli(home, cli_db + "mount " + tessary::testing::Quote(mountpoint + "/something"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not a folder"), std::string::npos) << r.err;
  // A proper empty folder, so that the missing catalogue is the only thing left to refuse.
  fs::create_directories(dir.path() + "/empty");
  r = tessary::testing::Run_Cli(home, "--db " + tessary::testing::Quote(dir.path() + "/none") + " mount " +
                                          tessary::testing::Quote(dir.path() + "/empty"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no catalogue"), std::string::npos) << r.err;
  r = tessary::testing::Run_Cli(home, cli_db + "mount");
  // A missing argument ends with 2, as against 1 for a complete command that is refused.
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace tessary::mount
