// SPDX-License-Identifier: GPL-3.0-or-later
// What tessary-cli's writers and readers do when a path is no plain regular
// file, run as the real binary: a backup, a report or a listing written
// through a symbolic link, into a FIFO or a device, onto a folder; catalogue
// tables kept as links; and FIFOs or devices under the names of the
// catalogue's files, the settings file and the language file, which are
// refused without hanging the command.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "special_files.h"
#include "test_support.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using testing::Quote;
using testing::Read_All;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;
using testing::Is_Link;
using testing::Type_Of;

constexpr int kLimit = 20;  // seconds a command may take before it counts as hung

std::string Skip_Note(const std::string& what, const std::string& why) {
  std::printf("[ SKIPPED  ] %s: %s\n", what.c_str(), why.c_str());
  return why;
}

// The last field of backup's line (its size).
std::string Printed_Size(const std::string& out) {
  const auto tab = out.rfind('\t');
  if (tab == std::string::npos || out.empty() || out.back() != '\n') return out;
  return out.substr(tab + 1, out.size() - tab - 2);
}

class Cli_Targets : public ::testing::Test {
 protected:
  Cli_Targets() {
    db = home.File("db");
    nas = home.File("nas");
    fs::create_directories(nas);
    fs::create_directories(disks.File("One/docs"));
    Write_All(disks.File("One/docs/a.txt"), "alpha");
    fs::create_directories(disks.File("Two/more"));
    Write_All(disks.File("Two/more/b.txt"), "bravo");
    const auto r = Cli("--yes add --name One " + Quote(disks.File("One")));
    EXPECT_EQ(r.status, 0) << r.err;
  }

  Run_Result Cli(const std::string& args, int limit = 0) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args, limit);
  }

  Temp_Dir home;
  Temp_Dir disks;
  std::string db;
  std::string nas;
};

// The motivating case: "backup" onto every kind of path.
TEST_F(Cli_Targets, Backup_Reaches_What_The_Path_Names) {
  const auto reference = Cli("backup " + Quote(home.File("reference.tsa")));
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string archive = Read_All(home.File("reference.tsa"));
  ASSERT_GT(archive.size(), 2u);

  struct Case {
    const char* name;
    std::function<std::string(const std::string& out)> make;  // a reason to skip, or empty
    std::function<void(const std::string& out, const Run_Result& r)> check;
  };
  testing::Pty_Device pty;
  const std::vector<Case> cases = {
      {"a link to an archive elsewhere",
       [&](const std::string& out) {
         Write_All(nas + "/real.tsa", "old archive");
         fs::create_symlink(nas + "/real.tsa", out);
         return std::string();
       },
       [&](const std::string& out, const Run_Result& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(Is_Link(out)) << "the link stays a link";
         EXPECT_EQ(Read_All(nas + "/real.tsa"), archive) << "the file it leads to holds the backup";
       }},
      {"a chain of links",
       [&](const std::string& out) {
         Write_All(nas + "/real.tsa", "old archive");
         fs::create_symlink("../nas/real.tsa", home.File("dir/second.tsa"));
         fs::create_symlink("second.tsa", out);
         return std::string();
       },
       [&](const std::string& out, const Run_Result& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(Is_Link(out));
         EXPECT_TRUE(Is_Link(home.File("dir/second.tsa")));
         EXPECT_EQ(Read_All(nas + "/real.tsa"), archive);
       }},
      {"a dangling link",
       [&](const std::string& out) {
         fs::create_symlink(nas + "/new.tsa", out);
         return std::string();
       },
       [&](const std::string& out, const Run_Result& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(Is_Link(out));
         EXPECT_EQ(Read_All(nas + "/new.tsa"), archive) << "the file the link names is made";
       }},
      {"a folder",
       [&](const std::string& out) {
         fs::create_directory(out);
         return std::string();
       },
       [&](const std::string& out, const Run_Result& r) {
         EXPECT_NE(r.status, 0);
         EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
         EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
         EXPECT_TRUE(fs::is_empty(out));
       }},
      {"a FIFO with a reader",
       [&](const std::string& out) {
         return ::mkfifo(out.c_str(), 0644) == 0 ? std::string() : std::string("no FIFO");
       },
       [&](const std::string& out, const Run_Result& r) {
         // The bytes are checked by the reader below; the size printed is
         // what went into the FIFO (a FIFO has no size to ask for).
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(Type_Of(out), S_IFIFO);
         EXPECT_EQ(Printed_Size(r.out), std::to_string(archive.size())) << r.out;
       }},
      {"a FIFO nobody reads",
       [&](const std::string& out) {
         return ::mkfifo(out.c_str(), 0644) == 0 ? std::string() : std::string("no FIFO");
       },
       [&](const std::string& out, const Run_Result& r) {
         ASSERT_NE(r.status, testing::kTimed_Out) << "the backup waited for a reader";
         EXPECT_NE(r.status, 0);
         EXPECT_NE(r.err.find("no program is reading"), std::string::npos) << r.err;
         EXPECT_EQ(Type_Of(out), S_IFIFO);
       }},
      {"a link to a character device",
       [&](const std::string& out) {
         if (pty.Path().empty()) return Skip_Note("a link to a character device", pty.Why_Not());
         fs::create_symlink(pty.Path(), out);
         return std::string();
       },
       [&](const std::string& out, const Run_Result& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(pty.Read(archive.size()), archive) << "the device gets the archive's bytes";
         EXPECT_EQ(Printed_Size(r.out), std::to_string(archive.size())) << r.out;
         EXPECT_TRUE(Is_Link(out));
         EXPECT_EQ(Type_Of(pty.Path()), S_IFCHR);
       }},
      {"a character device made with mknod",
       [&](const std::string& out) {
         // A node of the null device in our own folder, never the machine's.
         const std::string why = testing::Make_Device(out, false, 1, 3);
         return why.empty() ? why : Skip_Note("a character device made with mknod", why);
       },
       [&](const std::string& out, const Run_Result& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(Type_Of(out), S_IFCHR) << "the device is not replaced by a file";
         EXPECT_EQ(std::distance(fs::directory_iterator(home.File("dir")), {}), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home.File("dir"));
    fs::remove_all(nas);
    fs::create_directories(home.File("dir"));
    fs::create_directories(nas);
    const std::string out = home.File("dir/latest.tsa");
    if (!c.make(out).empty()) continue;
    if (std::string(c.name) == "a FIFO with a reader") {
      testing::Fifo_Reader reader(out);
      c.check(out, Cli("backup " + Quote(out), kLimit));
      EXPECT_EQ(reader.Bytes(), archive) << "the reader gets the archive";
      continue;
    }
    c.check(out, Cli("backup " + Quote(out), kLimit));
  }
}

// The other writers of files the user names follow the same rule.
TEST_F(Cli_Targets, Reports_Listings_And_Exports_Keep_Links_And_Feed_Fifos) {
  // ls -o through a link.
  Write_All(nas + "/files.csv", "old report");
  fs::create_symlink(nas + "/files.csv", home.File("files.csv"));
  auto r = Cli("ls 1 -o " + Quote(home.File("files.csv")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Is_Link(home.File("files.csv")));
  EXPECT_NE(Read_All(nas + "/files.csv").find("docs"), std::string::npos);

  // report -o into a FIFO another program reads.
  ASSERT_EQ(::mkfifo(home.File("disks.htm").c_str(), 0644), 0);
  {
    testing::Fifo_Reader reader(home.File("disks.htm"));
    r = Cli("report disks -o " + Quote(home.File("disks.htm")), kLimit);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string got = reader.Bytes();
    EXPECT_NE(got.find("<html>"), std::string::npos) << got;
    EXPECT_NE(got.find("One"), std::string::npos) << got;
  }
  EXPECT_EQ(Type_Of(home.File("disks.htm")), S_IFIFO);

  // search -o onto a folder: refused, the folder untouched.
  fs::create_directory(home.File("found.txt"));
  r = Cli("search a.txt -o " + Quote(home.File("found.txt")), kLimit);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(home.File("found.txt")), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(home.File("found.txt")));

  // export-tables and exchange export: a file of the folder kept as a link.
  fs::create_directories(home.File("tables"));
  Write_All(nas + "/CD_T.xls", "old");
  fs::create_symlink(nas + "/CD_T.xls", home.File("tables/CD_T.xls"));
  r = Cli("export-tables " + Quote(home.File("tables")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Is_Link(home.File("tables/CD_T.xls")));
  EXPECT_NE(Read_All(nas + "/CD_T.xls"), "old");
  EXPECT_FALSE(Read_All(nas + "/CD_T.xls").empty());

  fs::create_directories(home.File("exchange"));
  Write_All(nas + "/ecd.dat", "old");
  fs::create_symlink(nas + "/ecd.dat", home.File("exchange/ecd.dat"));
  r = Cli("--yes exchange export " + Quote(home.File("exchange")) + " 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Is_Link(home.File("exchange/ecd.dat")));
  EXPECT_EQ(Read_All(nas + "/ecd.dat").substr(0, 9), "Ver333333");
}

// Tables of the catalogue kept elsewhere through links (a change of several
// files commits through its journal) stay links.
TEST_F(Cli_Targets, Catalogue_Files_Kept_As_Links_Stay_Links) {
  for (const char* name : {"cd.dat", "group.dat"}) {
    fs::rename(db + "/" + name, nas + "/" + name);
    fs::create_symlink(nas + "/" + name, db + "/" + name);
  }
  auto r = Cli("--yes add --name Two " + Quote(disks.File("Two")));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"cd.dat", "group.dat"}) {
    EXPECT_TRUE(Is_Link(db + "/" + name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(nas), {}), 2) << "nothing left beside the tables";
  }
  r = Cli("disks");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Two"), std::string::npos) << r.out;
  EXPECT_NE(Read_All(nas + "/cd.dat").find("Two"), std::string::npos);
}

// A FIFO, a link to one, or an endless device under a name the program reads
// by itself is refused with a message naming it; nothing hangs and the
// special file is left as it was.
TEST_F(Cli_Targets, Fixed_Name_Reads_Refuse_Fifos_And_Devices) {
  struct Name {
    const char* what;
    std::string path;
    std::string args;      // the command that reads it
    std::string expected;  // what the message names
  };
  const std::string lng = home.File("lang.lng");
  Write_All(home.File("with-lang.ini"), "[Options]\nLng_File=" + lng + "\n");
  const std::vector<Name> names = {
      {"the disk table", db + "/cd.dat", "disks", db + "/cd.dat"},
      {"the version mark", db + "/v.dat", "disks", db + "/v.dat"},
      {"a listing", db + "/files_1.dat", "search a.txt --no-index", "files_1.dat"},
      {"a listing shown by ls", db + "/files_1.dat", "ls 1", "files_1.dat"},
      {"a folder listing shown by ls", db + "/folders_1.dat", "ls 1 /docs", "folders_1.dat"},
      {"the language file", lng, "--ini " + Quote(home.File("with-lang.ini")) + " disks", lng},
      {"the settings file", home.File("settings.ini"), "--ini " + Quote(home.File("settings.ini")) + " disks",
       home.File("settings.ini")},
  };
  struct Kind {
    const char* what;
    std::function<std::string(const std::string& path)> make;  // a reason to skip, or empty
    mode_t type;
  };
  const std::vector<Kind> kinds = {
      {"a FIFO",
       [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0 ? std::string() : "no FIFO"; },
       S_IFIFO},
      {"a link to a FIFO",
       [&](const std::string& p) {
         const std::string fifo = home.File("elsewhere.fifo");
         fs::remove(fifo);
         if (::mkfifo(fifo.c_str(), 0644) != 0) return std::string("no FIFO");
         fs::create_symlink(fifo, p);
         return std::string();
       },
       S_IFLNK},
      {"an endless character device",
       [](const std::string& p) { return testing::Make_Device(p, false, 1, 5); },  // zero
       S_IFCHR},
  };
  for (const Kind& k : kinds) {
    for (const Name& n : names) {
      SCOPED_TRACE(std::string(k.what) + " as " + n.what);
      const std::string saved = n.path + ".saved";
      const bool existed = fs::exists(n.path);
      if (existed) fs::rename(n.path, saved);
      if (const std::string why = k.make(n.path); !why.empty()) {
        Skip_Note(std::string(k.what) + " as " + n.what, why);
        if (existed) fs::rename(saved, n.path);
        continue;
      }
      const Run_Result r = Cli(n.args, kLimit);
      EXPECT_NE(r.status, testing::kTimed_Out) << "the command hung on it";
      EXPECT_NE(r.err.find(n.expected), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Disk no exists anymore"), std::string::npos) << r.err;
      EXPECT_EQ(Type_Of(n.path), k.type) << "left as it was";
      fs::remove(n.path);
      if (existed) fs::rename(saved, n.path);
    }
  }
  // With everything back in place the catalogue reads as before.
  const Run_Result r = Cli("search a.txt --no-index");
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace tessary
