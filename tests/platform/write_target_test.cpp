// SPDX-License-Identifier: GPL-3.0-or-later
// What the file system's writes and reads do with paths that are no plain
// regular file: symbolic links (one, a chain, dangling, a loop), FIFOs with
// and without a reader, character and block devices, folders and sockets.
// A write reaches what the path names and replaces nothing else; a read of
// a file by its name never reads a FIFO or device, and never blocks.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/platform/file_system.h"
#include "core/platform/write_target.h"
#include "support/special_files.h"
#include "support/test_support.h"
#include "support/walk_fixtures.h"

namespace tessary::platform {
namespace {

namespace fs = std::filesystem;
using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;
using testing::Is_Link;
using testing::Type_Of;

std::vector<std::string> Names_In(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The two ways a whole file is written: at once, and as a stream of pieces
// (reports, archives, exchange copies). Both throw tessary::Error.
struct Writer {
  const char* name;
  std::function<void(File_System&, const std::string&, const std::string&)> write;
};

const Writer kWriters[] = {
    {"Write_File_Atomic",
     [](File_System& f, const std::string& path, const std::string& data) { f.Write_File_Atomic(path, data); }},
    {"Create_Replacing_Stream",
     [](File_System& f, const std::string& path, const std::string& data) {
       std::unique_ptr<Replacing_Stream> out = f.Create_Replacing_Stream(path);
       const std::size_t half = data.size() / 2;
       Status s = out->Append(std::string_view(data).substr(0, half));
       if (s.Ok()) s = out->Append(std::string_view(data).substr(half));
       if (s.Ok()) s = out->Commit();
       if (!s.Ok()) throw Error(Error::Kind::Io, "Cannot write \"" + path + "\": " + s.Text());
     }},
};

// The error of a write, or nullopt when it went through.
std::optional<std::string> Write_Error(const Writer& w, const std::string& path, const std::string& data) {
  try {
    w.write(Real_File_System(), path, data);
  } catch (const Error& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Each target kind in a fresh folder: "home" holds what the user names,
// "real" the file a link leads to.
struct Target_Case {
  const char* name;
  // Makes the target; returns a reason to skip, or empty.
  std::function<std::string(const std::string& home, const std::string& real)> make;
  // Checks the outcome of writing "new content" to home/out.
  std::function<void(const std::string& home, const std::string& real,
                     const std::optional<std::string>& error)>
      check;
};

void Expect_Link_Kept(const std::string& home, const std::string& real, const std::string& file,
                      const std::optional<std::string>& error) {
  ASSERT_FALSE(error) << *error;
  EXPECT_TRUE(Is_Link(home + "/out")) << "the link stays a link";
  EXPECT_EQ(Read_All(real + "/" + file), "new content");
  EXPECT_EQ(Read_All(home + "/out"), "new content");
  // The temporary file was made beside the real file and renamed: nothing
  // is left in either folder.
  EXPECT_EQ(Names_In(real), std::vector<std::string>{file});
}

void Expect_Refused(const std::string& home, const std::optional<std::string>& error, const char* why) {
  ASSERT_TRUE(error) << "the write went through";
  EXPECT_NE(error->find(home + "/out"), std::string::npos) << *error;
  EXPECT_NE(error->find(why), std::string::npos) << *error;
}

TEST(Write_Target, Each_Kind_Of_Target_Gets_The_Bytes_Or_Is_Refused) {
  const std::string data = "new content";
  const std::vector<Target_Case> cases = {
      {"a link to a file",
       [](const std::string& home, const std::string& real) {
         Write_All(real + "/target.txt", "old");
         ::chmod((real + "/target.txt").c_str(), 0640);
         fs::create_symlink("../real/target.txt", home + "/out");
         return std::string();
       },
       [](const std::string& home, const std::string& real, const auto& error) {
         Expect_Link_Kept(home, real, "target.txt", error);
         struct stat st {};
         ASSERT_EQ(::stat((real + "/target.txt").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file keeps its mode";
       }},
      {"a chain of links",
       [](const std::string& home, const std::string& real) {
         Write_All(real + "/target.txt", "old");
         fs::create_symlink("../real/target.txt", home + "/second");
         fs::create_symlink(home + "/second", home + "/out");
         return std::string();
       },
       [](const std::string& home, const std::string& real, const auto& error) {
         Expect_Link_Kept(home, real, "target.txt", error);
         EXPECT_TRUE(Is_Link(home + "/second"));
       }},
      {"a dangling link",
       [](const std::string& home, const std::string&) {
         fs::create_symlink("../real/made.txt", home + "/out");
         return std::string();
       },
       [](const std::string& home, const std::string& real, const auto& error) {
         Expect_Link_Kept(home, real, "made.txt", error);
       }},
      {"a loop of links",
       [](const std::string& home, const std::string&) {
         fs::create_symlink("loop", home + "/out");
         fs::create_symlink("out", home + "/loop");
         return std::string();
       },
       [](const std::string& home, const std::string& real, const auto& error) {
         Expect_Refused(home, error, "loop");
         EXPECT_EQ(Names_In(home), (std::vector<std::string>{"loop", "out"}));
         EXPECT_TRUE(Names_In(real).empty());
       }},
      {"a folder",
       [](const std::string& home, const std::string&) {
         fs::create_directory(home + "/out");
         return std::string();
       },
       [](const std::string& home, const std::string&, const auto& error) {
         Expect_Refused(home, error, "folder");
         EXPECT_EQ(Type_Of(home + "/out"), S_IFDIR);
         EXPECT_TRUE(Names_In(home + "/out").empty());
         EXPECT_EQ(Names_In(home), std::vector<std::string>{"out"});
       }},
      {"a socket",
       [](const std::string& home, const std::string&) {
         return testing::Make_Socket(home + "/out") >= 0 ? std::string() : std::string("no socket");
       },
       [](const std::string& home, const std::string&, const auto& error) {
         Expect_Refused(home, error, "socket");
         EXPECT_EQ(Type_Of(home + "/out"), S_IFSOCK);
       }},
      {"a block device",
       [](const std::string& home, const std::string&) {
         return testing::Make_Device(home + "/out", true, 7, 0);
       },
       [](const std::string& home, const std::string&, const auto& error) {
         Expect_Refused(home, error, "block device");
         EXPECT_EQ(Type_Of(home + "/out"), S_IFBLK);
       }},
      {"a character device made with mknod",
       [](const std::string& home, const std::string&) {
         // A node of the null device in our own folder, never the machine's.
         return testing::Make_Device(home + "/out", false, 1, 3);
       },
       [](const std::string& home, const std::string&, const auto& error) {
         EXPECT_FALSE(error) << *error;
         EXPECT_EQ(Type_Of(home + "/out"), S_IFCHR) << "the device is not replaced";
         EXPECT_EQ(Names_In(home), std::vector<std::string>{"out"}) << "no temporary file";
       }},
  };
  for (const Writer& w : kWriters) {
    for (const Target_Case& c : cases) {
      SCOPED_TRACE(std::string(w.name) + ", " + c.name);
      Temp_Dir dir;
      const std::string home = dir.File("home"), real = dir.File("real");
      fs::create_directories(home);
      fs::create_directories(real);
      if (const std::string skip = c.make(home, real); !skip.empty()) {
        std::printf("[ SKIPPED  ] %s, %s: %s\n", w.name, c.name, skip.c_str());
        continue;
      }
      const auto error = Write_Error(w, home + "/out", data);
      c.check(home, real, error);
    }
  }
}

TEST(Write_Target, A_Fifo_Gets_The_Bytes_Only_While_A_Program_Reads_It) {
  const std::string data(300000, 'x');  // more than a pipe holds at once
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Temp_Dir dir;
    const std::string fifo = dir.File("out.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    {
      testing::Fifo_Reader reader(fifo);
      const auto error = Write_Error(w, fifo, data);
      EXPECT_FALSE(error) << *error;
      EXPECT_EQ(reader.Bytes(), data);
    }
    EXPECT_EQ(Type_Of(fifo), S_IFIFO);
    EXPECT_EQ(Names_In(dir.path()), std::vector<std::string>{"out.csv"});

    // Nobody reads it: refused at once, never waited on.
    ASSERT_TRUE(testing::Finishes_Within(20, [&] { return Write_Error(w, fifo, data).has_value(); }));
    const auto error = Write_Error(w, fifo, data);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(fifo), std::string::npos) << *error;
    EXPECT_NE(error->find("no program is reading"), std::string::npos) << *error;

    // A reader that goes away part-way: the write fails (the program goes
    // on) and says that what went out cannot be taken back.
    {
      testing::Fifo_Reader reader(fifo, 1000);
      const auto cut = Write_Error(w, fifo, std::string(4 << 20, 'y'));
      ASSERT_TRUE(cut);
      EXPECT_NE(cut->find("Broken pipe"), std::string::npos) << *cut;
      EXPECT_NE(cut->find("after the first"), std::string::npos) << *cut;
      EXPECT_EQ(reader.Bytes().size(), 1000u);
    }
    EXPECT_EQ(Type_Of(fifo), S_IFIFO);
  }
}

TEST(Write_Target, A_Character_Device_Gets_The_Bytes_Straight) {
  testing::Pty_Device device;
  if (device.Path().empty()) GTEST_SKIP() << device.Why_Not();
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Temp_Dir dir;
    // Named through a link in our folder, as a user's "latest.tsa" may be.
    fs::create_symlink(device.Path(), dir.File("out.tsa"));
    const std::string data = "bytes for the device\n\x01\x02";
    const auto error = Write_Error(w, dir.File("out.tsa"), data);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(device.Read(data.size()), data);
    EXPECT_TRUE(Is_Link(dir.File("out.tsa")));
    EXPECT_EQ(Type_Of(device.Path()), S_IFCHR);
  }
}

TEST(Write_Target, A_Full_Device_Fails_The_Write_With_Its_Reason) {
  Temp_Dir dir;
  if (const std::string skip = testing::Make_Device(dir.File("full"), false, 1, 7); !skip.empty())
    GTEST_SKIP() << skip;
  for (const Writer& w : kWriters) {
    const auto error = Write_Error(w, dir.File("full"), "x");
    ASSERT_TRUE(error) << w.name;
    EXPECT_NE(error->find("No space left"), std::string::npos) << *error;
    EXPECT_EQ(Type_Of(dir.File("full")), S_IFCHR);
  }
}

TEST(Write_Target, The_Replaced_File_Keeps_Its_Owner_Where_The_Process_May) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file another owner";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    Temp_Dir dir;
    Write_All(dir.File("real.ini"), "old");
    ASSERT_EQ(::chown(dir.File("real.ini").c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(dir.File("real.ini").c_str(), 0604), 0);
    fs::create_symlink("real.ini", dir.File("link.ini"));
    ASSERT_FALSE(Write_Error(w, dir.File("link.ini"), "new"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("real.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Read_All(dir.File("real.ini")), "new");
  }
}

// A crash at every step of an atomic write through a link: until the rename
// the file the link leads to holds its old content whole, and the link is
// never replaced; afterwards it holds the new content.
TEST(Write_Target, A_Crash_Through_A_Link_Keeps_The_Old_Content_Until_The_Rename) {
  Temp_Dir dir;
  const std::string home = dir.File("home"), real = dir.File("real");
  fs::create_directories(home);
  fs::create_directories(real);
  const std::string old_content = "old content, whole", new_content = "NEW";
  Write_All(real + "/cd.dat", old_content);
  fs::create_symlink("../real/cd.dat", home + "/cd.dat");
  // Each byte written is a step, then the sync before the rename.
  const long long steps = static_cast<long long>(new_content.size()) + 1;
  for (long long crash_at = 1; crash_at <= steps + 1; ++crash_at) {
    SCOPED_TRACE("crash at step " + std::to_string(crash_at));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      testing::Faulty_File_System faulty;
      faulty.write_piece = 1;
      faulty.crash_at_step = crash_at;
      try {
        faulty.Write_File_Atomic(home + "/cd.dat", new_content);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const bool crashed = crash_at <= steps;
    EXPECT_EQ(WEXITSTATUS(status), crashed ? testing::Faulty_File_System::kCrashed_Exit : 0);
    EXPECT_TRUE(Is_Link(home + "/cd.dat"));
    EXPECT_EQ(Names_In(home), std::vector<std::string>{"cd.dat"}) << "nothing is made beside the link";
    EXPECT_EQ(Read_All(real + "/cd.dat"), crashed ? old_content : new_content);
    // What a crash leaves is a temporary file beside the real one.
    for (const std::string& name : Names_In(real)) {
      if (name != "cd.dat") {
        EXPECT_TRUE(crashed);
        EXPECT_EQ(name.rfind("cd.dat.", 0), 0u) << name;
        fs::remove(real + "/" + name);
      }
    }
  }
}

// A staged file that a journal commits takes the place of the file a link
// leads to, on the same file system (a rename) or another one (a copy), or
// is copied into a FIFO.
TEST(Write_Target, A_Staged_File_Replaces_What_The_Link_Leads_To) {
  auto& files = Real_File_System();
  Temp_Dir dir;
  std::optional<Temp_Dir> elsewhere;
  std::string other_fs;
  struct stat tmp_st {}, shm_st {};
  if (::stat(dir.path().c_str(), &tmp_st) == 0 && ::stat("/dev/shm", &shm_st) == 0 &&
      tmp_st.st_dev != shm_st.st_dev) {
    char name[] = "/dev/shm/tessary-test-XXXXXX";
    if (::mkdtemp(name) != nullptr) other_fs = name;
  }
  std::vector<std::string> folders = {dir.File("real")};
  if (!other_fs.empty()) folders.push_back(other_fs);
  fs::create_directories(dir.File("real"));
  fs::create_directories(dir.File("db"));
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    Write_All(folder + "/cd.dat", "old");
    ::chmod((folder + "/cd.dat").c_str(), 0600);
    fs::remove(dir.File("db/cd.dat"));
    fs::create_symlink(folder + "/cd.dat", dir.File("db/cd.dat"));
    Write_All(dir.File("db/cd.dat.staged"), "committed");
    ASSERT_TRUE(files.Replace_With(dir.File("db/cd.dat.staged"), dir.File("db/cd.dat")).Ok());
    EXPECT_TRUE(Is_Link(dir.File("db/cd.dat")));
    EXPECT_EQ(Read_All(folder + "/cd.dat"), "committed");
    EXPECT_EQ(Names_In(dir.File("db")), std::vector<std::string>{"cd.dat"});
    EXPECT_EQ(Names_In(folder), std::vector<std::string>{"cd.dat"});
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/cd.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  if (!other_fs.empty()) fs::remove_all(other_fs);
  else std::printf("[ SKIPPED  ] no second file system at /dev/shm: the copy across is not tried\n");

  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  Write_All(dir.File("db/x.staged"), "into the pipe");
  {
    testing::Fifo_Reader reader(dir.File("fifo"));
    ASSERT_TRUE(files.Replace_With(dir.File("db/x.staged"), dir.File("fifo")).Ok());
    EXPECT_EQ(reader.Bytes(), "into the pipe");
  }
  EXPECT_FALSE(fs::exists(dir.File("db/x.staged")));
  fs::create_directory(dir.File("folder"));
  Write_All(dir.File("db/y.staged"), "y");
  const Status refused = files.Replace_With(dir.File("db/y.staged"), dir.File("folder"));
  EXPECT_FALSE(refused.Ok());
  EXPECT_NE(refused.Text().find("folder"), std::string::npos) << refused.Text();
  EXPECT_TRUE(fs::exists(dir.File("db/y.staged")));
}

// Every read by a file's name: none of them opens a FIFO for good, reads a
// device or blocks; each answers Not_Regular.
TEST(Read_Named_File, A_Fifo_Device_Socket_Or_Folder_Is_Never_Read) {
  Temp_Dir dir;
  std::vector<std::pair<std::string, std::string>> targets;  // what, path
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  targets.push_back({"a FIFO", dir.File("fifo")});
  fs::create_symlink("fifo", dir.File("link-to-fifo"));
  targets.push_back({"a link to a FIFO", dir.File("link-to-fifo")});
  const int socket = testing::Make_Socket(dir.File("socket"));
  if (socket >= 0) targets.push_back({"a socket", dir.File("socket")});
  fs::create_directory(dir.File("folder"));
  targets.push_back({"a folder", dir.File("folder")});
  if (const std::string skip = testing::Make_Device(dir.File("zero"), false, 1, 5); skip.empty()) {
    // A node of the zero device: endless bytes.
    targets.push_back({"a character device", dir.File("zero")});
    fs::create_symlink("zero", dir.File("link-to-zero"));
    targets.push_back({"a link to a character device", dir.File("link-to-zero")});
  } else {
    std::printf("[ SKIPPED  ] the character device: %s\n", skip.c_str());
  }
  using Read = std::function<bool(File_System&, const std::string&)>;  // true: Not_Regular
  const std::pair<const char*, Read> reads[] = {
      {"Read_File", [](File_System& f, const std::string& p) {
         std::string out;
         return f.Read_File(p, out).kind() == Status::Kind::Not_Regular && out.empty();
       }},
      {"Read_Prefix", [](File_System& f, const std::string& p) {
         std::string out;
         return f.Read_Prefix(p, 9, out).kind() == Status::Kind::Not_Regular;
       }},
      {"Map_File", [](File_System& f, const std::string& p) {
         File_Bytes out;
         return f.Map_File(p, out).kind() == Status::Kind::Not_Regular;
       }},
      {"Read_Ranges", [](File_System& f, const std::string& p) {
         std::vector<std::string> out;
         return f.Read_Ranges(p, {{0, 16}}, out).kind() == Status::Kind::Not_Regular;
       }},
      {"Open_Ranges", [](File_System& f, const std::string& p) {
         Status r;
         return f.Open_Ranges(p, r) == nullptr && r.kind() == Status::Kind::Not_Regular;
       }},
      {"Open_Stream", [](File_System& f, const std::string& p) {
         Status s;
         return f.Open_Stream(p, s) == nullptr && s.Text().find("not a regular file") != std::string::npos;
       }},
  };
  for (const auto& [what, path] : targets) {
    for (const auto& [name, read] : reads) {
      SCOPED_TRACE(std::string(name) + " of " + what);
      EXPECT_TRUE(testing::Finishes_Within(20, [&, &read = read, &path = path] {
        return read(Real_File_System(), path);
      }));
    }
  }
  if (socket >= 0) ::close(socket);

  // A link to a regular file is read as the file.
  Write_All(dir.File("table.dat"), "Ver333333 rows");
  fs::create_symlink("table.dat", dir.File("link.dat"));
  std::string out;
  EXPECT_TRUE(Real_File_System().Read_File(dir.File("link.dat"), out).Ok());
  EXPECT_EQ(out, "Ver333333 rows");
}

}  // namespace
}  // namespace tessary::platform
