// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli verify and duplicates: a catalogued disk compared with the disk
// itself, and the files stored on several disks.

#include "cli/command_compare.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/session.h"
#include "core/base/date_time.h"
#include "core/base/error.h"
#include "core/compare/duplicates.h"
#include "core/compare/verify.h"
#include "core/platform/volumes.h"
#include "core/scanning/exclude_masks.h"
#include "core/settings/messages.h"

namespace tessary::cli {

namespace {

// Carries out two commands that read the catalogue and print records: one compares a disk's
// catalogued entries with a new reading of the disk, the other groups files stored more than once.
// Both check what they can of the arguments before opening the catalogue, then resolve ids against
// it, call the comparison code and print the result. Records go to standard output and summaries
// to standard error, so scripts can read the records alone. Print_Changes stays outside the
// unnamed namespace because its header offers the same columns to other commands.
const char* const kVerify_Help =
    "Usage: tessary-cli verify DISK_ID [ROOT] [--crc] [--force] [--exclude MASK]...\n"
    "Reads the disk again (ROOT: its mount point or folder; without ROOT the mounted\n"
    "volume carrying the disk's serial) and compares it with the catalogue, which is\n"
    "not changed. One line per difference:\n"
    "change kind path size found_size date found_date crc32 found_crc32\n"
    "change is added, deleted, changed (size or date differ, or the CRC-32s differ),\n"
    "content changed (same size and date, another CRC-32) or unreadable; kind is file\n"
    "or folder; the catalogued side comes first, and a side an entry lacks is empty.\n"
    "A summary goes to standard error.\n"
    "\n"
    "  --crc            read every file whose catalogued CRC-32 is set and that kept\n"
    "                   its size and date, and compare its CRC-32\n"
    "  --force          compare even when ROOT carries another serial\n"
    "  --exclude MASK   leave out what the disk was read without (repeatable; the\n"
    "                   search's masks, against names and paths below ROOT)\n"
    "  --json           one JSON object per line (as the global --json)\n"
    "\n"
    "Ctrl+C stops the reading: what was found so far is printed (nothing is called\n"
    "deleted then) and the exit status is 1.\n"
    "Exit status: 0 nothing differs, 1 something differs, the reading was stopped or\n"
    "failed, 2 bad usage.\n";

const char* const kDuplicates_Help =
    "Usage: tessary-cli duplicates [--by crc|name|size] [--min-size N]\n"
    "                              [--in-group PATH|ID]... [--in-disk ID]...\n"
    "Groups the catalogued files that are stored more than once: by default files\n"
    "of the same size and the same CRC-32 (files without a CRC-32 are never grouped\n"
    "so); --by name: the same name and size; --by size: the same size.\n"
    "One line per file, one block per group (a blank line between blocks), the\n"
    "group wasting the most space first:\n"
    "group_no disk_id path name size crc32\n"
    "The bytes held more than once go to standard error.\n"
    "\n"
    "  --min-size N     leave out smaller files (bytes, optional K or M; default 1:\n"
    "                   empty files are never grouped)\n"
    "  --in-group G     the disks of a group and its subgroups (repeatable)\n"
    "  --in-disk ID     this disk (repeatable); with --in-group the disks of both\n";

std::string Date_Text(Stamp s) { return Format_Stamp_Iso(s); }

// A CRC-32 of 0 counts as not set, so it gives an empty column instead of a hex number.
std::string Crc_Text(std::uint32_t crc) { return crc == 0 ? std::string() : Hex8(crc); }

// Turns a size into bytes: the suffix becomes a shift of 10 or 20, the rest must be decimal
// digits, and the shift is applied at the end. "4K" gives 4 << 10 = 4096 and "2M" gives 2 << 20 =
// 2097152. A sign, a blank, an empty text or a lone "K" is a usage error that names the option.
std::int64_t Parse_Size_Bytes(const std::string& text, const char* option) {
  std::string digits = text;
  int shift = 0;
  if (!digits.empty() && (digits.back() == 'K' || digits.back() == 'k')) shift = 10;
  if (!digits.empty() && (digits.back() == 'M' || digits.back() == 'm')) shift = 20;
  if (shift != 0) digits.pop_back();
  // Eighteen digits stay below 10^18 and fit in 64 bits, so strtoll cannot overflow. The emptiness
  // test comes after the suffix is removed, which is how a lone "M" is caught.
  bool ok = !digits.empty() && digits.size() <= 18;
  for (const char c : digits) ok = ok && c >= '0' && c <= '9';
  std::int64_t value = 0;
  if (ok) {
    value = std::strtoll(digits.c_str(), nullptr, 10);
    // The limit is shifted down instead of the value up, because the value could overflow before
    // it is compared. With M the largest number accepted is INT64_MAX >> 20 = 8796093022207.
    ok = value <= (INT64_MAX >> shift);
  }
  if (!ok) {
    throw Cli_Error(kExit_Usage, std::string(option) +
                                     " needs a size in bytes, with an optional K or M, not \"" +
                                     text + "\"");
  }
  return value << shift;
}

// The exclude masks of --exclude, each checked.
std::vector<std::string> Exclude_Values(const Arguments& args) {
  // The masks are checked before the catalogue is opened or the disk read, so a bad one costs no
  // waiting; the first problem found ends the command.
  std::vector<std::string> masks = args.Values("--exclude");
  for (const std::string& m : masks) {
    const std::string problem = scanning::Exclude_Mask_Problem(m);
    if (!problem.empty()) throw Cli_Error(kExit_Usage, "--exclude \"" + m + "\": " + problem);
  }
  return masks;
}

// Resolves ROOT to an absolute path without symbolic links or dot parts and makes it end in a
// slash: a plain folder given as "/mnt/cd/." becomes "/mnt/cd/". The file system root already ends
// in one and stays "/". A missing path is reported through ec, so it becomes the same error as a
// path that is no folder.
std::string Root_Of(const std::string& given) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(given, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) {
    throw Cli_Error(kExit_Failed, "not a folder: " + given);
  }
  std::string root = canonical.string();
  if (root.back() != '/') root += '/';
  return root;
}

}  // namespace

// Prints the entries in the order of the report, one record each, with the catalogued and the
// found side next to each other in every pair of columns.
void Print_Changes(const compare::Change_Report& report, bool json) {
  for (const compare::Change_Entry& e : report.entries) {
    // An added entry has no catalogued side and a deleted one no found side; any other kind is
    // printed with both.
    const bool has_before = e.kind != compare::Change_Kind::Added;
    const bool has_after = e.kind != compare::Change_Kind::Deleted;
    const bool file = !e.is_folder;
    Record r;
    // The order of the Add calls is the column order given in the help text and in the header, so
    // the three have to change together.
    r.Add("change", std::string(compare::Change_Kind_Text(e.kind)));
    r.Add("kind", std::string(e.is_folder ? "folder" : "file"));
    r.Add("path", e.path);
    // Tab-separated lines keep every column (empty where a side is absent);
    // JSON objects leave such fields out.
    auto size = [&](const char* name, bool present, std::int64_t value) {
      if (present) {
        r.Add(name, value);
      } else if (!json) {
        r.Add(name, std::string());
      }
    };
    auto text = [&](const char* name, bool present, std::string value) {
      if (present) {
        r.Add(name, std::move(value));
      } else if (!json) {
        r.Add(name, std::string());
      }
    };
    // Sizes and CRC-32s need a file, while dates are printed for folders too. For an added file of
    // 10 bytes without a CRC-32, the tab-separated line has found_size 10 and found_date filled,
    // and size, date, crc32 and found_crc32 empty.
    size("size", has_before && file, e.before.size);
    size("found_size", has_after && file, e.after.size);
    text("date", has_before, Date_Text(e.before.date));
    text("found_date", has_after, Date_Text(e.after.date));
    // The test for 0 makes JSON leave out a CRC-32 that is not set; Crc_Text alone would give an
    // empty string there.
    text("crc32", has_before && file && e.before.crc32 != 0, Crc_Text(e.before.crc32));
    text("found_crc32", has_after && file && e.after.crc32 != 0, Crc_Text(e.after.crc32));
    r.Print(json);
  }
}

// Settles the disk's root first, either by searching the mounted volumes or by checking the given
// ROOT, then compares, prints the differences and derives the exit status from the report.
int Command_Verify(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"--exclude"}, {"--crc", "--force", "--json"});
  if (args.Help()) {
    std::fputs(kVerify_Help, stdout);
    return kExit_Done;
  }
  const auto& pos = args.Positional();
  if (pos.empty() || pos.size() > 2) {
    std::fputs(kVerify_Help, stderr);
    return kExit_Usage;
  }
  const std::int32_t disk_id = Parse_Id(pos[0], "disk");
  const bool json = s.options.json || args.Flag("--json");
  compare::Verify_Options options;
  options.check_contents = args.Flag("--crc");
  options.exclude_masks = Exclude_Values(args);
  std::string root;
  // From here on an empty root means that ROOT was not given. Root_Of cannot return an empty text,
  // since its result ends in a slash.
  if (pos.size() == 2) root = Root_Of(pos[1]);

  s.Open_Catalogue();
  catalogue::TDM& dm = *s.dm;
  if (!dm.Locate_Disk(disk_id)) {
    throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(disk_id));
  }
  platform::Volumes& volumes = platform::Real_Volumes();
  // The search finds the disk by its serial, so only a ROOT given by the user needs the serial
  // check in the other branch.
  if (root.empty()) {
    const auto found = compare::Find_Disk_Root(dm, volumes, disk_id);
    if (!found) {
      throw Cli_Error(kExit_Failed,
                      "disk " + std::to_string(disk_id) +
                          " is not mounted anywhere (a disk read from a folder needs its ROOT)");
    }
    root = *found;
  } else {
    const compare::Root_Check_Result check = compare::Check_Root(dm, volumes, disk_id, root);
    if (check.check == compare::Root_Check::No_Disk) {
      throw Cli_Error(kExit_Failed, "no readable volume at " + root);
    }
    // --force lifts only the mismatch of serials; a root without a readable volume has already
    // been refused, whatever the flags.
    if (check.check == compare::Root_Check::Other_Disk && !args.Flag("--force")) {
      throw Cli_Error(kExit_Failed, root + " is not disk " + std::to_string(disk_id) +
                                        ": it carries the serial " + Hex8(check.found_serial) +
                                        ", the disk " + Hex8(check.catalogued_serial) +
                                        " (use --force to compare all the same)");
    }
  }

  compare::Change_Report report;
  // An Error from the comparison is turned into a Cli_Error, which carries the exit status. No
  // change line has been printed by then.
  try {
    report = compare::Verify_Disk({dm, *s.cache, volumes, s.progress, s.prompter}, disk_id, root,
                                  options);
  } catch (const Error& e) {
    throw Cli_Error(kExit_Failed, e.what());
  }
  Print_Changes(report, json);
  // Pushes the change lines out before the summary goes to standard error, so that they come in
  // this order when both streams end up in one place.
  std::fflush(stdout);
  std::string summary = "disk " + std::to_string(disk_id) + " at " + root + ": " +
                        compare::Summary_Text(report);
  if (options.check_contents) {
    summary += " (" + settings::Int64_To_Grouped_Str(report.crc_checked) + " CRC-32 checked)";
  }
  if (!report.complete) summary = "stopped; so far " + summary;
  Print_Error(summary);
  Print_Error(compare::Totals_Text(report));
  // Success needs a complete reading and no difference. A stopped reading fails even when nothing
  // differed so far, because the rest of the disk was not compared.
  return report.complete && !report.Differs() ? kExit_Done : kExit_Failed;
}

// Gathers the filters, leaves the grouping to Find_Duplicates and numbers the groups from 1 in the
// order they come back. Disk ids are parsed before the catalogue is opened; groups have to wait,
// because Find_Group looks them up in it.
int Command_Duplicates(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"--by", "--min-size", "--in-group", "--in-disk"}, {"--json"});
  if (args.Help()) {
    std::fputs(kDuplicates_Help, stdout);
    return kExit_Done;
  }
  if (!args.Positional().empty()) {
    throw Cli_Error(kExit_Usage, "duplicates takes no arguments (try duplicates --help)");
  }
  const bool json = s.options.json || args.Flag("--json");
  compare::Duplicate_Options options;
  // Without --by or --min-size the defaults of Duplicate_Options stay in force.
  if (const auto by = Single_Value(args.Values("--by"), "--by")) {
    if (*by == "crc") {
      options.by = compare::Duplicate_Key::Crc;
    } else if (*by == "name") {
      options.by = compare::Duplicate_Key::Name;
    } else if (*by == "size") {
      options.by = compare::Duplicate_Key::Size;
    } else {
      throw Cli_Error(kExit_Usage, "--by takes crc, name or size, not \"" + *by + "\"");
    }
  }
  if (const auto min = Single_Value(args.Values("--min-size"), "--min-size")) {
    options.min_size = Parse_Size_Bytes(*min, "--min-size");
  }
  for (const std::string& d : args.Values("--in-disk")) options.disks.push_back(Parse_Id(d, "disk"));

  s.Open_Catalogue();
  catalogue::TDM& dm = *s.dm;
  for (const std::string& g : args.Values("--in-group")) options.groups.push_back(Find_Group(dm, g));
  // Each named disk must exist, so that a mistyped id is an error and does not pass for a disk
  // without duplicates.
  for (const std::int32_t d : options.disks) {
    if (!dm.Locate_Disk(d)) throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(d));
  }

  const compare::Duplicates_Result result =
      compare::Find_Duplicates(dm, *s.cache, options, s.progress);
  // A damaged disk is reported on standard error but does not fail the command; the groups found
  // are still printed below.
  for (const compare::Duplicate_Damage& d : result.damaged) {
    Print_Error("disk " + std::to_string(d.disk_id) + ": " + d.error +
                " (run \"tessary-cli check\")");
  }
  std::int64_t group_no = 0, files = 0;
  for (const compare::Duplicate_Group& g : result.groups) {
    ++group_no;
    // The blank line goes before each group except the first, so the output neither starts nor
    // ends with one. JSON output has none, since there each line is an object.
    if (group_no > 1 && !json) std::fputs("\n", stdout);
    for (const compare::Duplicate_File& f : g.files) {
      ++files;
      Record()
          .Add("group_no", group_no)
          .Add("disk_id", std::int64_t{f.disk_id})
          .Add("path", f.path)
          .Add("name", f.name)
          .Add("size", f.size)
          .Add("crc32", Crc_Text(f.crc32))
          .Print(json);
    }
  }
  std::fflush(stdout);
  if (group_no > 0) {
    Print_Error(settings::Int64_To_Grouped_Str(group_no) + " groups, " +
                settings::Int64_To_Grouped_Str(files) + " files, " +
                settings::Int64_To_Grouped_Str(result.wasted_bytes) + " bytes held more than once");
  }
  // Thrown only after the groups and totals are out, so a stopped run still delivers what it
  // found, but with a failing exit status.
  if (!result.complete) {
    throw Cli_Error(kExit_Failed, "stopped: the groups above are of the disks read so far");
  }
  return kExit_Done;
}

}  // namespace tessary::cli
