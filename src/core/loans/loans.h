// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loans of disks to and from borrowers, the borrower and location lists, and
// the specimens a loan may name (Loans_T "loans.dat", Borrower_T
// "borrower.dat", Location_T "location.dat", Specimen_T "specimen.dat").
//
// A loan is open while Date_Complete is null and completed once it is set;
// an open loan is overdue when today's date is later than its latest return
// date (due today is not overdue). Every change writes its table files before
// it returns; a change that touches two files (a deletion with its log entry,
// the loans of several disks) goes through one Catalogue_Change, so it is
// written whole or not at all.
//
// Dates are compared by day: "today" is the date of the clock's now, so the
// time of day never shifts a count. A zero date (null, the stamp 0 or the
// format's date-time origin 1899-12-30) means "no date".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"

namespace tessary::catalogue {
class TDM;
}
namespace tessary::settings {
class Message_Catalogue;
class Settings;
}  // namespace tessary::settings

namespace tessary::loans {

// ---- Records ----

// Loan_Type: the disk is lent to the borrower, or borrowed from them.
inline constexpr std::int32_t kLoan_Type_To = 0;
inline constexpr std::int32_t kLoan_Type_From = 1;

// One loan as the dialog and the table exchange it.
struct TLoans {
  std::int32_t CD_ID = 0;
  std::int32_t Borrower_ID = 0;
  std::int32_t Loan_Type = kLoan_Type_To;
  Stamp Date_Start = 0;
  Stamp Date_Max_Return = 0;  // 0: no latest return date
  Stamp Date_Complete = 0;    // meaningful only when Completed
  bool Completed = false;
  std::int32_t Specimen_ID = 0;  // 0 or negative: no specimen
  std::string Comment;
};

// Disk ids (the disks selected in the main window).
using T_IDs = std::vector<std::int32_t>;

// Names of borrowers, locations and specimen codes are stored in 255 bytes.
inline constexpr std::size_t kMax_Name_Bytes = 255;

// ---- Days ----

// True for a date that stands for "no date": the stamp 0 or any time on the
// date-time origin of the table format (1899-12-30).
bool Is_No_Date(Stamp date);
// The date of `stamp` as a stamp at 00:00.
Stamp Date_Only(Stamp stamp);
// Whole days from today (the date of `now`) to `date`, truncated toward zero,
// negative when the date is past.
std::int64_t Days_Left(Stamp date, Stamp now);
// "(n)" with n = Days_Left.
std::string Days_Left_Text(Stamp date, Stamp now);
// Open, with a latest return date, and today is later than that date.
bool Is_Overdue(const TLoans& loan, Stamp now);

// The caption of a Loans_T column: the language text of section
// "Loan_Edit", key "<field>.Caption", else the column's display label
// ("Disk", "Loan type", ...); the field name itself for other names.
std::string Loan_Field_Caption(const settings::Message_Catalogue& messages, std::string_view field);
// The Loans_T columns a list of loans shows, in table order.
const std::vector<std::string>& Shown_Loan_Fields();

// The setting "Loan_Max_Day": a value outside 0..99999 gives 30.
int Loan_Max_Day(int stored);
int Loan_Max_Day(const settings::Settings& settings);

// ---- Loans ----

// What keeps a loan from being saved.
enum class Loan_Problem {
  None,
  No_Disk,                // CD_ID names no disk
  No_Borrower,            // no borrower chosen, or the id names none
  No_Start,               // the start date is missing
  Due_Before_Start,       // the latest return date is before the start
  Complete_Before_Start,  // the return is dated before the start
  Wrong_Specimen,         // the specimen is not one of the disk's
};
// `before`, when given, is the loan as stored: a disk or borrower it already
// named is accepted even when it no longer exists, so that a loan left over
// from a deleted disk or borrower can still be completed or corrected.
Loan_Problem Check_Loan(catalogue::TDM& dm, const TLoans& loan, const TLoans* before = nullptr);
// The problem in one English line, for the command line and logs.
std::string Loan_Problem_Text(Loan_Problem problem);

// Writes a loan: a new row when `loan_id` is 0 or negative or names no loan,
// else the row is changed. Dates are stored without their time of day;
// Date_Complete is null unless Completed, Specimen_ID null unless above 0.
// Returns the id of the row written. Does not check the loan (Check_Loan).
std::int32_t Save_Loan(catalogue::TDM& dm, std::int32_t loan_id, const TLoans& loan);
// One new loan per disk, each with the fields of `loan`, written in one
// change: all rows or none. Returns the new ids in the order of `disks`.
std::vector<std::int32_t> Save_New_Loans(catalogue::TDM& dm, const T_IDs& disks,
                                         const TLoans& loan);
// False when the id is not positive or names no loan.
bool Load_Loan(catalogue::TDM& dm, std::int32_t loan_id, TLoans& out);
// False when there is no such loan; the deletion log and "loans.dat" are
// written in one change.
bool Delete_Loan(catalogue::TDM& dm, std::int32_t loan_id);

// Gives every loan of `old_disk_id` to `new_disk_id`, used when a disk read
// again replaces its old entry under a new id; saves "loans.dat" when one
// changed. Returns the number moved.
int Move_Disk_Loans(catalogue::TDM& dm, std::int32_t old_disk_id, std::int32_t new_disk_id);

// For every open loan of the disk, in table order: the borrower's name, then,
// when the loan has a latest return date, a blank and Days_Left_Text of it,
// then a blank. Empty when the disk has no open loan.
std::string Open_Loans_Text(catalogue::TDM& dm, std::int32_t disk_id, Stamp now);
// True when the disk has an open loan.
bool Disk_Is_Lent(catalogue::TDM& dm, std::int32_t disk_id);

// ---- The list of loans ----

enum class Loan_State_Filter { Overdue = 0, Open = 1, Completed = 2, All = 3 };

struct Loan_Filter {
  Loan_State_Filter state = Loan_State_Filter::Overdue;
  std::int32_t disk_id = 0;      // 0: every disk
  std::int32_t borrower_id = 0;  // 0 or negative: every borrower
  // Loans that started on or after / on or before these dates (0: open end).
  Day_Ordinal start_from = 0;
  Day_Ordinal start_to = 0;
};

struct Loan_Row {
  std::int32_t id = 0;
  TLoans loan;
  bool overdue = false;
  std::string disk_name;
  std::string disk_code;
  std::string borrower_name;
  std::string specimen_code;
  // The loan names a disk or borrower that no longer exists.
  bool disk_missing = false;
  bool borrower_missing = false;
};

// The loans that pass the filter, in table order.
std::vector<Loan_Row> List_Loans(catalogue::TDM& dm, const Loan_Filter& filter, Stamp now);
// The disks of the list's disk filter: `first_disk` when above 0, then every
// other disk named by a loan, once each, in table order.
std::vector<std::int32_t> Loan_Filter_Disks(catalogue::TDM& dm, std::int32_t first_disk);
// The first loan with this id, or nothing.
std::optional<Loan_Row> Find_Loan_Row(catalogue::TDM& dm, std::int32_t loan_id, Stamp now);

// ---- Borrowers and locations ----

enum class Name_Problem { None, Empty, Too_Long };
Name_Problem Check_Name(std::string_view name);

// What deleting a borrower or location came to.
enum class Delete_Result { Deleted, Not_Found, In_Use };

std::string Borrower_Name(catalogue::TDM& dm, std::int32_t borrower_id);
// The first borrower of that exact name; 0 when none.
std::int32_t Find_Borrower(catalogue::TDM& dm, std::string_view name);
// The new id, or 0 when the name is refused (Check_Name).
std::int32_t Add_Borrower(catalogue::TDM& dm, std::string_view name);
// False when there is no such borrower or the name is refused.
bool Rename_Borrower(catalogue::TDM& dm, std::int32_t borrower_id, std::string_view name);
// A borrower that a loan names is kept (In_Use).
Delete_Result Delete_Borrower(catalogue::TDM& dm, std::int32_t borrower_id);
bool Borrower_Is_Unused(catalogue::TDM& dm, std::int32_t borrower_id);

std::string Location_Name(catalogue::TDM& dm, std::int32_t location_id);
std::int32_t Find_Location(catalogue::TDM& dm, std::string_view name);
std::int32_t Add_Location(catalogue::TDM& dm, std::string_view name);
bool Rename_Location(catalogue::TDM& dm, std::int32_t location_id, std::string_view name);
// A location that a disk names is kept (In_Use).
Delete_Result Delete_Location(catalogue::TDM& dm, std::int32_t location_id);
bool Location_Is_Unused(catalogue::TDM& dm, std::int32_t location_id);
// The caption of the location field ("Location_L" of the disk attributes
// frame, else "Location").
std::string Location_Caption(const settings::Message_Catalogue& messages);

// Sets the location of every listed disk that exists (0 or negative: no
// location) and saves "cd.dat" once. False, with nothing changed, when
// `location_id` is above 0 and names no location. Returns true otherwise.
bool Set_Disks_Location(catalogue::TDM& dm, std::int32_t location_id, const T_IDs& disks);

// ---- Specimens ----

// True when no loan names the specimen.
bool Specimen_Is_Unused(catalogue::TDM& dm, std::int32_t specimen_id);
// The disk a specimen is a copy of; 0 when there is no such specimen.
std::int32_t Specimen_Disk(catalogue::TDM& dm, std::int32_t specimen_id);

}  // namespace tessary::loans
