// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli report, codify, export-tables and disk set, and the -o output
// of ls and search.

#include "cli/command_report.h"

#include <cstdio>
#include <sstream>

#include "core/base/error.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/loans/loans.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/report/disk_batch.h"
#include "core/report/report_builders.h"
#include "core/report/report_settings.h"
#include "core/report/report_writers.h"
#include "core/report/table_export.h"
#include "core/settings/messages.h"

namespace tessary::cli {

namespace {

// Serves both --help and wrong arguments, so in either case the text goes to standard output and
// only the caller's exit status tells them apart.
void Print_Help(const char* text) {
  std::fputs(text, stdout);
}

// Combines the caption with the current time in the short date format of the session's messages,
// so a title shows when the report was made, not when the data was read.
std::string Title(Session& s, std::string_view page_caption) {
  return report::Report_Title(page_caption, *s.messages, s.messages->Dates().short_date,
                              platform::Real_Clock().Now());
}

// The --columns names of "report disks", in column order.
constexpr const char* kColumn_Names[] = {"group",        "group-size",   "group-count",
                                         "disk",         "volume-label", "disk-size",
                                         "loading-date", "location",     "description"};

// Works on its own copy of the options: the nine column switches are replaced by the list, while
// every other setting passed in is returned unchanged.
report::Disk_Report_Options Parse_Columns(const std::string& list,
                                          report::Disk_Report_Options options) {
  // Must stay in the same order as kColumn_Names, because the two arrays are matched by index:
  // "disk" is entry 3 there and options.disk is entry 3 here. A new column has to be added to both
  // at the same position.
  bool* fields[] = {&options.group,        &options.group_disks_size, &options.group_disks_count,
                    &options.disk,         &options.volume_label,     &options.disk_size,
                    &options.loading_date, &options.location,         &options.descr};
  // Clears the columns that came from the saved settings, so that the list replaces that choice
  // and does not add to it.
  for (bool* f : fields) *f = false;
  std::stringstream in(list);
  std::string name;
  bool any = false;
  // Names must match exactly, without trimming: "disk, location" fails on " location", and
  // "disk,,location" fails on the empty name in the middle. A trailing comma is harmless, because
  // getline yields no further piece after it. Order and repeats have no effect, since each name
  // only switches a field on.
  while (std::getline(in, name, ',')) {
    bool found = false;
    for (std::size_t i = 0; i < std::size(kColumn_Names); ++i) {
      if (name == kColumn_Names[i]) {
        *fields[i] = true;
        found = any = true;
      }
    }
    if (!found) {
      std::string known;
      for (const char* n : kColumn_Names) known += std::string(known.empty() ? "" : ", ") + n;
      throw Cli_Error(kExit_Usage, "unknown column \"" + name + "\" (the columns: " + known + ")");
    }
  }
  // Reached only for an empty list: any unknown piece has already thrown, and any known one has
  // set the flag.
  if (!any) throw Cli_Error(kExit_Usage, "--columns names no column");
  return options;
}

// The options are worded as negatives and the print options as positives, hence the inversions;
// with neither flag given both values are true.
report::Print_Options Print_Flags(const Arguments& args) {
  return {!args.Flag("--no-title"), !args.Flag("--no-headers")};
}

std::string Required_Output(const Arguments& args) {
  const auto file = Single_Value(args.Values("-o"), "-o");
  if (!file)
    throw Cli_Error(kExit_Usage, "name the report file with -o FILE (\"-o -\": standard output)");
  Check_Report_File_Name(*file);
  return *file;
}

}  // namespace

// ---- Output ----

void Check_Report_File_Name(const std::string& file) {
  if (file == "-") return;
  // Only a missing extension is refused here. An unfamiliar one passes, in line with the help
  // text, which promises plain text for any other extension.
  if (report::File_Extension(file).empty())
    throw Cli_Error(kExit_Usage, "the report file \"" + file +
                                     "\" has no extension: name it .htm, .txt, .csv, .xls or .rtf");
}

void Write_Report_File(Session& s, const report::Report& report, const std::string& file,
                       const report::Print_Options& print) {
  (void)s;
  // Standard output has no extension to choose a format by, so it always gets the text form. The
  // flush pushes the report out before the caller goes on.
  if (file == "-") {
    report::Stdio_Sink out(stdout, "standard output");
    report::Write_Text_Report(report, print, out);
    std::fflush(stdout);
    return;
  }
  report::Save_Report(platform::Real_File_System(), file, report, print);
}

Record_Output::Record_Output(const std::optional<std::string>& file, bool json,
                             std::string page_caption)
    : file_(file), json_(json), page_caption_(std::move(page_caption)) {
  // Checked on construction, so a bad file name is refused before any record has been collected.
  if (file_) Check_Report_File_Name(*file_);
  report_.Reset(0);
}

// Without a file each record is printed at once; with one it becomes a row of report_, and nothing
// is written until Finish is called.
void Record_Output::Put(const Record& record) {
  if (!file_) {
    record.Print(json_);
    return;
  }
  const auto& fields = record.Fields();
  if (!headings_done_) {
    // The first record alone names the columns. Each width starts at the length of its caption and
    // is then widened by the cells. Fields beyond kReport_Columns are dropped, here and in the row
    // loop below, so that headings and cells stay aligned.
    for (std::size_t c = 0; c < fields.size() && c < report::kReport_Columns; ++c) {
      auto& h = report_.headings[c];
      h.Visible = true;
      h.Caption = fields[c].first;
      h.Width = static_cast<std::int32_t>(report::Text_Length(h.Caption));
    }
    headings_done_ = true;
  }
  std::vector<std::string_view> cells;
  // Cells are placed by position, not by field name, so every record must carry the same fields in
  // the same order as the first. The views point into the record, which outlives the Append_Cells
  // call.
  for (std::size_t c = 0; c < fields.size() && c < report::kReport_Columns; ++c) {
    cells.push_back(fields[c].second);
    report_.Grow_Width(static_cast<int>(c), fields[c].second);
  }
  report_.data.Append_Cells(cells.data(), cells.size());
}

// Call once after the last Put. If there were no records, the file is still written, with a title
// but without any headings set by Put.
void Record_Output::Finish(Session& s) {
  if (!file_) return;
  report_.title = Title(s, page_caption_);
  Write_Report_File(s, report_, *file_, {});
}

// ---- report ----

int Command_Report(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"-o", "--group", "--columns"},
                 {"--all-lines", "--no-title", "--no-headers"});
  const auto& pos = args.Positional();
  if (args.Help() || pos.size() != 1 || (pos[0] != "disks" && pos[0] != "space")) {
    Print_Help(
        "Usage: tessary-cli report disks [--group PATH|ID] [--columns LIST] [--all-lines] -o FILE\n"
        "       tessary-cli report space -o FILE\n"
        "Writes a report; the extension of FILE chooses its format: .htm HTML, .csv CSV,\n"
        ".xls spreadsheet, .rtf RTF, any other text (\"-o -\": text on standard output).\n"
        "Common options: --no-title, --no-headers.\n"
        "disks: the groups in tree order with their disks; --group limits it to a group\n"
        "and its subgroups. --columns (comma-separated) from group, group-size,\n"
        "group-count, disk, volume-label, disk-size, loading-date, location, description;\n"
        "without it the columns checked in the reports dialog. --all-lines repeats the\n"
        "group columns on every disk row.\n"
        "space: the size of the catalogue's tables and of each disk's files, with a sum.\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  // The output name is settled before the catalogue is opened, so a missing -o or a name without
  // an extension fails early.
  const std::string file = Required_Output(args);
  const report::Print_Options print = Print_Flags(args);
  s.Open_Catalogue();
  report::Report r;
  if (pos[0] == "space") {
    // Options that only make sense for the disks report are refused rather than silently ignored.
    if (!args.Values("--group").empty() || !args.Values("--columns").empty() ||
        args.Flag("--all-lines"))
      throw Cli_Error(kExit_Usage, "report space takes no --group, --columns or --all-lines");
    report::Build_Space_Report(*s.dm, *s.messages, r);
    r.title = Title(s, "Disk space usage");
  } else {
    // The saved settings are the starting point and the command line overrides them: --columns
    // replaces the column choice, while --all-lines can only switch the repetition on, never off.
    report::Disk_Report_Options options = report::Read_Disk_Report_Options(*s.settings);
    if (const auto columns = Single_Value(args.Values("--columns"), "--columns"))
      options = Parse_Columns(*columns, options);
    if (args.Flag("--all-lines")) options.group_name_by_all_lines = true;
    std::int32_t group = 0;
    if (const auto g = Single_Value(args.Values("--group"), "--group"))
      group = Find_Group(*s.dm, *g);
    // Set from the command line in every case, so a saved restriction to one group does not apply
    // unless --group is given. Group 0 stands for no restriction.
    options.only_selected_group = group > 0;
    report::Build_Disk_Report(*s.dm, *s.messages, options,
                              report::Disk_Report_Captions(*s.messages), group, r);
    r.title = Title(s, "Report by disks");
  }
  Write_Report_File(s, r, file, print);
  return kExit_Done;
}

// ---- codify ----

int Command_Codify(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  if (args.Help() || !args.Positional().empty()) {
    Print_Help(
        "Usage: tessary-cli [--yes] codify\n"
        "Gives every disk without a code the code of its id (00007 for disk 7), after a\n"
        "question that --yes answers. Prints: assigned disks\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  s.Open_Catalogue();
  Prompt question;
  question.key = "msg_Codify";
  question.caption = s.messages->Text("cap_Confirm_Caption");
  question.text =
      "Do you want to assign the default CODE for all disks in base?\r\nCODE is disk parameter, "
      "accessible in Disk Property dialog.\r\nIf Yes, when through sequenced code (1,2,3...) will "
      "be "
      "assigned for all empty codes.";
  // The question defaults to no, and a refusal returns kExit_Failed before any code has been
  // assigned.
  question.default_yes = false;
  if (!s.prompter.Ask_Yes_No(question)) return kExit_Failed;
  const catalogue::Code_Assignment done = catalogue::Assign_Missing_Codes(*s.dm);
  Record()
      .Add("assigned", std::int64_t{done.assigned})
      .Add("disks", std::int64_t{done.disks})
      .Print(s.options.json);
  return kExit_Done;
}

// ---- export-tables ----

int Command_Export_Tables(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  if (args.Help() || args.Positional().size() != 1) {
    Print_Help(
        "Usage: tessary-cli export-tables DIR\n"
        "Writes the catalogue tables as spreadsheet files into the folder DIR:\n"
        "Heading_T.xls, CD_T.xls, Borrower_T.xls, Loans_T.xls, Location_T.xls,\n"
        "Specimen_T.xls, AG_T.xls; stops at the first that cannot be written.\n"
        "Prints one line per file written.\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  const std::string folder = args.Positional()[0];
  auto& fs = platform::Real_File_System();
  // The target folder must already exist; it is not created here, and the test comes before the
  // catalogue is opened.
  if (!fs.Is_Directory(folder)) throw Cli_Error(kExit_Failed, "no folder \"" + folder + "\"");
  s.Open_Catalogue();
  std::vector<std::string> written;
  const bool ok = report::Export_Tables(*s.dm, *s.messages, folder, &written);
  // The files already written are listed even when the export failed part way, so the output shows
  // how far it got while the exit status reports the failure.
  for (const auto& path : written) Record().Add("file", path).Print(s.options.json);
  return ok ? kExit_Done : kExit_Failed;
}

// ---- disk set ----

int Command_Disk_Commands(Session& s, const std::vector<std::string>& argv) {
  // "set" is recognised only as the very first argument, so options placed before it lead to
  // Command_Disk. The arguments are passed on whole, which is why Command_Disk_Set finds "set" at
  // position 0 and the ids from position 1.
  if (!argv.empty() && argv[0] == "set") return Command_Disk_Set(s, argv);
  return Command_Disk(s, argv);
}

int Command_Disk_Set(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv,
                 {"--location", "--media", "--price", "--barcode", "--group", "--description"},
                 {"--code-from-id"});
  const auto& pos = args.Positional();
  if (args.Help() || pos.size() < 2 || pos[0] != "set") {
    Print_Help(
        "Usage: tessary-cli disk set DISK_ID... [--location NAME] [--media NAME] [--price N]\n"
        "                           [--barcode DIGITS] [--group PATH|ID] [--description TEXT]\n"
        "                           [--code-from-id]\n"
        "Sets the given values on every listed disk, all in one change of the catalogue.\n"
        "An empty --location removes the location; an empty --price sets 0; --media takes a\n"
        "media name as \"tessary-cli disks\" shows it; --code-from-id gives each disk the\n"
        "code of its id. Prints: changed\n");
    return args.Help() ? kExit_Done : kExit_Usage;
  }
  catalogue::T_IDs ids;
  for (std::size_t i = 1; i < pos.size(); ++i) ids.push_back(Parse_Id(pos[i], "disk"));
  // An absent option gives no value and leaves that property of the disks alone, whereas an option
  // given with empty text is a value in its own right.
  auto value = [&args](const char* option) { return Single_Value(args.Values(option), option); };
  const auto location = value("--location");
  const auto media = value("--media");
  const auto price = value("--price");
  const auto barcode = value("--barcode");
  const auto group = value("--group");
  const auto description = value("--description");

  report::Disk_Batch_Edit edit;
  edit.codes_from_ids = args.Flag("--code-from-id");
  edit.description = description;
  if (barcode) {
    if (!report::Is_Barcode_Text(*barcode))
      throw Cli_Error(kExit_Usage,
                      "--barcode \"" + *barcode + "\" holds characters other than 0-9");
    edit.barcode = *barcode;
  }
  // Barcode and media are validated before the catalogue is opened. Price, location and group
  // follow afterwards, as they use the session's messages or the catalogue itself.
  if (media) {
    edit.media_code = report::Media_Code_Of_Name(*media);
    if (!edit.media_code) throw Cli_Error(kExit_Usage, "no media type named \"" + *media + "\"");
  }
  s.Open_Catalogue();
  catalogue::TDM& dm = *s.dm;
  if (price) {
    edit.price = report::Parse_Price_Text(*price, s.messages->Units().decimal_separator);
    if (!edit.price)
      throw Cli_Error(kExit_Usage,
                      "--price \"" + *price + "\" is not a price (a number such as 12.50)");
  }
  if (location) {
    // An empty name becomes location id 0, which removes the location. The second condition below
    // keeps that deliberate 0 from being mistaken for a failed lookup, where an id of 0 or less
    // means not found.
    edit.location_id = location->empty() ? 0 : loans::Find_Location(dm, *location);
    if (*edit.location_id <= 0 && !location->empty())
      throw Cli_Error(kExit_Failed, "no location named \"" + *location + "\"");
  }
  if (group) edit.group_id = Find_Group(dm, *group);
  if (edit.Empty())
    throw Cli_Error(kExit_Usage, "disk set needs at least one value to set (try --help)");
  // All ids are checked before the first change: in "disk set 7 99" with no disk 99, the command
  // fails and disk 7 keeps its old values.
  for (const auto id : ids) {
    if (!dm.Locate_Disk(id)) throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
  }
  const int changed = report::Apply_Disk_Batch_Edit(dm, ids, edit);
  Record().Add("changed", std::int64_t{changed}).Print(s.options.json);
  return kExit_Done;
}

}  // namespace tessary::cli
