// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/copy_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "privileges.h"
#include "test_support.h"

namespace tessary::shell {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;
namespace fs = std::filesystem;

// A "disk" with a file in its root and a folder with two files.
struct Copy_Fixture {
  // The sizes matter to the tests: 9, 5000 and 3 bytes, 5012 in all. Both folders are members, so
  // they exist before this body runs.
  Copy_Fixture() {
    fs::create_directories(disk.File("Docs/Sub"));
    Write_All(disk.File("root.txt"), "root file");
    Write_All(disk.File("Docs/a.txt"), std::string(5000, 'a'));
    Write_All(disk.File("Docs/Sub/b.txt"), "bee");
  }
  // The names in the target folder, hidden ones included, sorted.
  std::vector<std::string> Target_Names(const std::string& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& e :
         fs::directory_iterator(folder.empty() ? target.path() : target.File(folder))) {
      names.push_back(e.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order, so the names are sorted before tests
    // compare them with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  Temp_Dir disk;
  Temp_Dir target;
};

TEST(Copy_Files, Copies_Files_And_Folders_With_Their_Contents) {
  Copy_Fixture f;
  Copy_Run run;
  std::vector<std::string> seen;
  run.on_file = [&seen](const std::string& name, int) { seen.push_back(name); };
  testing::Counting_Progress progress;
  // A source lands in the target under its own last name: Docs becomes Docs in the target, and its
  // contents are not poured into the top level.
  ASSERT_TRUE(run.Copy({f.disk.File("root.txt"), f.disk.File("Docs")}, f.target.path(), progress));
  EXPECT_EQ(Read_All(f.target.File("root.txt")), "root file");
  EXPECT_EQ(Read_All(f.target.File("Docs/a.txt")), std::string(5000, 'a'));
  EXPECT_EQ(Read_All(f.target.File("Docs/Sub/b.txt")), "bee");
  EXPECT_EQ(run.Report().files_copied, 3);
  EXPECT_EQ(run.Report().bytes_copied, 9 + 5000 + 3);
  // The size announced in advance and the sum of the steps must both come to the bytes actually
  // copied.
  EXPECT_EQ(progress.expected, 9 + 5000 + 3);
  EXPECT_EQ(progress.total, 9 + 5000 + 3);
  EXPECT_TRUE(run.Report().errors.empty());
  // The callback runs for files only: the folders Docs and Sub were created too but add nothing
  // here.
  EXPECT_EQ(seen.size(), 3u);
}

TEST(Copy_Files, Overwrite_Answers) {
  // Answers by the name asked about ("" answers whatever is asked first; the
  // order of a folder's entries is the file system's).
  struct Case {
    const char* what;
    std::map<std::string, Overwrite_Answer> answers;
    bool a_replaced;  // Docs/a.txt holds the disk's copy afterwards
    bool b_replaced;
    int questions;
    bool completed;
  };
  const Case cases[] = {
      {"overwrite one, skip the other",
       {{"a.txt", Overwrite_Answer::Overwrite}, {"b.txt", Overwrite_Answer::Skip}},
       true,
       false,
       2,
       true},
      {"skip all asks once", {{"", Overwrite_Answer::Skip_All}}, false, false, 1, true},
      {"overwrite all asks once", {{"", Overwrite_Answer::Overwrite_All}}, true, true, 1, true},
      {"cancel stops at once", {{"", Overwrite_Answer::Cancel}}, false, false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Copy_Fixture f;
    // The folders exist already, but that raises no question: the counts below cover the two files
    // alone.
    fs::create_directories(f.target.File("Docs/Sub"));
    Write_All(f.target.File("Docs/a.txt"), "old a");
    Write_All(f.target.File("Docs/Sub/b.txt"), "old b");
    Copy_Run run;
    int asked = 0;
    run.ask_overwrite = [&](const std::string& target) {
      ++asked;
      const auto by_name = c.answers.find(fs::path(target).filename().string());
      // A name without its own answer falls back to the "" entry, and at() throws if there is
      // none. A new case therefore needs either that entry or an answer for both file names.
      return by_name != c.answers.end() ? by_name->second : c.answers.at("");
    };
    testing::Counting_Progress progress;
    EXPECT_EQ(run.Copy({f.disk.File("Docs")}, f.target.path(), progress), c.completed);
    EXPECT_EQ(asked, c.questions);
    EXPECT_EQ(Read_All(f.target.File("Docs/a.txt")) == "old a", !c.a_replaced);
    EXPECT_EQ(Read_All(f.target.File("Docs/Sub/b.txt")), c.b_replaced ? "bee" : "old b");
    EXPECT_EQ(run.Report().cancelled, !c.completed);
    // A completed run skips what it did not replace: 2 - 1 - 0 = 1 for the first case, 2 for "skip
    // all" and 0 for "overwrite all". A file whose question was answered with Cancel does not
    // count as skipped.
    EXPECT_EQ(run.Report().files_skipped,
              c.completed ? 2 - int{c.a_replaced} - int{c.b_replaced} : 0);
    // No temporary file is left in any case.
    EXPECT_EQ(f.Target_Names("Docs"), (std::vector<std::string>{"Sub", "a.txt"}));
    EXPECT_EQ(f.Target_Names("Docs/Sub"), (std::vector<std::string>{"b.txt"}));
  }
}

TEST(Copy_Files, Overwrite_All_Holds_For_The_Next_Disk_Of_The_Command) {
  Copy_Fixture f;
  Write_All(f.target.File("root.txt"), "old");
  Write_All(f.target.File("b.txt"), "old");
  Copy_Run run;
  int asked = 0;
  run.ask_overwrite = [&](const std::string&) {
    ++asked;
    return Overwrite_Answer::Overwrite_All;
  };
  Silent_Progress progress;
  ASSERT_TRUE(run.Copy({f.disk.File("root.txt")}, f.target.path(), progress));
  // The Overwrite_All answer belongs to the Copy_Run, not to one call of Copy, so this second call
  // must not ask about b.txt.
  ASSERT_TRUE(run.Copy({f.disk.File("Docs/Sub/b.txt")}, f.target.path(), progress));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Read_All(f.target.File("b.txt")), "bee");
  // The report adds up over both calls as well.
  EXPECT_EQ(run.Report().files_copied, 2);
}

TEST(Copy_Files, Cancel_Mid_File_Leaves_No_Partial_File_And_Keeps_An_Older_Copy) {
  Copy_Fixture f;
  Write_All(f.target.File("a.txt"), "older copy");
  Copy_Run run;
  run.chunk_size = 1000;  // a.txt takes five steps
  run.ask_overwrite = [](const std::string&) { return Overwrite_Answer::Overwrite; };
  testing::Counting_Progress progress;
  // Two steps put the cancel at 2000 of 5000 bytes, in the middle of the first file.
  progress.cancel_after_steps = 2;
  EXPECT_FALSE(
      run.Copy({f.disk.File("Docs/a.txt"), f.disk.File("root.txt")}, f.target.path(), progress));
  EXPECT_TRUE(run.Report().cancelled);
  // The answer was Overwrite, and still the old contents must be there: they may give way only to
  // a complete new file.
  EXPECT_EQ(Read_All(f.target.File("a.txt")), "older copy");
  // Cancelling ends the whole run, so root.txt, the next source, is not copied either.
  EXPECT_EQ(f.Target_Names(), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(run.Report().files_copied, 0);
}

TEST(Copy_Files, Problems_Are_Listed_And_The_Copy_Goes_On) {
  Copy_Fixture f;
  // A folder in the way of a file, and a source that vanished.
  fs::create_directories(f.target.File("root.txt"));
  Copy_Run run;
  Silent_Progress progress;
  // True means that the run was not cancelled. Problems with single files appear only in the
  // report.
  EXPECT_TRUE(
      run.Copy({f.disk.File("root.txt"), f.disk.File("gone.txt"), f.disk.File("Docs/Sub/b.txt")},
               f.target.path(), progress));
  ASSERT_EQ(run.Report().errors.size(), 2u);
  // gone.txt is the second source but the first error, because the sources are looked through
  // before any copying starts. It is listed by its source path, the blocked file by its target
  // path.
  EXPECT_EQ(run.Report().errors[0].path, f.disk.File("gone.txt"));  // found while planning
  EXPECT_EQ(run.Report().errors[1].path, f.target.File("root.txt"));
  EXPECT_EQ(Read_All(f.target.File("b.txt")), "bee");
}

TEST(Copy_Files, Read_Only_Target_Is_Reported_Without_Leftovers) {
  testing::Without_File_Access_Override guard;
  // A process with root's rights can write into a folder whatever its mode, so the test means
  // something only where modes are enforced.
  if (!guard.Enforced()) GTEST_SKIP() << "file permissions are not enforced here";
  Copy_Fixture f;
  ::chmod(f.target.path().c_str(), 0555);
  Copy_Run run;
  Silent_Progress progress;
  // Mode 0555 still allows listing and entering the target but not creating entries in it.
  EXPECT_TRUE(run.Copy({f.disk.File("root.txt"), f.disk.File("Docs")}, f.target.path(), progress));
  ::chmod(f.target.path().c_str(), 0755);
  // The mode is already back at 0755, so a failing ASSERT cannot leave the folder read-only.
  ASSERT_EQ(run.Report().errors.size(),
            2u);  // the file, and the folder (its contents are left out)
  EXPECT_EQ(run.Report().errors[1].path, f.target.File("Docs"));
  EXPECT_TRUE(f.Target_Names().empty());
}

// A write that fails part way through a file (the target disk fills up; here
// a file size limit makes the write fail the same way) is listed, leaves no
// partial file, keeps an older copy and the copy goes on with the next file.
TEST(Copy_Files, A_Write_That_Fails_Mid_File_Leaves_No_Partial_File) {
  Copy_Fixture f;
  Write_All(f.disk.File("big.bin"), std::string(300000, 'x'));
  Write_All(f.target.File("big.bin"), "older copy");
  // The limit is per process: the copy runs in a child that reports back
  // through its exit code.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Going over the limit sends SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the copy can report.
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Copy_Run run;
    // Three chunks make 98304 bytes and fit under the limit of 100000; the fourth crosses it. The
    // failure therefore comes after part of the file has been written.
    run.chunk_size = 32768;
    run.ask_overwrite = [](const std::string&) { return Overwrite_Answer::Overwrite; };
    Silent_Progress progress;
    const bool finished =
        run.Copy({f.disk.File("big.bin"), f.disk.File("root.txt")}, f.target.path(), progress);
    const Copy_Report& r = run.Report();
    // A failed expectation in the child would not reach the parent's test result, so the checks
    // become one exit code. Leaving by _exit skips the destructor of f, and both folders remain
    // the parent's to inspect.
    const bool as_expected = finished && r.files_copied == 1 && r.errors.size() == 1 &&
                             r.errors[0].path == f.target.File("big.bin") &&
                             !r.errors[0].message.empty();
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the report does not list the failed file alone";
  EXPECT_EQ(Read_All(f.target.File("big.bin")), "older copy");
  EXPECT_EQ(Read_All(f.target.File("root.txt")), "root file");
  // The older big.bin and the new root.txt are the only names left, so the failed write left no
  // temporary file.
  EXPECT_EQ(f.Target_Names(), (std::vector<std::string>{"big.bin", "root.txt"}));
}

TEST(Copy_Files, Join_Root) {
  struct Case {
    const char* root;
    const char* below;
    const char* path;
  };
  // The roots come with and without a trailing slash, and the join must give one slash either way.
  // For "/" this means "/etc/x" and not "//etc/x", and an empty lower part gives the root without
  // its trailing slash.
  for (const Case c : {Case{"/media/anna/CD/", "/Docs/a.txt", "/media/anna/CD/Docs/a.txt"},
                       Case{"/media/anna/CD", "/a.txt", "/media/anna/CD/a.txt"},
                       Case{"/", "/etc/x", "/etc/x"}, Case{"/mnt/x/", "", "/mnt/x"}}) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(Join_Root(c.root, c.below), c.path);
  }
}

}  // namespace
}  // namespace tessary::shell
