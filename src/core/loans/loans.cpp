// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/loans/loans.h"

#include <unordered_set>

#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"

namespace tessary::loans {

using catalogue::Catalogue_Change;
using catalogue::MemTable;
using catalogue::TDM;
using catalogue::Value;

namespace {

// Keeps the lending records of the catalogue: loans, the borrowers and locations they refer to,
// and the link from a specimen to its disk. Loan rows are converted to plain TLoans values for
// checking, filtering and display, and are written back field by field. Edits go to the in-memory
// tables of the shared TDM first and are then stored by its Save calls. Each table has one cursor
// on which Edit, Delete and FieldByName act, so a row must be located just before it is changed.
// Saving does not validate, so callers run Check_Loan beforehand.
constexpr int kDefault_Loan_Max_Day = 30;
constexpr int kMax_Loan_Max_Day = 99999;

// Column indexes of Loans_T, resolved once per walk.
struct Loan_Columns {
  int id, cd, type, borrower, start, due, complete, comment, specimen;
  explicit Loan_Columns(const MemTable& t)
      : id(t.Field_Index("ID")),
        cd(t.Field_Index("CD_ID")),
        type(t.Field_Index("Loan_Type")),
        borrower(t.Field_Index("Borrower_ID")),
        start(t.Field_Index("Date_Start")),
        due(t.Field_Index("Date_Max_Return")),
        complete(t.Field_Index("Date_Complete")),
        comment(t.Field_Index("Comment")),
        specimen(t.Field_Index("Specimen_ID")) {}
};

// The tables return 64-bit integers while ids are 32-bit here; the cast is kept in one place.
std::int32_t As_Id(std::int64_t v) {
  return static_cast<std::int32_t>(v);
}

// Null dates and a null specimen become 0, which the rest of the code reads as "none". Completed
// has no column of its own: a row counts as completed exactly when its Date_Complete is not null.
TLoans Loan_Of_Row(const MemTable& t, const Loan_Columns& c, std::size_t r) {
  TLoans l;
  l.CD_ID = As_Id(t.Int(c.cd, r));
  l.Borrower_ID = As_Id(t.Int(c.borrower, r));
  l.Loan_Type = As_Id(t.Int(c.type, r));
  l.Date_Start = t.Is_Null(c.start, r) ? 0 : t.Int(c.start, r);
  l.Date_Max_Return = t.Is_Null(c.due, r) ? 0 : t.Int(c.due, r);
  l.Completed = !t.Is_Null(c.complete, r);
  l.Date_Complete = l.Completed ? t.Int(c.complete, r) : 0;
  l.Specimen_ID = t.Is_Null(c.specimen, r) ? 0 : As_Id(t.Int(c.specimen, r));
  l.Comment = std::string(t.Text(c.comment, r));
  return l;
}

// Moves the table's cursor to the row, which callers rely on for the Edit, Delete or field access
// that follows. Ids of 0 or less and inactive tables are turned down before the cursor is touched.
bool Locate_Id(MemTable& t, std::int32_t id) {
  return id > 0 && t.Active() && t.Locate("ID", Value{std::int64_t{id}});
}

// An unknown id gives an empty string, so a caller that must tell it from an empty name has to
// test with Locate_Id as well.
std::string Name_Of(MemTable& t, std::int32_t id) {
  if (!Locate_Id(t, id)) return {};
  return std::string(t.FieldByName("Name").AsText());
}

// Compares exactly, including case, and returns the first match. 0 can stand for "not found"
// because Locate_Id accepts only ids above 0.
std::int32_t Find_Name(MemTable& t, std::string_view name) {
  if (!t.Active()) return 0;
  const int id = t.Field_Index("ID"), col = t.Field_Index("Name");
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    if (t.Text(col, r) == name) return As_Id(t.Int(id, r));
  }
  return 0;
}

// The id is not set here but read back after Post, while the new row is still the current one.
// Storing the table is left to the caller.
std::int32_t Add_Named(MemTable& t, std::string_view name) {
  t.Append();
  t.FieldByName("Name").SetString(name);
  t.Post();
  return As_Id(t.FieldByName("ID").AsInteger());
}

// The name is checked before the row is looked up, so a rejected name leaves both the data and the
// cursor as they were.
bool Rename_Named(MemTable& t, std::int32_t id, std::string_view name) {
  if (Check_Name(name) != Name_Problem::None || !Locate_Id(t, id)) return false;
  t.Edit();
  t.FieldByName("Name").SetString(name);
  t.Post();
  return true;
}

// True when some row of `t` holds `value` in column `col`.
bool Column_Holds(const MemTable& t, std::string_view col, std::int64_t value) {
  if (!t.Active()) return false;
  const int c = t.Field_Index(col);
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    // The null test keeps an unset cell from being compared as if it held a number.
    if (!t.Is_Null(c, r) && t.Int(c, r) == value) return true;
  }
  return false;
}

// Overdue is a subset of Open, because Is_Overdue turns down completed loans.
bool Passes_State(const TLoans& loan, Loan_State_Filter state, Stamp now) {
  switch (state) {
    case Loan_State_Filter::Overdue:
      return Is_Overdue(loan, now);
    case Loan_State_Filter::Open:
      return !loan.Completed;
    case Loan_State_Filter::Completed:
      return loan.Completed;
    case Loan_State_Filter::All:
      break;
  }
  return true;
}

}  // namespace

// ---- Days ----

bool Is_No_Date(Stamp date) {
  // Two forms mean "no date": the stamp 0 and any time on 1899-12-30, the day that OLE-style dates
  // count as zero. Date checks must go through here, or the second form would pass for a very old
  // real date.
  return date == 0 || Ordinal_Of_Stamp(date) == kOrdinal_1899_12_30;
}

// The round trip through the day number drops the time of day.
Stamp Date_Only(Stamp stamp) {
  return Stamp_Of_Ordinal(Ordinal_Of_Stamp(stamp));
}

// With now at 15:00 on the 10th, a date of midnight on the 12th gives 2, one on the 10th gives 0
// and one on the 9th gives -1.
std::int64_t Days_Left(Stamp date, Stamp now) {
  // From the start of today, so that the time of day of `now` never takes a
  // day off; C++ division truncates toward zero.
  return (date - Date_Only(now)) / kMs_Per_Day;
}

std::string Days_Left_Text(Stamp date, Stamp now) {
  return "(" + std::to_string(Days_Left(date, now)) + ")";
}

// Compares whole days, so a loan due today is not overdue at any hour and becomes so tomorrow. A
// loan without a return date never does.
bool Is_Overdue(const TLoans& loan, Stamp now) {
  if (loan.Completed || Is_No_Date(loan.Date_Max_Return)) return false;
  return Ordinal_Of_Stamp(now) > Ordinal_Of_Stamp(loan.Date_Max_Return);
}

namespace {

struct Field_Label {
  const char* field;
  const char* label;
};
// Serves twice: as the fallback captions and, by its order, as the field list that
// Shown_Loan_Fields returns. Reordering the entries reorders that list.
constexpr Field_Label kField_Labels[] = {
    {"CD_ID", "Disk"},
    {"Loan_Type", "Loan type"},
    {"Borrower_ID", "Borrower"},
    {"Date_Start", "Date start"},
    {"Date_Max_Return", "Date max return"},
    {"Date_Complete", "Date complete"},
    {"Comment", "Comment"},
    {"Specimen_ID", "Specimen"},
};

}  // namespace

// Tries the language text first, for example "CD_ID.Caption" in "Loan_Edit", then the built-in
// label "Disk". A field in neither place is shown under its own name.
std::string Loan_Field_Caption(const settings::Message_Catalogue& messages,
                               std::string_view field) {
  std::string text = messages.Language_Text("Loan_Edit", std::string(field) + ".Caption");
  if (!text.empty()) return text;
  for (const Field_Label& f : kField_Labels) {
    if (field == f.field) return f.label;
  }
  return std::string(field);
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<std::string>& Shown_Loan_Fields() {
  static const std::vector<std::string> fields = [] {
    std::vector<std::string> v;
    for (const Field_Label& f : kField_Labels) v.emplace_back(f.field);
    return v;
  }();
  return fields;
}

// Both limits are accepted: 0 and 99999 are kept, while -1 and 100000 give 30.
int Loan_Max_Day(int stored) {
  return stored < 0 || stored > kMax_Loan_Max_Day ? kDefault_Loan_Max_Day : stored;
}

int Loan_Max_Day(const settings::Settings& settings) {
  return Loan_Max_Day(settings.Get_Int(settings::Key::Loan_Max_Day));
}

// ---- Loans ----

Loan_Problem Check_Loan(TDM& dm, const TLoans& loan, const TLoans* before) {
  // `before` is the loan as it stood before an edit, or null for a new one. An unchanged disk is
  // not looked up again, so a loan whose disk has since left the catalogue can still be edited,
  // for instance to mark it returned. The borrower gets the same exemption below.
  const bool same_disk = before != nullptr && before->CD_ID == loan.CD_ID && loan.CD_ID > 0;
  if (!same_disk && (loan.CD_ID <= 0 || !dm.Locate_Disk(loan.CD_ID))) return Loan_Problem::No_Disk;
  if (Is_No_Date(loan.Date_Start)) return Loan_Problem::No_Start;
  const Day_Ordinal start = Ordinal_Of_Stamp(loan.Date_Start);
  // Dates are compared by day, so a loan due or returned on its start day is accepted whatever the
  // times are.
  if (!Is_No_Date(loan.Date_Max_Return) && Ordinal_Of_Stamp(loan.Date_Max_Return) < start) {
    return Loan_Problem::Due_Before_Start;
  }
  if (loan.Completed && Ordinal_Of_Stamp(loan.Date_Complete) < start) {
    return Loan_Problem::Complete_Before_Start;
  }
  // Specimen_Disk gives 0 for an unknown specimen, which differs from a real disk id, so this test
  // catches missing specimens as well as copies of another disk.
  if (loan.Specimen_ID > 0 && Specimen_Disk(dm, loan.Specimen_ID) != loan.CD_ID) {
    return Loan_Problem::Wrong_Specimen;
  }
  // The borrower last: a caller that creates a missing borrower checks the
  // rest first.
  const bool same_borrower =
      before != nullptr && before->Borrower_ID == loan.Borrower_ID && loan.Borrower_ID > 0;
  if (!same_borrower && !Locate_Id(dm.Borrower_T, loan.Borrower_ID)) {
    return Loan_Problem::No_Borrower;
  }
  return Loan_Problem::None;
}

// The switch has no default label, which lets a compiler warn when a new problem lacks its text.
// The last return serves values outside the enumeration.
std::string Loan_Problem_Text(Loan_Problem problem) {
  switch (problem) {
    case Loan_Problem::None:
      return {};
    case Loan_Problem::No_Disk:
      return "the loan names no existing disk";
    case Loan_Problem::No_Borrower:
      return "the loan needs a borrower";
    case Loan_Problem::No_Start:
      return "the loan needs a start date";
    case Loan_Problem::Due_Before_Start:
      return "the latest return date is before the start date";
    case Loan_Problem::Complete_Before_Start:
      return "the return date is before the start date";
    case Loan_Problem::Wrong_Specimen:
      return "the specimen is not a copy of the lent disk";
  }
  return {};
}

namespace {

// An id that is not found leads to a new row rather than a failure, which is how Save_New_Loans
// adds loans by passing -1. The returned id therefore may differ from the one given.
std::int32_t Write_Loan(TDM& dm, std::int32_t loan_id, const TLoans& loan) {
  MemTable& t = dm.Loans_T;
  if (Locate_Id(t, loan_id)) {
    t.Edit();
  } else {
    t.Append();
  }
  t.FieldByName("CD_ID").SetInteger(loan.CD_ID);
  t.FieldByName("Borrower_ID").SetInteger(loan.Borrower_ID);
  t.FieldByName("Loan_Type").SetInteger(loan.Loan_Type);
  // Dates are stored without their time of day, so Days_Left later divides whole days.
  t.FieldByName("Date_Start").SetDateTime(Date_Only(loan.Date_Start));
  // "No date" is stored as null whichever form it came in; Loan_Of_Row turns it back into 0.
  if (Is_No_Date(loan.Date_Max_Return)) {
    t.FieldByName("Date_Max_Return").Clear();
  } else {
    t.FieldByName("Date_Max_Return").SetDateTime(Date_Only(loan.Date_Max_Return));
  }
  // The flag decides and not the date: a Date_Complete left in an open loan is ignored, and
  // clearing the column reopens a completed one.
  if (loan.Completed) {
    t.FieldByName("Date_Complete").SetDateTime(Date_Only(loan.Date_Complete));
  } else {
    t.FieldByName("Date_Complete").Clear();
  }
  t.FieldByName("Comment").SetString(loan.Comment);
  if (loan.Specimen_ID > 0) {
    t.FieldByName("Specimen_ID").SetInteger(loan.Specimen_ID);
  } else {
    t.FieldByName("Specimen_ID").Clear();
  }
  t.Post();
  return As_Id(t.FieldByName("ID").AsInteger());
}

}  // namespace

std::int32_t Save_Loan(TDM& dm, std::int32_t loan_id, const TLoans& loan) {
  const std::int32_t id = Write_Loan(dm, loan_id, loan);
  dm.Save_Loans();
  return id;
}

// One loan serves as the template for each disk, with its own CD_ID replaced. The rows share one
// change and one save, committed after the last of them is written. The returned ids follow the
// order of `disks`.
std::vector<std::int32_t> Save_New_Loans(TDM& dm, const T_IDs& disks, const TLoans& loan) {
  std::vector<std::int32_t> ids;
  Catalogue_Change change(dm);
  for (const std::int32_t disk : disks) {
    TLoans one = loan;
    one.CD_ID = disk;
    ids.push_back(Write_Loan(dm, -1, one));
  }
  dm.Save_Loans();
  change.Commit();
  return ids;
}

// `out` is left untouched when the loan is not found.
bool Load_Loan(TDM& dm, std::int32_t loan_id, TLoans& out) {
  MemTable& t = dm.Loans_T;
  if (!Locate_Id(t, loan_id)) return false;
  out = Loan_Of_Row(t, Loan_Columns(t), static_cast<std::size_t>(t.Current_Row()));
  return true;
}

bool Delete_Loan(TDM& dm, std::int32_t loan_id) {
  // Located before the change is opened, so an unknown id returns without starting one.
  if (!Locate_Id(dm.Loans_T, loan_id)) return false;
  Catalogue_Change change(dm);
  dm.Loans_T.Delete();
  dm.Save_Loans();
  change.Commit();
  return true;
}

// Equal ids return at once, as each matching row would be rewritten with the value it already has.
int Move_Disk_Loans(TDM& dm, std::int32_t old_disk_id, std::int32_t new_disk_id) {
  MemTable& t = dm.Loans_T;
  if (!t.Active() || old_disk_id == new_disk_id) return 0;
  const int disk = t.Field_Index("CD_ID");
  int moved = 0;
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    if (t.Int(disk, r) != old_disk_id) continue;
    // Int reads by row number but Edit works on the cursor, so the cursor must be brought to this
    // row first.
    t.Go_To_Row(r);
    t.Edit();
    t.Fields(disk).SetInteger(new_disk_id);
    t.Post();
    ++moved;
  }
  // The table is stored once after the walk, and not at all when nothing matched.
  if (moved > 0) dm.Save_Loans();
  return moved;
}

// Each open loan adds the borrower's name, the days left if a return date is set, and a blank, as
// in "Ann (5) Bob (-2) " with the last blank kept. A negative number means the date has passed.
std::string Open_Loans_Text(TDM& dm, std::int32_t disk_id, Stamp now) {
  MemTable& loans = dm.Loans_T;
  if (!loans.Active()) return {};
  const Loan_Columns c(loans);
  std::string out;
  for (std::size_t r = 0; r < loans.Row_Count(); ++r) {
    if (loans.Int(c.cd, r) != disk_id || !loans.Is_Null(c.complete, r)) continue;
    // This lookup moves the borrower table's cursor, while the walk reads loans by row number and
    // is not disturbed.
    out += Borrower_Name(dm, As_Id(loans.Int(c.borrower, r)));
    if (!loans.Is_Null(c.due, r) && !Is_No_Date(loans.Int(c.due, r))) {
      out += ' ';
      out += Days_Left_Text(loans.Int(c.due, r), now);
    }
    out += ' ';
  }
  return out;
}

bool Disk_Is_Lent(TDM& dm, std::int32_t disk_id) {
  MemTable& loans = dm.Loans_T;
  if (!loans.Active()) return false;
  const int cd = loans.Field_Index("CD_ID"), complete = loans.Field_Index("Date_Complete");
  for (std::size_t r = 0; r < loans.Row_Count(); ++r) {
    if (loans.Int(cd, r) == disk_id && loans.Is_Null(complete, r)) return true;
  }
  return false;
}

// ---- The list of loans ----

std::vector<Loan_Row> List_Loans(TDM& dm, const Loan_Filter& filter, Stamp now) {
  // Rows must pass every filter that is set and come back in table order.
  std::vector<Loan_Row> rows;
  MemTable& t = dm.Loans_T;
  if (!t.Active()) return rows;
  const Loan_Columns c(t);
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    const TLoans loan = Loan_Of_Row(t, c, r);
    if (!Passes_State(loan, filter.state, now)) continue;
    // Any disk id other than 0 filters, whereas the borrower filter below applies only above 0.
    if (filter.disk_id != 0 && loan.CD_ID != filter.disk_id) continue;
    if (filter.borrower_id > 0 && loan.Borrower_ID != filter.borrower_id) continue;
    const Day_Ordinal start = Ordinal_Of_Stamp(loan.Date_Start);
    // Both ends of the range are inclusive and independent: with start_from set and start_to 0,
    // loans from that day onwards are kept.
    if (filter.start_from > 0 && start < filter.start_from) continue;
    if (filter.start_to > 0 && start > filter.start_to) continue;
    Loan_Row row;
    row.id = As_Id(t.Int(c.id, r));
    row.loan = loan;
    rows.push_back(std::move(row));
  }
  // The names are looked up after the walk: a lookup moves other tables'
  // cursors only, but keeping it apart keeps the walk plain.
  for (Loan_Row& row : rows) {
    row.overdue = Is_Overdue(row.loan, now);
    // The disk may no longer exist while its loans do, so the row is still listed, with the flag
    // set and its disk name and code left unfilled.
    row.disk_missing = !dm.Locate_Disk(row.loan.CD_ID);
    if (!row.disk_missing) {
      row.disk_name = dm.Get_Disk_Name(row.loan.CD_ID);
      row.disk_code = dm.Get_Disk_Code(row.loan.CD_ID);
    }
    // The flag is needed because Borrower_Name returns an empty string for a missing borrower.
    row.borrower_missing = !Locate_Id(dm.Borrower_T, row.loan.Borrower_ID);
    row.borrower_name = Borrower_Name(dm, row.loan.Borrower_ID);
    if (row.loan.Specimen_ID > 0) row.specimen_code = dm.Get_Specimen_Code(row.loan.Specimen_ID);
  }
  return rows;
}

// Lists each disk once, the given one first and the rest as the loans table meets them. With
// first_disk 7 and loans of disks 3, 7, 3 and 5 the result is 7, 3, 5. Only lent disks appear
// after the first, whether or not the loan is completed.
std::vector<std::int32_t> Loan_Filter_Disks(TDM& dm, std::int32_t first_disk) {
  std::vector<std::int32_t> disks;
  std::unordered_set<std::int32_t> seen;
  if (first_disk > 0) {
    disks.push_back(first_disk);
    seen.insert(first_disk);
  }
  MemTable& t = dm.Loans_T;
  if (!t.Active()) return disks;
  const int cd = t.Field_Index("CD_ID");
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    const auto id = As_Id(t.Int(cd, r));
    // insert reports whether the id was new, so the test and the recording are one step.
    if (seen.insert(id).second) disks.push_back(id);
  }
  return disks;
}

// Goes through List_Loans so that names and flags are filled in by the same code as in the list.
// The lookup first spares building it for an unknown id.
std::optional<Loan_Row> Find_Loan_Row(TDM& dm, std::int32_t loan_id, Stamp now) {
  if (!Locate_Id(dm.Loans_T, loan_id)) return std::nullopt;
  Loan_Filter all;
  all.state = Loan_State_Filter::All;
  for (Loan_Row& row : List_Loans(dm, all, now)) {
    // The row belongs to a temporary list, so it is moved out instead of copied.
    if (row.id == loan_id) return std::move(row);
  }
  return std::nullopt;
}

// ---- Borrowers and locations ----

Name_Problem Check_Name(std::string_view name) {
  // The limit counts bytes and not characters, so in UTF-8 a name with accented letters reaches it
  // sooner.
  if (name.empty()) return Name_Problem::Empty;
  if (name.size() > kMax_Name_Bytes) return Name_Problem::Too_Long;
  return Name_Problem::None;
}

std::string Borrower_Name(TDM& dm, std::int32_t borrower_id) {
  return Name_Of(dm.Borrower_T, borrower_id);
}

std::int32_t Find_Borrower(TDM& dm, std::string_view name) {
  return Find_Name(dm.Borrower_T, name);
}

// Returns 0 for a name that fails the check, with nothing added or stored.
std::int32_t Add_Borrower(TDM& dm, std::string_view name) {
  if (Check_Name(name) != Name_Problem::None) return 0;
  const std::int32_t id = Add_Named(dm.Borrower_T, name);
  dm.Save_Borrowers();
  return id;
}

bool Rename_Borrower(TDM& dm, std::int32_t borrower_id, std::string_view name) {
  if (!Rename_Named(dm.Borrower_T, borrower_id, name)) return false;
  dm.Save_Borrowers();
  return true;
}

// Completed loans count too, so a borrower stays in use for as long as the history mentions them.
bool Borrower_Is_Unused(TDM& dm, std::int32_t borrower_id) {
  return !Column_Holds(dm.Loans_T, "Borrower_ID", borrower_id);
}

Delete_Result Delete_Borrower(TDM& dm, std::int32_t borrower_id) {
  if (!Locate_Id(dm.Borrower_T, borrower_id)) return Delete_Result::Not_Found;
  if (!Borrower_Is_Unused(dm, borrower_id)) return Delete_Result::In_Use;
  Catalogue_Change change(dm);
  // Delete removes the current row, so the cursor is set again right before it, after the use
  // check and the opening of the change.
  Locate_Id(dm.Borrower_T, borrower_id);
  dm.Borrower_T.Delete();
  dm.Save_Borrowers();
  change.Commit();
  return Delete_Result::Deleted;
}

std::string Location_Name(TDM& dm, std::int32_t location_id) {
  return Name_Of(dm.Location_T, location_id);
}

std::int32_t Find_Location(TDM& dm, std::string_view name) {
  return Find_Name(dm.Location_T, name);
}

std::int32_t Add_Location(TDM& dm, std::string_view name) {
  if (Check_Name(name) != Name_Problem::None) return 0;
  const std::int32_t id = Add_Named(dm.Location_T, name);
  dm.Save_Locations();
  return id;
}

bool Rename_Location(TDM& dm, std::int32_t location_id, std::string_view name) {
  if (!Rename_Named(dm.Location_T, location_id, name)) return false;
  dm.Save_Locations();
  return true;
}

// Disks refer to locations, so the disk table is searched here and not the loans.
bool Location_Is_Unused(TDM& dm, std::int32_t location_id) {
  return !Column_Holds(dm.CD_T, "Location_ID", location_id);
}

Delete_Result Delete_Location(TDM& dm, std::int32_t location_id) {
  if (!Locate_Id(dm.Location_T, location_id)) return Delete_Result::Not_Found;
  // Refusing here keeps disks from pointing at a location that no longer exists.
  if (!Location_Is_Unused(dm, location_id)) return Delete_Result::In_Use;
  Catalogue_Change change(dm);
  Locate_Id(dm.Location_T, location_id);
  dm.Location_T.Delete();
  dm.Save_Locations();
  change.Commit();
  return Delete_Result::Deleted;
}

std::string Location_Caption(const settings::Message_Catalogue& messages) {
  return messages.Frame_Caption_Text("Location_L", "Location");
}

// An id of 0 or less takes the location away from the disks. A positive id must exist, and this is
// checked before any disk is changed.
bool Set_Disks_Location(TDM& dm, std::int32_t location_id, const T_IDs& disks) {
  if (location_id > 0 && !Locate_Id(dm.Location_T, location_id)) return false;
  catalogue::Set_Location(dm, disks, location_id > 0 ? location_id : 0);
  return true;
}

// ---- Specimens ----

bool Specimen_Is_Unused(TDM& dm, std::int32_t specimen_id) {
  return !Column_Holds(dm.Loans_T, "Specimen_ID", specimen_id);
}

// Returns 0 for an unknown specimen; Check_Loan depends on this to reject one.
std::int32_t Specimen_Disk(TDM& dm, std::int32_t specimen_id) {
  if (!Locate_Id(dm.Specimen_T, specimen_id)) return 0;
  return As_Id(dm.Specimen_T.FieldByName("ID_Disk").AsInteger());
}

}  // namespace tessary::loans
