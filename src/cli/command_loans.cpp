// SPDX-License-Identifier: GPL-3.0-or-later
// The loan register: loan add|return|rm, loans, borrower and location
// add|rename|rm|ls, disk set-location.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/session.h"
#include "core/base/date_time.h"
#include "core/catalogue/operation_messages.h"
#include "core/loans/loans.h"
#include "core/platform/clock.h"

namespace tessary::cli {

using catalogue::TDM;

namespace {

// Keeps the loan register and the lists of borrowers and locations, and puts disks at locations.
// The commands check their arguments first, then open the catalogue, check ids and names against
// it, and only then write through the loans functions. Borrowers and locations share one
// implementation, driven by a table of function and member pointers. Deletions ask through the
// catalogue's prompter. New loans are written inside one Catalogue_Change, together with the
// borrower they may need.
const char* const kLoan_Help =
    "Usage: tessary-cli [--yes] loan add DISK_ID... --borrower NAME [OPTIONS]\n"
    "       tessary-cli loan return LOAN_ID [--date DATE]\n"
    "       tessary-cli [--yes] loan rm LOAN_ID\n"
    "\n"
    "loan add: one new loan per disk, all written together. A borrower that does\n"
    "not exist is created after yes. Prints each new loan as \"loans\" does.\n"
    "  --borrower NAME   who the disk is lent to (or borrowed from)\n"
    "  --from            the disk is borrowed from NAME (default: lent to NAME)\n"
    "  --start DATE      the first day of the loan (default: today)\n"
    "  --due DATE        the latest return date (default: the start and the\n"
    "                    Loan_Max_Day setting)\n"
    "  --days N          the latest return date N days after the start\n"
    "  --specimen CODE   the specimen of the disk that is lent (one disk only)\n"
    "  --comment TEXT    a comment\n"
    "loan return: marks the loan returned on DATE (default: today).\n"
    "loan rm: deletes the loan (after yes).\n"
    "Dates are YYYY-MM-DD.\n";

const char* const kLoans_Help =
    "Usage: tessary-cli loans [--open|--overdue|--completed] [--borrower NAME] [--disk ID]\n"
    "One line per loan in the register's order:\n"
    "  id  disk_id  disk_name  type  borrower  start  due  completed  days_left  comment\n"
    "type is \"to\" (lent to the borrower) or \"from\"; due and completed are empty\n"
    "when not set; days_left counts whole days from today to the due date of an\n"
    "open loan (negative when overdue). A loan is overdue from the day after its\n"
    "due date. A loan whose disk or borrower was deleted shows an empty name.\n";

const char* const kBorrower_Help =
    "Usage: tessary-cli borrower add NAME\n"
    "       tessary-cli borrower rename ID NAME\n"
    "       tessary-cli [--yes] borrower rm ID   (refused while a loan names it)\n"
    "       tessary-cli borrower ls              (id  name)\n"
    "Names hold 1 to 255 bytes.\n";

const char* const kLocation_Help =
    "Usage: tessary-cli location add NAME\n"
    "       tessary-cli location rename ID NAME\n"
    "       tessary-cli [--yes] location rm ID   (refused while a disk is there)\n"
    "       tessary-cli location ls              (id  name)\n"
    "Names hold 1 to 255 bytes.\n";

const char* const kDisk_Help =
    "Usage: tessary-cli disk set-location DISK_ID... LOCATION\n"
    "LOCATION is a location's id or name; 0 takes the disks off every location.\n";

// The text goes to standard output either way; asked tells a call with --help, which succeeds,
// from a call without a verb, which ends with the usage status.
int Print_Help(const char* text, bool asked) {
  std::fputs(text, stdout);
  return asked ? kExit_Done : kExit_Usage;
}

// Reads YYYY-MM-DD; a usage error names the option and the text otherwise.
Stamp Parse_Date(const std::string& text, const char* option) {
  // Years before 1900 would reach the date-time origin that means "no date".
  const std::optional<Day_Ordinal> day = Parse_Ordinal_Iso(text, 1900);
  if (!day) {
    throw Cli_Error(kExit_Usage, std::string(option) + ": \"" + text +
                                     "\" is not a date (YYYY-MM-DD, from 1900 on)");
  }
  return Stamp_Of_Ordinal(*day);
}

// Accepts the text only if all of it is a number from 0 to 99999. "7d" leaves end at the d and is
// refused. A number too large for long is clamped by strtol to the largest long, which is still
// outside the range.
int Parse_Days(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test: strtol returns 0 for it with end at the terminating zero,
  // so it would pass as 0 days.
  if (text.empty() || *end != '\0' || v < 0 || v > 99999) {
    throw Cli_Error(kExit_Usage,
                    "--days needs a whole number from 0 to 99999, not \"" + text + "\"");
  }
  return static_cast<int>(v);
}

// Runs before the catalogue is opened and makes both problems usage errors. The length is counted
// in bytes, so a name with non-ASCII letters can be too long with fewer characters than the limit.
// The word in what follows the article "a" in the messages.
void Check_Name(const std::string& name, const char* what) {
  switch (loans::Check_Name(name)) {
    case loans::Name_Problem::Empty:
      throw Cli_Error(kExit_Usage, std::string("a ") + what + " name cannot be empty");
    case loans::Name_Problem::Too_Long:
      throw Cli_Error(kExit_Usage, std::string("a ") + what + " name holds at most " +
                                       std::to_string(loans::kMax_Name_Bytes) + " bytes, not " +
                                       std::to_string(name.size()));
    case loans::Name_Problem::None:
      break;
  }
}

// The stamp that stands for no date becomes an empty column and is not formatted.
std::string Date_Text(Stamp date) {
  return loans::Is_No_Date(date) ? std::string() : Format_Stamp_Iso(date);
}

void Print_Loan(const loans::Loan_Row& row, Stamp now, bool json) {
  const loans::TLoans& l = row.loan;
  // Only an open loan with a due date has days left. For other loans the value is nullopt, so it
  // cannot be mistaken for 0, which means due today. A loan that was due three days ago shows -3.
  const bool counts = !l.Completed && !loans::Is_No_Date(l.Date_Max_Return);
  Record()
      .Add("id", std::int64_t{row.id})
      .Add("disk_id", std::int64_t{l.CD_ID})
      .Add("disk_name", row.disk_name)
      .Add("type", std::string(l.Loan_Type == loans::kLoan_Type_From ? "from" : "to"))
      .Add("borrower", row.borrower_name)
      .Add("start", Date_Text(l.Date_Start))
      .Add("due", Date_Text(l.Date_Max_Return))
      .Add("completed", l.Completed ? Date_Text(l.Date_Complete) : std::string())
      .Add("days_left", counts ? std::optional<std::int64_t>(loans::Days_Left(l.Date_Max_Return, now))
                               : std::nullopt)
      .Add("comment", l.Comment)
      .Print(json);
}

// Reads the loan back after it was written, so the line shows the stored values and the names of
// disk and borrower, in the format of the loans command. Nothing is printed if the row is not
// found.
void Print_Loan_Id(TDM& dm, std::int32_t id, Stamp now, bool json) {
  if (const auto row = loans::Find_Loan_Row(dm, id, now)) Print_Loan(*row, now, json);
}

// The confirmation every deletion of a record asks (default no).
bool Confirm_Record_Delete(TDM& dm) {
  const std::string text = dm.texts().Text("msg_Confirm_Record_Delete") +
                           std::string(catalogue::kMessage_Line_Break) +
                           dm.texts().Text("msg_Command_Has_No_Undo");
  return dm.prompter().Ask_Yes_No(
      Prompt{"msg_Confirm_Record_Delete", dm.texts().Text("cap_Confirm_Caption"), text, false});
}

// Only the success of Load_Loan matters here. The record itself is dropped, and a caller that
// needs its fields loads it again.
std::int32_t Loan_Id(TDM& dm, const std::string& text) {
  const auto id = Parse_Id(text, "loan");
  loans::TLoans loan;
  if (!loans::Load_Loan(dm, id, loan)) throw Cli_Error(kExit_Failed, "no loan with id " + text);
  return id;
}

// Builds one loan record as a pattern and has it saved once per disk. Arguments come first, then
// lookups in the catalogue, the loan rules, the question about a new borrower and the writing, so
// each of these refusals comes before the first change.
int Loan_Add(Session& s, const Arguments& args) {
  const auto& pos = args.Positional();
  // pos[0] is the verb, so two words are the least that name a disk.
  if (pos.size() < 2) throw Cli_Error(kExit_Usage, "loan add needs at least one disk id");
  loans::T_IDs disks;
  for (std::size_t i = 1; i < pos.size(); ++i) {
    const auto id = Parse_Id(pos[i], "disk");
    // A repeated id is refused before the same disk can be listed for two loans in one run.
    if (std::find(disks.begin(), disks.end(), id) != disks.end()) {
      throw Cli_Error(kExit_Usage, "disk id " + pos[i] + " is given more than once");
    }
    disks.push_back(id);
  }
  const auto borrower = Single_Value(args.Values("--borrower"), "--borrower");
  if (!borrower) throw Cli_Error(kExit_Usage, "loan add needs --borrower NAME");
  Check_Name(*borrower, "borrower");
  const auto start = Single_Value(args.Values("--start"), "--start");
  const auto due = Single_Value(args.Values("--due"), "--due");
  const auto days = Single_Value(args.Values("--days"), "--days");
  const auto specimen = Single_Value(args.Values("--specimen"), "--specimen");
  const auto comment = Single_Value(args.Values("--comment"), "--comment");
  // Both options set the return date, so neither could be preferred without ignoring the other.
  if (due && days) throw Cli_Error(kExit_Usage, "give --due or --days, not both");
  if (specimen && disks.size() != 1) {
    throw Cli_Error(kExit_Usage, "--specimen names a copy of one disk: give one disk id");
  }

  // The clock is read once, so the default start and the days left printed at the end belong to
  // the same day even when the command runs across midnight.
  const Stamp now = platform::Real_Clock().Now();
  loans::TLoans loan;
  loan.Loan_Type = args.Flag("--from") ? loans::kLoan_Type_From : loans::kLoan_Type_To;
  loan.Date_Start = start ? Parse_Date(*start, "--start") : loans::Date_Only(now);
  if (due) {
    loan.Date_Max_Return = Parse_Date(*due, "--due");
  } else {
    const int length = days ? Parse_Days(*days) : loans::Loan_Max_Day(*s.settings);
    // Stamps count milliseconds, so a start on 30 January with --days 3 gives 2 February. The
    // product relies on kMs_Per_Day being wider than a 32-bit int: 99999 days are 8639913600000
    // ms.
    loan.Date_Max_Return = loan.Date_Start + length * kMs_Per_Day;
  }
  loan.Comment = comment.value_or("");

  s.Open_Catalogue();
  TDM& dm = *s.dm;
  // All disks are looked up before anything is written, so one unknown id refuses the whole
  // command.
  for (const auto id : disks) {
    if (!dm.Locate_Disk(id)) throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
  }
  if (specimen) {
    // The code is looked up among the specimens of this one disk. Without a match Specimen_ID
    // keeps its starting value, and the test below relies on that value not being positive.
    for (const auto& sp : dm.Get_Specimens(disks[0])) {
      if (sp.Specimen_Code == *specimen) loan.Specimen_ID = sp.ID;
    }
    if (loan.Specimen_ID <= 0) {
      throw Cli_Error(kExit_Failed, "disk " + std::to_string(disks[0]) + " has no specimen \"" +
                                        *specimen + "\"");
    }
  }
  // A result of 0 or less means that no borrower has this name. That is no error here but leads to
  // the offer to create one.
  loan.Borrower_ID = loans::Find_Borrower(dm, *borrower);
  // Everything else is checked before the borrower is created, so that a
  // refused loan leaves no new borrower behind.
  loan.CD_ID = disks[0];
  if (loan.Borrower_ID <= 0) {
    // A loan without a borrower cannot pass Check_Loan, so a copy is checked and the verdict
    // No_Borrower is taken as no problem. Check_Loan returns a single problem, so this relies on
    // it testing the borrower after its other rules.
    const auto problem = [&] {
      loans::TLoans probe = loan;
      probe.Borrower_ID = 0;
      const auto p = loans::Check_Loan(dm, probe);
      return p == loans::Loan_Problem::No_Borrower ? loans::Loan_Problem::None : p;
    }();
    if (problem != loans::Loan_Problem::None)
      throw Cli_Error(kExit_Failed, loans::Loan_Problem_Text(problem));
    // The last value makes yes the default answer, unlike the prompt for deletions.
    const Prompt question{"cli_Create_Borrower", dm.texts().Text("cap_Confirm_Caption"),
                          "Create the borrower \"" + *borrower + "\"?", true};
    // A no writes nothing and ends with the failure status but without an error text.
    if (!dm.prompter().Ask_Yes_No(question)) return kExit_Failed;
  } else if (const auto problem = loans::Check_Loan(dm, loan);
             problem != loans::Loan_Problem::None) {
    throw Cli_Error(kExit_Failed, loans::Loan_Problem_Text(problem));
  }

  std::vector<std::int32_t> ids;
  {
    // Holds the new borrower and all loans together. If a call throws, the block is left without
    // reaching Commit, so neither is committed alone.
    catalogue::Catalogue_Change change(dm);
    // The borrower's id must be in the record before Save_New_Loans uses it as the pattern for
    // each disk.
    if (loan.Borrower_ID <= 0) loan.Borrower_ID = loans::Add_Borrower(dm, *borrower);
    ids = loans::Save_New_Loans(dm, disks, loan);
    change.Commit();
  }
  // Printed after the block, when the change is committed, so no line shows a loan that was not
  // stored.
  for (const auto id : ids) Print_Loan_Id(dm, id, now, s.options.json);
  return kExit_Done;
}

// Marks a loan returned by saving a changed copy of its record. A loan that is already completed
// is refused with its recorded date, so a second return cannot overwrite the first.
int Loan_Return(Session& s, const Arguments& args) {
  const auto& pos = args.Positional();
  if (pos.size() != 2) throw Cli_Error(kExit_Usage, "loan return takes one loan id");
  const auto date = Single_Value(args.Values("--date"), "--date");
  const Stamp now = platform::Real_Clock().Now();
  // Without --date the time of day is cut off, which keeps the stored value a plain day.
  const Stamp returned = date ? Parse_Date(*date, "--date") : loans::Date_Only(now);
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  const auto id = Loan_Id(dm, pos[1]);
  loans::TLoans before;
  // Loan_Id has just shown that this record exists, so the result is not tested again.
  loans::Load_Loan(dm, id, before);
  if (before.Completed) {
    throw Cli_Error(kExit_Failed,
                    "loan " + pos[1] + " was returned on " + Date_Text(before.Date_Complete));
  }
  loans::TLoans loan = before;
  loan.Completed = true;
  loan.Date_Complete = returned;
  // The stored record goes along with the changed one, unlike for a new loan, which has no earlier
  // state to compare with.
  if (const auto problem = loans::Check_Loan(dm, loan, &before);
      problem != loans::Loan_Problem::None) {
    throw Cli_Error(kExit_Failed, loans::Loan_Problem_Text(problem));
  }
  loans::Save_Loan(dm, id, loan);
  Print_Loan_Id(dm, id, now, s.options.json);
  return kExit_Done;
}

// The loan is looked up before the question, so nobody is asked about one that does not exist. A
// no leaves the register alone and ends with the failure status.
int Loan_Rm(Session& s, const Arguments& args) {
  const auto& pos = args.Positional();
  if (pos.size() != 2) throw Cli_Error(kExit_Usage, "loan rm takes one loan id");
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  const auto id = Loan_Id(dm, pos[1]);
  if (!Confirm_Record_Delete(dm)) return kExit_Failed;
  loans::Delete_Loan(dm, id);
  return kExit_Done;
}

// The borrower and location commands differ only in their table and texts.
struct Name_List {
  const char* command;  // "borrower"
  const char* help;
  // The functions receive the catalogue as a parameter, so the list holds no state of its own and
  // can be built once, before a catalogue is open.
  std::string (*name)(TDM&, std::int32_t);
  std::int32_t (*add)(TDM&, std::string_view);
  // False is reported to the user as an id that does not exist.
  bool (*rename)(TDM&, std::int32_t, std::string_view);
  loans::Delete_Result (*remove)(TDM&, std::int32_t);
  // Asked before the confirmation; remove still reports In_Use by itself.
  bool (*unused)(TDM&, std::int32_t);
  // This and the next field are pointers to members, because there is no TDM yet when the list is
  // built. They are applied to the open one with .* in Name_List_Command.
  catalogue::MemTable TDM::*table;
  const catalogue::Named_Columns TDM::*columns;
  const char* in_use;  // why a deletion is refused
};

// Runs ls, add, rename and rm for whichever list is passed. The list's command word also serves in
// the messages and as the kind of id for Parse_Id, so a third list of names would need only
// another Name_List. Each verb checks its word count, with the verb itself included, before it
// opens the catalogue.
int Name_List_Command(Session& s, const std::vector<std::string>& argv, const Name_List& list) {
  Arguments args(argv, {}, {});
  const auto& pos = args.Positional();
  if (args.Help() || pos.empty()) return Print_Help(list.help, args.Help());
  const std::string& verb = pos[0];
  const std::string what = list.command;
  // Throws when the id has no row, so the callers need no test of their own. The id is also passed
  // as typed, for the message.
  auto exists = [&](TDM& dm, std::int32_t id, const std::string& text) {
    if (!(dm.*list.table).Locate("ID", catalogue::Value{std::int64_t{id}})) {
      throw Cli_Error(kExit_Failed, "no " + what + " with id " + text);
    }
  };
  if (verb == "ls") {
    if (pos.size() != 1) throw Cli_Error(kExit_Usage, what + " ls takes no arguments");
    // Listing changes nothing, so read access is enough.
    s.Open_Catalogue(Access::Read);
    catalogue::MemTable& t = (*s.dm).*list.table;
    const catalogue::Named_Columns& c = (*s.dm).*list.columns;
    const int id = c.ID, name = c.Name;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      Record()
          .Add("id", t.Int(id, r))
          .Add("name", std::string(t.Text(name, r)))
          .Print(s.options.json);
    }
    return kExit_Done;
  }
  if (verb == "add") {
    // A name with blanks has to be quoted in the shell; otherwise it arrives as several words and
    // is refused here.
    if (pos.size() != 2) throw Cli_Error(kExit_Usage, what + " add takes one name");
    Check_Name(pos[1], list.command);
    s.Open_Catalogue();
    const auto id = list.add(*s.dm, pos[1]);
    // Prints the new id, which rename and rm will ask for.
    Record().Add("id", std::int64_t{id}).Add("name", pos[1]).Print(s.options.json);
    return kExit_Done;
  }
  if (verb == "rename") {
    if (pos.size() != 3) throw Cli_Error(kExit_Usage, what + " rename takes an id and a name");
    const auto id = Parse_Id(pos[1], list.command);
    Check_Name(pos[2], list.command);
    s.Open_Catalogue();
    exists(*s.dm, id, pos[1]);
    // A missing id has already been caught by exists. The result is tested all the same, so that a
    // rename that did not happen cannot pass for success.
    if (!list.rename(*s.dm, id, pos[2]))
      throw Cli_Error(kExit_Failed, "no " + what + " with id " + pos[1]);
    return kExit_Done;
  }
  if (verb == "rm") {
    if (pos.size() != 2) throw Cli_Error(kExit_Usage, what + " rm takes one id");
    const auto id = Parse_Id(pos[1], list.command);
    s.Open_Catalogue();
    TDM& dm = *s.dm;
    exists(dm, id, pos[1]);
    // Fetched before the use check, because the refusal names the record and not just its id.
    const std::string name = list.name(dm, id);
    // The same check as the deletion's, before the question is asked.
    if (!list.unused(dm, id)) {
      throw Cli_Error(kExit_Failed, dm.texts().Text("msg_Cant_Delete_Record_RefInt") + " (" + what +
                                        " \"" + name + "\" " + list.in_use + ")");
    }
    if (!Confirm_Record_Delete(dm)) return kExit_Failed;
    // The result is judged afresh although the use check passed above, since remove decides for
    // itself. Not_Found leaves the switch and meets the error after it.
    switch (list.remove(dm, id)) {
      case loans::Delete_Result::Deleted:
        return kExit_Done;
      case loans::Delete_Result::In_Use:
        throw Cli_Error(kExit_Failed, dm.texts().Text("msg_Cant_Delete_Record_RefInt"));
      case loans::Delete_Result::Not_Found:
        break;
    }
    throw Cli_Error(kExit_Failed, "no " + what + " with id " + pos[1]);
  }
  throw Cli_Error(kExit_Usage,
                  "unknown " + what + " command \"" + verb + "\" (add, rename, rm, ls)");
}

}  // namespace

// Parses the options of all three verbs with one Arguments object, then refuses those that do not
// belong to the verb given. "loan rm 5 --days 3" is thus a usage error and not a deletion with an
// ignored option. The handlers rely on this and do not look for foreign options themselves.
int Command_Loan(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv,
                 {"--borrower", "--start", "--due", "--days", "--specimen", "--comment", "--date"},
                 {"--from"});
  const auto& pos = args.Positional();
  if (args.Help() || pos.empty()) return Print_Help(kLoan_Help, args.Help());
  const std::string& verb = pos[0];
  const bool adding = verb == "add";
  for (const char* option :
       {"--borrower", "--start", "--due", "--days", "--specimen", "--comment"}) {
    if (!adding && !args.Values(option).empty()) {
      throw Cli_Error(kExit_Usage, std::string(option) + " belongs to loan add");
    }
  }
  if (!adding && args.Flag("--from")) throw Cli_Error(kExit_Usage, "--from belongs to loan add");
  // Tests for anything but return, so it covers add as well as rm; a new loan takes --start
  // instead.
  if (verb != "return" && !args.Values("--date").empty()) {
    throw Cli_Error(kExit_Usage, "--date belongs to loan return");
  }
  if (adding) return Loan_Add(s, args);
  if (verb == "return") return Loan_Return(s, args);
  if (verb == "rm") return Loan_Rm(s, args);
  // The options are tested before the verb, so an unknown verb with a loan option gets the message
  // about the option first.
  throw Cli_Error(kExit_Usage, "unknown loan command \"" + verb + "\" (add, return, rm)");
}

// Builds a filter from the flags and options, then prints the matching loans in the order
// List_Loans returns them.
int Command_Loans(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"--borrower", "--disk"}, {"--open", "--overdue", "--completed"});
  if (args.Help()) return Print_Help(kLoans_Help, true);
  if (!args.Positional().empty())
    throw Cli_Error(kExit_Usage, "loans takes no arguments (try loans --help)");
  loans::Loan_Filter filter;
  filter.state = loans::Loan_State_Filter::All;
  int states = 0;
  // Each flag given sets the state and raises the count. With two flags the last would win, but
  // the count of 2 then ends the command before the filter is used.
  const std::pair<const char*, loans::Loan_State_Filter> flags[] = {
      {"--open", loans::Loan_State_Filter::Open},
      {"--overdue", loans::Loan_State_Filter::Overdue},
      {"--completed", loans::Loan_State_Filter::Completed}};
  for (const auto& [flag, state] : flags) {
    if (!args.Flag(flag)) continue;
    filter.state = state;
    ++states;
  }
  if (states > 1) throw Cli_Error(kExit_Usage, "give one of --open, --overdue, --completed");
  const auto borrower = Single_Value(args.Values("--borrower"), "--borrower");
  const auto disk = Single_Value(args.Values("--disk"), "--disk");
  if (disk) filter.disk_id = Parse_Id(*disk, "disk");
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  // An unknown borrower is an error, because an empty listing would look like a borrower without
  // loans. Unlike loan add, nothing is offered for creation.
  if (borrower) {
    filter.borrower_id = loans::Find_Borrower(dm, *borrower);
    if (filter.borrower_id <= 0)
      throw Cli_Error(kExit_Failed, "no borrower named \"" + *borrower + "\"");
  }
  // One reading of the clock serves both the filter and the days_left column, so the two cannot
  // disagree about which day it is.
  const Stamp now = platform::Real_Clock().Now();
  for (const auto& row : loans::List_Loans(dm, filter, now)) Print_Loan(row, now, s.options.json);
  return kExit_Done;
}

int Command_Borrower(Session& s, const std::vector<std::string>& argv) {
  // The values must follow the order of the fields in Name_List. The compiler would not notice two
  // texts that are swapped, as command, help and in_use have the same type.
  static const Name_List list{"borrower",
                              kBorrower_Help,
                              &loans::Borrower_Name,
                              &loans::Add_Borrower,
                              &loans::Rename_Borrower,
                              &loans::Delete_Borrower,
                              &loans::Borrower_Is_Unused,
                              &TDM::Borrower_T,
                              &TDM::borrower_col,
                              "is named by a loan"};
  return Name_List_Command(s, argv, list);
}

// The same commands over the location table. The use check here is about disks kept at the
// location, where the borrower's is about loans.
int Command_Location(Session& s, const std::vector<std::string>& argv) {
  static const Name_List list{"location",
                              kLocation_Help,
                              &loans::Location_Name,
                              &loans::Add_Location,
                              &loans::Rename_Location,
                              &loans::Delete_Location,
                              &loans::Location_Is_Unused,
                              &TDM::Location_T,
                              &TDM::location_col,
                              "holds a disk"};
  return Name_List_Command(s, argv, list);
}

// Moves disks to a location. The last word names the location, and the words between the verb and
// it are disk ids, so a location name with blanks must be quoted.
int Command_Disk(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  const auto& pos = args.Positional();
  if (args.Help() || pos.empty()) return Print_Help(kDisk_Help, args.Help());
  if (pos[0] != "set-location")
    throw Cli_Error(kExit_Usage, "unknown disk command \"" + pos[0] + "\" (set-location)");
  // Three words are the least: the verb, one disk id and the location.
  if (pos.size() < 3)
    throw Cli_Error(kExit_Usage, "disk set-location takes disk ids and a location");
  loans::T_IDs disks;
  // Stops one short of the last word. For "set-location 4 7 Shelf" there are four words, i takes 1
  // and 2, and the disks are 4 and 7.
  for (std::size_t i = 1; i + 1 < pos.size(); ++i) disks.push_back(Parse_Id(pos[i], "disk"));
  const std::string& where = pos.back();
  s.Open_Catalogue();
  TDM& dm = *s.dm;
  // All ids are checked before the location is set, so an unknown disk means that none is moved.
  for (const auto id : disks) {
    if (!dm.Locate_Disk(id)) throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
  }
  std::int32_t location = 0;
  // "0" skips the lookup and leaves location at 0, which takes the disks off their locations. A
  // location whose name is "0" can therefore be given only by its id.
  if (where != "0") {
    // The name is tried before the id: with a location named "12", the text "12" means that one
    // and not the location with id 12. Only a text of digits that is no name is read as an id.
    location = loans::Find_Location(dm, where);
    const bool digits = !where.empty() && std::all_of(where.begin(), where.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    if (location <= 0 && digits) {
      location = Parse_Id(where, "location");
      // An empty name is the sign of an id without a location; the location commands do not accept
      // empty names.
      if (loans::Location_Name(dm, location).empty())
        throw Cli_Error(kExit_Failed, "no location with id " + where);
    }
    if (location <= 0) throw Cli_Error(kExit_Failed, "no location named \"" + where + "\"");
  }
  if (!loans::Set_Disks_Location(dm, location, disks))
    throw Cli_Error(kExit_Failed, "no location " + where);
  return kExit_Done;
}

}  // namespace tessary::cli
