// SPDX-License-Identifier: GPL-3.0-or-later
// The audio CD commands: `cd drives`, `cd toc [DEVICE]` and
// `cddb DISK_ID [--pick N | --show N] [--server URL]`.

#include "cli/command_cddb.h"

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "core/extensions/cddb.h"
#include "core/platform/cd_drives.h"
#include "core/scanning/audio_cd_data.h"

namespace tessary::cli {

namespace {

// Reads CD drives and discs for the cd command, and looks a catalogued audio CD up on a CDDB
// server for the cddb command. The cd side enumerates the drives through the configured interface,
// picks one and prints its table of contents; it does not open the catalogue. The cddb side builds
// the disc from the catalogue, queries the server, and then lists the matches, shows one, or shows
// and stores one. Missing drives, discs or matches end as failed commands, and results are printed
// as records in text or JSON.
const char* const kCd_Help =
    "Usage: tessary-cli cd drives\n"
    "       tessary-cli cd toc [DEVICE]\n"
    "drives: one line per CD drive: device, host adapter, target, LUN, and the\n"
    "vendor, product, revision and vendor-specific texts of its INQUIRY answer.\n"
    "toc: the table of contents of the disc in DEVICE (default: the first CD\n"
    "drive): one line per track (track, number, start as MM:SS:FF, start in\n"
    "frames, audio|data), the lead-out (lead-out, empty, MM:SS:FF, frames,\n"
    "empty) and the disc (disc, track count, CDDB disc id, length in seconds).\n"
    "The drives are reached as the CDAudioInterface setting says.\n"
    "Exit status: 0 done, 1 no drive, no disc or no usable interface, 2 bad usage.\n";

const char* const kCddb_Help =
    "Usage: tessary-cli cddb DISK_ID [--pick N | --show N] [--server URL]\n"
    "Looks the catalogued audio CD up on a CDDB server (the CDDB_Server setting,\n"
    "or URL) and prints one line per match: number, category, disc id, and\n"
    "\"artist / title\".\n"
    "  --show N    print the entry of match N: key and value lines (name,\n"
    "              description, track_1 ...)\n"
    "  --pick N    print it and store it: the disk's name, its description (when\n"
    "              the entry gives one) and the titles of its tracks\n"
    "  --server URL  the server's base address for this lookup\n"
    "Requests end after 15 seconds without an answer.\n"
    "Exit status: 0 done, 1 no match, no audio data or a failed request, 2 bad usage.\n";

// INQUIRY texts are fixed-width fields padded with spaces, so "ACME    " becomes "ACME". Leading
// and inner spaces are kept; a field of nothing but spaces becomes empty.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Each part is padded to two digits: minute 2, second 5, frame 7 gives "02:05:07".
std::string Msf_Text(const platform::Cd_Msf& m) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", m.minute, m.second, m.frame);
  return text;
}

// Follows links, so that two names of one device compare equal, as when /dev/cdrom is a link to
// /dev/sr0. A path that cannot be resolved comes back unchanged and can still match by its text.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const auto p = std::filesystem::canonical(path, ec);
  return ec ? path : p.string();
}

// Enumerating the drives and reading a table of contents both take the interface from here, so the
// two steps reach the drive in the same way.
int Cd_Interface_Setting(Session& s) { return s.settings->Get_Int(settings::Key::CDAudioInterface); }

// An enumeration that fails throws with the reason. An empty list is a valid answer and is left to
// the caller: cd drives then prints nothing and succeeds, while cd toc reports that there is no
// drive.
std::vector<scanning::Cd_Drive> Drives(Session& s) {
  std::string error;
  const auto drives =
      scanning::Enumerate_CD_Drives(platform::Real_Cd_Devices(), Cd_Interface_Setting(s), error);
  if (!drives) throw Cli_Error(kExit_Failed, error);
  return *drives;
}

int Cd_Drives(Session& s) {
  for (const scanning::Cd_Drive& d : Drives(s)) {
    Record r;
    r.Add("device", d.device)
        .Add("host_adapter", std::int64_t{d.address.host_adapter})
        .Add("target", std::int64_t{d.address.target})
        .Add("lun", std::int64_t{d.address.lun})
        .Add("vendor", Trimmed(d.vendor))
        .Add("product", Trimmed(d.product))
        .Add("revision", Trimmed(d.revision))
        .Add("vendor_specific", Trimmed(d.vendor_specific));
    r.Print(s.options.json);
  }
  return kExit_Done;
}

// Expects one or two positionals, as Command_Cd ensures: "toc" alone takes the first drive, a
// second word names the device.
int Cd_Toc(Session& s, const std::vector<std::string>& pos) {
  // The list has to live as long as the function, because the chosen drive is a pointer into it.
  const std::vector<scanning::Cd_Drive> drives = Drives(s);
  if (drives.empty()) throw Cli_Error(kExit_Failed, "no CD drive found");
  const scanning::Cd_Drive* drive = &drives.front();
  if (pos.size() == 2) {
    // Cleared so that a device that matches nothing is reported instead of falling back to the
    // first drive.
    drive = nullptr;
    const std::string wanted = Resolved(pos[1]);
    for (const auto& d : drives) {
      // The literal name is compared first; the resolved one lets a link stand for the drive in
      // either direction.
      if (d.device == pos[1] || Resolved(d.device) == wanted) drive = &d;
    }
    if (!drive) throw Cli_Error(kExit_Failed, pos[1] + " is not a CD drive");
  }
  std::string error;
  const auto toc = scanning::Read_TOC(platform::Real_Cd_Devices(), *drive, Cd_Interface_Setting(s),
                                      s.prompter, *s.messages, error);
  if (!toc) throw Cli_Error(kExit_Failed, error);
  // A read can succeed and still yield no tracks. That is reported here, before any record is
  // printed.
  if (toc->tracks.empty()) {
    throw Cli_Error(kExit_Failed, "no disc in " + drive->device + ", or its table of contents cannot be read");
  }
  for (std::size_t i = 0; i < toc->tracks.size(); ++i) {
    const platform::Cd_Track& t = toc->tracks[i];
    Record r;
    // The number counts on from the disc's first track, not from the list index: with first track
    // 1, index 2 is track 3.
    r.Add("kind", "track")
        .Add("number", std::int64_t{toc->first_track + static_cast<int>(i)})
        .Add("start", Msf_Text(t.start))
        .Add("frames", std::int64_t{t.start.Frames()})
        .Add("type", t.audio ? "audio" : "data");
    r.Print(s.options.json);
  }
  Record lead;
  // Keeps the keys of the track records, with empty number and type, so that the columns stay the
  // same for a script reading them.
  lead.Add("kind", "lead-out")
      .Add("number", "")
      .Add("start", Msf_Text(toc->lead_out))
      .Add("frames", std::int64_t{toc->lead_out.Frames()})
      .Add("type", "");
  lead.Print(s.options.json);
  Record disc;
  // The length is the lead-out position in whole seconds with the frames dropped: 52:30:60 gives
  // 52 * 60 + 30 = 3150.
  disc.Add("kind", "disc")
      .Add("tracks", static_cast<std::int64_t>(toc->tracks.size()))
      .Add("cddb_id", Hex8(scanning::CDDB_Disc_Id(*toc)))
      .Add("seconds", std::int64_t{toc->lead_out.minute * 60 + toc->lead_out.second});
  disc.Print(s.options.json);
  return kExit_Done;
}

// The whole text must be a decimal number. "3x" stops early, "-1" and an empty text do not parse,
// and a value too large for the type gives an error code. 0 is refused as well, because
// Command_Cddb uses it for "no match chosen".
std::size_t Parse_Match_Number(const std::string& text, const char* option) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) {
    throw Cli_Error(kExit_Usage, std::string(option) + " needs a match number from 1");
  }
  return n;
}

}  // namespace

// Each form is accepted only with its exact number of words. Anything else prints the usage on
// standard error, whereas a requested help goes to standard output.
int Command_Cd(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {}, {});
  const auto& pos = args.Positional();
  if (args.Help()) {
    std::fputs(kCd_Help, stdout);
    return kExit_Done;
  }
  if (!pos.empty() && pos[0] == "drives" && pos.size() == 1) return Cd_Drives(s);
  if (!pos.empty() && pos[0] == "toc" && pos.size() <= 2) return Cd_Toc(s, pos);
  std::fputs(kCd_Help, stderr);
  return kExit_Usage;
}

// Without --show or --pick it stops after the list of matches; with one of them it goes on to
// fetch that entry. Only --pick goes as far as changing the catalogue.
int Command_Cddb(Session& s, const std::vector<std::string>& argv) {
  Arguments args(argv, {"--pick", "--show", "--server"}, {});
  const auto& pos = args.Positional();
  if (args.Help()) {
    std::fputs(kCddb_Help, stdout);
    return kExit_Done;
  }
  if (pos.size() != 1) {
    std::fputs(kCddb_Help, stderr);
    return kExit_Usage;
  }
  // The numbers are parsed before the catalogue is opened, so a mistyped option costs neither an
  // open nor a request to the server.
  const std::int32_t disk_id = Parse_Id(pos[0], "disk");
  const auto pick_text = Single_Value(args.Values("--pick"), "--pick");
  const auto show_text = Single_Value(args.Values("--show"), "--show");
  if (pick_text && show_text) throw Cli_Error(kExit_Usage, "give --pick or --show, not both");
  const bool store = pick_text.has_value();
  std::size_t chosen = 0;
  if (pick_text) chosen = Parse_Match_Number(*pick_text, "--pick");
  if (show_text) chosen = Parse_Match_Number(*show_text, "--show");

  // Only --pick stores anything, so the other forms are content with read access.
  s.Open_Catalogue(store ? Access::Write : Access::Read);
  extensions::Cddb_Disc disc;
  // Fills the disc that the query needs from the catalogued disk; the physical disc need not be in
  // a drive.
  switch (extensions::Cddb_Disc_Of(*s.dm, *s.cache, disk_id, disc)) {
    case extensions::Cddb_Disc_Status::No_Disk:
      throw Cli_Error(kExit_Failed, "no disk with id " + std::to_string(disk_id));
    case extensions::Cddb_Disc_Status::Not_Audio:
      throw Cli_Error(kExit_Failed, s.messages->Text("cap_CDDB_Not_CD_Audio"));
    case extensions::Cddb_Disc_Status::Ok:
      break;
  }

  extensions::Cddb_Settings settings =
      extensions::Cddb_Settings_Of(*s.settings);
  // The option overrides the setting for this run only: the local copy is changed, not the stored
  // settings.
  if (const auto server = Single_Value(args.Values("--server"), "--server")) settings.server = *server;
  if (settings.server.empty()) throw Cli_Error(kExit_Usage, "no CDDB server: set CDDB_Server or give --server");
  extensions::Curl_Http_Client http;
  extensions::Cddb_Client client(http, settings);
  std::string error;
  const auto result = client.Query(disc, error);
  if (!result) throw Cli_Error(kExit_Failed, error);
  // An answer without matches is a failure, not an empty list. The server's code is quoted when
  // there is one; code 0 is reported as an answer without CDDB text.
  if (result->matches.empty()) {
    throw Cli_Error(kExit_Failed, "no CDDB entry matches disc " + disc.disc_id +
                                      (result->code ? " (the server answered " +
                                                          std::to_string(result->code) + ")"
                                                    : std::string(" (the answer holds no CDDB text)")));
  }
  if (chosen == 0) {
    std::int64_t n = 0;
    for (const auto& m : result->matches) {
      Record r;
      // Counting starts at 1, so the printed number can be given to --show or --pick as it is.
      r.Add("number", ++n).Add("category", m.category).Add("disc_id", m.disc_id).Add("title", m.title);
      r.Print(s.options.json);
    }
    return kExit_Done;
  }
  // Checked before chosen - 1 is used as an index below. With three matches, 3 reads index 2 and 4
  // is refused.
  if (chosen > result->matches.size()) {
    throw Cli_Error(kExit_Failed, "there are only " + std::to_string(result->matches.size()) +
                                      " matches");
  }
  const auto entry = client.Read(result->matches[chosen - 1], error);
  if (!entry) throw Cli_Error(kExit_Failed, error);
  // Only an entry with no artist, no title and no tracks counts as missing; one that has any of
  // them is accepted.
  if (entry->artist.empty() && entry->title.empty() && entry->tracks.empty()) {
    throw Cli_Error(kExit_Failed, "the server's page for " + result->matches[chosen - 1].category +
                                      "/" + result->matches[chosen - 1].disc_id +
                                      " holds no CDDB entry");
  }
  const std::string name = extensions::Cddb_Disk_Name(*entry);
  const std::string description = extensions::Cddb_Description(*entry);
  auto print = [&](const std::string& key, const std::string& value) {
    Record r;
    r.Add("key", key).Add("value", value);
    r.Print(s.options.json);
  };
  // The entry is printed before it is stored, so with --pick the lines appear even when storing
  // then fails. Name and description are printed also when they are empty.
  print("name", name);
  print("description", description);
  for (std::size_t i = 0; i < entry->tracks.size(); ++i) {
    print("track_" + std::to_string(i + 1), entry->tracks[i]);
  }
  if (!store) return kExit_Done;
  // Name and description are the same strings that were printed, so what is shown is what is
  // handed over for storing.
  if (!extensions::Store_Cddb_Entry(*s.dm, *s.cache, disk_id, name, description, entry->tracks,
                                    error)) {
    throw Cli_Error(kExit_Failed, error);
  }
  return kExit_Done;
}

}  // namespace tessary::cli
