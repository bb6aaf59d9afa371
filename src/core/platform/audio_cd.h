// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An audio CD has no file system here. The volume layer presents it the way
// the other desktop system does: label "Audio CD", file system "CDFS", and a
// root holding one 44-byte file per track, "Track01.cda", "Track02.cda" …,
// so that scanning and the track tags work unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/directory_walker.h"

namespace tessary::platform {

inline constexpr char kAudio_Cd_Label[] = "Audio CD";
inline constexpr std::int64_t kCda_File_Size = 44;

// A position on the disc in minutes, seconds and frames (75 per second).
struct Cd_Msf {
  int minute = 0;
  int second = 0;
  int frame = 0;
  int Frames() const { return minute * 4500 + second * 75 + frame; }
};

struct Cd_Track {
  Cd_Msf start;
  bool audio = true;  // the data bit of the control nibble is clear
};

// A disc's table of contents.
struct Cd_Toc {
  int first_track = 1;
  std::vector<Cd_Track> tracks;
  Cd_Msf lead_out;
};

// The volume serial of an audio CD: the sum over all tracks of
// (minute << 16 | second << 8 | frame) of each start; with fewer than three
// tracks, plus the lead-out's frame position minus the first track's.
std::uint32_t Audio_Cd_Serial(const Cd_Toc& toc);

// True when the disc's first track holds audio.
bool Is_Audio_Cd(const Cd_Toc& toc);

// Reads the table of contents from a CD-ROM device node (CD-ROM ioctls, MSF
// addresses). Nothing when the node is no CD-ROM, the tray is empty or the
// disc cannot be read.
std::optional<Cd_Toc> Read_Cd_Toc(const std::string& device);

// "Track01.cda" for the track at `index` (0-based) of the table.
std::string Cda_File_Name(const Cd_Toc& toc, std::size_t index);

// The 44 bytes of a track file: a RIFF "CDDA" header with the track number,
// the volume serial, the start and length in frames and as MSF.
std::string Cda_File_Bytes(const Cd_Toc& toc, std::size_t index, std::uint32_t serial);

// The tree of an audio CD: `root` (for example "/dev/sr0/") holds one track
// file per track; nothing else exists.
class Audio_Cd_Walker final : public Directory_Walker {
 public:
  Audio_Cd_Walker(std::string root, Cd_Toc toc);
  Folder_Open Open_Root(const std::string& path) override;
  Folder_Open Open_Folder(Folder& parent, const std::string& name) override;
  List_Status Read_Folder(Folder& folder, std::vector<Directory_Entry>& entries) override;
  Crc_Result File_CRC32(Folder& folder, const std::string& name) override;
  Opened_File Open_File(Folder& folder, const std::string& name) override;

 private:
  bool Is_Root(const std::string& folder) const;
  // The track file's bytes, or nothing for a name that is no track file.
  std::optional<std::string> Track_File(const std::string& name) const;
  std::string root_;
  Cd_Toc toc_;
  std::uint32_t serial_;
};

}  // namespace tessary::platform
