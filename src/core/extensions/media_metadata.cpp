// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/media_metadata.h"

#include <charconv>
#include <cstring>

#include "core/base/text.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/extensions/addon_host.h"
#include "core/extensions/extension_folders.h"
#include "core/columns/properties.h"
#include "core/search/mask.h"

namespace tessary::extensions {

namespace {

// Turns one catalogued disk into add-on metadata records and hands them to a callback one at a
// time. The public entry point loads the disk's parameters and listing, then picks one of two
// routes by the volume label. The audio CD route takes artist and album from the disk name and
// titles from tags or file names, while the other route reads properties from the stored bodies of
// MP3 and Ogg entries. Both build on a zeroed record and return how many were delivered, so 0
// covers an unreadable disk as well as one with nothing to report.
constexpr char kAudio_Cd_Label[] = "Audio CD";

// Zeroes the whole structure before setting its kind and type, so a field that a route does not
// fill reaches the callback as zero instead of stack garbage.
TAddOn_Meta_Rec Empty_Record() {
  TAddOn_Meta_Rec r;
  std::memset(&r, 0, sizeof r);
  r.kind = 1;
  r.item_type = TSY_META_MEDIA_ITEM;
  return r;
}

// The whole trimmed text must be a number: " 7 " gives 7, but "3/12" gives 0 because parsing stops
// at the slash. Empty text and values beyond 32 bits give 0 too.
std::int32_t Number_Or_Zero(std::string_view text) {
  text = Trim(text);
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

int Audio_Cd(catalogue::TDm_Disk& listing, std::int32_t disk_id,
             const std::string& name, const std::string& description,
             const std::function<void(const TAddOn_Meta_Rec&)>& deliver) {
  // The first slash splits the name, so "A / B / C" gives artist "A" and album "B / C".
  const auto slash = name.find('/');
  if (slash == std::string::npos || slash == 0) return 0;
  const std::string_view artist = Trim(std::string_view(name).substr(0, slash));
  const std::string_view album = Trim(std::string_view(name).substr(slash + 1));
  if (artist.empty() || album.empty()) return 0;
  // Values shared by the whole disk are stored once here, and each track starts from a copy.
  TAddOn_Meta_Rec base = Empty_Record();
  base.disk_id = disk_id;
  Store_Text(base.artist, artist);
  Store_Text(base.album, album);
  Store_Text(base.year, Description_Value(description, "Year"));
  Store_Text(base.genre, Description_Value(description, "Ganre"));
  Store_Text(base.media_kind, kAudio_Cd_Label);
  const catalogue::MemTable& files = listing.Files_T;
  const auto& fi = listing.fi;
  int sent = 0;
  // The test reads r before lowering it, so the body sees the last row down to row 0 and an empty
  // table is skipped without the unsigned index wrapping. With three rows, row 2 becomes track 1
  // and row 0 track 3.
  for (std::size_t r = files.Row_Count(); r-- > 0;) {
    const auto id = static_cast<std::int32_t>(files.Int(fi.ID, r));
    const std::string_view file_name = files.Text(fi.Name, r);
    std::string title;
    if (files.Int(fi.UF, r) != 0) {
      const auto alt = listing.Get_Tag({disk_id, id, 0, catalogue::kTag_Alt_Name, {}});
      const auto media = listing.Get_Tag({disk_id, id, 0, catalogue::kTag_Media_Info, {}});
      // Until a CDDB entry names the track, its alternative name is the
      // duration the scan wrote (the media tag's first field): no title.
      const std::string duration = media ? media->substr(0, media->find('-')) : std::string();
      // Without a media tag the duration is empty, so a non-empty alternative name is then taken
      // as the title.
      if (alt && !alt->empty() && *alt != duration) title = *alt;
    }
    if (title.empty()) title = Name_Without_Extension(file_name);
    TAddOn_Meta_Rec rec = base;
    Store_Text(rec.title, title);
    rec.track = sent + 1;
    deliver(rec);
    ++sent;
  }
  return sent;
}

int Tagged_Files(catalogue::Listing_Cache& cache, catalogue::TDm_Disk& listing,
                 std::int32_t disk_id,
                 const std::function<void(const TAddOn_Meta_Rec&)>& deliver) {
  catalogue::Body_Store* bodies = cache.Bodies_For_Reading(listing);
  if (bodies == nullptr) return 0;
  const catalogue::MemTable& files = listing.Files_T;
  const auto& fi = listing.fi;
  int sent = 0;
  for (std::size_t r = 0; r < files.Row_Count(); ++r) {
    // The value in this column is the key passed to Read_Body_Text below, so rows where it is null
    // or not positive are passed over.
    if (files.Is_Null(fi.Id_in_FS, r) || files.Int(fi.Id_in_FS, r) <= 0) continue;
    const std::string_view file_name = files.Text(fi.Name, r);
    const char* kind = nullptr;
    if (search::Mask_Matches(file_name, "*.mp3")) {
      kind = "MP3 file";
    } else if (search::Mask_Matches(file_name, "*.ogg")) {
      kind = "OGG file";
    } else {
      continue;
    }
    const auto body = bodies->Read_Body_Text(static_cast<std::int32_t>(files.Int(fi.Id_in_FS, r)));
    if (!body) continue;
    const std::string artist = columns::Find_Property(*body, "Artist");
    std::string title = columns::Find_Property(*body, "Title");
    if (title.empty()) title = Name_Without_Extension(file_name);
    // Checked after the file name fallback: a missing title is normally replaced, whereas a
    // missing artist drops the entry.
    if (artist.empty() || title.empty()) continue;
    TAddOn_Meta_Rec rec = Empty_Record();
    rec.disk_id = disk_id;
    Store_Text(rec.artist, artist);
    Store_Text(rec.album, columns::Find_Property(*body, "Album"));
    Store_Text(rec.title, title);
    Store_Text(rec.year, columns::Find_Property(*body, "Year"));
    Store_Text(rec.genre, columns::Find_Property(*body, "Genre"));
    Store_Text(rec.media_kind, kind);
    rec.track = Number_Or_Zero(columns::Find_Property(*body, "Track"));
    deliver(rec);
    ++sent;
  }
  return sent;
}

}  // namespace

// Lines are matched by prefix and case, and the first match wins even if its value is empty. For
// "Year = 1999\r\n" the carriage return is cut, the rest " = 1999" loses its "=", and trimming
// leaves "1999". Equals signs inside the value go as well, so "a=b" becomes "ab".
std::string Description_Value(std::string_view description, std::string_view name) {
  std::size_t start = 0;
  while (start < description.size()) {
    std::size_t end = description.find('\n', start);
    if (end == std::string_view::npos) end = description.size();
    std::string_view line = description.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, name.size()) == name) {
      std::string rest;
      for (const char c : line.substr(name.size())) {
        if (c != '=') rest += c;
      }
      return std::string(Trim(rest));
    }
    start = end + 1;
  }
  return {};
}

int Disk_Media_Metadata(catalogue::TDM& dm, catalogue::Listing_Cache& cache, std::int32_t disk_id,
                        const std::function<void(const TAddOn_Meta_Rec&)>& deliver) {
  catalogue::T_Disk_Params disk;
  if (disk_id < 1 || !dm.Get_Disk_Params(disk_id, disk)) return 0;
  Expected<catalogue::TDm_Disk&> listing = cache.Get_Listing(disk_id);
  if (!listing) return 0;
  if (disk.Volume_Label == kAudio_Cd_Label) {
    return Audio_Cd(*listing, disk_id, disk.Name, disk.Descript, deliver);
  }
  // Asked only on this route, since the audio CD route works from names and tags and needs no
  // stored bodies.
  if (!dm.Disk_Has_Bodies(disk_id)) return 0;
  return Tagged_Files(cache, *listing, disk_id, deliver);
}

}  // namespace tessary::extensions
