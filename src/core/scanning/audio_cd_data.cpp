// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/audio_cd_data.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/platform/volumes.h"
#include "core/scanning/scanner.h"

namespace tessary::scanning {

using platform::Cd_Msf;
using platform::Cd_Toc;
using platform::Cd_Track;
using platform::Scsi_Outcome;

// Reads the table of contents of a CD with SCSI commands and derives a disc id, a track count and
// tags for the track files from it. Audio_Cd_Reader::Attach hangs two callbacks on the scan
// context: the first reads the disc and keeps its table, the second writes tags from the kept
// table, so they must run in that order. Read_Audio_CD joins the steps between: list the drives,
// find the wanted one, read its table, compute the id. In Read_TOC an empty track list means a
// disc without a usable table, while nullopt means the drive or interface failed.
Cd_Interface Cd_Interface_Of(int setting) {
  if (setting == 1) return Cd_Interface::Aspi;
  if (setting == 2) return Cd_Interface::Pass_Through;
  return Cd_Interface::Automatic;
}

namespace {

// ASPI exists only on the other desktop system; the pass-through (SG_IO)
// is always there.
bool Interface_Usable(int setting, std::string& error) {
  if (Cd_Interface_Of(setting) == Cd_Interface::Aspi) {
    error = kNo_Usable_Interface;
    return false;
  }
  return true;
}

// An answer too short to hold the whole field gives an empty text. Bytes outside printable ASCII
// become blanks, and padding is kept, so a field that is present has its full width.
std::string Text_Field(const std::vector<std::uint8_t>& answer, std::size_t from,
                       std::size_t count) {
  std::string s;
  if (answer.size() < from + count) return s;
  for (std::size_t i = from; i < from + count; ++i) {
    const std::uint8_t c = answer[i];
    s.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : ' ');
  }
  return s;
}

// Drops the frames, as the disc id is computed from whole seconds.
int Seconds_Of(const Cd_Msf& m) { return m.minute * 60 + m.second; }

int Digit_Sum(int n) {
  int sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

// Follows links, so that a link to a device and the device itself compare equal. A path that
// cannot be resolved is returned as given.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  const auto p = std::filesystem::canonical(path, ec);
  return ec ? path : p.string();
}

}  // namespace

// The offsets are those of the standard INQUIRY data. Each field is checked on its own, so a short
// answer still fills the fields it covers.
void Parse_Inquiry(const std::vector<std::uint8_t>& answer, Cd_Drive& drive) {
  drive.vendor = Text_Field(answer, 8, 8);
  drive.product = Text_Field(answer, 16, 16);
  drive.revision = Text_Field(answer, 32, 4);
  drive.vendor_specific = Text_Field(answer, 36, 20);
}

// Accepts 1 to 99 tracks whose starts rise strictly, with the lead-out after the last one. Track
// lengths and the disc id are differences of these positions, so they come out positive.
bool Toc_Is_Usable(const Cd_Toc& toc) {
  if (toc.tracks.empty() || toc.tracks.size() > 99) return false;
  auto in_range = [](const Cd_Msf& m) {
    return m.minute >= 0 && m.second >= 0 && m.second < 60 && m.frame >= 0 && m.frame < 75;
  };
  int previous = -1;
  for (const Cd_Track& t : toc.tracks) {
    if (!in_range(t.start) || t.start.Frames() <= previous) return false;
    previous = t.start.Frames();
  }
  return in_range(toc.lead_out) && toc.lead_out.Frames() > previous;
}

std::optional<Cd_Toc> Parse_Toc_Answer(const std::vector<std::uint8_t>& answer) {
  if (answer.size() < 4) return std::nullopt;
  const int first = answer[2];
  const int last = answer[3];
  if (first < 1 || last < first) return std::nullopt;
  // Taken from the first and last track numbers: 1 and 10 give 10 tracks.
  const std::size_t count = static_cast<std::size_t>(last - first + 1);
  // The header's data length counts the bytes after itself.
  const std::size_t announced = 2 + (static_cast<std::size_t>(answer[0]) << 8 | answer[1]);
  // A 4-byte header, then 8 bytes for each track and for the lead-out: 10 tracks need 4 + 8 * 11 =
  // 92 bytes. Both the bytes received and the length the drive announced must cover that, or the
  // reads below would go past the end or into unfilled bytes.
  const std::size_t needed = 4 + 8 * (count + 1);
  if (needed > answer.size() || needed > announced) return std::nullopt;
  Cd_Toc toc;
  toc.first_track = first;
  // `d` is the start of an 8-byte descriptor, whose last three bytes are minute, second and frame.
  auto msf_at = [&](std::size_t d) {
    return Cd_Msf{answer[d + 5], answer[d + 6], answer[d + 7]};
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t d = 4 + 8 * i;
    Cd_Track t;
    t.start = msf_at(d);
    t.audio = (answer[d + 1] & 0x04) == 0;  // the data bit of the control nibble
    toc.tracks.push_back(t);
  }
  // The lead-out is the descriptor right after the last track.
  toc.lead_out = msf_at(4 + 8 * count);
  if (!Toc_Is_Usable(toc)) return std::nullopt;
  return toc;
}

std::vector<std::uint8_t> Inquiry_Command() {
  return {0x12, 0, 0, 0, static_cast<std::uint8_t>(kInquiry_Length), 0};
}

// The allocation length goes in bytes 7 and 8, high byte first.
std::vector<std::uint8_t> Read_Toc_Command() {
  // MSF bit set, format 0, from track 0.
  return {0x43,
          0x02,
          0,
          0,
          0,
          0,
          0,
          static_cast<std::uint8_t>(kToc_Length >> 8),
          static_cast<std::uint8_t>(kToc_Length & 0xff),
          0};
}

std::optional<std::vector<Cd_Drive>> Enumerate_CD_Drives(platform::Cd_Devices& devices,
                                                         int setting, std::string& error) {
  if (!Interface_Usable(setting, error)) return std::nullopt;
  std::vector<Cd_Drive> drives;
  for (const std::string& device : devices.List_Cd_Devices()) {
    Cd_Drive& drive = drives.emplace_back();
    drive.device = device;
    const platform::Scsi_Answer answer =
        devices.Scsi_Read(device, Inquiry_Command(), kInquiry_Length);
    // The drive stays in the list, so Read_Audio_CD can still match it by its device path.
    if (answer.outcome != Scsi_Outcome::Done) continue;  // kept with empty texts
    Parse_Inquiry(answer.data, drive);
    drive.address = devices.Address_Of(device);
  }
  return drives;
}

// Tries the SCSI command first and falls back to the drive's control call when the device cannot
// be opened that way or the command is refused. Only a failure of the fallback, or an interface
// that cannot be used, gives nullopt; the other failures give a table without tracks.
std::optional<Cd_Toc> Read_TOC(platform::Cd_Devices& devices, const Cd_Drive& drive, int setting,
                               Prompter& prompter, const Texts& texts, std::string& error) {
  if (!Interface_Usable(setting, error)) return std::nullopt;
  const platform::Scsi_Answer answer =
      devices.Scsi_Read(drive.device, Read_Toc_Command(), kToc_Length);
  switch (answer.outcome) {
    case Scsi_Outcome::Done: {
      if (auto toc = Parse_Toc_Answer(answer.data)) return toc;
      return Cd_Toc{1, {}, {}};  // the drive answered, but with no usable table
    }
    case Scsi_Outcome::Cannot_Open:
    case Scsi_Outcome::Refused: {
      if (auto toc = devices.Read_Toc_Control(drive.device)) {
        // The fallback's table passes the same test as a parsed answer, so callers get either a
        // consistent table or an empty one.
        if (!Toc_Is_Usable(*toc)) return Cd_Toc{1, {}, {}};
        return toc;
      }
      error = "The table of contents of " + drive.device + " cannot be read";
      return std::nullopt;
    }
    case Scsi_Outcome::Io_Error:
    case Scsi_Outcome::No_Resources:
      return Cd_Toc{1, {}, {}};
    case Scsi_Outcome::Failed:
      break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "IO Error: %d\n\r", answer.error);
  prompter.Show_Error({"err_CD_IO", texts.Text("cap_Error"), text});
  return Cd_Toc{1, {}, {}};
}

// Tracks at 0:02 and 3:25 with the lead-out at 7:10 start at 2 and 205 seconds: the digit sums 2
// and 7 make 9, the playing time is 430 - 2 = 428 (0x1AC) and there are 2 tracks, so the id is
// 0x0901AC02.
std::uint32_t CDDB_Disc_Id(const Cd_Toc& toc) {
  if (toc.tracks.empty()) return 0;
  std::uint32_t n = 0;
  for (const Cd_Track& t : toc.tracks) n += static_cast<std::uint32_t>(Digit_Sum(Seconds_Of(t.start)));
  const auto t = static_cast<std::uint32_t>(Seconds_Of(toc.lead_out) - Seconds_Of(toc.tracks.front().start));
  return (n % 255) << 24 | (t & 0xffff) << 8 | (static_cast<std::uint32_t>(toc.tracks.size()) & 0xff);
}

// There are 75 frames in a second and 4500 in a minute: 4585 frames give 1 minute, 1 second and
// 4585 % 4500 - 75 = 10 frames.
Cd_Msf Frames_To_MSF(int frames) {
  Cd_Msf m;
  m.minute = frames / 4500;
  m.second = frames / 75 % 60;
  m.frame = frames % 4500 - m.second * 75;
  return m;
}

std::optional<Audio_Cd_Data> Read_Audio_CD(platform::Cd_Devices& devices,
                                           const std::string& device, int setting,
                                           Prompter& prompter, const Texts& texts) {
  auto fail = [&]() -> std::optional<Audio_Cd_Data> {
    prompter.Show_Error(
        {"err_Wrong_CDInterface", texts.Text("cap_Error"), texts.Text("err_Wrong_CDInterface")});
    return std::nullopt;
  };
  std::string error;
  const auto drives = Enumerate_CD_Drives(devices, setting, error);
  if (!drives) return fail();
  // Tested after the drives are listed, so an interface that cannot be used is reported even when
  // no device is known.
  if (device.empty()) return std::nullopt;
  const std::string wanted = Resolved(device);
  const Cd_Drive* drive = nullptr;
  for (const Cd_Drive& d : *drives) {
    // The plain comparison comes first and saves resolving the path when the names already match.
    if (d.device == device || Resolved(d.device) == wanted) {
      drive = &d;
      break;
    }
  }
  if (!drive) return std::nullopt;  // not a CD drive: nothing to say
  const auto toc = Read_TOC(devices, *drive, setting, prompter, texts, error);
  if (!toc) return fail();
  if (toc->tracks.empty()) return std::nullopt;  // no disc, or none that can be read
  Audio_Cd_Data data;
  data.cddb_id = CDDB_Disc_Id(*toc);
  data.track_count = static_cast<std::int32_t>(toc->tracks.size());
  data.toc = *toc;
  return data;
}

// Pairs tracks with file rows from the end of the table: the last row gets the first track, the
// row before it the second. The shorter of the two lists sets how many are tagged, and that number
// is returned.
int Write_Track_Tags(catalogue::TDm_Disk& listing, const Cd_Toc& toc) {
  catalogue::MemTable& files = listing.Files_T;
  catalogue::MemTable& tags = listing.Tags_T;
  if (!tags.Active()) tags.Open();
  const std::size_t rows = files.Row_Count();
  const std::size_t pairs = std::min(rows, toc.tracks.size());
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t row = rows - 1 - k;
    const int start = toc.tracks[k].start.Frames();
    // A track ends where the next one starts; the last one ends at the lead-out.
    const int end = k + 1 < toc.tracks.size() ? toc.tracks[k + 1].start.Frames() : toc.lead_out.Frames();
    const Cd_Msf length = Frames_To_MSF(end - start);
    char duration[32];
    std::snprintf(duration, sizeof duration, "%d:%.2d", length.minute, length.second);
    char media[96];
    // The track number here counts from 0: a first track from frame 150 to 15150 lasts 15000
    // frames and gives "3:20-00-150-15150".
    std::snprintf(media, sizeof media, "%s-%.2d-%d-%d", duration, static_cast<int>(k), start, end);

    files.Go_To_Row(row);
    const std::int64_t file_id = files.Fields(listing.fi.ID).AsInteger();
    for (const auto& [type, value] :
         {std::pair<int, const char*>{catalogue::kTag_Alt_Name, duration},
          std::pair<int, const char*>{catalogue::kTag_Media_Info, media}}) {
      tags.Append();
      tags.Fields(listing.tg.Id_Parent).SetInteger(file_id);
      tags.Fields(listing.tg.Folder).SetInteger(0);
      tags.Fields(listing.tg.TagType).SetInteger(type);
      tags.Fields(listing.tg.Value_Str).SetString(value);
      tags.Post();
    }
    files.Go_To_Row(row);
    files.Edit();
    // The two tag bits are added to those already set in the row, so marks for other tags survive.
    files.Fields(listing.fi.UF).SetInteger(files.Fields(listing.fi.UF).AsInteger() |
                                           catalogue::Tag_Mask(catalogue::kTag_Alt_Name) |
                                           catalogue::Tag_Mask(catalogue::kTag_Media_Info));
    files.Post();
  }
  return static_cast<int>(pairs);
}

// Both callbacks hold `this`, so the reader must outlive their use by the context.
void Audio_Cd_Reader::Attach(Scan_Context& context) {
  context.read_audio_cd = [this](const std::string& root) -> std::optional<Audio_Disc_Info> {
    // Cleared before anything can fail, so a root without a readable disc cannot get the tags of
    // the disc read before it.
    kept_toc_.reset();
    std::string device;
    if (const auto info = volumes_.Read_Volume_Info(root)) device = info->device;
    const auto data = Read_Audio_CD(devices_, device, setting_, prompter_, texts_);
    if (!data) return std::nullopt;
    kept_toc_ = data->toc;
    return Audio_Disc_Info{data->cddb_id, data->track_count};
  };
  context.write_track_tags = [this](catalogue::TDm_Disk& listing, const std::string&) {
    // Does nothing when the last read gave no table.
    if (kept_toc_) Write_Track_Tags(listing, *kept_toc_);
  };
}

}  // namespace tessary::scanning
