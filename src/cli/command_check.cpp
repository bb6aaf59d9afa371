// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli check [--repair]: the catalogue's files and what they name.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/session.h"
#include "core/catalogue/check.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"

namespace tessary::cli {

namespace {

// Runs the consistency check of the catalogue, or its repair, and turns callbacks and result into
// output records and an exit status. The arguments decide the kind of lock, then one options
// object carries the folder, file system, clock, texts and prompter into either call. A plain
// check prints problems as they are reported. A repair prints its steps as they happen and the
// remaining problems from the result afterwards.
const char* const kCheck_Help =
    "Usage: tessary-cli check [--repair]\n"
    "Reads every table, listing, tag file, body store and cover of the catalogue and\n"
    "checks what they name of each other. Prints one line per problem (\"problem\",\n"
    "the file, the text) and exits 1 when there is one, 0 when there is none.\n"
    "\n"
    "  --repair   salvage the readable rows of a damaged file into a new one (the\n"
    "             damaged file is kept beside it as NAME.damaged), give disks whose\n"
    "             rows were lost rows made from their listing files, remove\n"
    "             references to missing rows and recount the group totals; each\n"
    "             step is printed (\"repaired\", the text), then what is left\n";

}  // namespace

int Command_Check(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {"--repair"});
  if (args.Help()) {
    std::fputs(kCheck_Help, stdout);
    return kExit_Done;
  }
  if (!args.Positional().empty()) throw Cli_Error(kExit_Usage, "check takes no arguments (try check --help)");
  const bool repair = args.Flag("--repair");
  // Only the lock is taken here, not Open_Catalogue: the check works from o.folder, and a
  // catalogue it cannot open comes back through r.opened.
  s.Lock_Catalogue(repair ? Access::Write : Access::Read);

  catalogue::Check_Options o;
  o.folder = s.database_folder;
  o.fs = &platform::Real_File_System();
  o.clock = &platform::Real_Clock();
  o.texts = s.messages.get();
  o.prompter = &s.prompter;
  // Both callbacks capture locals by reference, so o must not outlive this function.
  o.on_problem = [&](const catalogue::Check_Problem& p) {
    if (repair) return;  // the problems left are printed after the repair
    Record().Add("kind", std::string("problem")).Add("file", p.file).Add("text", p.text).Print(s.options.json);
  };
  o.on_repair = [&](const std::string& step) {
    Record().Add("kind", std::string("repaired")).Add("file", std::string()).Add("text", step).Print(s.options.json);
  };
  const catalogue::Check_Result r = repair ? catalogue::Repair_Catalogue(o) : catalogue::Check_Catalogue(o);
  if (!r.opened) throw Cli_Error(kExit_Failed, r.open_error);
  if (repair) {
    for (const auto& p : r.problems) {
      Record().Add("kind", std::string("problem")).Add("file", p.file).Add("text", p.text).Print(s.options.json);
    }
  }
  // After a repair r.problems holds only what is left, so a repair that solved everything exits
  // with kExit_Done.
  return r.problems.empty() ? kExit_Done : kExit_Failed;
}

}  // namespace tessary::cli
