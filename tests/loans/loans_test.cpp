// SPDX-License-Identifier: GPL-3.0-or-later
// Loans, borrowers, locations and specimens on a catalogue in a temporary
// folder, with a fixed clock: the loan states and their texts at midnight,
// noon and just before midnight, the rules of saving and deleting, the list
// filters, and what a disk's deletion or new reading does to its loans.

#include "core/loans/loans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/operations_fixture.h"
#include "core/base/error.h"
#include "core/catalogue/disks.h"
#include "core/settings/messages.h"

namespace tessary::loans {
namespace {

using catalogue::Operations_Test;

// Offsets given to Day count from this date. Tests that leave the clock alone still expect a loan
// due on Day(3) to read (3), so the fixture's clock must stand on the same date; change both
// together.
constexpr Civil_Date_Time kToday{2026, 12, 15};

// A moment on the fixed day, as a stamp in milliseconds.
Stamp At(int hour, int minute = 0) {
  Civil_Date_Time c = kToday;
  c.hour = hour;
  c.minute = minute;
  return Stamp_From_Civil(c);
}
// Midnight of a day before or after the fixed one: Day(-10) is 5 December 2026 and Day(20) is 4
// January 2027.
Stamp Day(int offset) {
  return At(0) + offset * kMs_Per_Day;
}
// The format's date-time origin, which older catalogues store for "no date".
const Stamp kZero_Date = Stamp_Of_Ordinal(kOrdinal_1899_12_30);

// Gives each test a fresh catalogue with three disks and two borrowers but no loans. Tests work on
// dm, and assign Open() to it when they want to see what really reached the files.
class Loans_Test : public Operations_Test {
 protected:
  Loans_Test() {
    disk_a = Add_Scanned_Disk("Alpha", 1, 100);
    disk_b = Add_Scanned_Disk("Beta", 1, 200);
    disk_c = Add_Scanned_Disk("Gamma", 1, 300);
    anna = Add_Borrower(*dm, "Anna");
    bob = Add_Borrower(*dm, "Bob");
    // The setup above writes files too. Its counts are dropped here, so a test sees only the
    // writes it caused itself.
    fs.writes.clear();
    fs.commits = 0;
  }

  // Builds an open loan without storing it. It starts ten days ago, a date the tests rely on: a
  // due date of Day(-11) lies before the start, and the filter by start date separates these loans
  // from a later one.
  TLoans Loan(std::int32_t disk, std::int32_t borrower, int due_in_days) {
    TLoans l;
    l.CD_ID = disk;
    l.Borrower_ID = borrower;
    l.Date_Start = Day(-10);
    l.Date_Max_Return = Day(due_in_days);
    return l;
  }

  // Keeps the order in which List_Loans returns the rows, so comparing the result checks the order
  // as well as the selection. The time comes from the clock, which a test can move between calls.
  std::vector<std::int32_t> Ids(const Loan_Filter& f) {
    std::vector<std::int32_t> ids;
    for (const auto& row : List_Loans(*dm, f, clock.Now())) ids.push_back(row.id);
    return ids;
  }

  std::int32_t disk_a = 0, disk_b = 0, disk_c = 0, anna = 0, bob = 0;
};

// ---- Days and states ----

TEST(Loan_Days, Counted_From_Todays_Date_Whatever_The_Time_Of_Day) {
  struct Case {
    int due_in_days;
    const char* text;
    bool overdue;
  };
  // The due day itself still counts as in time: 0 days left is not overdue, -1 is.
  const Case cases[] = {
      {3, "(3)", false},  {1, "(1)", false},  {0, "(0)", false},
      {-1, "(-1)", true}, {-2, "(-2)", true}, {-400, "(-400)", true},
  };
  // The time of day must not change the count. At 23:59 a loan due on Day(1) is one minute from
  // its date and still has (1) day left.
  for (const Stamp now : {At(0), At(12), At(23, 59)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Format_Stamp_Iso(now) + " due in " + std::to_string(c.due_in_days));
      EXPECT_EQ(Days_Left_Text(Day(c.due_in_days), now), c.text);
      TLoans loan;
      loan.Date_Max_Return = Day(c.due_in_days);
      EXPECT_EQ(Is_Overdue(loan, now), c.overdue);
      loan.Completed = true;
      EXPECT_FALSE(Is_Overdue(loan, now)) << "a completed loan is never overdue";
    }
  }
}

TEST(Loan_Days, A_Date_With_A_Time_Of_Day_Truncates_Toward_Zero) {
  // Dates are stored at 00:00, but a date from elsewhere may carry a time.
  EXPECT_EQ(Days_Left(Day(2) + kMs_Per_Day / 2, At(12)), 2);
  // The date is one and a half days before today's midnight. Cutting -1.5 toward zero gives -1,
  // where rounding down would give -2.
  EXPECT_EQ(Days_Left(Day(-2) + kMs_Per_Day / 2, At(12)), -1);
  // One millisecond short of a full day still counts as 0 days.
  EXPECT_EQ(Days_Left(Day(0) + kMs_Per_Day - 1, At(0)), 0);
}

TEST(Loan_Days, Zero_Dates_Mean_No_Date) {
  EXPECT_TRUE(Is_No_Date(0));
  EXPECT_TRUE(Is_No_Date(kZero_Date));
  // One hour after the zero date is still that day and so still no date; a full day later, on the
  // next line, is a real one.
  EXPECT_TRUE(Is_No_Date(kZero_Date + 3600000));
  EXPECT_FALSE(Is_No_Date(kZero_Date + kMs_Per_Day));
  EXPECT_FALSE(Is_No_Date(Day(0)));
  TLoans loan;
  // Taken as a real date, this would make the loan more than a century overdue.
  loan.Date_Max_Return = kZero_Date;
  EXPECT_FALSE(Is_Overdue(loan, At(12))) << "a loan without a return date is never overdue";
}

TEST(Loan_Days, Loan_Max_Day_Outside_Its_Range_Is_30) {
  // The accepted range is 0 to 99999 with both ends included. The values just outside, -1 and
  // 100000, fall back to 30.
  const std::pair<int, int> cases[] = {{0, 0}, {14, 14}, {99999, 99999}, {-1, 30}, {100000, 30}};
  for (const auto& [stored, used] : cases) EXPECT_EQ(Loan_Max_Day(stored), used) << stored;
}

TEST_F(Loans_Test, Open_Loans_Text_Of_Each_Kind_Of_Loan) {
  struct Case {
    const char* what;
    Stamp due;
    bool completed;
    const char* text;
  };
  // An entry is the borrower's name, the days in brackets if there is a return date, and a closing
  // space. The space stays even when there is only one loan.
  const Case cases[] = {
      {"due in 3 days", Day(3), false, "Anna (3) "},
      {"due 2 days ago", Day(-2), false, "Anna (-2) "},
      {"due today", Day(0), false, "Anna (0) "},
      {"no return date", 0, false, "Anna "},
      {"the zero date of old catalogues", kZero_Date, false, "Anna "},
      {"returned", Day(3), true, ""},
  };
  for (const Stamp now : {At(0), At(12)}) {
    clock.Set(now);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + Format_Stamp_Iso(now));
      // The 0 is only a filler: the next line replaces the due date with the one of the case.
      TLoans loan = Loan(disk_a, anna, 0);
      loan.Date_Max_Return = c.due;
      loan.Completed = c.completed;
      // Set for the open cases too, which shows that Completed alone decides whether a loan is
      // open, not the presence of a completion date.
      loan.Date_Complete = Day(0);
      // An id of -1 asks for a new row, and the call returns the id that row was given.
      const std::int32_t id = Save_Loan(*dm, -1, loan);
      EXPECT_EQ(Open_Loans_Text(*dm, disk_a, now), c.text);
      // Being lent does not depend on the due date: overdue loans and loans without a date count,
      // returned ones do not.
      EXPECT_EQ(Disk_Is_Lent(*dm, disk_a), !c.completed);
      // Removes the loan before the next case, since the text would otherwise list the loans of
      // earlier cases as well.
      ASSERT_TRUE(Delete_Loan(*dm, id));
    }
  }
}

TEST_F(Loans_Test, Open_Loans_Text_Lists_Every_Open_Loan_In_Table_Order) {
  clock.Set(At(12));
  Save_Loan(*dm, -1, Loan(disk_a, anna, 3));
  Save_Loan(*dm, -1, Loan(disk_b, anna, 5));
  TLoans returned = Loan(disk_a, bob, 1);
  returned.Completed = true;
  returned.Date_Complete = Day(0);
  Save_Loan(*dm, -1, returned);
  Save_Loan(*dm, -1, Loan(disk_a, bob, -2));
  // Three loans name this disk, but Bob's returned one is left out. The order is that of saving,
  // not of urgency: Bob's overdue loan still comes after Anna's.
  EXPECT_EQ(Open_Loans_Text(*dm, disk_a, clock.Now()), "Anna (3) Bob (-2) ");
  EXPECT_EQ(Open_Loans_Text(*dm, disk_c, clock.Now()), "");
  EXPECT_FALSE(Disk_Is_Lent(*dm, disk_c));
}

// ---- Saving, loading, deleting ----

TEST_F(Loans_Test, Save_And_Load_Keep_Every_Field_And_Cut_The_Time_Of_Day) {
  // The specimen is written straight into its table. Its id is not chosen by the test but read
  // back from the row after Post.
  dm->Specimen_T.Append();
  dm->Specimen_T.FieldByName("ID_Disk").SetInteger(disk_a);
  dm->Specimen_T.FieldByName("Specimen_Code").SetString("copy 2");
  dm->Specimen_T.Post();
  const auto specimen = static_cast<std::int32_t>(dm->Specimen_T.FieldByName("ID").AsInteger());

  TLoans loan = Loan(disk_a, bob, 7);
  loan.Loan_Type = kLoan_Type_From;
  // The start carries 15:45 and the due date 01:00 on purpose, so the midnight values expected
  // below prove that saving cuts the time off.
  loan.Date_Start = At(15, 45);
  loan.Date_Max_Return = Day(7) + 3600000;
  loan.Specimen_ID = specimen;
  loan.Comment = "first line\r\nsecond line";
  const std::int32_t id = Save_Loan(*dm, -1, loan);
  EXPECT_EQ(fs.writes["loans.dat"], 1) << "written at once";

  // Read back from the files, not from memory.
  dm = Open();
  TLoans back;
  ASSERT_TRUE(Load_Loan(*dm, id, back));
  EXPECT_EQ(back.CD_ID, disk_a);
  EXPECT_EQ(back.Borrower_ID, bob);
  EXPECT_EQ(back.Loan_Type, kLoan_Type_From);
  EXPECT_EQ(back.Date_Start, Day(0));
  EXPECT_EQ(back.Date_Max_Return, Day(7));
  EXPECT_FALSE(back.Completed);
  EXPECT_EQ(back.Specimen_ID, specimen);
  EXPECT_EQ(back.Comment, "first line\r\nsecond line");
  EXPECT_FALSE(Specimen_Is_Unused(*dm, specimen));

  // Completing, then reopening, then dropping the specimen.
  back.Completed = true;
  back.Date_Complete = At(18);
  // Saving under an existing id changes that row and returns the same id. The record count at the
  // end confirms that no second row appeared.
  EXPECT_EQ(Save_Loan(*dm, id, back), id);
  ASSERT_TRUE(Load_Loan(*dm, id, back));
  EXPECT_TRUE(back.Completed);
  EXPECT_EQ(back.Date_Complete, Day(0));
  back.Completed = false;
  // Here -1 means no specimen, and it is stored as an empty field, not as a number.
  back.Specimen_ID = -1;
  Save_Loan(*dm, id, back);
  ASSERT_TRUE(Load_Loan(*dm, id, back));
  EXPECT_FALSE(back.Completed);
  // The loan was saved with its old completion date still filled in. Since it is open again, the
  // date is dropped on saving. The check reads the table's current row, the only one there is.
  EXPECT_TRUE(dm->Loans_T.FieldByName("Date_Complete").IsNull());
  EXPECT_TRUE(dm->Loans_T.FieldByName("Specimen_ID").IsNull());
  EXPECT_EQ(dm->Loans_T.RecordCount(), 1u);
}

TEST_F(Loans_Test, A_Gone_Loan_Id_Loads_Nothing_Deletes_Nothing_And_Saves_As_A_New_Loan) {
  const std::int32_t id = Save_Loan(*dm, -1, Loan(disk_a, anna, 3));
  ASSERT_TRUE(Delete_Loan(*dm, id));
  // Forgets the writes of the save and the delete above, so the empty list below covers just the
  // failed attempts.
  fs.writes.clear();
  TLoans out;
  EXPECT_FALSE(Load_Loan(*dm, id, out));
  EXPECT_FALSE(Load_Loan(*dm, 0, out));
  EXPECT_FALSE(Delete_Loan(*dm, id));
  EXPECT_TRUE(fs.writes.empty()) << "nothing written for a gone loan";
  // Saving under an id that is gone does not fail: the loan becomes a new row, so the caller must
  // go on with the returned id.
  const std::int32_t again = Save_Loan(*dm, id, Loan(disk_b, anna, 3));
  EXPECT_NE(again, id) << "a deleted id is not given again";
  EXPECT_EQ(dm->Loans_T.RecordCount(), 1u);
}

TEST_F(Loans_Test, A_New_Loan_For_Three_Disks_Writes_Three_Rows_In_One_Change) {
  // The disk id 0 is a filler, as each row takes its disk from the list passed to Save_New_Loans.
  TLoans loan = Loan(0, anna, 30);
  loan.Comment = "holiday";
  const auto ids = Save_New_Loans(*dm, {disk_a, disk_b, disk_c}, loan);
  ASSERT_EQ(ids.size(), 3u);
  // Three rows, yet the file is written once.
  EXPECT_EQ(fs.writes["loans.dat"], 1);
  dm = Open();
  const std::int32_t disks[] = {disk_a, disk_b, disk_c};
  for (int i = 0; i < 3; ++i) {
    TLoans back;
    // The ids come back in the order of the disks passed in, so position i in both lists belongs
    // to the same loan.
    ASSERT_TRUE(Load_Loan(*dm, ids[static_cast<std::size_t>(i)], back));
    EXPECT_EQ(back.CD_ID, disks[i]);
    EXPECT_EQ(back.Borrower_ID, anna);
    EXPECT_EQ(back.Date_Max_Return, Day(30));
    EXPECT_EQ(back.Comment, "holiday");
  }
}

TEST_F(Loans_Test, A_Failed_Write_Leaves_No_Loan_Behind) {
  // With 0 the write fails before its first byte; -1 switches the failure off again, so that the
  // catalogue can be used normally afterwards.
  fs.fail_write_after_bytes = 0;
  EXPECT_THROW(Save_New_Loans(*dm, {disk_a, disk_b}, Loan(0, anna, 3)), tessary::Error);
  fs.fail_write_after_bytes = -1;
  // The rows must be gone from the table in memory as well as from the reopened files. Otherwise a
  // later save could still write the loans that were reported as failed.
  EXPECT_EQ(dm->Loans_T.RecordCount(), 0u);
  dm = Open();
  EXPECT_EQ(dm->Loans_T.RecordCount(), 0u);
}

TEST_F(Loans_Test, Check_Loan_Names_What_Is_Wrong) {
  // The specimen belongs to disk_b while the loans checked below are for disk_a, which is what the
  // last case needs.
  dm->Specimen_T.Append();
  dm->Specimen_T.FieldByName("ID_Disk").SetInteger(disk_b);
  dm->Specimen_T.Post();
  const auto specimen_of_b =
      static_cast<std::int32_t>(dm->Specimen_T.FieldByName("ID").AsInteger());

  struct Case {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, so the specimen id, known
    // only at run time, is passed as an argument.
    void (*change)(TLoans&, std::int32_t specimen);
    Loan_Problem problem;
  };
  const Case cases[] = {
      {"a sound loan", [](TLoans&, std::int32_t) {}, Loan_Problem::None},
      {"no borrower", [](TLoans& l, std::int32_t) { l.Borrower_ID = 0; },
       Loan_Problem::No_Borrower},
      {"an unknown borrower", [](TLoans& l, std::int32_t) { l.Borrower_ID = 99; },
       Loan_Problem::No_Borrower},
      {"an unknown disk", [](TLoans& l, std::int32_t) { l.CD_ID = 99; }, Loan_Problem::No_Disk},
      {"no start", [](TLoans& l, std::int32_t) { l.Date_Start = 0; }, Loan_Problem::No_Start},
      {"due before the start", [](TLoans& l, std::int32_t) { l.Date_Max_Return = Day(-11); },
       Loan_Problem::Due_Before_Start},
      {"due on the start day", [](TLoans& l, std::int32_t) { l.Date_Max_Return = Day(-10); },
       Loan_Problem::None},
      {"no return date", [](TLoans& l, std::int32_t) { l.Date_Max_Return = kZero_Date; },
       Loan_Problem::None},
      {"returned before the start",
       [](TLoans& l, std::int32_t) {
         // The loan starts on Day(-10), so this is one day too early. The completion date is set
         // together with Completed, as for a returned loan.
         l.Completed = true;
         l.Date_Complete = Day(-11);
       },
       Loan_Problem::Complete_Before_Start},
      {"another disk's specimen", [](TLoans& l, std::int32_t s) { l.Specimen_ID = s; },
       Loan_Problem::Wrong_Specimen},
  };
  for (const Case& c : cases) {
    // Each case begins with a fresh, sound loan, so the problem found comes from its one change.
    TLoans loan = Loan(disk_a, anna, 3);
    c.change(loan, specimen_of_b);
    EXPECT_EQ(Check_Loan(*dm, loan), c.problem) << c.what;
  }
}

// ---- Leftovers of deleted disks and borrowers ----

TEST_F(Loans_Test, A_Loan_Of_A_Gone_Disk_Or_Borrower_Is_Listed_Can_Be_Completed_And_Removed) {
  const std::int32_t id = Save_Loan(*dm, -1, Loan(disk_a, anna, 3));
  // Rows left by an older program: the disk and borrower are gone.
  ASSERT_TRUE(dm->Locate_Disk(disk_a));
  // The row is deleted directly in the table because catalogue::Delete_Disk would deal with the
  // disk's loans as well. Delete works on the current row, hence the Locate before it.
  dm->CD_T.Delete();
  dm->Save_Disks();
  ASSERT_TRUE(dm->Borrower_T.Locate("ID", catalogue::Value{std::int64_t{anna}}));
  dm->Borrower_T.Delete();
  dm->Save_Borrowers();

  Loan_Filter all;
  all.state = Loan_State_Filter::All;
  const auto rows = List_Loans(*dm, all, clock.Now());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].disk_missing);
  EXPECT_TRUE(rows[0].borrower_missing);
  EXPECT_EQ(rows[0].disk_name, "");
  // The borrower's name is empty but the rest of the entry stays, so the text begins with a space.
  // The loan is still found by the id of the vanished disk.
  EXPECT_EQ(Open_Loans_Text(*dm, disk_a, clock.Now()), " (3) ");

  TLoans stored;
  ASSERT_TRUE(Load_Loan(*dm, id, stored));
  TLoans returned = stored;
  returned.Completed = true;
  returned.Date_Complete = Day(0);
  // Given the stored loan, the check accepts a missing disk and borrower that were already there,
  // so an old loan can still be completed. Without it, on the next line, the same loan is refused.
  EXPECT_EQ(Check_Loan(*dm, returned, &stored), Loan_Problem::None);
  EXPECT_EQ(Check_Loan(*dm, returned), Loan_Problem::No_Disk);
  // Replacing the missing borrower with an existing one is fine too, although the disk is still
  // missing.
  returned.Borrower_ID = bob;
  EXPECT_EQ(Check_Loan(*dm, returned, &stored), Loan_Problem::None);
  EXPECT_TRUE(Delete_Loan(*dm, id));
  EXPECT_TRUE(List_Loans(*dm, all, clock.Now()).empty());
}

// ---- The list's filters ----

TEST_F(Loans_Test, List_Filters_By_State_Disk_Borrower_And_Start_Date) {
  clock.Set(At(12));
  // The loans are saved in the order overdue, due today, returned, recent, and the lists expected
  // below follow it. The first three start on Day(-10), the last one on Day(-1).
  const auto overdue = Save_Loan(*dm, -1, Loan(disk_a, anna, -1));
  const auto due_today = Save_Loan(*dm, -1, Loan(disk_b, bob, 0));
  TLoans r = Loan(disk_a, bob, 5);
  r.Completed = true;
  r.Date_Complete = Day(-1);
  const auto returned = Save_Loan(*dm, -1, r);
  TLoans late_start = Loan(disk_c, anna, 20);
  late_start.Date_Start = Day(-1);
  const auto recent = Save_Loan(*dm, -1, late_start);

  struct Case {
    const char* what;
    Loan_Filter filter;
    std::vector<std::int32_t> ids;
  };
  using S = Loan_State_Filter;
  // The filter's fields are, in order, state, disk, borrower, first start day and last start day.
  // A 0 leaves that condition out, and the conditions given must all hold. The first start day is
  // itself included: the loan from yesterday is found.
  const Case cases[] = {
      {"overdue", {S::Overdue}, {overdue}},
      {"open, overdue included", {S::Open}, {overdue, due_today, recent}},
      {"completed", {S::Completed}, {returned}},
      {"all", {S::All}, {overdue, due_today, returned, recent}},
      {"all of disk A", {S::All, disk_a}, {overdue, returned}},
      {"open of Bob", {S::Open, 0, bob}, {due_today}},
      {"all of Anna on disk C", {S::All, disk_c, anna}, {recent}},
      {"a disk without loans", {S::All, 77}, {}},
      {"started on or after yesterday", {S::All, 0, 0, Ordinal_Of_Stamp(Day(-1)), 0}, {recent}},
      {"started up to 5 days ago",
       {S::All, 0, 0, 0, Ordinal_Of_Stamp(Day(-5))},
       {overdue, due_today, returned}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(c.filter), c.ids) << c.what;

  const auto rows = List_Loans(*dm, {S::All, disk_b}, clock.Now());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].disk_name, "Beta");
  EXPECT_EQ(rows[0].borrower_name, "Bob");
  EXPECT_FALSE(rows[0].overdue);

  // Tomorrow the loan due today is overdue.
  clock.Set(Day(1));
  // Nothing was saved in between: only the clock moved. The loan due on Day(0) now has -1 days
  // left and joins the overdue ones.
  EXPECT_EQ(Ids({S::Overdue}), (std::vector<std::int32_t>{overdue, due_today}));
}

TEST_F(Loans_Test, Disk_Filter_Lists_The_Given_Disk_First_Then_Each_Lent_Disk_Once) {
  Save_Loan(*dm, -1, Loan(disk_b, anna, 1));
  Save_Loan(*dm, -1, Loan(disk_a, anna, 1));
  Save_Loan(*dm, -1, Loan(disk_b, bob, 1));
  // With 0 no disk is put in front, and the order is that of the first loan of each disk: Beta
  // comes before Alpha, and its second loan adds nothing.
  EXPECT_EQ(Loan_Filter_Disks(*dm, 0), (std::vector<std::int32_t>{disk_b, disk_a}));
  EXPECT_EQ(Loan_Filter_Disks(*dm, disk_a), (std::vector<std::int32_t>{disk_a, disk_b}));
  // The given disk is listed even though it has no loans.
  EXPECT_EQ(Loan_Filter_Disks(*dm, disk_c), (std::vector<std::int32_t>{disk_c, disk_b, disk_a}));
}

// ---- A disk's loans follow the disk ----

TEST_F(Loans_Test, A_Disk_Read_Again_Keeps_Its_Loans_And_A_Deleted_Disk_Drops_Them) {
  const auto kept = Save_Loan(*dm, -1, Loan(disk_a, anna, 3));
  const auto other = Save_Loan(*dm, -1, Loan(disk_b, anna, 3));
  // Scanning the same name again makes a second disk with its own id, and the loan still points to
  // the old one.
  const std::int32_t reread = Add_Scanned_Disk("Alpha", 1, 100);
  // The loans move before the old disk is deleted; otherwise they would be left naming a disk that
  // is gone. The result counts the moved loans: one, as the other belongs to disk_b.
  EXPECT_EQ(Move_Disk_Loans(*dm, disk_a, reread), 1);
  ASSERT_EQ(catalogue::Delete_Disk(*dm, *cache, disk_a, /*keep_loans=*/true),
            catalogue::Delete_Disk_Result::Deleted);
  TLoans back;
  ASSERT_TRUE(Load_Loan(*dm, kept, back));
  EXPECT_EQ(back.CD_ID, reread);
  EXPECT_EQ(Open_Loans_Text(*dm, reread, clock.Now()), "Anna (3) ");

  // Without keep_loans the disk's loans go with it. The catalogue is then reopened to show that
  // the removal reached the files and that the loan of disk_b stayed.
  ASSERT_EQ(catalogue::Delete_Disk(*dm, *cache, reread, /*keep_loans=*/false),
            catalogue::Delete_Disk_Result::Deleted);
  dm = Open();
  EXPECT_FALSE(Load_Loan(*dm, kept, back));
  EXPECT_TRUE(Load_Loan(*dm, other, back));
}

// ---- Borrowers, locations, specimens ----

TEST_F(Loans_Test, Names_Are_Refused_When_Empty_Or_Longer_Than_The_Table_Stores) {
  const std::string long_name(300, 'n');
  EXPECT_EQ(Check_Name(""), Name_Problem::Empty);
  EXPECT_EQ(Check_Name(long_name), Name_Problem::Too_Long);
  // A name of 255 characters still fits, while the one of 300 above is refused rather than cut
  // short.
  EXPECT_EQ(Check_Name(std::string(255, 'n')), Name_Problem::None);
  // The functions that add give 0 for a refused name and the renaming one gives false. None of
  // them writes a file, as the empty write list shows.
  EXPECT_EQ(Add_Borrower(*dm, long_name), 0);
  EXPECT_EQ(Add_Location(*dm, ""), 0);
  EXPECT_FALSE(Rename_Borrower(*dm, anna, long_name));
  EXPECT_TRUE(fs.writes.empty());
  EXPECT_EQ(Borrower_Name(*dm, anna), "Anna");
}

TEST_F(Loans_Test, Borrowers_And_Locations_Are_Added_Renamed_Found_And_Written) {
  const std::int32_t shelf = Add_Location(*dm, "Shelf 3");
  // Ids of stored rows are above 0, since 0 is the answer for a refusal or for nothing found.
  ASSERT_GT(shelf, 0);
  EXPECT_TRUE(Rename_Location(*dm, shelf, "Shelf 4"));
  EXPECT_TRUE(Rename_Borrower(*dm, bob, "Robert"));
  EXPECT_FALSE(Rename_Borrower(*dm, 99, "Nobody"));
  dm = Open();
  EXPECT_EQ(Location_Name(*dm, shelf), "Shelf 4");
  EXPECT_EQ(Find_Location(*dm, "Shelf 4"), shelf);
  EXPECT_EQ(Find_Borrower(*dm, "Robert"), bob);
  // After the rename the old name finds nothing, which gives 0. Looking up the name of an unknown
  // id gives an empty text instead of an error.
  EXPECT_EQ(Find_Borrower(*dm, "Bob"), 0);
  EXPECT_EQ(Location_Name(*dm, 0), "");
  EXPECT_EQ(Borrower_Name(*dm, 99), "");
}

TEST_F(Loans_Test, Used_Borrowers_Locations_And_Specimens_Are_Not_Deleted) {
  dm->Specimen_T.Append();
  dm->Specimen_T.FieldByName("ID_Disk").SetInteger(disk_a);
  dm->Specimen_T.Post();
  const auto specimen = static_cast<std::int32_t>(dm->Specimen_T.FieldByName("ID").AsInteger());
  const std::int32_t shelf = Add_Location(*dm, "Shelf");
  const std::int32_t empty_shelf = Add_Location(*dm, "Empty shelf");
  // A location is in use once a disk stands in it. The borrower and the specimen below are in use
  // through the loan.
  ASSERT_TRUE(Set_Disks_Location(*dm, shelf, {disk_b}));
  TLoans loan = Loan(disk_a, anna, 3);
  loan.Specimen_ID = specimen;
  Save_Loan(*dm, -1, loan);
  // Everything up to here was setup, so any write counted later would come from a refused
  // deletion.
  fs.writes.clear();

  EXPECT_FALSE(Borrower_Is_Unused(*dm, anna));
  EXPECT_EQ(Delete_Borrower(*dm, anna), Delete_Result::In_Use);
  EXPECT_FALSE(Location_Is_Unused(*dm, shelf));
  EXPECT_EQ(Delete_Location(*dm, shelf), Delete_Result::In_Use);
  EXPECT_FALSE(Specimen_Is_Unused(*dm, specimen));
  EXPECT_TRUE(fs.writes.empty()) << "a refusal changes nothing";

  EXPECT_EQ(Delete_Borrower(*dm, bob), Delete_Result::Deleted);
  // A second try reports Not_Found, so a caller can tell a row that is gone from one that is still
  // needed.
  EXPECT_EQ(Delete_Borrower(*dm, bob), Delete_Result::Not_Found);
  EXPECT_EQ(Delete_Location(*dm, empty_shelf), Delete_Result::Deleted);
  dm = Open();
  EXPECT_EQ(Borrower_Name(*dm, anna), "Anna");
  EXPECT_EQ(Borrower_Name(*dm, bob), "");
  EXPECT_EQ(Location_Name(*dm, shelf), "Shelf");
  EXPECT_EQ(Location_Name(*dm, empty_shelf), "");
}

TEST_F(Loans_Test, Set_Disks_Location_Sets_The_Listed_Disks_That_Exist) {
  const std::int32_t shelf = Add_Location(*dm, "Shelf");
  fs.writes.clear();
  EXPECT_FALSE(Set_Disks_Location(*dm, shelf + 1, {disk_a})) << "an unknown location";
  EXPECT_TRUE(fs.writes.empty());
  // The unknown disk 999 is skipped: the call still succeeds and the other two disks are set, with
  // one write for the whole list.
  EXPECT_TRUE(Set_Disks_Location(*dm, shelf, {disk_a, 999, disk_c}));
  EXPECT_EQ(fs.writes["cd.dat"], 1);
  dm = Open();
  EXPECT_EQ(Column(dm->CD_T, disk_a, "Location_ID"), shelf);
  EXPECT_EQ(Column(dm->CD_T, disk_b, "Location_ID"), 0);
  EXPECT_EQ(Column(dm->CD_T, disk_c, "Location_ID"), shelf);
  // Passing -1 takes the disk out of its location and needs no such row to exist. The column then
  // reads 0, as for a disk that was never placed.
  EXPECT_TRUE(Set_Disks_Location(*dm, -1, {disk_a}));
  EXPECT_EQ(Column(dm->CD_T, disk_a, "Location_ID"), 0);
}

TEST(Captions, Default_To_The_Field_Labels_Without_A_Language_File) {
  // Built without a language, so the captions must come from built-in defaults.
  const settings::Message_Catalogue messages;
  EXPECT_EQ(Location_Caption(messages), "Location");
  const std::pair<const char*, const char*> fields[] = {
      {"CD_ID", "Disk"},           {"Loan_Type", "Loan type"},
      {"Borrower_ID", "Borrower"}, {"Date_Max_Return", "Date max return"},
      {"Specimen_ID", "Specimen"}, {"GID", "GID"}};
  for (const auto& [field, caption] : fields)
    EXPECT_EQ(Loan_Field_Caption(messages, field), caption);
  // The number of fields is fixed here, so adding or removing a shown field means changing this
  // line too.
  EXPECT_EQ(Shown_Loan_Fields().size(), 8u);
}

}  // namespace
}  // namespace tessary::loans
