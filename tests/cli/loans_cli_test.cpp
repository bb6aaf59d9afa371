// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli loan, loans, borrower, location and disk set-location, run as
// the real binary on two catalogued disks. Dates far from today keep the
// loan states independent of the day the suite runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_support.h"

namespace tessary {
namespace {

using testing::Quote;
using testing::Run_Result;
using testing::Temp_Dir;
using testing::Write_All;

// Splits tab-separated output into one vector of fields per line. Empty fields are kept, so a
// column stays at its position even when the ones before it are blank. Empty output gives no lines
// at all.
std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      // For "a\t\tb" the tabs are found at 1 and 2, giving "a", "" and "b". After the last tab the
      // search returns npos, the length becomes huge and substr cuts it at the end of the line, so
      // the last field is stored before the loop breaks.
      const auto tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

// Column positions of the loans output.
enum {
  // The values count up from 0 and serve as indexes into a line from Lines, so their order must
  // match the printed columns. kComment is 9, hence the ten fields checked below.
  kId,
  kDisk_Id,
  kDisk_Name,
  kType,
  kBorrower,
  kStart,
  kDue,
  kCompleted,
  kDays_Left,
  kComment
};

// Every test starts with the same folder catalogued twice, as disk 1 "One" and disk 2 "Two", and
// with no loans or borrowers.
class Cli_Loans_Test : public ::testing::Test {
 protected:
  Cli_Loans_Test() {
    db = home.path() + "/db";
    Write_All(disk.File("a.txt"), "a");
  }

  Run_Result Cli(const std::string& args) {
    return testing::Run_Cli(home.path(), "--db " + Quote(db) + " " + args);
  }
  // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. A failed
  // command is therefore reported with its arguments but the test goes on, and callers that index
  // into the output check its size first where that matters.
  Run_Result Ok(const std::string& args) {
    auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    return r;
  }

  void SetUp() override {
    Ok("--yes add --name One " + Quote(disk.path()));
    // --new makes the second scan of the same folder a disk of its own, which gives the tests two
    // ids from one small fixture.
    Ok("--yes add --new --name Two " + Quote(disk.path()));
  }

  Temp_Dir home;
  Temp_Dir disk;
  std::string db;
};

TEST_F(Cli_Loans_Test, Round_Trip_Of_A_Loan_For_Two_Disks) {
  // A new borrower needs a yes; without it nothing is written.
  const auto refused = Cli("loan add 1 2 --borrower Anna --due 2999-01-31");
  // The refusal has to quote the question and name --yes, so a user without a terminal learns how
  // to answer it. The two empty listings after it show that neither the loan nor the borrower was
  // saved.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Create the borrower \"Anna\"?"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--yes"), std::string::npos);
  EXPECT_EQ(Ok("loans").out, "");
  EXPECT_EQ(Ok("borrower ls").out, "");

  const auto added =
      Ok("--yes loan add 1 2 --borrower Anna --start 2999-01-01 --due 2999-01-31 "
         "--comment " +
         Quote("first\nsecond"));
  const auto lines = Lines(added.out);
  // Two disks give two loans, one line each. The comment holds a real line break, so this count
  // would be wrong if it were printed as it is; the program writes it as a backslash and an n,
  // which the last check in the loop compares.
  ASSERT_EQ(lines.size(), 2u) << added.out;
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(lines[i].size(), 10u);
    EXPECT_EQ(lines[i][kDisk_Id], std::to_string(i + 1));
    EXPECT_EQ(lines[i][kDisk_Name], i == 0 ? "One" : "Two");
    EXPECT_EQ(lines[i][kType], "to");
    EXPECT_EQ(lines[i][kBorrower], "Anna");
    EXPECT_EQ(lines[i][kStart], "2999-01-01 00:00:00");
    EXPECT_EQ(lines[i][kDue], "2999-01-31 00:00:00");
    EXPECT_EQ(lines[i][kCompleted], "");
    EXPECT_GT(std::stoll(lines[i][kDays_Left]), 0);
    EXPECT_EQ(lines[i][kComment], "first\\nsecond");
  }
  EXPECT_EQ(Ok("borrower ls").out, "1\tAnna\n");
  // The borrower exists now: no question the second time.
  const auto from = Lines(Ok("loan add 2 --borrower Anna --from --start 2999-02-01 --days 7").out);
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(from[0][kType], "from");
  // --days counts from the start date: 1 February plus 7 days is 8 February.
  EXPECT_EQ(from[0][kDue], "2999-02-08 00:00:00");

  // Three loans exist by now: one for disk 1 and two for disk 2, lent to and borrowed from the
  // same person. Returning the first leaves one completed and two open, and its days left become
  // an empty field.
  const auto returned = Lines(Ok("loan return " + lines[0][kId] + " --date 2999-01-20").out);
  ASSERT_EQ(returned.size(), 1u);
  EXPECT_EQ(returned[0][kCompleted], "2999-01-20 00:00:00");
  EXPECT_EQ(returned[0][kDays_Left], "");
  EXPECT_EQ(Lines(Ok("loans --completed").out).size(), 1u);
  EXPECT_EQ(Lines(Ok("loans --open").out).size(), 2u);
  EXPECT_EQ(Lines(Ok("loans --disk 2").out).size(), 2u);

  // This attempt must leave the loan in place, since the next line deletes the same id and expects
  // success.
  EXPECT_EQ(Cli("loan rm " + lines[0][kId]).status, 1) << "a deletion needs a yes";
  Ok("--yes loan rm " + lines[0][kId]);
  EXPECT_EQ(Lines(Ok("loans").out).size(), 2u);

  // Deleting a disk drops its loans.
  Ok("--yes rm 2");
  // Both remaining loans belonged to disk 2, so none is left.
  EXPECT_EQ(Ok("loans").out, "");
}

// Loans 1 and 3 have the same disk and the same dates and differ in that 3 was returned, so a
// filter that looked at the due date alone would mix them up. Loan 2 is due far in the future.
TEST_F(Cli_Loans_Test, States_Follow_The_Due_Date) {
  Ok("--yes loan add 1 --borrower Anna --start 2000-01-01 --due 2000-01-10");
  Ok("loan add 2 --borrower Anna --start 2000-01-01 --due 2999-01-10");
  Ok("loan add 1 --borrower Anna --start 2000-01-01 --due 2000-01-10");
  Ok("loan return 3 --date 2000-01-05");
  struct Case {
    const char* flags;
    std::vector<std::string> ids;
  };
  // An overdue loan is also an open one, so loan 1 appears under both flags. Filters combine:
  // --open --disk 1 drops loan 2 for its disk and loan 3 because it is completed.
  const Case cases[] = {{"", {"1", "2", "3"}},      {"--overdue", {"1"}},
                        {"--open", {"1", "2"}},     {"--completed", {"3"}},
                        {"--open --disk 1", {"1"}}, {"--borrower Anna --disk 2", {"2"}}};
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const auto& line : Lines(Ok(std::string("loans ") + c.flags).out))
      ids.push_back(line[kId]);
    EXPECT_EQ(ids, c.ids) << c.flags;
  }
  const auto all = Lines(Ok("loans").out);
  // Days left turn negative once the due date has passed. The third loan is not converted, because
  // its field is empty and stoll would throw.
  EXPECT_LT(std::stoll(all[0][kDays_Left]), 0);
  EXPECT_GT(std::stoll(all[1][kDays_Left]), 0);
}

TEST_F(Cli_Loans_Test, Bad_Input_Gets_A_Clear_Message_And_Changes_Nothing) {
  Ok("--yes loan add 1 --borrower Anna --start 2000-01-01 --due 2999-01-31");
  // The days left count from today, which may change while the cases run.
  const auto loans_now = [&] {
    auto lines = Lines(Ok("loans").out);
    // Clearing the column makes the two snapshots comparable even when midnight falls between
    // them. at() throws if a line is too short to have that column.
    for (auto& line : lines) line.at(kDays_Left).clear();
    return lines;
  };
  const auto before = loans_now();
  const std::string borrowers = Ok("borrower ls").out;
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  // Status 2 stands for arguments that are malformed or contradict each other, status 1 for a
  // well-formed request that cannot be carried out, such as an unknown disk or a return before the
  // start. 2999-02-30 has the right shape but names no real day. --yes on the additions rules out
  // the question about the new borrower as the reason for refusal.
  const Case cases[] = {
      {"--yes loan add 1 --borrower Bob --due 2999-02-30", 2, "\"2999-02-30\" is not a date"},
      {"--yes loan add 1 --borrower Bob --start 31.01.2999", 2, "is not a date"},
      {"--yes loan add 1 --borrower Bob --start 2999-01-10 --due 2999-01-09", 1,
       "latest return date is before the start date"},
      {"--yes loan add 1 --borrower Bob --due 2999-01-09 --days 3", 2, "give --due or --days"},
      {"--yes loan add 1 --borrower Bob --days -3", 2, "--days needs a whole number"},
      {"--yes loan add 1 --borrower " + std::string(300, 'x'), 2, "at most 255 bytes, not 300"},
      {"--yes loan add 1 --borrower ''", 2, "cannot be empty"},
      {"--yes loan add 7 --borrower Bob", 1, "no disk with id 7"},
      {"--yes loan add 1 1 --borrower Bob", 2, "given more than once"},
      {"--yes loan add 1 2 --borrower Bob --specimen A", 2, "give one disk id"},
      {"--yes loan add 1 --borrower Bob --specimen A", 1, "has no specimen \"A\""},
      {"--yes loan add 1", 2, "needs --borrower"},
      {"loan return 9", 1, "no loan with id 9"},
      {"loan return 1 --date 1999-12-31", 1, "return date is before the start date"},
      {"--yes loan rm 9", 1, "no loan with id 9"},
      {"loan rm x", 2, "not a loan id"},
      {"loan return 1 --borrower Bob", 2, "--borrower belongs to loan add"},
      {"loans --open --overdue", 2, "give one of"},
      {"loans --borrower Bob", 1, "no borrower named \"Bob\""},
      {"loan lend 1", 2, "unknown loan command"},
  };
  for (const Case& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    // The first line break must be the last character. With empty output both sides would equal
    // npos and this would pass, but the message check above fails in that case.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  EXPECT_EQ(loans_now(), before);
  EXPECT_EQ(Ok("borrower ls").out, borrowers) << "no borrower left behind by a refused loan";
  // Succeeds because the earlier return dated 1999-12-31 was refused and left the loan open. It is
  // the second return that must fail.
  Ok("loan return 1");
  const auto again = Cli("loan return 1");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("was returned on"), std::string::npos) << again.err;
}

// Record 1 of each kind is put to use and record 2 is left unused, so the same delete commands can
// be tried on both.
TEST_F(Cli_Loans_Test, Borrowers_And_Locations_In_Use_Are_Not_Deleted) {
  Ok("--yes loan add 1 --borrower Anna");
  Ok("borrower add Bob");
  Ok("location add " + Quote("Shelf 3"));
  Ok("location add Box");
  EXPECT_EQ(Ok("location ls").out, "1\tShelf 3\n2\tBox\n");
  // The last argument is the location and the ones before it are disk ids. The name is resolved to
  // its id, which is why info shows Location_ID 1.
  Ok("disk set-location 1 2 " + Quote("Shelf 3"));
  EXPECT_NE(Ok("info 2").out.find("Location_ID\t1\n"), std::string::npos);

  for (const char* args : {"--yes borrower rm 1", "--yes location rm 1"}) {
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("This record cannot be deleting"), std::string::npos) << r.err;
  }
  Ok("--yes borrower rm 2");
  Ok("--yes location rm 2");
  EXPECT_EQ(Ok("borrower ls").out, "1\tAnna\n");
  EXPECT_EQ(Ok("location ls").out, "1\tShelf 3\n");

  Ok("borrower rename 1 Anne");
  // The loan shows the new name, so a rename reaches loans that were made before it.
  EXPECT_EQ(Lines(Ok("loans").out)[0][kBorrower], "Anne");
  EXPECT_EQ(Cli("borrower rename 5 Zed").status, 1);
  EXPECT_EQ(Cli("disk set-location 1 Attic").status, 1);
  EXPECT_EQ(Cli("disk set-location 9 1").status, 1);
  // Location 0 takes both disks off the shelf. With nothing referring to it any more, the location
  // that was refused above can be deleted.
  Ok("disk set-location 1 2 0");
  Ok("--yes location rm 1");
  EXPECT_EQ(Ok("location ls").out, "");
}

}  // namespace
}  // namespace tessary
