// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/audio_cd.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/base/coding.h"
#include "core/platform/file_crc32.h"

namespace tessary::platform {

// Turns a disc's table of contents into a small read-only folder of .cda files. Read_Cd_Toc fills
// a Cd_Toc from the drive, and the walker keeps that table with the serial computed from it.
// Listing, checksums and opening rebuild names and bytes from this copy, so none of them goes back
// to the drive.
std::uint32_t Audio_Cd_Serial(const Cd_Toc& toc) {
  std::uint32_t serial = 0;
  for (const Cd_Track& t : toc.tracks) {
    // A start of 02:32:10 adds 0x2200A; the unsigned sum simply wraps if it overflows.
    serial += (static_cast<std::uint32_t>(t.start.minute) << 16) |
              (static_cast<std::uint32_t>(t.start.second) << 8) |
              static_cast<std::uint32_t>(t.start.frame);
  }
  if (!toc.tracks.empty() && toc.tracks.size() < 3) {
    serial += static_cast<std::uint32_t>(toc.lead_out.Frames() - toc.tracks.front().start.Frames());
  }
  return serial;
}

bool Is_Audio_Cd(const Cd_Toc& toc) {
  return !toc.tracks.empty() && toc.tracks.front().audio;
}

std::optional<Cd_Toc> Read_Cd_Toc(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Cd_Toc toc;
  cdrom_tochdr header{};
  // Track numbers must start at 1 or higher and not run backwards, so the loop below reads at
  // least one track.
  bool ok = ::ioctl(fd, CDROMREADTOCHDR, &header) == 0 && header.cdth_trk1 >= header.cdth_trk0 &&
            header.cdth_trk0 >= 1;
  if (ok) {
    toc.first_track = header.cdth_trk0;
    auto read_entry = [&](int track, Cd_Track& out) {
      cdrom_tocentry e{};
      e.cdte_track = static_cast<__u8>(track);
      e.cdte_format = CDROM_MSF;
      if (::ioctl(fd, CDROMREADTOCENTRY, &e) != 0) return false;
      out.start = {e.cdte_addr.msf.minute, e.cdte_addr.msf.second, e.cdte_addr.msf.frame};
      out.audio = (e.cdte_ctrl & CDROM_DATA_TRACK) == 0;
      return true;
    };
    for (int t = header.cdth_trk0; ok && t <= header.cdth_trk1; ++t) {
      Cd_Track track;
      ok = read_entry(t, track);
      // The entry is added even when its read failed; the loop then stops and the whole table is
      // dropped after the close.
      toc.tracks.push_back(track);
    }
    Cd_Track lead_out;
    // The lead-out is read like a track under its own special number; its start marks where the
    // last track ends.
    ok = ok && read_entry(CDROM_LEADOUT, lead_out);
    toc.lead_out = lead_out.start;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return toc;
}

// The number counts from the disc's first track: with first_track 5, index 0 gives "Track05.cda".
std::string Cda_File_Name(const Cd_Toc& toc, std::size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "Track%02d.cda", toc.first_track + static_cast<int>(index));
  return name;
}

std::string Cda_File_Bytes(const Cd_Toc& toc, std::size_t index, std::uint32_t serial) {
  // An index past the last track throws std::out_of_range here, before the unchecked access on the
  // next line.
  const Cd_Msf start = toc.tracks.at(index).start;
  const Cd_Msf end = index + 1 < toc.tracks.size() ? toc.tracks[index + 1].start : toc.lead_out;
  const int length = end.Frames() - start.Frames();
  std::string out;
  out.append("RIFF");
  // 36 is the 44-byte file less the 8 bytes of "RIFF" and this size; the 24 further down counts
  // the bytes after it.
  Put_U32(out, 36);
  out.append("CDDAfmt ");
  Put_U32(out, 24);
  Put_Fixed<std::uint16_t>(out, 1);  // format version
  Put_Fixed<std::uint16_t>(out, static_cast<std::uint16_t>(toc.first_track + index));
  Put_U32(out, serial);
  Put_U32(out, static_cast<std::uint32_t>(start.Frames() - 150));  // sectors from 00:02:00
  Put_U32(out, static_cast<std::uint32_t>(length));
  // Stored as frame, second, minute and a zero byte: 10000 frames become 25, 13, 2, 0, which is
  // 02:13:25.
  auto put_msf = [&](int frames) {
    Put_U8(out, static_cast<std::uint8_t>(frames % 75));
    Put_U8(out, static_cast<std::uint8_t>(frames / 75 % 60));
    Put_U8(out, static_cast<std::uint8_t>(frames / 4500));
    Put_U8(out, 0);
  };
  put_msf(start.Frames());
  put_msf(length);
  return out;
}

// The serial is computed from the member toc_, since the parameter has been moved from by then;
// toc_ must stay declared before serial_.
Audio_Cd_Walker::Audio_Cd_Walker(std::string root, Cd_Toc toc)
    : root_(std::move(root)), toc_(std::move(toc)), serial_(Audio_Cd_Serial(toc_)) {}

// Trailing slashes are ignored on both sides, so "/dev/sr0" matches "/dev/sr0/"; a lone "/" is
// kept.
bool Audio_Cd_Walker::Is_Root(const std::string& folder) const {
  auto strip = [](std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return strip(folder) == strip(root_);
}

Folder_Open Audio_Cd_Walker::Open_Root(const std::string& path) {
  if (!Is_Root(path)) return {nullptr, ENOENT};
  return {std::make_unique<Folder>(path), 0};
}

Folder_Open Audio_Cd_Walker::Open_Folder(Folder&, const std::string&) {
  return {nullptr, ENOTDIR};  // the track files are all there is
}

List_Status Audio_Cd_Walker::Read_Folder(Folder&, std::vector<Directory_Entry>& entries) {
  entries.clear();
  for (std::size_t i = 0; i < toc_.tracks.size(); ++i) {
    Directory_Entry& e = entries.emplace_back();
    e.name = Cda_File_Name(toc_, i);
    e.size = kCda_File_Size;
    e.attr = kAttr_Archive | kAttr_Read_Only;
  }
  return {};
}

// Rebuilds each track's name and compares it exactly, so a name in another letter case is not
// found.
std::optional<std::string> Audio_Cd_Walker::Track_File(const std::string& name) const {
  for (std::size_t i = 0; i < toc_.tracks.size(); ++i) {
    if (Cda_File_Name(toc_, i) == name) return Cda_File_Bytes(toc_, i, serial_);
  }
  return std::nullopt;
}

Crc_Result Audio_Cd_Walker::File_CRC32(Folder&, const std::string& name) {
  const auto bytes = Track_File(name);
  if (!bytes) return {std::nullopt, ENOENT};
  return {Crc32(*bytes), 0};
}

Opened_File Audio_Cd_Walker::Open_File(Folder&, const std::string& name) {
  const auto bytes = Track_File(name);
  if (!bytes) return {-1, ENOENT};
  return Memory_File(*bytes);
}

}  // namespace tessary::platform
