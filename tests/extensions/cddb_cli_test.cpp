// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli cddb and cd, run as the real binary against a catalogue that
// holds an audio CD and a CDDB server on 127.0.0.1.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/audio_cd.h"
#include "core/scanning/audio_cd_data.h"
#include "core/scanning/scanner.h"
#include "fake_platform.h"
#include "local_http_server.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Local_Http_Server;
using testing::Quote;
using testing::Run_Result;

// Each test gets a fresh fixture: a temporary home, a catalogue filled in-process with one scanned
// disc, and a local server whose replies come from Answer. The tests then start the command-line
// program through Cli, and the two sides share nothing but the catalogue folder and the server
// address. Results are checked by exit status, by error text, and by splitting standard output
// into rows. Since every command is a new process, a later disks or ls shows what an earlier cddb
// really wrote to disk.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Cli_Cddb_Test : public ::testing::Test {
 protected:
  // The lambda captures this, so replies can depend on fixture state that a test changes later,
  // such as latin1_entry.
  Cli_Cddb_Test()
      : server([this](const std::string& target) { return Answer(target); }) {
    db = home.path() + "/db";
    std::filesystem::create_directories(db);
    Catalogue_Audio_Cd();
  }

  Local_Http_Server::Reply Answer(const std::string& target) {
    // Matching at position 0 checks only the start of the target, up to the ampersand after the
    // disc length, so the remaining query parameters may vary. The disc id, track count, offsets
    // and length must agree with the disc that Catalogue_Audio_Cd stores, otherwise the query
    // falls through to the 404.
    if (target.rfind("/~cddb/cddb.cgi?cmd=cddb+query+0501A202+2+150+15750+420&", 0) == 0) {
      return {200,
              "211 Found inexact matches, list follows (until terminating `.')\r\n"
              "rock 0501a202 The Band / First Album\r\nmisc 0501a203 Other / Disc\r\n"
              "jazz 0501a204 Third / Disc\r\n.\r\n"};
    }
    if (target == "/freedb/rock/0501a202") {
      return {200, "<html><body><pre>DTITLE=The Band / First Album\nDYEAR=1999\nDGENRE=Rock\n"
                   "TTITLE0=Opening\nTTITLE1=Closing\n</pre></body></html>",
              "text/html"};
    }
    // A successful HTTP reply without any entry fields, which Refusals uses to tell a missing
    // entry from a failed request.
    if (target == "/freedb/misc/0501a203") return {200, "<html><body>gone</body></html>", "text/html"};
    // The same entry as a server sends it at protocol level 6 and below.
    if (target == "/freedb/jazz/0501a204") {
      // In Latin-1 each accented letter is one byte, in UTF-8 two: F6 against C3 B6. Neither form
      // has DYEAR or DGENRE, so the description comes out empty.
      return {200, latin1_entry ? "DTITLE=Bj\xF6rk / Homogenic\nTTITLE0=J\xF3ga\nTTITLE1=H\xFEnter\n"
                                : "DTITLE=Bj\xC3\xB6rk / Homogenic\nTTITLE0=J\xC3\xB3ga\n"
                                  "TTITLE1=H\xC3\xBEnter\n"};
    }
    return {404, "not here"};
  }

  // The two-track disc 00:02:00, 03:30:00, lead-out 07:00:00 as disk 1.
  void Catalogue_Audio_Cd() {
    // These objects are all local, so they are gone before a test starts the binary on the same
    // folder. An ASSERT failure here only leaves this function; the constructor still finishes.
    testing::Fake_Texts texts;
    testing::Scripted_Prompter prompter;
    platform::Posix_File_System fs;
    platform::Fixed_Clock clock{0};
    catalogue::TDM dm(db, texts, prompter, fs, clock);
    dm.Ensure_Version_Mark();
    ASSERT_EQ(dm.Open_Catalogue(), catalogue::Open_Status::Opened);
    catalogue::Listing_Cache cache(dm);
    platform::Cd_Toc toc;
    // The starts are 2 s and 210 s, which at 75 frames a second gives the offsets 150 and 15750 in
    // the query. For the disc id, the digit sums 2 and 2+1+0 add up to 05, the playing time
    // 420-2=418 s is 01A2, and two tracks give 02: 0501A202.
    toc.tracks = {{{0, 2, 0}, true}, {{3, 30, 0}, true}};
    toc.lead_out = {7, 0, 0};
    platform::Audio_Cd_Walker walker("/dev/fake-sr0/", toc);
    testing::Fake_Volumes volumes;
    volumes.Add_Drive("/dev/fake-sr0/", platform::Drive_Kind::Cd_Rom, "Audio CD", 1, "CDFS", 88, 0,
                      &walker);
    testing::Counting_Progress progress;
    scanning::Scan_Context c{dm, cache, volumes, progress, prompter, {}, nullptr, {}, {}};
    // Both callbacks take their data from toc and ignore the path, so no real drive is read and
    // the stored id fits the query that Answer expects.
    c.read_audio_cd = [&](const std::string&) {
      return std::optional<scanning::Audio_Disc_Info>({scanning::CDDB_Disc_Id(toc), 2});
    };
    c.write_track_tags = [&](catalogue::TDm_Disk& l, const std::string&) {
      scanning::Write_Track_Tags(l, toc);
    };
    catalogue::T_Disk_Params p;
    p.Path = "/dev/fake-sr0/";
    // Refusals looks for this name afterwards to prove that the disk was left untouched.
    p.Name = "Unknown";
    p.Heading_ID = 1;
    p.Volume_Label = "Audio CD";
    p.File_System = "CDFS";
    p.CDType = 2;
    // The result 1 is the disk id that the tests pass to cddb and ls.
    ASSERT_EQ(scanning::Add_Scanned_Disk(c, p, {}), 1);
  }

  // Only the catalogue path is quoted here; args goes in as it is, so callers must quote their own
  // values.
  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }

  testing::Temp_Dir home;
  std::string db;
  bool latin1_entry = false;
  // Declared last, so it is built after the members that Answer uses and destroyed before them.
  Local_Http_Server server;
};

TEST_F(Cli_Cddb_Test, Lists_Matches_Then_Stores_The_Picked_Entry) {
  const std::string server_option = " --server " + Quote(server.Base());
  Run_Result r = Cli("cddb 1" + server_option);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"1\trock\t0501a202\tThe Band / First Album",
                                                     "2\tmisc\t0501a203\tOther / Disc",
                                                     "3\tjazz\t0501a204\tThird / Disc"}));

  r = Cli("cddb 1 --pick 1" + server_option);
  ASSERT_EQ(r.status, 0) << r.err;
  // The description holds a line break, printed as a backslash and an n. That keeps each field on
  // one row, so exactly four rows are expected.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"name\tThe Band / First Album",
                                                     "description\tGanre = Rock\\nYear = 1999",
                                                     "track_1\tOpening", "track_2\tClosing"}));
  r = Cli("disks");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1\tThe Band / First Album\t"), std::string::npos) << r.out;
  r = Cli("ls 1");
  ASSERT_EQ(r.status, 0) << r.err;
  // The file name stays as scanned; the titles from the entry appear in a column of their own.
  EXPECT_NE(r.out.find("Track01.cda"), std::string::npos);
  EXPECT_NE(r.out.find("\tOpening\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tClosing\t"), std::string::npos) << r.out;
}

// An answer in UTF-8 and the same answer in Latin-1 are printed and stored
// as the same UTF-8 bytes: the stored name and titles are found by a search.
TEST_F(Cli_Cddb_Test, Latin1_And_Utf8_Answers_Are_Stored_Alike) {
  const std::string server_option = " --server " + Quote(server.Base());
  std::string stored[2];
  for (const bool latin1 : {false, true}) {
    SCOPED_TRACE(latin1 ? "Latin-1" : "UTF-8");
    latin1_entry = latin1;
    Run_Result r = Cli("cddb 1 --pick 3" + server_option);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"name\tBj\xC3\xB6rk / Homogenic", "description\t",
                                                       "track_1\tJ\xC3\xB3ga",
                                                       "track_2\tH\xC3\xBEnter"}));
    r = Cli("disks");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1\tBj\xC3\xB6rk / Homogenic\t"), std::string::npos) << r.out;
    r = Cli("ls 1");
    ASSERT_EQ(r.status, 0) << r.err;
    // The bool serves as index: 0 for the UTF-8 pass, 1 for the Latin-1 pass.
    stored[latin1] = r.out;
    EXPECT_NE(r.out.find("\tJ\xC3\xB3ga\t"), std::string::npos) << r.out;
    r = Cli("search --disks --disk-name Bj\xC3\xB6rk");
    EXPECT_NE(r.out.find("Bj\xC3\xB6rk / Homogenic"), std::string::npos) << r.out << r.err;
    r = Cli("search --alt=J\xC3\xB3ga");
    EXPECT_NE(r.out.find("Track01.cda"), std::string::npos) << r.out << r.err;
    // Without this, the second pass could find the name and titles left by the first and succeed
    // even if it had stored nothing.
    Cli("cddb 1 --pick 1" + server_option);  // another name between the two
  }
  EXPECT_EQ(stored[0], stored[1]);
}

// Status 2 stands for arguments refused as wrong, such as match number 0 or pick together with
// show; status 1 for well-formed commands that fail while running. Pick 4 is one past the three
// matches offered.
TEST_F(Cli_Cddb_Test, Refusals) {
  const std::string server_option = " --server " + Quote(server.Base());
  struct Case {
    std::string args;
    int status;
    std::string error;
  } cases[] = {
      {"cddb 1 --pick 4" + server_option, 1, "only 3 matches"},
      {"cddb 1 --pick 2" + server_option, 1, "holds no CDDB entry"},
      {"cddb 1 --pick 0" + server_option, 2, "match number"},
      {"cddb 1 --pick 1 --show 1" + server_option, 2, "not both"},
      {"cddb 7" + server_option, 1, "no disk with id 7"},
      {"cddb 1 --server http://127.0.0.1:1", 1, "request failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Run_Result r = Cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // Nothing was stored by any of them.
  const Run_Result disks = Cli("disks");
  // All cases ran against the same catalogue, so one look at the end covers them together.
  EXPECT_NE(disks.out.find("1\tUnknown\t"), std::string::npos) << disks.out;
}

TEST_F(Cli_Cddb_Test, The_Aspi_Setting_Has_No_Drives) {
  // The setting alone must make both commands fail, so the outcome does not depend on the drives
  // of the machine running the test.
  testing::Write_All(home.File("aspi.ini"), "[Options]\r\nCDAudioInterface=1\r\n");
  for (const char* command : {"cd drives", "cd toc"}) {
    const Run_Result r = Cli("--ini " + Quote(home.File("aspi.ini")) + " " + command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.err.find("No usable interface available or selected interface not available"),
              std::string::npos)
        << r.err;
  }
  // An unknown subcommand counts as wrong usage, hence 2 and not the 1 of an unavailable
  // interface.
  EXPECT_EQ(Cli("cd spin").status, 2);
}

}  // namespace
}  // namespace tessary
