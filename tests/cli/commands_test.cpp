// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli ls --sort and the arguments the commands refuse, run as the
// real binary on a catalogued fixture folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// The name field (the third) of each line.
std::vector<std::string> Names(const std::string& out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Each search starts just past the tab before it, so b and c end up on the second and third
    // tabs and the name is what lies between them. If a line has no third tab, c is npos and
    // substr stops at the end of the line.
    const auto a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    names.push_back(line.substr(b + 1, c - b - 1));
  }
  return names;
}

// The tests run the program against a catalogue in one temporary folder and scan another, so the
// catalogue's own files never turn up in a listing. Construction prepares the files but catalogues
// nothing; a test that needs the disk calls Catalogue first.
class Cli_Commands_Test : public ::testing::Test {
 protected:
  // Sizes, dates and names are chosen so that each sort key gives a different order. a.mp3 and d
  // tie at 100 bytes, and b.TXT and C.txt tie on extension apart from case. The folders hold 5
  // bytes (alpha) and none (Zeta). The dates are set last because writing inside.bin would
  // otherwise move alpha's modification time to now.
  Cli_Commands_Test() {
    db = home.path() + "/db";
    std::filesystem::create_directories(disk.File("Zeta"));
    std::filesystem::create_directories(disk.File("alpha"));
    Write_All(disk.File("alpha/inside.bin"), "12345");
    Write_All(disk.File("b.TXT"), std::string(30, 'b'));
    Write_All(disk.File("a.mp3"), std::string(100, 'a'));
    Write_All(disk.File("C.txt"), std::string(20, 'c'));
    Write_All(disk.File("d"), std::string(100, 'd'));
    Touch("2020-01-03 00:00:00", "b.TXT");
    Touch("2020-01-01 00:00:00", "a.mp3");
    Touch("2020-01-04 00:00:00", "C.txt");
    Touch("2020-01-02 00:00:00", "d");
    Touch("2021-05-05 00:00:00", "alpha");
    Touch("2019-05-05 00:00:00", "Zeta");
  }

  void Touch(const std::string& when, const std::string& name) {
    // The assertion returns from this helper alone, so the constructor carries on, but a fatal
    // failure recorded during construction makes googletest skip the test body.
    ASSERT_EQ(std::system(("touch -d " + Quote(when) + " " + Quote(disk.File(name))).c_str()), 0);
  }

  // args is a single string of words, so a value with spaces or a backslash must go through Quote
  // before it is joined in.
  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }

  // On a fresh catalogue the folder becomes disk 1, the id the tests use. A failed assertion here
  // ends this helper and not the calling test.
  void Catalogue() {
    const auto added = Cli("--yes add --name Fixture " + Quote(disk.path()));
    ASSERT_EQ(added.status, 0) << added.err;
  }

  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Commands_Test, Ls_Sorts_With_The_File_Lists_Rules) {
  Catalogue();
  const auto plain = Cli("ls 1");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Equal keys keep the listing's order: of the two 100-byte files and of
  // the two ".txt" files, whichever the listing shows first.
  const auto listed = Names(plain.out);
  // Compares positions in the unsorted listing. A name that is absent yields end() and so counts
  // as coming last.
  auto first = [&](const std::string& a, const std::string& b) {
    return std::find(listed.begin(), listed.end(), a) < std::find(listed.begin(), listed.end(), b);
  };
  // The expected order of a tie is taken from the plain listing: if that shows d before a.mp3,
  // both size cases below expect d first.
  const std::vector<std::string> hundred = first("a.mp3", "d")
                                               ? std::vector<std::string>{"a.mp3", "d"}
                                               : std::vector<std::string>{"d", "a.mp3"};
  const std::vector<std::string> texts = first("b.TXT", "C.txt")
                                             ? std::vector<std::string>{"b.TXT", "C.txt"}
                                             : std::vector<std::string>{"C.txt", "b.TXT"};
  using S = std::vector<std::string>;
  struct Case {
    std::string args;
    S names;
  };
  // --desc is not a plain reversal. Folders stay ahead of files and tied entries keep their
  // listing order, so hundred[0] precedes hundred[1] in both size cases. Ascending by size gives
  // C.txt (20), b.TXT (30), then the two of 100 bytes. The cases also cover the --sort=type
  // spelling and --desc placed before --sort.
  const Case cases[] = {
      // Folders first, names without regard to case.
      {"--sort name", {"alpha", "Zeta", "a.mp3", "b.TXT", "C.txt", "d"}},
      {"--sort name --desc", {"Zeta", "alpha", "d", "C.txt", "b.TXT", "a.mp3"}},
      {"--sort size", {"Zeta", "alpha", "C.txt", "b.TXT", hundred[0], hundred[1]}},
      {"--sort size --desc", {"alpha", "Zeta", hundred[0], hundred[1], "b.TXT", "C.txt"}},
      // Files by extension, folders by name.
      {"--sort type", {"alpha", "Zeta", "d", "a.mp3", texts[0], texts[1]}},
      {"--sort=type --desc", {"Zeta", "alpha", texts[0], texts[1], "a.mp3", "d"}},
      {"--sort date", {"Zeta", "alpha", "a.mp3", "d", "b.TXT", "C.txt"}},
      {"--desc --sort date", {"alpha", "Zeta", "C.txt", "b.TXT", "d", "a.mp3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Here the root folder is given explicitly, while the plain listing above leaves it out.
    // inside.bin is in none of the expected lists because ls shows one folder level.
    const auto r = Cli("ls 1 / " + c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Names(r.out), c.names);
  }
  // Sorting changes the order of the lines, nothing in them.
  auto sorted_lines = [](const std::string& out) {
    // Both outputs are put in the same order before comparing, so a field that changed under
    // --sort would show up while a mere difference in order would not.
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  EXPECT_EQ(sorted_lines(Cli("ls 1 --sort size").out), sorted_lines(plain.out));
}

TEST_F(Cli_Commands_Test, Arguments_That_Would_Be_Stored_Wrongly_Or_Ignored_Are_Refused) {
  Catalogue();
  // One byte over the limit of 50, the shortest name that has to be refused.
  const std::string long_name(51, 'n');
  struct Case {
    std::string args;
    std::string message;  // part of standard error
  };
  // A repeated option is refused even when its two uses are spelled differently, as in --alt=x
  // --alt. The group name with a backslash is 57 bytes in all and 51 after the backslash, too long
  // by either count. The commands that would ask a question carry --yes, so a missing confirmation
  // cannot be the cause of the refusal.
  const Case cases[] = {
      {"--yes rm 1 1", "disk id 1 is given more than once"},
      {"ls 1 --sort bogus", "--sort takes name, size, type or date"},
      {"ls 1 --desc", "--desc needs --sort"},
      {"ls 1 --sort name --sort size", "option --sort is given more than once"},
      {"--yes group add " + long_name, "at most 50 bytes"},
      {"--yes group add " + Quote("Music\\" + long_name), "at most 50 bytes"},
      {"group rename 1 " + long_name, "at most 50 bytes"},
      {"disks --group 1 --group Common", "option --group is given more than once"},
      {"search --disk-name a --disk-name b", "option --disk-name is given more than once"},
      {"search --in-disk 1 --in-disk 2", "option --in-disk is given more than once"},
      {"search --size-min 1 --size-min 2", "option --size-min is given more than once"},
      {"search --alt=x --alt", "option --alt is given more than once"},
      {"search --disks '*.mp3'", "use --disk-name with --disks"},
      {"search --disks --query a", "use --disk-name with --disks"},
      {"--ini a.ini --ini=b.ini disks", "option --ini is given more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = Cli(c.args);
    // Status 2 marks a wrong command line; a valid request that cannot be carried out ends with 1,
    // as in the group test below. Standard output must stay empty so that a script reading it gets
    // no partial result.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Nothing was stored: the disk and the one group are as they were.
  EXPECT_EQ(Cli("disks").out.rfind("1\tFixture\t", 0), 0u);
  const auto groups = Cli("groups");
  EXPECT_EQ(std::count(groups.out.begin(), groups.out.end(), '\n'), 1) << groups.out;
  // Looks for the first 50 bytes rather than all 51, so a name that was cut to fit and then stored
  // would be caught too.
  EXPECT_EQ(groups.out.find(long_name.substr(0, 50)), std::string::npos);
}

// Catalogue is not called: a new catalogue already has one group, and no disk is needed to try
// deleting it.
TEST_F(Cli_Commands_Test, The_Only_Group_Is_Not_Deleted_And_Says_Why) {
  const auto groups = Cli("groups");
  ASSERT_EQ(groups.status, 0) << groups.err;
  ASSERT_EQ(std::count(groups.out.begin(), groups.out.end(), '\n'), 1) << groups.out;
  // The id is read from the first field of the output, so the test does not depend on which number
  // the first group gets.
  const std::string id = groups.out.substr(0, groups.out.find('\t'));
  const auto r = Cli("--yes group rm " + id);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is the only group"), std::string::npos) << r.err;
  EXPECT_EQ(Cli("groups").out, groups.out);

  // With a second group either can go.
  ASSERT_EQ(Cli("--yes group add Other").status, 0);
  // The id refused above is now accepted, which shows that the refusal depended on the number of
  // groups and not on this particular one.
  EXPECT_EQ(Cli("--yes group rm " + id).status, 0);
}

}  // namespace
}  // namespace tessary
