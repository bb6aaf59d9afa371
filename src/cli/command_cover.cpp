// SPDX-License-Identifier: GPL-3.0-or-later
// `cover-info DISK_ID... [-o DIR]`.

#include "cli/command_cover.h"

#include <cstdio>

#include "core/extensions/cover_info.h"
#include "core/settings/paths.h"

namespace tessary::cli {

namespace {

// Turns disk ids into cover description files through Write_Cover_Files and prints one record for
// each file it reports back. Ids and options are checked before the catalogue is opened. The
// descriptions are matched to the ids by position, which is how each record gets its disk id.
const char* const kHelp =
    "Usage: tessary-cli cover-info DISK_ID... [-o DIR]\n"
    "Writes the description file a cover designer reads, cd_<id>.cd_cover_info,\n"
    "for each disk, and for several disks the list file <date>.cd_cover_list that\n"
    "names them in order, into DIR (default: the program's temporary folder).\n"
    "Prints one line per file: kind (disk or list), disk id (empty for the list)\n"
    "and path.\n"
    "Exit status: 0 done, 1 a disk does not exist or a file cannot be written,\n"
    "2 bad usage.\n";

}  // namespace

int Command_Cover_Info(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"-o"}, {});
  if (args.Help()) {
    std::fputs(kHelp, stdout);
    return kExit_Done;
  }
  const auto& pos = args.Positional();
  if (pos.empty()) {
    std::fputs(kHelp, stderr);
    return kExit_Usage;
  }
  std::vector<std::int32_t> disks;
  for (const std::string& p : pos) disks.push_back(Parse_Id(p, "disk"));
  const auto dir = Single_Value(args.Values("-o"), "-o");
  s.Open_Catalogue();
  const std::string folder = dir ? *dir : settings::Temp_Folder();
  extensions::Cover_Files files;
  const bool whole = extensions::Write_Cover_Files(*s.dm, *s.cache, s.messages->Dates(), disks, folder,
                                                   s.dm->Now(), s.progress, files);
  // The loop is bounded by the descriptions and not by the disks, and it runs before the result is
  // tested. Files that were written are therefore reported even when an id turns out to be
  // missing.
  for (std::size_t i = 0; i < files.descriptions.size(); ++i) {
    Record r;
    r.Add("kind", "disk").Add("disk_id", std::int64_t{disks[i]}).Add("path", files.descriptions[i]);
    r.Print(s.options.json);
  }
  if (!whole) {
    throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(files.missing_disk));
  }
  // The path is empty when no list file was written, as for a single disk.
  if (!files.list.empty()) {
    Record r;
    r.Add("kind", "list").Add("disk_id", "").Add("path", files.list);
    r.Print(s.options.json);
  }
  return kExit_Done;
}

}  // namespace tessary::cli
