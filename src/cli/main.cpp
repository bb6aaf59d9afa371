// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli: the catalogue's own operations without a display.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/command_cddb.h"
#include "cli/command_cover.h"
#include "cli/command_report.h"
#include "cli/session.h"
#include "core/base/error.h"
#include "core/base/version.h"

namespace {

using namespace tessary::cli;

// Turns a command line into the run of one command and an exit status. Run reads the global
// options before the command word, then separates those that follow it from the command's own
// words; both passes use Take_Global_Option with the same state, so an option given on both sides
// is noticed. The command is looked up in kCommands, a Session is built from the options and given
// the command's access, and only then does the handler run. main turns exceptions into a message
// and a status.
const char* const kUsage =
    "Usage: tessary-cli [--db DIR] [--ini FILE] [--json] [--yes] COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  add ROOT            read a mount point or folder as a new disk\n"
    "  disks               list the disks\n"
    "  groups              list the groups\n"
    "  group add|rename|rm change the groups\n"
    "  info DISK_ID        the fields of a disk\n"
    "  ls DISK_ID [PATH]   the contents of a folder of a disk (--sort name|size|type|date)\n"
    "  body DISK_ID PATH   the stored body of a file\n"
    "  props DISK_ID PATH  the stored properties of a file (tags, photo, film, PDF)\n"
    "  search [MASKS]      search the catalogue (search --help for the conditions)\n"
    "  index status|rebuild\n"
    "                      the disks' name indexes that speed up search\n"
    "  rm DISK_ID...       delete disks\n"
    "  check [--repair]    check the catalogue's files and what they name; repair\n"
    "  locate DISK_ID PATH ROOT\n"
    "                      look for the copies of a catalogued entry below ROOT\n"
    "  report disks|space -o FILE\n"
    "                      write a report (.htm, .txt, .csv, .xls, .rtf); ls and search\n"
    "                      take -o FILE too\n"
    "  codify              give every disk without a code the code of its id\n"
    "  export-tables DIR   write the catalogue tables as spreadsheet files\n"
    "  disk set DISK_ID... set location, media, price, barcode or group of disks\n"
    "  loan add|return|rm  lend disks, mark loans returned, delete loans\n"
    "  loans               list the loans (--open, --overdue, --completed, ...)\n"
    "  borrower add|rename|rm|ls\n"
    "  location add|rename|rm|ls\n"
    "                      change the borrowers and the disks' locations\n"
    "  disk set-location DISK_ID... LOCATION\n"
    "                      put disks on a location\n"
    "  backup FILE.tsa     pack the whole catalogue into one archive file (--damaged)\n"
    "  restore FILE.tsa    replace the catalogue by an archive's contents (--yes,\n"
    "                      --damaged)\n"
    "  exchange export|list|import DIR\n"
    "                      move disks between catalogues through a folder\n"
    "  verify DISK_ID [ROOT]\n"
    "                      compare a disk with the catalogue (--crc reads the files)\n"
    "  duplicates          files stored more than once (--by crc|name|size)\n"
    "  cd drives|toc       the CD drives; the table of contents of a disc with its\n"
    "                      CDDB disc id\n"
    "  cddb DISK_ID        look an audio CD up on a CDDB server (--pick N stores an entry)\n"
    "  cover-info DISK_ID...\n"
    "                      write the description files a cover designer reads (-o DIR)\n"
    "  mount MOUNTPOINT    show the catalogue as a read-only file system\n"
    "                      (--group PATH|ID, --foreground)\n"
    "  serve               a read-only web view of the catalogue and a JSON API\n"
    "                      (--listen ADDR:PORT, --password-file, --cert/--key; serve --help)\n"
    "\n"
    "Options:\n"
    "  --db DIR      the database folder (default: the Database_Path setting)\n"
    "  --ini FILE    the settings file\n"
    "  --json        one JSON object per output line; a text that is not valid UTF-8\n"
    "                shows U+FFFD, and \"<field>_bytes\" beside it holds its exact bytes\n"
    "                in hex\n"
    "  --yes         answer yes to every question\n"
    "  -h, --help    this help; COMMAND --help for a command\n"
    "  --version     the program's version\n"
    "The options --db, --ini, --json and --yes may also follow the command.\n"
    "\n"
    "Output: one record per line, fields separated by tabs; inside a field backslash,\n"
    "tab, carriage return and line break are written as \\\\, \\t, \\r and \\n, and on a\n"
    "terminal other control characters and invalid UTF-8 bytes as \\xHH.\n"
    "Exit status: 0 done, 1 the operation failed or was refused, 2 bad usage.\n";

// One row of the command table. `run` receives the words after the command, without its name and
// without the global options already taken out, and returns the exit status.
struct Command {
  const char* name;
  int (*run)(Session&, const std::vector<std::string>&);
  Access access;  // reading commands share the catalogue and change nothing
};

// Searched from top to bottom by exact name. The access is fixed per command before its words are
// looked at, so a command with several verbs gets what its most demanding verb needs: "exchange
// list" runs with Write as "exchange import" does. The help text in kUsage is separate and has to
// be kept in step by hand.
const Command kCommands[] = {
    {"add", Command_Add, Access::Write},
    {"disks", Command_Disks, Access::Read},
    {"groups", Command_Groups, Access::Read},
    {"group", Command_Group, Access::Write},
    {"info", Command_Info, Access::Read},
    {"ls", Command_Ls, Access::Read},
    {"body", Command_Body, Access::Read},
    {"props", Command_Props, Access::Read},
    {"search", Command_Search, Access::Read},
    {"rm", Command_Rm, Access::Write},
    {"check", Command_Check, Access::Read},
    {"locate", Command_Locate, Access::Read},
    {"index", Command_Index, Access::Read},
    {"report", Command_Report, Access::Read},
    {"codify", Command_Codify, Access::Write},
    {"export-tables", Command_Export_Tables, Access::Read},
    {"loan", Command_Loan, Access::Write},
    {"loans", Command_Loans, Access::Read},
    {"borrower", Command_Borrower, Access::Write},
    {"location", Command_Location, Access::Write},
    {"disk", Command_Disk_Commands, Access::Write},
    {"backup", Command_Backup, Access::Read},
    {"restore", Command_Restore, Access::Write},
    {"exchange", Command_Exchange, Access::Write},
    {"verify", Command_Verify, Access::Read},
    {"duplicates", Command_Duplicates, Access::Read},
    {"cd", Command_Cd, Access::Read},
    {"cddb", Command_Cddb, Access::Write},
    {"cover-info", Command_Cover_Info, Access::Read},
    // Reads without the catalogue's lock, following other processes' changes.
    {"mount", Command_Mount, Access::Read},
    {"serve", Command_Serve, Access::Read},
};

// Takes one global option at args[i] into `options`; false when args[i] is
// not one. `i` moves past a value given as the next word.
bool Take_Global_Option(const std::vector<std::string>& args, std::size_t& i,
                        Global_Options& options, bool& ini_given, bool before_command) {
  // Refers to the word itself, so it still names the option after the helper below has moved `i`
  // on.
  const std::string& a = args[i];
  // Fetches the value in either spelling. "--db=x" yields "x" and leaves `i` alone; "--db"
  // followed by "x" yields "x" and moves `i` onto it, so the caller's loop does not read the value
  // as a word of its own. "--db=" gives an empty value.
  auto value = [&](const char* name) -> std::string {
    const std::string prefix = std::string(name) + "=";
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
    // The option is the last word, so there is nothing to take. A following word is accepted as it
    // is, even when it begins with a dash.
    if (i + 1 >= args.size())
      throw Cli_Error(kExit_Usage, std::string("option ") + name + " needs a value");
    return args[++i];
  };
  if (a == "--json") {
    options.json = true;
  } else if (a == "--yes") {
    options.yes = true;
  } else if (a == "--db" || a.rfind("--db=", 0) == 0) {
    // One catalogue: a second one would silently replace the first.
    if (options.db_given) throw Cli_Error(kExit_Usage, "option --db is given more than once");
    options.db = value("--db");
    options.db_given = true;
  } else if (a == "--ini" || a.rfind("--ini=", 0) == 0 ||
             (before_command && a.rfind("/i=", 0) == 0)) {
    // One settings file: a second one would silently replace the first.
    if (ini_given) throw Cli_Error(kExit_Usage, "option --ini is given more than once");
    ini_given = true;
    // "/i=" is three characters long. That spelling gets here only before the command; after it
    // such a word could be a path, and it is passed on to the command.
    options.ini = a.rfind("/i=", 0) == 0 ? a.substr(3) : value("--ini");
  } else {
    // `i` is unchanged here, so the caller can still treat the word as something else.
    return false;
  }
  return true;
}

// Returns the exit status of the command. Usage errors leave as Cli_Error and are printed by main.
int Run(int argc, char** argv) {
  Global_Options options;
  bool ini_given = false;
  const std::vector<std::string> all(argv, argv + argc);
  // Word 0 is the program's name. After the loop `i` stands on the command word, or at the end
  // when there is none.
  std::size_t i = 1;
  for (; i < all.size(); ++i) {
    const std::string& a = all[i];
    // Acts at once, so words after it are not checked. This holds only before the command; a later
    // --version or --help goes to the command itself.
    if (a == "--version") {
      std::printf("tessary-cli %s\n", tessary::kVersion_Text);
      return kExit_Done;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return kExit_Done;
    } else if (Take_Global_Option(all, i, options, ini_given, /*before_command=*/true)) {
    } else if (!a.empty() && a[0] == '-') {
      // Only words with a leading dash are refused here. An empty word falls through to the break,
      // is taken as the command name and fails in the lookup.
      throw Cli_Error(kExit_Usage, "unknown option " + a + " (try --help)");
    } else {
      break;
    }
  }
  if (i >= all.size()) {
    // Goes to stderr, unlike --help, because here the text reports a mistake and must not mix with
    // output that a script reads.
    std::fputs(kUsage, stderr);
    return kExit_Usage;
  }
  const std::string name = all[i];
  // The global options may follow the command too, anywhere before "--"
  // (a command's own option whose value is one of them takes it as
  // --option=VALUE).
  std::vector<std::string> args;
  // `j` may also be moved on inside Take_Global_Option, when an option's value is the next word.
  for (std::size_t j = i + 1; j < all.size(); ++j) {
    if (all[j] == "--") {
      // The "--" is kept along with all that follows, so the command sees the marker too. "ls
      // --json 5 -- --yes" sets json and passes "5", "--", "--yes"; yes stays unset.
      args.insert(args.end(), all.begin() + static_cast<std::ptrdiff_t>(j), all.end());
      break;
    }
    if (!Take_Global_Option(all, j, options, ini_given, /*before_command=*/false))
      args.push_back(all[j]);
  }
  for (const auto& c : kCommands) {
    if (name != c.name) continue;
    // Built only once the name has matched, so an unknown command creates no session.
    Session session(options);
    // Must be set before the handler runs, since the handler is what opens the catalogue.
    session.command_access = c.access;
    return c.run(session, args);
  }
  throw Cli_Error(kExit_Usage, "unknown command \"" + name + "\" (try --help)");
}

}  // namespace

// The one place where exceptions become exit statuses. Cli_Error brings its own status, so usage
// errors can be told from failures; the other two kinds count as a failed operation.
int main(int argc, char** argv) {
  try {
    const int status = Run(argc, argv);
    std::fflush(stdout);
    return status;
  } catch (const Cli_Error& e) {
    // Rows printed before the failure are pushed out first, so that they come ahead of the
    // message. The other handlers do the same.
    std::fflush(stdout);
    // An empty text means that only the status is to be reported.
    if (*e.what()) Print_Error(e.what());
    return e.status();
  } catch (const tessary::Error& e) {
    std::fflush(stdout);
    Print_Error(e.what());
    return kExit_Failed;
  } catch (const std::exception& e) {
    // Catches what the standard library throws, such as a failed allocation, so that it too ends
    // with a message and a status instead of terminating the program.
    std::fflush(stdout);
    Print_Error(e.what());
    return kExit_Failed;
  }
}
