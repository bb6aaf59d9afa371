// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The media metadata of a catalogued disk as add-on metadata records: the
// tracks of an audio CD, or the tagged MP3 and Ogg files of any disk.

#include <cstdint>
#include <functional>
#include <string>

#include "../../../plugins/include/tessary_addon.h"

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue

namespace tessary::extensions {

// Calls `deliver` once per record, in the order they are sent; returns the
// number of records. Nothing for an unknown disk or one whose listing cannot
// be read.
//
// Audio CD (volume label "Audio CD"): the disk name "Artist / Album" gives
// artist and album (both must be non-empty, the "/" after the first
// character); year and genre come from the description's lines beginning
// "Year" and "Ganre". One record per file entry, from the last row to the
// first (the tracks in order), media kind "Audio CD", the track number in
// that order, the title from the entry's alternative name (the CDDB title)
// or, while that is only the track's duration or missing, the file name
// without its extension.
//
// Any other disk: every "*.mp3" ("MP3 file") and "*.ogg" ("OGG file") entry
// with a stored body, in listing order, with Artist, Album, Title (else the
// file name without extension), Track (0 unless a number), Year and Genre
// read from that body; sent when artist and title are not empty.
int Disk_Media_Metadata(catalogue::TDM& dm, catalogue::Listing_Cache& cache, std::int32_t disk_id,
                        const std::function<void(const TAddOn_Meta_Rec&)>& deliver);

// The value of a description line beginning `name` ("Year = 1999" gives
// "1999"): the rest of the first such line with every "=" removed, trimmed.
std::string Description_Value(std::string_view description, std::string_view name);

}  // namespace tessary::extensions
