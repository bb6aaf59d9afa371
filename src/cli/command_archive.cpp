// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue archive and the exchange folders: backup, restore, exchange
// export|list|import.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/session.h"
#include "core/archive/catalogue_archive.h"
#include "core/base/error.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/operation_messages.h"
#include "core/exchange/exchange.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"

namespace tessary::cli {

namespace {

// Handles the backup, restore and exchange commands: each parses its arguments, opens or locks the
// catalogue with the access it needs, hands the work to the core archive or exchange functions,
// and prints records. Usage problems are settled first, so a wrong call does not touch the
// catalogue. Backup and restore share a policy object that both answers the core's question about
// catalogue problems and remembers that it was put, which later shapes the error text and, in
// restore, the way the catalogue is reopened.
const char* const kBackup_Help =
    "Usage: tessary-cli backup [--damaged] FILE.tsa\n"
    "Packs the whole catalogue into one archive file (replaced when it exists).\n"
    "An interrupted change of the catalogue is finished first. The catalogue is\n"
    "checked as check does; one with problems is not archived. Prints:\n"
    "  file  files  size\n"
    "(the archive, the number of catalogue files in it, and the bytes written:\n"
    "its size, also when it went to a FIFO or a device).\n"
    "\n"
    "  --damaged   archive a catalogue with problems as it is; each problem the\n"
    "              archive carries is printed on standard error\n";

const char* const kRestore_Help =
    "Usage: tessary-cli --yes restore [--damaged] FILE.tsa\n"
    "Replaces the whole catalogue by the archive's contents (it keeps its own\n"
    "version mark); needs --yes. The archive is checked whole, as check reads\n"
    "a catalogue, before anything changes: a damaged one is refused. Prints the\n"
    "restored catalogue's counts:  disks  groups\n"
    "\n"
    "  --damaged   restore an archive whose catalogue check finds problems in;\n"
    "              each problem is printed on standard error\n";

const char* const kExchange_Help =
    "Usage: tessary-cli [--yes] exchange export DIR DISK_ID...\n"
    "       tessary-cli exchange list DIR [--group PATH|ID]\n"
    "       tessary-cli exchange import DIR [--group PATH|ID]\n"
    "\n"
    "export: writes the disks and their listing files to the folder DIR; an\n"
    "earlier export there is replaced after yes, and files other disks with the\n"
    "same numbers left there after a second yes. Prints:  disks  files\n"
    "list: one line per disk of the folder:  exchange_id  name  state\n"
    "  state is new, same, newer or older (than the catalogue's copy).\n"
    "import: adds the new disks and replaces the older copies, all into one\n"
    "group (default: the first group); prints the lines of list, as the disks\n"
    "stood before the import. Disks marked same or older are left alone. A\n"
    "damaged folder, or one whose export stopped part-way, is refused whole.\n";

// The text goes to standard output in both cases; only the exit status tells a requested help
// (done) from one shown because the arguments were wrong (usage).
int Print_Help(const char* text, bool asked) {
  std::fputs(text, stdout);
  return asked ? kExit_Done : kExit_Usage;
}

// Works on the text of the path, so the file need not exist yet, as with a new backup target. From
// /home/u, "../b.tsa" becomes "/home/b.tsa". If the current folder cannot be determined, the path
// is used as it was given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

// Accepts a catalogue with problems only with --damaged, printing what it
// carries; remembers that it was asked.
struct Problem_Policy {
  bool damaged = false;
  // Stays false when the core function never calls the callback. The commands read it afterwards,
  // so it must not be reset in between.
  bool asked = false;
  // Put directly before each problem's line, so it has to bring its own colon and trailing space.
  // The text is not owned; both callers pass a literal.
  const char* what = "";

  // The returned callback holds a pointer to this object, not a copy. The policy must therefore
  // stay alive and in place until the archive call that uses the callback has ended.
  archive::Accept_Problems Accept() {
    return [this](const std::vector<catalogue::Check_Problem>& problems) {
      // Set before the decision, so that a refusal is remembered too: asked with damaged unset
      // means that the problems were turned down here.
      asked = true;
      if (!damaged) return false;
      for (const auto& p : problems) Print_Error(std::string("note: ") + what + p.Line());
      return true;
    };
  }
};

// Locks, opens, packs, then prints one record. The record is reached only when the archive was
// created; a core error leaves through the catch block as a failed command.
int Command_Backup(Session& s, const std::vector<std::string>& args) {
  const Arguments a(args, {}, {"--damaged"});
  if (a.Help() || a.Positional().size() != 1) return Print_Help(kBackup_Help, a.Help());
  const std::string target = Absolute(a.Positional()[0]);
  // The lock comes before the look for the journal, because what is found there decides the access
  // of the open that follows.
  s.Lock_Catalogue(Access::Read);
  // A pending change is finished by a writer's open before the files are
  // packed; the archive never holds half of a change.
  const bool pending =
      platform::Real_File_System().Exists(s.database_folder + catalogue::journal::kJournal_Name);
  s.Open_Catalogue(pending ? Access::Write : Access::Read);
  Problem_Policy policy{a.Flag("--damaged"), false, "the archive carries a problem: "};
  std::size_t files = 0;
  std::int64_t size = 0;
  try {
    // This is the number of catalogue members, taken before packing; the size in the next step is
    // what the packing itself returns.
    files = archive::Archive_Members(*s.dm).size();
    size = archive::Create_Archive(*s.dm, target, s.progress, policy.Accept());
  } catch (const Error& e) {
    std::string message = s.messages->Text("msg_Archive_Created_Fail") + " " + e.what();
    // The hint is added only when the callback was offered problems and refused them. Another
    // failure, such as an unwritable target, leaves asked false and keeps the plain message.
    if (policy.asked && !policy.damaged) {
      message +=
          "; repair it with \"tessary-cli check --repair\", or archive it as it is with --damaged";
    }
    throw Cli_Error(kExit_Failed, message);
  }
  Record()
      .Add("file", target)
      .Add("files", static_cast<std::int64_t>(files))
      .Add("size", size)
      .Print(s.options.json);
  return kExit_Done;
}

// The order matters: the source must exist before the lock is taken, the user agrees before
// anything is replaced, and the session opens the catalogue only after the restore, so that it
// reads the new files.
int Command_Restore(Session& s, const std::vector<std::string>& args) {
  const Arguments a(args, {}, {"--damaged"});
  if (a.Help() || a.Positional().size() != 1) return Print_Help(kRestore_Help, a.Help());
  const std::string source = Absolute(a.Positional()[0]);
  if (!platform::Real_File_System().Exists(source))
    throw Cli_Error(kExit_Failed, "no file \"" + source + "\"");
  // The catalogue is held alone but not read: a damaged one can be restored.
  s.Lock_Catalogue(Access::Write);
  // A separate object on the same folder, used for the question and the restore. The session's own
  // catalogue is not opened until the restore is over.
  catalogue::TDM dm(s.database_folder, *s.messages, s.prompter, platform::Real_File_System(),
                    platform::Real_Clock());
  // A refusal ends the command with the failed status before the archive is handed to the restore,
  // so the catalogue stays as it was.
  if (!s.prompter.Ask_Yes_No(catalogue::Message_Prompt(dm, "msg_Confirm_Open_Archive",
                                                       "cap_Confirm_Caption", false, {source}))) {
    return kExit_Failed;
  }
  Problem_Policy policy{a.Flag("--damaged"), false, "the restored catalogue has a problem: "};
  archive::Restore_Result result;
  try {
    result = archive::Restore_Archive(dm, nullptr, source, s.lock(), s.progress, policy.Accept());
  } catch (const Error& e) {
    std::string message = e.what();
    // As in backup, the way out is named only when --damaged was missing and the problems were the
    // thing refused.
    if (policy.asked && !policy.damaged) message += "; restore it as it is with --damaged";
    throw Cli_Error(kExit_Failed, message);
  }
  for (const std::string& note : result.notes) Print_Error("note: " + note);
  // A catalogue restored with its problems opens for reading, as a damaged
  // one does.
  s.Open_Catalogue(policy.asked ? Access::Read : Access::Write);
  // The counts come from the session's freshly opened catalogue, so they describe what was
  // restored and not what was there before.
  Record()
      .Add("disks", static_cast<std::int64_t>(s.dm->CD_T.RecordCount()))
      .Add("groups", static_cast<std::int64_t>(s.dm->Heading_T.RecordCount()))
      .Print(s.options.json);
  return kExit_Done;
}

int Command_Exchange(Session& s, const std::vector<std::string>& args) {
  const Arguments a(args, {"--group"}, {});
  const auto& p = a.Positional();
  if (a.Help() || p.size() < 2) return Print_Help(kExchange_Help, a.Help());
  const std::string& action = p[0];
  const std::string folder = Absolute(p[1]);
  // An absent --group stays distinct from a given one: export refuses the option, while list and
  // import pass group 0 when it is absent.
  const auto group_text = Single_Value(a.Values("--group"), "--group");
  auto print_rows = [&](const std::vector<exchange::Exchange_Row>& rows) {
    for (const auto& row : rows) {
      Record()
          .Add("exchange_id", static_cast<std::int64_t>(row.exchange_id))
          .Add("name", row.name)
          .Add("state", exchange::State_Word(row.state))
          .Print(s.options.json);
    }
  };
  try {
    if (action == "export") {
      // Export needs the action, DIR and at least one id, hence three positionals. For "export out
      // 4 7" the ids start at index 2 and are 4 and 7.
      if (p.size() < 3 || group_text) return Print_Help(kExchange_Help, false);
      std::vector<std::int32_t> ids;
      for (std::size_t i = 2; i < p.size(); ++i) ids.push_back(Parse_Id(p[i], "disk"));
      s.Open_Catalogue(Access::Read);
      // All ids are checked before the export starts, so one unknown number fails the command
      // while DIR is still untouched.
      for (const std::int32_t id : ids) {
        if (!s.dm->Locate_Disk(id))
          throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(id));
      }
      const auto result = exchange::Export_Disks(*s.dm, folder, ids);
      // No result means no export to report; the command ends as failed without a record.
      if (!result) return kExit_Failed;
      Record()
          .Add("disks", std::int64_t{result->disks})
          .Add("files", std::int64_t{result->files})
          .Print(s.options.json);
      return kExit_Done;
    }
    if (action == "list" || action == "import") {
      if (p.size() != 2) return Print_Help(kExchange_Help, false);
      // Listing only compares, so it opens for reading; import changes the catalogue and needs
      // write access from the start.
      s.Open_Catalogue(action == "list" ? Access::Read : Access::Write);
      const std::int32_t group = group_text ? Find_Group(*s.dm, *group_text) : 0;
      if (action == "list") {
        const auto list = exchange::List_Exchange(*s.dm, folder, group);
        if (!list.table_found)
          throw Cli_Error(kExit_Failed, "\"" + folder + "\" holds no exchange table (ecd.dat)");
        print_rows(list.rows);
        return kExit_Done;
      }
      const auto result = exchange::Import_Exchange(*s.dm, *s.cache, folder, group);
      if (!result.list.table_found) {
        throw Cli_Error(kExit_Failed, "\"" + folder + "\" holds no exchange table (ecd.dat)");
      }
      print_rows(result.list.rows);
      return kExit_Done;
    }
  } catch (const Error& e) {
    // Errors of the core are passed on with their own text, as a failed command.
    throw Cli_Error(kExit_Failed, e.what());
  }
  // Every known action has returned or thrown by now, so only an unknown word gets here, without
  // the catalogue having been opened.
  throw Cli_Error(kExit_Usage,
                  "unknown exchange action \"" + action + "\" (export, list or import)");
}

}  // namespace tessary::cli
