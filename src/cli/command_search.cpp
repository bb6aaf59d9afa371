// SPDX-License-Identifier: GPL-3.0-or-later
// The search command: the catalogue search with the search panel's rules.
//
// The options fill a Search_Panel_State the way the panel's controls would,
// and Build_Search_Params turns it into the engine's record, so the command
// applies the same rules as the panel (date validation, folders switched off
// by file-only conditions).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_report.h"
#include "cli/records.h"
#include "cli/search_output.h"
#include "cli/session.h"
#include "core/base/date_time.h"
#include "core/base/text.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/groups.h"
#include "core/platform/clock.h"
#include "core/search/engine.h"
#include "core/search/name_summary.h"
#include "core/search/search_params.h"

namespace tessary::cli {

namespace {

using search::Search_Panel_State;

const char* const kSearch_Help =
    "Usage: tessary-cli search [MASKS] [OPTIONS]\n"
    "The catalogue search. MASKS is a mask list (\"*.mp3;*.ogg\", \"abc\", "
    "\"\\\"exact.txt\\\"\");\n"
    "several words are joined with \";\". Without masks every name matches.\n"
    "\n"
    "What to find (default files):\n"
    "  --files, --folders, --disks\n"
    "Conditions:\n"
    "  --query TEXT         a name query instead of a mask list\n"
    "  --disk-name F        the disk name contains F\n"
    "  --description F      the disk description contains F\n"
    "  --specimen F         a specimen code of the disk contains F\n"
    "  --code F             the disk code contains F\n"
    "  --location ID        disks at that location\n"
    "  --type CATEGORY      files of a category (repeatable): a name such as \"Music files\"\n"
    "                       or its first word, or a number 0-7\n"
    "  --after DATE         dated on or after DATE (YYYY-MM-DD)\n"
    "  --before DATE        dated on or before DATE (YYYY-MM-DD)\n"
    "  --size-max N, --size N, --size-min N\n"
    "                       size at most, equal to, at least N bytes (K and M: 1024-based)\n"
    "  --stored             files with a stored body\n"
    "  --text F             files whose stored body contains F\n"
    "  --alt, --alt=F       files with an alternative name (containing F)\n"
    "  --prop KEY OP VALUE  files whose stored property KEY (\"Artist\", \"Date taken\",\n"
    "                       \"Duration\") passes: OP is contains, =, <, > or range (VALUE\n"
    "                       LOW..HIGH); numbers and dates compare as such (\"= 2019\" is\n"
    "                       the whole year, a duration in seconds or h:mm:ss); repeatable,\n"
    "                       all must hold\n"
    "Where:\n"
    "  --in-group PATH|ID   disks of a group and its subgroups (additional groups too)\n"
    "  --in-disk ID         one disk\n"
    "--type, --stored, --text, --alt and --prop apply to files: folders are then not searched.\n"
    "  --no-index           read every listing whole instead of asking the disks' name\n"
    "                       indexes which files and folders can match (the results\n"
    "                       are the same)\n"
    "\n"
    "One line per result in the engine's order: kind disk_id path name size date\n"
    "(--json adds every field of the result; a text that is not valid UTF-8 shows U+FFFD\n"
    "and \"<field>_bytes\" beside it holds its exact bytes in hex). Ctrl+C stops the\n"
    "search and lists what was found. -o FILE writes the results as a report instead\n"
    "(see report --help; --json gives it every field); a stopped search writes none.\n"
    "A disk whose listing cannot be read is skipped and named on standard error, as is one\n"
    "whose listing is cut short (it is searched up to its last whole row); the exit\n"
    "status is 1 only when no listing could be read.\n";

// Reads YYYY-MM-DD; exit 2 otherwise.
Day_Ordinal Parse_Day(const std::string& text, const char* option) {
  const std::optional<Day_Ordinal> day = Parse_Ordinal_Iso(text);
  if (!day) {
    throw Cli_Error(kExit_Usage,
                    std::string(option) + " needs a date as YYYY-MM-DD, not \"" + text + "\"");
  }
  return *day;
}

// Reads a size: digits with an optional K or M suffix (1024-based), as the
// panel's value and unit.
void Parse_Size(const std::string& text, const char* option, std::int64_t& value, int& unit) {
  std::string digits = text;
  unit = 0;
  if (!digits.empty()) {
    const char last = digits.back();
    if (last == 'K' || last == 'k') unit = 1;
    if (last == 'M' || last == 'm') unit = 2;
    if (unit != 0) digits.pop_back();
  }
  bool ok = !digits.empty() && digits.size() <= 18;
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  if (ok) {
    value = std::strtoll(digits.c_str(), nullptr, 10);
    ok = value <= (INT64_MAX >> (10 * unit));
  }
  if (!ok) {
    throw Cli_Error(kExit_Usage, std::string(option) +
                                     " needs a size in bytes, with an optional K or M, not \"" +
                                     text + "\"");
  }
}

// A category by number, full name or first word, without regard to case.
int Parse_Category(const std::string& text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + search::kFile_Category_Count)
    return text[0] - '0';
  for (int i = 0; i < search::kFile_Category_Count; ++i) {
    const std::string_view name = search::kFile_Categories[static_cast<std::size_t>(i)].name;
    const std::string_view first = name.substr(0, name.find(' '));
    if (Ascii_Equals_Ignore_Case(text, name) || Ascii_Equals_Ignore_Case(text, first)) return i;
  }
  std::string known;
  for (const auto& c : search::kFile_Categories)
    known += (known.empty() ? "" : ", ") + std::string(c.name);
  throw Cli_Error(kExit_Usage,
                  "unknown file category \"" + text + "\" (0-7 or one of: " + known + ")");
}

bool Location_Exists(catalogue::TDM& dm, std::int32_t id) {
  return dm.Location_T.Active() && dm.Location_T.Locate("ID", catalogue::Value{std::int64_t{id}});
}

// Lets Ctrl+C stop the run after the current item; with `stream`, each
// result is printed as it is found and dropped from the page.
class Interrupt_Events final : public search::Search_Events {
 public:
  Interrupt_Events(search::Search_Engine& engine, Progress& progress, Search_Output* stream)
      : engine_(engine), progress_(progress), stream_(stream) {}
  void Disk_Started(std::string_view) override {
    if (stream_) stream_->Tick();
    if (Interrupted()) Stop();
  }
  void Item_Added(std::int32_t) override {
    if (stream_) {
      search::Found_Page& page = engine_.Pages().Current();
      stream_->Put(page, page.Items.back());
      page.Drop_Items();
    }
    if (!progress_.Progress_Step(0)) Stop();
  }
  bool stopped = false;

 private:
  void Stop() {
    stopped = true;
    engine_.Stop();
  }
  search::Search_Engine& engine_;
  Progress& progress_;
  Search_Output* stream_;
};

void Print_Result(const search::TFileFound_Item_Record& item, Record_Output& output) {
  Search_Result_Record(item, output.Json()).Print_To(output);
}

// "skipped disk 12 "Name": files_12.dat @ 0x2f: the data is incorrect", or
// "damaged disk 12 "Name": files_12.dat: cut short: ..." for a listing that
// was searched up to the damage.
std::string Damage_Text(const search::Damaged_Listing& d) {
  const auto slash = d.file.rfind('/');
  const std::string file = slash == std::string::npos ? d.file : d.file.substr(slash + 1);
  // The readers name the file in their errors; an error that does not gets
  // it in front.
  const std::string error = d.error.rfind(file, 0) == 0 ? d.error : file + ": " + d.error;
  return std::string(d.skipped ? "skipped" : "damaged") + " disk " + std::to_string(d.disk_id) +
         " \"" + d.disk_name + "\": " + error;
}

// Once the results are out: a catalogue of many disks whose name summary
// is out of date gets it built again, when this process may take the
// catalogue alone for that (no other process has it open), so that the
// searches that follow open only the disks that may hold a match. The
// summary is derived: when it cannot be built, searches do without it.
void Refresh_Name_Summary(Session& s) {
  constexpr std::size_t kMin_Disks = 32;
  catalogue::TDM& dm = *s.dm;
  // Not over a catalogue that did not open whole or has a change to finish.
  if (!dm.Damage().empty() || dm.CD_T.Row_Count() < kMin_Disks ||
      dm.file_system().Exists(dm.Database_File(catalogue::journal::kJournal_Name))) {
    return;
  }
  if (search::Check_Name_Summary(dm) == search::Name_Summary_State::Current) return;
  std::string error;
  if (::access(s.database_folder.c_str(), W_OK) != 0 ||
      !s.lock().Acquire(s.database_folder, error, platform::Database_Lock::Mode::Exclusive)) {
    return;
  }
  // Another process may have changed the catalogue between the search and
  // the lock: the summary is built from the disks' files as they are now,
  // for the disks this search knew (others are looked at one by one).
  std::vector<std::int32_t> ids;
  const int id_col = dm.cd_col.Id;
  for (std::size_t r = 0; r < dm.CD_T.Row_Count(); ++r)
    ids.push_back(static_cast<std::int32_t>(dm.CD_T.Int(id_col, r)));
  search::Build_Name_Summary(dm, ids);
}

}  // namespace

int Command_Search(Session& s, const std::vector<std::string>& argv) {
  // "--alt" takes its fragment only as "--alt=F", so a bare "--alt" never
  // swallows the mask after it.
  std::vector<std::string> rest;
  bool alt = false;
  std::string alt_fragment;
  int alt_count = 0;
  std::vector<search::Property_Condition> properties;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--") {
      rest.insert(rest.end(), argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
      break;
    }
    if (a == "--prop") {
      if (argv.size() - i < 4) throw Cli_Error(kExit_Usage, "--prop takes KEY OP VALUE");
      std::string error;
      auto condition = search::Parse_Property_Condition(argv[i + 1], argv[i + 2], argv[i + 3], error);
      if (!condition) throw Cli_Error(kExit_Usage, error);
      properties.push_back(std::move(*condition));
      i += 3;
    } else if (a == "--alt") {
      alt = true;
      ++alt_count;
    } else if (a.rfind("--alt=", 0) == 0) {
      alt = true;
      alt_fragment = a.substr(6);
      ++alt_count;
    } else {
      rest.push_back(a);
    }
  }
  Arguments args(rest,
                 {"--query", "--disk-name", "--description", "--specimen", "--code", "--type",
                  "--after", "--before", "--size-max", "--size", "--size-min", "--text",
                  "--location", "--in-group", "--in-disk", "-o"},
                 {"--files", "--folders", "--disks", "--stored", "--no-index"});
  if (args.Help()) {
    std::fputs(kSearch_Help, stdout);
    return kExit_Done;
  }
  if (alt_count > 1) throw Cli_Error(kExit_Usage, "option --alt is given more than once");
  // Every option but --type holds one value: a second one would silently
  // replace the first.
  auto value = [&args](const char* option) { return Single_Value(args.Values(option), option); };
  Record_Output output(value("-o"), s.options.json, "Search results");

  Search_Panel_State panel;
  panel.simple_search_mode = false;

  // The name: a mask list from the words, or a query.
  std::string masks;
  for (const auto& word : args.Positional()) masks += (masks.empty() ? "" : ";") + word;
  const auto query = value("--query");
  if (query && !masks.empty())
    throw Cli_Error(kExit_Usage, "give either masks or --query, not both");
  panel.file_name = query ? *query : masks;
  panel.file_name_query = query.has_value();
  std::size_t chars = 0;
  for (const char c : panel.file_name) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars > search::kMax_File_Name_Chars) {
    throw Cli_Error(kExit_Usage, "the name condition is longer than " +
                                     std::to_string(search::kMax_File_Name_Chars) + " characters");
  }

  // What to find.
  const bool files = args.Flag("--files"), folders = args.Flag("--folders"),
             disks = args.Flag("--disks");
  if (disks && (files || folders))
    throw Cli_Error(kExit_Usage, "--disks cannot be combined with --files or --folders");
  // Disks are found by their own conditions; a name condition would be
  // ignored.
  if (disks && !panel.file_name.empty()) {
    throw Cli_Error(kExit_Usage,
                    "masks and --query apply to files and folders: use --disk-name with --disks");
  }
  panel.include_disks = disks;
  panel.include_folders = folders;
  panel.include_files = files || (!folders && !disks);

  panel.disk_name = value("--disk-name").value_or("");
  panel.disk_descript = value("--description").value_or("");
  panel.disk_specimen = value("--specimen").value_or("");
  panel.disk_code = value("--code").value_or("");

  // Conditions on files and folders.
  const auto after = value("--after"), before = value("--before");
  if (after || before) {
    panel.specify_date = true;
    if (after) {
      panel.date_min_check = true;
      panel.date_min = Parse_Day(*after, "--after");
    }
    if (before) {
      panel.date_max_check = true;
      panel.date_max = Parse_Day(*before, "--before");
    }
  }
  const char* const size_options[] = {"--size-max", "--size",
                                      "--size-min"};  // the panel's conditions 0, 1, 2
  for (int condition = 0; condition < 3; ++condition) {
    const auto size = value(size_options[condition]);
    if (!size) continue;
    if (panel.size_check)
      throw Cli_Error(kExit_Usage, "give only one of --size-max, --size, --size-min");
    panel.size_check = true;
    panel.size_condition = condition;
    Parse_Size(*size, size_options[condition], panel.size_value, panel.size_unit);
  }
  if (disks && (panel.specify_date || panel.size_check)) {
    throw Cli_Error(kExit_Usage, "dates and sizes apply to files and folders, not to --disks");
  }

  // Conditions on files only.
  for (const auto& t : args.Values("--type"))
    panel.file_types[static_cast<std::size_t>(Parse_Category(t))] = true;
  const auto text = value("--text");
  panel.storage_check = args.Flag("--stored") || text.has_value();
  panel.storage_fragment = text.value_or("");
  panel.alt_name_check = alt;
  panel.alt_name_fragment = alt_fragment;
  panel.properties = properties;
  const bool file_only = !args.Values("--type").empty() || panel.storage_check ||
                         panel.alt_name_check || !properties.empty();
  if (file_only && !panel.include_files) {
    throw Cli_Error(kExit_Usage,
                    "--type, --stored, --text, --alt and --prop apply to files: add --files");
  }

  // Where to look.
  const auto location = value("--location");
  if (location) panel.location_id = Parse_Id(*location, "location");
  const auto in_group = value("--in-group"), in_disk = value("--in-disk");
  if (in_group && in_disk)
    throw Cli_Error(kExit_Usage, "give either --in-group or --in-disk, not both");
  std::int32_t disk_id = 0;
  if (in_disk) disk_id = Parse_Id(*in_disk, "disk");

  s.Open_Catalogue();
  catalogue::TDM& dm = *s.dm;
  if (location && !Location_Exists(dm, panel.location_id)) {
    throw Cli_Error(kExit_Failed, "no location with id " + *location);
  }
  if (in_group) {
    panel.scope.Kind = search::kScope_Group;
    panel.scope.ID = Find_Group(dm, *in_group);
    panel.scope.Name = catalogue::Group_Path_Text(dm, panel.scope.ID);
  } else if (in_disk) {
    if (!dm.Locate_Disk(disk_id)) throw Cli_Error(kExit_Failed, "no disk with id " + *in_disk);
    panel.scope.Kind = search::kScope_Disk;
    panel.scope.ID = disk_id;
  }

  search::Search_Panel_Settings panel_settings;
  panel_settings.search_folders_along_with_files =
      s.settings->Get_Bool(settings::Key::Search_folders_along_with_files);
  Message_Keeper refusal;
  const auto params = search::Build_Search_Params(panel, panel_settings, /*page_is_empty=*/true,
                                                  refusal, dm.texts());
  if (!params)
    throw Cli_Error(kExit_Usage,
                    refusal.text.empty() ? "the search conditions were refused" : refusal.text);

  search::Search_Engine engine(dm, *s.cache, platform::Real_Clock());
  engine.Set_Use_Name_Index(!args.Flag("--no-index"));
  engine.Pages().Add_Found_Page();
  // Lines go out as the results are found; a report (-o) is written from
  // them all once the search is done.
  std::optional<Search_Output> stream;
  if (!output.To_File()) {
    stream.emplace(output.Json(), Stdout_Is_Terminal(), stdout, [&s] { s.progress.Erase(); });
  }
  Interrupt_Events events(engine, s.progress, stream ? &*stream : nullptr);
  // Ctrl+C stops the search, and later the printing of a report's results,
  // each between two items; the command then ends with a closing line.
  const Interrupt_Scope interrupts;
  s.progress.Progress_Start(Progress::Kind::Search, /*cancellable=*/true, 0);
  engine.Search_Catalogue(*params, panel.scope, events);
  s.progress.Progress_Finish();
  // A search stopped by Ctrl+C still lists what it found.
  interrupts.Reset();

  const search::Found_Page& page = engine.Pages().Current();
  std::int32_t printed = 0;
  if (stream) {
    // Every result found is out already, or in the buffer.
    stream->Flush();
  } else {
    for (; printed < page.Count && !Interrupted(); ++printed)
      Print_Result(page.Found_Item(printed), output);
  }
  std::fflush(stdout);
  const std::int64_t found = stream ? stream->Lines() : page.Count;
  if (stream ? stream->Printing_Stopped() : printed < page.Count) {
    throw Cli_Error(kExit_Failed, "printing stopped: " +
                                      std::to_string(stream ? stream->Lines_Written() : printed) +
                                      " of " + std::to_string(found) + " results printed");
  }
  // Damaged listings are named after the results they did not stop.
  const search::Search_Report& report = engine.Report();
  for (const auto& d : report.damaged) Print_Error(Damage_Text(d));
  if (report.listings_tried > 0 && report.Skipped_Count() == report.listings_tried) {
    throw Cli_Error(kExit_Failed, "no disk could be searched: every listing is damaged");
  }
  if (events.stopped) {
    std::fflush(stdout);
    throw Cli_Error(kExit_Failed,
                    "search stopped: " + std::to_string(found) + " results found so far");
  }
  output.Finish(s);
  if (!args.Flag("--no-index")) Refresh_Name_Summary(s);
  return kExit_Done;
}

}  // namespace tessary::cli
