// tessary-cli add: the add-disk workflow without its dialog.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/session.h"
#include "core/base/text.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/platform/volumes.h"
#include "core/scanning/add_disk.h"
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
    "  --folder SUBPATH     limit the scan to this folder of ROOT\n"
    "  --update             the volume is catalogued: read it again, keeping its loans\n"
    "  --new                add it as a new disk even when it is catalogued\n";

std::int64_t Parse_Number(const std::string& text, const char* what) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') throw Cli_Error(kExit_Usage, std::string("not a number for ") + what + ": " + text);
  return v;
}

}  // namespace

int Command_Add(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv,
                 {"--name", "--group", "--description", "--media", "--code", "--location", "--import", "--folder"},
                 {"--crc", "--folders-only", "--update", "--new"});
  if (args.Help()) {
    std::fputs(kAdd_Help, stdout);
    return kExit_Done;
  }
  if (args.Positional().size() != 1) throw Cli_Error(kExit_Usage, "add takes one ROOT (try add --help)");
  if (args.Flag("--update") && args.Flag("--new")) throw Cli_Error(kExit_Usage, "--update and --new exclude each other");
  if (args.Flag("--folders-only") && args.Value("--import")) {
    throw Cli_Error(kExit_Usage, "--folders-only and --import exclude each other");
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
    throw Cli_Error(kExit_Failed, "\"" + dm.Get_Disk_Name(reading.disk_id) + "\" (disk " +
                                      std::to_string(reading.disk_id) + "): " +
                                      dm.texts().Text("cap_Update_Disk") +
                                      " (use --update to read it again, --new to add it as another disk)");
  }
  std::string group_text;
  if (catalogued && args.Flag("--update")) {
    // The catalogued disk's own fields are kept for the new reading.
    dm.Get_Disk_Params(reading.disk_id, p);
    group_text = catalogue::Group_Path_Text(dm, p.Heading_ID);
    scanning::Fill_From_Reading(p, reading, root, p.Loading_Date);
    p.Loading_Date = dm.Now();
  } else {
    reading.disk_id = -1;
    scanning::Fill_From_Reading(p, reading, root, dm.Now());
  }

  scanning::Scan_Options options;
  options.calculate_crc = args.Flag("--crc");
  options.scan_only_folders = args.Flag("--folders-only");
  options.import_files = args.Value("--import").has_value();
  p.Adding_Mode = options.scan_only_folders ? 1 : options.import_files ? 2 : 0;

  if (const auto g = args.Value("--group")) {
    group_text = *g;
  } else if (group_text.empty()) {
    // The first group of the tree.
    dm.Heading_T.First();
    group_text = catalogue::Group_Path_Text(dm, static_cast<std::int32_t>(dm.Heading_T.FieldByName("Id").AsInteger()));
  }
  if (const auto folder = args.Value("--folder")) {
    std::string sub = *folder;
    while (!sub.empty() && sub.front() == '/') sub.erase(0, 1);
    const std::string selected = root + sub;
    if (!std::filesystem::is_directory(selected, ec)) throw Cli_Error(kExit_Failed, "no folder " + selected);
    p.Selected_Folder = selected;
  }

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
  if (const auto v = args.Value("--media")) p.CDType = static_cast<std::int32_t>(Parse_Number(*v, "--media"));
  if (const auto v = args.Value("--location")) p.Location_ID = static_cast<std::int32_t>(Parse_Number(*v, "--location"));

  scanning::Confirm_Checks checks;
  checks.group_text = group_text;
  checks.import_files = options.import_files;
  checks.calculate_crc = options.calculate_crc;
  std::string failed;
  if (!scanning::Check_Add_Confirm(dm, p, checks, failed)) {
    if (failed == "group") throw Cli_Error(kExit_Failed, "not a usable group: " + group_text);
    return kExit_Failed;
  }

  scanning::Scan_Context context{dm, *s.cache, volumes, s.progress, s.prompter, {}, nullptr, {}, {}};
  std::unique_ptr<scanning::Scheme_Import> import;
  if (const auto scheme = args.Value("--import")) {
    std::string error;
    import = scanning::Open_Scheme_Import(*scheme, s.program_folder, s.prompter, error);
    if (!import) throw Cli_Error(kExit_Failed, error);
    context.import_rules = import->Rules();
    context.converters = import->Host();
  }

  const std::int32_t id = scanning::Add_Disk(context, p, options);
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
  return kExit_Done;
}

}  // namespace tessary::cli
