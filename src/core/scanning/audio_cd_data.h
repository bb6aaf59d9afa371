// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Audio CD data: the table of CD drives with their INQUIRY texts, the
// table of contents read through the SCSI pass-through (or the CD-ROM
// control calls when the pass-through is refused), the CDDB disc id, and
// the duration tags of the track files. The drives are reached through
// platform::Cd_Devices, the user through a Prompter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/listing.h"
#include "core/platform/audio_cd.h"
#include "core/platform/cd_drives.h"

namespace tessary::platform {
class Volumes;
}

namespace tessary::scanning {

struct Scan_Context;

// The CDAudioInterface setting: how the program talks to the drives.
enum class Cd_Interface { Automatic = 0, Aspi = 1, Pass_Through = 2 };
// Values outside 0 to 2 count as automatic.
Cd_Interface Cd_Interface_Of(int setting);

// The failure of an interface that cannot be used on this system (ASPI is
// never available here).
inline constexpr char kNo_Usable_Interface[] =
    "No usable interface available or selected interface not available";

// One CD drive: its device node and SCSI address, and the texts of its
// INQUIRY answer (vendor 8, product 16, revision 4, vendor-specific 20
// characters, blanks kept). A drive that did not answer has empty texts.
struct Cd_Drive {
  std::string device;
  platform::Scsi_Address address;
  std::string vendor;
  std::string product;
  std::string revision;
  std::string vendor_specific;
  // The four texts joined.
  std::string Description() const { return vendor + product + revision + vendor_specific; }
};

// The texts of an INQUIRY answer; an answer too short for a field leaves
// that field empty. Bytes that are no printable ASCII become blanks.
void Parse_Inquiry(const std::vector<std::uint8_t>& answer, Cd_Drive& drive);

// A READ TOC answer (format 0, MSF addresses): the track count is last −
// first + 1, the tracks are the descriptors in order and the lead-out is the
// descriptor after the last track. Nothing when the answer is too short for
// what its header announces, or the table fails Toc_Is_Usable.
std::optional<platform::Cd_Toc> Parse_Toc_Answer(const std::vector<std::uint8_t>& answer);

// A table from which an id and track lengths can be computed: 1 to 99
// tracks, MSF fields in range, every track starting after the one before and
// the lead-out after the last.
bool Toc_Is_Usable(const platform::Cd_Toc& toc);

// The 6-byte INQUIRY and 10-byte READ TOC (MSF, from track 0) commands and
// their answer lengths.
inline constexpr std::size_t kInquiry_Length = 100;
inline constexpr std::size_t kToc_Length = 804;
std::vector<std::uint8_t> Inquiry_Command();
std::vector<std::uint8_t> Read_Toc_Command();

// The drive table; nothing, with `error` set, when the setting names an
// interface this system lacks.
std::optional<std::vector<Cd_Drive>> Enumerate_CD_Drives(platform::Cd_Devices& devices,
                                                         int setting, std::string& error);

// The table of contents of `drive`. An empty table (no tracks) when the
// drive reports an I/O error or lacks resources (an empty tray, an unreadable
// disc); nothing, with `error` set, when the interface cannot be used or
// neither the pass-through nor the control calls could read the table. Any
// other error of the pass-through is shown as "IO Error: N" first.
std::optional<platform::Cd_Toc> Read_TOC(platform::Cd_Devices& devices, const Cd_Drive& drive,
                                         int setting, Prompter& prompter, const Texts& texts,
                                         std::string& error);

// The freedb / CDDB disc id: n = the sum over the tracks of the decimal
// digit sums of their start in whole seconds; t = the lead-out's second
// minus the first track's; id = (n mod 255) << 24 | t << 8 | track count.
std::uint32_t CDDB_Disc_Id(const platform::Cd_Toc& toc);

// A frame count (75 a second) as minutes, seconds and frames.
platform::Cd_Msf Frames_To_MSF(int frames);

// What Read_Audio_CD found.
struct Audio_Cd_Data {
  std::uint32_t cddb_id = 0;
  std::int32_t track_count = 0;
  platform::Cd_Toc toc;
};

// The disc in the drive whose device node is `device` (symbolic links such
// as /dev/cdrom resolved). Nothing without a message when no CD drive has
// that node or the drive holds no readable disc; nothing after showing
// err_Wrong_CDInterface when the drives cannot be listed or the table of
// contents cannot be read.
std::optional<Audio_Cd_Data> Read_Audio_CD(platform::Cd_Devices& devices,
                                           const std::string& device, int setting,
                                           Prompter& prompter, const Texts& texts);

// Writes the duration tags of the track files: the file rows are visited
// from the last row to the first (the walk's order, the listing being in
// its saved order) and the k-th row visited is paired with track k, for as
// many rows as there are tracks. Tag type 0 holds "M:SS" of the track's
// length, tag type 1 "M:SS-kk-start-end" (frames). Sets the files' UF bits.
// Returns the number of files tagged.
int Write_Track_Tags(catalogue::TDm_Disk& listing, const platform::Cd_Toc& toc);

// Gives a scan the audio CD reader: the disc of the drive holding the
// scanned root is read after the walk (its id and track count stored with
// the disk), and the TOC kept for the track tags.
class Audio_Cd_Reader {
 public:
  Audio_Cd_Reader(platform::Cd_Devices& devices, platform::Volumes& volumes, int setting,
                  Prompter& prompter, const Texts& texts)
      : devices_(devices), volumes_(volumes), setting_(setting), prompter_(prompter),
        texts_(texts) {}
  // Sets the context's read_audio_cd and write_track_tags hooks; the reader
  // must outlive the scans.
  void Attach(Scan_Context& context);

 private:
  platform::Cd_Devices& devices_;
  platform::Volumes& volumes_;
  int setting_;
  Prompter& prompter_;
  const Texts& texts_;
  std::optional<platform::Cd_Toc> kept_toc_;
};

}  // namespace tessary::scanning
