// SPDX-License-Identifier: GPL-3.0-or-later
// The locate command: looks for the copies of a catalogued file or folder
// below a folder of this computer, by name (and size), and with --crc checks
// each copy's CRC-32 against the catalogued one.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/session.h"
#include "core/platform/directory_walker.h"
#include "core/search/locate.h"

namespace tessary::cli {

namespace {

// The exit statuses promised here are kept in two ways by Command_Locate: the returned status, and
// the codes carried by the Cli_Error exceptions it throws.
const char* const kLocate_Help =
    "Usage: tessary-cli locate DISK_ID PATH ROOT [--size] [--crc]\n"
    "Looks below the folder ROOT of this computer for files (or folders) named like\n"
    "the catalogued entry PATH (\"/A/B/name\") of the disk, without regard to case.\n"
    "  --size   a file must also have the catalogued size\n"
    "  --crc    check the CRC-32 of every file found against the catalogued one\n"
    "\n"
    "One line per copy found, in the order the folders list them: path, and with\n"
    "--crc also match|differs|unreadable and the file's CRC-32. Folders found are\n"
    "listed after their own contents. The walk never follows links and stays on\n"
    "the file system of ROOT; Ctrl+C stops it.\n"
    "Exit status: 0 done (with --crc: every copy found matches), 1 a copy differs or\n"
    "cannot be read, no copy was found to check, or the entry is unknown; 2 bad usage.\n";

// Ctrl+C ends the walk at the next folder.
class Interrupt_Walk final : public search::Locate_Events {
 public:
  // The folder name is ignored, since only the interrupt state decides; returning false is what
  // asks the walk to stop.
  bool Folder_Entered(const std::string&) override { return !Interrupted(); }
};

}  // namespace

int Command_Locate(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {"--size", "--crc"});
  const auto& pos = args.Positional();
  // Tested before the argument count, so that --help alone is answered with exit status 0 and not
  // treated as bad usage.
  if (args.Help()) {
    std::fputs(kLocate_Help, stdout);
    return kExit_Done;
  }
  if (pos.size() != 3) {
    std::fputs(kLocate_Help, stderr);
    return kExit_Usage;
  }
  const std::int32_t disk_id = Parse_Id(pos[0], "disk");
  const std::string& path = pos[1];
  const auto root = search::Locate_Root(pos[2]);
  if (!root) throw Cli_Error(kExit_Usage, "ROOT is empty: name the folder to look in");
  const bool compare_size = args.Flag("--size");
  const bool check_crc = args.Flag("--crc");

  s.Open_Catalogue();
  if (!s.dm->Locate_Disk(disk_id)) {
    throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(disk_id));
  }
  Expected<catalogue::TDm_Disk&> listing = s.cache->Get_Listing(disk_id);
  if (!listing) {
    throw Cli_Error(kExit_Failed, s.cache->Unavailable_Text(disk_id, listing.status()));
  }
  const auto item = search::Catalogued_Item(*listing, path);
  if (!item) {
    throw Cli_Error(kExit_Failed,
                    "no file or folder \"" + path + "\" on disk " + std::to_string(disk_id));
  }
  // A folder is refused before the CRC-32 test below, so it gets its own message. Once both tests
  // have passed, --crc guarantees that item->crc32 holds a value, and the loop over the hits
  // dereferences it without asking again.
  if (check_crc && item->is_folder) {
    throw Cli_Error(kExit_Failed, "\"" + path + "\" is a folder: folders have no CRC-32");
  }
  if (check_crc && !item->crc32) {
    throw Cli_Error(kExit_Failed, "the catalogue holds no CRC-32 for \"" + path +
                                      "\" (the disk was read without CRC-32s)");
  }

  platform::Posix_Directory_Walker walker;
  Interrupt_Walk events;
  s.progress.Progress_Start(Progress::Kind::Search, /*cancellable=*/true, 0);
  // The walk gathers all hits before the first one is printed or has its CRC-32 checked, so
  // progress covers the search alone.
  const search::Locate_Result result =
      search::Locate_On_Computer(*item, *root, compare_size, walker, events);
  s.progress.Progress_Finish();
  if (result.root_missing) {
    throw Cli_Error(kExit_Failed, "the folder \"" + pos[2] + "\" cannot be opened");
  }

  int status = kExit_Done;
  // The status can only go from done to failed. With the results match, differs, match, the last
  // one does not restore it, and the command returns kExit_Failed.
  for (const std::string& hit : result.hits) {
    Record r;
    r.Add("path", hit);
    if (check_crc) {
      const search::Crc_Check_Result crc = search::Check_Crc32(hit, *item->crc32, walker);
      const char* state = crc.outcome == search::Crc_Check::Equal       ? "match"
                          : crc.outcome == search::Crc_Check::Different ? "differs"
                                                                        : "unreadable";
      r.Add("crc", state);
      // An unreadable file still gets a crc32 field, left empty, so every record printed under
      // --crc has the same three fields.
      r.Add("crc32",
            crc.outcome == search::Crc_Check::Unreadable ? std::string() : Hex8(crc.crc32));
      if (crc.outcome != search::Crc_Check::Equal) status = kExit_Failed;
    }
    r.Print(s.options.json);
  }
  std::fflush(stdout);
  // Skipped folders are reported but leave the status alone: two unreadable folders and three
  // matching copies still end with kExit_Done.
  if (result.unreadable_folders > 0) {
    Print_Error(std::to_string(result.unreadable_folders) +
                " folder(s) could not be read and were skipped");
  }
  // Comes after the loop, so copies found before the interruption are still printed and, with
  // --crc, checked. It also precedes the test for no hits, because a stopped walk cannot prove
  // that no copy exists.
  if (result.cancelled) {
    throw Cli_Error(kExit_Failed,
                    "stopped: " + std::to_string(result.hits.size()) + " copies found so far");
  }
  // Without --crc an empty result is not an error, and the command returns kExit_Done having
  // printed no records.
  if (check_crc && result.hits.empty()) {
    throw Cli_Error(kExit_Failed, "no copy of \"" + path + "\" found to check");
  }
  return status;
}

}  // namespace tessary::cli
