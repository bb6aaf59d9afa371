// SPDX-License-Identifier: GPL-3.0-or-later
// tessary-cli add: the add-disk workflow without its dialog.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_compare.h"
#include "cli/session.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/platform/cd_drives.h"
#include "core/scanning/audio_cd_data.h"
#include "core/platform/volumes.h"
#include "core/compare/change_report.h"
#include "core/scanning/add_disk.h"
#include "core/scanning/exclude_masks.h"
#include "core/scanning/proposals.h"
#include "core/scanning/scheme_import.h"

namespace tessary::cli {

namespace {

const char* const kAdd_Help =
    "Usage: tessary-cli [--yes] add ROOT [options]\n"
    "Reads a mount point or any folder as a new disk and prints:\n"
    "id name folders files used_size\n"
    "\n"
    "  --name NAME          disk name (default: proposed from the volume label)\n"
    "  --group PATH         group path like Music\\Rock (missing groups after yes)\n"
    "  --description TEXT   description (default: proposed)\n"
    "  --media CODE         media type code\n"
    "  --code TEXT          disk code\n"
    "  --location ID        storage location\n"
    "  --crc                compute CRC-32 of every file\n"
    "  --folders-only       list folders only\n"
    "  --import SCHEME      import files with this import scheme\n"
    "  --folder SUBPATH     limit the scan to this folder of ROOT (relative to ROOT,\n"
    "                       or an absolute path inside it)\n"
    "  --exclude MASK       leave out folders and files matching MASK (repeatable;\n"
    "                       the search's masks, against names and paths below ROOT\n"
    "                       such as photos/raw); what is left out is not read or\n"
    "                       counted. The masks are remembered with the adding options\n"
    "  --update             the volume is catalogued: read it again, keeping its loans;\n"
    "                       what changed since is summed up on standard error before\n"
    "                       the old reading is replaced\n"
    "  --changes            with --update: also print each change, one line each, before\n"
    "                       the disk's line (as verify prints them)\n"
    "  --new                add it as a new disk even when it is catalogued\n";

std::int64_t Parse_Number(const std::string& text, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
    throw Cli_Error(kExit_Usage, std::string("not a number for ") + what + ": " + text);
  }
  return v;
}

// The folder --folder names, as a full path under `root` (which ends in
// "/"). A relative SUBPATH is taken from the root; an absolute one must lie
// in it. Links are resolved; the result must be a folder inside the root,
// on the root's file system (the walk does not leave it). The root itself
// gives "" (no limit).
std::string Selected_Folder(const std::string& root, const std::string& sub) {
  namespace fs = std::filesystem;
  if (sub.empty()) throw Cli_Error(kExit_Usage, "--folder needs a folder of ROOT");
  const fs::path wanted = sub.front() == '/' ? fs::path(sub) : fs::path(root) / sub;
  std::error_code ec;
  const fs::path real = fs::canonical(wanted, ec);
  if (ec) throw Cli_Error(kExit_Usage, "--folder " + sub + ": no such folder in " + root);
  std::string path = real.string();
  const std::string bare_root = root.size() > 1 ? root.substr(0, root.size() - 1) : root;
  if (path == bare_root) return {};  // the whole root: no limit
  const bool inside =
      root == "/" ? path != "/"
                  : path.size() > bare_root.size() && path.compare(0, root.size(), root) == 0;
  if (!inside) {
    throw Cli_Error(kExit_Usage,
                    "--folder " + sub + " leads to " + path + ", which is not inside " + root);
  }
  if (!fs::is_directory(real, ec))
    throw Cli_Error(kExit_Usage, "--folder " + sub + " is not a folder");
  struct stat root_st {
  }, folder_st{};
  if (::stat(root.c_str(), &root_st) == 0 && ::stat(path.c_str(), &folder_st) == 0 &&
      root_st.st_dev != folder_st.st_dev) {
    throw Cli_Error(kExit_Usage, "--folder " + sub + " lies on another file system than " + root);
  }
  return path;
}

// The summary of what the scan could not read, on standard error after the
// record: the count, then one path and reason per line, tab between them.
void Print_Warnings(const scanning::Scan_Warnings& warnings) {
  if (warnings.empty()) return;
  const std::size_t n = warnings.size();
  Print_Error(std::to_string(n) + (n == 1 ? " entry" : " entries") +
              " could not be read; the disk is incomplete:");
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  for (const auto& w : warnings) {
    std::fprintf(stderr, "%s\t%s\n", Tsv_Field(w.path, terminal).c_str(),
                 Tsv_Field(w.reason, terminal).c_str());
  }
}

}  // namespace

int Command_Add(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv,
                 {"--name", "--group", "--description", "--media", "--code", "--location",
                  "--import", "--folder", "--exclude"},
                 {"--crc", "--folders-only", "--update", "--new", "--changes"});
  if (args.Help()) {
    std::fputs(kAdd_Help, stdout);
    return kExit_Done;
  }
  if (args.Positional().size() != 1)
    throw Cli_Error(kExit_Usage, "add takes one ROOT (try add --help)");
  if (args.Flag("--update") && args.Flag("--new"))
    throw Cli_Error(kExit_Usage, "--update and --new exclude each other");
  if (args.Flag("--folders-only") && args.Value("--import")) {
    throw Cli_Error(kExit_Usage, "--folders-only and --import exclude each other");
  }
  if (args.Flag("--changes") && !args.Flag("--update")) {
    throw Cli_Error(kExit_Usage, "--changes lists what an --update changes: give --update too");
  }
  const std::vector<std::string> excludes = args.Values("--exclude");
  for (const std::string& m : excludes) {
    const std::string problem = scanning::Exclude_Mask_Problem(m);
    if (!problem.empty()) throw Cli_Error(kExit_Usage, "--exclude \"" + m + "\": " + problem);
  }

  std::error_code ec;
  const auto canonical = std::filesystem::canonical(args.Positional()[0], ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) {
    throw Cli_Error(kExit_Failed, "not a folder: " + args.Positional()[0]);
  }
  std::string root = canonical.string();
  if (root.back() != '/') root += '/';

  s.Open_Catalogue();
  catalogue::TDM& dm = *s.dm;
  platform::Volumes& volumes = platform::Real_Volumes();

  scanning::Drive_Reading reading = scanning::Read_Drive(dm, volumes, root);
  if (reading.state == scanning::Drive_State::No_Disk) {
    throw Cli_Error(kExit_Failed, "no readable volume at " + root);
  }

  catalogue::T_Disk_Params p;
  const bool catalogued = reading.state == scanning::Drive_State::Catalogued_Disk;
  if (catalogued && !args.Flag("--update") && !args.Flag("--new")) {
    // The disk named is the one recognised for this very root: a folder has
    // a serial of its own, so another folder of the same drive never matches.
    throw Cli_Error(kExit_Failed,
                    "\"" + dm.Get_Disk_Name(reading.disk_id) + "\" (disk " +
                        std::to_string(reading.disk_id) + " in " +
                        catalogue::Group_Path_Text(dm, dm.Get_Disk_Group(reading.disk_id)) +
                        ", read from " + root + "): " + dm.texts().Text("cap_Update_Disk") +
                        " (use --update to read it again, --new to add it as another disk)");
  }
  std::string group_text;
  if (catalogued && args.Flag("--update")) {
    // The catalogued disk's own fields are kept for the new reading, its
    // loading date included.
    dm.Get_Disk_Params(reading.disk_id, p);
    group_text = catalogue::Group_Path_Text(dm, p.Heading_ID);
    scanning::Fill_From_Reading(p, reading, root, p.Loading_Date);
  } else {
    reading.disk_id = -1;
    scanning::Fill_From_Reading(p, reading, root, dm.Now());
  }

  scanning::Scan_Options options;
  options.calculate_crc = args.Flag("--crc");
  options.scan_only_folders = args.Flag("--folders-only");
  options.import_files = args.Value("--import").has_value();
  options.exclude_masks = excludes;
  p.Adding_Mode = options.scan_only_folders ? 1 : options.import_files ? 2 : 0;

  if (const auto g = args.Value("--group")) {
    group_text = *g;
  } else if (group_text.empty()) {
    // The first group of the tree.
    dm.Heading_T.First();
    group_text = catalogue::Group_Path_Text(
        dm, static_cast<std::int32_t>(dm.Heading_T.Fields(dm.heading_col.Id).AsInteger()));
  }
  if (const auto folder = args.Value("--folder"))
    p.Selected_Folder = Selected_Folder(root, *folder);

  if (reading.disk_id < 0) {
    // A new disk: the proposals of the templates, then what was given.
    scanning::Proposal_Input in;
    in.reading = &reading;
    in.root = root;
    in.group_path = group_text;
    in.options = options;
    if (const auto scheme = args.Value("--import")) in.scheme_name = *scheme;
    const scanning::Proposals proposed = scanning::Make_Proposals(dm, *s.settings, *s.messages, in);
    p.Name = proposed.name;
    p.Descript = proposed.description;
    p.Code = proposed.code;
  }
  if (const auto v = args.Value("--name")) p.Name = *v;
  if (const auto v = args.Value("--description")) p.Descript = *v;
  if (const auto v = args.Value("--code")) p.Code = *v;
  if (const auto v = args.Value("--media")) {
    const auto code = static_cast<std::int32_t>(Parse_Number(*v, "--media"));
    if (catalogue::Media_Type_Name(code).empty()) {
      throw Cli_Error(kExit_Usage, "--media " + *v + " is not a media type code");
    }
    p.CDType = code;
  }
  if (const auto v = args.Value("--location")) {
    const auto location = static_cast<std::int32_t>(Parse_Number(*v, "--location"));
    // 0 is "no location"; anything else must be a location of the catalogue.
    if (location < 0 ||
        (location > 0 && !(dm.Location_T.Active() &&
                           dm.Location_T.Locate("ID", catalogue::Value{std::int64_t{location}})))) {
      throw Cli_Error(kExit_Usage, "--location " + *v + " is not a location of the catalogue");
    }
    p.Location_ID = location;
  }

  // A folder's own size is what the large-volume questions and the progress
  // weigh. Summing it costs a walk as long as the scan's listing, so it is
  // done only when it can change something: a question that is not answered
  // by --yes already, or a progress bar on the terminal.
  const bool may_ask = (options.import_files || options.calculate_crc) && !s.options.yes;
  if (reading.volume.is_folder && (may_ask || Stderr_Can_Draw())) {
    scanning::Measure_Folder(volumes, reading, root);
  }

  scanning::Confirm_Checks checks;
  checks.group_text = group_text;
  checks.import_files = options.import_files;
  checks.calculate_crc = options.calculate_crc;
  checks.folder_size = reading.folder_size;
  std::string failed;
  if (!scanning::Check_Add_Confirm(dm, p, checks, failed)) {
    if (failed == "group") throw Cli_Error(kExit_Failed, "not a usable group: " + group_text);
    return kExit_Failed;
  }

  scanning::Scan_Context context{dm, *s.cache, volumes, s.progress, s.prompter,
                                 {}, nullptr,  {},      {}};
  if (reading.folder_size) context.expected_bytes = *reading.folder_size;
  // The disc in a CD drive gives its CDDB id, track count and track tags.
  scanning::Audio_Cd_Reader audio_cd(platform::Real_Cd_Devices(), volumes,
                                     s.settings->Get_Int(settings::Key::CDAudioInterface),
                                     s.prompter, *s.messages);
  audio_cd.Attach(context);
  std::unique_ptr<scanning::Scheme_Import> import;
  if (const auto scheme = args.Value("--import")) {
    std::string error;
    import = scanning::Open_Scheme_Import(*scheme, s.program_folder, s.prompter, error);
    if (!import) throw Cli_Error(kExit_Failed, error);
    context.import_rules = import->Rules();
    context.converters = import->Host();
  }

  if (catalogued && args.Flag("--update")) {
    // What the new reading changes, said before the old one is replaced.
    const bool list = args.Flag("--changes");
    const bool json = s.options.json;
    const std::int32_t old_id = p.Disk_ID;
    context.before_replace = [list, json, old_id](Expected<catalogue::TDm_Disk&> old_listing,
                                                 catalogue::TDm_Disk& fresh) {
      const std::string disk = "disk " + std::to_string(old_id);
      if (!old_listing || !old_listing->Damage.empty()) {
        const std::string why =
            old_listing ? old_listing->Damage
            : old_listing.status().kind() == Status::Kind::Not_Found
                ? std::string()
                : catalogue::Listing_Problem_Text(old_listing.status());
        Print_Error(disk + ": the catalogued listing " +
                    (why.empty() ? std::string("is missing") : "is damaged (" + why + ")") +
                    "; no change report, the disk is read again all the same");
        return true;
      }
      const compare::Change_Report report = compare::Compare_Listings(*old_listing, fresh);
      if (list) {
        Print_Changes(report, json);
        std::fflush(stdout);
      }
      Print_Error(disk + " read again: " + compare::Summary_Text(report) + " (" +
                  compare::Totals_Text(report) + ")");
      return true;
    };
  }

  const std::int32_t id = scanning::Add_Disk(context, p, options);
  // The masks of a reading that was kept are offered for the next one.
  if (!excludes.empty() && id >= 0) {
    try {
      scanning::Remember_Exclude_Masks(*s.settings, excludes);
    } catch (const Error& e) {
      Print_Error(std::string("note: the exclude masks were not remembered: ") + e.what());
    }
  }
  if (id < 0) throw Cli_Error(kExit_Failed, "cancelled: nothing of the disk was kept");

  const std::int64_t files = context.last_scan.file_rows;
  catalogue::T_Disk_Params added;
  dm.Get_Disk_Params(id, added);
  Record()
      .Add("id", std::int64_t{id})
      .Add("name", added.Name)
      .Add("folders", std::int64_t{added.Folders_Count})
      .Add("files", files)
      .Add("used_size", added.Disk_Size)
      .Print(s.options.json);
  Print_Warnings(context.last_scan.warnings);
  return kExit_Done;
}

}  // namespace tessary::cli
