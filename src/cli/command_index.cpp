// SPDX-License-Identifier: GPL-3.0-or-later
// The index command: the disks' name indexes, which let search test only the
// files and folders whose names can match instead of reading every listing.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/session.h"
#include "core/catalogue/dm.h"
#include "core/search/name_index.h"
#include "core/search/name_summary.h"

namespace tessary::cli {

namespace {

// Reports the state of the disks' name indexes or builds them again, and does the same for the
// summary over all disks. Both verbs walk one list of ids, either those named or every row of the
// disk table, and part ways inside the loop. A rebuild turns to the summary after the indexes.
// Failures are counted on the way and raised only at the end.
const char* const kIndex_Help =
    "Usage: tessary-cli index status|rebuild [DISK_ID...] [--force]\n"
    "The name index of each disk (\"ni_N.idx\" beside its listing) lets search test only\n"
    "the files and folders whose names can match. It is written when a disk is added or re-read; an\n"
    "index that is missing, stale (its listing changed since) or damaged is not used,\n"
    "and those disks are searched by reading their whole listing.\n"
    "\n"
    "  status    one line per disk: disk_id name state (current, missing, stale,\n"
    "            damaged, no listing); the state of the name summary on standard error\n"
    "  rebuild   builds every index that is not current (--force: every index);\n"
    "            one line per disk built: disk_id name result; then the name summary\n"
    "Without DISK_IDs every disk of the catalogue is meant.\n"
    "\n"
    "The name summary (\"ni_all.idx\") tells which disks hold each trigram of the\n"
    "names, so that a search opens only the indexes of the disks that may hold a\n"
    "match. Any change of the catalogue leaves it out of date, and it is not used\n"
    "until it is built again: by index rebuild, by the desktop program in the\n"
    "background, or by the next search that may take the catalogue alone for it.\n";

}  // namespace

int Command_Index(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {"--force"});
  if (args.Help()) {
    std::fputs(kIndex_Help, stdout);
    return kExit_Done;
  }
  const auto& words = args.Positional();
  if (words.empty() || (words[0] != "status" && words[0] != "rebuild"))
    throw Cli_Error(kExit_Usage, "index needs status or rebuild (index --help)");
  const bool rebuild = words[0] == "rebuild";
  // Refused instead of ignored, since status builds nothing that could be forced.
  if (!rebuild && args.Flag("--force"))
    throw Cli_Error(kExit_Usage, "--force applies to index rebuild");
  // words[0] is the verb, so the ids start at the second word.
  std::vector<std::int32_t> wanted;
  for (std::size_t i = 1; i < words.size(); ++i) wanted.push_back(Parse_Id(words[i], "disk"));

  // Rebuilding takes the catalogue alone, so that no disk is re-read while
  // its index is written.
  s.Open_Catalogue(rebuild ? Access::Write : Access::Read);
  catalogue::TDM& dm = *s.dm;
  std::vector<std::int32_t> ids;
  const int id_col = dm.cd_col.Id;
  if (wanted.empty()) {
    for (std::size_t r = 0; r < dm.CD_T.Row_Count(); ++r)
      ids.push_back(static_cast<std::int32_t>(dm.CD_T.Int(id_col, r)));
  } else {
    // The named ids are all looked up before the first index is built, so an unknown one ends the
    // command with nothing changed.
    for (const std::int32_t id : wanted) {
      if (!dm.Locate_Disk(id)) throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
      ids.push_back(id);
    }
  }

  int failed = 0;
  bool stopped = false;
  // The total is the number of ids and not of indexes to build. The step below comes before the
  // skip tests, so disks that are already current move the progress on as well.
  if (rebuild) s.progress.Progress_Start(Progress::Kind::Other, /*cancellable=*/true,
                                        static_cast<std::int64_t>(ids.size()));
  for (const std::int32_t id : ids) {
    catalogue::T_Disk_Params p;
    if (!dm.Get_Disk_Params(id, p)) continue;
    const search::Name_Index_State state = search::Check_Name_Index(dm, id);
    if (!rebuild) {
      Record()
          .Add("disk_id", std::int64_t{id})
          .Add("name", p.Name)
          .Add("state", search::Name_Index_State_Text(state))
          .Print(s.options.json);
      continue;
    }
    // A false return is the request to stop. Indexes built so far stay in place, and the summary
    // is not built.
    if (!s.progress.Progress_Step(1)) {
      stopped = true;
      break;
    }
    // Without a listing there is nothing to build from, so the disk is skipped even with --force
    // and does not count as a failure.
    if (state == search::Name_Index_State::No_Listing) continue;
    if (state == search::Name_Index_State::Current && !args.Flag("--force")) continue;
    std::string error;
    // A disk that fails is counted and named on standard error, and the loop goes on, so one bad
    // listing does not keep the other disks from being indexed.
    const bool built = search::Build_Name_Index(dm, id, &error);
    if (!built) {
      ++failed;
      Print_Error("disk " + std::to_string(id) + " \"" + p.Name + "\": no index: " + error);
      continue;
    }
    Record()
        .Add("disk_id", std::int64_t{id})
        .Add("name", p.Name)
        .Add("result", "built")
        .Print(s.options.json);
  }
  // The loop is left by break and not by return, so this also closes the progress of a stopped
  // run.
  if (rebuild) s.progress.Progress_Finish();
  // The summary's state goes to standard error, which keeps standard output to one kind of row.
  if (!rebuild) {
    Print_Error("note: name summary: " + std::string(search::Name_Summary_State_Text(
                                        search::Check_Name_Summary(dm))));
  } else if (!stopped) {
    // Over every disk, whichever were named: it is the catalogue's.
    std::vector<std::int32_t> all;
    for (std::size_t r = 0; r < dm.CD_T.Row_Count(); ++r)
      all.push_back(static_cast<std::int32_t>(dm.CD_T.Int(id_col, r)));
    const search::Name_Summary_Build built = search::Build_Name_Summary(dm, all);
    // Searches do without it: a note, not a failure.
    if (!built.stamped) Print_Error("note: no name summary: " + built.error);
  }
  // Raised last so that the summary is still attempted. If 2 of 10 disks fail, the other 8 have
  // had their turn and the message says 2.
  if (failed > 0)
    throw Cli_Error(kExit_Failed, std::to_string(failed) + " index(es) could not be built");
  return kExit_Done;
}

}  // namespace tessary::cli
